// The engine core end to end on loopback, with the real parsers and port
// threads: multiplexer, loopback rule, PCDIN, NMEA 2000 copies, callbacks,
// start-off ports, shut-down; and the periodic tick.
#include <gtest/gtest.h>

#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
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
#include "gps/shipnav.h"
#include "util/rc_err.h"
#include "util/xmlutil.h"
#include "port_test_util.h"
#include "socket_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads until `want` bytes arrived or the time ran out.
std::string readFor(int s, int ms, size_t want = SIZE_MAX) {
    std::string out;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < want) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) break;
        char buf[4096];
        ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, (size_t)n);
    }
    return out;
}

// Reads one line (through LF).
std::string readLine(int s, std::string &pending, int ms = vt_test::patience_ms()) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        size_t lf = pending.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending.substr(0, lf + 1);
            pending.erase(0, lf + 1);
            return line;
        }
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return "";
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return "";
        char buf[4096];
        ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) return "";
        pending.append(buf, (size_t)n);
    }
}

void sendAll(int s, const std::string &text) {
    ASSERT_EQ(send(s, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size());
}

std::string withSum(const std::string &body) {
    char buf[8];
    snprintf(buf, sizeof buf, "*%02X", nmeaSum(body.c_str()));
    return body + buf;
}

struct Seen {
    uint32_t type;
    int32_t source;
    uint32_t ports_written;
    std::string data;
};

std::mutex g_seen_lock;
std::vector<Seen> g_seen;

int recordEvent(comm_event_st *ev) {
    std::lock_guard<std::mutex> l(g_seen_lock);
    g_seen.push_back({ev->type, ev->source, ev->ports_written,
                      std::string(reinterpret_cast<const char *>(ev->data.data ? ev->data.data : (const uint8_t *)""),
                                  ev->data.len)});
    return 0;
}

class Engine : public ::testing::Test {
protected:
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    ship_st ship{};
    ais_mgr_st ais{};
    nmea_conf_st *self = &conf;
    pthread_t thread{};
    bool running = false;
    int portA = 0, portB = 0, portC = 0, portD = 0, portE = 0, port0 = 0;

    void SetUp() override {
        {
            std::lock_guard<std::mutex> l(g_seen_lock);
            g_seen.clear();
        }
        commMgrSetStopWait(vt_test::patience_ms() / 1000);  // a stop may take that long on a slow machine
        ASSERT_EQ(nmeaInit(&mgr, &conf), 0);
        // The central queue is the process's own and outlives an engine: the
        // states an earlier test's ports posted as they stopped, after its
        // dispatcher had ended, would reach this engine as states of its own
        // ports (the slots are numbered alike). Each test starts from an
        // empty queue.
        vt_test::drain_events();
        shipInit(&ship, &conf);
        aisMgrInit(&ais, &conf);
        conf.ship = &ship;
        conf.ais = &ais;
        conf.flags = 0x1;
        nmeaSetCallbacks(&conf, recordEvent, nullptr);
    }

    void loadPorts() {
        port0 = vt_test::free_port();
        portA = vt_test::free_port();
        portB = vt_test::free_port();
        portC = vt_test::free_port();
        portD = vt_test::free_port();
        portE = vt_test::free_port();
        char xml[2048];
        snprintf(xml, sizeof xml,
                 "<CVantrel><CNmea><LCPIMMSI value=\"4294967295\"/><CPortManager ver=\"0\">"
                 "<CPort id=\"0\" start=\"on\" dir=\"in\" type=\"shcom\"><name>Plotter</name>"
                 "<parameters addr=\"127.0.0.1\" port=\"%d\"/></CPort>"
                 "<CPort id=\"1\" start=\"on\" dir=\"in/outmux\" type=\"tcp\"><name>A</name>"
                 "<parameters addr=\"127.0.0.1\" port=\"%d\"/></CPort>"
                 "<CPort id=\"2\" start=\"on\" dir=\"outmux\" type=\"tcp\"><name>B</name>"
                 "<parameters addr=\"127.0.0.1\" port=\"%d\"/></CPort>"
                 "<CPort id=\"3\" start=\"on\" dir=\"outmux\" type=\"tcp\"><name>C</name>"
                 "<parameters addr=\"127.0.0.1\" port=\"%d\"/></CPort>"
                 "<CPort id=\"4\" start=\"off\" dir=\"outmux\" type=\"tcp\"><name>D</name>"
                 "<parameters addr=\"127.0.0.1\" port=\"%d\"/></CPort>"
                 "<CPort id=\"5\" start=\"on\" dir=\"outgen\" type=\"tcp\"><name>E</name>"
                 "<parameters addr=\"127.0.0.1\" port=\"%d\"/></CPort>"
                 "</CPortManager></CNmea></CVantrel>",
                 port0, portA, portB, portC, portD, portE);
        mxml_node_t *top = vt::mxmlLoadStringTop(xml);
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(nmeaLoadConfig(vt::mxmlFindElementOrSelf(top, "CNmea"), &mgr, &conf), 0);
        mxmlDelete(top);
        ASSERT_EQ(commMgrGetNumPorts(&mgr) >= 5, true);
    }

    void start() {
        ASSERT_EQ(nmeaStart(&thread, &self), 0);
        running = true;
    }

    bool waitState(int slot, uint32_t state, int ms = vt_test::patience_ms()) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if ((uint32_t)commMgrGetState(&mgr, slot) == state) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Stops the engine; the time the dispatcher needed to end.
    double stop() {
        if (!running) return 0;
        auto t0 = Clock::now();
        nmeaRequestExit(&conf, 1);
        while (!nmeaDispatcherEnded() && Clock::now() - t0 < std::chrono::milliseconds(vt_test::patience_ms()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        nmeaSetCallbacks(&conf, nullptr, nullptr);
        pthread_join(thread, nullptr);
        running = false;
        return s;
    }

    void TearDown() override {
        stop();
        if (conf.portmgr) nmeaCleanup(&mgr, &conf);
        if (nmeaDispatcherEnded()) {
            aisMgrFree(&ais);
            shipFree(&ship);
        }
    }
};

TEST_F(Engine, MultiplexerLoopbackChecksumPcdinAndCallbacks) {
    loadPorts();
    EXPECT_EQ(conf.cpa_ignore_mmsi, 0xFFFFFFFFu);
    start();
    for (int slot : {0, 1, 2, 3, 5})
        ASSERT_TRUE(waitState(slot, PORT_STATE_RUNNING)) << "slot " << slot << " in state " << commMgrGetState(&mgr, slot);
    // A port loaded with start="off" stays Off.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(commMgrGetState(&mgr, 4), (int)PORT_STATE_OFF);

    int a = vt_test::connect_to(portA), b = vt_test::connect_to(portB), c = vt_test::connect_to(portC), e = vt_test::connect_to(portE);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    ASSERT_GE(e, 0);
    std::string pb, pc, pe;
    // Until both output ports have taken their client, lines sent to them
    // are not seen: warm up until one line arrives at each (another goes
    // out whenever none came for a while).
    const std::string warm = withSum("$GPZDA,120000.00,01,01,2024,00,00") + "\n";
    bool okb = false, okc = false;
    for (auto end = vt_test::patience_end(); !(okb && okc) && Clock::now() < end;) {
        sendAll(a, warm);
        if (!okb) okb = !readLine(b, pb, 50).empty();
        if (!okc) okc = !readLine(c, pc, 50).empty();
    }
    ASSERT_TRUE(okb && okc);
    // A last warm-up line, read by both: what came before it is read away.
    const std::string warm_end = withSum("$GPZDA,120001.00,01,01,2024,00,00");
    sendAll(a, warm_end + "\n");
    for (auto [fd, pend] : {std::pair<int, std::string *>{b, &pb}, {c, &pc}})
        for (std::string l = readLine(fd, *pend); l != warm_end + "\r\n"; l = readLine(fd, *pend))
            ASSERT_FALSE(l.empty()) << "the last warm-up line";

    // Lines are handed to the GUI only while the terminal bit is set.
    {
        std::lock_guard<std::mutex> l(g_seen_lock);
        for (const Seen &s : g_seen) EXPECT_FALSE(s.type & EVT_RX) << s.data;
        size_t states = 0;
        for (const Seen &s : g_seen) states += (s.type & EVT_STATE) != 0;
        EXPECT_GE(states, 4u);  // Initializing and Running of the started ports at least
        g_seen.clear();
    }
    nmeaFlagsSet(&conf, NMEA_CONF_FORWARD_LINES, 1);

    const std::string gll = withSum("$GPGLL,5222.3215,N,00454.5778,E,085411.000,A,A");
    sendAll(a, gll + "\n");
    EXPECT_EQ(readLine(b, pb), gll + "\r\n");
    EXPECT_EQ(readLine(c, pc), gll + "\r\n");
    // Parsed before it was multiplexed: the position is in the ship record.
    {
        ShipLockGuard g(&ship);
        EXPECT_NEAR(ship.lat, 52.0 + 22.3215 / 60.0, 1e-9);
        EXPECT_NEAR(ship.lon, 4.0 + 54.5778 / 60.0, 1e-9);
    }

    // A bad checksum is copied unchanged.
    const std::string bad = "$GPGLL,5222.3215,N,00454.5778,E,085411.000,A,A*00\n";
    sendAll(a, bad);
    EXPECT_EQ(readLine(b, pb), bad);
    EXPECT_EQ(readLine(c, pc), bad);

    // A PCDIN sentence reaches no port: the next line does.
    const std::string pcdin = withSum("$PCDIN,01F801,00000000,0F,2AAF00D1067414FF") + "\r\n";
    const std::string marker = withSum("$GPGLL,5222.3000,N,00454.5000,E,085412.000,A,A");
    sendAll(a, pcdin + marker + "\n");
    EXPECT_EQ(readLine(b, pb), marker + "\r\n");
    EXPECT_EQ(readLine(c, pc), marker + "\r\n");

    // A generated sentence goes to the NMEA Out port only; received lines
    // never reach it.
    const std::string gen = withSum("$VTRMB,A,0.00,L,,WP1,,,,,,,,V") + "\r\n";
    bool got_gen = false;
    for (auto end = vt_test::patience_end(); !got_gen && Clock::now() < end;) {
        comm_event_st *ev = evtGetFree();
        ev->type = EVT_GEN;
        ev->source = -1;
        evtBufSet(&ev->data, gen.data(), gen.size());
        evtSendTo(oneQueue, ev);
        std::string l = readLine(e, pe, 50);
        if (!l.empty()) {
            EXPECT_EQ(l, gen);
            got_gen = true;
        }
    }
    EXPECT_TRUE(got_gen);
    sendAll(a, marker + "\n");
    EXPECT_EQ(readLine(b, pb), marker + "\r\n");
    EXPECT_EQ(readLine(c, pc), marker + "\r\n");
    EXPECT_EQ(readFor(e, 200).find("GPGLL"), std::string::npos);

    // Nothing came back to A.
    EXPECT_EQ(readFor(a, 300), "");

    // The GUI saw each line after the multiplexer: B and C written, A not.
    // The dispatcher hands a line to the GUI once it has handed it to the
    // ports, which may send it sooner.
    // A warm-up line may reach it too: the dispatcher asks whether lines go
    // to the GUI after it has written the line to the ports, where the test
    // read it before it set the bit.
    auto counted = [](const Seen &s) { return (s.type & EVT_RX) != 0 && s.data.rfind("$GPZDA", 0) != 0; };
    auto gui_lines = [&] {
        std::lock_guard<std::mutex> l(g_seen_lock);
        return std::count_if(g_seen.begin(), g_seen.end(), counted);
    };
    EXPECT_TRUE(vt_test::wait_for([&] { return gui_lines() >= 5; }));
    {
        std::lock_guard<std::mutex> l(g_seen_lock);
        int lines = 0;
        for (const Seen &s : g_seen) {
            if (!counted(s)) continue;
            lines++;
            if (s.data.rfind("$PCDIN", 0) == 0) EXPECT_EQ(s.ports_written, 0u);
            else EXPECT_EQ(s.ports_written, (1u << 2) | (1u << 3)) << s.data;
            EXPECT_EQ(s.source, 1);
        }
        EXPECT_EQ(lines, 5);
        int generated = 0;
        for (const Seen &s : g_seen)
            if (s.type & EVT_GEN) {
                generated++;
                EXPECT_EQ(s.ports_written, 1u << 5);
            }
        EXPECT_GE(generated, 1);
    }
    nmeaFlagsSet(&conf, NMEA_CONF_FORWARD_LINES, 0);
    close(a);
    close(b);
    close(c);
    close(e);

    double took = stop();
    EXPECT_LT(took, 10.0);  // a generous ceiling for a loaded machine
    for (int slot : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(commMgrGetState(&mgr, slot), (int)PORT_STATE_OFF);
}

TEST_F(Engine, NmeaTwoThousandFramesAsActisenseAndHexText) {
    loadPorts();
    start();
    for (int slot : {1, 2, 3}) ASSERT_TRUE(waitState(slot, PORT_STATE_RUNNING));
    // B takes binary Actisense frames.
    {
        comm_port_st *p = commMgrGetPort(&mgr, 2);
        __atomic_fetch_or(&p->flags, (uint32_t)CPORT_F_ACTISENSE, __ATOMIC_RELEASE);
    }
    int a = vt_test::connect_to(portA), b = vt_test::connect_to(portB), c = vt_test::connect_to(portC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    // Warm up with a text line until C has its client; B gets it as it is.
    std::string pc;
    const std::string warm = withSum("$GPZDA,120000.00,01,01,2024,00,00") + "\n";
    bool okc = false;
    for (auto end = vt_test::patience_end(); !okc && Clock::now() < end;) {
        sendAll(a, warm);
        okc = !readLine(c, pc, 50).empty();
    }
    ASSERT_TRUE(okc);
    std::string got_b;
    for (auto end = vt_test::patience_end(); got_b.empty() && Clock::now() < end;) {
        sendAll(a, warm);
        got_b = readFor(b, 50);
    }
    ASSERT_FALSE(got_b.empty()) << "B has its client too";
    // A last line, read by both: what came before it is read away.
    const std::string mark = "$GPZDA,120001.00,";
    sendAll(a, withSum(mark + "01,01,2024,00,00") + "\n");
    auto end_warm = vt_test::patience_end();
    auto marked = [&] {
        size_t at = got_b.find(mark);
        return at != std::string::npos && got_b.find('\n', at) != std::string::npos;
    };
    while (!marked() && Clock::now() < end_warm) got_b += readFor(b, 100);
    ASSERT_TRUE(marked());
    for (std::string line = readLine(c, pc); line.find(mark) == std::string::npos;
         line = readLine(c, pc))
        ASSERT_FALSE(line.empty()) << "C has the last warm-up line";

    // A position frame (PGN 129025) with a DLE byte in it, as "AS[" text.
    std::vector<uint8_t> body = {0x93, 19, 2, 0x01, 0xF8, 0x01, 0xFF, 0x10, 0, 0, 0, 0, 8,
                                 0x10, 0x2A, 0xAF, 0x1F, 0xD1, 0x06, 0x74, 0x04};
    uint8_t sum = 0;
    for (uint8_t x : body) sum = (uint8_t)(sum + x);
    body.push_back((uint8_t)(0 - sum));
    std::string hex;
    for (uint8_t x : body) {
        char h[3];
        snprintf(h, sizeof h, "%02X", x);
        hex += h;
    }
    sendAll(a, "AS[" + hex + "]\r\n");

    EXPECT_EQ(readLine(c, pc), "AS[" + hex + "]\r\n");
    std::string want_b = "\x10\x02";
    for (uint8_t x : body) {
        if (x == 0x10) want_b += '\x10';
        want_b += (char)x;
    }
    want_b += "\x10\x03";
    EXPECT_EQ(readFor(b, vt_test::patience_ms(), want_b.size()), want_b);
    // The frame was parsed: the position reached the ship record.
    auto end = vt_test::patience_end();
    bool have = false;
    while (!have && Clock::now() < end) {
        {
            ShipLockGuard g(&ship);
            have = ship.lat != 0.0 && ship.lat > -999;
        }
        if (!have) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(have);
    close(a);
    close(b);
    close(c);
}

TEST_F(Engine, IdleEngineStopsPromptly) {
    // The exit request wakes the dispatcher: it does not wait out its idle
    // wait, made longer than the test's patience here (a stop within the
    // patience ended on the request, however slow the machine).
    nmeaSetIdleWait(VT_TEST_CEILING_S * 1000);
    start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(nmeaDispatcherEnded());
    EXPECT_LT(stop(), vt_test::patience_ms() / 1000.0);
    nmeaSetIdleWait(250);
}

// The dispatcher starts its ports while the GUI thread adds ports (the slot
// array grows, and moves, with every one), and stops them while the GUI
// thread adds more, stops the running ports itself and deletes every port:
// the Off ones at once, the running ones once its stop has collected their
// threads. Every round has hundreds of slots, so that each walk of the
// dispatcher meets the GUI's changes, and ports with threads spread among
// them, so that the dispatcher's stop and the GUI's meet on the same ports.
// A slot or a port record read outside the manager's lock is then a read of
// freed memory, which the address sanitizer stops at; a slot accessor called
// without the lock ends the program (the tests run with the manager's lock
// checks on).
TEST_F(Engine, PortsAddedAndDeletedWhileTheDispatcherStartsAndStopsThem) {
    std::string dir = vt_test::mkdtemp_dir();
    ASSERT_FALSE(dir.empty());
    auto add = [&](uint32_t flags, const std::string &path = std::string()) -> comm_port_st * {
        auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->flags = flags;
        if (!path.empty()) p->path = strdup(path.c_str());
        if (commMgrAddPort(&mgr, p) == 0) return p;
        commPortFree(p);  // the slots are full
        return nullptr;
    };
    const uint32_t idle = CPORT_T_UDP | CPORT_F_IN | CPORT_F_STARTOFF;
    const uint32_t writer = CPORT_T_FILE | CPORT_F_MUXOUT;
    // Every SPREAD-th port has a thread; the GUI adds at most GROWTH ports
    // while the dispatcher starts them and LATE while it stops them. Each
    // round's walks meet the GUI's changes hundreds of times: a few rounds
    // vary the timing, more only repeat it (and took minutes in the
    // sanitizer build on a busy machine).
    enum { ROUNDS = 20, FIRST = 500, SPREAD = 64, GROWTH = 300, LATE = 100 };
    for (int round = 0; round < ROUNDS && !HasFailure(); round++) {
        SCOPED_TRACE(round);
        if (round > 0) {
            commMgrFree(&mgr);
            ASSERT_EQ(commMgrInit(&mgr, &conf), 0);
        }
        // The last port to start sits in the last slot the dispatcher finds:
        // once it has its thread, the start walk has passed every slot. The
        // GUI adds ports from the dispatcher's start until then.
        std::vector<comm_port_st *> threaded;
        for (int i = 1; i <= FIRST; i++) {
            comm_port_st *p = i % SPREAD ? add(idle) : add(writer, dir + "/out" + std::to_string(i) + ".nmea");
            ASSERT_NE(p, nullptr);
            if (i % SPREAD == 0) threaded.push_back(p);
        }
        comm_port_st *last = add(writer, dir + "/out.nmea");
        ASSERT_NE(last, nullptr);
        threaded.push_back(last);
        nmeaRequestExit(&conf, 0);
        start();
        int added = 0;
        while (!commPortThreadStarted(last) && added < GROWTH && add(idle)) added++;
        ASSERT_TRUE(vt_test::wait_for([&] { return commPortThreadStarted(last) != 0; }));
        for (int i = 0; i < commMgrGetNumPorts(&mgr); i++) {
            comm_port_st *p = commMgrGetPort(&mgr, i);
            if (!p) continue;
            bool runs = std::find(threaded.begin(), threaded.end(), p) != threaded.end();
            ASSERT_EQ(runs, commPortThreadStarted(p) != 0) << "port " << i << (runs ? " was not started" : " was started");
        }

        // While the dispatcher stops every port, the GUI adds ports, then
        // stops and deletes from the top down: the dispatcher's stop and the
        // GUI's meet on the running ports.
        nmeaRequestExit(&conf, 1);
        for (int k = 0; k < LATE && add(idle); k++) added++;
        for (int i = commMgrGetNumPorts(&mgr) - 1; i >= 1; i--) {
            comm_port_st *p = commMgrGetPort(&mgr, i);
            if (!p) continue;
            if (commPortThreadStarted(p)) {
                ASSERT_EQ(commMgrPortStop(&mgr, i), 0) << i;
            }
            ASSERT_EQ(commMgrDeletePort(&mgr, i), 0) << i;
        }
        pthread_join(thread, nullptr);
        running = false;
        for (int i = 1; i < commMgrGetNumPorts(&mgr); i++) EXPECT_EQ(commMgrGetPort(&mgr, i), nullptr) << i;
        EXPECT_EQ(commMgrGetNumPorts(&mgr), FIRST + 2 + added);
    }
    vt_test::rm_tree(dir);
}

// The engine's callback for port states, which the test can hold: while it
// is held the dispatcher waits in it, as it would behind a slow GUI, and
// everything posted meanwhile piles up in the central queue.
struct StateGate {
    std::mutex m;
    std::condition_variable cv;
    bool armed = false, held = false;
    comm_mgr_st *mgr = nullptr;
    std::vector<int> count;        // state events per slot
    std::vector<uint32_t> last;    // the port's state as the last of them found it
};
StateGate g_gate;

int gatedState(comm_event_st *ev) {
    if (!(ev->type & EVT_STATE)) return 0;
    std::unique_lock<std::mutex> l(g_gate.m);
    if (g_gate.armed) {
        g_gate.held = true;
        g_gate.cv.notify_all();
        g_gate.cv.wait_for(l, std::chrono::milliseconds(vt_test::patience_ms()), [] { return !g_gate.armed; });
        g_gate.held = false;
    }
    if (ev->source >= 0 && (size_t)ev->source < g_gate.count.size()) {
        g_gate.count[(size_t)ev->source]++;
        // the dispatcher's thread: the slot is read under the manager's lock
        CommMgrLock g(g_gate.mgr);
        g_gate.last[(size_t)ev->source] = (uint32_t)commMgrGetState(g_gate.mgr, ev->source);
    }
    return 0;
}

time_t gate_now = 2100000000;
time_t gateClock() { return gate_now; }

// Hundreds of idle ports started at once while the dispatcher is held: their
// state changes, three per port, are far more than the central queue's
// 1,000 lines, yet none is lost and none counts as a lost line; each port's
// last state reaches the callback. Lines posted meanwhile still find the
// queue's whole room, and only those beyond it are lost and said.
TEST_F(Engine, PortStatesOfHundredsOfPortsStartedAtOnceAllReachTheCallback) {
    const int nports = 400;  // two descriptors each at most, within a desktop's 1,024
    const int refused = vt_test::free_port();
    std::string xml = "<CNmea><CPortManager ver=\"0\">";
    for (int i = 1; i <= nports; i++)
        xml += "<CPort id=\"" + std::to_string(i) + "\" start=\"off\" dir=\"in\" type=\"tcpclient\"><name>c" +
               std::to_string(i) + "</name><parameters addr=\"127.0.0.1\" port=\"" + std::to_string(refused) +
               "\" retry_delay=\"3600\"/></CPort>";
    xml += "</CPortManager></CNmea>";
    mxml_node_t *top = vt::mxmlLoadStringTop(xml.c_str());
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(nmeaLoadConfig(vt::mxmlFindElementOrSelf(top, "CNmea"), &mgr, &conf), 0);
    mxmlDelete(top);
    {
        std::lock_guard<std::mutex> l(g_gate.m);
        g_gate.mgr = &mgr;
    }
    nmeaSetCallbacks(&conf, gatedState, nullptr);
    nmeaSetClock(gateClock);
    start();

    struct Row {
        int lines;     // received lines posted while the dispatcher is held
        uint64_t lost; // of them
    } rows[] = {{0, 0}, {1100, 100}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.lines);
        // What earlier runs left unsaid goes out first.
        nmeaOnTimer(&conf);
        gate_now += 1000;
        const uint64_t lost_before = evtQueueDropped(oneQueue);
        {
            std::lock_guard<std::mutex> l(g_gate.m);
            g_gate.count.assign((size_t)nports + 1, 0);
            g_gate.last.assign((size_t)nports + 1, 0);
            g_gate.armed = true;
        }
        // Hold the dispatcher in the callback of a state event of no port.
        comm_event_st *marker = evtGetFree();
        ASSERT_NE(marker, nullptr);
        marker->type = EVT_STATE;
        marker->source = -2;
        ASSERT_EQ(evtSendTo(oneQueue, marker), 0);
        {
            std::unique_lock<std::mutex> l(g_gate.m);
            ASSERT_TRUE(g_gate.cv.wait_for(l, std::chrono::milliseconds(vt_test::patience_ms()), [] { return g_gate.held; }));
        }
        for (int i = 1; i <= nports; i++) ASSERT_EQ(commMgrPortStart(&mgr, i), 0) << i;
        // Each goes Initializing, Connecting and, refused, Waiting.
        for (int i = 1; i <= nports; i++) ASSERT_TRUE(waitState(i, PORT_STATE_WAITING)) << i;
        for (int i = 0; i < row.lines; i++) {
            comm_event_st *ev = evtGetFree();
            ASSERT_NE(ev, nullptr);
            ev->type = EVT_RX;
            ev->source = -3;
            ASSERT_EQ(evtBufSet(&ev->data, "x\r\n", 3), 0);
            evtSendTo(oneQueue, ev);
        }
        {
            std::lock_guard<std::mutex> l(g_gate.m);
            g_gate.armed = false;
            g_gate.cv.notify_all();
        }
        auto all_arrived = [&] {
            std::lock_guard<std::mutex> l(g_gate.m);
            for (int i = 1; i <= nports; i++)
                if (g_gate.count[(size_t)i] < 3) return false;
            return true;
        };
        bool arrived = vt_test::wait_for(all_arrived);
        {
            std::lock_guard<std::mutex> l(g_gate.m);
            int short_of = 0, stale = 0;
            for (int i = 1; i <= nports; i++) {
                short_of += g_gate.count[(size_t)i] != 3;
                stale += g_gate.last[(size_t)i] != PORT_STATE_WAITING;
            }
            EXPECT_TRUE(arrived);
            EXPECT_EQ(short_of, 0);
            EXPECT_EQ(stale, 0);
        }
        EXPECT_EQ(evtQueueDropped(oneQueue) - lost_before, row.lost);
        vt_test::log_capture logs;
        ASSERT_EQ(nmeaOnTimer(&conf), 0);
        std::vector<std::string> said;
        for (auto &l : vt_test::log_capture::with_prefix("NMEA: "))
            if (l.find("lost") != std::string::npos) said.push_back(l);
        if (!row.lost) {
            EXPECT_TRUE(said.empty()) << said[0];
        } else {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].rfind("NMEA: " + std::to_string(row.lost) + " lines lost: ", 0), 0u) << said[0];
        }
        // Off again, for the next row; each stop says Off.
        for (int i = 1; i <= nports; i++) commMgrPortStop(&mgr, i);
        ASSERT_TRUE(vt_test::wait_for([&] {
            std::lock_guard<std::mutex> l(g_gate.m);
            for (int i = 1; i <= nports; i++)
                if (g_gate.last[(size_t)i] != PORT_STATE_OFF) return false;
            return true;
        }));
    }
    nmeaSetClock(nullptr);
}

// A burst that reaches the dispatcher at once is copied whole into every Mux
// Out port whose clients read: the dispatcher is held (the test takes the
// ship mutex) while the input port frames the whole burst into the central
// queue, then let go, so it hands the lines on far quicker than any port
// thread could send them. Every client of every port gets every line, in
// order; the long waits are only a safety net.
TEST_F(Engine, BurstHandedOnAtOnceReachesEveryClientOfEveryMuxOutPort) {
    const int nout = 4, per_port = 2, n = 1000;
    int in_port = vt_test::free_port();
    std::vector<int> out_ports;
    for (int i = 0; i < nout; i++) out_ports.push_back(vt_test::free_port());
    std::string xml = vt_test::mux_ports_xml(in_port, out_ports);
    // and a log file that records everything as well
    std::string dir = vt_test::mkdtemp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string log = dir + "/log.nmea";
    xml.insert(xml.rfind("</CPortManager>"), "<CPort id=\"" + std::to_string(nout + 2) +
                                                 "\" dir=\"outmux\" type=\"file\"><name>Log</name><path>" + log +
                                                 "</path><parameters over=\"yes\"/></CPort>");
    mxml_node_t *top = vt::mxmlLoadStringTop(xml.c_str());
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(nmeaLoadConfig(vt::mxmlFindElementOrSelf(top, "CNmea"), &mgr, &conf), 0);
    mxmlDelete(top);
    start();
    for (int i = 1; i <= nout + 2; i++) ASSERT_TRUE(waitState(i, PORT_STATE_RUNNING));
    int sender = vt_test::connect_to(in_port);
    ASSERT_GE(sender, 0);
    std::vector<int> clients;
    for (int p : out_ports)
        for (int c = 0; c < per_port; c++) {
            clients.push_back(vt_test::connect_to(p));
            ASSERT_GE(clients.back(), 0);
        }
    auto line = [](int seq) {
        char body[40];
        snprintf(body, sizeof body, "$GPTXT,01,01,02,%06d", seq);
        return withSum(body) + "\r\n";
    };
    // Every port has taken its clients once a probe (line 0) reaches all of
    // them; another goes out whenever none came for a while. Probes still
    // on their way to a client are passed over by its reader: they come
    // before the burst.
    std::vector<std::string> pending(clients.size());
    size_t probes = 0;
    for (size_t k = 0; k < clients.size(); k++) {
        bool got = false;
        for (auto end = vt_test::patience_end(); !got && Clock::now() < end;) {
            sendAll(sender, line(0));
            probes++;
            got = readLine(clients[k], pending[k], 100) == line(0);
        }
        ASSERT_TRUE(got) << "client " << k;
    }
    // The log, which takes every line the dispatcher hands on, has every
    // probe: none is left in the central queue, whose room (as many lines
    // as the burst) the burst is to find whole.
    auto logged_probes = [&] {
        size_t count = 0;
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);) count += l.rfind("$GPTXT", 0) == 0 && atoi(l.c_str() + 16) == 0;
        return count;
    };
    ASSERT_TRUE(vt_test::wait_for([&] { return logged_probes() == probes; })) << logged_probes() << " of " << probes;

    std::string burst;
    for (int i = 1; i <= n; i++) burst += line(i);
    nmea_disp_stats_st st0;
    nmeaDispStats(&st0);
    const uint64_t lost0 = evtQueueDropped(oneQueue);
    ASSERT_EQ(shipLock(&ship), 0);
    sendAll(sender, burst);
    // the whole burst reaches the engine while the dispatcher waits for the
    // ship mutex: in the central queue, or taken by the dispatcher in the
    // batch it is working on
    auto queued = [&st0] {
        pthread_mutex_lock(&oneQueue->lock);
        int c = oneQueue->count;
        pthread_mutex_unlock(&oneQueue->lock);
        nmea_disp_stats_st st;
        nmeaDispStats(&st);
        return c + (int)(st.taken - st0.taken);
    };
    auto end = vt_test::patience_end();
    while (queued() < n && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(queued(), n);
    ASSERT_EQ(shipUnlock(&ship), 0);

    std::vector<std::vector<int>> got(clients.size());
    std::vector<std::thread> readers;
    for (size_t k = 0; k < clients.size(); k++)
        readers.emplace_back([&, k] {
            while ((int)got[k].size() < n) {
                std::string l = readLine(clients[k], pending[k]);
                if (l.empty()) break;
                int seq = atoi(l.c_str() + 16);
                if (seq == 0 && got[k].empty()) continue;  // a late probe
                got[k].push_back(seq);
            }
        });
    for (auto &t : readers) t.join();
    std::vector<int> want(n);
    for (int i = 0; i < n; i++) want[i] = i + 1;
    for (size_t k = 0; k < clients.size(); k++) EXPECT_EQ(got[k], want) << "client " << k;
    nmea_disp_stats_st st;
    nmeaDispStats(&st);
    EXPECT_EQ(st.mux_refused - st0.mux_refused, 0u);
    EXPECT_EQ(evtQueueDropped(oneQueue) - lost0, 0u) << "lost at the full central queue";
    // The log has the probes, then the whole burst in order.
    std::vector<int> logged;
    auto log_end = vt_test::patience_end();
    while (Clock::now() < log_end) {
        logged.clear();
        std::ifstream in(log);
        std::string l;
        while (std::getline(in, l))
            if (atoi(l.c_str() + 16) > 0) logged.push_back(atoi(l.c_str() + 16));
        if ((int)logged.size() >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(logged, want);
    for (int c : clients) close(c);
    close(sender);
    vt_test::rm_tree(dir);
}

// Lines ended by the framing rather than by an LF of their own (the end of a
// UDP datagram, the end of a file) may be the first part of a cut sentence:
// they are parsed only when they carry a valid checksum, and multiplexed as
// any other line.
TEST_F(Engine, LinesEndedByTheirDatagramOrFileAreParsedOnlyWithAValidChecksum) {
    std::string dir = vt_test::mkdtemp_dir();
    ASSERT_FALSE(dir.empty());
    std::string in = dir + "/in.nmea", out = dir + "/out.nmea";
    std::string whole = withSum("$SDDPT,7.5,0.5,") + "\r\n";
    {
        FILE *f = fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs((whole + "$SDDPT,12").c_str(), f);
        fclose(f);
    }
    int portU = vt_test::free_port(SOCK_DGRAM);
    char xml[2048];
    snprintf(xml, sizeof xml,
             "<CVantrel><CNmea><CPortManager ver=\"0\">"
             "<CPort id=\"1\" start=\"on\" dir=\"in\" type=\"udp\"><name>U</name>"
             "<parameters addr=\"127.0.0.1\" port=\"%d\"/></CPort>"
             "<CPort id=\"2\" start=\"off\" dir=\"in\" type=\"file\"><name>F</name><path>%s</path>"
             "<parameters msg_sec=\"100\"/></CPort>"
             "<CPort id=\"3\" start=\"on\" dir=\"outmux\" type=\"file\"><name>O</name><path>%s</path>"
             "<parameters over=\"yes\"/></CPort>"
             "</CPortManager></CNmea></CVantrel>",
             portU, in.c_str(), out.c_str());
    mxml_node_t *top = vt::mxmlLoadStringTop(xml);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(nmeaLoadConfig(vt::mxmlFindElementOrSelf(top, "CNmea"), &mgr, &conf), 0);
    mxmlDelete(top);
    start();
    ASSERT_TRUE(waitState(1, PORT_STATE_RUNNING));
    ASSERT_TRUE(waitState(3, PORT_STATE_RUNNING));
    auto depth = [&] {
        shipLock(&ship);
        double d = ship.depth_transducer;
        shipUnlock(&ship);
        return d;
    };
    auto outHolds = [&](const std::string &want) {
        auto end = vt_test::patience_end();
        std::string text;
        while (Clock::now() < end) {
            text.clear();
            if (FILE *f = fopen(out.c_str(), "rb")) {
                char buf[4096];
                size_t n;
                while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
                fclose(f);
            }
            if (text == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "output file holds: " << text;
        return false;
    };
    int u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)portU);
    auto datagram = [&](const std::string &d) {
        ASSERT_EQ(sendto(u, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to), (ssize_t)d.size());
    };
    nmea_disp_stats_st s0;
    nmeaDispStats(&s0);
    const double d0 = depth();

    // a sentence split over two datagrams: "$SDDPT,12" is not a depth of 12 m
    std::string dpt = withSum("$SDDPT,123.4,0.5,");
    datagram(dpt.substr(0, 9));
    datagram(dpt.substr(9) + "\r\n");
    std::string expect = "$SDDPT,12\n" + dpt.substr(9) + "\r\n";
    ASSERT_TRUE(outHolds(expect));
    EXPECT_EQ(depth(), d0);
    // a datagram's last sentence without its line end but with its checksum counts
    datagram(withSum("$SDDPT,9.5,0.5,"));
    expect += withSum("$SDDPT,9.5,0.5,") + "\r\n";
    ASSERT_TRUE(outHolds(expect));
    EXPECT_DOUBLE_EQ(depth(), 9.5);

    // a file that ends in "$SDDPT,12": its whole sentence counts, the cut one not
    ASSERT_EQ(commMgrPortStart(&mgr, 2), 0);
    expect += whole + "$SDDPT,12\n";
    ASSERT_TRUE(outHolds(expect));
    EXPECT_DOUBLE_EQ(depth(), 7.5);
    nmea_disp_stats_st s1;
    nmeaDispStats(&s1);
    EXPECT_EQ(s1.cut_refused, s0.cut_refused + 2);
    close(u);
    vt_test::rm_tree(dir);
}

std::atomic<bool> g_block{false};
std::atomic<bool> g_blocked{false};

int blockingCallback(comm_event_st *) {
    g_blocked.store(true);
    while (g_block.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

// A dispatcher that has not ended when the wait of nmeaCleanup runs out
// keeps its records: the port manager is left whole until it has ended.
TEST_F(Engine, CleanupLeavesRecordsOfAStuckDispatcher) {
    loadPorts();
    nmeaSetCallbacks(&conf, blockingCallback, nullptr);
    g_block.store(true);
    start();
    // A port-state event reaches the callback, which does not return.
    comm_event_st *ev = evtGetFree();
    ev->type = EVT_STATE;
    ev->source = 1;
    evtSendTo(oneQueue, ev);
    auto end = vt_test::patience_end();
    while (!g_blocked.load() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_blocked.load());

    nmeaRequestExit(&conf, 1);
    nmeaSetCleanupWait(300);
    auto t0 = Clock::now();
    EXPECT_EQ(nmeaCleanup(&mgr, &conf), 0);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 20.0);  // the dispatcher never ends by itself
    EXPECT_FALSE(nmeaDispatcherEnded());
    ASSERT_NE(mgr.ports, nullptr);  // not freed under the running thread
    EXPECT_NE(commMgrGetPort(&mgr, 1), nullptr);

    g_block.store(false);
    pthread_join(thread, nullptr);
    running = false;
    EXPECT_TRUE(nmeaDispatcherEnded());
    nmeaSetCleanupWait(0);
    EXPECT_EQ(nmeaCleanup(&mgr, &conf), 0);  // now it is released
    EXPECT_EQ(mgr.ports, nullptr);
    EXPECT_EQ(conf.portmgr, nullptr);
}

// A push request (the tick's, for the chart plotter) that the dispatcher
// hands on goes to the chart-plotter link alone, in slot 0 where the default
// link lives; output ports of every kind get none.
TEST(NmeaDispatch, APushRequestGoesToTheChartPlotterLinkAlone) {
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    ASSERT_EQ(nmeaInit(&mgr, &conf), 0);
    vt_test::drain_events();
    ASSERT_EQ(commMgrSHCOMDefault(&mgr, &conf), 0);
    for (uint32_t flags : {CPORT_T_TCP | CPORT_F_MUXOUT, CPORT_T_TCP | CPORT_F_NMEAOUT,
                           CPORT_T_UDPCLIENT | CPORT_F_MUXOUT | CPORT_F_NMEAOUT | CPORT_F_ADDR}) {
        auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->flags = flags;
        p->addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(commMgrAddPort(&mgr, p), 0);
    }
    auto *items = static_cast<nmea_items_st *>(calloc(1, sizeof(nmea_items_st)));
    comm_event_st *ev = evtGetFree();
    ASSERT_NE(ev, nullptr);
    ev->type = EVT_PUSH;
    ev->source = -1;
    EXPECT_EQ(nmeaDispatchEvent(&conf, items, ev), 0);
    evtReleaseFree(ev);
    free(items);
    ASSERT_EQ(commMgrGetNumPorts(&mgr), 4);
    for (int i = 0; i < commMgrGetNumPorts(&mgr); i++) {
        comm_port_st *p = commMgrGetPort(&mgr, i);
        ASSERT_NE(p, nullptr) << i;
        std::vector<uint32_t> got;
        while (comm_event_st *e = evtPop(p->out_queue)) {
            got.push_back(e->type);
            evtReleaseFree(e);
        }
        const bool link = (commPortGetFlags(p) & CPORT_TYPE_MASK) == CPORT_T_SHCOM;
        EXPECT_EQ(link, i == 0);
        EXPECT_EQ(got, link ? std::vector<uint32_t>{EVT_PUSH} : std::vector<uint32_t>{}) << "slot " << i;
    }
    nmeaCleanup(&mgr, &conf);
}

// A port thread that has not ended when the engine is cleaned up keeps its
// record, and the free list it takes records from and gives them back to
// stays as well.
TEST(NmeaCleanup, KeepsTheFreeListWhileAPortThreadRuns) {
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    ASSERT_EQ(nmeaInit(&mgr, &conf), 0);
    auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    p->flags = CPORT_T_UDPCLIENT | CPORT_F_MUXOUT | CPORT_F_ADDR;
    p->addr = htonl(INADDR_LOOPBACK);
    p->port = 9;
    ASSERT_EQ(commMgrAddPort(&mgr, p), 0);
    ASSERT_EQ(commMgrPortStart(&mgr, p->index), 0);
    ASSERT_TRUE(vt_test::wait_for([&] { return commPortGetState(p) == PORT_STATE_RUNNING; }));
    evtReleaseFree(evtGetFree());
    ASSERT_GT(evtFreeCount(), 0);

    EXPECT_EQ(nmeaCleanup(&mgr, &conf), 0);
    EXPECT_GT(evtFreeCount(), 0) << "the free list was freed under a port thread that still runs";

    // The thread ends on request; then the record is the test's to free.
    commPortRequestStop(p, 1);
    EXPECT_EQ(pthread_join(p->thread, nullptr), 0);
    commPortFree(p);
    vt_test::drain_events();
}

TEST(NmeaMux, FrameFormats) {
    struct {
        std::vector<uint8_t> body;
        std::string actisense;
        std::string hex;
    } cases[] = {
        {{0x93, 0x01, 0xFF}, std::string("\x10\x02\x93\x01\xFF\x10\x03", 7), "AS[9301FF]\r\n"},
        {{0x10}, std::string("\x10\x02\x10\x10\x10\x03", 6), "AS[10]\r\n"},
        {{0x10, 0x03, 0x10, 0x02}, std::string("\x10\x02\x10\x10\x03\x10\x10\x02\x10\x03", 10), "AS[10031002]\r\n"},
        {{}, std::string("\x10\x02\x10\x03", 4), "AS[]\r\n"},
    };
    for (const auto &k : cases) {
        data_buf_st out{};
        ASSERT_EQ(nmeaN2kMuxFormat(k.body.data(), (int)k.body.size(), 1, &out), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data), out.len), k.actisense);
        ASSERT_EQ(nmeaN2kMuxFormat(k.body.data(), (int)k.body.size(), 0, &out), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data), out.len), k.hex);
        evtBufFree(&out);
    }
    EXPECT_EQ(nmeaN2kMuxFormat(nullptr, 1, 0, nullptr), -1);
}

time_t fixedClock() { return 1700000000; }

TEST(NmeaTick, StampsShipInfoSavesOdometerAndPostsPushRequests) {
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    ship_st ship{};
    EXPECT_EQ(nmeaOnTimer(nullptr), -1);
    EXPECT_EQ(nmeaOnTimer(&conf), -1);  // no ship record
    ASSERT_EQ(nmeaInit(&mgr, &conf), 0);
    shipInit(&ship, &conf);
    conf.ship = &ship;
    nmeaSetClock(fixedClock);
    evtQueueDrain(oneQueue);

    ship.flags |= SHIP_F_CPA_CONF | SHIP_F_NAV_STATE;
    uint32_t before = ship.sources[SRC_SHIP_INFO].updates;
    ASSERT_EQ(nmeaOnTimer(&conf), 0);
    EXPECT_EQ(conf.now, 1700000000);
    EXPECT_EQ(ship.now, 1700000000);
    EXPECT_EQ(ship.flags & 0xF00u, 0u);
    EXPECT_EQ(ship.sources[SRC_SHIP_INFO].updates, before + 1);
    EXPECT_EQ(ship.sources[SRC_SHIP_INFO].time, 1700000000);
    EXPECT_EQ(ship.sources[SRC_SHIP_INFO].port, -1);
    // Without a change bit the slot stays as it is.
    ASSERT_EQ(nmeaOnTimer(&conf), 0);
    EXPECT_EQ(ship.sources[SRC_SHIP_INFO].updates, before + 1);

    // The odometer counter returns to 0 on tick 1501 after start-up.
    ship.odo_save_counter = 0;
    for (int i = 0; i < 1500; i++) nmeaOnTimer(&conf);
    EXPECT_EQ(ship.odo_save_counter, ship.odo_save_period);
    nmeaOnTimer(&conf);
    EXPECT_EQ(ship.odo_save_counter, 0);

    // One push request per tick.
    evtQueueDrain(oneQueue);
    for (int i = 0; i < 5; i++) nmeaOnTimer(&conf);
    int pushes = 0;
    while (comm_event_st *ev = evtPop(oneQueue)) {
        if (ev->type & EVT_PUSH) pushes++;
        evtReleaseFree(ev);
    }
    EXPECT_EQ(pushes, 5);
    EXPECT_FALSE(shipLockHeld(&ship));
    nmeaSetClock(nullptr);
    nmeaCleanup(&mgr, &conf);
    shipFree(&ship);
}

// Holds the background save of the odometer at its write step until opened,
// and counts the writes that reached it and the callers that began to wait
// for one in flight.
struct OdoGate {
    std::mutex m;
    std::condition_variable cv;
    int writes = 0;
    int waits = 0;
    bool open = false;

    static OdoGate *current;
    static void hook(ship_st *, int at) {
        OdoGate &g = *current;
        std::unique_lock<std::mutex> lk(g.m);
        if (at == SHIP_ODO_AT_WRITE) g.writes++;
        if (at == SHIP_ODO_AT_WAIT) g.waits++;
        g.cv.notify_all();
        if (at == SHIP_ODO_AT_WRITE) g.cv.wait(lk, [&g] { return g.open; });
    }
    // Waits (a generous ceiling, never reached when all is well) until
    // `writes` and `waits` reach the counts.
    bool reach(int w, int wt) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::milliseconds(vt_test::patience_ms()), [&] { return writes >= w && waits >= wt; });
    }
    void release() {
        std::lock_guard<std::mutex> lk(m);
        open = true;
        cv.notify_all();
    }
};
OdoGate *OdoGate::current = nullptr;

