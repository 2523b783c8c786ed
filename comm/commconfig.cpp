// The configuration file: load once at start-up, save whole through the save
// hook.
#include "comm/commconfig.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/commglobal.h"
#include "gps/nmea_config.h"
#include "s57/palette.h"
#include "util/futil.h"
#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/xmlutil.h"

namespace {

comm_frameset_fn g_frameset_load = nullptr;
comm_frameset_fn g_frameset_save = nullptr;
comm_before_save_fn g_before_save = nullptr;
// The loaded CFrameSet as text, written back while nothing else saves it.
std::string g_kept_frameset;

// The file on disk must not be written this run: it could not be read, or a
// damaged one could not be kept aside.
bool g_write_refused = false;
// What the last load or save had to report.
std::string g_problem;

std::string pathIn(const char *dir, const char *name) { return std::string(dir) + "/" + name; }

void say(uint32_t level, const std::string &text) {
    g_problem = text;
    RC_LOG(level, "%s\n", text.c_str());
}

// Opens the file for reading without waiting: a named pipe or a device is no
// configuration, and opening one must not block. 0 with the stream in *out,
// or the reason's number (misc_open_reason).
int openConfig(const std::string &path, FILE **out) {
    *out = nullptr;
    int fd = -1;
    int err = misc_open_regular(path.c_str(), &fd, nullptr);
    if (err == 0 && !(*out = fdopen(fd, "rb"))) {
        err = errno;
        close(fd);
    }
    return err;
}

// The document of an open file, read as it streams in; NULL when it does not
// parse. *err: the reason when reading failed (the file is then unreadable,
// not damaged), 0 otherwise.
mxml_node_t *loadStream(FILE *f, int *err) {
    errno = 0;
    mxml_node_t *top = vt::mxmlLoadFileTop(f);
    *err = ferror(f) ? (errno ? errno : EIO) : 0;
    fclose(f);
    if (*err && top) {
        mxmlDelete(top);
        top = nullptr;
    }
    return top;
}

comm_link_fn g_link_step = ::link;
comm_lock_step_fn g_lock_step = nullptr;

// Moves a file that cannot be applied aside, byte for byte, under a name that
// no earlier kept file holds (vantrel.xml.bad, vantrel.xml.bad.2, ...); the
// next save writes a good one. A file system without hard links (a FAT
// stick) gets a copy instead, checked before the original goes. A file
// reached through a symbolic link is kept beside the file it leads to, so the
// link stays for the next save. When it cannot be moved, nothing writes over
// it this run.
void keepAside(const std::string &named, const std::string &why) {
    char *file = nullptr, *second = nullptr;
    int err = misc_keep_beside(named.c_str(), ".bad", g_link_step, &second, &file);
    const std::string path = file ? file : named;
    const std::string kept = second ? second : path + ".bad";
    free(file);
    free(second);
    if (err == 0 && unlink(path.c_str()) != 0) {
        err = errno;
        unlink(kept.c_str());
    }
    if (err == 0) {
        say(RC_LOG_WARN, path + " " + why + "; kept as " + kept);
    } else {
        g_write_refused = true;
        say(RC_LOG_ERR, path + " " + why + " and cannot be kept aside (" + strerror(err) +
                            "); Vantrel does not write over it");
    }
}

void applyDisplayKeys(mxml_node_t *root) {
    comm_global_st &g = commGlobal;
    const char *v;
    if ((v = vt::mxmlNEGetAttr(root, "CF", "value"))) g.display_flags = (uint32_t)commConfigNumber(v);
    if ((v = vt::mxmlNEGetAttr(root, "HM", "value"))) {
        long n = commConfigNumber(v);
        g.hotkey_mods = n >= 0 && n <= 5 ? (int32_t)n : 0;
    }
    long pa = 0;
    if ((v = vt::mxmlNEGetAttr(root, "PA", "value"))) {
        pa = commConfigNumber(v);
        if (pa < 0 || pa > 3) pa = 0;
    }
    g.palette_index = (int32_t)pa;
    g.palette = PalettesVTR.pal[pa];
    long dw = 1;
    if ((v = vt::mxmlNEGetAttr(root, "DW", "value"))) {
        dw = commConfigNumber(v);
        if (dw < 0 || dw > 3) dw = 1;
    }
    g.digit_weight = (int32_t)dw;
    if ((v = vt::mxmlNEGetAttr(root, "CPS", "value"))) {
        long n = commConfigNumber(v);
        if (n >= 1 && n <= 999) g.cycle_ticks = (int32_t)(n * 5);
    }
    if ((v = vt::mxmlNEGetAttr(root, "ELV", "value"))) {
        char *copy = strdup(v);
        if (copy) {
            free(g.eula_version);
            g.eula_version = copy;
        }
    }
}

void loadFrameSet(mxml_node_t *root) {
    g_kept_frameset.clear();
    mxml_node_t *fs = mxmlFindElement(root, root, "CFrameSet", nullptr, nullptr, MXML_DESCEND);
    if (!fs) return;
    if (g_frameset_load) {
        g_frameset_load(fs);
        return;
    }
    if (char *text = mxmlSaveAllocString(fs, MXML_NO_CALLBACK)) {
        g_kept_frameset = text;
        free(text);
    }
}

// Drops the blanks between the tags of a loaded subtree: the saver indents anew.
void dropBlankText(mxml_node_t *node) {
    mxml_node_t *child = mxmlGetFirstChild(node);
    while (child) {
        mxml_node_t *next = mxmlGetNextSibling(child);
        if (mxmlGetType(child) == MXML_TEXT) {
            int ws = 0;
            const char *t = mxmlGetText(child, &ws);
            if (!t || strspn(t, " \t\r\n") == strlen(t)) mxmlDelete(child);
        } else if (mxmlGetType(child) == MXML_ELEMENT) {
            dropBlankText(child);
        }
        child = next;
    }
}

// The children of the kept CFrameSet below element.
void saveKeptFrameSet(mxml_node_t *element) {
    if (g_kept_frameset.empty()) return;
    mxml_node_t *top = vt::mxmlLoadStringTop(g_kept_frameset.c_str());
    if (!top) return;
    mxml_node_t *fs = vt::mxmlFindElementOrSelf(top, "CFrameSet");
    if (fs) {
        dropBlankText(fs);
        mxml_node_t *child;
        while ((child = mxmlGetFirstChild(fs))) mxmlAdd(element, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, child);
    }
    mxmlDelete(top);
}

} // namespace

