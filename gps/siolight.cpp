/*
 * Drives a terminal device through a heap-allocated handle that caches its line settings, and
 * moves bytes with waits bounded by poll. The setters change only the cached values: speed, data
 * bits, stop bits and parity reach the device through SIO_WriteSettings, modem lines through
 * SIO_WriteControlState, so a setter must be followed by the matching write. The timeouts need no
 * such step, as reads and writes take them from the handle on each call.
 */
#include "gps/siolight.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "util/rc_err.h"

// Index 0 pairs baud 0 with B0 and the last entry ends the table. Both searches stop at index 18,
// so a rate added here needs their bounds changed too.
const sio_speed_st speedcvt[20] = {
    {0, B0},         {50, B50},       {75, B75},         {110, B110},       {134, B134},
    {150, B150},     {200, B200},     {300, B300},       {600, B600},       {1200, B1200},
    {1800, B1800},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {0, 0},
};

static const struct {
    int bits;
    tcflag_t code;
} databitscvt[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

uint32_t SIO_SpeedCode(int baud)
{
    for (int i = 0; i < 19; i++)
        if (speedcvt[i].baud == baud) return speedcvt[i].code;
    return B0;
}

static int speed_of_code(speed_t code)
{
    // Starts past the B0 entry. A code without an entry also gives 0, and SIO_WriteSettings
    // refuses that speed until SIO_SetSpeed supplies a listed one.
    for (int i = 1; i < 19; i++)
        if (speedcvt[i].code == code) return speedcvt[i].baud;
    return 0;
}

static const struct {
    uint32_t bit;
    int tiocm;
} linecvt[] = {
    {SIO_LINE_RTS, TIOCM_RTS}, {SIO_LINE_DTR, TIOCM_DTR}, {SIO_LINE_DSR, TIOCM_DSR},
    {SIO_LINE_CTS, TIOCM_CTS}, {SIO_LINE_DCD, TIOCM_CAR},
};

static uint32_t lines_from_tiocm(int m)
{
    uint32_t r = 0;
    // Bits outside linecvt are dropped. A device reporting TIOCM_RTS | TIOCM_CAR gives 0x1 | 0x10
    // = 0x11.
    for (auto &l : linecvt)
        if (m & l.tiocm) r |= l.bit;
    return r;
}

// A device without modem lines (a pseudo-terminal) answers the modem-line
// calls with ENOTTY: that is no failure, the device just has none.
static bool no_modem_lines(int err) { return err == ENOTTY; }

sio_st *SIO_Open(const char *path)
{
    if (!path || !*path) return nullptr;
    // O_NONBLOCK keeps the open from waiting for a carrier and makes idle reads fail with EAGAIN,
    // which the poll loops rely on. O_NOCTTY keeps the device from becoming the controlling
    // terminal.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto *h = static_cast<sio_st *>(calloc(1, sizeof(sio_st)));
    auto *tio = static_cast<termios *>(calloc(1, sizeof(termios)));
    // tcgetattr also tests that the path is a terminal; a regular file fails here. free accepts
    // the null of a failed calloc, so one branch undoes every case.
    if (!h || !tio || tcgetattr(fd, tio) != 0) {
        free(h);
        free(tio);
        close(fd);
        return nullptr;
    }
    h->fd = fd;
    h->tio = tio;
    h->speed = speed_of_code(cfgetospeed(tio));
    h->data_bits = 8;
    // CSIZE is a multi-bit field, so it is compared whole and not tested bit by bit.
    for (auto &d : databitscvt)
        if ((tio->c_cflag & CSIZE) == d.code) h->data_bits = d.bits;
    h->stop_bits = (tio->c_cflag & CSTOPB) ? 2 : 1;
    if (tio->c_cflag & PARENB)
        h->parity = (tio->c_cflag & PARODD) ? SIO_PARITY_ODD : SIO_PARITY_EVEN;
    else
        h->parity = SIO_PARITY_NONE;
    // Comes last because the handle holds a single parity value: an even-parity line with IGNPAR
    // set is recorded as SIO_PARITY_IGNORE.
    if (tio->c_iflag & IGNPAR) h->parity = SIO_PARITY_IGNORE;
    int m = 0;
    if (ioctl(fd, TIOCMGET, &m) == 0) {
        h->modem_lines = lines_from_tiocm(m);
    } else if (no_modem_lines(errno)) {
        h->modem_lines = 0;
    } else {
        free(tio);
        free(h);
        close(fd);
        return nullptr;
    }
    h->modem_changed = 0;
    h->io_mode = 1;
    h->read_timeout = 35000;
    h->write_timeout = 35000;
    return h;
}

int SIO_Close(sio_st *h)
{
    if (!h) return 1;
    if (h->fd >= 0) close(h->fd);
    // The termios is an allocation of its own, so it goes before the handle that points to it.
    free(h->tio);
    free(h);
    return 1;
}

int SIO_SetSpeed(sio_st *h, int speed)
{
    if (!h) return -1;
    h->speed = speed;
    h->settings_changed = 1;
    return 1;
}

int SIO_SetDataBits(sio_st *h, int bits)
{
    if (!h) return -1;
    h->data_bits = bits;
    h->settings_changed = 1;
    return 1;
}

int SIO_SetStopBits(sio_st *h, int bits)
{
    if (!h) return -1;
    h->stop_bits = bits;
    h->settings_changed = 1;
    return 1;
}

int SIO_SetParity(sio_st *h, int parity)
{
    if (!h) return -1;
    h->parity = parity;
    return 1;
}

int SIO_SetReadTimeout(sio_st *h, int ms)
{
    if (!h) return -1;
    h->read_timeout = ms;
    return 1;
}

int SIO_SetWriteTimeout(sio_st *h, int ms)
{
    if (!h) return -1;
    h->write_timeout = ms;
    return 1;
}

int SIO_WriteSettings(sio_st *h)
{
    if (!h || !h->tio) return -1;
    speed_t code = SIO_SpeedCode(h->speed);
    if (code == B0) return -1; // B0 drops the line: never applied as a speed
    termios t;
    // Built from zero and not from h->tio, so flags the device had at open, such as flow control,
    // do not carry over.
    memset(&t, 0, sizeof t);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    // A width outside the table falls back to 8 bits instead of failing.
    tcflag_t cs = CS8;
    for (auto &d : databitscvt)
        if (d.bits == h->data_bits) cs = d.code;
    t.c_cflag |= CREAD | HUPCL | CLOCAL | cs;
    if (h->stop_bits == 2) t.c_cflag |= CSTOPB;
    if (h->parity == SIO_PARITY_EVEN) t.c_cflag |= PARENB;
    // PARODD only picks the kind of parity; without PARENB none is generated, so odd parity needs
    // both bits.
    if (h->parity == SIO_PARITY_ODD) t.c_cflag |= PARENB | PARODD;
    t.c_iflag = BRKINT;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 1;
    if (tcsetattr(h->fd, TCSANOW, &t) != 0) return -1;
    // Applied once more after a change; some drivers (pseudo-terminals) drop
    // what they cannot do, such as parity, and then refuse the repetition,
    // so only the first application decides.
    if (h->settings_changed) tcsetattr(h->fd, TCSANOW, &t);
    *h->tio = t;
    struct timespec ts = {0, 25000};
    nanosleep(&ts, nullptr);
    return 1;
}

// Overwrites the cached mask, so a change from SIO_SetControlState that was not yet written is
// lost.
int SIO_ReadControlState(sio_st *h)
{
    if (!h) return -1;
    int m = 0;
    if (ioctl(h->fd, TIOCMGET, &m) == 0) {
        h->modem_lines = lines_from_tiocm(m);
        return 1;
    }
    if (no_modem_lines(errno)) {
        h->modem_lines = 0;
        return 1;
    }
    return -1;
}

int SIO_SetControlState(sio_st *h, uint32_t line, int on)
{
    if (!h) return -1;
    if (on)
        h->modem_lines |= line;
    else
        h->modem_lines &= ~line;
    return 1;
}

int SIO_WriteControlState(sio_st *h)
{
    if (!h) return -1;
    int m = 0;
    // TIOCMSET replaces the whole set of lines, so the current state is read first and bits
    // outside linecvt go back unchanged.
    if (ioctl(h->fd, TIOCMGET, &m) != 0) return no_modem_lines(errno) ? 1 : -1;
    for (auto &l : linecvt) {
        if (h->modem_lines & l.bit)
            m |= l.tiocm;
        else
            m &= ~l.tiocm;
    }
    if (ioctl(h->fd, TIOCMSET, &m) != 0) return no_modem_lines(errno) ? 1 : -1;
    return 1;
}

// Waits for readability: 1 ready, 0 timed out, RC_EIO error or hang-up
// without pending data.
static int wait_readable(int fd, int ms)
{
    struct pollfd p = {fd, POLLIN, 0};
    // poll would wait forever on a negative timeout, so that becomes 0, a mere check.
    int r = poll(&p, 1, ms < 0 ? 0 : ms);
    // A signal counts as a timeout, so callers can see 0 before ms have passed.
    if (r < 0) return errno == EINTR ? 0 : RC_EIO;
    if (r == 0) return 0;
    if (p.revents & POLLNVAL) return RC_EIO;
    return 1; // POLLIN, POLLHUP or POLLERR: the read tells which
}

// One read attempt: >0 bytes, 0 nothing available, RC_EIO error or hang-up.
static int read_some(int fd, uint8_t *buf, int n)
{
    for (;;) {
        ssize_t r = read(fd, buf, (size_t)n);
        if (r > 0) return (int)r;
        if (r == 0) return RC_EIO; // end of file: the line hung up
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return RC_EIO;
    }
}

int SIO_ReadChar(sio_st *h, uint8_t *byte)
{
    if (!h || !byte) return -1;
    // Reads before waiting, so a byte that has already arrived costs no poll.
    int r = read_some(h->fd, byte, 1);
    if (r != 0) return r;
    int w = wait_readable(h->fd, h->read_timeout);
    if (w <= 0) return w;
    r = read_some(h->fd, byte, 1);
    return r; // 0 here: woken without data, counts as none
}

int SIO_ReadBuffer2(sio_st *h, uint8_t *buf, int n)
{
    if (!h) return -1;
    if (n < 1) return 0;
    if (!buf) return -1;
    int count = 0;
    while (count < n) {
        // a line that streams without pause would hold the caller for n bytes
        if (count > 0 && h->stop && __atomic_load_n(h->stop, __ATOMIC_ACQUIRE)) break;
        int r = read_some(h->fd, buf + count, n - count);
        if (r > 0) {
            count += r;
            continue;
        }
        if (r < 0) return count > 0 ? count : r;
        // The timeout restarts with each wait and bounds the gap, not the whole call: with 100 ms
        // and a byte every 90 ms, ten bytes may take about 900 ms.
        int w = wait_readable(h->fd, h->read_timeout);
        if (w < 0) return count > 0 ? count : w;
        if (w == 0) break;
        r = read_some(h->fd, buf + count, n - count);
        if (r < 0) return count > 0 ? count : r;
        if (r == 0) break;
        count += r;
    }
    return count;
}

int SIO_WriteBuffer(sio_st *h, const uint8_t *buf, int n)
{
    if (!h) return -1;
    if (n < 1) return 0;
    if (!buf) return -1;
    int done = 0;
    while (done < n) {
        ssize_t w = write(h->fd, buf + done, (size_t)(n - done));
        if (w > 0) {
            done += (int)w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // Unlike in SIO_ReadBuffer2, an error outranks earlier progress: the caller gets RC_EIO
        // and not the count already written.
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return RC_EIO;
        // Full: wait a bounded time for room, then report what went out.
        struct pollfd p = {h->fd, POLLOUT, 0};
        int r = poll(&p, 1, h->write_timeout < 0 ? 0 : h->write_timeout);
        if (r < 0 && errno != EINTR) return RC_EIO;
        // A timeout and an interrupted wait both end the call with the bytes written so far.
        if (r <= 0) break;
        if (p.revents & (POLLERR | POLLNVAL)) return RC_EIO;
        if (p.revents & POLLHUP) return RC_EIO;
    }
    return done;
}
