// Ports of every kind, each brought into the wait it spends most of its time
// in (running, waiting before a retry, connecting, detecting), for the tests
// and benchmarks of stopping them. Needs no test framework.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/gps/wait_util.h"
#include "tests/support/temp_path.h"

#include "gps/comls.h"
#include "gps/cport.h"
#include "gps/cport_net.h"
#include "socket_test_util.h"

namespace vt_test {

enum port_kind {
    PK_TCP_SERVER,          // input, no client: waits for connections
    PK_TCP_SERVER_OUT,      // Mux Out
    PK_TCP_CLIENT,          // connected, input only
    PK_TCP_CLIENT_CONNECT,  // its peer never answers the connection
    PK_TCP_CLIENT_WAIT,     // connection refused: in its retry delay
    PK_TCP_CLIENT_LOCATE,   // autodetect: looking for a SeaSmart gateway
    PK_UDP_IN,
    PK_UDP_OUT,
    PK_FILE_IN,             // a recording played at one line a second
    PK_FILE_IN_PIPE,        // a named pipe nobody writes to
    PK_FILE_OUT,
    PK_SERIAL,              // a pseudo-terminal that talks without pause
    PK_SERIAL_4800,         // one that streams at the pace of 4800 baud
    PK_SERIAL_WAIT,         // its device is missing: in its retry delay
    PK_SERIAL_DETECT,       // autodetect on a silent device
    PK_LINK,                // the chart-plotter link
    PK_COUNT
};

struct port_kind_info {
    const char *name;
    uint32_t state; // the state it waits in
};

inline const port_kind_info &port_kind(int k)
{
    static const port_kind_info info[PK_COUNT] = {
        {"tcp_server", PORT_STATE_RUNNING},        {"tcp_server_out", PORT_STATE_RUNNING},
        {"tcp_client", PORT_STATE_RUNNING},        {"tcp_client_connecting", PORT_STATE_CONNECTING},
        {"tcp_client_retry", PORT_STATE_WAITING},  {"tcp_client_locating", PORT_STATE_DETECTING},
        {"udp_in", PORT_STATE_RUNNING},            {"udp_out", PORT_STATE_RUNNING},
        {"file_in", PORT_STATE_RUNNING},           {"file_in_pipe", PORT_STATE_RUNNING},
        {"file_out", PORT_STATE_RUNNING},          {"serial", PORT_STATE_RUNNING},
        {"serial_4800", PORT_STATE_RUNNING},
        {"serial_retry", PORT_STATE_WAITING},      {"serial_detecting", PORT_STATE_DETECTING},
        {"plotter_link", PORT_STATE_RUNNING},
    };
    return info[k];
}

// What the ports need around them: a temp folder with a recording and a
// named pipe, a talking and a silent pseudo-terminal, a TCP peer that
// accepts and one whose queue is full. The serial device list is pointed at
// the (device-less) folder while the zoo lives.
struct port_zoo {
    // seconds of every retry delay and window: past any test's patience, so
    // that only a stop request ends them within it
    static constexpr int kLongWait = vt_test::beyond_patience_ms() / 1000;

    std::string dir;
    int talk_master = -1, quiet_master = -1, slow_master = -1;
    std::string talk_path, quiet_path, slow_path;
    int peer_fd = -1;               // accepts (the kernel does; nobody calls accept)
    int full_fd = -1;               // backlog full: further connections hang
    std::vector<int> fillers;
    int peer_port = 0, full_port = 0, closed_port = 0;
    std::atomic<bool> quit{false};
    std::thread talker, slow_talker;

    static int no_interfaces(struct ifaddrs **ifa)
    {
        *ifa = nullptr;
        return 0;
    }

