// The engine end to end on loopback: a TCP sender feeds an input TCP server
// port, the dispatcher parses and multiplexes every line into 1, 4 or 16 Mux
// Out TCP server ports whose clients count what arrives.
//
// Counters: lines_per_s (lines that reached every Mux Out client, per second
// of the run) and total_lines_per_s (the same summed over the ports),
// out_drops (copies an output queue refused), the latency from the sender's
// write to the client's read at 1,000 lines per second (p50, p99, in ms),
// the lines lost when a burst meets the central queue's 1,000-event limit,
// the lines each Mux Out client misses when paced bursts arrive, and the CPU
// share of an idle engine.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gps/ais.h"
#include "gps/cevent.h"
#include "gps/cport.h"
#include "gps/cportmgr.h"
#include "gps/nmea_config.h"
#include "gps/nmea_parse.h"
#include "gps/nmead.h"
#include "gps/shipcom.h"
#include "util/xmlutil.h"
#include "tests/gps/socket_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string sentence(unsigned seq) {
    char body[64];
    snprintf(body, sizeof body, "$GPTXT,01,01,02,%010u", seq);
    char line[80];
    snprintf(line, sizeof line, "%s*%02X\r\n", body, nmeaSum(body));
    return line;
}

// One client of a Mux Out port: counts lines and notes when each sequence
// number arrived.
struct Reader {
    int sock = -1;
    std::atomic<uint64_t> lines{0};
    std::atomic<bool> stop{false};
    std::vector<int64_t> *arrivals = nullptr;  // ns per sequence number, optional
    std::vector<uint8_t> *seen = nullptr;      // 1 per sequence number received, optional
    std::thread th;

    void start() {
        th = std::thread([this] {
            std::string pending;
            char buf[65536];
            while (!stop.load()) {
                pollfd p{sock, POLLIN, 0};
                if (poll(&p, 1, 1000) <= 0) continue;
                ssize_t n = recv(sock, buf, sizeof buf, 0);
                if (n <= 0) break;
                int64_t t = Clock::now().time_since_epoch().count();
                if (arrivals || seen) {
                    pending.append(buf, (size_t)n);
                    size_t from = 0, at;
                    while ((at = pending.find('\n', from)) != std::string::npos) {
                        unsigned seq = 0;
                        size_t c = pending.rfind(',', at);
                        if (c != std::string::npos && c >= from)
                            seq = (unsigned)strtoul(pending.c_str() + c + 1, nullptr, 10);
                        if (arrivals && seq < arrivals->size()) (*arrivals)[seq] = t;
                        if (seen && seq < seen->size()) (*seen)[seq] = 1;
                        from = at + 1;
                        lines.fetch_add(1);
                    }
                    pending.erase(0, from);
                } else {
                    lines.fetch_add((uint64_t)std::count(buf, buf + n, '\n'));
                }
            }
        });
    }
    void join() {
        stop.store(true);
        if (th.joinable()) th.join();
        if (sock >= 0) close(sock);
    }
};

class Engine {
public:
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    ship_st ship{};
    ais_mgr_st ais{};
    nmea_conf_st *self = &conf;
    pthread_t thread{};
    int in_port = 0;
    std::vector<int> out_ports;
    int sender = -1;
    std::vector<Reader *> readers;

