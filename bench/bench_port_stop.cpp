// Stop time of every kind of port, each caught in the wait it spends its
// time in (running, connecting, detecting, in its retry delay); the time a
// host-name lookup and the resolver's shut-down take to end while the name
// server does not answer; and the quit of the headless engine with ports of
// every kind open (SIGTERM to exit).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <mxml.h>

#include "gps/cevent.h"
#include "gps/cportmgr.h"
#include "gps/nmea_conf.h"
#include "tests/gps/port_kinds_util.h"
#include "util/netutil.h"

namespace {

using Clock = std::chrono::steady_clock;

double secs_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

vt_test::port_zoo &zoo()
{
    static vt_test::port_zoo z;
    return z;
}

bool wait_state(comm_mgr_st *mgr, int i, uint32_t want, int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if ((uint32_t)commMgrGetState(mgr, i) == want) return true;
        usleep(2000);
        // the port-state events would fill the central queue
        while (comm_event_st *ev = evtPop(oneQueue)) evtReleaseFree(ev);
    }
    return false;
}

// commMgrPortStop of one port of the kind, from the moment it sits in its wait.
void BM_PortStop(benchmark::State &state)
{
    const int kind = (int)state.range(0);
    state.SetLabel(vt_test::port_kind(kind).name);
    evtOneQueueInit();
    if (!zoo().ok()) {
        state.SkipWithError("no pseudo-terminal or socket");
        return;
    }
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    commMgrInit(&mgr, &conf);
    double worst = 0;
    for (auto _ : state) {
        comm_port_st *p = zoo().make(kind);
        if (commMgrAddPort(&mgr, p) != 0) {
            commPortFree(p);
            state.SkipWithError("port refused");
            break;
        }
        int i = p->index;
        commMgrPortStart(&mgr, i);
        if (!wait_state(&mgr, i, vt_test::port_kind(kind).state, 10000)) {
            commMgrPortStop(&mgr, i);
            commMgrDeletePort(&mgr, i);
            state.SkipWithError("the port did not reach its state");
            break;
        }
        usleep(30000); // well inside its wait
        auto t0 = Clock::now();
        commMgrPortStop(&mgr, i);
        double s = secs_since(t0);
        state.SetIterationTime(s);
        if (s > worst) worst = s;
        commMgrDeletePort(&mgr, i);
    }
    state.counters["worst_ms"] = worst * 1000;
    commMgrFree(&mgr);
    while (comm_event_st *ev = evtPop(oneQueue)) evtReleaseFree(ev);
}
BENCHMARK(BM_PortStop)
    ->DenseRange(0, vt_test::PK_COUNT - 1)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A name server that never answers until it is let go.
struct slow_dns {
    std::mutex m;
    std::condition_variable cv;
    bool hold = true;
    bool held = false;
} g_dns;

int slow_lookup(const char *, uint32_t **)
{
    std::unique_lock<std::mutex> lk(g_dns.m);
    g_dns.held = true;
    g_dns.cv.notify_all();
    g_dns.cv.wait(lk, [] { return !g_dns.hold; });
    g_dns.held = false;
    return 0;
}

// From the stop request to the end of a lookup that waits for the resolver
// (state 0), and the resolver's shut-down while that lookup is in flight (1).
void BM_ResolverStop(benchmark::State &state)
{
    const bool cleanup = state.range(0) == 1;
    state.SetLabel(cleanup ? "net_cleanup, lookup in flight" : "lookup aborted");
    net_set_lookup(slow_lookup);
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lk(g_dns.m);
            g_dns.hold = true;
        }
        net_init();
        std::atomic<bool> stop{false};
        Clock::time_point t0;
        double took = 0;
        std::thread waiter([&] {
            net_host2ip("slow.example", [](void *a) { return static_cast<std::atomic<bool> *>(a)->load() ? 1 : 0; },
                        &stop);
            if (!cleanup) took = secs_since(t0);
        });
        {
            std::unique_lock<std::mutex> lk(g_dns.m);
            g_dns.cv.wait(lk, [] { return g_dns.held; });
        }
        usleep(30000);
        t0 = Clock::now();
        if (cleanup) {
            net_cleanup();
            took = secs_since(t0);
            stop = true;
            waiter.join();
        } else {
            stop = true;
            waiter.join();
            net_cleanup();
        }
        state.SetIterationTime(took);
        {
            std::lock_guard<std::mutex> lk(g_dns.m);
            g_dns.hold = false;
        }
        g_dns.cv.notify_all();
        while (net_caches_alive() > 0) usleep(1000);
    }
    net_set_lookup(nullptr);
}
BENCHMARK(BM_ResolverStop)->Arg(0)->Arg(1)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef VT_ENGINE
// The configuration of the engine run: one port of every kind, the link in slot 0.
std::string engine_config()
{
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    commMgrInit(&mgr, &conf);
    int link_port = 0;
    for (int k = 0; k < vt_test::PK_COUNT; k++) {
        comm_port_st *p = zoo().make(k);
        if (k == vt_test::PK_LINK) {
            link_port = p->port;
            commPortFree(p);
            continue;
        }
        if (commMgrAddPort(&mgr, p) != 0) commPortFree(p);
    }
    mxml_node_t *top = mxmlNewElement(MXML_NO_PARENT, "CNmea");
    mxml_node_t *pm = mxmlNewElement(top, "CPortManager");
    commMgrSave(pm, &mgr, &conf);
    mxml_node_t *link = mxmlNewElement(pm, "CPort");
    mxmlElementSetAttr(link, "id", "0");
    mxmlElementSetAttr(link, "type", "shcom");
    mxml_node_t *params = mxmlNewElement(link, "parameters");
    mxmlElementSetAttr(params, "addr", "127.0.0.1");
    mxmlElementSetAttr(params, "port", std::to_string(link_port).c_str());
    char *text = mxmlSaveAllocString(top, MXML_NO_CALLBACK);
    std::string s = text ? text : "";
    free(text);
    mxmlDelete(top);
    commMgrFree(&mgr);
    return s;
}

// vt_engine with one port of every kind: from SIGTERM to the end of the process.
void BM_EngineQuitAllKinds(benchmark::State &state)
{
    if (!zoo().ok()) {
        state.SkipWithError("no pseudo-terminal or socket");
        return;
    }
    std::string conf_path = zoo().dir + "/engine.xml";
    FILE *f = fopen(conf_path.c_str(), "w");
    std::string xml = engine_config();
    fwrite(xml.data(), 1, xml.size(), f);
    fclose(f);
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(VT_ENGINE, VT_ENGINE, "--config", conf_path.c_str(), (char *)nullptr);
            _exit(127);
        }
        usleep(1500 * 1000); // every port in its wait
        auto t0 = Clock::now();
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        state.SetIterationTime(secs_since(t0));
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
            state.SkipWithError("vt_engine did not run");
            break;
        }
    }
    unlink(conf_path.c_str());
}
BENCHMARK(BM_EngineQuitAllKinds)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
