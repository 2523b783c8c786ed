#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "gps/comls.h"
#include "gps/cport.h"
#include "gps/siolight.h"
#include "child_status_util.h"
#include "port_test_util.h"
#include "util/strutil.h"

using vt_test::log_capture;
using vt_test::pty_pair;
using vt_test::rm_tree;
using vt_test::received_st;

namespace {

std::vector<std::string> to_vec(char **list)
{
    std::vector<std::string> v;
    for (char **p = list; p && *p; p++) v.emplace_back(*p);
    return v;
}

void touch(const std::string &path)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

// A serial port record run by its own thread, as the port manager would.
struct serial_port {
    comm_port_st *p = nullptr;
    std::thread th;
    explicit serial_port(uint32_t flags, const std::string &path, int index = 3)
    {
        p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->flags = CPORT_T_SERIAL | flags;
        if (!path.empty()) p->path = strdup(path.c_str());
        p->index = index;
        p->retry_delay = 1;
    }
    int init() { return commPortInit(p, nullptr); }
    void start()
    {
        ASSERT_EQ(0, commPortOpenStop(p));
        th = std::thread([this] { commPortRunSIO(p); });
    }
    void stop()
    {
        if (!th.joinable()) return;
        commPortRequestStop(p, 1);
        EXPECT_EQ(0, thr_event_timedwait_ms(&p->end_event, vt_test::patience_ms()));
        th.join();
        EXPECT_EQ(PORT_STATE_OFF, commPortGetState(p));
    }
    ~serial_port()
    {
        stop();
        commPortFree(p);
    }
    // The port's states in the order it took them, from the log.
    std::vector<std::string> states() const { return vt_test::port_states(p->index); }
    bool wait_state(uint32_t st) const
    {
        return vt_test::wait_for([&] { return commPortGetState(p) == st; });
    }
    void queue_out(const std::string &s) const
    {
        comm_event_st *ev = evtGetFree();
        ASSERT_NE(nullptr, ev);
        ev->type = EVT_RX;
        ev->source = 1;
        ev->data.len = 0;
        ASSERT_EQ(0, evtBufAppend(&ev->data, s.data(), s.size()));
        evtSendTo(p->out_queue, ev);
    }
};

// Plays an instrument on a pty master until stopped: writes chunk every ms.
struct talker {
    std::atomic<bool> quit{false};
    std::thread th;
    talker(int master, std::string chunk, int every_ms = 5)
    {
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        th = std::thread([this, master, chunk, every_ms] {
            while (!quit) {
                (void)!::write(master, chunk.data(), chunk.size());
                usleep((useconds_t)every_ms * 1000);
            }
        });
    }
    ~talker()
    {
        quit = true;
        th.join();
    }
};

struct SerialFixture : ::testing::Test {
    log_capture logs;
    std::string dir;
    void SetUp() override
    {
        vt_test::central_queue_init();
        vt_test::drain_events();
        portSetTimeScale(1);
        dir = vt_test::mkdtemp_dir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(0, comPortListSetSource(dir.c_str(), nullptr));
    }
    void TearDown() override
    {
        comPortListSetSource(nullptr, nullptr);
        portSetTimeScale(1);
        portSetCheckInterval(0);
        rm_tree(dir);
    }
    std::string link_device(const std::string &name, const std::string &target) const
    {
        std::string l = dir + "/" + name;
        EXPECT_EQ(0, symlink(target.c_str(), l.c_str()));
        return l;
    }
};

std::string gga(int i)
{
    return vt_test::nmea("GPGGA,1235" + std::to_string(10 + i % 50) +
                         ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
}

std::string actisense_frame(uint8_t seq)
{
    // an N2K message from the gateway, with one byte that needs stuffing
    std::string f = {0x10, 0x02, (char)0x93, 0x13, 0x02, 0x01, (char)0xF8, 0x01, (char)seq, 0x10, 0x10, 0x44};
    f += std::string("\x10\x03", 2);
    return f;
}

} // namespace

TEST(ComLs, DeviceListFollowsLinuxNaming)
{
    std::string dir = vt_test::mkdtemp_dir();
    ASSERT_FALSE(dir.empty());
    for (const char *n : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM1", "ttyAMA0", "rfcomm0", "tty", "tty1", "ttyS999",
                          "console", "ptmx", "ttyUSB", "ttyUSB0x", "ttyprintk"})
        touch(dir + "/" + n);
    ASSERT_EQ(0, mkdir((dir + "/pts").c_str(), 0700));
    touch(dir + "/pts/0");
    ASSERT_EQ(0, mkdir((dir + "/serial").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir + "/serial/by-id").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir + "/elsewhere").c_str(), 0700));
    touch(dir + "/elsewhere/ttyX");
    // one link to a listed device (dropped), one to a device not listed (kept)
    ASSERT_EQ(0, symlink("../../ttyUSB0", (dir + "/serial/by-id/usb-FTDI_A").c_str()));
    ASSERT_EQ(0, symlink((dir + "/elsewhere/ttyX").c_str(), (dir + "/serial/by-id/usb-Other_B").c_str()));

    char **list = comPortListFrom(dir.c_str(), COMLS_DEFAULT_PATTERN);
    ASSERT_NE(nullptr, list);
    std::vector<std::string> expect = {dir + "/rfcomm0", dir + "/ttyACM1", dir + "/ttyAMA0", dir + "/ttyUSB0",
                                       dir + "/ttyUSB2", dir + "/ttyUSB10", dir + "/serial/by-id/usb-Other_B"};
    EXPECT_EQ(expect, to_vec(list));
    misc_freestrlist(list);

    // the folder and pattern of comPortList are injectable
    ASSERT_EQ(0, comPortListSetSource(dir.c_str(), "^ttyACM[0-9]+$"));
    list = comPortList();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ((std::vector<std::string>{dir + "/ttyACM1", dir + "/serial/by-id/usb-FTDI_A",
                                        dir + "/serial/by-id/usb-Other_B"}),
              to_vec(list));
    misc_freestrlist(list);
    EXPECT_EQ(-17, comPortListSetSource(dir.c_str(), "(unclosed"));
    ASSERT_EQ(0, comPortListSetSource(nullptr, nullptr));

    EXPECT_EQ(nullptr, comPortListFrom((dir + "/missing").c_str(), COMLS_DEFAULT_PATTERN));
    rm_tree(dir);
    list = comPortListFrom(dir.c_str(), COMLS_DEFAULT_PATTERN);
    EXPECT_EQ(nullptr, list);
}