    // nout Mux Out ports with clients_per_port reading clients each.
    bool start(int nout, int clients_per_port = 1) {
        nmeaInit(&mgr, &conf);
        shipInit(&ship, &conf);
        aisMgrInit(&ais, &conf);
        conf.ship = &ship;
        conf.ais = &ais;
        conf.flags = 0x1;
        in_port = vt_test::free_port();
        for (int i = 0; i < nout; i++) out_ports.push_back(vt_test::free_port());
        std::string xml = vt_test::mux_ports_xml(in_port, out_ports);
        mxml_node_t *top = vt::mxmlLoadStringTop(xml.c_str());
        int rc = nmeaLoadConfig(vt::mxmlFindElementOrSelf(top, "CNmea"), &mgr, &conf);
        mxmlDelete(top);
        if (rc != 0) return false;
        if (nmeaStart(&thread, &self) != 0) return false;
        sender = vt_test::connect_to(in_port);
        for (int p : out_ports)
            for (int c = 0; c < clients_per_port; c++) {
                auto *r = new Reader();
                r->sock = vt_test::connect_to(p);
                readers.push_back(r);
            }
        for (auto *r : readers) r->start();
        // Until every output port has taken its client, copies are lost:
        // warm up until a line reaches every client.
        for (unsigned i = 0; i < 400; i++) {
            std::string l = sentence(0);
            send(sender, l.data(), l.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            bool all = true;
            for (auto *r : readers) all = all && r->lines.load() > 0;
            if (all) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (auto *r : readers) r->lines.store(0);
        return sender >= 0;
    }

    void stop() {
        if (sender >= 0) close(sender);
        for (auto *r : readers) {
            r->join();
            delete r;
        }
        readers.clear();
        nmeaRequestExit(&conf, 1);
        nmeaSetCallbacks(&conf, nullptr, nullptr);
        pthread_join(thread, nullptr);
        nmeaCleanup(&mgr, &conf);
        aisMgrFree(&ais);
        shipFree(&ship);
    }
};

uint64_t dispatched() {
    nmea_disp_stats_st s;
    nmeaDispStats(&s);
    return s.events;
}

uint64_t outDrops() {
    nmea_disp_stats_st s;
    nmeaDispStats(&s);
    return s.mux_refused;
}

// Lines per second into N Mux Out ports without losing any: the sender keeps
// at most 128 lines ahead of the slowest client, below the output queues'
// limit of 200, so no copy is refused (out_drops shows it).
void BM_MuxThroughput(benchmark::State &state) {
    const int nout = (int)state.range(0);
    const unsigned total = 200000;
    Engine e;
    if (!e.start(nout)) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::string block;
    for (unsigned i = 0; i < 32; i++) block += sentence(i + 1);
    auto slowest = [&] {
        uint64_t m = UINT64_MAX;
        for (auto *r : e.readers) m = std::min<uint64_t>(m, r->lines.load());
        return m;
    };
    uint64_t drops0 = outDrops();
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto deadline = t0 + std::chrono::seconds(60);
        unsigned sent = 0;
        while (sent < total && Clock::now() < deadline) {
            while (sent >= 128 && slowest() + 128 < sent + 32 && Clock::now() < deadline) std::this_thread::yield();
            send(e.sender, block.data(), block.size(), MSG_NOSIGNAL);
            sent += 32;
        }
        while (slowest() < sent && Clock::now() < deadline) std::this_thread::yield();
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(secs);
        state.counters["lines_per_s"] = (double)slowest() / secs;
        state.counters["total_lines_per_s"] = (double)slowest() * nout / secs;
        state.counters["sent"] = sent;
        state.counters["min_received"] = (double)slowest();
        state.counters["out_drops"] = (double)(outDrops() - drops0);
    }
    e.stop();
}
BENCHMARK(BM_MuxThroughput)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Latency from the sender's write to a Mux Out client's read, at 1,000
// lines per second for 3 seconds, with 1 or 16 Mux Out ports (measured at
// the client of the last port; the others read all the same).
void BM_MuxLatency(benchmark::State &state) {
    const unsigned n = 3000;
    const int nout = (int)state.range(0);
    Engine e;
    if (!e.start(nout)) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::vector<int64_t> sent_at(n + 1, 0), got_at(n + 1, 0);
    Reader *probe = e.readers.back();
    // the probe's thread reads arrivals: restart it with them in place
    probe->stop.store(true);
    probe->th.join();
    probe->stop.store(false);
    probe->arrivals = &got_at;
    probe->start();
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (unsigned i = 1; i <= n; i++) {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(1000 * i));
            std::string l = sentence(i);
            sent_at[i] = Clock::now().time_since_epoch().count();
            send(e.sender, l.data(), l.size(), MSG_NOSIGNAL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::vector<double> ms;
        for (unsigned i = 1; i <= n; i++)
            if (got_at[i]) ms.push_back((double)(got_at[i] - sent_at[i]) / 1e6);
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) {
            state.SkipWithError("nothing arrived");
            break;
        }
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["max_ms"] = ms.back();
        state.counters["received"] = (double)ms.size();
        state.counters["sent"] = n;
    }
    e.stop();
}
BENCHMARK(BM_MuxLatency)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

