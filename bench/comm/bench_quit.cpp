// How long a quit takes with something of the application open: the vantrel
// executable is started with the window or menu of the Arg open, then a
// SIGINT asks it to quit. Arg: 0 nothing open (the reference), 1 the
// settings window's autopilot notice (a modal dialog), 2 the file chooser of
// the port editor (a native modal dialog), 3 the instrument window's popup
// menu.
//
// Counters: quit_ms (signal to the end of the process, saving included; -1
// when it did not end with status 0 within 60 s), guard (1 when the quit's
// last guard had to end it, which no normal quit should need).
// Runs on the display of DISPLAY (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "tests/comm/app_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Opening {
    const char *script;  // the test script's steps that open it
    const char *open;    // output that shows it open
};

const Opening kOpenings[] = {
    {"stats", "vantrel-test: stats"},
    {"cmd:5015;click:11937", "vantrel-test: dialog \"Software License Agreement\""},
    {"cmd:5015;click:11502;click:11812", "vantrel-test: dialog \""},
    {"menu:dial:0;menuwait", "vantrel-test: menu open"},
};

void BM_QuitWithSomethingOpen(benchmark::State &state) {
    const Opening &o = kOpenings[state.range(0)];
    for (auto _ : state) {
        std::string home = vt_test::mkdtemp_dir(), conf = home + "/.Orrelby";
        mkdir(conf.c_str(), 0755);
        vt_test::write_file(conf + "/vantrel.xml",
                            "<CVantrel><CF value=\"4\"/><ELV value=\"1.9.6\"/><CNmea><CPortManager ver=\"0\">"
                            "<CPort id=\"0\" start=\"on\" type=\"shcom\"><name>Skerrow</name><parameters "
                            "addr=\"127.0.0.1\" port=\"" + std::to_string(vt_test::free_port()) +
                                "\"/></CPort></CPortManager></CNmea><CFrameSet><CDialFrame name=\"Default\" "
                                "geometry=\"100:100:300:150:0:0\"/></CFrameSet></CVantrel>");
        double ms = -1;
        bool guard = false;
        {
            vt_test::App app(home, {"VANTREL_TEST_DIALOG=show", std::string("VANTREL_TEST_SCRIPT=") + o.script});
            if (!app.waitOutput(o.open)) {
                state.SkipWithError("it did not open");
                break;
            }
            auto t0 = Clock::now();
            app.signal(SIGINT);
            if (app.wait() == 0) ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            guard = app.err().find("has not ended in time") != std::string::npos;
        }
        state.counters["quit_ms"] = ms;
        state.counters["guard"] = guard ? 1 : 0;
        vt_test::rm_tree(home);
        if (ms < 0) state.SkipWithError("SIGINT did not end the process with status 0 within 60 s");
    }
}

BENCHMARK(BM_QuitWithSomethingOpen)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
