// Network and file ports on loopback with real sockets and real files, and
// the SeaSmart locator in a network namespace of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gps/cport_net.h"
#include "port_test_util.h"
#include "util/netutil.h"
#include "util/rc_err.h"

using namespace std::chrono;
using vt_test::bound_port;
using vt_test::free_port;
using vt_test::log_capture;
using vt_test::received_st;
using vt_test::rm_tree;

namespace {

// A port record run by its own thread, as the port manager would run it.
struct run_port {
    comm_port_st *p = nullptr;
    std::thread th;
    int (*runner)(comm_port_st *) = nullptr;
    run_port(uint32_t flags, int (*fn)(comm_port_st *), int index = 5)
    {
        p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->flags = flags;
        p->index = index;
        runner = fn;
    }
    // Points the port at 127.0.0.1:port.
    void at_loopback(int port)
    {
        p->addr = htonl(INADDR_LOOPBACK);
        p->flags |= CPORT_F_ADDR;
        p->port = port;
    }
    int init() { return commPortInit(p, nullptr); }
    // A server or receiver on `port`: initialised, started and Running.
    void listen_on(int port)
    {
        p->port = port;
        ASSERT_EQ(0, init());
        start();
        ASSERT_TRUE(wait_state(PORT_STATE_RUNNING));
    }
    void start()
    {
        commPortRequestStop(p, 0);
        ASSERT_EQ(0, commPortOpenStop(p));
        th = std::thread([this] { runner(p); });
    }
    void join()
    {
        if (!th.joinable()) return;
        EXPECT_EQ(0, thr_event_timedwait_ms(&p->end_event, vt_test::patience_ms()));
        th.join();
        EXPECT_EQ(PORT_STATE_OFF, commPortGetState(p));
    }
    void stop()
    {
        if (!th.joinable()) return;
        commPortRequestStop(p, 1);
        join();
    }
    ~run_port()
    {
        stop();
        commPortFree(p);
    }
    bool wait_state(uint32_t st) const
    {
        return vt_test::wait_for([&] { return commPortGetState(p) == st; });
    }
    // Copies a line into the output queue, as the dispatcher does.
    void send(const std::string &line) const
    {
        comm_event_st *ev = evtGetFree();
        ASSERT_NE(nullptr, ev);
        ev->type = EVT_RX;
        ev->source = 1;
        ASSERT_EQ(0, evtBufSet(&ev->data, line.data(), line.size()));
        evtSendTo(p->out_queue, ev);
    }
    std::vector<std::string> states() const { return vt_test::port_states(p->index); }
};

int tcp_connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    for (int i = 0; i < 500; i++) {
        if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) return fd;
        close(fd);
        usleep(10000);
        fd = socket(AF_INET, SOCK_STREAM, 0);
    }
    close(fd);
    return -1;
}

int tcp_listen(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)*port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 10) != 0) {
        close(fd);
        return -1;
    }
    *port = bound_port(fd);
    return fd;
}

// Reads from fd until want bytes came or ms passed.
std::string read_for(int fd, int ms, size_t want)
{
    std::string out;
    auto end = steady_clock::now() + milliseconds(ms);
    while (out.size() < want) {
        auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0) break;
        char buf[65536];
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        out.append(buf, (size_t)r);
    }
    return out;
}

// The received lines (state changes left out) until want of them came; with
// quiet_ms, only what comes within that step (for a check that none comes).
std::vector<received_st> rx_events(size_t want, int quiet_ms = -1)
{
    std::vector<received_st> got;
    auto take = [&](const received_st &r) {
        if (r.type & EVT_STATE) return false;
        got.push_back(r);
        return got.size() >= want;
    };
    if (quiet_ms < 0)
        vt_test::wait_event(take);
    else
        vt_test::event_within(quiet_ms, take);
    return got;
}

struct NetPorts : ::testing::Test {
    log_capture logs;
    void SetUp() override
    {
        vt_test::central_queue_init();
        vt_test::drain_events();
        portSetTimeScale(10); // runner seconds pass ten times quicker
    }
    void TearDown() override
    {
        portSetTimeScale(1);
        portSetCheckInterval(0);
        portNetSetNow(nullptr);
        vt_test::drain_events();
    }
};

std::string gll(int i)
{
    char body[80];
    snprintf(body, sizeof body, "GPGLL,5300.%04d,N,00800.0000,E,120000.00,A,A", i);
    return vt_test::nmea(body);
}

} // namespace

// ---------------------------------------------------------------------------
// Queue wake-up

namespace {
std::atomic<int> g_wakes{0};
void count_wake(void *arg) { static_cast<std::atomic<int> *>(arg)->fetch_add(1); }
} // namespace

TEST(QueueWake, FiresWhenTheQueueStopsBeingEmptyAndNeverAfterRemoval)
{
    ASSERT_EQ(0, evtOneQueueInit());
    evt_queue_st q{};
    ASSERT_EQ(0, evtQueueInit(&q));
    g_wakes = 0;
    ASSERT_EQ(0, evtQueueSetWake(&q, count_wake, &g_wakes));
    auto push = [&] {
        comm_event_st *ev = evtGetFree();
        ev->type = EVT_RX;
        return evtSendTo(&q, ev);
    };
    EXPECT_EQ(0, push());
    EXPECT_EQ(0, push());
    EXPECT_EQ(1, g_wakes.load()); // the second found it non-empty
    evtQueueDrain(&q);
    EXPECT_EQ(0, push());
    EXPECT_EQ(2, g_wakes.load());
    evtQueueSetMaxEvents(&q, 1);
    EXPECT_EQ(RC_EFULL, push()); // a dropped record wakes nobody
    EXPECT_EQ(2, g_wakes.load());
    evtQueueDrain(&q);
    ASSERT_EQ(0, evtQueueSetWake(&q, nullptr, &g_wakes));
    EXPECT_EQ(0, push());
    EXPECT_EQ(2, g_wakes.load());
    EXPECT_EQ(RC_EINVAL, evtQueueSetWake(nullptr, count_wake, nullptr));
    evtQueueFree(&q);
}

// The multiplexer's held wake-ups: noted once per queue, sent by the flush
// only to ports still given, and the lines reach the client either way.
TEST_F(NetPorts, HeldWakeUpsGoOnceToPortsStillThere)
{
    int port = free_port();
    run_port srv(CPORT_T_TCP | CPORT_F_MUXOUT, commPortRunTCPServer);
    srv.listen_on(port);
    EXPECT_EQ(PORT_OUT_BURST, srv.p->out_queue->max_events);
    int c = tcp_connect(port);
    ASSERT_GE(c, 0);
    std::string got;
    for (auto end = vt_test::patience_end(); got.empty() && steady_clock::now() < end;) {
        srv.send(gll(0)); // until the server has taken the client
        got = read_for(c, 20, 1);
    }
    ASSERT_FALSE(got.empty());
    // a last line of its own is read up to: no probe is left on its way
    srv.send(gll(9));
    ASSERT_TRUE(vt_test::wait_for([&] {
        got += read_for(c, 20, (size_t)-1);
        return vt_test::ends_with(got, gll(9));
    }));

    portWakeDefer(1);
    srv.send(gll(1));
    srv.send(gll(2));
    portWakeDefer(0);
    EXPECT_EQ(1, portWakePending());
    comm_port_st *ports[2] = {nullptr, srv.p};
    portWakeFlush(ports, 2);
    EXPECT_EQ(0, portWakePending());
    EXPECT_EQ(gll(1) + gll(2), read_for(c, vt_test::patience_ms(), gll(1).size() * 2));

    // a port no longer in the list is not touched; its own pass still sends
    portWakeDefer(1);
    srv.send(gll(3));
    portWakeDefer(0);
    EXPECT_EQ(1, portWakePending());
    portWakeFlush(ports, 1);
    EXPECT_EQ(0, portWakePending());
    EXPECT_EQ(gll(3), read_for(c, vt_test::patience_ms(), gll(3).size()));
    close(c);
    srv.stop();
    EXPECT_EQ(200, srv.p->out_queue->max_events); // the stored limit again
}

// ---------------------------------------------------------------------------
// TCP server

TEST_F(NetPorts, TcpServerElevenClientsAllReceiveTheLines)
{
    int port = free_port(SOCK_STREAM);
    run_port srv(CPORT_T_TCP | CPORT_F_MUXOUT, commPortRunTCPServer);
    srv.at_loopback(port);
    ASSERT_EQ(0, srv.init());
    srv.start();
    ASSERT_TRUE(srv.wait_state(PORT_STATE_RUNNING));

    std::vector<int> clients;
    for (int i = 0; i < 11; i++) {
        int fd = tcp_connect(port);
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
    }
    // all eleven accepted before the lines are sent
    auto end = vt_test::patience_end();
    while (log_capture::with_prefix("TCP Server: new incoming connection.").size() < 11 && steady_clock::now() < end)
        usleep(2000);
    ASSERT_EQ(11u, log_capture::with_prefix("TCP Server: new incoming connection.").size());

    std::string expect;
    for (int i = 0; i < 5; i++) {
        srv.send(gll(i));
        expect += gll(i);
    }
    for (int fd : clients) {
        EXPECT_EQ(expect, read_for(fd, vt_test::patience_ms(), expect.size()));
        close(fd);
    }
}

