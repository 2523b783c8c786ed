#include "gps/comls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "util/futil.h"
#include "util/rc_err.h"
#include "util/strutil.h"

static std::mutex g_src_lock;
static std::string g_dir = COMLS_DEFAULT_DIR;
static std::string g_pattern = COMLS_DEFAULT_PATTERN;

static std::mutex g_hold_lock;
struct held_st {
    std::string real;
    const void *owner;
};
static std::vector<held_st> g_held;

static std::string real_path(const char *path)
{
    char buf[PATH_MAX];
    if (path && realpath(path, buf)) return buf;
    return path ? path : "";
}

static const char *base_name(const char *path)
{
    const char *s = strrchr(path, '/');
    return s ? s + 1 : path;
}

// Classic UARTs are listed only when a device stands behind them.
static bool uart_present(const char *name)
{
    if (strncmp(name, "ttyS", 4) != 0) return true;
    for (const char *p = name + 4; *p; p++)
        if (*p < '0' || *p > '9') return true;
    std::string sys = std::string("/sys/class/tty/") + name + "/device";
    struct stat st;
    return stat(sys.c_str(), &st) == 0;
}

static char **to_list(const std::vector<std::string> &v)
{
    auto **out = static_cast<char **>(calloc(v.size() + 1, sizeof(char *)));
    if (!out) return nullptr;
    for (size_t i = 0; i < v.size(); i++) {
        out[i] = strdup(v[i].c_str());
        if (!out[i]) {
            misc_freestrlist(out);
            return nullptr;
        }
    }
    return out;
}

char **comPortListFrom(const char *dir, const char *pattern)
{
    if (!dir || !*dir) return nullptr;
    char **found = nullptr;
    int count = 0;
    const int ff = pattern ? (MISC_FF_NORECURSE | MISC_FF_REGEX) : MISC_FF_NORECURSE;
    int rc = misc_findfiles(dir, &found, &count, nullptr, pattern, ff);
    if (rc != 0) {
        misc_freestrlist(found);
        return nullptr;
    }
    std::vector<std::string> devs;
    for (char **p = found; p && *p; p++)
        if (uart_present(base_name(*p))) devs.emplace_back(*p);
    misc_freestrlist(found);
    std::sort(devs.begin(), devs.end(), [](const std::string &a, const std::string &b) {
        return strverscmp(a.c_str(), b.c_str()) < 0;
    });

    // Stable names of USB adapters: only for devices not listed already.
    std::vector<std::string> reals;
    for (auto &d : devs) reals.push_back(real_path(d.c_str()));
    std::string byid = std::string(dir) + "/serial/by-id";
    char **links = nullptr;
    if (misc_findfiles(byid.c_str(), &links, nullptr, nullptr, nullptr, MISC_FF_NORECURSE) == 0) {
        std::vector<std::string> extra;
        for (char **p = links; p && *p; p++) {
            std::string r = real_path(*p);
            if (std::find(reals.begin(), reals.end(), r) != reals.end()) continue;
            reals.push_back(r);
            extra.emplace_back(*p);
        }
        std::sort(extra.begin(), extra.end());
        devs.insert(devs.end(), extra.begin(), extra.end());
    }
    misc_freestrlist(links);
    return to_list(devs);
}

char **comPortList(void)
{
    std::string dir, pattern;
    {
        std::lock_guard<std::mutex> g(g_src_lock);
        dir = g_dir;
        pattern = g_pattern;
    }
    return comPortListFrom(dir.c_str(), pattern.c_str());
}

int comPortListSetSource(const char *dir, const char *pattern)
{
    if (pattern) {
        regex_t re;
        if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0) return RC_EMALFORMED;
        regfree(&re);
    }
    std::lock_guard<std::mutex> g(g_src_lock);
    g_dir = dir ? dir : COMLS_DEFAULT_DIR;
    g_pattern = pattern ? pattern : COMLS_DEFAULT_PATTERN;
    return 0;
}

int comPortHold(const char *path, const void *owner)
{
    if (!path || !owner) return RC_EINVAL;
    std::string r = real_path(path);
    std::lock_guard<std::mutex> g(g_hold_lock);
    g_held.push_back({r, owner});
    return 0;
}

int comPortTryHold(const char *path, const void *owner)
{
    if (!path || !owner) return RC_EINVAL;
    std::string r = real_path(path);
    std::lock_guard<std::mutex> g(g_hold_lock);
    for (auto &h : g_held)
        if (h.owner != owner && h.real == r) return RC_EBUSY;
    g_held.push_back({r, owner});
    return 0;
}

