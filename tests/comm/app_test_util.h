// One run of the vantrel executable for the application tests: its own HOME
// and environment (the test hooks), its output in files of that HOME, its
// exit status.
#pragma once
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/comm/comm_test_util.h"
#include "tests/gps/child_status_util.h"
#include "tests/gps/port_test_util.h"

namespace vt_test {

class App {
public:
    // modes: the run is held to the files' modes as any user is. A test that
    // runs as root (which reads and writes whatever the modes say) gives the
    // run up the capabilities that override them, for good: they are not
    // had back through the exec.
    App(const std::string &home, std::vector<std::string> env,
        const std::string &exe = std::string(VT_APP_DIR) + "/vantrel", bool modes = false)
        : name_(exe.substr(exe.rfind('/') + 1)) {
        // Files of this run alone, made before the child exists: output of an
        // earlier run must never be taken for this one's.
        static int runs = 0;
        runs++;
        out_ = home + "/stdout-" + std::to_string(runs) + ".txt";
        err_ = home + "/stderr-" + std::to_string(runs) + ".txt";
        close(open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        close(open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        env.insert(env.begin(), "HOME=" + home);
        // The toolkit's settings (a file dialog's, say) stay in the run: the
        // desktop's settings store is no part of the test, and may not run.
        env.insert(env.begin() + 1, "GSETTINGS_BACKEND=memory");
        // Nor is the desktop's accessibility bus or session bus: a display
        // may name buses that are gone (started from an earlier test's home),
        // and a bus the toolkit started for the run would outlive it. The
        // session bus named is one nobody serves, so nothing starts one.
        env.insert(env.begin() + 2, "NO_AT_BRIDGE=1");
        env.insert(env.begin() + 3, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-session-bus");
        const ChildCommand cmd({exe}, env);
        pid_ = fork();
        if (pid_ == 0) {
            int o = open(out_.c_str(), O_WRONLY | O_APPEND);
            int e = open(err_.c_str(), O_WRONLY | O_APPEND);
            dup2(o, 1);
            dup2(e, 2);
            if (modes && geteuid() == 0 &&
                (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                 prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
                _exit(126);
            cmd.exec();
        }
    }
    // A run of a test that failed says how it ended and what it wrote.
    ~App() {
        bool running = pid_ > 0 && status_ < 0 && !exited();
        if (running) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        // The toolkit's warnings mean the application asked it for what it
        // does not do (a signal it has not, a widget in a state it cannot
        // be): each is a fault of the application.
        if (pid_ > 0 && check_toolkit_) {
            const std::string line = toolkit_warning(err());
            EXPECT_TRUE(line.empty()) << "the toolkit warned: " << line;
        }
        if (pid_ > 0 && ::testing::Test::HasFailure())
            fprintf(stderr, "%s", report(running ? "was still running when the test ended (killed)" : how()).c_str());
    }
    // The exit status (128 + signal for a signal); -1 when it still runs at
    // the end of the test's patience (wait(0): when it runs now).
    int wait(int ms = patience_ms()) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (status_ < 0) {
            int st;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                wait_status_ = st;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }
    // True once the output holds text; false when the run ended first.
    bool waitOutput(const std::string &text) {
        return wait_for([&] { return out().find(text) != std::string::npos || exited(); }) &&
               out().find(text) != std::string::npos;
    }
    bool exited() { return status_ >= 0 || wait(0) >= 0; }
    // A run whose test takes the display from under it, or that looks at a
    // warning itself, does not have the toolkit's warnings checked at its end.
    void allowToolkitWarnings() { check_toolkit_ = false; }
    // The first GLib, GObject, GDK or GTK warning or critical line of `err`
    // ("(vantrel:123): Gtk-WARNING **: ..."), empty when there is none.
    static std::string toolkit_warning(const std::string &err) {
        for (const char *kind : {"-WARNING **", "-CRITICAL **"}) {
            size_t at = err.find(kind);
            if (at == std::string::npos) continue;
            size_t begin = err.rfind('\n', at);
            begin = begin == std::string::npos ? 0 : begin + 1;
            return err.substr(begin, err.find('\n', at) - begin);
        }
        return "";
    }
    void signal(int sig) { kill(pid_, sig); }
    pid_t pid() const { return pid_; }
    std::string out() { return read_file(out_); }
    std::string err() { return read_file(err_); }
    // How the run ended ("exited with status 1", "killed by signal SIGABRT
    // (Aborted)"), or "still running".
    std::string how() { return exited() ? how_ended(wait_status_) : "still running"; }
    // How the run ended (or `ended`) and the end of its output, with the
    // files that keep all of it.
    std::string report(const std::string &ended) {
        return run_report(name_, pid_, ended, out_, err_);
    }

private:
    std::string name_, out_, err_;
    pid_t pid_ = -1;
    int status_ = -1;
    int wait_status_ = 0;
    bool check_toolkit_ = true;
};

} // namespace vt_test