TEST(ComLs, DetectionCountsIdsAndFrameBoundaries)
{
    struct Case {
        std::string data;
        int hits, boundaries;
    };
    std::vector<Case> cases = {
        {"$GPGGA,1*00\r\n$IIvhw,2*00\r\n", 2, 0},
        {"$GPXYZ,1,2,3*00\r\n", 0, 0},
        {std::string("\x10\x03\x10\x02\x10\x03\x10\x02x", 9), 0, 2},
        {"RMCGLL", 2, 0}, // "GLL" at position 3 waits for a fourth byte
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.data);
        int scanned = 0, hits = 0, bnd = 0;
        sioDetectCount(reinterpret_cast<const uint8_t *>(c.data.data()), (int)c.data.size(), &scanned, &hits, &bnd);
        if (c.data == "RMCGLL") {
            EXPECT_EQ(1, hits);
            EXPECT_EQ(3, scanned);
            std::string more = c.data + "\r";
            sioDetectCount(reinterpret_cast<const uint8_t *>(more.data()), (int)more.size(), &scanned, &hits, &bnd);
        }
        EXPECT_EQ(c.hits, hits);
        EXPECT_EQ(c.boundaries, bnd);
    }
}

TEST(ComLs, HeldDevicesByRealPath)
{
    pty_pair pty;
    std::string dir = vt_test::mkdtemp_dir();
    std::string link = dir + "/ttyUSB0";
    ASSERT_EQ(0, symlink(pty.slave_path.c_str(), link.c_str()));
    int a = 0, b = 0;
    EXPECT_EQ(0, comPortHeldByOther(link.c_str(), &a));
    ASSERT_EQ(0, comPortHold(pty.slave_path.c_str(), &a));
    EXPECT_EQ(1, comPortHeldByOther(link.c_str(), &b));
    EXPECT_EQ(0, comPortHeldByOther(link.c_str(), &a));
    EXPECT_EQ(-23, comPortTryHold(link.c_str(), &b));
    EXPECT_EQ(0, comPortTryHold(link.c_str(), &a)); // its own hold is no obstacle
    ASSERT_EQ(0, comPortRelease(&a));
    EXPECT_EQ(0, comPortHeldByOther(link.c_str(), &b));
    EXPECT_EQ(0, comPortTryHold(link.c_str(), &b));
    EXPECT_EQ(1, comPortHeldByOther(pty.slave_path.c_str(), &a));
    ASSERT_EQ(0, comPortRelease(&b));
    rm_tree(dir);
}

TEST(ComLs, FlowControlChoosesTheModemLines)
{
    pty_pair pty;
    sio_st *h = SIO_Open(pty.slave_path.c_str());
    ASSERT_NE(nullptr, h);
    struct Case {
        int fc;
        uint32_t lines;
    };
    for (Case c : {Case{1, SIO_LINE_RTS}, Case{2, SIO_LINE_DTR}, Case{0, 0u}, Case{7, 0u}}) {
        SCOPED_TRACE(c.fc);
        h->modem_lines = SIO_LINE_RTS | SIO_LINE_DTR | SIO_LINE_CTS;
        EXPECT_EQ(1, sioSetFlowLines(h, c.fc)); // no modem lines on a pty: still fine
        // what was read back (nothing here) plus the chosen RTS and DTR
        EXPECT_EQ(c.lines, h->modem_lines & (SIO_LINE_RTS | SIO_LINE_DTR));
    }
    SIO_Close(h);
}