int comPortRelease(const void *owner)
{
    if (!owner) return RC_EINVAL;
    std::lock_guard<std::mutex> g(g_hold_lock);
    g_held.erase(std::remove_if(g_held.begin(), g_held.end(), [&](const held_st &h) { return h.owner == owner; }),
                 g_held.end());
    return 0;
}

int comPortHeldByOther(const char *path, const void *owner)
{
    if (!path) return 0;
    std::string r = real_path(path);
    std::lock_guard<std::mutex> g(g_hold_lock);
    for (auto &h : g_held)
        if (h.owner != owner && h.real == r) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Serial runner and autodetection

#include "gps/cport.h"
#include "gps/siolight.h"
#include "util/rc_log.h"
#include <strings.h>

static const char *const detect_ids[22] = {"VDM", "GLL", "VTG", "RMC", "GGA", "GSA", "GSV", "DBK",
                                           "DBS", "DBT", "DPT", "HDG", "HDT", "HDM", "VHW", "VWR",
                                           "VWT", "MWV", "MWD", "ROT", "MTW", "RSA"};

static inline uint8_t up(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 32) : c; }

void sioDetectCount(const uint8_t *buf, int len, int *scanned, int *hits, int *boundaries)
{
    if (!buf || !scanned || !hits || !boundaries) return;
    int p = *scanned < 0 ? 0 : *scanned;
    for (; p + 4 <= len; p++) {
        uint8_t a = up(buf[p]), b = up(buf[p + 1]), c = up(buf[p + 2]);
        for (const char *id : detect_ids) {
            if (a == (uint8_t)id[0] && b == (uint8_t)id[1] && c == (uint8_t)id[2]) {
                (*hits)++;
                break;
            }
        }
        if (buf[p] == 0x10 && buf[p + 1] == 0x03 && buf[p + 2] == 0x10 && buf[p + 3] == 0x02) (*boundaries)++;
    }
    *scanned = p;
}

static void sio_configure(sio_st *h, int speed, int read_timeout)
{
    SIO_SetSpeed(h, speed);
    SIO_SetDataBits(h, 8);
    SIO_SetParity(h, SIO_PARITY_NONE);
    SIO_SetStopBits(h, 1);
    SIO_SetReadTimeout(h, read_timeout);
    SIO_SetWriteTimeout(h, 5);
}

int sioSetFlowLines(sio_st *h, int fc)
{
    if (!h) return -1;
    SIO_ReadControlState(h);
    SIO_SetControlState(h, SIO_LINE_RTS, fc == 1);
    SIO_SetControlState(h, SIO_LINE_DTR, fc == 2);
    return SIO_WriteControlState(h);
}

static bool same_device(const char *a, const char *b)
{
    if (!a || !b || !*a || !*b) return false;
    if (strcmp(a, b) == 0) return true;
    return real_path(a) == real_path(b);
}

// One listening try on an open device: 1 found (counts returned), 0 not.
static int detect_listen(comm_port_st *port, sio_st *h, int data_window, int idle_window, int *hits_out,
                         int *bnd_out)
{
    static const int kMaxBytes = 3001;
    std::vector<uint8_t> det;
    det.reserve(kMaxBytes + 128);
    uint8_t tmp[127];
    int scanned = 0, hits = 0, bnd = 0, reads = 0;
    bool any = false;
    int64_t t0 = portClockMs();
    while (!commPortStopRequested(port)) {
        int r = SIO_ReadBuffer2(h, tmp, (int)sizeof tmp);
        if (r < 0) break;
        if (r > 0) {
            det.insert(det.end(), tmp, tmp + r);
            any = true;
        }
        reads++;
        if ((int)det.size() - scanned > 50) {
            sioDetectCount(det.data(), (int)det.size(), &scanned, &hits, &bnd);
            if (hits > 9 || bnd > 9) {
                *hits_out = hits;
                *bnd_out = bnd;
                return 1;
            }
        }
        if ((int)det.size() >= kMaxBytes) break;
        if (reads % 51 == 0) {
            int64_t window = (int64_t)(any ? data_window : idle_window) * 1000;
            if (portClockMs() - t0 > window) break;
        }
    }
    return 0;
}