long commConfigNumber(const char *text) {
    if (!text) return 0;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    return errno == ERANGE ? (v < 0 ? LONG_MIN : LONG_MAX) : v;
}

void commConfigSetLinkStep(comm_link_fn fn) { g_link_step = fn ? fn : ::link; }

void commConfigSetBeforeSave(comm_before_save_fn fn) { g_before_save = fn; }

void commConfigSetFrameSetIO(comm_frameset_fn load, comm_frameset_fn save) {
    g_frameset_load = load;
    g_frameset_save = save;
}

int commConfigLoad(const char *dir) {
    g_problem.clear();
    g_write_refused = false;
    mxml_node_t *top = nullptr;
    std::string path = dir ? pathIn(dir, COMM_CONF_FILE) : std::string();
    FILE *f = nullptr;
    int err = dir ? openConfig(path, &f) : ENOENT;
    if (err == 0) top = loadStream(f, &err);
    if (err == ENOENT) {
        // Only a missing file is a first start.
        top = vt::mxmlLoadStringTop(vtDefaultConfigText);
        if (!top) return RC_EMALFORMED;
    } else if (err != 0) {
        g_write_refused = true;
        say(RC_LOG_ERR, path + " cannot be read (" + misc_open_reason(err) +
                            "); Vantrel runs with its defaults and does not write over it");
        return RC_ENOTAVAIL;
    } else if (!top) {
        keepAside(path, "does not parse");
        return RC_EMALFORMED;
    }
    mxml_node_t *root = mxmlFindElement(top, top, "CVantrel", nullptr, nullptr, MXML_DESCEND);
    if (!root) {
        mxmlDelete(top);
        if (err == 0) keepAside(path, "has no CVantrel element");
        return RC_EINVAL;
    }
    applyDisplayKeys(root);
    int rc;
    std::string why;
    mxml_node_t *cnmea = mxmlFindElement(root, root, "CNmea", nullptr, nullptr, MXML_DESCEND);
    if (!cnmea) {
        rc = RC_EMALFORMED;
        why = "has no CNmea element";
    } else if ((rc = nmeaLoadConfig(cnmea, &commGlobal.portmgr, &commGlobal.conf)) != 0) {
        why = "holds ports that cannot be loaded: " + nmeaLoadConfigProblem(cnmea, rc);
    }
    // The instrument windows load even when the engine part failed: otherwise
    // the next save would drop them from the file.
    loadFrameSet(root);
    mxmlDelete(top);
    if (rc != 0 && err == 0) keepAside(path, why);
    return rc;
}

bool commConfigWriteRefused() { return g_write_refused; }

const std::string &commConfigProblem() { return g_problem; }

