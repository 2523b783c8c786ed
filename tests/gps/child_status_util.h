// How a child process ended, in words, and the end of the output it left in
// a file: what a test's failure says about a program it ran, so that a rare
// failure can be read from the log alone (no gtest here).
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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

} // namespace vt_test