// The detection; *short_said tells whether a shortage of descriptors was
// said and no device opened since, also in an earlier run of the port's.
static int detect_sio(comm_port_st *port, bool *short_said)
{
    commPortStateSet(port, PORT_STATE_DETECTING);
    static const int kSpeeds[] = {4800, 9600, 19200, 38400, 115200};
    // A device that cannot be opened is passed over in silence, unless the
    // process has no descriptor for it: then nothing can be detected, which
    // is said once until a device opens again.
    auto short_of_descriptors = [&](const char *what, const char *dev) {
        if (*short_said || !portOutOfDescriptors(errno)) return;
        RC_LOG(RC_LOG_ERR, "SIO: autodetection cannot %s%s\n", what, dev);
        *short_said = true;
    };
    for (int round = 0;; round++) {
        if (round > 0 && portWaitSeconds(port, port->detect_retry < 1 ? 1 : port->detect_retry)) return 0;
        if (commPortStopRequested(port)) return 0;

        char *path = nullptr;
        int speed = 0;
        if (commPortGetSerial(port, &path, &speed, nullptr, nullptr) != 0) return RC_ENOMEM;
        bool configured = path && *path;
        errno = 0;
        char **list = comPortList();
        if (!list && !configured) {
            short_of_descriptors("list the serial devices", "");
            return RC_ENOTAVAIL;
        }
        // The configured device comes first whatever its name (a
        // pseudo-terminal, a udev link such as /dev/gps0): the list only adds
        // candidates.
        std::vector<std::string> devs;
        if (configured && !comPortHeldByOther(path, port)) devs.emplace_back(path);
        for (char **p = list; p && *p; p++) {
            if (comPortHeldByOther(*p, port)) continue; // another running port uses it
            if (configured && same_device(*p, path)) continue; // tried first already
            devs.emplace_back(*p);
        }
        misc_freestrlist(list);
        free(path);

        std::vector<int> speeds{speed};
        for (int s : kSpeeds)
            if (s != speed) speeds.push_back(s);

        for (auto &dev : devs) {
            for (int sp : speeds) {
                if (commPortStopRequested(port)) return 0;
                // A probe holds the device too, so that two autodetecting ports
                // never listen on one device together; once found, the hold
                // stays for the runner, which opens the device next. Another
                // port may have taken the device since the list was made.
                comPortRelease(port);
                if (comPortTryHold(dev.c_str(), port) != 0) break;
                RC_LOG(RC_LOG_DETAIL, "SIO: trying %s, speed %d\n", dev.c_str(), sp);
                sio_st *h = SIO_Open(dev.c_str());
                if (!h) {
                    short_of_descriptors("open ", dev.c_str());
                    comPortRelease(port);
                    break; // next device
                }
                *short_said = false;
                sio_configure(h, sp, 10);
                h->stop = &port->stop;
                if (SIO_WriteSettings(h) < 0) {
                    SIO_Close(h);
                    comPortRelease(port);
                    continue;
                }
                sioSetFlowLines(h, 0);
                int hits = 0, bnd = 0;
                int found = detect_listen(port, h, port->detect_data_window, port->detect_idle_window, &hits, &bnd);
                SIO_Close(h);
                if (!found) comPortRelease(port);
                if (found) {
                    bool actisense = bnd > hits;
                    if (commPortSetDetected(port, dev.c_str(), sp, 0, actisense) != 0) return RC_ENOMEM;
                    RC_LOG(RC_LOG_DETAIL, "SIO: detected %s on %s, speed %d\n", actisense ? "Actisense" : "NMEA",
                           dev.c_str(), sp);
                    return 0;
                }
            }
        }
    }
}

int commPortDetectSIO(comm_port_st *port)
{
    if (!port) return RC_EINVAL;
    bool short_said = false;
    return detect_sio(port, &short_said);
}

static int sio_write_fn(void *ctx, const uint8_t *bytes, int n)
{
    return SIO_WriteBuffer(static_cast<sio_st *>(ctx), bytes, n);
}

// Waiting before a new attempt; never less than a second, so that a device
// that keeps failing is not reopened in a tight loop. 1 when stopped.
static int sio_wait(comm_port_st *port, int seconds)
{
    commPortStateSet(port, PORT_STATE_WAITING);
    return portWaitSeconds(port, seconds < 1 ? 1 : seconds);
}

