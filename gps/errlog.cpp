#include "gps/errlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "gps/cport.h"
#include "util/rc_log.h"

namespace {

std::mutex g_err_mu;
std::string g_prog = "vantrel";
std::vector<char> g_port_said;  // per slot: an error was printed since the port last failed

bool errnoIsAReason(int e) { return e != 0 && e != EAGAIN && e != EWOULDBLOCK && e != EINTR && e != EINPROGRESS; }

void onLog(const char *text) {
    int e = errno;
    comm_port_st *port = commPortCurrent();
    std::string line = g_prog + ": ";
    if (port) line += "port " + std::to_string(port->index) + " \"" + (port->name ? port->name : "") + "\": ";
    std::string t = text ? text : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    if (port && errnoIsAReason(e)) {
        if (!t.empty() && t.back() == '.') t.pop_back();
        t += std::string(": ") + strerror(e);
    }
    line += t + "\n";
    std::lock_guard<std::mutex> g(g_err_mu);
    fputs(line.c_str(), stderr);
    fflush(stderr);
    if (port) {
        // one failed call, one reason
        errno = 0;
        if (port->index >= 0) {
            if (g_port_said.size() <= size_t(port->index)) g_port_said.resize(size_t(port->index) + 1, 0);
            g_port_said[size_t(port->index)] = 1;
        }
    }
}

} // namespace

void errLogInstall(const char *prog, uint32_t mask) {
    {
        std::lock_guard<std::mutex> g(g_err_mu);
        g_prog = prog ? prog : "";
    }
    rc_log_set_fun(onLog);
    rc_log_set_mask(mask);
}

void errLogLine(const char *text) {
    std::string line = g_prog + ": " + (text ? text : "");
    while (!line.empty() && line.back() == '\n') line.pop_back();
    line += "\n";
    std::lock_guard<std::mutex> g(g_err_mu);
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

void errLogFailedPorts(comm_mgr_st *mgr, std::vector<err_port_seen_st> &seen) {
    int n = commMgrGetNumPorts(mgr);
    if (seen.size() < size_t(n)) seen.resize(size_t(n));
    for (int i = 0; i < n; i++) {
        comm_port_st *p = commMgrGetPort(mgr, i);
        err_port_seen_st &was = seen[size_t(i)];
        uint32_t st = p ? commPortGetState(p) : 0;
        uint32_t failures = p ? commPortFailures(p) : 0;
        uint64_t serial = p ? p->serial : 0;
        // a record new in the slot (also one made anew in a freed one's
        // memory) brings its own count
        bool same = p == was.port && serial == was.serial && failures >= was.failures;
        bool failed = p && (same ? failures != was.failures : failures != 0);
        if (failed) {
            std::lock_guard<std::mutex> g(g_err_mu);
            bool said = size_t(i) < g_port_said.size() && g_port_said[size_t(i)];
            if (!said) fprintf(stderr, "%s: port %d \"%s\": failed\n", g_prog.c_str(), i, p->name ? p->name : "");
            fflush(stderr);
            if (size_t(i) < g_port_said.size()) g_port_said[size_t(i)] = 0;
        } else if (st != was.state || p != was.port || serial != was.serial) {
            // A change into another state: what it said before (retries while
            // it was failed, a failure that ended before it was seen) belongs
            // to that time, not to its next failure.
            std::lock_guard<std::mutex> g(g_err_mu);
            if (size_t(i) < g_port_said.size()) g_port_said[size_t(i)] = 0;
        }
        was = err_port_seen_st{p, st, failures, serial};
    }
}
