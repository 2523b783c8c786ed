// One redraw of a digital, an analog and a satellite panel at three sizes:
// the drawing into the panel's cached image (what the GUI tick does while it
// holds the ship mutex), and the same followed by the paint that puts the
// image on the screen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "comm/analogdial.h"
#include "bench/comm/bench_wx_util.h"
#include "comm/commglobal.h"
#include "comm/digidial.h"
#include "comm/satdial.h"
#include "gps/shipcom.h"

namespace {

wxFrame *frame;
long paints;

template <class D>
D *makeDial(int w, int h) {
    frame->DestroyChildren();
    frame->SetClientSize(w, h);
    D *dial = new D(frame, wxID_ANY, wxDefaultPosition, wxSize(w, h), wxNO_BORDER, &commGlobal.conf);
    dial->Bind(wxEVT_PAINT, [](wxPaintEvent &e) {
        paints++;
        e.Skip();
    });
    benchSettle();
    return dial;
}

digiline_st speedLine(int i) {
    digiline_st l;
    std::memset(&l, 0, sizeof l);
    snprintf(l.text, sizeof l.text, "%2d.%d", (i / 10) % 100, i % 10);
    std::strcpy(l.label, "KTS");
    return l;
}

// Runs the toolkit until the window got the paint that shows the new image.
// GTK paints on its frame clock: the wall time includes that wait, the CPU
// time is the cost of the paint.
void toScreen() {
    long before = paints;
    wxEventLoopBase *loop = wxEventLoopBase::GetActive();
    while (paints == before) loop->Dispatch();
}

void finish(benchmark::State &state, bool to_screen, long start) {
    if (!to_screen) return;
    state.counters["paints/redraw"] = benchmark::Counter(double(paints - start) / state.iterations());
    if (paints == start) state.SkipWithError("no paint reached the window");
}

void BM_Digital(benchmark::State &state) {
    digiDial *dial = makeDial<digiDial>(state.range(0), state.range(1));
    bool to_screen = state.range(2);
    long start = paints;
    int i = 0;
    for (auto _ : state) {
        digiline_st l = speedLine(i++);
        dial->drawDigital(&l, 1, "SOG", !to_screen);
        if (to_screen) toScreen();
    }
    finish(state, to_screen, start);
}

void BM_Analog(benchmark::State &state) {
    analogDial *dial = makeDial<analogDial>(state.range(0), state.range(1));
    bool to_screen = state.range(2);
    long start = paints;
    int i = 0;
    for (auto _ : state) {
        digiline_st l = speedLine(i);
        std::strcpy(l.label, "Deg");
        dial->drawAnalog(i++ % 360 - 180, AD_MODE_HULL, &l, "AWA", false, !to_screen);
        if (to_screen) toScreen();
    }
    finish(state, to_screen, start);
}

void BM_Satellite(benchmark::State &state) {
    satDial *dial = makeDial<satDial>(state.range(0), state.range(1));
    bool to_screen = state.range(2);
    sat_st sats[12];
    std::memset(sats, 0, sizeof sats);
    for (int k = 0; k < 12; k++) {
        sats[k].prn = k * 3 + 1;
        sats[k].azimuth = k * 30;
        sats[k].elevation = 10 + k * 6;
        sats[k].snr = 20 + k * 2;
    }
    long start = paints;
    int i = 0;
    for (auto _ : state) {
        sats[i % 12].snr = 10 + i % 40; // a changed list redraws
        i++;
        dial->drawSat(sats, 12, !to_screen);
        if (to_screen) toScreen();
    }
    finish(state, to_screen, start);
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int to_screen : {0, 1})
        for (auto wh : {std::pair<int, int>{150, 100}, {300, 300}, {600, 400}})
            b->Args({wh.first, wh.second, to_screen});
    b->ArgNames({"w", "h", "screen"});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Digital)->Apply(sizes);
BENCHMARK(BM_Analog)->Apply(sizes);
BENCHMARK(BM_Satellite)->Apply(sizes);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchWxStart("bench_dials")) return 1;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(700, 500));
        frame->Show();
        benchSettle();
        benchmark::RunSpecifiedBenchmarks();
        frame->Destroy();
        benchSettle();
    }
    benchmark::Shutdown();
    wxEntryCleanup();
    return 0;
}