// A ticking engine whose ship has an odometer file in a temporary folder;
// the gate holds its background saves.
struct OdoTick : ::testing::Test {
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    ship_st ship{};
    OdoGate gate;
    std::string dir, path;
    bool freed = false;

    void SetUp() override {
        ASSERT_EQ(nmeaInit(&mgr, &conf), 0);
        ASSERT_EQ(shipInit(&ship, &conf), 0);
        nmeaSetClock(fixedClock);
        dir = vt_test::mkdtemp_dir();
        ASSERT_FALSE(dir.empty());
        path = dir + "/vantrel.odo";
        EXPECT_EQ(shipOdoLoad(&ship, path.c_str()), -12);  // not there yet
        OdoGate::current = &gate;
        shipOdoSetHook(&OdoGate::hook);
    }
    void TearDown() override {
        gate.release();
        if (!freed) shipFree(&ship);
        shipOdoSetHook(nullptr);
        OdoGate::current = nullptr;
        nmeaSetClock(nullptr);
        nmeaCleanup(&mgr, &conf);
        evtQueueDrain(oneQueue);
        vt_test::rm_tree(dir);
    }
    void setOdometer(double m) {
        shipLock(&ship);
        ship.odometer = m;
        shipUnlock(&ship);
    }
    // The tick of the period: the one that saves.
    int periodTick() {
        ship.odo_save_counter = ship.odo_save_period;
        return nmeaOnTimer(&conf);
    }
    static std::string slurp(const std::string &p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string file() const { return slurp(path); }
    bool written() const { return access(path.c_str(), F_OK) == 0; }
};

// The tick hands the periodic save to the writer and returns while the write
// is held up; a period that comes round while it is in flight starts no
// other; the save at quit waits for it and then writes the newest value.
TEST_F(OdoTick, ThePeriodicSaveRunsOffTheTick) {
    setOdometer(1000.0);
    ASSERT_EQ(periodTick(), 0);
    EXPECT_EQ(ship.odo_save_counter, 0);
    ASSERT_TRUE(gate.reach(1, 0)) << "the periodic save did not start";
    // The tick came back while the writer holds 1000 m, unwritten.
    EXPECT_FALSE(shipLockHeld(&ship));
    EXPECT_FALSE(written());

    setOdometer(2000.0);
    ASSERT_EQ(periodTick(), 0);
    EXPECT_EQ(shipOdoSaveInBackground(&ship), 1) << "skipped while one is in flight";

    int quit_rc = -100;
    std::thread quit([&] { quit_rc = shipOdoSave(&ship); });
    EXPECT_TRUE(gate.reach(1, 1)) << "the save at quit did not wait";
    EXPECT_FALSE(written()) << "nothing is written before the save in flight";
    gate.release();
    quit.join();
    EXPECT_EQ(quit_rc, 0);
    EXPECT_EQ(file(), "ODO: 20000\n") << "the quit's value is the last written";
    EXPECT_EQ(gate.writes, 1) << "the skipped period started no save";

    // With none in flight the next period saves again; a load waits for it.
    setOdometer(3000.0);
    ASSERT_EQ(periodTick(), 0);
    ASSERT_TRUE(gate.reach(2, 0));
    ASSERT_EQ(shipOdoLoad(&ship, path.c_str()), 0);
    EXPECT_DOUBLE_EQ(ship.odometer, 3000.0);
    EXPECT_EQ(file(), "ODO: 30000\n");
}

// Freeing the ship waits for a save in flight: the writer never outlives the
// record it writes for, and its value reaches the file.
TEST_F(OdoTick, FreeingTheShipWaitsForTheSaveInFlight) {
    setOdometer(42.0);
    ASSERT_EQ(periodTick(), 0);
    ASSERT_TRUE(gate.reach(1, 0));
    std::thread quit([&] { shipFree(&ship); });
    EXPECT_TRUE(gate.reach(1, 1)) << "the free did not wait";
    EXPECT_FALSE(written());
    gate.release();
    quit.join();
    freed = true;
    EXPECT_EQ(ship.sources, nullptr);
    EXPECT_EQ(ship.odo_writer, nullptr);
    EXPECT_EQ(file(), "ODO: 420\n");
}

// The background save says its failure once and its recovery, as the periodic
// save on the tick did; without an odometer file nothing starts.
TEST_F(OdoTick, TheBackgroundSaveSaysFailureAndRecovery) {
    gate.release();
    const std::string sub = dir + "/sub", in_sub = sub + "/vantrel.odo";
    ASSERT_EQ(shipOdoLoad(&ship, in_sub.c_str()), -12);
    setOdometer(5.0);
    struct Step {
        bool folder;
        const char *said;  // "" nothing
    } steps[] = {{false, "Odometer: cannot save to "}, {false, ""}, {true, "Odometer: saved to "}, {true, ""}};
    int writes = 0;
    for (const Step &st : steps) {
        SCOPED_TRACE(writes);
        if (st.folder) mkdir(sub.c_str(), 0755);
        vt_test::log_capture logs;
        ASSERT_EQ(periodTick(), 0);
        ASSERT_TRUE(gate.reach(++writes, 0));
        // A load waits for the save in flight; what it finds tells the result.
        ASSERT_EQ(shipOdoLoad(&ship, in_sub.c_str()), st.folder ? 0 : -12);
        auto lines = logs.with_prefix("Odometer: ");
        if (!*st.said) {
            EXPECT_TRUE(lines.empty()) << lines[0];
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(st.said + in_sub, 0), 0u) << lines[0];
        }
    }
    EXPECT_EQ(slurp(in_sub), "ODO: 50\n");

