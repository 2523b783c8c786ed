// Loopback socket helpers shared by the tests and benchmarks (no gtest here).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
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

// A free ephemeral port on 127.0.0.1 (the socket that found it is closed).
inline int free_port(int type = SOCK_STREAM)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    int port = bound_port(fd);
    close(fd);
    return port;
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
