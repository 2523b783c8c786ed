#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>

#include "gps/siolight.h"
#include "port_test_util.h"

using vt_test::pty_pair;
using Clock = std::chrono::steady_clock;

static long ms_since(Clock::time_point t0)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

TEST(SioLight, OpensAPseudoTerminalWithoutModemLines)
{
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    sio_st *h = SIO_Open(pty.slave_path.c_str());
    ASSERT_NE(nullptr, h);
    EXPECT_GE(h->fd, 0);
    EXPECT_TRUE(fcntl(h->fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(h->fd, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(0u, h->modem_lines); // the modem-line calls answer ENOTTY here
    EXPECT_EQ(8, h->data_bits);
    EXPECT_EQ(1, h->io_mode);
    EXPECT_EQ(35000, h->read_timeout);
    // no modem lines is no failure
    EXPECT_EQ(1, SIO_ReadControlState(h));
    EXPECT_EQ(1, SIO_SetControlState(h, SIO_LINE_RTS, 1));
    EXPECT_EQ(SIO_LINE_RTS, h->modem_lines);
    EXPECT_EQ(1, SIO_WriteControlState(h));
    EXPECT_EQ(1, SIO_SetControlState(h, SIO_LINE_RTS, 0));
    EXPECT_EQ(0u, h->modem_lines);
    EXPECT_EQ(1, SIO_Close(h));
    EXPECT_EQ(1, SIO_Close(nullptr));
}

TEST(SioLight, RefusesWhatIsNoTerminal)
{
    std::string dir = vt_test::mkdtemp_dir();
    std::string file = dir + "/plain";
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(nullptr, SIO_Open(file.c_str()));
    EXPECT_EQ(nullptr, SIO_Open((dir + "/missing").c_str()));
    EXPECT_EQ(nullptr, SIO_Open(nullptr));
    unlink(file.c_str());
    rmdir(dir.c_str());
    EXPECT_EQ(-1, SIO_WriteSettings(nullptr));
    EXPECT_EQ(-1, SIO_ReadBuffer2(nullptr, nullptr, 1));
    EXPECT_EQ(-1, SIO_WriteBuffer(nullptr, nullptr, 1));
}

TEST(SioLight, WriteSettingsAppliesRawModeAndRefusesUnknownSpeeds)
{
    pty_pair pty;
    sio_st *h = SIO_Open(pty.slave_path.c_str());
    ASSERT_NE(nullptr, h);
    SIO_SetSpeed(h, 38400);
    SIO_SetDataBits(h, 8);
    SIO_SetStopBits(h, 2);
    SIO_SetParity(h, SIO_PARITY_EVEN);
    EXPECT_EQ(1, h->settings_changed);
    ASSERT_EQ(1, SIO_WriteSettings(h));
    termios t;
    ASSERT_EQ(0, tcgetattr(h->fd, &t));
    EXPECT_EQ((speed_t)B38400, cfgetospeed(&t));
    EXPECT_EQ((tcflag_t)CS8, t.c_cflag & CSIZE);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    // a pseudo-terminal drops parity: look at what was built
    EXPECT_TRUE(h->tio->c_cflag & PARENB);
    EXPECT_FALSE(h->tio->c_cflag & PARODD);
    EXPECT_EQ((tcflag_t)BRKINT, h->tio->c_iflag);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(0u, t.c_oflag);
    EXPECT_EQ(1, t.c_cc[VMIN]);

    // A speed without a terminal code, and 0, would be applied as B0, which
    // hangs the line up: they are refused and the settings stay as they were.
    for (int bad : {12345, 0, -4800}) {
        SCOPED_TRACE(bad);
        SIO_SetSpeed(h, bad);
        EXPECT_EQ(-1, SIO_WriteSettings(h));
        ASSERT_EQ(0, tcgetattr(h->fd, &t));
        EXPECT_EQ((speed_t)B38400, cfgetospeed(&t));
    }
    EXPECT_EQ((uint32_t)B0, SIO_SpeedCode(57601));
    EXPECT_EQ((uint32_t)B115200, SIO_SpeedCode(115200));
    SIO_Close(h);
}

TEST(SioLight, ReadsWhatArrivesAndReturnsAtThePause)
{
    pty_pair pty;
    sio_st *h = SIO_Open(pty.slave_path.c_str());
    ASSERT_NE(nullptr, h);
    SIO_SetSpeed(h, 4800);
    ASSERT_EQ(1, SIO_WriteSettings(h));
    SIO_SetReadTimeout(h, 15);

    uint8_t buf[511];
    auto t0 = Clock::now();
    EXPECT_EQ(0, SIO_ReadBuffer2(h, buf, (int)sizeof buf));
    long el = ms_since(t0);
    EXPECT_GE(el, 14);
    EXPECT_LT(el, 20000); // its own limit, not the default 35 s (a generous ceiling for a loaded machine)

    std::string s = vt_test::nmea("GPGLL,5057.970,N,00146.110,E,142451,A");
    pty.write_all(s);
    int r = SIO_ReadBuffer2(h, buf, (int)sizeof buf);
    ASSERT_EQ((int)s.size(), r);
    EXPECT_EQ(s, std::string(reinterpret_cast<char *>(buf), (size_t)r));

    pty.write_all("Z");
    uint8_t c = 0;
    EXPECT_EQ(1, SIO_ReadChar(h, &c));
    EXPECT_EQ('Z', c);
    EXPECT_EQ(0, SIO_ReadChar(h, &c));
    EXPECT_EQ(0, SIO_ReadBuffer2(h, buf, 0));
    SIO_Close(h);
}

TEST(SioLight, HangUpIsAnErrorNotAnEmptyRead)
{
    pty_pair pty;
    sio_st *h = SIO_Open(pty.slave_path.c_str());
    ASSERT_NE(nullptr, h);
    SIO_SetSpeed(h, 4800);
    ASSERT_EQ(1, SIO_WriteSettings(h));
    SIO_SetReadTimeout(h, 60000);
    pty.close_master();
    uint8_t buf[64];
    auto t0 = Clock::now();
    EXPECT_LT(SIO_ReadBuffer2(h, buf, (int)sizeof buf), 0);
    uint8_t c;
    EXPECT_LT(SIO_ReadChar(h, &c), 0);
    EXPECT_LT(ms_since(t0), 30000); // no waiting out the minute for data that cannot come
    EXPECT_LT(SIO_WriteBuffer(h, buf, 4), 0);
    SIO_Close(h);
}

TEST(SioLight, WriteWaitsBoundedAndReportsAShortWrite)
{
    pty_pair pty;
    sio_st *h = SIO_Open(pty.slave_path.c_str());
    ASSERT_NE(nullptr, h);
    SIO_SetSpeed(h, 4800);
    ASSERT_EQ(1, SIO_WriteSettings(h));
    SIO_SetWriteTimeout(h, 5);
    // nobody reads the master: the line fills up
    std::vector<uint8_t> big(1 << 20, 'w');
    auto t0 = Clock::now();
    int w = SIO_WriteBuffer(h, big.data(), (int)big.size());
    EXPECT_LT(ms_since(t0), 20000);  // a generous ceiling for a loaded machine
    ASSERT_GT(w, 0);
    ASSERT_LT(w, (int)big.size());
    // still full: no error (the pty layer may have made a little room meanwhile)
    int more = SIO_WriteBuffer(h, big.data(), 16);
    EXPECT_GE(more, 0);
    EXPECT_LE(more, 16);
    w += more;
    // once the other end reads, writing goes on
    std::string got = pty.read_for(vt_test::patience_ms(), (size_t)w);
    EXPECT_EQ((size_t)w, got.size());
    EXPECT_GT(SIO_WriteBuffer(h, big.data(), 16), 0);
    SIO_Close(h);
}

TEST(SioLight, BytesBeforeAHangUpAreDeliveredFirst)
{
    pty_pair pty;
    sio_st *h = SIO_Open(pty.slave_path.c_str());
    ASSERT_NE(nullptr, h);
    SIO_SetSpeed(h, 4800);
    ASSERT_EQ(1, SIO_WriteSettings(h));
    SIO_SetReadTimeout(h, 300);
    std::string last = vt_test::nmea("GPHDT,123.4,T");
    pty.write_all(last);
    usleep(20000);
    // the line goes away while the read waits for more after the sentence
    std::thread closer([&] {
        usleep(60000);
        pty.close_master();
    });
    uint8_t buf[256];
    int r = SIO_ReadBuffer2(h, buf, (int)sizeof buf);
    closer.join();
    ASSERT_EQ((int)last.size(), r); // the last sentence is not lost with the error
    EXPECT_EQ(last, std::string(reinterpret_cast<char *>(buf), (size_t)r));
    EXPECT_LT(SIO_ReadBuffer2(h, buf, (int)sizeof buf), 0);
    SIO_Close(h);
}