// Moves data until an error or the stop request; returns 0 when stopped.
static int sio_data_loop(comm_port_st *port, sio_st *h, const char *path, data_buf_st *rx, port_out_st *out)
{
    uint8_t buf[511];
    int nodata = 0;
    int64_t nodata_since = 0;
    while (!commPortStopRequested(port)) {
        uint32_t flags = __atomic_load_n(&port->flags, __ATOMIC_ACQUIRE);
        if (flags & CPORT_F_IN) {
            bool got = false;
            for (int i = 0; i < 3; i++) {
                int r = SIO_ReadBuffer2(h, buf, (int)sizeof buf);
                if (r == 0) break;
                if (r < 0) {
                    RC_LOG(RC_LOG_ERR, "SIO: Read from serial port %s failed.\n", path);
                    return -1;
                }
                got = true;
                nodata = 0;
                portProcessEvents(port, rx, buf, r, -1);
            }
            if (!got) {
                if (nodata == 0) nodata_since = portClockMs();
                if (++nodata >= 100) {
                    if (portClockMs() - nodata_since >= (int64_t)port->nodata_timeout * 1000) {
                        RC_LOG(RC_LOG_ERR, "SIO: Exceeded read timeout on %s.\n", path);
                        return -1;
                    }
                    nodata = 2;
                }
            }
        }
        if (portOutputRound(port, out, sio_write_fn, h, nullptr) < 0) {
            RC_LOG(RC_LOG_ERR, "SIO: Write to serial port %s failed.\n", path);
            return -1;
        }
    }
    return 0;
}

int commPortRunSIO(comm_port_st *port)
{
    if (!port) return RC_EINVAL;
    commPortStateSet(port, PORT_STATE_INITIALIZING);
    data_buf_st rx{};
    port_out_st out{};

    char *path = nullptr;
    uint32_t flags = 0;
    commPortGetSerial(port, &path, nullptr, nullptr, &flags);
    bool usable = (flags & CPORT_F_AUTODETECT) || (path && *path);
    free(path);
    path = nullptr;

    // a shortage of descriptors the detection said stays said over the
    // port's retries, until a device opens
    bool detect_short_said = false;
    while (usable && !commPortStopRequested(port)) {
        if (commPortGetFlags(port) & CPORT_F_AUTODETECT) detect_sio(port, &detect_short_said);
        if (commPortStopRequested(port)) break;

        int speed = 0, fc = 0;
        free(path);
        path = nullptr;
        commPortGetSerial(port, &path, &speed, &fc, nullptr);
        if (!path || !*path) {
            if (sio_wait(port, port->retry_delay)) break;
            continue;
        }
        sio_st *h = SIO_Open(path);
        comPortRelease(port); // a hold left by the autodetection
        if (!h) {
            // said before the state changes, so the failure has its reason
            RC_LOG(RC_LOG_ERR, "SIO: Unable to open serial port %s, will retry.\n", path);
            commPortStateSet(port, PORT_STATE_FAILED);
            if (sio_wait(port, port->retry_delay)) break;
            continue;
        }
        RC_LOG(RC_LOG_INFO, "SIO: Using serial port %s\n", path);
        // A read ends at a pause of 15 ms in the data, or at the stop request
        // between two bytes (tests make the pause long to leave only the stop).
        sio_configure(h, speed, portCheckMs(15));
        h->stop = &port->stop;
        if (SIO_WriteSettings(h) < 0) {
            RC_LOG(RC_LOG_ERR, "SIO: Unsupported speed %d on serial port %s.\n", speed, path);
            SIO_Close(h);
            commPortStateSet(port, PORT_STATE_FAILED);
            if (sio_wait(port, port->retry_delay)) break;
            continue;
        }
        sioSetFlowLines(h, fc);
        port->sio = h;
        comPortHold(path, port);
        portFrameReset(&rx);
        commPortStateSet(port, PORT_STATE_RUNNING);

        sio_data_loop(port, h, path, &rx, &out);

        RC_LOG(RC_LOG_INFO, "SIO: Closing serial port %s\n", path);
        comPortRelease(port);
        port->sio = nullptr;
        SIO_Close(h);
        portOutputReset(&out);
        portFrameReset(&rx);
        if (commPortStopRequested(port)) break;
        commPortStateSet(port, PORT_STATE_FAILED);
        if (sio_wait(port, 1)) break;
    }

    comPortRelease(port);
    free(path);
    portRxFree(&rx);
    portOutputReset(&out);
    commPortStateSet(port, PORT_STATE_OFF);
    commPortThreadEnd(port);
    return 0;
}
