/*
 * Checks the building blocks that port threads rely on, without running a whole port: cutting
 * bytes into NMEA lines or Actisense frames, port records and their defaults, stop requests,
 * output rounds and the handling of failed accepts. In the framing tests bytes go through rx,
 * which carries an unfinished line or frame from one call to the next, and results are read back
 * from the central event queue. That queue is shared by the tests, so it is drained around each
 * fixture test and between table cases. The stop tests first need a descriptor from
 * commPortOpenStop, and commPortThreadEnd gives it up again. Several tests run a table of cases
 * against one port and must therefore put its state back after each case.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "gps/cport.h"
#include "gps/cport_test_seams.h"
#include "port_test_util.h"

using vt_test::received_st;

namespace {

// Gives each test a completed file port and an empty receive buffer. The index 7 has no meaning of
// its own; it is what the tests expect to find as the source of posted events.
struct PortFixture : ::testing::Test {
    comm_port_st *port = nullptr;
    data_buf_st rx{};
    void SetUp() override
    {
        // The queue must exist before the port is made, and it is emptied here so that nothing an
        // earlier test left behind is counted.
        vt_test::central_queue_init();
        vt_test::drain_events();
        port = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        port->flags = CPORT_F_IN | CPORT_T_FILE;
        port->path = strdup("/nonexistent/log.nmea");
        port->index = 7;
        ASSERT_EQ(0, commPortInit(port, nullptr));
    }
    void TearDown() override
    {
        portRxFree(&rx);
        commPortFree(port);
        vt_test::drain_events();
    }
    // Returns the number of lines framed, not the number of events posted; the two differ when a
    // line is malformed or the queue is full. A max of -1 sets no limit. Bytes after the last LF
    // stay in rx for the next call.
    int feed_lines(const std::string &s, int max = -1)
    {
        return portProcessNMEAData(port, &rx, reinterpret_cast<const uint8_t *>(s.data()), (int)s.size(), max);
    }
    int feed_act(const std::vector<uint8_t> &b, int max = -1)
    {
        return portProcessActisenseData(port, &rx, b.data(), (int)b.size(), max);
    }
    // Takes everything out of the central queue and leaves out state changes, so a test sees
    // received data alone. As the call empties the queue, some tests also use it just to discard
    // leftovers.
    std::vector<received_st> events()
    {
        std::vector<received_st> out;
        for (auto &e : vt_test::drain_events())
            if (!(e.type & EVT_STATE)) out.push_back(e);
        return out;
    }
};

// Takes ints so that values such as 0xA0 need no cast in the tables, and appends byte by byte so
// that a zero byte does not end the string.
std::string bytes(std::initializer_list<int> l)
{
    std::string s;
    for (int c : l) s.push_back((char)c);
    return s;
}

} // namespace

TEST_F(PortFixture, LineSplitOverTwoReadsGivesOneEventAfterTheSecond)
{
    std::string gll = "$GPGLL,5057.970,N,00146.110,E,142451,A*27XXXXXXX\r\n";
    ASSERT_EQ(50u, gll.size());
    EXPECT_EQ(0, feed_lines(gll.substr(0, 20)));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(1, feed_lines(gll.substr(20)));
    auto ev = events();
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(gll, ev[0].data);
    EXPECT_EQ(EVT_RX, ev[0].type);
    EXPECT_EQ(7, ev[0].source);
    // A completed line leaves nothing behind: the 20 bytes kept from the first read and the 30 of
    // the second went out as one event.
    EXPECT_EQ(0, rx.len);
}

TEST_F(PortFixture, LineCases)
{
    struct Case {
        const char *what;
        std::string input;
        std::vector<std::string> lines;
    };
    // These lengths lie around the limit of 512 bytes before the LF. Despite its name s600 holds
    // 599 bytes: the first 512 are thrown away, the remaining 87 start a new line, and with the LF
    // that makes 88. With 513 bytes a single y is left before the LF.
    std::string s600(599, 'x');
    std::string s513(513, 'y');
    std::string s512(512, 'z');
    std::vector<Case> cases = {
        {"stray bytes become part of the next line", "ab$GPHDT,1.0,T*1B\r\n", {"ab$GPHDT,1.0,T*1B\r\n"}},
        {"599 bytes then LF: the 513th byte opens an 88-byte line", s600 + "\n", {std::string(87, 'x') + "\n"}},
        {"LF 512 bytes after the first byte is accepted", s512 + "\n", {s512 + "\n"}},
        {"LF 513 bytes after the first byte is not", s513 + "\n", {"y\n"}},
        {"a lone LF is a line", "\n\n", {"\n", "\n"}},
        {"CR stays before the LF", "A\r\nB\n", {"A\r\n", "B\n"}},
        {"no LF: nothing yet", "$GPGGA,1,2,3", {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The reset forgets a partial line, so a case that ends without LF cannot run into the one
        // after it.
        portFrameReset(&rx);
        events();
        EXPECT_EQ((int)c.lines.size(), feed_lines(c.input));
        auto ev = events();
        ASSERT_EQ(c.lines.size(), ev.size());
        for (size_t i = 0; i < ev.size(); i++) EXPECT_EQ(c.lines[i], ev[i].data);
    }
}

TEST_F(PortFixture, LongStreamWithoutLineEndsKeepsTheBufferBounded)
{
    // Fifty rounds of 4096 bytes make 204,800 bytes without a line end. What is held must stay
    // within one line's limit, and overlong data is dropped without posting any part of it.
    std::string junk(4096, 'q');
    for (int i = 0; i < 50; i++) feed_lines(junk);
    EXPECT_LE(rx.len, 512);
    EXPECT_LE(rx.cap, 2048);
    EXPECT_TRUE(events().empty());
}

TEST_F(PortFixture, ChunkingDoesNotChangeTheLines)
{
    // The fixed seed makes the same stream and the same cuts on every run, so a failure can be
    // repeated.
    std::mt19937 rng(42);
    std::string stream;
    for (int i = 0; i < 300; i++) {
        int kind = (int)(rng() % 5);
        // About one line in five is made of up to 899 letters. Those above 512 take the path that
        // drops the start of a line, which must give the same result wherever the reads are cut.
        if (kind == 0)
            stream += std::string(rng() % 900, 'L') + "\n";
        else
            stream += vt_test::nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,," + std::to_string(i));
    }
    std::vector<std::string> whole, chunked;
    ASSERT_GT(feed_lines(stream), 0);
    for (auto &e : events()) whole.push_back(e.data);
    portFrameReset(&rx);
    size_t pos = 0;
    while (pos < stream.size()) {
        // The length may come out as 0. That is wanted: an empty read must change nothing, and the
        // loop simply draws again.
        size_t n = std::min<size_t>(rng() % 700, stream.size() - pos);
        feed_lines(stream.substr(pos, n));
        pos += n;
    }
    for (auto &e : events()) chunked.push_back(e.data);
    EXPECT_EQ(whole, chunked);
    for (auto &l : whole) {
        // The longest line is 512 bytes plus its LF.
        EXPECT_LE(l.size(), 513u);
        EXPECT_EQ('\n', l.back());
    }
}

TEST_F(PortFixture, MaxLimitsLinesPerCallAndKeepsTheRest)
{
    std::string s;
    for (int i = 0; i < 30; i++) s += "$L" + std::to_string(i) + "\r\n";
    EXPECT_EQ(20, feed_lines(s, 20));
    auto ev = events();
    ASSERT_EQ(20u, ev.size());
    EXPECT_EQ("$L19\r\n", ev[19].data);
    EXPECT_EQ(10, portProcessNMEAData(port, &rx, nullptr, 0, 20));
    ev = events();
    ASSERT_EQ(10u, ev.size());
    EXPECT_EQ("$L20\r\n", ev[0].data);
    EXPECT_EQ(0, portProcessNMEAData(port, &rx, nullptr, 0, 20));
}

// A null pointer is an error only together with a length above 0. An empty line given to
// auxSendNMEAEvent has a code of its own, -30, apart from the -1 for a missing port.
TEST_F(PortFixture, FramingArgumentErrors)
{
    uint8_t b = 'x';
    EXPECT_EQ(-1, portProcessNMEAData(nullptr, &rx, &b, 1, -1));
    EXPECT_EQ(-1, portProcessNMEAData(port, nullptr, &b, 1, -1));
    EXPECT_EQ(-1, portProcessNMEAData(port, &rx, nullptr, 1, -1));
    EXPECT_EQ(-1, portProcessNMEAData(port, &rx, &b, -1, -1));
    EXPECT_EQ(-1, portProcessActisenseData(port, &rx, nullptr, 3, -1));
    EXPECT_EQ(0, portProcessActisenseData(port, &rx, nullptr, 0, -1));
    EXPECT_EQ(-1, auxSendNMEAEvent(nullptr, &b, 1));
    EXPECT_EQ(-30, auxSendNMEAEvent(port, &b, 0));
}

TEST_F(PortFixture, HexTextLines)
{
    // A line of the form AS[hex] becomes a binary NMEA 2000 event, two digits to a byte. Empty
    // text, an odd number of digits, a character that is not a hex digit and a missing bracket all
    // give -17 and post nothing.
    struct Case {
        const char *line;
        int rc;
        std::string payload;
    };
    std::vector<Case> cases = {
        {"AS[0102A0FF]\r\n", 0, bytes({0x01, 0x02, 0xA0, 0xFF})},
        {"AS[0102]junk]\r\n", -17, ""}, // the last ']' closes the text
        {"AS[]\r\n", -17, ""},
        {"AS[0102A0FF\r\n", -17, ""},
        {"AS[0]\r\n", -17, ""},
        {"AS[0G]\r\n", -17, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::string l = c.line;
        EXPECT_EQ(c.rc, auxSendNMEAEvent(port, reinterpret_cast<const uint8_t *>(l.data()), (int)l.size()));
        auto ev = events();
        if (c.rc == 0) {
            ASSERT_EQ(1u, ev.size());
            EXPECT_EQ(EVT_RX | EVT_N2K, ev[0].type);
            EXPECT_EQ(c.payload, ev[0].data);
        } else {
            EXPECT_TRUE(ev.empty());
        }
    }
    // through the framer: the malformed line is dropped, the next one stays
    EXPECT_EQ(2, feed_lines("AS[]\r\nAS[10]\r\n"));
    auto ev = events();
    // The framer returned 2 for two framed lines, yet one event came: its return value does not
    // tell how many lines were accepted.
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(bytes({0x10}), ev[0].data);
}

TEST_F(PortFixture, ActisenseFrames)
{
    port->flags |= CPORT_F_ACTISENSE;
    struct Case {
        const char *what;
        std::vector<std::vector<uint8_t>> chunks;
        std::vector<std::string> frames;
    };
    // Bodies of 510 and 511 bytes, on either side of the limit, with two bytes of start mark and
    // two of end mark around them. The first vector is thus 514 bytes long, its end mark at 512
    // and 513. The filler 0x55 is not the DLE, so nothing needs doubling.
    std::vector<uint8_t> big(2 + 510 + 2, 0x55), bigger(2 + 511 + 2, 0x55);
    big[0] = bigger[0] = 0x10;
    big[1] = bigger[1] = 0x02;
    big[512] = bigger[513] = 0x10;
    big[513] = bigger[514] = 0x03;
    // Inside a frame 10 10 stands for one data byte 10, and 10 03 ends the frame. In A0 10 10 03
    // 10 03 the first pair gives 10, the 03 after it is plain data, and the last pair ends the
    // frame: A0 10 03. The framer must also remember a DLE that was the last byte of a read, since
    // its meaning depends on the first byte of the next.
    std::vector<Case> cases = {
        // a stuffed DLE followed by 03 is data, not the end of the frame
        {"escaped DLE before 03", {{0x10, 0x02, 0xA0, 0x10, 0x10, 0x03, 0x10, 0x03}}, {bytes({0xA0, 0x10, 0x03})}},
        {"DLE STX split across reads", {{0x55, 0x10}, {0x02, 0x01, 0x02, 0x10, 0x03}}, {bytes({0x01, 0x02})}},
        {"trailing DLE inside a frame", {{0x10, 0x02, 0x01, 0x10}, {0x10, 0x02, 0x10, 0x03}},
         {bytes({0x01, 0x10, 0x02})}},
        {"DLE ETX split across reads", {{0x10, 0x02, 0x07, 0x10}, {0x03}}, {bytes({0x07})}},
        {"DLE STX inside a frame starts it afresh", {{0x10, 0x02, 0x01, 0x02, 0x10, 0x02, 0x05, 0x10, 0x03}},
         {bytes({0x05})}},
        {"bytes between frames are ignored",
         {{0x01, 0x03, 0x10, 0x02, 0x09, 0x10, 0x03, 0x44, 0x10, 0x10, 0x02, 0x0A, 0x10, 0x03}},
         {bytes({0x09}), bytes({0x0A})}},
        {"DLE with another byte inside a frame drops it", {{0x10, 0x02, 0x01, 0x10, 0x41, 0x10, 0x03}}, {}},
        {"an empty frame is dropped", {{0x10, 0x02, 0x10, 0x03}}, {}},
        {"510-byte body is kept", {big}, {std::string(510, 0x55)}},
        {"511-byte body is dropped", {bigger}, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        portFrameReset(&rx);
        events();
        int posted = 0;
        // The counts are added up over the reads of a case, because a read that ends inside a
        // frame returns 0 and the frame is counted by the read that completes it.
        for (auto &ch : c.chunks) posted += feed_act(ch);
        EXPECT_EQ((int)c.frames.size(), posted);
        auto ev = events();
        ASSERT_EQ(c.frames.size(), ev.size());
        for (size_t i = 0; i < ev.size(); i++) {
            EXPECT_EQ(c.frames[i], ev[i].data);
            EXPECT_EQ(EVT_RX | EVT_N2K, ev[i].type);
            EXPECT_EQ(7, ev[i].source);
        }
    }
}

TEST_F(PortFixture, ActisenseMaxKeepsTheRestForTheNextCall)
{
    port->flags |= CPORT_F_ACTISENSE;
    std::vector<uint8_t> s;
    for (int i = 0; i < 5; i++) {
        // The body is the number i and one DLE, sent doubled, so unstuffing is also checked on
        // frames that had to wait in rx.
        std::vector<uint8_t> f = {0x10, 0x02, (uint8_t)i, 0x10, 0x10, 0x10, 0x03};
        s.insert(s.end(), f.begin(), f.end());
    }
    EXPECT_EQ(2, feed_act(s, 2));
    EXPECT_EQ(2, portProcessActisenseData(port, &rx, nullptr, 0, 2));
    std::vector<uint8_t> tail = {0x10, 0x02, 0x09, 0x10, 0x03};
    // One frame of the first five is still waiting. It goes out before the new one, so the limit
    // of 2 is just reached and the order is kept.
    EXPECT_EQ(2, feed_act(tail, 2));
    EXPECT_EQ(0, feed_act({}, 2));
    auto ev = events();
    ASSERT_EQ(6u, ev.size());
    for (int i = 0; i < 5; i++) EXPECT_EQ(bytes({i, 0x10}), ev[(size_t)i].data);
    EXPECT_EQ(bytes({0x09}), ev[5].data);
}

TEST(CPortRecord, InitChecksAndDefaults)
{
    struct Case {
        const char *what;
        uint32_t flags;
        const char *path;
        int rc;
    };
    // A serial, file or TCP client port needs to know where to connect, or gets -12; an empty path
    // counts as none. Autodetect lifts this for serial and TCP client ports, as the target is
    // found later. Exactly one type bit must be set, otherwise the result is -1.
    std::vector<Case> cases = {
        {"serial without path", CPORT_T_SERIAL | CPORT_F_IN, nullptr, -12},
        {"serial with empty path", CPORT_T_SERIAL | CPORT_F_IN, "", -12},
        {"serial autodetect without path", CPORT_T_SERIAL | CPORT_F_IN | CPORT_F_AUTODETECT, nullptr, 0},
        {"file without path", CPORT_T_FILE | CPORT_F_IN, nullptr, -12},
        {"TCP client without address", CPORT_T_TCPCLIENT | CPORT_F_IN, nullptr, -12},
        {"TCP client autodetect without address", CPORT_T_TCPCLIENT | CPORT_F_IN | CPORT_F_AUTODETECT, nullptr, 0},
        {"no type", CPORT_F_IN, nullptr, -1},
        {"two types", CPORT_T_SERIAL | CPORT_T_TCP, "/dev/x", -1},
        {"UDP receiver", CPORT_T_UDP | CPORT_F_IN, nullptr, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->flags = c.flags;
        if (c.path) p->path = strdup(c.path);
        EXPECT_EQ(c.rc, commPortInit(p, nullptr));
        if (c.rc == 0) {
            EXPECT_EQ(PORT_STATE_OFF, p->state);
            ASSERT_NE(nullptr, p->out_queue);
            EXPECT_EQ(200, p->out_queue->max_events);
        }
        // A record that commPortInit refused is released the same way as a good one.
        commPortFree(p);
    }

    auto *s = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    s->flags = CPORT_T_SERIAL | CPORT_F_IN | CPORT_F_AUTODETECT;
    // Fields set before commPortInit are kept, and those left at 0 get their defaults: retry_delay
    // stays 3 while nodata_timeout becomes 60. The value in maxq becomes the output queue's limit
    // in place of 200.
    s->retry_delay = 3;
    s->maxq = 50;
    ASSERT_EQ(0, commPortInit(s, nullptr));
    EXPECT_EQ(4800, s->speed);
    EXPECT_EQ(3, s->retry_delay);
    EXPECT_EQ(60, s->nodata_timeout);
    EXPECT_EQ(5, s->detect_retry);
    EXPECT_EQ(2, s->detect_idle_window);
    EXPECT_EQ(8, s->detect_data_window);
    EXPECT_EQ(50, s->out_queue->max_events);
    commPortFree(s);

    auto *t = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    t->flags = CPORT_T_TCPCLIENT | CPORT_F_IN | CPORT_F_AUTODETECT;
    ASSERT_EQ(0, commPortInit(t, nullptr));
    EXPECT_EQ(0, t->port); // the gateway locator sets it
    EXPECT_EQ(10, t->connect_timeout);
    commPortFree(t);

    auto *sh = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    sh->flags = CPORT_T_SHCOM;
    ASSERT_EQ(0, commPortInit(sh, nullptr));
    // This port type needs no address from the caller. It gets loopback with a default port, and
    // the address flag is set as if one had been given.
    EXPECT_EQ(12344, sh->port);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), sh->addr);
    EXPECT_TRUE(sh->flags & CPORT_F_ADDR);
    commPortFree(sh);

    EXPECT_EQ(-1, commPortInit(nullptr, nullptr));
    EXPECT_EQ(-1, commPortFree(nullptr));
}

TEST(CPortRecord, StateNames)
{
    // Each state is a bit of its own, so 0, a mix of two bits such as 3, and a bit beyond the last
    // state have no name. The function still returns a string for them, never null.
    std::vector<std::pair<uint32_t, const char *>> names = {
        {1, "Off"},       {2, "Initializing"}, {4, "Running"},   {8, "Overrun"},  {16, "Failed"},
        {32, "Connecting"}, {64, "Waiting"},   {128, "Detecting"}, {256, "Blocked"}, {0, "unknown"},
        {3, "unknown"},   {512, "unknown"}};
    for (auto &n : names) EXPECT_STREQ(n.second, commPortState2Name(n.first)) << n.first;
}

// The stop descriptor is readable exactly while a stop is requested, and a
// request ends the runners' waits however long they were meant to last.
TEST_F(PortFixture, StopRequestWakesEveryKindOfWait)
{
    // A poll with timeout 0 only looks. It takes nothing from the descriptor, so checking does not
    // change what a later wait sees.
    auto readable = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    };
    // A port without a thread holds no descriptor; one is made for a thread.
    EXPECT_EQ(-1, commPortStopFd(port));
    ASSERT_EQ(0, commPortOpenStop(port));
    int fd = commPortStopFd(port);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readable(fd));
    // Asking twice is the same as asking once: the single withdrawal below makes the descriptor
    // unreadable again. Requests are not counted.
    commPortRequestStop(port, 1);
    commPortRequestStop(port, 1);
    EXPECT_TRUE(readable(fd));
    EXPECT_EQ(1, portWaitMs(port, 600000)); // already stopped: no wait at all
    commPortRequestStop(port, 0);           // a new start
    EXPECT_FALSE(readable(fd));
    // A wait that runs its full time returns 0, one ended by a stop returns 1.
    EXPECT_EQ(0, portWaitMs(port, 1));

    // A record that was never completed has no descriptor.
    auto *bare = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    EXPECT_EQ(-1, commPortStopFd(bare));
    free(bare);

    struct Case {
        const char *what;
        std::function<int()> wait; // returns what the wait reported
        int expect;
    };
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv)); // a socket that stays silent
    const Case cases[] = {
        {"portWaitMs", [&] { return portWaitMs(port, 600000); }, 1},
        {"portWaitSeconds", [&] { return portWaitSeconds(port, 600); }, 1},
        {"portPollStop on a silent socket",
         [&] {
             // The second slot is left free for the stop descriptor, which portPollStop adds
             // itself. Its result counts the caller's own sockets, so a wait ended by a stop gives
             // 0 here and not 1.
             pollfd p[2] = {{sv[0], POLLIN, 0}, {}};
             return portPollStop(port, p, pollSlots(p), 1, -1);
         },
         0},
        {"output queue's signal",
         [&] {
             // This wait does not look at the stop descriptor at all. It ends because a stop
             // request also signals the output queue, and the stop word read afterwards shows why
             // it ended.
             thr_event_timedwait_ms(&port->out_queue->signal, 600000);
             return commPortStopRequested(port);
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        commPortRequestStop(port, 0);
        thr_event_timedwait_ms(&port->out_queue->signal, 0); // nothing left over
        // No wait returns -100, so it would show up if nothing had been stored. The thread stores
        // got before done, so once done is seen the result is there.
        std::atomic<int> got{-100};
        std::atomic<bool> done{false};
        std::thread t([&] {
            got = c.wait();
            done = true;
        });
        usleep(20000); // most likely asleep by now; either way the wait must end
        EXPECT_FALSE(done.load());
        commPortRequestStop(port, 1);
        ASSERT_TRUE(vt_test::wait_for([&] { return done.load(); }));
        t.join();
        EXPECT_EQ(c.expect, got.load());
    }
    close(sv[0]);
    close(sv[1]);
    commPortRequestStop(port, 0);
    // The thread's end takes the descriptor with it.
    commPortThreadEnd(port);
    EXPECT_EQ(-1, commPortStopFd(port));
    // fcntl fails on a closed descriptor. Nothing in this test opens another one after the end of
    // the thread, so the old number cannot have been taken again.
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));
}

// Each entry of the stop descriptor's state when the thread comes to its
// first wait: a stop asked before the descriptor was made, after it, or
// withdrawn by a new start.
TEST_F(PortFixture, AStopAskedBeforeTheThreadStartsIsSeenByItsFirstWait)
{
    struct Case {
        const char *what;
        std::vector<int> before_open, after_open; // stop words asked, in order
        int stopped;
    };
    const Case cases[] = {
        {"stop, then the descriptor", {1}, {}, 1},
        {"descriptor, then stop", {}, {1}, 1},
        {"stop withdrawn before the descriptor", {1, 0}, {}, 0},
        {"stop withdrawn after the descriptor", {1}, {0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int s : c.before_open) commPortRequestStop(port, s);
        ASSERT_EQ(0, commPortOpenStop(port));
        for (int s : c.after_open) commPortRequestStop(port, s);
        // The single slot is for the stop descriptor, with no socket of the caller's. When a stop
        // is expected the wait may last ten seconds, but should end at once.
        pollfd p[1] = {};
        // only the descriptor can end a wait on nothing else
        EXPECT_EQ(0, portPollStop(port, p, pollSlots(p), 0, c.stopped ? 10000 : 0));
        // portPollStop returned 0 whether it was stopped or timed out, so the descriptor itself
        // decides. For a stopped case it must still be readable: a wait does not use the request
        // up.
        pollfd sp{commPortStopFd(port), POLLIN, 0};
        EXPECT_EQ(c.stopped, poll(&sp, 1, 0));
        // Closing the descriptor and clearing the stop word lets the next case start without
        // either.
        commPortThreadEnd(port);
        commPortRequestStop(port, 0);
    }
}

TEST_F(PortFixture, PollWithoutRoomForTheStopDescriptorIsRefused)
{
    ASSERT_EQ(0, commPortOpenStop(port));
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    // With a byte waiting, the socket is ready. The refused call must therefore fail because of
    // the missing slot and not return the ready socket.
    ASSERT_EQ(1, write(sv[1], "x", 1));
    pollfd p[2] = {{sv[0], POLLIN, 0}, {-1, 0, 0}};
    errno = 0;
    EXPECT_EQ(-1, portPollStop(port, p, 1, 1, 0));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, p[1].fd); // nothing written past the given size
    EXPECT_EQ(1, portPollStop(port, p, pollSlots(p), 1, 0));
    close(sv[0]);
    close(sv[1]);
    commPortThreadEnd(port);
}

TEST_F(PortFixture, StateSetPostsAStateEvent)
{
    EXPECT_EQ(0, commPortStateSet(port, PORT_STATE_RUNNING));
    EXPECT_EQ(PORT_STATE_RUNNING, commPortGetState(port));
    // The raw drain is used here because the fixture's events() would filter out the very event
    // being checked.
    auto ev = vt_test::drain_events();
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(EVT_STATE, ev[0].type);
    EXPECT_EQ(7, ev[0].source);

    // The second argument is the new state and the third the one the port must be in. The port is
    // Running, not Off, so nothing changes and -12 comes back. Unlike commPortStateSet, a
    // successful change made this way posts no event.
    EXPECT_EQ(-12, commPortStateTestSet(port, PORT_STATE_FAILED, PORT_STATE_OFF));
    EXPECT_EQ(PORT_STATE_RUNNING, port->state);
    EXPECT_EQ(0, commPortStateTestSet(port, PORT_STATE_FAILED, PORT_STATE_RUNNING));
    EXPECT_EQ(PORT_STATE_FAILED, port->state);
    EXPECT_TRUE(vt_test::drain_events().empty());
}

TEST_F(PortFixture, DetectedPathKeepsTheOldStringAlive)
{
    const char *old = port->path; // as a reader on another thread might hold it
    ASSERT_EQ(0, commPortSetDetected(port, "/dev/ttyUSB3", 38400, 0, 1));
    EXPECT_STREQ("/nonexistent/log.nmea", old); // still readable (ASan would object otherwise)
    char *path = nullptr;
    int speed = 0, fc = -1;
    uint32_t flags = 0;
    // The path handed out is the caller's own and has to be freed. fc starts at -1 so that the 0
    // checked below must have been written by the call.
    ASSERT_EQ(0, commPortGetSerial(port, &path, &speed, &fc, &flags));
    EXPECT_STREQ("/dev/ttyUSB3", path);
    EXPECT_EQ(38400, speed);
    EXPECT_EQ(0, fc);
    EXPECT_TRUE(flags & CPORT_F_ACTISENSE);
    free(path);
    // The last argument sets or clears the Actisense flag, so a later detection with 0 takes back
    // what the first one set.
    ASSERT_EQ(0, commPortSetDetected(port, "/dev/ttyUSB3", 4800, 0, 0));
    EXPECT_FALSE(commPortGetFlags(port) & CPORT_F_ACTISENSE);
}

namespace {
// Plays the device for portOutputRound. per_call limits how many bytes one call takes, which
// produces short writes. fail_after is the number of calls that still succeed before -18 is
// returned; at -1 no call fails.
struct chunk_writer {
    std::string got;
    int per_call;
    int fail_after = -1;
    static int fn(void *ctx, const uint8_t *b, int n)
    {
        auto *w = static_cast<chunk_writer *>(ctx);
        if (w->fail_after == 0) return -18;
        if (w->fail_after > 0) w->fail_after--;
        int k = std::min(n, w->per_call);
        w->got.append(reinterpret_cast<const char *>(b), (size_t)k);
        return k;
    }
};
void queue_line(comm_port_st *p, const std::string &s)
{
    comm_event_st *ev = evtGetFree();
    ev->type = EVT_RX;
    ev->source = 1;
    ev->data.len = 0;
    // The event may come with a buffer that is too small, so it is grown to hold the text and a
    // closing NUL. The NUL is copied but not counted in len, and so is not sent.
    if (ev->data.cap < s.size() + 1) {
        ev->data.data = static_cast<uint8_t *>(realloc(ev->data.data, s.size() + 1));
        ev->data.cap = (uint16_t)(s.size() + 1);
    }
    memcpy(ev->data.data, s.data(), s.size() + 1);
    ev->data.len = (uint16_t)s.size();
    ASSERT_EQ(0, evtSendTo(p->out_queue, ev));
}
} // namespace

TEST_F(PortFixture, OutputRoundFinishesAStartedEventFirst)
{
    for (int i = 0; i < 25; i++) queue_line(port, "$LINE" + std::to_string(i) + "\r\n");
    port_out_st out{};
    chunk_writer w{"", 1000};
    int blocked = 0;
    // One round sends at most 20 events, so 5 of the 25 stay queued.
    EXPECT_EQ(20, portOutputRound(port, &out, chunk_writer::fn, &w, &blocked));
    EXPECT_EQ(0, blocked);
    EXPECT_EQ(5, port->out_queue->count);
    // now the device takes only 3 bytes per call
    w.per_call = 3;
    EXPECT_EQ(0, portOutputRound(port, &out, chunk_writer::fn, &w, &blocked));
    EXPECT_EQ(1, blocked);
    ASSERT_NE(nullptr, out.ev);
    EXPECT_EQ(3, out.off);
    w.per_call = 1000;
    EXPECT_EQ(5, portOutputRound(port, &out, chunk_writer::fn, &w, &blocked));
    std::string expect;
    for (int i = 0; i < 25; i++) expect += "$LINE" + std::to_string(i) + "\r\n";
    EXPECT_EQ(expect, w.got);
    EXPECT_EQ(nullptr, out.ev);

    queue_line(port, "$ERR\r\n");
    w.fail_after = 0;
    // After a write error the started event is given up, so its rest cannot go out at the start of
    // a new connection. The blocked pointer may be null.
    EXPECT_EQ(-18, portOutputRound(port, &out, chunk_writer::fn, &w, nullptr));
    EXPECT_EQ(nullptr, out.ev);
}

// The lines of one read reach the central queue together and in order; at
// the queue's limit the newest of them are dropped, as one post each would.
TEST_F(PortFixture, OneReadsLinesArePostedTogetherAndTheNewestDroppedAtTheLimit)
{
    struct Case {
        int limit, queued, lines, kept;
    } cases[] = {
        {0, 0, 700, 700},       // more than one batch's worth: posted in parts, in order
        {1000, 0, 40, 40},
        {1000, 980, 40, 20},    // crosses the limit
        {1000, 1000, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " queued " << c.queued);
        // A limit of 0 means no limit. With 1000 allowed and 980 queued, a read of 40 lines has
        // room for 20, and the other 20 are counted as dropped.
        evtQueueSetMaxEvents(oneQueue, c.limit);
        for (int i = 0; i < c.queued; i++) ASSERT_EQ(0, auxSendNMEAEvent(port, reinterpret_cast<const uint8_t *>("$X\n"), 3));
        // The counter runs on from case to case, so only its growth is compared.
        uint64_t dropped = oneQueue->dropped;
        std::string read;
        for (int i = 0; i < c.lines; i++) read += "$GPTXT," + std::to_string(i) + "\r\n";
        EXPECT_EQ(c.lines, feed_lines(read));
        EXPECT_EQ(uint64_t(c.lines - c.kept), oneQueue->dropped - dropped);
        auto ev = events();
        ASSERT_EQ(size_t(c.queued + c.kept), ev.size());
        for (int i = 0; i < c.kept; i++) EXPECT_EQ("$GPTXT," + std::to_string(i) + "\r\n", ev[size_t(c.queued + i)].data);
    }
    // The central queue is used by other tests too, so the limit must not stay.
    evtQueueSetMaxEvents(oneQueue, 0);
}

// Accept failures come in episodes: the first failure is said, the rest of
// its episode is not, and each failure rests the listening socket for the
// back-off. An episode ends when a connection is taken or none waits.
// Without a free descriptor accept() fails even when nothing waits: right
// after a connection was taken, that begins no episode.
TEST(AcceptEpisodes, AFailureIsSaidOncePerEpisodeAndRestsTheListeningSocket)
{
    // Ten minutes is far longer than the test runs, so no rest ends on its own while the steps and
    // the first waits are checked.
    portSetAcceptBackoff(600000);
    struct Step {
        bool wait;  // a wait (a new look at the socket) comes first
        int fd, err;
        port_accept_rc result;
        int say;
    } steps[] = {
        {true, -1, EMFILE, PORT_ACCEPT_FAILED, 1},             // begins: said
        {true, -1, EMFILE, PORT_ACCEPT_FAILED, 0},             // goes on
        {false, -1, EINTR, PORT_ACCEPT_AGAIN, 0},              // try again at once
        {true, -1, ENFILE, PORT_ACCEPT_FAILED, 0},
        {true, 7, 0, PORT_ACCEPT_TAKEN, 0},                    // a connection taken ends it
        {false, -1, EMFILE, PORT_ACCEPT_DONE, 0},              // nothing known to wait: quiet
        {true, -1, EMFILE, PORT_ACCEPT_FAILED, 1},             // one that waits: a new episode
        {true, -1, EAGAIN, PORT_ACCEPT_DONE, 0},               // none waits any more: ends it
        {true, -1, ENOBUFS, PORT_ACCEPT_FAILED, 1},
        {false, -1, ECONNABORTED, PORT_ACCEPT_AGAIN, 0},       // that one went away: the next
    };
    port_accept_st a{};
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        SCOPED_TRACE(i);
        const Step &s = steps[i];
        // The watch call marks a new look at the socket. Without it, a failure right after a taken
        // connection says nothing about anyone waiting, which is why the same EMFILE gives DONE in
        // step 5 and FAILED in step 6.
        if (s.wait) portAcceptWatch(&a, nullptr);
        // Starting at -1 shows that say is written on every call, also when there is nothing to
        // report.
        int say = -1;
        EXPECT_EQ(s.result, portAcceptResult(&a, s.fd, s.err, &say));
        EXPECT_EQ(s.say, say);
    }

    // The failure rests the socket: it is left out of the waits, whose time
    // ends with the back-off at the latest.
    int wait = -1;
    // A result of 0 means the socket is not to be polled now. The wait of -1, without end, is cut
    // to what is left of the back-off, as nothing else would wake the caller to try again.
    EXPECT_EQ(0, portAcceptWatch(&a, &wait));
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 600000);
    // A wait that is already shorter than the back-off is left as it is.
    wait = 100;
    EXPECT_EQ(0, portAcceptWatch(&a, &wait));
    EXPECT_EQ(100, wait);
    // A short back-off ends by itself; then the socket is watched again.
    portSetAcceptBackoff(5);
    // A new failure starts the rest anew with the back-off now set, so 5 ms replace what was left
    // of the ten minutes.
    EXPECT_EQ(PORT_ACCEPT_FAILED, portAcceptResult(&a, -1, EMFILE, nullptr));
    EXPECT_TRUE(vt_test::wait_for([&] { return portAcceptWatch(&a, &wait) == 1; }));
    // Once the rest is over the caller's wait is no longer shortened.
    wait = 250;
    EXPECT_EQ(1, portAcceptWatch(&a, &wait));
    EXPECT_EQ(250, wait);
    portSetAcceptBackoff(0);
}
