// One 200 ms GUI tick over 10 instrument windows of 20 instruments each
// (every catalogue instrument in turn), under the ship mutex as the GUI
// timer runs it: with an unchanged ship record (each instrument only tests
// freshness and compares) and with every value changed (each instrument
// formats and redraws into its cached image).
#include <benchmark/benchmark.h>

#include <vector>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "comm/basedial.h"
#include "bench/comm/bench_wx_util.h"
#include "comm/commglobal.h"
#include "comm/dialcat.h"
#include "gps/shipcom.h"
#include "tests/comm/ship_sample.h"

namespace {

const int kWindows = 10, kPerWindow = 20, kW = 150, kH = 120;

std::vector<wxFrame *> frames;
std::vector<baseDial *> dials;
ship_st *ship;

void makeWindows() {
    int row = 0;
    for (int w = 0; w < kWindows; w++) {
        wxFrame *f = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(20 * w, 20 * w), wxSize(5 * kW, 4 * kH));
        f->SetClientSize(5 * kW, 4 * kH);
        for (int i = 0; i < kPerWindow; i++) {
            baseDial *d = nullptr;
            while (!d) d = makeDial(row++ % (NMEA_DIAL_ROWS - 1), f, -1, &commGlobal.conf);
            d->getPanel()->SetSize((i % 5) * kW, (i / 5) * kH, kW, kH);
            dials.push_back(d);
        }
        f->Show();
        frames.push_back(f);
    }
    benchSettle();
}

void tick() {
    ShipLockGuard lock(ship);
    for (baseDial *d : dials) d->processData(ship);
}

// Arg 0: the same record every tick, the time of day included, so each
// clock shows its frozen-time placeholder one tick in 21 (2 redraws per 21
// ticks per clock). Arg 1: the time slot stale, so the clocks and arrival
// times rest on their placeholders and no instrument draws at all.
void BM_TickUnchanged(benchmark::State &state) {
    sample_ship(ship, 0);
    if (state.range(0)) ship->sources[SRC_TIME].time = 0;
    tick();
    benchSettle();
    for (auto _ : state) tick();
    state.counters["instruments"] = (double)dials.size();
}

void BM_TickAllChanged(benchmark::State &state) {
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        step = step ? 0 : 20; // every value moves beyond its step, the clock by 20 s
        sample_ship(ship, step);
        benchSettle(); // the paints asked for by the last tick, outside the timing
        state.ResumeTiming();
        tick();
    }
    state.counters["instruments"] = (double)dials.size();
}

BENCHMARK(BM_TickUnchanged)->Arg(0)->Arg(1)->ArgName("time_stale")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAllChanged)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchWxStart("bench_instruments")) return 1;
    sample_conf(&commGlobal.conf);
    ship = &commGlobal.ship;
    shipInit(ship, nullptr);
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        makeWindows();
        benchmark::RunSpecifiedBenchmarks();
        for (wxFrame *f : frames) f->Destroy();
        benchSettle();
    }
    shipFree(ship);
    benchmark::Shutdown();
    wxEntryCleanup();
    return 0;
}