TEST_F(SerialFixture, LinesBecomeEventsAndQueuedEventsReachTheDevice)
{
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    serial_port sp(CPORT_F_IN | CPORT_F_MUXOUT, pty.slave_path);
    ASSERT_EQ(0, sp.init());
    sp.start();
    ASSERT_TRUE(sp.wait_state(PORT_STATE_RUNNING));
    EXPECT_TRUE(log_capture::wait_for("SIO: Using serial port " + pty.slave_path + "\n"));

    std::string a = gga(1), b = vt_test::nmea("IIMWV,045.0,R,12.5,N,A");
    pty.write_all(a + b.substr(0, 9));
    usleep(30000);
    pty.write_all(b.substr(9));
    std::vector<std::string> lines;
    ASSERT_TRUE(vt_test::wait_event([&](const received_st &e) {
        if (e.type == EVT_RX && e.source == 3) lines.push_back(e.data);
        return lines.size() == 2;
    }));
    EXPECT_EQ(a, lines[0]);
    EXPECT_EQ(b, lines[1]);

    sp.queue_out("$GPAPB,hello*00\r\n");
    sp.queue_out("");  // an empty event is skipped
    sp.queue_out("$GPRMB,world*00\r\n");
    EXPECT_EQ("$GPAPB,hello*00\r\n$GPRMB,world*00\r\n", pty.read_for(vt_test::patience_ms(), 34));
    sp.stop();
    EXPECT_EQ((std::vector<std::string>{"Initializing", "Running", "Off"}), sp.states());
    EXPECT_TRUE(log_capture::wait_for("SIO: Closing serial port " + pty.slave_path + "\n"));
}

// A line that trickles, a byte every 8 ms, never pauses long enough to end a
// read (the runner's own waits are ten minutes here): only the stop request,
// looked at between two bytes, ends the read before it holds its 511 bytes.
// The test plays the line: bytes that a read takes in before the stop, then
// more until the port has ended, never as many as a read holds.
TEST_F(SerialFixture, AStopEndsAReadOfATricklingLineWithinAByte)
{
    portSetCheckInterval(600 * 1000);
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    serial_port sp(CPORT_F_IN, pty.slave_path);
    ASSERT_EQ(0, sp.init());
    sp.start();
    ASSERT_TRUE(sp.wait_state(PORT_STATE_RUNNING));
    // The bytes still waiting for the port on its side of the line.
    int peek = open(pty.slave_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(peek, 0);
    auto waiting = [&] {
        int n = -1;
        return ioctl(peek, FIONREAD, &n) == 0 ? n : -1;
    };
    auto ended = [&] { return commPortGetState(sp.p) == PORT_STATE_OFF; };
    auto lines = [] {
        size_t n = 0;
        for (const received_st &e : vt_test::drain_events()) n += e.type == EVT_RX && e.source == 3;
        return n;
    };
    const int before = 20, most_after = 400; // together well short of a read's 511
    for (int i = 0; i < before; i++) {
        pty.write_all("\n"); // every byte is a line: a read's lines come at its end
        usleep(8000);
    }
    ASSERT_TRUE(vt_test::wait_for([&] { return waiting() == 0; })) << "the read takes the bytes in";
    EXPECT_EQ(0u, lines()) << "no read has ended by itself";

    commPortRequestStop(sp.p, 1);
    int after = 0;
    for (; !ended() && after < most_after; after++) {
        pty.write_all("\n");
        usleep(8000);
    }
    bool stopped = vt_test::wait_for(ended);
    EXPECT_TRUE(stopped) << "still reading after " << after << " bytes past the stop";
    size_t got = lines();
    EXPECT_GT(got, size_t(before)) << "the read gives what it holds";
    EXPECT_LE(got, size_t(before + after));
    close(peek);
    if (!stopped) pty.close_master(); // a hang-up ends the read that did not look at the stop
}

TEST_F(SerialFixture, ActisensePortPostsBinaryFrames)
{
    pty_pair pty;
    serial_port sp(CPORT_F_IN | CPORT_F_ACTISENSE, pty.slave_path);
    ASSERT_EQ(0, sp.init());
    sp.start();
    ASSERT_TRUE(sp.wait_state(PORT_STATE_RUNNING));
    std::string f = actisense_frame(7);
    pty.write_all(f.substr(0, 10)); // split inside the stuffed DLE
    usleep(30000);
    pty.write_all(f.substr(10));
    received_st got;
    ASSERT_TRUE(vt_test::wait_event([&](const received_st &e) {
        got = e;
        return e.type == (EVT_RX | EVT_N2K);
    }));
    EXPECT_EQ(std::string("\x93\x13\x02\x01\xF8\x01\x07\x10\x44", 9), got.data);
}

TEST_F(SerialFixture, HangUpGoesFailedThenWaitingAndReopensNoSoonerThanASecond)
{
    pty_pair pty;
    serial_port sp(CPORT_F_IN, pty.slave_path);
    ASSERT_EQ(0, sp.init());
    sp.start();
    ASSERT_TRUE(sp.wait_state(PORT_STATE_RUNNING));
    // Keep the slave's name taken, so that no other pseudo-terminal gets it
    // while the port tries to reopen it (opening it now fails).
    int keep = open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keep, 0);
    auto t0 = std::chrono::steady_clock::now();
    pty.close_master();
    ASSERT_TRUE(log_capture::wait_for("SIO: Read from serial port " + pty.slave_path + " failed.\n"));
    ASSERT_TRUE(log_capture::wait_for("SIO: Unable to open serial port " + pty.slave_path + ", will retry.\n"));
    auto el = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(el).count(), 950);
    sp.stop();
    auto st = sp.states();
    ASSERT_GE(st.size(), 6u);
    EXPECT_EQ((std::vector<std::string>{"Initializing", "Running", "Failed", "Waiting", "Failed", "Waiting"}),
              std::vector<std::string>(st.begin(), st.begin() + 6));
    EXPECT_EQ("Off", st.back());
    // one read failure, not a loop of them
    EXPECT_EQ(1u, log_capture::with_prefix("SIO: Read from serial port").size());
    close(keep);
}

