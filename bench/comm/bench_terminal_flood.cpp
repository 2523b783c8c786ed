// The vantrel executable with its NMEA terminal open while a TCP input port
// on 127.0.0.1 receives a steady flood of lines (Arg: lines per second; 0
// for the same run without lines, the reference):
// how busy the GUI thread is, how fast a real global hot key (Shift+Alt+A,
// the alarm window, pressed through the XTEST extension of the display)
// shows or hides its window, and how long SIGTERM takes to end the process.
//
// Counters: sent_per_s (lines the feeder got into the socket per second),
// gui_busy_pct (CPU time of the GUI thread over 4 s of wall time),
// hotkey_ms_median and hotkey_ms_max (key press to the window's map or unmap
// on the X server, over 10 presses; 10000 when one got no answer within 10 s),
// sigterm_ms (signal to the end of the process, saving included),
// dropped_pct (line events the event frame refused for its in-flight bound,
// of those the engine handed to it, from the application's stats, which it
// prints every 250 ms), lost_pct (lines the engine's central queue refused
// when full, of all that reached it: lost from the ship record and the
// multiplexed output alike) and lost (their count).
// Needs a display of its own (xvfb-run -a): the key grabs are global.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/comm/app_test_util.h"
#include "tests/gps/socket_test_util.h"

// Xlib's macros (None, Bool, Status) after the test helpers, which include gtest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Nanoseconds the thread tid of pid has run so far.
uint64_t threadRunNs(pid_t pid, pid_t tid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    uint64_t ns = 0;
    f >> ns;
    return ns;
}