TEST_F(NetPorts, TcpServerRefusesTheSixtyFifthClient)
{
    int port = free_port(SOCK_STREAM);
    run_port srv(CPORT_T_TCP | CPORT_F_MUXOUT, commPortRunTCPServer);
    ASSERT_NO_FATAL_FAILURE(srv.listen_on(port));
    port_net_stats_st before;
    portNetStats(&before);

    std::vector<int> clients;
    for (int i = 0; i < TCP_SERVER_MAX_CLIENTS + 1; i++) {
        int fd = tcp_connect(port);
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
        // one at a time, so the refused one is the last
        auto end = vt_test::patience_end();
        size_t want = (size_t)std::min(i + 1, (int)TCP_SERVER_MAX_CLIENTS);
        while (log_capture::with_prefix("TCP Server: new incoming connection.").size() < want &&
               steady_clock::now() < end)
            usleep(1000);
    }
    // the 65th sees its connection closed (read_for ends at the close)
    EXPECT_EQ("", read_for(clients.back(), vt_test::patience_ms(), 1));
    char c;
    EXPECT_EQ(0, recv(clients.back(), &c, 1, MSG_DONTWAIT));
    port_net_stats_st after;
    portNetStats(&after);
    EXPECT_EQ(before.tcp_clients_refused + 1, after.tcp_clients_refused);

    // the others are still served; the entry of a client that went away is
    // free again at once (the port reads, and forgets, what its peers send)
    ASSERT_EQ(3, send(clients[5], "$X\n", 3, 0));
    close(clients[3]);
    EXPECT_TRUE(log_capture::wait_for("TCP Server: error receiving - will close connection."));
    srv.send(gll(1));
    EXPECT_EQ(gll(1), read_for(clients[0], vt_test::patience_ms(), gll(1).size()));
    EXPECT_EQ(gll(1), read_for(clients[63], vt_test::patience_ms(), gll(1).size()));
    EXPECT_EQ(gll(1), read_for(clients[5], vt_test::patience_ms(), gll(1).size()));
    for (auto &r : vt_test::drain_events()) EXPECT_NE(0u, r.type & EVT_STATE) << r.data; // "$X" was not posted
    int again = tcp_connect(port);
    ASSERT_GE(again, 0);
    auto end = vt_test::patience_end();
    while (log_capture::with_prefix("TCP Server: new incoming connection.").size() < 65 && steady_clock::now() < end)
        usleep(1000);
    EXPECT_EQ(65u, log_capture::with_prefix("TCP Server: new incoming connection.").size());
    srv.send(gll(2));
    EXPECT_EQ(gll(2), read_for(again, vt_test::patience_ms(), gll(2).size()));
    close(again);
    for (size_t i = 0; i < clients.size(); i++)
        if (i != 3) close(clients[i]);
}

TEST_F(NetPorts, TcpServerInputFramesEachClientOnItsOwn)
{
    int port = free_port(SOCK_STREAM);
    run_port srv(CPORT_T_TCP | CPORT_F_IN, commPortRunTCPServer, 9);
    ASSERT_NO_FATAL_FAILURE(srv.listen_on(port));
    int a = tcp_connect(port), b = tcp_connect(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    std::string la = gll(1), lb = gll(2);
    // halves interleaved: each client's line is joined only with its own bytes
    ASSERT_EQ(20, send(a, la.data(), 20, 0));
    usleep(30000);
    ASSERT_EQ(20, send(b, lb.data(), 20, 0));
    usleep(30000);
    ASSERT_EQ((ssize_t)la.size() - 20, send(a, la.data() + 20, la.size() - 20, 0));
    usleep(30000);
    ASSERT_EQ((ssize_t)lb.size() - 20, send(b, lb.data() + 20, lb.size() - 20, 0));
    auto got = rx_events(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(la, got[0].data);
    EXPECT_EQ(lb, got[1].data);
    EXPECT_EQ(9, got[0].source);
    EXPECT_EQ((uint32_t)EVT_RX, got[0].type);
    close(a);
    EXPECT_TRUE(log_capture::wait_for("TCP Server: error receiving - will close connection."));
    close(b);
}

// A line of len bytes with a running number, ending in CR LF.
std::string numbered_line(int i, size_t len)
{
    char head[16];
    snprintf(head, sizeof head, "$L%06d,", i);
    std::string s = head;
    s.append(len - s.size() - 2, 'x');
    return s + "\r\n";
}

// Two clients of a running TCP server, accepted in this order: one whose
// small receive buffer makes it fall behind (it reads late or never), then
// one that takes everything.
struct slow_and_fast {
    int slow = -1, fast = -1;
    explicit slow_and_fast(int port)
    {
        slow = vt_test::connect_to(port, {4096});
        fast = tcp_connect(port);
    }
    ~slow_and_fast()
    {
        if (slow >= 0) close(slow);
        if (fast >= 0) close(fast);
    }
    // Both connected and taken by the server.
    bool accepted() const
    {
        return slow >= 0 && fast >= 0 && vt_test::wait_for([] {
                   return log_capture::with_prefix("TCP Server: new incoming connection.").size() >= 2;
               });
    }
    // Sends n lines of len bytes through srv in bursts the fast client takes
    // whole before the next; false when it did not.
    bool flood(const run_port &srv, int n, size_t len, int burst) const
    {
        size_t got = 0;
        for (int i = 0; i < n; i += burst) {
            for (int k = i; k < i + burst; k++) srv.send(numbered_line(k, len));
            got += read_for(fast, vt_test::patience_ms(), (size_t)(i + burst) * len - got).size();
            if (got != (size_t)(i + burst) * len) return false;
        }
        return true;
    }
};

TEST_F(NetPorts, TcpServerNeverSendsHalfALineToASlowClient)
{
    int port = free_port(SOCK_STREAM);
    run_port srv(CPORT_T_TCP | CPORT_F_MUXOUT, commPortRunTCPServer);
    srv.p->maxq = 100000;
    srv.listen_on(port);
    slow_and_fast clients(port);
    ASSERT_TRUE(clients.accepted());
    const int slow = clients.slow;

    // lines of 300 bytes with a running number, far more than the slow
    // client's buffers hold, in bursts the fast client can take whole, while
    // the slow one falls behind: the fast client keeps up and gets every line
    auto line = [](int i) { return numbered_line(i, 300); };
    const int n = 30000;
    EXPECT_TRUE(clients.flood(srv, n, 300, 50));

    // the slow client now reads; the newest line still reaches it, after
    // what the server's socket and the rest it kept still held
    srv.send(line(n));
    std::string slow_got;
    auto end2 = vt_test::patience_end();
    while (steady_clock::now() < end2 &&
           (slow_got.size() < 300 || slow_got.compare(slow_got.size() - 300, 300, line(n)) != 0)) {
        slow_got += read_for(slow, 100, (size_t)-1);
        if (slow_got.size() >= 300 && slow_got.compare(slow_got.size() - 300, 300, line(n)) != 0 &&
            slow_got.size() % 300 == 0)
            srv.send(line(n)); // the copy sent while it was still behind was missed
    }
    ASSERT_FALSE(slow_got.empty());
    EXPECT_LT(slow_got.size(), (size_t)n * 300); // it missed lines while behind
    // every line it got is whole, in order, and the newest one came through
    ASSERT_EQ(0u, slow_got.size() % 300);
    int prev = -1;
    for (size_t off = 0; off < slow_got.size(); off += 300) {
        std::string l = slow_got.substr(off, 300);
        ASSERT_EQ("$L", l.substr(0, 2));
        ASSERT_EQ("\r\n", l.substr(298));
        int num = atoi(l.c_str() + 2);
        // the newest line may come more than once: it is sent again when it
        // has not come yet, and on a busy machine the copy before may still
        // have been on its way
        if (num == n && prev == n) continue;
        EXPECT_GT(num, prev);
        prev = num;
    }
    EXPECT_EQ(n, prev);
    port_net_stats_st st;
    portNetStats(&st);
    EXPECT_GT(st.tcp_lines_missed, 0u);
}

// What a client got of numbered lines of len bytes: the number of whole
// lines, after checking that each is whole and newer than the one before.
size_t whole_numbered_lines(const std::string &got, size_t len)
{
    size_t whole = got.size() / len;
    int prev = -1;
    for (size_t k = 0; k < whole; k++) {
        int num = atoi(got.c_str() + k * len + 2);
        EXPECT_GT(num, prev) << k;
        const bool intact = got.compare(k * len, len, numbered_line(num, len)) == 0;
        EXPECT_TRUE(intact) << k;
        if (num <= prev || !intact) break;
        prev = num;
    }
    return whole;
}

// Every line a TCP server hands on is either taken whole by a client or
// counted for the port as missed: skipped while the client's socket was
// full, or still unsent when the port stopped and closed the connection.
TEST_F(NetPorts, TcpServerCountsEveryLineAClientDidNotGet)
{
    int port = free_port(SOCK_STREAM);
    run_port srv(CPORT_T_TCP | CPORT_F_MUXOUT, commPortRunTCPServer);
    srv.p->maxq = 100000;
    srv.listen_on(port);
    // a client that never reads, and one that takes everything
    slow_and_fast clients(port);
    ASSERT_TRUE(clients.accepted());
    port_net_stats_st before{}, after{};
    portNetStats(&before);

    // 1000-byte lines with a running number, far more than the idle
    // client's buffers and the server's hold
    const size_t len = 1000;
    const int n = 12000;
    ASSERT_TRUE(clients.flood(srv, n, len, 20));
    srv.stop();

    // What the idle client got: whole lines in order, with gaps where it
    // missed some, and at most the first part of one more, which it did not
    // get whole.
    std::string got = read_for(clients.slow, vt_test::patience_ms(), (size_t)-1);
    size_t whole = whole_numbered_lines(got, len);
    EXPECT_LT(whole, (size_t)n);
    EXPECT_EQ((uint64_t)n - whole, commPortLinesMissed(srv.p));
    portNetStats(&after);
    EXPECT_EQ((uint64_t)n - whole, after.tcp_lines_missed - before.tcp_lines_missed);
}

// A client that takes lines slowly: a small receive buffer, and segments of
// at most 100 bytes. Lines as long as its segment (*seg) are taken by the
// server's socket whole or not at all: the system never cuts one.
int segment_client(int port, int *seg)
{
    int fd = vt_test::connect_to(port, {4096, 100});
    socklen_t len = sizeof *seg;
    if (fd >= 0 && getsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, seg, &len) != 0) *seg = 0;
    return fd;
}

// A client that stops reading, fills, and reads again, burst after burst:
// once its socket is full the server's socket refuses each line whole
// (nothing of it kept), and each is counted as missed all the same. Each
// line goes out in an output round of its own; the count is exactly the
// lines sent less those the client got.
TEST_F(NetPorts, TcpServerCountsLinesAFullSocketRefusedWhole)
{
    int port = free_port(SOCK_STREAM);
    run_port srv(CPORT_T_TCP | CPORT_F_MUXOUT, commPortRunTCPServer);
    srv.p->maxq = 100000;
    ASSERT_NO_FATAL_FAILURE(srv.listen_on(port));
    int seg = 0;
    int slow = segment_client(port, &seg);
    ASSERT_GE(slow, 0);
    int fast = tcp_connect(port);
    ASSERT_GE(fast, 0);
    ASSERT_TRUE(vt_test::wait_for([] {
        return log_capture::with_prefix("TCP Server: new incoming connection.").size() >= 2;
    }));
    ASSERT_GE(seg, 20);
    const size_t len = (size_t)seg;
    int sent = 0;
    // one line, taken whole by the fast client before the next goes
    auto send_one = [&] {
        srv.send(numbered_line(sent, len));
        std::string f = read_for(fast, vt_test::patience_ms(), len);
        ASSERT_EQ(numbered_line(sent, len), f);
        sent++;
    };
    std::string got;
    for (int burst = 0; burst < 3; burst++) {
        // until its socket and the server's are full and refuse line after
        // line (each counted before the fast client gets it)
        const uint64_t from = commPortLinesMissed(srv.p);
        for (int i = 0; commPortLinesMissed(srv.p) < from + 200; i++) {
            ASSERT_LT(i, 50000) << "no line counted as missed in burst " << burst;
            ASSERT_NO_FATAL_FAILURE(send_one());
        }
        // it reads again until the newest line reaches it
        auto end = vt_test::patience_end();
        for (;;) {
            ASSERT_NO_FATAL_FAILURE(send_one());
            pollfd p{slow, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[65536];
                ssize_t r = recv(slow, buf, sizeof buf, 0);
                ASSERT_GT(r, 0);
                got.append(buf, (size_t)r);
            }
            if (got.size() % len == 0 && got.size() >= len &&
                got.compare(got.size() - len, len, numbered_line(sent - 1, len)) == 0)
                break;
            ASSERT_LT(steady_clock::now(), end) << "the slow client never caught up";
        }
    }
    srv.stop();
    got += read_for(slow, vt_test::patience_ms(), (size_t)-1);
    close(slow);
    close(fast);
    size_t whole = whole_numbered_lines(got, len);
    EXPECT_LE(whole + 600, (size_t)sent); // it missed lines in each burst
    EXPECT_EQ((uint64_t)sent - whole, commPortLinesMissed(srv.p));
}

// The send step of a TCP server, put in by a test: for one client (by its
// local port) it can hold the server's thread at its next send, and it lets
// the client's socket take only so many more bytes; the other clients'
// sends go as they are.
struct scripted_send {
    std::mutex mu;
    std::condition_variable cv;
    int client_port = 0;
    bool hold = false;     // the client's next send waits until let go
    bool holding = false;  // the server's thread waits in it
    long budget = -1;      // bytes the client's socket takes yet (-1: all)

    static scripted_send &the()
    {
        static scripted_send s;
        return s;
    }
    static ssize_t send_step(int fd, const void *buf, size_t len, int flags)
    {
        scripted_send &s = the();
        sockaddr_in sa{};
        socklen_t sl = sizeof sa;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&sa), &sl) != 0 || ntohs(sa.sin_port) != s.client_port)
            return ::send(fd, buf, len, flags);
        std::unique_lock<std::mutex> lk(s.mu);
        s.holding = s.hold;
        s.cv.notify_all();
        s.cv.wait(lk, [&] { return !s.hold; });
        s.holding = false;
        if (s.budget == 0) {
            // the socket is full; the server tries again when it polls
            // writable, which a real socket that has room always is
            s.cv.wait_for(lk, milliseconds(5));
            errno = EAGAIN;
            return -1;
        }
        size_t n = s.budget < 0 || (size_t)s.budget > len ? len : (size_t)s.budget;
        ssize_t w = ::send(fd, buf, n, flags);
        if (w > 0 && s.budget > 0) s.budget -= w;
        return w;
    }
    template <class F>
    void set(F change)
    {
        std::lock_guard<std::mutex> lk(mu);
        change(*this);
        cv.notify_all();
    }
    bool wait_holding()
    {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, seconds(20), [&] { return holding; });
    }
};

