// The instrument windows in the configuration file: CFrameSet holds one
// CDialFrame per window (name, geometry, options), each with four DialRow
// elements of five Dial cells.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/basedial.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/dialcat.h"
#include "comm/dialframe.h"
#include "comm/mxutil.h"

namespace {

bool isElement(mxml_node_t *node, const char *name = nullptr) {
    if (!node || mxmlGetType(node) != MXML_ELEMENT) return false;
    const char *el = ::mxmlGetElement(node);
    return !name || (el && strcmp(el, name) == 0);
}

// The element children of node with that name, in document order: text
// nodes (the whitespace between tags) are passed over.
template <class F>
void forEachElement(mxml_node_t *node, const char *name, F f) {
    for (mxml_node_t *c = mxmlGetFirstChild(node); c; c = mxmlGetNextSibling(c))
        if (isElement(c, name)) f(c);
}

bool isYes(mxml_node_t *node, const char *attr) {
    const char *v = mxmlElementGetAttr(node, attr);
    return v && strcasecmp(v, "yes") == 0;
}

const char *yesNo(bool on) { return on ? "yes" : "no"; }

// The window's name: invalid UTF-8 and a missing name give the default.
wxString frameName(mxml_node_t *node) {
    const char *v = mxmlElementGetAttr(node, "name");
    if (!v) return DIAL_DEFAULT_NAME;
    wxString name = wxString::FromUTF8(v);
    return name.empty() && *v ? wxString(DIAL_DEFAULT_NAME) : name;
}

// Up to six integers "a:b:c:..." (blanks and a sign allowed before each, as
// scanf reads them; values beyond the int range are clamped) into v; how
// many were read.
int readGeometry(const char *text, int v[6]) {
    int got = 0;
    const char *p = text;
    while (got < 6) {
        char *end = nullptr;
        long n = strtol(p, &end, 10);
        if (end == p) break;
        if (n > INT_MAX) n = INT_MAX;
        if (n < INT_MIN) n = INT_MIN;
        v[got++] = (int)n;
        if (*end != ':') break;
        p = end + 1;
    }
    return got;
}

void destroyFrames() {
    comm_global_st &g = commGlobal;
    for (int i = 0; i < g.dial_frame_count; i++) {
        if (g.dial_frames[i]) g.dial_frames[i]->Destroy();
        g.dial_frames[i] = nullptr;
    }
    g.dial_frame_count = 0;
}

} // namespace

void dialPane::confSave(mxml_node_t *frame) {
    if (!frame) return;
    for (int r = 0; r < DIAL_ROWS; r++) {
        mxml_node_t *row = mxmlNewElement(frame, "DialRow");
        if (!row) return;
        for (int c = 0; c < DIAL_COLS; c++) {
            mxml_node_t *cell = mxmlNewElement(row, "Dial");
            if (cell && grid[c][r] && grid[c][r]->name) mxmlElementSetAttr(cell, "name", grid[c][r]->name);
        }
    }
}

void dialPane::confLoad(mxml_node_t *frame) {
    if (!isElement(frame)) return;
    clearDials();
    int row = 0;
    forEachElement(frame, "DialRow", [&](mxml_node_t *dialrow) {
        int col = 0;
        forEachElement(dialrow, "Dial", [&](mxml_node_t *cell) {
            const char *name = mxmlElementGetAttr(cell, "name");
            if (!name) return; // an empty cell takes no column
            setDial(findDialByName(name), row, col);
            col++;
        });
        row++;
    });
}

int dialConfSave(mxml_node_t *frameset) {
    if (!frameset) return -1;
    comm_global_st &g = commGlobal;
    for (int i = 0; i < g.dial_frame_count; i++) {
        dialFrame *f = g.dial_frames[i];
        if (!f) continue;
        mxml_node_t *node = mxmlNewElement(frameset, "CDialFrame");
        if (!node) return -1;
        mxmlElementSetAttr(node, "name", f->name.utf8_string().c_str());
        bool maximised = f->IsMaximized();
        f->keepGeometry();
        char geometry[96];
        snprintf(geometry, sizeof geometry, "%d:%d:%d:%d:%d:%d", f->geom_x, f->geom_y, f->geom_width,
                 f->geom_height, maximised ? 1 : 0, f->IsShown() ? 0 : 1);
        mxmlElementSetAttr(node, "geometry", geometry);
        mxmlElementSetAttr(node, "transparent", yesNo(f->transparent));
        mxmlElementSetAttr(node, "ontop", yesNo(f->on_top));
        mxmlElementSetAttr(node, "cycle", yesNo(f->cycle));
        f->pane->confSave(node);
    }
    return 0;
}

int dialConfLoad(mxml_node_t *frameset) {
    if (!isElement(frameset)) return -1;
    comm_global_st &g = commGlobal;
    destroyFrames();
    int count = 0;
    forEachElement(frameset, "CDialFrame", [&](mxml_node_t *node) {
        if (count >= COMM_MAX_DIAL_FRAMES) return;
        int i = count;
        auto *f = new dialFrame(g.event_frame, wxID_ANY, frameName(node), i, wxDefaultPosition, wxDefaultSize,
                                dialFrameStyle());
        g.dial_frames[i] = f;
        g.dial_frame_count = count = i + 1;
        f->pane->setConfig(&g.conf);
        f->pane->confLoad(node);

        // Each window starts from the defaults: a window without a readable
        // geometry is neither maximised nor hidden because the one before was.
        int v[6] = {0, 0, 400, 200, 0, 0};
        int got = 0;
        if (const char *geometry = mxmlElementGetAttr(node, "geometry")) got = readGeometry(geometry, v);
        if (got == 6) {
            // No size at all is the default size, not the smallest window
            // (all four -1 is the unset geometry, left to the check below).
            bool unset = v[0] == -1 && v[1] == -1 && v[2] == -1 && v[3] == -1;
            if (!unset && v[2] <= 0) v[2] = 400;
            if (!unset && v[3] <= 0) v[3] = 200;
            wxRect r(v[0], v[1], v[2], v[3]);
            mxCheckWindowPosition(&r);
            f->geom_x = r.x;
            f->geom_y = r.y;
            f->geom_width = r.width;
            f->geom_height = r.height;
            f->SetSize(r);
            f->place_pending = true;
        }
        if (v[4] != 0) {
            f->maximise_pending = true;
            f->Maximize(true);
        }
        f->show_at_start = v[5] == 0;
        if (isYes(node, "transparent")) f->setTransparent(true);
        if (isYes(node, "ontop")) f->setOnTop(true);
        f->cycle = isYes(node, "cycle");
    });
    g.dial_frame_count = count;
    return 0;
}