    free(ship.odo_path);
    ship.odo_path = nullptr;
    EXPECT_EQ(shipOdoSaveInBackground(&ship), -1);
    EXPECT_EQ(shipOdoSaveInBackground(nullptr), -1);
}

time_t loss_now = 0;
time_t lossClock() { return loss_now; }

// Fills the central queue to its limit and has it refuse n more received
// lines, then empties it, as a dispatcher that fell behind and caught up.
void loseLines(nmea_conf_st *, nmea_items_st *, int n) {
    for (int lost = 0; lost < n;) {
        comm_event_st *ev = evtGetFree();
        ASSERT_NE(ev, nullptr);
        ev->type = EVT_RX;
        ev->source = 1;
        if (evtSendTo(oneQueue, ev) == RC_EFULL) lost++;
    }
    evtQueueDrain(oneQueue);
}

// Has the dispatcher hand n lines to a running Mux Out port whose output
// queue is full: n copies refused.
void refuseCopies(nmea_conf_st *conf, nmea_items_st *items, int n) {
    comm_port_st *out = commMgrGetPort(conf->portmgr, 1);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < n + 1; i++) {
        comm_event_st *ev = evtGetFree();
        ASSERT_NE(ev, nullptr);
        ev->type = EVT_RX;
        ev->source = 2;
        ASSERT_EQ(evtBufSet(&ev->data, "x\r\n", 3), 0);
        if (i == 0) evtQueueDrain(out->out_queue);  // the first copy fills it
        nmeaDispatchEvent(conf, items, ev);
        evtReleaseFree(ev);
    }
    evtQueueDrain(out->out_queue);
}