// A client whose socket takes part of a round of lines, then a little more
// of what the server kept for it, and whose connection then closes as the
// port stops: it misses exactly the lines it did not get whole, wherever
// its socket stopped taking them: in a line, at the end of one, or not at all.
TEST_F(NetPorts, TcpServerCountsTheLinesAClosedConnectionStillHeld)
{
    const size_t len = 80;  // bytes of a line
    const int round = 20;   // lines the server sends as one batch
    const long L = (long)len;
    struct Case {
        const char *what;
        long first;  // bytes of the batch the client's socket takes at once
        long then;   // bytes of it taken by the end, with what was kept
        int missed;
    } cases[] = {
        {"kept rest sent up to the end of a line", 3 * L + L / 2, 8 * L, round - 8},
        {"kept rest sent into a line", 3 * L + L / 2, 8 * L + L / 2, round - 8},
        {"cut at the end of a line, nothing more sent", 3 * L, 3 * L, round - 3},
        {"cut in a line, nothing more sent", 3 * L + 1, 3 * L + 1, round - 3},
        {"kept rest sent whole", 3 * L + L / 2, round * L, 0},
    };
    scripted_send &ss = scripted_send::the();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int port = free_port(SOCK_STREAM);
        run_port srv(CPORT_T_TCP | CPORT_F_MUXOUT, commPortRunTCPServer);
        ASSERT_NO_FATAL_FAILURE(srv.listen_on(port));
        // whatever happens, the server's thread is let go before it is stopped
        struct let_go {
            ~let_go()
            {
                scripted_send::the().set([](scripted_send &s) {
                    s.hold = false;
                    s.budget = -1;
                });
                portNetSetServerSend(nullptr);
            }
        } let_go_first;
        int client = tcp_connect(port);
        ASSERT_GE(client, 0);
        int fast = tcp_connect(port);
        ASSERT_GE(fast, 0);
        ASSERT_TRUE(vt_test::wait_for([] {
            return log_capture::with_prefix("TCP Server: new incoming connection.").size() >= 2;
        }));
        log_capture::clear();
        ss.set([&](scripted_send &s) {
            s.client_port = bound_port(client);
            s.hold = true;
            s.budget = -1;
        });
        portNetSetServerSend(scripted_send::send_step);
        // a first line holds the server's thread at the client's send while
        // the round's lines are queued: they go as one batch after it
        srv.send(numbered_line(0, len));
        ASSERT_TRUE(ss.wait_holding());
        for (int k = 1; k <= round; k++) srv.send(numbered_line(k, len));
        ss.set([&](scripted_send &s) {
            s.hold = false;
            s.budget = L + c.first;
        });
        std::string fast_got = read_for(fast, vt_test::patience_ms(), (size_t)(round + 1) * len);
        ASSERT_EQ((size_t)(round + 1) * len, fast_got.size());
        std::string got = read_for(client, vt_test::patience_ms(), (size_t)(L + c.first));
        ASSERT_EQ((size_t)(L + c.first), got.size());
        ss.set([&](scripted_send &s) { s.budget = c.then - c.first; });
        got += read_for(client, vt_test::patience_ms(), (size_t)(c.then - c.first));
        ASSERT_EQ((size_t)(L + c.then), got.size());
        srv.stop();
        portNetSetServerSend(nullptr);
        got += read_for(client, vt_test::patience_ms(), (size_t)-1);
        close(client);
        close(fast);
        EXPECT_EQ((size_t)(L + c.then), got.size()); // nothing came after
        EXPECT_EQ(1 + c.then / L, (long)whole_numbered_lines(got, len));
        EXPECT_EQ((uint64_t)c.missed, commPortLinesMissed(srv.p));
    }
}

