// One 200 ms GUI tick over 10 instrument windows of 20 instruments each
// (every catalogue instrument in turn): with an unchanged ship record (each
// instrument only tests freshness and compares) and with every value changed
// (each instrument formats and redraws into its cached image). Two shapes of
// the tick: 0, the panes drawing while the tick holds the ship mutex (the
// shape before the copy); 1, the GUI tick's commTickViews: a copy of the
// record taken under the mutex, the drawing after its release. hold_us is
// how long the ship mutex was held per tick (mean), hold_max_us the longest.
//
// BM_TickUnderFeed: the engine's dispatcher parses and computes lines that a
// producer thread queues on the central queue in bursts (as a port thread
// does), while the GUI thread runs the all-changed tick every 200 ms for 2
// seconds. central_drops counts the lines the central queue's 1,000-event
// limit refused; shape -1 runs no tick (what the dispatcher alone keeps up
// with).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "bench/comm/bench_wx_util.h"
#include "comm/basedial.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/dialcat.h"
#include "comm/dialframe.h"
#include "gps/ais.h"
#include "gps/cevent.h"
#include "gps/nmea_parse.h"
#include "gps/nmead.h"
#include "gps/shipcom.h"
#include "tests/comm/ship_sample.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kWindows = 10, kPerWindow = 20, kW = 150, kH = 120;

ship_st *ship;
ship_view_st view;

void makeWindows() {
    comm_global_st &g = commGlobal;
    int row = 0;
    for (int w = 0; w < kWindows; w++) {
        auto *f = new dialFrame(nullptr, wxID_ANY, "bench", w, wxPoint(20 * w, 20 * w), wxSize(5 * kW, 4 * kH),
                                dialFrameStyle());
        f->SetClientSize(5 * kW, 4 * kH);
        f->pane->setConfig(&g.conf);
        for (int i = 0; i < kPerWindow; i++)
            while (f->pane->setDial(row++ % (NMEA_DIAL_ROWS - 1), i / DIAL_COLS, i % DIAL_COLS) != 0) {
            }
        f->Show();
        g.dial_frames[w] = f;
        g.dial_frame_count = w + 1;
    }
    benchSettle();
}

int instruments() {
    int n = 0;
    for (int w = 0; w < commGlobal.dial_frame_count; w++) n += commGlobal.dial_frames[w]->pane->active_count;
    return n;
}

// One tick of the given shape; returns the time the ship mutex was held.
int64_t tick(int shape) {
    if (shape == 1) return commTickViews(ship, &view, nullptr);
    Clock::time_point t0;
    {
        ShipLockGuard lock(ship);
        t0 = Clock::now();
        dialProcessAll(ship);
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

struct HoldStats {
    int64_t total = 0, max = 0, n = 0;
    void add(int64_t ns) {
        total += ns;
        max = std::max(max, ns);
        n++;
    }
    void report(benchmark::State &state) const {
        state.counters["hold_us"] = n ? (double)total / n / 1000.0 : 0;
        state.counters["hold_max_us"] = (double)max / 1000.0;
    }
};

// Every value moves beyond its step (the clock by 20 s), under the mutex as
// the engine would write it.
void changeAll(int &step) {
    step = step ? 0 : 20;
    ShipLockGuard lock(ship);
    sample_ship(ship, step);
}

// Arg time_stale 0: the same record every tick, the time of day included, so
// each clock shows its frozen-time placeholder one tick in 21 (2 redraws per
// 21 ticks per clock). 1: the time slot stale, so the clocks and arrival
// times rest on their placeholders and no instrument draws at all.
void BM_TickUnchanged(benchmark::State &state) {
    int shape = (int)state.range(1);
    {
        ShipLockGuard lock(ship);
        sample_ship(ship, 0);
        if (state.range(0)) ship->sources[SRC_TIME].time = 0;
    }
    tick(shape);
    benchSettle();
    HoldStats hold;
    for (auto _ : state) hold.add(tick(shape));
    hold.report(state);
    state.counters["instruments"] = instruments();
}

void BM_TickAllChanged(benchmark::State &state) {
    int shape = (int)state.range(0);
    int step = 0;
    HoldStats hold;
    for (auto _ : state) {
        state.PauseTiming();
        changeAll(step);
        benchSettle(); // the paints asked for by the last tick, outside the timing
        state.ResumeTiming();
        hold.add(tick(shape));
    }
    hold.report(state);
    state.counters["instruments"] = instruments();
}

BENCHMARK(BM_TickUnchanged)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"time_stale", "shape"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAllChanged)->Arg(0)->Arg(1)->ArgName("shape")->Unit(benchmark::kMillisecond);

// Lines whose values move with i, so that the parsers store and the derived
// data recompute on every one: position, course and speed, heading, depth,
// apparent wind, speed through water.
std::vector<std::string> feedLines(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
        char body[128];
        double f = (i % 100) / 100.0;
        switch (i % 5) {
        case 0:
            snprintf(body, sizeof body, "$GPRMC,120000,A,5222.%03d,N,00453.%03d,E,%.1f,%.1f,141226,,", i % 1000,
                     (i * 7) % 1000, 6.0 + f, 210.0 + 10 * f);
            break;
        case 1: snprintf(body, sizeof body, "$HCHDT,%.1f,T", 200.0 + 10 * f); break;
        case 2: snprintf(body, sizeof body, "$SDDBT,%.1f,f,%.1f,M,%.1f,F", 20 + f, 6.0 + f, 3.3 + f); break;
        case 3: snprintf(body, sizeof body, "$WIMWV,%.1f,R,%.1f,N,A", 30 + 10 * f, 12 + f); break;
        default: snprintf(body, sizeof body, "$VWVHW,,T,,M,%.1f,N,%.1f,K", 5.5 + f, 10.2 + f); break;
        }
        char line[160];
        snprintf(line, sizeof line, "%s*%02X\r\n", body, nmeaSum(body));
        out.push_back(line);
    }
    return out;
}