    port_zoo()
    {
        dir = vt_test::make_temp_dir("vt_portzoo_");
        std::string rec;
        for (int i = 0; i < 200; i++) rec += "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";
        FILE *f = fopen((dir + "/rec.nmea").c_str(), "wb");
        if (f) {
            fwrite(rec.data(), 1, rec.size(), f);
            fclose(f);
        }
        mkfifo((dir + "/pipe").c_str(), 0600);
        comPortListSetSource(dir.c_str(), nullptr);
        // the locator sees no interface: no query leaves the machine
        portSeaSmartSetIfSource(no_interfaces, nullptr);
        open_pty(&talk_master, &talk_path);
        open_pty(&quiet_master, &quiet_path);
        open_pty(&slow_master, &slow_path);
        peer_fd = listener(10, &peer_port);
        full_fd = listener(0, &full_port);
        for (int i = 0; i < 4; i++) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in sa = loopback(full_port);
            connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
            fillers.push_back(fd);
        }
        closed_port = free_port(SOCK_STREAM);
        int m = talk_master;
        talker = std::thread([this, m] {
            const char line[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
            char sink[4096];
            while (!quit.load()) {
                (void)!::write(m, line, sizeof line - 1);
                while (::read(m, sink, sizeof sink) > 0) {
                }
                usleep(1000);
            }
        });
        int sm = slow_master;
        slow_talker = std::thread([this, sm] {
            // a byte every 2 ms, never a pause of 15 ms: a read of 511 bytes lasts a second
            const char line[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
            char sink[256];
            for (size_t i = 0; !quit.load(); i++) {
                (void)!::write(sm, &line[i % (sizeof line - 1)], 1);
                while (::read(sm, sink, sizeof sink) > 0) {
                }
                usleep(2000);
            }
        });
    }
    // Ends the threads that feed the terminals (ports opened after this get
    // no data from them).
    void stop_talkers()
    {
        quit = true;
        if (talker.joinable()) talker.join();
        if (slow_talker.joinable()) slow_talker.join();
    }
    ~port_zoo()
    {
        stop_talkers();
        comPortListSetSource(nullptr, nullptr);
        portSeaSmartSetIfSource(nullptr, nullptr);
        for (int fd : fillers) close(fd);
        for (int fd : {talk_master, quiet_master, slow_master, peer_fd, full_fd})
            if (fd >= 0) close(fd);
        unlink((dir + "/rec.nmea").c_str());
        unlink((dir + "/pipe").c_str());
        unlink((dir + "/out.nmea").c_str());
        rmdir(dir.c_str());
    }
    bool ok() const
    {
        return !dir.empty() && talk_master >= 0 && quiet_master >= 0 && slow_master >= 0 && peer_fd >= 0 &&
               full_fd >= 0;
    }

    // A filled-in record of the kind, for commMgrAddPort (or commPortInit).
    comm_port_st *make(int kind) const
    {
        auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->name = strdup(port_kind(kind).name);
        p->retry_delay = p->connect_timeout = p->detect_retry = kLongWait;
        p->detect_idle_window = p->detect_data_window = kLongWait;
        p->nodata_timeout = kLongWait;
        const uint32_t lo = htonl(INADDR_LOOPBACK);
        auto net = [&](uint32_t flags, int port) {
            p->flags = flags | CPORT_F_ADDR;
            p->addr = lo;
            p->port = port;
        };
        switch (kind) {
        case PK_TCP_SERVER: net(CPORT_T_TCP | CPORT_F_IN, free_port(SOCK_STREAM)); break;
        case PK_TCP_SERVER_OUT: net(CPORT_T_TCP | CPORT_F_MUXOUT, free_port(SOCK_STREAM)); break;
        case PK_TCP_CLIENT: net(CPORT_T_TCPCLIENT | CPORT_F_IN, peer_port); break;
        case PK_TCP_CLIENT_CONNECT: net(CPORT_T_TCPCLIENT | CPORT_F_IN, full_port); break;
        case PK_TCP_CLIENT_WAIT: net(CPORT_T_TCPCLIENT | CPORT_F_IN, closed_port); break;
        case PK_TCP_CLIENT_LOCATE: p->flags = CPORT_T_TCPCLIENT | CPORT_F_IN | CPORT_F_AUTODETECT; break;
        case PK_UDP_IN: net(CPORT_T_UDP | CPORT_F_IN, free_port(SOCK_DGRAM)); break;
        case PK_UDP_OUT: net(CPORT_T_UDPCLIENT | CPORT_F_MUXOUT, free_port(SOCK_DGRAM)); break;
        case PK_FILE_IN:
            p->flags = CPORT_T_FILE | CPORT_F_IN | CPORT_F_LOOP;
            p->path = strdup((dir + "/rec.nmea").c_str());
            p->msg_sec = 1;
            break;
        case PK_FILE_IN_PIPE:
            p->flags = CPORT_T_FILE | CPORT_F_IN;
            p->path = strdup((dir + "/pipe").c_str());
            break;
        case PK_FILE_OUT:
            p->flags = CPORT_T_FILE | CPORT_F_MUXOUT | CPORT_F_OVERWRITE;
            p->path = strdup((dir + "/out.nmea").c_str());
            break;
        case PK_SERIAL:
            p->flags = CPORT_T_SERIAL | CPORT_F_IN | CPORT_F_MUXOUT;
            p->path = strdup(talk_path.c_str());
            break;
        case PK_SERIAL_4800:
            p->flags = CPORT_T_SERIAL | CPORT_F_IN;
            p->path = strdup(slow_path.c_str());
            break;
        case PK_SERIAL_WAIT:
            p->flags = CPORT_T_SERIAL | CPORT_F_IN;
            p->path = strdup((dir + "/ttyUSB7").c_str());
            break;
        case PK_SERIAL_DETECT:
            p->flags = CPORT_T_SERIAL | CPORT_F_IN | CPORT_F_AUTODETECT;
            p->path = strdup(quiet_path.c_str());
            break;
        case PK_LINK: net(CPORT_T_SHCOM, free_port(SOCK_STREAM)); break;
        default: break;
        }
        return p;
    }

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons((uint16_t)port);
        return sa;
    }
    static int listener(int backlog, int *port)
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = loopback(0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, backlog) != 0) {
            if (fd >= 0) close(fd);
            return -1;
        }
        *port = bound_port(fd);
        return fd;
    }
    static void open_pty(int *master, std::string *path)
    {
        int slave = -1;
        char name[256];
        if (openpty(master, &slave, name, nullptr, nullptr) != 0) return;
        *path = name;
        termios t;
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        close(slave);
        fcntl(*master, F_SETFL, fcntl(*master, F_GETFL) | O_NONBLOCK);
    }
};

} // namespace vt_test
