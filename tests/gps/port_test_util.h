// Shared helpers of the port tests: the central queue, log capture,
// pseudo-terminals standing in for serial devices, loopback ports and temp dirs.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gps/cevent.h"
#include "gps/cport.h"
#include "gps/cport_test_seams.h"
#include "socket_test_util.h"
#include "text_test_util.h"
#include "wait_util.h"
#include "util/rc_log.h"
#include "tests/support/temp_path.h"

namespace vt_test {

inline void central_queue_init()
{
    ASSERT_EQ(0, evtOneQueueInit());
}

struct received_st {
    uint32_t type;
    int source;
    std::string data;
};

namespace detail {
// Pops the central queue until pred accepts an event or end comes; every
// popped event is recorded in seen (if given).
inline bool pop_events_until(std::chrono::steady_clock::time_point end,
                             const std::function<bool(const received_st &)> &pred, std::vector<received_st> *seen)
{
    for (;;) {
        while (comm_event_st *ev = evtPop(oneQueue)) {
            received_st r{ev->type, ev->source,
                          std::string(reinterpret_cast<const char *>(ev->data.data), ev->data.data ? ev->data.len : 0)};
            if (ev->type & 0x10) r.data.clear();
            evtReleaseFree(ev);
            if (seen) seen->push_back(r);
            if (pred(r)) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        thr_event_timedwait_ms(&oneQueue->signal, 20);
    }
}
} // namespace detail

// Pops the central queue until pred accepts an event (for as long as the
// test's patience allows); every popped event is recorded in seen (if given).
inline bool wait_event(const std::function<bool(const received_st &)> &pred, std::vector<received_st> *seen = nullptr)
{
    return detail::pop_events_until(patience_end(), pred, seen);
}

// Whether an event that pred accepts comes within a short step of ms: only
// for checks that no such event comes (see happens_within).
inline bool event_within(int ms, const std::function<bool(const received_st &)> &pred,
                         std::vector<received_st> *seen = nullptr)
{
    return detail::pop_events_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), pred, seen);
}

// The events queued now.
inline std::vector<received_st> drain_events()
{
    std::vector<received_st> out;
    detail::pop_events_until(std::chrono::steady_clock::now(), [](const received_st &) { return false; }, &out);
    return out;
}

// Log capture through the logging callback.
struct log_capture {
    static std::mutex &mu()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &lines()
    {
        static std::vector<std::string> v;
        return v;
    }
    static void fun(const char *text)
    {
        std::lock_guard<std::mutex> g(mu());
        lines().emplace_back(text);
    }
    log_capture()
    {
        clear();
        rc_log_set_fun(fun);
        rc_log_set_mask(0xF);
    }
    ~log_capture()
    {
        rc_log_set_mask(0);
        rc_log_set_fun(nullptr);
    }
    static void clear()
    {
        std::lock_guard<std::mutex> g(mu());
        lines().clear();
    }
    static std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> g(mu());
        return lines();
    }
    // Lines that begin with prefix, in order.
    static std::vector<std::string> with_prefix(const std::string &prefix)
    {
        std::vector<std::string> out;
        for (auto &l : snapshot())
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }
    // Whether a line holds text now.
    static bool has(const std::string &text)
    {
        for (auto &l : snapshot())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Waits until a line holds text.
    static bool wait_for(const std::string &text)
    {
        return vt_test::wait_for([&] { return has(text); });
    }
};

// A pseudo-terminal: the port opens the slave's path, the test plays the
// instrument on the master.
struct pty_pair {
    int master = -1;
    std::string slave_path;
    pty_pair()
    {
        int slave = -1;
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        slave_path = name;
        // raw master side: what the port writes arrives unchanged
        termios t;
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        close(slave);
    }
    ~pty_pair() { close_master(); }
    void close_master()
    {
        if (master >= 0) close(master);
        master = -1;
    }
    bool ok() const { return master >= 0; }
    void write_all(const std::string &s) const
    {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t w = ::write(master, s.data() + done, s.size() - done);
            if (w > 0)
                done += (size_t)w;
            else
                usleep(1000);
        }
    }
    // Reads what arrives within ms (stops early once want bytes came).
    std::string read_for(int ms, size_t want = (size_t)-1) const
    {
        std::string out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < want) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) break;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, (int)left) <= 0) break;
            char buf[4096];
            ssize_t r = ::read(master, buf, sizeof buf);
            if (r <= 0) break;
            out.append(buf, (size_t)r);
        }
        return out;
    }
};

// The states port `index` took, in order, from the captured log.
inline std::vector<std::string> port_states(int index)
{
    std::string prefix = "CPort: port " + std::to_string(index) + " is ";
    std::vector<std::string> out;
    for (auto &l : log_capture::with_prefix(prefix)) {
        std::string s = l.substr(prefix.size());
        while (!s.empty() && s.back() == '\n') s.pop_back();
        out.push_back(s);
    }
    return out;
}

inline std::string nmea(const std::string &body) { return nmeaSentence('$', body); }

inline bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline std::string mkdtemp_dir()
{
    return make_temp_dir("vt_port_");
}

inline void rm_tree(const std::string &dir)
{
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
}

// The runner clock moved by hand (portSetClockSource): it stands still until
// advance() moves it, so that a runner's windows and waits take exactly the
// runner time the test gives them, however slowly the machine runs. At time
// scale 1, while it lives, with the runners' own waits a few milliseconds
// long, so that a waiting runner looks at the clock again at once; reads()
// counts its looks.
struct hand_clock {
    explicit hand_clock(int64_t start_ms = 1000000)
    {
        now().store(start_ms);
        reads().store(0);
        portSetTimeScale(1);
        portSetCheckInterval(2);
        portSetClockSource(read);
    }
    ~hand_clock()
    {
        portSetClockSource(nullptr);
        portSetCheckInterval(0);
    }
    hand_clock(const hand_clock &) = delete;
    hand_clock &operator=(const hand_clock &) = delete;
    void advance(int64_t ms) { now().fetch_add(ms); }
    // Waits until the runners have looked at the clock n more times: a
    // runner that waits has seen the time it was given.
    bool wait_reads(uint64_t n) const
    {
        const uint64_t want = reads().load() + n;
        return wait_for([&] { return reads().load() >= want; });
    }
    static std::atomic<int64_t> &now()
    {
        static std::atomic<int64_t> v{0};
        return v;
    }
    static std::atomic<uint64_t> &reads()
    {
        static std::atomic<uint64_t> v{0};
        return v;
    }
    static int64_t read()
    {
        reads().fetch_add(1);
        return now().load();
    }
};

} // namespace vt_test
