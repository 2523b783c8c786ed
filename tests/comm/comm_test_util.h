// Files of the application's tests: whole-file reads and writes, counts of a
// text in an output, and the display keys of a saved configuration.
#pragma once
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/gps/child_status_util.h"  // gone_pid
#include "util/futil.h"
#include "util/xmlutil.h"

namespace vt_test {

inline std::string read_file(const std::string &path) {
    char *data = nullptr;
    size_t len = 0;
    if (misc_readfile(path.c_str(), &data, &len) != 0 || !data) return "";
    std::string out(data, len);
    free(data);
    return out;
}

inline bool write_file(const std::string &path, const std::string &text) {
    return misc_writefile(path.c_str(), text.data(), (long)text.size()) == 0;
}

// How often `what` occurs in `text`.
inline size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

inline bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The "value" of a display key of a saved file, "(none)" or "(unparsable)".
inline std::string saved_key(const std::string &file, const char *key) {
    mxml_node_t *top = vt::mxmlLoadStringTop(read_file(file).c_str());
    if (!top) return "(unparsable)";
    const char *v = vt::mxmlNEGetAttr(top, key, "value");
    std::string out = v ? v : "(none)";
    mxmlDelete(top);
    return out;
}

} // namespace vt_test