// The port's receive wait is made ten minutes long: each of sixty lines
// queued one after the other arrives within the ceiling only when the queue
// ends the wait rather than the wait running out.
TEST_F(NetPorts, InputAndOutputTcpPortWritesWithoutWaitingOutItsReceiveWait)
{
    portSetCheckInterval(600 * 1000);
    int port = free_port(SOCK_STREAM);
    run_port srv(CPORT_T_TCP | CPORT_F_IN | CPORT_F_MUXOUT, commPortRunTCPServer);
    ASSERT_NO_FATAL_FAILURE(srv.listen_on(port));
    int fd = tcp_connect(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(log_capture::wait_for("TCP Server: new incoming connection."));
    for (int i = 0; i < 60; i++) {
        srv.send(gll(i));
        ASSERT_EQ(gll(i), read_for(fd, vt_test::patience_ms(), gll(i).size())) << i;
    }
    close(fd);
}

TEST_F(NetPorts, TcpServerBindFailureEndsThePortFailed)
{
    int port = 0;
    int holder = tcp_listen(&port); // taken, without SO_REUSEADDR on a listening socket both cannot bind
    ASSERT_GE(holder, 0);
    run_port srv(CPORT_T_TCP | CPORT_F_IN, commPortRunTCPServer);
    srv.at_loopback(port);
    ASSERT_EQ(0, srv.init());
    srv.start();
    srv.join();
    auto st = srv.states();
    ASSERT_GE(st.size(), 2u);
    EXPECT_EQ("Failed", st[st.size() - 2]);
    EXPECT_EQ("Off", st.back());
    char want[64];
    snprintf(want, sizeof want, "TCP Server: error binding to 127.0.0.1:%d", port);
    EXPECT_TRUE(log_capture::wait_for(want));
    close(holder);
}

// ---------------------------------------------------------------------------
// TCP client

TEST_F(NetPorts, TcpClientConnectsRunsReconnectsAtOnceAndWaitsAfterRefusal)
{
    int port = 0;
    int lfd = tcp_listen(&port);
    ASSERT_GE(lfd, 0);
    run_port cli(CPORT_T_TCPCLIENT | CPORT_F_IN | CPORT_F_MUXOUT, commPortRunTCPClient, 6);
    cli.at_loopback(port);
    cli.p->retry_delay = 2;
    ASSERT_EQ(0, cli.init());
    cli.start();

    int conn = accept(lfd, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    ASSERT_TRUE(cli.wait_state(PORT_STATE_RUNNING));
    // both directions move data
    std::string in = gll(7);
    ASSERT_EQ((ssize_t)in.size(), send(conn, in.data(), in.size(), 0));
    auto got = rx_events(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(in, got[0].data);
    EXPECT_EQ(6, got[0].source);
    cli.send(gll(8));
    EXPECT_EQ(gll(8), read_for(conn, vt_test::patience_ms(), gll(8).size()));

    // the peer closes a connection that lived longer than a second (of runner
    // time, 100 ms here): a new attempt follows at once, without Waiting
    usleep(150000);
    close(conn);
    EXPECT_TRUE(log_capture::wait_for("TCP Client: error receiving - will close connection."));
    conn = accept(lfd, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    ASSERT_TRUE(cli.wait_state(PORT_STATE_RUNNING));

    // now the listener goes: the attempts are refused and the port waits
    usleep(150000);
    close(lfd);
    close(conn);
    ASSERT_TRUE(cli.wait_state(PORT_STATE_WAITING));
    // and tries again after its retry delay
    auto end = vt_test::patience_end();
    size_t waits = 0;
    while (steady_clock::now() < end && waits < 2) {
        waits = 0;
        for (auto &s : cli.states()) waits += s == "Waiting";
        usleep(5000);
    }
    cli.stop();

    auto st = cli.states();
    std::vector<std::string> head(st.begin(), st.begin() + std::min<size_t>(st.size(), 7));
    std::vector<std::string> want = {"Initializing", "Connecting", "Running", "Connecting",
                                     "Running",      "Connecting", "Waiting"};
    EXPECT_EQ(want, head);
    EXPECT_EQ("Off", st.back());
    // from then on Waiting and Connecting alternate
    for (size_t i = 7; i + 1 < st.size(); i++) EXPECT_EQ(i % 2 ? "Connecting" : "Waiting", st[i]) << i;
    EXPECT_GE(waits, 2u);
    EXPECT_TRUE(log_capture::wait_for("TCP Client: shutting down."));
}

// A peer that accepts and closes at once: every connection is lost within
// its first second, so each counts as a failed attempt and waits retry_delay
// (a second at least) rather than being retried at once. The runner clock
// moves by hand: a connection lasts no runner time at all, and each wait is
// seen to hold a millisecond before its end and to end at it.
TEST_F(NetPorts, TcpClientWaitsAfterAConnectionLostWithinItsFirstSecond)
{
    int port = 0;
    int lfd = tcp_listen(&port);
    ASSERT_GE(lfd, 0);
    std::atomic<bool> done{false};
    std::atomic<int> accepted{0};
    std::thread closer([&] {
        while (!done) {
            pollfd p{lfd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(lfd, nullptr, nullptr);
            if (c < 0) continue;
            accepted++;
            close(c);
        }
    });
    struct EndCloser {
        std::atomic<bool> &done;
        std::thread &th;
        ~EndCloser()
        {
            done = true;
            th.join();
        }
    } end_closer{done, closer};
    struct Case {
        int retry_delay;
        int64_t wait_ms;
    } cases[] = {{0, 1000}, {3, 3000}}; // a delay below 1 still waits a second
    for (const Case &c : cases) {
        SCOPED_TRACE(c.retry_delay);
        log_capture::clear();
        accepted = 0;
        vt_test::hand_clock clock;
        run_port cli(CPORT_T_TCPCLIENT | CPORT_F_IN, commPortRunTCPClient, 6);
        cli.at_loopback(port);
        ASSERT_EQ(0, cli.init());
        cli.p->retry_delay = c.retry_delay; // after the defaults
        cli.start();
        auto waits = [&] {
            auto st = cli.states();
            return (int)std::count(st.begin(), st.end(), std::string("Waiting"));
        };
        // Three connections, each lost and followed by a wait; while the
        // clock stands still no wait ends, so no connection is made beyond
        // the one each wait allows.
        for (int k = 1; k <= 3; k++) {
            ASSERT_TRUE(vt_test::wait_for([&] { return waits() == k; }))
                << k << ": " << testing::PrintToString(cli.states());
            EXPECT_EQ(k, accepted.load()) << k;
            if (k == 3) break;
            clock.advance(c.wait_ms - 1);
            // A runner that left its wait would say Connecting before it
            // looked at the clock again.
            ASSERT_TRUE(clock.wait_reads(3)) << k;
            EXPECT_EQ("Waiting", cli.states().back()) << k;
            EXPECT_EQ(k, accepted.load()) << k;
            clock.advance(1);
        }
        cli.stop();
        std::vector<std::string> want = {"Initializing", "Connecting", "Running", "Waiting", "Connecting",
                                         "Running",      "Waiting",    "Connecting", "Running", "Waiting", "Off"};
        EXPECT_EQ(want, cli.states());
        EXPECT_EQ(3, accepted.load());
    }
    close(lfd);
}

TEST_F(NetPorts, TcpClientToASlowPeerSendsOnlyWholeLines)
{
    int port = 0;
    int lfd = tcp_listen(&port);
    ASSERT_GE(lfd, 0);
    int small = 4096;
    setsockopt(lfd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small); // inherited by the connection
    run_port cli(CPORT_T_TCPCLIENT | CPORT_F_MUXOUT, commPortRunTCPClient);
    cli.at_loopback(port);
    cli.p->maxq = 500;
    ASSERT_EQ(0, cli.init());
    cli.start();
    int conn = accept(lfd, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    ASSERT_TRUE(cli.wait_state(PORT_STATE_RUNNING));
    auto line = [](int i) {
        char head[16];
        snprintf(head, sizeof head, "$L%06d,", i);
        std::string s = head;
        s.append(300 - s.size() - 2, 'y');
        return s + "\r\n";
    };
    // far more than the peer's buffers and the queue hold; the peer reads nothing yet
    const int n = 30000;
    for (int i = 0; i < n; i++) {
        cli.send(line(i));
        if (i % 500 == 499) usleep(2000);
    }
    // The peer reads now: what the port still holds comes, then a last line
    // queued once the port has taken every other from its queue; all that
    // it sent is there once that line is.
    std::string got;
    evt_queue_st *q = cli.p->out_queue;
    auto queued = [q] {
        pthread_mutex_lock(&q->lock);
        int c = q->count;
        pthread_mutex_unlock(&q->lock);
        return c;
    };
    auto end = vt_test::patience_end();
    while (queued() > 0 && steady_clock::now() < end) got += read_for(conn, 20, (size_t)-1);
    ASSERT_EQ(0, queued());
    cli.send(line(n));
    while (!vt_test::ends_with(got, line(n)) && steady_clock::now() < end) got += read_for(conn, 20, (size_t)-1);
    ASSERT_TRUE(vt_test::ends_with(got, line(n)));
    EXPECT_LT(got.size(), (size_t)n * 300); // the full queue dropped the newest
    ASSERT_EQ(0u, got.size() % 300);
    // the queue runs with a whole burst's worth (not the stored maxq) and
    // refuses only the newest: nothing is missing before it was full
    EXPECT_EQ(portOutLimit(cli.p), cli.p->out_queue->max_events);
    int prev = -1, first_gap = -1;
    for (size_t off = 0; off < got.size(); off += 300) {
        ASSERT_EQ("$L", got.substr(off, 2)) << off;
        ASSERT_EQ("\r\n", got.substr(off + 298, 2)) << off;
        int num = atoi(got.c_str() + off + 2);
        EXPECT_GT(num, prev);
        if (first_gap < 0 && num != prev + 1) first_gap = prev + 1;
        prev = num;
    }
    if (first_gap < 0) first_gap = prev + 1;
    EXPECT_GE(first_gap, (int)PORT_OUT_BURST);
    EXPECT_EQ(PORT_STATE_RUNNING, commPortGetState(cli.p));
    cli.stop();
    EXPECT_EQ(500, cli.p->maxq);
    EXPECT_EQ(500, cli.p->out_queue->max_events);
    close(conn);
    close(lfd);
}

TEST_F(NetPorts, TcpClientWithoutAddressEndsAtOnce)
{
    run_port cli(CPORT_T_TCPCLIENT | CPORT_F_IN, commPortRunTCPClient);
    cli.p->addr = htonl(INADDR_LOOPBACK); // lets commPortInit pass ...
    ASSERT_EQ(0, cli.init());
    cli.p->addr = 0; // ... then taken away
    cli.start();
    cli.join();
    std::vector<std::string> want = {"Initializing", "Off"};
    EXPECT_EQ(want, cli.states());
}

TEST_F(NetPorts, TcpClientGivesUpAConnectionThatTakesTooLong)
{
    // a listener with a full backlog that never accepts: connects hang (SYNs
    // are dropped) until the client's own time limit
    int port = 0;
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    ASSERT_EQ(0, listen(lfd, 0));
    port = bound_port(lfd);
    std::vector<int> fill;
    for (int i = 0; i < 4; i++) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in to = sa;
        to.sin_port = htons((uint16_t)port);
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
        fill.push_back(fd);
    }
    // The listener's queue of connections to accept is full (for a listening
    // socket TCP_INFO gives its length and its limit) before the port tries.
    ASSERT_TRUE(vt_test::wait_for([&] {
        tcp_info ti{};
        socklen_t len = sizeof ti;
        return getsockopt(lfd, IPPROTO_TCP, TCP_INFO, &ti, &len) == 0 && ti.tcpi_unacked > ti.tcpi_sacked;
    }));
    run_port cli(CPORT_T_TCPCLIENT | CPORT_F_IN, commPortRunTCPClient);
    cli.at_loopback(port);
    cli.p->connect_timeout = 2;
    cli.p->retry_delay = 1;
    ASSERT_EQ(0, cli.init());
    cli.start();
    EXPECT_TRUE(cli.wait_state(PORT_STATE_WAITING));
    cli.stop();
    auto st = cli.states();
    ASSERT_GE(st.size(), 3u);
    EXPECT_EQ("Connecting", st[1]);
    EXPECT_EQ("Waiting", st[2]);
    for (int fd : fill) close(fd);
    close(lfd);
}

// ---------------------------------------------------------------------------
// UDP

namespace {
int udp_to(int port, const std::string &bytes)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    int r = (int)sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    close(fd);
    return r;
}
} // namespace

// A line the framing ended (the datagram's end) is marked as possibly cut.
std::string marked(const received_st &r) { return (r.type & EVT_CUT ? "cut:" : "") + r.data; }

TEST_F(NetPorts, UdpReceiverFramesEachDatagramIntoLines)
{
    int port = free_port(SOCK_DGRAM);
    run_port rcv(CPORT_T_UDP | CPORT_F_IN, commPortRunUDPServer, 4);
    ASSERT_NO_FATAL_FAILURE(rcv.listen_on(port));

    struct dgram_case {
        std::string datagram;
        std::vector<std::string> events;
    };
    std::string g = gll(1);
    std::string bare = g.substr(0, g.size() - 2); // without CR LF
    std::vector<dgram_case> cases = {
        {bare, {"cut:" + bare + "\n"}},
        {gll(1) + gll(2) + gll(3), {gll(1), gll(2), gll(3)}},
        {gll(4) + bare, {gll(4), "cut:" + bare + "\n"}},
        {"", {}},
        // a sentence split over two datagrams: its first part is marked
        {"$SDDPT,12", {"cut:$SDDPT,12\n"}},
        {"3.4,0.5,*7A\r\n", {"3.4,0.5,*7A\r\n"}},
    };
    for (auto &c : cases) {
        vt_test::drain_events();
        ASSERT_EQ((int)c.datagram.size(), udp_to(port, c.datagram));
        // a case without lines: nothing may come within a step
        auto got = c.events.empty() ? rx_events(1, 200) : rx_events(c.events.size());
        std::vector<std::string> texts;
        for (auto &e : got) {
            texts.push_back(marked(e));
            EXPECT_EQ(4, e.source);
            EXPECT_EQ(0u, e.type & ~(uint32_t)(EVT_RX | EVT_CUT));
        }
        EXPECT_EQ(c.events, texts) << c.datagram;
    }

    // an "AS[" line inside a datagram becomes an NMEA 2000 frame
    vt_test::drain_events();
    udp_to(port, gll(5) + "AS[0102A0FF]\r\n");
    auto got = rx_events(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ((uint32_t)EVT_RX, got[0].type);
    EXPECT_EQ((uint32_t)(EVT_RX | EVT_N2K), got[1].type);
    EXPECT_EQ(std::string("\x01\x02\xA0\xFF", 4), got[1].data);
}

// Datagrams of more than 4096 bytes, up to the 65,507 an IPv4 datagram can
// carry, are read whole: every line in them arrives, none is counted as cut.
TEST_F(NetPorts, UdpReceiverTakesEveryLineOfALargeDatagram)
{
    int port = free_port(SOCK_DGRAM);
    run_port rcv(CPORT_T_UDP | CPORT_F_IN, commPortRunUDPServer, 4);
    ASSERT_NO_FATAL_FAILURE(rcv.listen_on(port));
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int big_buf = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big_buf, sizeof big_buf);
    setsockopt(rcv.p->sock, SOL_SOCKET, SO_RCVBUF, &big_buf, sizeof big_buf);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)port);

    auto line = [](int i, size_t pad) {
        char head[40];
        snprintf(head, sizeof head, "GPTXT,01,01,02,%05d,", i);
        return vt_test::nmea(head + std::string(pad, 'x'));
    };
    // 58 lines of 80 bytes (4,640 bytes), and a datagram of exactly 65,507
    std::vector<std::string> lines58;
    for (int i = 0; i < 58; i++) lines58.push_back(line(i, 53));
    ASSERT_EQ(80u, lines58[0].size());
    std::vector<std::string> lines_max;
    size_t total = 0;
    for (int i = 0; total + 2 * 80 < UDP_RX_MAX; i++) {
        lines_max.push_back(line(i, 53));
        total += 80;
    }
    lines_max.push_back(line(99999, 53 + (UDP_RX_MAX - total - 80)));
    total += lines_max.back().size();
    ASSERT_EQ((size_t)UDP_RX_MAX, total);

    port_net_stats_st before;
    portNetStats(&before);
    for (auto *lines : {&lines58, &lines_max}) {
        std::string dgram;
        for (auto &l : *lines) dgram += l;
        vt_test::drain_events();
        ASSERT_EQ((ssize_t)dgram.size(),
                  sendto(fd, dgram.data(), dgram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to));
        auto got = rx_events(lines->size());
        auto extra = rx_events(1, 100); // nothing more within a step
        ASSERT_EQ(lines->size(), got.size());
        EXPECT_TRUE(extra.empty());
        for (size_t i = 0; i < got.size(); i++) EXPECT_EQ((*lines)[i], got[i].data) << i;
    }
    port_net_stats_st after;
    portNetStats(&after);
    EXPECT_EQ(before.udp_truncated, after.udp_truncated);
    close(fd);
}

TEST(NetFraming, DatagramFraming)
{
    ASSERT_EQ(0, evtOneQueueInit());
    comm_port_st *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    p->flags = CPORT_T_UDP | CPORT_F_IN;
    ASSERT_EQ(0, commPortInit(p, nullptr));
    data_buf_st rx{};
    std::vector<std::string> out;
    auto sink = [](void *ctx, comm_port_st *, const uint8_t *b, int n) {
        static_cast<std::vector<std::string> *>(ctx)->emplace_back(reinterpret_cast<const char *>(b), (size_t)n);
        return 0;
    };
    // the line the framing ended (it may be cut) reaches the tail sink
    auto tail = [](void *ctx, comm_port_st *, const uint8_t *b, int n) {
        static_cast<std::vector<std::string> *>(ctx)->push_back("tail:" +
                                                                std::string(reinterpret_cast<const char *>(b), (size_t)n));
        return 0;
    };
    struct dcase {
        std::string in;
        int truncated;
        std::vector<std::string> lines;
    };
    std::string long_line(600, 'a');
    std::vector<dcase> cases = {
        {"$A\r\n$B", 0, {"$A\r\n", "tail:$B\n"}},
        {"$A\r\n$B", 1, {"$A\r\n"}},
        {"$A\n\n", 0, {"$A\n", "\n"}},
        {long_line, 0, {"tail:" + std::string(88, 'a') + "\n"}}, // the first 512 bytes are dropped as too long
        {"", 0, {}},
    };
    for (auto &c : cases) {
        out.clear();
        int r = portFrameDatagram(p, &rx, reinterpret_cast<const uint8_t *>(c.in.data()), (int)c.in.size(),
                                  c.truncated, sink, tail, &out);
        EXPECT_EQ((int)c.lines.size(), r) << c.in;
        EXPECT_EQ(c.lines, out) << c.in;
        EXPECT_EQ(0, rx.len);
    }
    // Actisense datagrams: one frame each, a frame never runs on into the next datagram
    p->flags |= CPORT_F_ACTISENSE;
    out.clear();
    std::string f1("\x10\x02\xA0\x01\x10\x03", 6), half("\x10\x02\xA0\x02", 4), f2("\xA0\x03\x10\x03", 4);
    EXPECT_EQ(1, portFrameDatagram(p, &rx, reinterpret_cast<const uint8_t *>(f1.data()), (int)f1.size(), 0, sink,
                                   tail, &out));
    EXPECT_EQ(0, portFrameDatagram(p, &rx, reinterpret_cast<const uint8_t *>(half.data()), 4, 0, sink, tail, &out));
    EXPECT_EQ(0, portFrameDatagram(p, &rx, reinterpret_cast<const uint8_t *>(f2.data()), 4, 0, sink, tail, &out));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(std::string("\xA0\x01", 2), out[0]);
    EXPECT_EQ(RC_EINVAL, portFrameDatagram(nullptr, &rx, nullptr, 0, 0, sink, tail, &out));
    portRxFree(&rx);
    commPortFree(p);
}

TEST_F(NetPorts, UdpSenderSendsEachEventAsOneDatagram)
{
    int rfd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(rfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    for (uint32_t in_bit : {0u, (uint32_t)CPORT_F_IN}) {
        run_port snd(CPORT_T_UDPCLIENT | CPORT_F_NMEAOUT | in_bit, commPortRunUDPClient);
        snd.at_loopback(bound_port(rfd));
        ASSERT_EQ(0, snd.init());
        snd.start();
        ASSERT_TRUE(snd.wait_state(PORT_STATE_RUNNING));
        for (int i = 0; i < 3; i++) snd.send(gll(i));
        for (int i = 0; i < 3; i++) {
            pollfd p{rfd, POLLIN, 0};
            ASSERT_EQ(1, poll(&p, 1, vt_test::patience_ms()));
            char buf[2048];
            ssize_t r = recv(rfd, buf, sizeof buf, 0);
            EXPECT_EQ(gll(i), std::string(buf, (size_t)std::max<ssize_t>(r, 0)));
        }
        snd.stop();
        std::vector<std::string> want = {"Initializing", "Running", "Off"};
        EXPECT_EQ(want, snd.states());
        log_capture::clear();
    }
    close(rfd);
}

// ---------------------------------------------------------------------------
// Files

namespace {
struct tmp_dir {
    std::string path = vt_test::mkdtemp_dir();
    ~tmp_dir() { rm_tree(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
} // namespace

// 45 lines at 20 a second: 20 in each of the first two seconds, the last 5
// in the third, then Off at the end of the file. The runner clock moves by
// hand, a second at a time once the reader waits: each second's lines are
// all there before the wait, and no line of the next second comes sooner.
TEST_F(NetPorts, FileReaderIsPacedByMsgSecAndGoesOffAtItsEnd)
{
    tmp_dir d;
    std::string text;
    for (int i = 0; i < 45; i++) text += gll(i);
    write_file(d.file("log.nmea"), text);
    vt_test::hand_clock clock;
    run_port f(CPORT_T_FILE | CPORT_F_IN, commPortRunFile, 2);
    f.p->path = strdup(d.file("log.nmea").c_str());
    f.p->msg_sec = 20;
    ASSERT_EQ(0, f.init());
    f.start();

    std::vector<std::string> got;
    auto take = [&] {
        for (auto &r : vt_test::drain_events())
            if (!(r.type & EVT_STATE)) got.push_back(r.data);
        return got.size();
    };
    std::vector<size_t> seconds_end;
    for (size_t want : {20u, 40u, 45u}) {
        ASSERT_TRUE(vt_test::wait_for([&] { return take() >= want; })) << got.size();
        // the reader waits for its next second (the last one ends the file)
        if (want < 45) {
            ASSERT_TRUE(clock.wait_reads(3)) << want;
        }
        seconds_end.push_back(take());
        clock.advance(1000);
    }
    EXPECT_EQ((std::vector<size_t>{20, 40, 45}), seconds_end);

    f.join(); // it ends by itself
    EXPECT_EQ(45u, take());
    for (int i = 0; i < 45 && i < (int)got.size(); i++) EXPECT_EQ(gll(i), got[(size_t)i]);
    std::vector<std::string> states = {"Initializing", "Running", "Off"};
    EXPECT_EQ(states, f.states());
}

TEST_F(NetPorts, LoopingFileNeverJoinsItsUnfinishedLastLineToTheFirst)
{
    tmp_dir d;
    std::string last = "$GPXXX,unfinished";
    write_file(d.file("loop.nmea"), gll(1) + gll(2) + last);
    run_port f(CPORT_T_FILE | CPORT_F_IN | CPORT_F_LOOP, commPortRunFile);
    f.p->path = strdup(d.file("loop.nmea").c_str());
    f.p->msg_sec = 1000;
    ASSERT_EQ(0, f.init());
    f.start();
    auto got = rx_events(9);
    f.stop();
    ASSERT_EQ(9u, got.size());
    for (size_t i = 0; i < got.size(); i++) {
        std::string want = i % 3 == 0 ? gll(1) : i % 3 == 1 ? gll(2) : last + "\n";
        EXPECT_EQ(want, got[i].data) << i;
    }
}

TEST_F(NetPorts, FileReaderFailsOnAMissingFileAndIdlesWithoutBudget)
{
    tmp_dir d;
    {
        run_port f(CPORT_T_FILE | CPORT_F_IN, commPortRunFile);
        f.p->path = strdup(d.file("missing.nmea").c_str());
        ASSERT_EQ(0, f.init());
        f.start();
        f.join();
        std::vector<std::string> want = {"Initializing", "Failed", "Off"};
        EXPECT_EQ(want, f.states());
    }
    log_capture::clear();
    {
        // an empty looping file does not spin, and stops on request
        write_file(d.file("empty.nmea"), "");
        run_port f(CPORT_T_FILE | CPORT_F_IN | CPORT_F_LOOP, commPortRunFile);
        f.p->path = strdup(d.file("empty.nmea").c_str());
        ASSERT_EQ(0, f.init());
        f.start();
        ASSERT_TRUE(f.wait_state(PORT_STATE_RUNNING));
        usleep(300000);
        clock_t c0 = clock();
        usleep(300000);
        EXPECT_LT((double)(clock() - c0) / CLOCKS_PER_SEC, 0.1);
        f.stop();
    }
}

TEST_F(NetPorts, FileWriterStopsAtMaxLinesAndEveryStartCountsAfresh)
{
    tmp_dir d;
    std::string path = d.file("out.nmea");
    write_file(path, "old\n");
    run_port w(CPORT_T_FILE | CPORT_F_MUXOUT, commPortRunFileOut);
    w.p->path = strdup(path.c_str());
    w.p->max_lines = 100;
    ASSERT_EQ(0, w.init());
    std::string expect = "old\n";
    for (int i = 0; i < 150; i++) w.send(gll(i));
    for (int i = 0; i < 100; i++) expect += gll(i);
    w.start();
    w.join(); // stops by itself
    EXPECT_NE(0, commPortStopRequested(w.p));
    EXPECT_EQ(100, w.p->out_lines);
    // without the "over" option the old contents stay
    EXPECT_EQ(expect, read_file(path));

    // a new start counts from 0 again: 50 queued lines are written
    w.start();
    ASSERT_TRUE(w.wait_state(PORT_STATE_RUNNING));
    auto end = vt_test::patience_end();
    while (w.p->out_lines < 50 && steady_clock::now() < end) usleep(2000);
    EXPECT_EQ(50, w.p->out_lines);
    EXPECT_EQ(PORT_STATE_RUNNING, commPortGetState(w.p));
    w.stop();
    for (int i = 100; i < 150; i++) expect += gll(i);
    EXPECT_EQ(expect, read_file(path));

    // with "over" the file starts empty; NUL-terminated payloads lose the NUL;
    // the flush option makes every line visible at once
    __atomic_fetch_or(&w.p->flags, (uint32_t)(CPORT_F_OVERWRITE | CPORT_F_FLUSH), __ATOMIC_RELEASE);
    w.start();
    ASSERT_TRUE(w.wait_state(PORT_STATE_RUNNING));
    w.send(std::string("$X\r\n", 4) + std::string(1, '\0'));
    end = vt_test::patience_end();
    while (read_file(path) != "$X\r\n" && steady_clock::now() < end) usleep(2000);
    EXPECT_EQ("$X\r\n", read_file(path));
    w.stop();
}

namespace {
std::atomic<int32_t> g_fake_now{0};
int32_t fake_now(const comm_port_st *) { return g_fake_now.load(); }
} // namespace

TEST_F(NetPorts, FileWriterEndsAfterMaxDurationOfEngineTime)
{
    tmp_dir d;
    g_fake_now = 0;
    portNetSetNow(fake_now);
    run_port w(CPORT_T_FILE | CPORT_F_MUXOUT, commPortRunFileOut);
    w.p->path = strdup(d.file("dur.nmea").c_str());
    w.p->max_duration = 60;
    ASSERT_EQ(0, w.init());
    w.start();
    ASSERT_TRUE(w.wait_state(PORT_STATE_RUNNING));
    usleep(50000);
    EXPECT_EQ(0, w.p->out_start); // no engine time yet
    g_fake_now = 1000;
    auto end = vt_test::patience_end();
    while (w.p->out_start == 0 && steady_clock::now() < end) usleep(2000);
    EXPECT_EQ(1000, w.p->out_start);
    g_fake_now = 1060; // exactly the limit: still writing
    w.send(gll(1));
    end = vt_test::patience_end();
    while (w.p->out_lines < 1 && steady_clock::now() < end) usleep(2000);
    EXPECT_EQ(PORT_STATE_RUNNING, commPortGetState(w.p));
    g_fake_now = 1061;
    w.join();
    EXPECT_EQ(1, w.p->out_lines);
}

TEST_F(NetPorts, FileWriterFailsWhenItCannotCreateTheFile)
{
    run_port w(CPORT_T_FILE | CPORT_F_MUXOUT, commPortRunFileOut);
    w.p->path = strdup("/nonexistent-dir/x/out.nmea");
    ASSERT_EQ(0, w.init());
    w.start();
    w.join();
    std::vector<std::string> want = {"Initializing", "Failed", "Off"};
    EXPECT_EQ(want, w.states());
}

// ---------------------------------------------------------------------------
// Named pipes: a peer on the other end of a file port that never reads or
// never writes must not hold the port (nor the process) beyond its stop time.

namespace {

// The tests that stop a port held by a pipe make the runners' own waits ten
// minutes long, or the ceiling when that is longer (portSetCheckInterval),
// past any test's patience: a stop that took less than the patience ended on
// the request itself, not when a wait ran out, however slow the machine.
const double kStopCeilingS = vt_test::patience_ms() / 1000.0;
constexpr int kLongWaitMs = vt_test::beyond_patience_ms();
static_assert(kLongWaitMs >= VT_TEST_CEILING_S * 1000, "the runners' waits outlast the test's ceiling");

// Stops the port and returns the seconds it took to end.
double timed_stop(run_port &r)
{
    auto t0 = steady_clock::now();
    r.stop();
    return duration<double>(steady_clock::now() - t0).count();
}

// Queues lines until the writer stalls on the full pipe it writes to (rfd
// its end to read): every page of the pipe has less room left than a line
// needs. The lines queued, in order.
std::vector<std::string> fill_pipe(run_port &w, int rfd)
{
    std::vector<std::string> sent;
    size_t longest = 0;
    for (int i = 0; i < 2000; i++) {
        sent.push_back(gll(i));
        longest = std::max(longest, sent.back().size());
        w.send(sent.back());
    }
    const int room = fcntl(rfd, F_GETPIPE_SZ), pages = room / (int)sysconf(_SC_PAGESIZE);
    EXPECT_GT(pages, 0);
    int held = 0;
    EXPECT_TRUE(vt_test::wait_for([&] {
        return ioctl(rfd, FIONREAD, &held) == 0 && held + pages * (int)longest > room;
    })) << "the pipe never filled: " << held << " bytes of " << room << ", " << w.p->out_lines << " lines written";
    return sent;
}

std::string drain_fd(int fd)
{
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) break;
        out.append(buf, (size_t)r);
    }
    return out;
}

} // namespace

TEST_F(NetPorts, FileWriterToAPipeNobodyReadsStopsWithinItsStopTime)
{
    portSetCheckInterval(kLongWaitMs);
    tmp_dir d;
    std::string fifo = d.file("out.pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));

    // no reader at all: the port waits for one instead of hanging in open
    {
        run_port w(CPORT_T_FILE | CPORT_F_MUXOUT, commPortRunFileOut);
        w.p->path = strdup(fifo.c_str());
        ASSERT_EQ(0, w.init());
        w.start();
        ASSERT_TRUE(w.wait_state(PORT_STATE_WAITING));
        EXPECT_LT(timed_stop(w), kStopCeilingS);
        std::vector<std::string> want = {"Initializing", "Waiting", "Off"};
        EXPECT_EQ(want, w.states());
    }
    log_capture::clear();

    // a reader comes, takes some lines, then stops reading: the pipe fills
    run_port w(CPORT_T_FILE | CPORT_F_MUXOUT, commPortRunFileOut);
    w.p->path = strdup(fifo.c_str());
    w.p->maxq = 5000;
    ASSERT_EQ(0, w.init());
    w.start();
    ASSERT_TRUE(w.wait_state(PORT_STATE_WAITING));
    int rfd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rfd, 0);
    ASSERT_TRUE(w.wait_state(PORT_STATE_RUNNING));
    w.send(gll(1));
    EXPECT_TRUE(vt_test::wait_for([&] { return w.p->out_lines == 1; }));
    EXPECT_EQ(gll(1), drain_fd(rfd));

    std::vector<std::string> sent = fill_pipe(w, rfd);
    EXPECT_LT(timed_stop(w), kStopCeilingS);
    int written = w.p->out_lines - 1; // of these lines
    EXPECT_GT(written, 100);
    EXPECT_LT(written, 2000); // stalled on the full pipe
    // the pipe holds whole lines only: exactly those counted as written
    std::string want;
    for (int i = 0; i < written; i++) want += sent[(size_t)i];
    std::string got = drain_fd(rfd);
    EXPECT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got);

    // the reader goes away while the port writes: it waits for the next one
    // (the write's SIGPIPE does not end the process)
    vt_test::drain_events();
    log_capture::clear();
    w.start();
    ASSERT_TRUE(w.wait_state(PORT_STATE_RUNNING));
    close(rfd);
    w.send(gll(7));
    ASSERT_TRUE(w.wait_state(PORT_STATE_WAITING));
    EXPECT_TRUE(log_capture::wait_for("nobody reads"));
    EXPECT_LT(timed_stop(w), kStopCeilingS);
}

TEST_F(NetPorts, FileReaderOnAPipeWaitsForItsWriterAndMarksItsCutLastLine)
{
    portSetCheckInterval(kLongWaitMs);
    tmp_dir d;
    std::string fifo = d.file("in.pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    run_port f(CPORT_T_FILE | CPORT_F_IN, commPortRunFile, 3);
    f.p->path = strdup(fifo.c_str());
    f.p->msg_sec = 1000;
    ASSERT_EQ(0, f.init());

    // no writer: the port runs and waits, and stops at once when asked
    f.start();
    ASSERT_TRUE(f.wait_state(PORT_STATE_RUNNING));
    EXPECT_TRUE(rx_events(1, 300).empty());  // nothing within a step
    EXPECT_EQ(PORT_STATE_RUNNING, commPortGetState(f.p));
    EXPECT_LT(timed_stop(f), kStopCeilingS);

    // a writer sends lines and goes, its last line unfinished: the port
    // posts them, marks the last as ended by the file, and ends by itself
    vt_test::drain_events();
    f.start();
    ASSERT_TRUE(f.wait_state(PORT_STATE_RUNNING));
    int wfd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(wfd, 0);
    std::string text = gll(1) + gll(2) + "$SDDPT,12";
    ASSERT_EQ((ssize_t)text.size(), write(wfd, text.data(), text.size()));
    close(wfd);
    auto got = rx_events(3);
    std::vector<std::string> texts;
    for (auto &e : got) texts.push_back(marked(e));
    std::vector<std::string> want = {gll(1), gll(2), "cut:$SDDPT,12\n"};
    EXPECT_EQ(want, texts);
    f.join();
}

// The process ends normally while a file port's reader stalls: no stream of
// the port is left for the exit to flush into the full pipe.
TEST(FileWriterExit, ProcessExitsWhileThePipeReaderStalls)
{
    tmp_dir d;
    std::string fifo = d.file("exit.pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int rfd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // reads nothing
    ASSERT_GE(rfd, 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (evtOneQueueInit() != 0) _exit(2);
        portSetTimeScale(10);
        auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->flags = CPORT_T_FILE | CPORT_F_MUXOUT;
        p->path = strdup(fifo.c_str());
        p->maxq = 5000;
        if (commPortInit(p, nullptr) != 0 || commPortOpenStop(p) != 0) _exit(3);
        std::thread([p] { commPortRunFileOut(p); }).detach();
        size_t longest = 0;
        for (int i = 0; i < 2000; i++) {
            comm_event_st *ev = evtGetFree();
            std::string l = gll(i);
            longest = std::max(longest, l.size());
            evtBufSet(&ev->data, l.data(), l.size());
            ev->type = EVT_RX;
            evtSendTo(p->out_queue, ev);
        }
        // wait until the writer stalls on the full pipe (every page of it
        // has less room left than a line needs), then leave
        const int room = fcntl(rfd, F_GETPIPE_SZ), pages = room / (int)sysconf(_SC_PAGESIZE);
        int held = 0;
        auto full_by = vt_test::patience_end();
        while (!(ioctl(rfd, FIONREAD, &held) == 0 && held + pages * (int)longest > room) &&
               steady_clock::now() < full_by)
            usleep(1000);
        int last = __atomic_load_n(&p->out_lines, __ATOMIC_RELAXED);
        exit(last > 0 && last < 2000 ? 0 : 4);
    }
    int status = 0;
    pid_t r = 0;
    auto end = vt_test::patience_end();
    while ((r = waitpid(pid, &status, WNOHANG)) == 0 && steady_clock::now() < end) usleep(10000);
    if (r == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the process did not end";
    }
    close(rfd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// ---------------------------------------------------------------------------
// SeaSmart locator

TEST(SeaSmart, ReplyNeedsItsShapeAndASenderInsideTheAskedSubnet)
{
    net_if_st ifs[2] = {};
    ifs[0].flags = 1;
    ifs[0].addr = inet_addr("192.168.1.10");
    ifs[0].netmask = inet_addr("255.255.255.0");
    ifs[0].broadcast = inet_addr("192.168.1.255");
    uint8_t ok[30] = {0, 0, 0, 0xF7};
    uint8_t bad[30] = {0, 0, 0, 0xF6};
    struct rcase {
        const uint8_t *b;
        int n;
        const char *from;
        int want;
    };
    std::vector<rcase> cases = {
        {ok, 30, "192.168.1.77", 1},  {ok, 29, "192.168.1.77", 0},  {ok, -1, "192.168.1.77", 0},
        {bad, 30, "192.168.1.77", 0}, {ok, 30, "192.168.2.77", 0},  {ok, 30, "127.0.0.1", 0},
        {ok, 30, "192.168.1.255", 0}, {nullptr, 30, "192.168.1.77", 0},
    };
    for (auto &c : cases) EXPECT_EQ(c.want, portSeaSmartReply(c.b, c.n, inet_addr(c.from), ifs, 1)) << c.from;
    EXPECT_EQ(0, portSeaSmartReply(ok, 30, inet_addr("192.168.1.77"), ifs, 0));
}

TEST(SeaSmart, OnlyInterfacesThatCanBroadcastAreAsked)
{
    auto sin = [](const char *a) {
        auto *s = new sockaddr_in{};
        s->sin_family = AF_INET;
        s->sin_addr.s_addr = inet_addr(a);
        return reinterpret_cast<sockaddr *>(s);
    };
    ifaddrs lo{}, eth{}, ppp{}, nobc{};
    lo.ifa_name = const_cast<char *>("lo");
    lo.ifa_flags = IFF_UP | IFF_LOOPBACK;
    lo.ifa_addr = sin("127.0.0.1");
    lo.ifa_netmask = sin("255.0.0.0");
    eth.ifa_name = const_cast<char *>("eth0");
    eth.ifa_flags = IFF_UP | IFF_BROADCAST;
    eth.ifa_addr = sin("10.1.2.3");
    eth.ifa_netmask = sin("255.255.0.0");
    eth.ifa_ifu.ifu_broadaddr = sin("10.1.255.255");
    ppp.ifa_name = const_cast<char *>("ppp0");
    ppp.ifa_flags = IFF_UP | IFF_POINTOPOINT; // the address here is the peer, not a broadcast
    ppp.ifa_addr = sin("10.9.0.1");
    ppp.ifa_netmask = sin("255.255.255.255");
    ppp.ifa_ifu.ifu_dstaddr = sin("10.9.0.2");
    nobc.ifa_name = const_cast<char *>("eth1");
    nobc.ifa_flags = IFF_UP | IFF_BROADCAST; // flag without an address
    nobc.ifa_addr = sin("10.3.0.1");
    lo.ifa_next = &ppp;
    ppp.ifa_next = &eth;
    eth.ifa_next = &nobc;
    net_if_st *list = nullptr;
    int count = -1;
    ASSERT_EQ(0, portSeaSmartIfList(&lo, &list, &count));
    ASSERT_EQ(1, count);
    EXPECT_STREQ("eth0", list[0].name);
    EXPECT_EQ(inet_addr("10.1.255.255"), list[0].broadcast);
    net_iflist_free(&list);
    ASSERT_EQ(0, portSeaSmartIfList(nullptr, &list, &count));
    EXPECT_EQ(0, count);
    for (ifaddrs *i : {&lo, &eth, &ppp, &nobc}) {
        delete reinterpret_cast<sockaddr_in *>(i->ifa_addr);
        delete reinterpret_cast<sockaddr_in *>(i->ifa_netmask);
        delete reinterpret_cast<sockaddr_in *>(i->ifa_ifu.ifu_broadaddr);
    }
}

namespace {

// Exit codes of the namespace child.
enum { NS_OK = 0, NS_SKIP = 77 };

bool write_proc(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

// Makes a network namespace of its own with a veth pair (or a dummy
// interface) 10.77.0.1/24 and the gateway's address 10.77.0.2 on the peer.
bool make_netns()
{
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    write_proc("/proc/self/setgroups", "deny");
    if (!write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return false;
    if (!write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return false;
    const char *veth = "ip link set lo up && ip link add vt0 type veth peer name vt1 && "
                       "ip addr add 10.77.0.1/24 brd + dev vt0 && ip addr add 10.77.0.2/24 brd + dev vt1 && "
                       "ip link set vt0 up && ip link set vt1 up";
    const char *dummy = "ip link set lo up && ip link add vt0 type dummy && "
                        "ip addr add 10.77.0.1/24 brd + dev vt0 && ip addr add 10.77.0.2/24 dev vt0 && "
                        "ip link set vt0 up";
    std::string quiet = " >/dev/null 2>&1";
    return system((std::string(veth) + quiet).c_str()) == 0 || system((std::string(dummy) + quiet).c_str()) == 0;
}

int udp_bound(const char *addr, int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = inet_addr(addr);
    sa.sin_port = htons((uint16_t)port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The child's body: a fake gateway answers the query, first a well-formed
// reply from outside the subnet (127.0.0.1), then the real one from
// 10.77.0.2; a TCP client with autodetect must find and connect to
// 10.77.0.2:10001. Returns a failure number, 0 on success.
int locator_child()
{
    if (!make_netns()) return NS_SKIP;
    log_capture logs;
    int listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_addr.s_addr = inet_addr("10.77.0.2");
    la.sin_port = htons(SEASMART_DEFAULT_PORT);
    if (bind(listen_fd, reinterpret_cast<sockaddr *>(&la), sizeof la) != 0 || listen(listen_fd, 4) != 0) return 2;
    int query_fd = udp_bound("0.0.0.0", SEASMART_QUERY_PORT);
    int rogue_fd = udp_bound("127.0.0.1", 0);
    int gw_fd = udp_bound("10.77.0.2", 0);
    if (query_fd < 0 || rogue_fd < 0 || gw_fd < 0) return 3;

    std::atomic<int> queries{0};
    std::atomic<bool> bad_query{false};
    std::atomic<bool> done{false};
    std::thread gw([&] {
        while (!done) {
            pollfd p{query_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t q[64];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            ssize_t r = recvfrom(query_fd, q, sizeof q, 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (r != 4 || memcmp(q, seasmart_query, 4) != 0) bad_query = true;
            queries++;
            uint8_t reply[30] = {0x00, 0x00, 0x00, 0xF7};
            sendto(rogue_fd, reply, 30, 0, reinterpret_cast<sockaddr *>(&from), fl);
            uint8_t wrong[29] = {0x00, 0x00, 0x00, 0xF7};
            sendto(gw_fd, wrong, 29, 0, reinterpret_cast<sockaddr *>(&from), fl);
            usleep(30000);
            sendto(gw_fd, reply, 30, 0, reinterpret_cast<sockaddr *>(&from), fl);
        }
    });

    evtOneQueueInit();
    portSetTimeScale(4);
    int fail = 0;
    int fds_before = 0;
    for (int fd = 0; fd < 1024; fd++) fds_before += fcntl(fd, F_GETFD) != -1;
    {
        run_port cli(CPORT_T_TCPCLIENT | CPORT_F_IN | CPORT_F_AUTODETECT, commPortRunTCPClient);
        if (cli.init() != 0) fail = 4;
        if (!fail && (cli.p->port != 0 || (cli.p->flags & CPORT_F_ADDR))) fail = 5;
        cli.start();
        pollfd p{listen_fd, POLLIN, 0};
        if (!fail && poll(&p, 1, vt_test::patience_ms()) != 1) fail = 6;
        int conn = fail ? -1 : accept(listen_fd, nullptr, nullptr);
        sockaddr_in peer{};
        socklen_t pl = sizeof peer;
        if (!fail && (conn < 0 || getpeername(conn, reinterpret_cast<sockaddr *>(&peer), &pl) != 0)) fail = 7;
        if (!fail && !cli.wait_state(PORT_STATE_RUNNING)) fail = 8;
        if (!fail && cli.p->addr != inet_addr("10.77.0.2")) fail = 9;
        if (!fail && cli.p->port != SEASMART_DEFAULT_PORT) fail = 10;
        if (!fail && !(cli.p->flags & CPORT_F_ADDR)) fail = 11;
        // the states on the way: Detecting, then Connecting and Running
        auto st = cli.states();
        std::vector<std::string> want = {"Initializing", "Detecting", "Connecting", "Running"};
        if (!fail && (st.size() < 4 || std::vector<std::string>(st.begin(), st.begin() + 4) != want)) fail = 12;
        cli.stop();
        if (conn >= 0) close(conn);
    }
    // one query per interface that can broadcast (vt0, vt1; never lo)
    if (!fail && (queries < 1 || bad_query)) fail = 13;
    // the locator's socket is gone again
    int fds_after = 0;
    for (int fd = 0; fd < 1024; fd++) fds_after += fcntl(fd, F_GETFD) != -1;
    if (!fail && fds_after != fds_before) fail = 14;

    // without the real gateway only the rogue answers: nothing is taken
    done = true;
    gw.join();
    if (!fail) {
        done = false;
        std::thread rogue([&] {
            while (!done) {
                pollfd p{query_fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                uint8_t q[64];
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                recvfrom(query_fd, q, sizeof q, 0, reinterpret_cast<sockaddr *>(&from), &fl);
                uint8_t reply[30] = {0x00, 0x00, 0x00, 0xF7};
                sendto(rogue_fd, reply, 30, 0, reinterpret_cast<sockaddr *>(&from), fl);
            }
        });
        comm_port_st *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->flags = CPORT_T_TCPCLIENT | CPORT_F_AUTODETECT;
        if (commPortInit(p, nullptr) != 0) fail = 15;
        p->detect_idle_window = 1;
        p->detect_retry = 1;
        std::thread stopper([&] {
            usleep(900000); // a few rounds at time scale 4
            commPortRequestStop(p, 1);
        });
        int rc = commPortFindSeaSmart(p);
        stopper.join();
        if (!fail && rc != 0) fail = 16;
        if (!fail && ((p->flags & CPORT_F_ADDR) || p->addr != 0)) fail = 17;
        commPortFree(p);
        done = true;
        rogue.join();
    }
    done = true;
    return fail;
}

} // namespace

TEST(SeaSmart, LocatorFindsTheGatewayInANamespaceOfItsOwn)
{
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(locator_child());
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NS_SKIP) GTEST_SKIP() << "network namespaces are not available here";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "locator check failed at step " << WEXITSTATUS(status);
}