struct LossKind {
    const char *name;
    void (*lose)(nmea_conf_st *, nmea_items_st *, int);
    const char *said;  // after "NMEA: <n> line(s) "
    uint64_t (*total)();
};

uint64_t lostTotal() {
    nmea_disp_stats_st st{};
    nmeaDispStats(&st);
    return st.lost;
}
uint64_t refusedTotal() {
    nmea_disp_stats_st st{};
    nmeaDispStats(&st);
    return st.mux_refused;
}

const LossKind kLossKinds[] = {
    {"LinesLost", loseLines, "lost: the engine's queue was full, it fell behind the input", lostTotal},
    {"NotMultiplexed", refuseCopies, "not multiplexed: the output queue of a port was full", refusedTotal},
};

void PrintTo(const LossKind &k, std::ostream *os) { *os << k.name; }

class LossLines : public ::testing::TestWithParam<LossKind> {};

// Lines the full central queue refused, and copies the full output queue of
// a port refused, are said on standard error: when the loss begins, then at
// most once a minute while it goes on, each time with the count since the
// last report and the total; when the engine stops, what is left unsaid,
// once.
TEST_P(LossLines, AreSaidAtMostOnceAMinuteAndTheRestWhenTheEngineStops) {
    const LossKind &kind = GetParam();
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    ship_st ship{};
    ASSERT_EQ(nmeaInit(&mgr, &conf), 0);
    shipInit(&ship, &conf);
    conf.ship = &ship;
    // A running Mux Out port with room for one copy, and no thread.
    auto *out = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    out->flags = CPORT_T_TCP | CPORT_F_MUXOUT;
    out->maxq = 1;
    ASSERT_EQ(commMgrAddPort(&mgr, out), 0);
    ASSERT_EQ(out->index, 1);
    commPortStateSet(out, PORT_STATE_RUNNING);
    auto *items = static_cast<nmea_items_st *>(calloc(1, sizeof(nmea_items_st)));
    ASSERT_NE(items, nullptr);
    nmeaSetClock(lossClock);
    evtQueueDrain(oneQueue);
    evtQueueSetMaxEvents(oneQueue, 10);
    const time_t t0 = 2000000000;
    // Whatever earlier runs left unsaid goes out first.
    loss_now = t0 - 1000;
    nmeaOnTimer(&conf);
    evtQueueDrain(oneQueue);
    const uint64_t base = kind.total();

    struct step {
        int at;         // seconds after t0
        int lose;       // lines lost before the tick
        int said;       // count in the line said at this tick, or 0 for none
        uint64_t total; // total since start in that line, less base
    };
    const step steps[] = {
        {0, 5, 5, 5},       // the loss begins: said at once
        {1, 7, 0, 0},       // it goes on: not within the minute
        {59, 1, 0, 0},
        {60, 0, 8, 13},     // a minute after the last report, what came since
        {61, 0, 0, 0},
        {200, 0, 0, 0},     // nothing new: nothing said
        {201, 3, 3, 16},    // a new loss long after: said at once
        {202, 1000, 0, 0},
        {262, 0, 1000, 1016},
        {400, 1, 1, 1017},  // one line
        {401, 4, 0, 0},     // left unsaid by the tick...
    };
    auto said = [&] {
        std::vector<std::string> lines;
        for (auto &l : vt_test::log_capture::with_prefix("NMEA: "))
            if (l.find(kind.said) != std::string::npos) lines.push_back(l);
        return lines;
    };
    auto want = [&](uint64_t n, uint64_t total) {
        return "NMEA: " + std::to_string(n) + (n == 1 ? " line " : " lines ") + kind.said + " (" +
               std::to_string(base + total) + " since start)\n";
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.at);
        vt_test::log_capture logs;
        kind.lose(&conf, items, s.lose);
        loss_now = t0 + s.at;
        ASSERT_EQ(nmeaOnTimer(&conf), 0);
        evtQueueDrain(oneQueue);
        auto lines = said();
        if (!s.said) {
            EXPECT_TRUE(lines.empty()) << lines[0];
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], want((uint64_t)s.said, s.total));
        EXPECT_EQ(kind.total(), base + s.total);
    }
    // ... and said once when the engine stops, within the minute.
    vt_test::log_capture logs;
    loss_now = t0 + 402;
    evtQueueSetMaxEvents(oneQueue, 0);
    nmeaCleanup(&mgr, &conf);
    auto lines = said();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], want(4, 1021));
    // Nothing of the other counts was left to say.
    EXPECT_EQ(vt_test::log_capture::with_prefix("NMEA: ").size(), 1u);
    nmeaSetClock(nullptr);
    free(items);
    shipFree(&ship);
}

