// Starting a virtual X server of a test's own: the server picks a display
// number no other server holds (several test runs may start servers at the
// same time) and says which; it never resets when its last client leaves,
// and it ends with the test program, however that ends.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vt_test {

// Starts Xvfb with one screen of the given size ("1280x800x24"); true with
// its process and display name (":N") once it accepts clients.
inline bool start_xvfb(const char *screen, pid_t *pid, std::string *display) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        // One left running would keep the test runner's output open.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, (size_t)n);
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return false;
    }
    *pid = child;
    *display = ":" + number.substr(0, number.find('\n'));
    return true;
}

} // namespace vt_test