// Queues `burst` received lines on the central queue at once, `bursts`
// times, one every `period` (a late burst does not make the next one come
// sooner); counts what the queue refused.
struct Producer {
    std::vector<std::string> lines = feedLines(1000);
    std::atomic<bool> done{false};
    uint64_t sent = 0, refused = 0;
    std::thread th;

    void start(int burst, int bursts, std::chrono::microseconds period) {
        th = std::thread([this, burst, bursts, period] {
            size_t next = 0;
            auto at = Clock::now();
            for (int b = 0; b < bursts; b++) {
                comm_event_st *head = nullptr, **tail = &head;
                for (int k = 0; k < burst; k++) {
                    comm_event_st *e = evtAlloc();
                    if (!e) break;
                    e->type = EVT_RX;
                    e->source = 1;
                    const std::string &l = lines[next++ % lines.size()];
                    evtBufSet(&e->data, l.data(), l.size());
                    *tail = e;
                    tail = &e->next;
                }
                *tail = nullptr;
                int n = 0;
                for (comm_event_st *e = head; e; e = e->next) n++;
                int queued = evtSendList(oneQueue, head);
                sent += (uint64_t)n;
                refused += (uint64_t)(queued < 0 ? n : n - queued);
                at = std::max(at + period, Clock::now());
                std::this_thread::sleep_until(at);
            }
            done.store(true);
        });
    }
    void join() {
        if (th.joinable()) th.join();
    }
};

uint64_t dispatched() {
    nmea_disp_stats_st s;
    nmeaDispStats(&s);
    return s.events;
}

void BM_TickUnderFeed(benchmark::State &state) {
    const int burst = (int)state.range(0);
    const auto period = std::chrono::microseconds(state.range(1));
    const int shape = (int)state.range(2);
    for (auto _ : state) {
        HoldStats hold;
        Producer p;
        int step = 0;
        uint64_t d0 = dispatched();
        auto t0 = Clock::now();
        p.start(burst, (int)(std::chrono::seconds(2) / period), period);
        for (int k = 1; !p.done.load(); k++) {
            while (Clock::now() < t0 + std::chrono::milliseconds(200 * k) && !p.done.load()) {
                benchSettle();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (shape < 0 || p.done.load()) continue;
            changeAll(step);
            hold.add(tick(shape));
        }
        p.join();
        // until the dispatcher has taken what was queued
        auto still = Clock::now();
        while (dispatched() - d0 < p.sent - p.refused && Clock::now() - still < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        state.counters["lines_per_s"] = (double)burst * 1e6 / (double)period.count();
        state.counters["sent"] = (double)p.sent;
        state.counters["central_drops"] = (double)p.refused;
        state.counters["dispatched_per_s"] = (double)(dispatched() - d0) / secs;
        state.counters["ticks"] = (double)hold.n;
        hold.report(state);
        benchSettle();
    }
}
BENCHMARK(BM_TickUnderFeed)
    ->ArgsProduct({{100, 200, 250}, {5000}, {-1, 0, 1}})
    ->ArgNames({"burst", "period_us", "shape"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchWxStart("bench_instruments")) return 1;
    comm_global_st &g = commGlobal;
    sample_conf(&g.conf);
    ship = &g.ship;
    // The engine with its dispatcher: no ports, the central queue fed by BM_TickUnderFeed.
    nmeaInit(&g.portmgr, &g.conf);
    shipInit(ship, &g.conf);
    ais_mgr_st ais{};
    aisMgrInit(&ais, &g.conf);
    g.conf.ais = &ais;
    shipViewInit(&view);
    g.self = &g.conf;
    pthread_t dispatcher{};
    if (nmeaStart(&dispatcher, &g.self) != 0) {
        fprintf(stderr, "the dispatcher did not start\n");
        return 1;
    }
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        makeWindows();
        benchmark::RunSpecifiedBenchmarks();
        for (int w = 0; w < g.dial_frame_count; w++) g.dial_frames[w]->Destroy();
        g.dial_frame_count = 0;
        benchSettle();
    }
    nmeaRequestExit(&g.conf, 1);
    pthread_join(dispatcher, nullptr);
    nmeaCleanup(&g.portmgr, &g.conf);
    aisMgrFree(&ais);
    shipViewFree(&view);
    shipFree(ship);
    benchmark::Shutdown();
    wxEntryCleanup();
    return 0;
}