INSTANTIATE_TEST_SUITE_P(NmeaTick, LossLines, ::testing::ValuesIn(kLossKinds),
                         [](const ::testing::TestParamInfo<LossKind> &i) { return std::string(i.param.name); });

TEST(NmeaConfigFull, PortsAndIgnoredMmsiRoundTrip) {
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    ASSERT_EQ(nmeaInit(&mgr, &conf), 0);
    const char *xml =
        "<CNmea><LCPIMMSI value=\"4294967295\"/><CPortManager ver=\"0\">"
        "<CPort id=\"1\" start=\"off\" dir=\"outmux\" type=\"tcp\"><name>Out</name>"
        "<parameters addr=\"127.0.0.1\" port=\"10110\"/></CPort></CPortManager></CNmea>";
    mxml_node_t *top = vt::mxmlLoadStringTop(xml);
    conf.cpa_ignore_mmsi = 5;
    ASSERT_EQ(nmeaLoadConfig(vt::mxmlFindElementOrSelf(top, "CNmea"), &mgr, &conf), 0);
    mxmlDelete(top);
    EXPECT_EQ(conf.cpa_ignore_mmsi, 0xFFFFFFFFu);
    comm_port_st *p = commMgrGetPort(&mgr, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(commPortGetFlags(p) & CPORT_F_STARTOFF);

    mxml_node_t *el = mxmlNewElement(MXML_NO_PARENT, "CNmea");
    ASSERT_EQ(nmeaSaveConfig(el, &mgr, &conf), 0);
    int children = 0;
    mxml_node_t *last = nullptr;
    for (mxml_node_t *n = mxmlGetFirstChild(el); n; n = mxmlGetNextSibling(n))
        if (mxmlGetType(n) == MXML_ELEMENT) {
            children++;
            last = n;
        }
    EXPECT_EQ(children, 31);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(mxmlGetElement(last), "CPortManager");
    EXPECT_STREQ(vt::mxmlNEGetAttr(el, "LCPIMMSI", "value"), "4294967295");
    mxml_node_t *port = mxmlFindElement(el, el, "CPort", nullptr, nullptr, MXML_DESCEND);
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(mxmlElementGetAttr(port, "start"), "off");

    // And back.
    nmea_conf_st again{};
    comm_mgr_st mgr2{};
    commMgrInit(&mgr2, &again);
    ASSERT_EQ(nmeaLoadConfig(el, &mgr2, &again), 0);
    EXPECT_EQ(again.cpa_ignore_mmsi, 0xFFFFFFFFu);
    ASSERT_NE(commMgrGetPort(&mgr2, 1), nullptr);
    EXPECT_TRUE(commPortGetFlags(commMgrGetPort(&mgr2, 1)) & CPORT_F_STARTOFF);
    commMgrFree(&mgr2);
    mxmlDelete(el);
    nmeaCleanup(&mgr, &conf);
    EXPECT_EQ(nmeaLoadConfig(nullptr, &mgr, &conf), -1);
}

} // namespace