TEST_F(SerialFixture, SilentDeviceIsReopenedAfterTheNoDataTime)
{
    pty_pair pty;
    serial_port sp(CPORT_F_IN, pty.slave_path);
    sp.p->nodata_timeout = 1;
    ASSERT_EQ(0, sp.init());
    auto t0 = std::chrono::steady_clock::now();
    sp.start();
    ASSERT_TRUE(log_capture::wait_for("SIO: Exceeded read timeout on " + pty.slave_path + ".\n"));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              1000);
    // Failed, a second of Waiting, then the line runs again
    vt_test::wait_for([&] { return sp.states().size() >= 5; });
    auto st = sp.states();
    ASSERT_GE(st.size(), 5u);
    EXPECT_EQ((std::vector<std::string>{"Initializing", "Running", "Failed", "Waiting", "Running"}),
              std::vector<std::string>(st.begin(), st.begin() + 5));
    // data after the reopening still arrives
    std::string a = gga(2);
    pty.write_all(a);
    EXPECT_TRUE(vt_test::wait_event([&](const received_st &e) { return e.type == EVT_RX && e.data == a; }));
}

TEST_F(SerialFixture, OutputOnlyPortNeverTimesOutForLackOfData)
{
    pty_pair pty;
    serial_port sp(CPORT_F_MUXOUT, pty.slave_path);
    sp.p->nodata_timeout = 1;
    ASSERT_EQ(0, sp.init());
    sp.start();
    ASSERT_TRUE(sp.wait_state(PORT_STATE_RUNNING));
    pty.write_all(gga(3)); // an output port does not read: nothing is posted
    usleep(1800 * 1000);
    sp.queue_out("$GPWPL,a*00\r\n");
    EXPECT_EQ("$GPWPL,a*00\r\n", pty.read_for(vt_test::patience_ms(), 13));
    EXPECT_EQ(PORT_STATE_RUNNING, commPortGetState(sp.p));
    EXPECT_TRUE(log_capture::with_prefix("SIO: Exceeded").empty());
    for (auto &e : vt_test::drain_events()) EXPECT_NE(EVT_RX, e.type);
}

TEST_F(SerialFixture, UnsupportedSpeedIsRefused)
{
    pty_pair pty;
    serial_port sp(CPORT_F_IN, pty.slave_path);
    sp.p->speed = 12345;
    ASSERT_EQ(0, sp.init());
    sp.start();
    ASSERT_TRUE(log_capture::wait_for("SIO: Unsupported speed 12345 on serial port " + pty.slave_path));
    ASSERT_TRUE(sp.wait_state(PORT_STATE_WAITING));
    sp.stop();
    auto st = sp.states();
    EXPECT_EQ((std::vector<std::string>{"Initializing", "Failed", "Waiting", "Off"}), st);
}

