// How a child process ended, in words, and the end of the output it left in
// a file: what a test's failure says about a program it ran, so that a rare
// failure can be read from the log alone (no gtest here). And a child that
// runs a piece of the test program itself.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "wait_util.h"

namespace vt_test {

// "exited with status 1", "killed by signal SIGABRT (Aborted), core dumped",
// from a status that waitpid() gave.
inline std::string how_ended(int wait_status)
{
    char buf[160];
    if (WIFEXITED(wait_status)) {
        snprintf(buf, sizeof buf, "exited with status %d", WEXITSTATUS(wait_status));
    } else if (WIFSIGNALED(wait_status)) {
        int sig = WTERMSIG(wait_status);
        const char *abbrev = sigabbrev_np(sig);
        const char *text = strsignal(sig);
        snprintf(buf, sizeof buf, "killed by signal %s%s (%s)%s", abbrev ? "SIG" : "", abbrev ? abbrev : std::to_string(sig).c_str(),
                 text ? text : "unknown signal", WCOREDUMP(wait_status) ? ", core dumped" : "");
    } else if (WIFSTOPPED(wait_status)) {
        const char *abbrev = sigabbrev_np(WSTOPSIG(wait_status));
        snprintf(buf, sizeof buf, "stopped by signal SIG%s", abbrev ? abbrev : "?");
    } else {
        snprintf(buf, sizeof buf, "ended with wait status 0x%x", (unsigned)wait_status);
    }
    return buf;
}

// The last max bytes of a file, headed by its path and size:
//   ---- /tmp/x/stderr (last 8192 of 10000 bytes) ----
// A file that cannot be read says so.
inline std::string output_tail(const std::string &path, size_t max = 8192)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "---- " + path + ": cannot be read ----\n";
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    const size_t size = text.size();
    std::string head = "---- " + path + " (";
    if (text.size() > max) {
        head += "last " + std::to_string(max) + " of ";
        text.erase(0, text.size() - max);
    }
    head += std::to_string(size) + " bytes) ----\n";
    if (!text.empty() && text.back() != '\n') text += "\n";
    return head + text;
}

// What a failed test says of a program it ran: "NAME (process PID) ENDED; its
// output:" and the ends of its two output files.
inline std::string run_report(const std::string &name, pid_t pid, const std::string &ended, const std::string &out_path,
                              const std::string &err_path)
{
    return name + " (process " + std::to_string(pid) + ") " + ended + "; its output:\n" + output_tail(out_path) +
           output_tail(err_path);
}

// A program's command line and environment, made before a fork: between the
// fork and the exec the child may only make system calls (see run_in_child
// for why), so nothing is allocated there. set holds "NAME=value" entries
// that replace the test program's own ("NAME=" for an empty value); of two
// for one name, the later holds.
extern "C" char **environ;
struct ChildCommand {
    std::vector<std::string> args, set;
    std::vector<char *> argv, envp;
    ChildCommand(std::vector<std::string> args_, std::vector<std::string> set_)
        : args(std::move(args_)), set(std::move(set_))
    {
        for (auto &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        auto set_from = [&](const char *e, size_t first) {
            for (size_t i = first; i < set.size(); i++)
                if (strncmp(e, set[i].c_str(), std::min(set[i].find('='), set[i].size()) + 1) == 0) return true;
            return false;
        };
        for (char **e = environ; *e; e++)
            if (!set_from(*e, 0)) envp.push_back(*e);
        for (size_t i = 0; i < set.size(); i++)
            if (!set_from(set[i].c_str(), i + 1)) envp.push_back(&set[i][0]);
        envp.push_back(nullptr);
    }
    // In the child: runs the program (looked for on PATH when its name has
    // no slash); says so on standard error and ends with 127 when it cannot.
    [[noreturn]] void exec() const
    {
        execvpe(argv[0], argv.data(), envp.data());
        static const char cannot[] = "cannot run ";
        (void)!write(2, cannot, sizeof cannot - 1);
        (void)!write(2, argv[0], strlen(argv[0]));
        (void)!write(2, "\n", 1);
        _exit(127);
    }
};

// A process id that no process has any more (-1 when no child could be made):
// what a crash leaves in the names of temporary files.
inline pid_t gone_pid()
{
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid > 0 && waitpid(pid, nullptr, 0) != pid) return -1;
    return pid;
}

// Threads of this process, as the kernel lists them.
inline int threads_now()
{
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

// Runs fn in a child process with its standard error in the file err, and
// gives the child's wait status; -1 with *why said when no child was made.
//
// Only a process with no thread but its own may do this. A child gets a
// copy of every lock as it stood at the fork, and one that another thread
// held then is never released there: the child hangs at its first use of it
// (the sanitizer runtime's allocator and thread list are such locks). A
// thread that was joined may still be listed for a moment as the kernel lets
// it go: that is waited for (with the test's patience; check_only looks once).
inline int run_in_child(const std::string &err, const std::function<int()> &fn, std::string *why,
                        bool check_only = false)
{
    if (!(check_only ? threads_now() == 1 : wait_for([] { return threads_now() == 1; }))) {
        *why = "the test program still runs " + std::to_string(threads_now()) +
               " threads: a child forked now could hang on a lock one of them holds";
        return -1;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        *why = std::string("fork: ") + strerror(errno);
        return -1;
    }
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(125);
        close(fd);
        _exit(fn());
    }
    int status = -1;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *why = std::string("waitpid: ") + strerror(errno);
            return -1;
        }
    }
    return status;
}

} // namespace vt_test