std::string withChecksum(const std::string &body) {
    unsigned char sum = 0;
    for (char c : body) sum ^= (unsigned char)c;
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// 1000 distinct lines, as an instrument bus sends them.
std::string lineBlock() {
    std::string out;
    for (int i = 0; i < 1000; i++) {
        switch (i % 4) {
        case 0: out += withChecksum("GPRMC,1235" + std::to_string(10 + i % 50) + ",A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"); break;
        case 1: out += withChecksum("IIMTW," + std::to_string(i % 30) + ".5,C"); break;
        case 2: out += withChecksum("SDDPT," + std::to_string(i % 90) + ".2,0.5,"); break;
        default: out += withChecksum("IIMWV,0" + std::to_string(10 + i % 89) + ".0,R,12.6,N,A"); break;
        }
    }
    return out;
}

// Sends lines at `rate` per second until stopped, in steps of 1 ms.
class Feeder {
public:
    Feeder(int port, int rate) : thread_([this, port, rate] { run(port, rate); }) {}
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }
    uint64_t sent() const { return sent_.load(); }
    bool connected() const { return connected_.load(); }

private:
    void run(int port, int rate) {
        int fd = vt_test::connect_to(port);
        if (fd < 0) return;
        connected_ = true;
        const std::string block = lineBlock();
        std::vector<size_t> starts;
        for (size_t at = 0; at < block.size(); at = block.find('\n', at) + 1) starts.push_back(at);
        starts.push_back(block.size());
        const size_t lines = starts.size() - 1;
        size_t next = 0;
        auto t0 = Clock::now();
        while (!stop_.load()) {
            uint64_t due = (uint64_t)(std::chrono::duration<double>(Clock::now() - t0).count() * rate);
            while (sent_.load() < due && !stop_.load()) {
                size_t n = std::min<uint64_t>(due - sent_.load(), lines - next);
                const char *p = block.data() + starts[next];
                size_t len = starts[next + n] - starts[next];
                while (len > 0) {
                    ssize_t w = send(fd, p, len, MSG_NOSIGNAL);
                    if (w <= 0) {
                        close(fd);
                        return;
                    }
                    p += w;
                    len -= (size_t)w;
                }
                sent_ += n;
                next = (next + n) % lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        close(fd);
    }
    std::atomic<bool> stop_{false}, connected_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

// Presses the alarm window's hot key and waits for that window to be mapped
// or unmapped; the milliseconds, or -1 after 10 s.
class HotKey {
public:
    HotKey() : dpy_(XOpenDisplay(nullptr)) {
        if (!dpy_) return;
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        XSync(dpy_, True);
    }
    ~HotKey() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    double press() {
        while (XPending(dpy_)) {  // what came before the press is not its answer
            XEvent ev;
            XNextEvent(dpy_, &ev);
        }
        KeyCode keys[3] = {XKeysymToKeycode(dpy_, XK_Shift_L), XKeysymToKeycode(dpy_, XK_Alt_L),
                           XKeysymToKeycode(dpy_, XK_a)};
        auto t0 = Clock::now();
        for (KeyCode k : keys) XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
        for (int i = 2; i >= 0; i--) XTestFakeKeyEvent(dpy_, keys[i], False, CurrentTime);
        XFlush(dpy_);
        while (msSince(t0) < 10000) {
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type != MapNotify && ev.type != UnmapNotify) continue;
                Window w = ev.type == MapNotify ? ev.xmap.window : ev.xunmap.window;
                if (w == alarms_ || (alarms_ == 0 && isAlarmWindow(w))) {
                    alarms_ = w;
                    return msSince(t0);
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return -1;
    }

private:
    bool isAlarmWindow(Window w) {
        char *name = nullptr;
        bool is = XFetchName(dpy_, w, &name) && name && std::string(name) == "Alarms";
        if (name) XFree(name);
        return is;
    }
    Display *dpy_;
    Window alarms_ = 0;
};

// The last stats line of the output.
struct Stats {
    unsigned long long posted = 0, dropped = 0, handled = 0, ticks = 0, lost = 0, taken = 0;
    bool ok = false;
    // Dropped line events of all that came to the event frame.
    double droppedPct() const {
        return ok && posted + dropped ? 100.0 * (double)dropped / (double)(posted + dropped) : -1;
    }
    // Lines refused by the engine's central queue of all that reached it.
    double lostPct() const { return ok && taken + lost ? 100.0 * (double)lost / (double)(taken + lost) : -1; }
};

Stats lastStats(const std::string &out) {
    Stats s;
    size_t at = out.rfind("vantrel-test: stats ");
    s.ok = at != std::string::npos &&
           sscanf(out.c_str() + at,
                  "vantrel-test: stats posted %llu dropped %llu handled %llu ticks %llu lost %llu taken %llu", &s.posted, &s.dropped, &s.handled, &s.ticks, &s.lost, &s.taken) == 6;
    return s;
}

void BM_TerminalFlood(benchmark::State &state) {
    const int rate = (int)state.range(0);
    for (auto _ : state) {
        std::string home = vt_test::mkdtemp_dir(), conf = home + "/.Orrelby";
        mkdir(conf.c_str(), 0755);
        int port = vt_test::free_port();
        vt_test::write_file(conf + "/vantrel.xml",
                            "<CVantrel><CF value=\"4\"/><ELV value=\"1.9.6\"/><CNmea><CPortManager ver=\"0\">"
                            "<CPort id=\"0\" start=\"on\" type=\"shcom\"><name>Skerrow</name><parameters addr=\"127.0.0.1\" port=\"" +
                                std::to_string(vt_test::free_port()) +
                                "\"/></CPort><CPort id=\"1\" start=\"on\" dir=\"in\" type=\"tcp\"><name>Flood</name>"
                                "<parameters addr=\"127.0.0.1\" port=\"" + std::to_string(port) +
                                "\"/></CPort></CPortManager></CNmea></CVantrel>");
        std::string steps;
        for (int i = 0; i < 120; i++) steps += ";stats";
        vt_test::App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=cmd:5017;windows" + steps});
        HotKey key;
        if (!key.ok() || !app.waitOutput("vantrel-test: windows 1 Vantrel - NMEA Terminal")) {
            state.SkipWithError(key.ok() ? "the terminal did not open" : "no display");
            break;
        }
        std::vector<double> keys;
        double busy = 0, sentPerS = 0, sigterm = 0;
        Stats stats;
        {
            Feeder feed(port, rate);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            uint64_t run0 = threadRunNs(app.pid(), app.pid()), sent0 = feed.sent();
            auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(4));
            double wallMs = msSince(t0);
            busy = 100.0 * (double)(threadRunNs(app.pid(), app.pid()) - run0) / 1e6 / wallMs;
            sentPerS = (double)(feed.sent() - sent0) * 1000.0 / wallMs;
            for (int i = 0; i < 10; i++) {
                double ms = key.press();
                keys.push_back(ms < 0 ? 10000 : ms);
                if (ms < 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            stats = lastStats(app.out());
            auto s0 = Clock::now();
            app.signal(SIGTERM);
            sigterm = app.wait() == 0 ? msSince(s0) : -1;
        }
        std::sort(keys.begin(), keys.end());
        state.counters["sent_per_s"] = sentPerS;
        state.counters["gui_busy_pct"] = busy;
        state.counters["hotkey_ms_median"] = keys[keys.size() / 2];
        state.counters["hotkey_ms_max"] = keys.back();
        state.counters["sigterm_ms"] = sigterm;
        state.counters["dropped_pct"] = stats.droppedPct();
        state.counters["lost_pct"] = stats.lostPct();
        state.counters["lost"] = stats.ok ? (double)stats.lost : -1;
        if (sigterm < 0) state.SkipWithError("SIGTERM did not end the process with status 0 within 60 s");
        vt_test::rm_tree(home);
    }
}

BENCHMARK(BM_TerminalFlood)->Arg(0)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