TEST_F(SerialFixture, BlockedLineKeepsWholeSentencesAndStaysOpen)
{
    pty_pair pty;
    serial_port sp(CPORT_F_MUXOUT, pty.slave_path);
    const int maxq = 50;
    sp.p->maxq = maxq;
    ASSERT_EQ(0, sp.init());
    sp.start();
    ASSERT_TRUE(sp.wait_state(PORT_STATE_RUNNING));
    // A descriptor of our own on the line tells when it takes nothing more.
    int watch = open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    auto line_full = [&] {
        pollfd p{watch, POLLOUT, 0};
        return poll(&p, 1, 0) == 0;
    };
    auto queued = [&] { return __atomic_load_n(&sp.p->out_queue->count, __ATOMIC_ACQUIRE); };
    std::string pad(70, 'p');
    int n = 0;
    // the port's answer to one more sentence: 0 queued, or refused (full)
    auto push = [&] {
        comm_event_st *ev = evtGetFree();
        if (!ev) return -1;
        ev->type = EVT_RX;
        ev->source = 1;
        ev->data.len = 0;
        const std::string s = "$SEQ," + std::to_string(n++) + "," + pad + "*\r\n";
        if (evtBufAppend(&ev->data, s.data(), s.size()) != 0) return -1;
        return evtSendTo(sp.p->out_queue, ev);
    };
    // nobody reads: sentences keep coming until the device is full (a full
    // queue is the port still writing: it gets a moment) ...
    // (The line's room is seen at one moment: the terminal may move what it
    // holds on and take a little more a moment later.)
    bool filled = false;
    for (auto end = vt_test::patience_end(); !filled && std::chrono::steady_clock::now() < end;) {
        filled = line_full();
        if (!filled && push() != 0) usleep(200);
    }
    close(watch);
    ASSERT_TRUE(filled) << n << " sentences and the line still takes more";
    // ... and after that, while the port can write nothing: its queue fills
    // and the newest are dropped
    for (int i = 0; i < 2 * maxq; i++) push();
    EXPECT_EQ(PORT_STATE_RUNNING, commPortGetState(sp.p));
    // The reader comes back. Sentences keep coming, each once the queue has
    // room: every one of those arrives, the last of them too.
    const int first_kept = n;
    std::atomic<int> last{-1};
    std::atomic<bool> given_up{false};
    std::string got;
    std::thread reader([&] {
        const auto end = vt_test::patience_end();
        while (!given_up && std::chrono::steady_clock::now() < end) {
            got += pty.read_for(100);  // a look of a step: the loop waits with the patience
            const int l = last.load();
            if (l >= 0 && vt_test::ends_with(got, "$SEQ," + std::to_string(l) + "," + pad + "*\r\n")) break;
        }
    });
    bool pushed = true;
    for (int i = 0; i < 200 && pushed; i++)
        pushed = vt_test::wait_for([&] { return queued() < maxq; }) && push() == 0;
    last = n - 1;
    given_up = !pushed;
    reader.join();
    ASSERT_TRUE(pushed) << "the port stopped taking sentences from its queue";
    EXPECT_TRUE(log_capture::with_prefix("SIO: Write to serial port").empty());
    EXPECT_EQ(PORT_STATE_RUNNING, commPortGetState(sp.p));

    // every sentence arrives whole, in order (newest ones may be dropped)
    ASSERT_FALSE(got.empty());
    size_t pos = 0;
    long prev = -1;
    int kept = 0;
    while (pos < got.size()) {
        size_t e = got.find("\r\n", pos);
        ASSERT_NE(std::string::npos, e) << "torn tail: " << got.substr(pos, 40);
        std::string line = got.substr(pos, e - pos);
        ASSERT_EQ(0u, line.rfind("$SEQ,", 0)) << line;
        size_t comma = line.find(',', 5);
        long seq = std::stol(line.substr(5, comma - 5));
        EXPECT_GT(seq, prev);
        EXPECT_EQ("," + pad + "*", line.substr(comma));
        if (seq >= first_kept) kept++;
        prev = seq;
        pos = e + 2;
    }
    EXPECT_EQ(n - first_kept, kept) << "sentences queued after the reader came back went missing";
}

TEST_F(SerialFixture, AutodetectionFindsAnNmeaDevice)
{
    pty_pair pty;
    std::string dev = link_device("ttyUSB0", pty.slave_path);
    std::string chunk;
    for (int i = 0; i < 3; i++) chunk += gga(i);
    talker t(pty.master, chunk);
    serial_port sp(CPORT_F_IN | CPORT_F_AUTODETECT | CPORT_F_ACTISENSE, "");
    ASSERT_EQ(0, sp.init());
    sp.start();
    ASSERT_TRUE(log_capture::wait_for("SIO: detected NMEA on " + dev + ", speed 4800\n"));
    ASSERT_TRUE(sp.wait_state(PORT_STATE_RUNNING));
    char *path = nullptr;
    int speed = 0, fc = -1;
    uint32_t flags = 0;
    commPortGetSerial(sp.p, &path, &speed, &fc, &flags);
    EXPECT_EQ(dev, path ? path : "");
    free(path);
    EXPECT_EQ(4800, speed);
    EXPECT_EQ(0, fc);
    EXPECT_FALSE(flags & CPORT_F_ACTISENSE);
    EXPECT_TRUE(vt_test::wait_event([&](const received_st &e) {
        return e.type == EVT_RX && e.data.find("GPGGA") != std::string::npos;
    }));
    auto st = sp.states();
    ASSERT_GE(st.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"Initializing", "Detecting", "Running"}),
              std::vector<std::string>(st.begin(), st.begin() + 3));
}

