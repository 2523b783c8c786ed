// The configuration file: load once at start-up, save whole through the save
// hook.
#include "comm/commconfig.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/commglobal.h"
#include "gps/nmea_config.h"
#include "s57/palette.h"
#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/xmlutil.h"

namespace {

comm_frameset_fn g_frameset_load = nullptr;
comm_frameset_fn g_frameset_save = nullptr;
// The loaded CFrameSet as text, written back while nothing else saves it.
std::string g_kept_frameset;

std::string pathIn(const char *dir, const char *name) { return std::string(dir) + "/" + name; }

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

void commConfigSetFrameSetIO(comm_frameset_fn load, comm_frameset_fn save) {
    g_frameset_load = load;
    g_frameset_save = save;
}

int commConfigLoad(const char *dir) {
    mxml_node_t *top = nullptr;
    FILE *f = dir ? fopen(pathIn(dir, COMM_CONF_FILE).c_str(), "rb") : nullptr;
    if (f) {
        top = vt::mxmlLoadFileTop(f);
        fclose(f);
        if (!top) {
            // Keep the damaged file once for the user; the next save writes a good one.
            std::string path = pathIn(dir, COMM_CONF_FILE);
            std::string bad = path + ".bad";
            if (rename(path.c_str(), bad.c_str()) == 0)
                RC_LOG(RC_LOG_WARN, "%s does not parse; kept as %s\n", path.c_str(), bad.c_str());
            return RC_EMALFORMED;
        }
    } else {
        top = vt::mxmlLoadStringTop(vtDefaultConfigText);
        if (!top) return RC_EMALFORMED;
    }
    mxml_node_t *root = mxmlFindElement(top, top, "CVantrel", nullptr, nullptr, MXML_DESCEND);
    if (!root) {
        mxmlDelete(top);
        return RC_EINVAL;
    }
    applyDisplayKeys(root);
    int rc;
    mxml_node_t *cnmea = mxmlFindElement(root, root, "CNmea", nullptr, nullptr, MXML_DESCEND);
    if (!cnmea) rc = RC_EMALFORMED;
    else rc = nmeaLoadConfig(cnmea, &commGlobal.portmgr, &commGlobal.conf);
    // The instrument windows load even when the engine part failed: otherwise
    // the next save would drop them from the file.
    loadFrameSet(root);
    mxmlDelete(top);
    return rc;
}

int commConfigSave(const char *dir) {
    if (!dir) return RC_EINVAL;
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
    rc = vt::mxmlSaveFileReplace(root, pathIn(dir, COMM_CONF_FILE).c_str(), 3);
    mxmlDelete(root);
    return rc;
}