// A burst written at once: what the central queue's 1,000-event limit drops
// when the dispatcher cannot keep up with the port that frames the burst.
void BM_BurstDrops(benchmark::State &state) {
    const unsigned burst = (unsigned)state.range(0);
    Engine e;
    if (!e.start(4)) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::string all;
    for (unsigned i = 0; i < burst; i++) all += sentence(i + 1);
    for (auto _ : state) {
        uint64_t base = dispatched();
        size_t off = 0;
        while (off < all.size()) {
            ssize_t w = send(e.sender, all.data() + off, all.size() - off, MSG_NOSIGNAL);
            if (w <= 0) break;
            off += (size_t)w;
        }
        auto deadline = Clock::now() + std::chrono::seconds(5);
        uint64_t last = 0;
        auto still = Clock::now();
        while (Clock::now() < deadline) {
            uint64_t d = dispatched() - base;
            if (d >= burst) break;
            if (d != last) {
                last = d;
                still = Clock::now();
            } else if (Clock::now() - still > std::chrono::milliseconds(500)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        uint64_t d = dispatched() - base;
        state.counters["burst"] = burst;
        state.counters["central_drops"] = (double)(burst > d ? burst - d : 0);
    }
    e.stop();
}
BENCHMARK(BM_BurstDrops)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Paced bursts into 4 Mux Out ports of 2 reading clients each: the sender
// writes `write` bytes of lines at once, as often as `rate` lines per second
// needs, for 2 seconds. Every client marks the sequence numbers it got; the
// lines a client misses (worst client, in lines and percent) show what the
// output queues lost while their clients kept up. central_drops are lines the
// dispatcher never took (the central queue's limit), out_drops the copies an
// output queue refused.
void BM_PacedBurstLoss(benchmark::State &state) {
    const unsigned rate = (unsigned)state.range(0);
    const size_t write = (size_t)state.range(1);
    const int nout = 4, per_port = 2;
    const unsigned total = rate * 2;
    Engine e;
    if (!e.start(nout, per_port)) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::vector<std::vector<uint8_t>> seen(e.readers.size(), std::vector<uint8_t>(total + 1, 0));
    for (size_t i = 0; i < e.readers.size(); i++) {
        Reader *r = e.readers[i];
        r->stop.store(true);
        r->th.join();
        r->stop.store(false);
        r->seen = &seen[i];
        r->lines.store(0);
        r->start();
    }
    // the lines cut into writes of at most `write` bytes, whole lines each
    std::vector<std::string> writes;
    std::vector<unsigned> lines_in;
    std::string cur;
    unsigned in_cur = 0;
    for (unsigned i = 1; i <= total; i++) {
        std::string l = sentence(i);
        if (cur.size() + l.size() > write) {
            writes.push_back(cur);
            lines_in.push_back(in_cur);
            cur.clear();
            in_cur = 0;
        }
        cur += l;
        in_cur++;
    }
    if (!cur.empty()) {
        writes.push_back(cur);
        lines_in.push_back(in_cur);
    }
    uint64_t drops0 = outDrops();
    for (auto _ : state) {
        uint64_t base = dispatched();
        auto t0 = Clock::now();
        unsigned sent = 0;
        for (size_t w = 0; w < writes.size(); w++) {
            std::this_thread::sleep_until(t0 + std::chrono::nanoseconds((int64_t)sent * 1000000000LL / rate));
            size_t off = 0;
            while (off < writes[w].size()) {
                ssize_t n = send(e.sender, writes[w].data() + off, writes[w].size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += (size_t)n;
            }
            sent += lines_in[w];
        }
        // until every client has all lines, or nothing moved for 500 ms
        auto still = Clock::now();
        uint64_t last = 0;
        while (Clock::now() - still < std::chrono::milliseconds(500)) {
            uint64_t got = 0;
            for (auto *r : e.readers) got += r->lines.load();
            if (got >= (uint64_t)total * e.readers.size()) break;
            if (got != last) {
                last = got;
                still = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        double worst = 0, sum = 0;
        for (auto &v : seen) {
            unsigned lost = 0;
            for (unsigned i = 1; i <= total; i++) lost += v[i] ? 0 : 1;
            worst = std::max(worst, (double)lost);
            sum += lost;
        }
        uint64_t d = dispatched() - base;
        state.counters["lines_per_s"] = rate;
        state.counters["write_bytes"] = (double)write;
        state.counters["sent"] = total;
        state.counters["lost_worst_client"] = worst;
        state.counters["lost_worst_pct"] = worst * 100.0 / total;
        state.counters["lost_all_clients"] = sum;
        state.counters["central_drops"] = (double)(total > d ? total - d : 0);
        state.counters["out_drops"] = (double)(outDrops() - drops0);
    }
    e.stop();
}
BENCHMARK(BM_PacedBurstLoss)
    ->Args({5000, 512})
    ->Args({20000, 4096})
    ->Args({35000, 4096})
    ->Args({50000, 4096})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// CPU share of a running engine with no data: the dispatcher, an input port
// and four Mux Out ports with clients, and the 200 ms tick.
void BM_IdleCpu(benchmark::State &state) {
    Engine e;
    if (!e.start(4)) {
        state.SkipWithError("engine did not start");
        return;
    }
    for (auto _ : state) {
        double c0 = cpuSeconds();
        auto t0 = Clock::now();
        for (int i = 0; i < 15; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            nmeaOnTimer(&e.conf);
        }
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        state.counters["cpu_percent"] = (cpuSeconds() - c0) / wall * 100.0;
    }
    e.stop();
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