TEST_F(SerialFixture, AutodetectionFindsAnActisenseGateway)
{
    pty_pair pty;
    std::string dev = link_device("ttyACM0", pty.slave_path);
    std::string chunk;
    for (int i = 0; i < 4; i++) chunk += actisense_frame((uint8_t)i);
    talker t(pty.master, chunk);
    serial_port sp(CPORT_F_IN | CPORT_F_AUTODETECT, "");
    sp.p->speed = 115200;
    ASSERT_EQ(0, sp.init());
    sp.start();
    ASSERT_TRUE(log_capture::wait_for("SIO: detected Actisense on " + dev + ", speed 115200\n"));
    EXPECT_TRUE(commPortGetFlags(sp.p) & CPORT_F_ACTISENSE);
    EXPECT_TRUE(vt_test::wait_event([&](const received_st &e) { return e.type == (EVT_RX | EVT_N2K); }));
}

namespace {
std::vector<int> tried_speeds()
{
    std::vector<int> out;
    for (auto &l : log_capture::with_prefix("SIO: trying ")) {
        size_t k = l.rfind("speed ");
        out.push_back(std::stoi(l.substr(k + 6)));
    }
    return out;
}
} // namespace

TEST_F(SerialFixture, AutodetectionTriesTheConfiguredSpeedFirst)
{
    struct Case {
        int speed;
        std::vector<int> order; // one round and the first try of the next
    };
    std::vector<Case> cases = {{57600, {57600, 4800, 9600, 19200, 38400, 115200, 57600}},
                               {4800, {4800, 9600, 19200, 38400, 115200, 4800}}};
    portSetTimeScale(10); // windows of seconds pass ten times quicker
    pty_pair pty;         // a silent device
    std::string dev = link_device("ttyUSB0", pty.slave_path);
    for (auto &c : cases) {
        SCOPED_TRACE(c.speed);
        log_capture::clear();
        serial_port sp(CPORT_F_IN | CPORT_F_AUTODETECT, "");
        sp.p->speed = c.speed;
        sp.p->detect_retry = 1;
        ASSERT_EQ(0, sp.init());
        sp.start();
        vt_test::wait_for([&] { return tried_speeds().size() >= c.order.size(); });
        sp.stop();
        auto got = tried_speeds();
        ASSERT_GE(got.size(), c.order.size());
        got.resize(c.order.size());
        EXPECT_EQ(c.order, got);
        for (auto &l : log_capture::with_prefix("SIO: trying ")) EXPECT_NE(std::string::npos, l.find(dev));
    }
}

TEST_F(SerialFixture, AutodetectionTriesTheConfiguredDeviceFirstAndSkipsHeldOnes)
{
    pty_pair held, other, configured;
    std::string d0 = link_device("ttyUSB0", held.slave_path);
    std::string d1 = link_device("ttyUSB1", other.slave_path);
    std::string d2 = link_device("ttyUSB2", configured.slave_path);
    std::string chunk = gga(0) + gga(1);
    talker t0(held.master, chunk), t1(other.master, chunk), t2(configured.master, chunk);

    // another running port holds ttyUSB0 (opened under its own name)
    serial_port user(CPORT_F_IN, held.slave_path, 5);
    ASSERT_EQ(0, user.init());
    user.start();
    ASSERT_TRUE(user.wait_state(PORT_STATE_RUNNING));

    {
        serial_port sp(CPORT_F_IN | CPORT_F_AUTODETECT, d2);
        ASSERT_EQ(0, sp.init());
        sp.start();
        ASSERT_TRUE(log_capture::wait_for("SIO: detected NMEA on " + d2));
        auto tries = log_capture::with_prefix("SIO: trying ");
        ASSERT_FALSE(tries.empty());
        EXPECT_EQ("SIO: trying " + d2 + ", speed 4800\n", tries[0]);
    }
    log_capture::clear();
    {
        // a configured path the list lacks is still tried first; once it
        // cannot be opened the listed devices follow, never the held one
        serial_port sp(CPORT_F_IN | CPORT_F_AUTODETECT, "/nonexistent/ttyUSB9");
        ASSERT_EQ(0, sp.init());
        sp.start();
        ASSERT_TRUE(log_capture::wait_for("SIO: detected NMEA on " + d1));
        auto tries = log_capture::with_prefix("SIO: trying ");
        ASSERT_FALSE(tries.empty());
        EXPECT_EQ("SIO: trying /nonexistent/ttyUSB9, speed 4800\n", tries[0]);
        for (auto &l : log_capture::with_prefix("SIO: trying ")) EXPECT_EQ(std::string::npos, l.find(d0)) << l;
    }
    EXPECT_EQ(PORT_STATE_RUNNING, commPortGetState(user.p));
}

