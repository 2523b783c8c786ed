// Temporary folders and files of the tests, in the system's folder for
// them: the one TMPDIR names, else /tmp.
#pragma once
#include <stdlib.h>

#include <string>
#include <vector>

namespace vt_test {

inline std::string temp_base()
{
    const char *base = getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// A new folder "<temp_base>/<prefix>XXXXXX" (mkdtemp); "" when none could be
// made.
inline std::string make_temp_dir(const std::string &prefix)
{
    const std::string tmpl = temp_base() + "/" + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? buf.data() : "";
}

// A new empty file "<temp_base>/<prefix>XXXXXX" (mkstemp), its path in
// *path; its open descriptor, -1 when none could be made.
inline int make_temp_file(const std::string &prefix, std::string *path)
{
    const std::string tmpl = temp_base() + "/" + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    const int fd = mkstemp(buf.data());
    *path = fd >= 0 ? buf.data() : "";
    return fd;
}

}  // namespace vt_test