int commConfigSave(const char *dir) {
    if (g_before_save) g_before_save();
    if (!dir) return RC_EINVAL;
    g_problem.clear();
    if (g_write_refused) {
        say(RC_LOG_ERR, "the configuration is not saved: " + pathIn(dir, COMM_CONF_FILE) +
                            " could not be read at start-up and is left as it is");
        return RC_EREFUSED;
    }
    comm_global_st &g = commGlobal;
    mxml_node_t *root = mxmlNewElement(MXML_NO_PARENT, "CVantrel");
    if (!root) return RC_ENOMEM;
    vt::mxmlNESetAttrf(root, "CF", "value", "%d", (int)g.display_flags);
    vt::mxmlNESetAttrf(root, "HM", "value", "%d", g.hotkey_mods);
    vt::mxmlNESetAttrf(root, "PA", "value", "%d", g.palette_index);
    vt::mxmlNESetAttrf(root, "DW", "value", "%d", g.digit_weight);
    vt::mxmlNESetAttrf(root, "CPS", "value", "%d", g.cycle_ticks / 5);
    if (g.eula_version) vt::mxmlNESetAttr(root, "ELV", "value", g.eula_version);
    mxml_node_t *cnmea = mxmlNewElement(root, "CNmea");
    if (!cnmea) {
        mxmlDelete(root);
        return RC_ENOMEM;
    }
    int rc = nmeaSaveConfig(cnmea, &g.portmgr, &g.conf);
    if (rc != 0) {
        mxmlDelete(root);
        return rc;
    }
    mxml_node_t *fs = mxmlNewElement(root, "CFrameSet");
    if (!fs) {
        mxmlDelete(root);
        return RC_ENOMEM;
    }
    if (g_frameset_save) g_frameset_save(fs);
    else saveKeptFrameSet(fs);

    // Written beside the file and renamed over it: a crash or a full disk
    // during the write leaves the previous file whole.
    int err = 0;
    std::string path = pathIn(dir, COMM_CONF_FILE);
    rc = vt::mxmlSaveFileReplace(root, path.c_str(), 3, &err);
    mxmlDelete(root);
    if (rc != 0) say(RC_LOG_ERR, "cannot save the configuration to " + path + ": " + strerror(err ? err : EIO));
    return rc;
}

void commConfigSetLockStep(comm_lock_step_fn fn) { g_lock_step = fn; }

int commConfigLock(const char *dir, int *fd, bool *created) {
    *fd = -1;
    if (created) *created = false;
    if (!dir) return RC_EINVAL;
    std::string path = pathIn(dir, COMM_LOCK_FILE);
    // A start that gives up removes the lock file it made; one that opened
    // that file before it went would lock a file no name leads to any more,
    // beside the next start's. So a lock counts only on the file that the
    // name still leads to once it is held; otherwise the name is opened anew.
    for (int round = 1;; round++) {
        bool made = false;
        int f = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        int err = errno;
        if (f >= 0) {
            made = true;
        } else if (err == EEXIST) {
            f = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            err = errno;
        }
        // A lock file that may not be written is still locked for reading. The
        // reason told is the first one: a folder that cannot be written gives
        // EACCES there, and only then ENOENT for want of the file.
        if (f < 0) f = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (f < 0) {
            g_problem = "cannot open " + path + ": " + strerror(err);
            return RC_ENOTAVAIL;
        }
        if (g_lock_step) g_lock_step(path.c_str());
        // The kernel drops the lock with the process, however it ends.
        while (flock(f, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            int e = errno;
            close(f);
            // The file may be this call's own: it is the holder's now.
            if (e == EWOULDBLOCK) return RC_EBUSY;
            g_problem = "cannot lock " + path + ": " + strerror(e);
            return RC_ENOTAVAIL;
        }
        struct stat held, named;
        if (fstat(f, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            *fd = f;
            if (created) *created = made;
            return 0;
        }
        close(f);
        if (round == 10) {
            g_problem = "cannot lock " + path + ": the file is replaced while it is locked";
            return RC_ENOTAVAIL;
        }
    }
}

int commConfigRemoveTemporaries(const char *dir) {
    if (!dir) return 0;
    DIR *d = opendir(dir);
    if (!d) return 0;
    int removed = 0;
    const char *files[] = {COMM_CONF_FILE, COMM_ODO_FILE};
    while (struct dirent *e = readdir(d)) {
        for (const char *file : files) {
            const std::string p = std::string(file) + ".tmp";
            if (strncmp(e->d_name, p.c_str(), p.size()) != 0) continue;
            std::string path = pathIn(dir, e->d_name);
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) removed++;
        }
    }
    closedir(d);
    // A file that is a link is saved beside the file it leads to: its
    // leftovers are there, under that file's name.
    for (const char *file : files) {
        std::string path = pathIn(dir, file);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) removed += misc_replace_leftovers_remove(path.c_str());
    }
    return removed;
}
