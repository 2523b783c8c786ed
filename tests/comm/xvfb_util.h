// A virtual X server (1280 x 800 unless told another size) on a display number that Xvfb takes
// itself: servers that tests start at the same time never share one. It does
// not reset when its last client leaves, so a client that connects in that
// moment is not refused.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "tests/gps/wait_util.h"
#include "tests/support/key_repeat.h"

namespace vt_test {

// The first line a child writes to the pipe `fd`, without its end; empty
// when none came within the test's patience.
inline std::string first_line_of(int fd) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, patience_ms()) > 0) {
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, (size_t)n);
    }
    return line.find('\n') == std::string::npos ? "" : line.substr(0, line.find('\n'));
}

// Starts the server and returns its pid (-1 when it could not be started);
// *display becomes ":N" once it accepts clients (its keys set not to repeat,
// its keyboard the one tests type on), and stays empty when it did not say
// so within the test's patience.
// quiet: its output goes to /dev/null.
inline pid_t start_xvfb(std::string *display, bool quiet, const std::string &size = "1280x800") {
    display->clear();
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const std::string screen = size + "x24";
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the test program, however that ends: one left
        // running would hold the test runner's output open, and the runner
        // would wait for it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        close(fds[0]);
        if (quiet) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
        }
        std::string fd = std::to_string(fds[1]);
        // A key that a program turns repeat on for again waits long before
        // it repeats: a test's key held down longer than the server's repeat
        // delay (its typing tool starved on a busy machine) would type its
        // character again. Repeat itself is turned off once the server is up.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               "-ardelay", "3600000", "-arinterval", "3600000", (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    const std::string number = pid > 0 ? first_line_of(fds[0]) : "";
    close(fds[0]);
    // No key repeats itself: the display's keys repeat off before any test
    // client types on it. Its keyboard already the one tests type on: a
    // window manager started later never has its key bindings made again
    // under a test's keys.
    if (!number.empty() && key_repeat_off(":" + number) && first_key_typed(":" + number)) *display = ":" + number;
    return pid;
}

// Ends a server that start_xvfb started and waits until it has ended. The
// server notes a stop signal and looks at the note just before it sleeps
// until a client or a timer wakes it: a signal that comes between the look
// and the sleep is seen only when its screen saver's timer fires, minutes
// later (seen once in some thousands of stops, just after its last client
// went). The signal is sent again until the server has ended; one that has
// not ended within the test's patience is killed.
inline void stop_xvfb(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto end = patience_end();
    for (int look = 1;; look++) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        poll(nullptr, 0, 5);
        if (look % 20 == 0) kill(pid, SIGTERM);
    }
}

} // namespace vt_test