// A configured device whose name the list does not know (a pseudo-terminal,
// a udev link) is found as well, with or without listed devices beside it,
// and keeps its path.
TEST_F(SerialFixture, AutodetectionTriesAConfiguredPathOutsideTheList)
{
    struct Case {
        const char *what;
        bool link;           // configured through a link such as /dev/gps0
        bool listed_device;  // a silent listed device beside it
    };
    const Case cases[] = {{"pseudo-terminal, empty list", false, false},
                          {"pseudo-terminal beside a listed device", false, true},
                          {"udev-style link", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log_capture::clear();
        vt_test::drain_events();
        pty_pair dev, silent;
        std::string listed;
        if (c.listed_device) listed = link_device("ttyUSB0", silent.slave_path);
        std::string path = dev.slave_path;
        if (c.link) {
            path = dir + "/gps0";
            ASSERT_EQ(0, symlink(dev.slave_path.c_str(), path.c_str()));
        }
        talker t(dev.master, gga(0) + gga(1) + gga(2));
        serial_port sp(CPORT_F_IN | CPORT_F_AUTODETECT, path);
        ASSERT_EQ(0, sp.init());
        sp.start();
        ASSERT_TRUE(log_capture::wait_for("SIO: detected NMEA on " + path + ", speed 4800\n"));
        ASSERT_TRUE(sp.wait_state(PORT_STATE_RUNNING));
        char *got = nullptr;
        commPortGetSerial(sp.p, &got, nullptr, nullptr, nullptr);
        EXPECT_EQ(path, got ? got : "");
        free(got);
        auto tries = log_capture::with_prefix("SIO: trying ");
        ASSERT_FALSE(tries.empty());
        EXPECT_EQ("SIO: trying " + path + ", speed 4800\n", tries[0]);
        EXPECT_TRUE(vt_test::wait_event([&](const received_st &e) {
            return e.type == EVT_RX && e.data.find("GPGGA") != std::string::npos;
        }));
        sp.stop();
        if (!listed.empty()) unlink(listed.c_str());
        if (c.link) unlink(path.c_str());
    }
}

TEST_F(SerialFixture, TwoAutodetectingPortsTakeTwoDevices)
{
    pty_pair a, b;
    std::string d0 = link_device("ttyUSB0", a.slave_path);
    std::string d1 = link_device("ttyUSB1", b.slave_path);
    // slow talkers: both ports are still listening when the first one decides
    talker ta(a.master, gga(0), 30), tb(b.master, gga(1), 30);
    serial_port p1(CPORT_F_IN | CPORT_F_AUTODETECT, "", 1), p2(CPORT_F_IN | CPORT_F_AUTODETECT, "", 2);
    ASSERT_EQ(0, p1.init());
    ASSERT_EQ(0, p2.init());
    p1.start();
    p2.start();
    ASSERT_TRUE(p1.wait_state(PORT_STATE_RUNNING));
    ASSERT_TRUE(p2.wait_state(PORT_STATE_RUNNING));
    char *x = nullptr, *y = nullptr;
    commPortGetSerial(p1.p, &x, nullptr, nullptr, nullptr);
    commPortGetSerial(p2.p, &y, nullptr, nullptr, nullptr);
    ASSERT_TRUE(x && y);
    EXPECT_NE(std::string(x), std::string(y));
    EXPECT_TRUE((std::string(x) == d0 || std::string(x) == d1) && (std::string(y) == d0 || std::string(y) == d1));
    free(x);
    free(y);
}

namespace {

// The log of a child process short of descriptors: the autodetection's error
// lines go to standard error as they come, its rounds are counted.
std::atomic<int> g_rounds{0}, g_opened{0};
void shortage_log(const char *text)
{
    if (strncmp(text, "SIO: autodetection cannot ", 26) == 0) (void)!write(2, text, strlen(text));
    if (strncmp(text, "SIO: trying ", 12) == 0) {
        g_rounds++;
        // a second speed is tried only on a device that opened
        if (strstr(text, ", speed 9600")) g_opened++;
    }
    if (strncmp(text, "CPort: port ", 12) == 0 && strstr(text, " is Waiting")) g_rounds++;
}

// Moves the process's descriptor limit; true when it moved.
bool limit_descriptors(rlim_t n)
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
    lim.rlim_cur = n;
    return setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

// The lowest descriptor number free now (-1 when none).
int lowest_free_descriptor()
{
    int fd = dup(0);
    if (fd >= 0) close(fd);
    return fd;
}

} // namespace

// Autodetection with no descriptor to spare cannot list the devices or open
// the one it would try. It says so once each time it runs short, however
// many rounds it stays short, and without a configured device however many
// times the port retries; once a device opened, the next shortage is said
// again. In a child process whose descriptor limit is set below every free
// descriptor, then raised, then set below them again.
TEST_F(SerialFixture, AutodetectionShortOfDescriptorsSaysSoOnceEachTime)
{
    pty_pair pty;
    ASSERT_GE(pty.master, 0);
    const std::string dev = link_device("ttyUSB0", pty.slave_path);
    const std::string out = vt_test::mkdtemp_dir();
    ASSERT_FALSE(out.empty());
    struct Case {
        const char *what;
        bool configured;
        std::string first;  // the line of the first shortage
    } cases[] = {
        {"a configured device", true, "SIO: autodetection cannot open " + dev + "\n"},
        {"the device list only", false, "SIO: autodetection cannot list the serial devices\n"},
    };
    // the sanitizer runtime opens its files at the process's first thread:
    // done here, not in a child without descriptors
    std::thread([] {}).join();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = out + "/child.err";
        std::string why;
        const int status = vt_test::run_in_child(err, [&]() -> int {
            // ends with _exit: the port record's destructor would wait for a
            // thread that a failed step left running
            auto mark = [](const char *text) { (void)!write(2, text, strlen(text)); };
            rc_log_set_fun(shortage_log);
            rc_log_set_mask(RC_LOG_ERR | RC_LOG_INFO | RC_LOG_DETAIL);
            portSetTimeScale(100); // each window and wait of a second lasts 10 ms
            serial_port sp(CPORT_F_IN | CPORT_F_AUTODETECT, c.configured ? dev : "");
            sp.p->detect_retry = sp.p->detect_idle_window = sp.p->detect_data_window = 1;
            if (sp.init() != 0) _exit(11);
            if (commPortOpenStop(sp.p) != 0) _exit(12);
            // The port's thread is made while descriptors are free (the
            // sanitizer's checks of a new thread need some) and runs the port
            // once none are.
            std::atomic<int> stage{0};
            sp.th = std::thread([&] {
                stage = 1;
                while (stage.load() < 2) std::this_thread::yield();
                commPortRunSIO(sp.p);
            });
            if (!vt_test::wait_for([&] { return stage.load() == 1; })) _exit(13);
            const int low = lowest_free_descriptor();
            if (low < 0 || !limit_descriptors((rlim_t)low)) _exit(13);
            int from = g_rounds.load();
            stage = 2;
            if (!vt_test::wait_for([&] { return g_rounds.load() >= from + 4; })) _exit(14);
            mark("short\n");
            if (!limit_descriptors(256)) _exit(15);
            if (!vt_test::wait_for([] { return g_opened.load() > 0; })) _exit(16);
            mark("opened\n");
            // as before: what the port opened since has a number above the
            // limit, and stays open until it closes it
            if (!limit_descriptors((rlim_t)low)) _exit(17);
            from = g_rounds.load();
            if (!vt_test::wait_for([&] { return g_rounds.load() >= from + 4; })) _exit(18);
            mark("short\n");
            // the thread ends with descriptors free: the sanitizer's checks
            // as a thread ends need some too
            if (!limit_descriptors(256)) _exit(20);
            commPortRequestStop(sp.p, 1);
            if (thr_event_timedwait_ms(&sp.p->end_event, vt_test::patience_ms()) != 0) _exit(19);
            sp.th.join();
            _exit(0);
        }, &why);
        ASSERT_NE(-1, status) << why;
        std::ifstream in(err);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << text;
        ASSERT_EQ(0, WEXITSTATUS(status)) << text;
        // one line as it ran short, none in the rounds after; one again
        // after the device opened (which one depends on the step it was at)
        const std::string cannot = "SIO: autodetection cannot ";
        size_t second = c.first.size() + std::string("short\nopened\n").size();
        ASSERT_EQ(0u, text.rfind(c.first + "short\nopened\n", 0)) << text;
        size_t eol = text.find('\n', second);
        ASSERT_NE(std::string::npos, eol) << text;
        EXPECT_EQ(0u, text.compare(second, cannot.size(), cannot)) << text;
        EXPECT_EQ("short\n", text.substr(eol + 1)) << text;
    }
    vt_test::rm_tree(out);
}
