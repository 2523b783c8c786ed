// Loopback socket helpers shared by the tests and benchmarks (no gtest here).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wait_util.h"

namespace vt_test {

// The local port a socket is bound to.
inline int bound_port(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

namespace detail {

// A port the kernel picks: for a socket bound to port 0, and for every
// connection a program makes. Such ports come from the ephemeral range.
inline int kernel_port(int type)
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    int port = bound_port(fd);
    close(fd);
    return port;
}

// True when nothing holds the port on 127.0.0.1, for TCP and UDP alike,
// nor a connection ended lately (bound without SO_REUSEADDR).
inline bool port_unused(int port)
{
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool bound = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
        close(fd);
        if (!bound) return false;
    }
    return true;
}

// The ports free_port hands out, in blocks that one program claims for its
// whole life. A block is claimed by binding a local socket of the abstract
// namespace named after it: no other program can bind that name while this
// one lives, and the kernel drops it when this one ends, however it ends.
class PortBlocks {
public:
    static constexpr int kSize = 64;

    int next(int type)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ranged_) range();
        while (lo_) {
            if (next_ >= end_ && !claim()) break;
            int port = next_++;
            if (port_unused(port)) return port;
        }
        return kernel_port(type);
    }

private:
    // Outside the ephemeral range, where no program's port-0 socket or
    // connection takes a port by chance: the larger part below it (above the
    // usual services) or above it; none when neither holds a few blocks.
    void range()
    {
        ranged_ = true;
        int elo = 32768, ehi = 60999;
        if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
            if (fscanf(f, "%d %d", &elo, &ehi) != 2) {
                elo = 32768;
                ehi = 60999;
            }
            fclose(f);
        }
        const int below = elo - 10000, above = 65535 - ehi;
        if (below >= above && below >= 16 * kSize) {
            lo_ = 10000;
            blocks_ = below / kSize;
        } else if (above >= 16 * kSize) {
            lo_ = ehi + 1;
            blocks_ = above / kSize;
        }
        first_ = static_cast<int>(getpid() % blocks_);
    }

    bool claim()
    {
        for (int i = 0; i < blocks_; i++) {
            const int block = (first_ + i) % blocks_;
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un sa{};
            sa.sun_family = AF_UNIX;
            int n = snprintf(sa.sun_path + 1, sizeof sa.sun_path - 1, "vantrel-test-ports-%d-%d", lo_, block);
            socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&sa), len) == 0) {
                next_ = lo_ + block * kSize;  // the socket stays open: the claim lasts
                end_ = next_ + kSize;
                first_ = block + 1;
                return true;
            }
            if (fd >= 0) close(fd);
        }
        return false;
    }

    std::mutex mutex_;
    bool ranged_ = false;
    int lo_ = 0;  // the first port of block 0; 0: the kernel picks
    int blocks_ = 1, first_ = 0;
    int next_ = 0, end_ = 0;  // what is left of the block held now
};

} // namespace detail

// A port on 127.0.0.1 that nothing uses, for the code under test to bind
// later: its socket is closed here. No other test program is handed the
// same port while this one runs, and no port-0 socket or connection of any
// program is given it meanwhile.
inline int free_port(int type = SOCK_STREAM)
{
    static detail::PortBlocks blocks;
    return blocks.next(type);
}

// What a test's client socket is given before it connects: rcvbuf > 0 sets
// the receive buffer's size, maxseg > 0 the largest segment the peer may send.
struct socket_opts {
    int rcvbuf = 0;
    int maxseg = 0;
};

// Connects to 127.0.0.1:port once; the socket sends without Nagle delays.
// -1 when nobody took the connection.
inline int connect_once(int port, socket_opts opts = {})
{
    const int rcvbuf = opts.rcvbuf, maxseg = opts.maxseg;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (maxseg > 0) setsockopt(s, IPPROTO_TCP, TCP_MAXSEG, &maxseg, sizeof maxseg);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A connection to itself is none: while nothing listens on the port,
    // one of the many tries may be given the port itself as its own,
    // and TCP then joins the socket to itself.
    sockaddr_in own{};
    socklen_t own_len = sizeof own;
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&own), &own_len) == 0 && own.sin_port != a.sin_port) {
        int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return s;
    }
    close(s);
    return -1;
}

// Connects to 127.0.0.1:port as connect_once does, trying again every 10 ms
// while the server is not listening yet (for as long as the test's patience
// allows). -1 when it never came.
inline int connect_to(int port, socket_opts opts = {})
{
    int s = -1;
    auto end = patience_end();
    while ((s = connect_once(port, opts)) < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s;
}

// A CNmea element with an input TCP server port (slot 1) on in_port and one
// Mux Out TCP server port per entry of out_ports (slots 2, 3, ...), all on
// 127.0.0.1.
inline std::string mux_ports_xml(int in_port, const std::vector<int> &out_ports)
{
    std::string xml = "<CNmea><CPortManager ver=\"0\">";
    char buf[256];
    snprintf(buf, sizeof buf,
             "<CPort id=\"1\" dir=\"in\" type=\"tcp\"><name>In</name><parameters addr=\"127.0.0.1\" "
             "port=\"%d\"/></CPort>",
             in_port);
    xml += buf;
    for (size_t i = 0; i < out_ports.size(); i++) {
        snprintf(buf, sizeof buf,
                 "<CPort id=\"%d\" dir=\"outmux\" type=\"tcp\"><name>Out</name><parameters "
                 "addr=\"127.0.0.1\" port=\"%d\"/></CPort>",
                 (int)i + 2, out_ports[i]);
        xml += buf;
    }
    return xml + "</CPortManager></CNmea>";
}

} // namespace vt_test
