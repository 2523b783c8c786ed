// The satellite view panel.
#include "comm/satdial.h"

#include <cstdlib>
#include <cstring>

#include "comm/commglobal.h"
#include "comm/dialpanel.h"
#include "comm/dialrender.h"
#include "gps/shipcom.h"

wxIMPLEMENT_DYNAMIC_CLASS(satDial, wxPanel);

wxBEGIN_EVENT_TABLE(satDial, wxPanel)
    EVT_PAINT(satDial::OnPaint)
    EVT_SIZE(satDial::OnSize)
    EVT_LEFT_DOWN(satDial::OnClick)
    EVT_RIGHT_DOWN(satDial::OnClick)
    EVT_KEY_DOWN(satDial::OnChar)
wxEND_EVENT_TABLE()

satDial::satDial() {}

satDial::satDial(wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style,
                 nmea_conf_st *conf_)
    : conf(conf_) {
    // With this style wx does not clear the panel before a paint event, so OnPaint has to cover
    // the whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, "panel");
    makeBG();
}

satDial::~satDial() {
    if (surface) cairo_surface_destroy(surface);
    std::free(sats);
}

void satDial::makeBG() { dialNewSurface(this, &surface); }

static bool sameSats(const sat_st *a, int na, const sat_st *b, int nb) {
    if (na != nb) return false;
    for (int i = 0; i < na; i++)
        if (a[i].prn != b[i].prn || a[i].azimuth != b[i].azimuth || a[i].elevation != b[i].elevation ||
            a[i].snr != b[i].snr)
            return false;
    return true;
}

// Stores the list first and decides about drawing afterwards, so a list that arrives while the
// panel is hidden or no palette is set is kept for a later paint.
void satDial::drawSat(sat_st *list, int count, bool noBlit) {
    if (!conf) return;
    if (list) {
        if (count < 0) count = 0;
        bool changed = !sameSats(list, count, sats, sat_count);
        // The buffer only grows: after 12 satellites, a list of 8 reuses the block. When realloc
        // fails, the old block, count and capacity stay as they were, so the stored list remains
        // valid.
        if (count > sat_capacity) {
            void *grown = std::realloc(sats, sizeof(sat_st) * count);
            if (!grown) return;
            sats = static_cast<sat_st *>(grown);
            sat_capacity = count;
        }
        // Copied even when the comparison found no change, so fields that sameSats ignores stay
        // current. With count 0 the buffer may still be NULL, hence the test.
        if (count) std::memcpy(sats, list, sizeof(sat_st) * count);
        sat_count = count;
        if (!changed) {
            drawn = false;
            return;
        }
    }
    if (!IsShownOnScreen() || !commGlobal.palette) {
        // Clearing the flag makes the next OnPaint draw the stored list.
        drawn = false;
        return;
    }
    drawn = true;
    palette = commGlobal.palette;
    palette_index = commGlobal.palette_index;
    // Compared with the panel's size now: after a resize the new size is
    // drawn onto a new image at once.
    if (!dialSurfaceFits(this, surface)) makeBG();
    if (!surface) return;
    wxSize size = GetClientSize();
    width = size.x;
    height = size.y;
    cr = cairo_create(surface);
    satDialRender(cr, width, height, sats, sat_count, palette);
    cairo_destroy(cr);
    cr = nullptr;
    if (!noBlit) dialShowDrawing(this);
}

void satDial::OnSize(wxSizeEvent &event) {
    drawSat(nullptr, 0, false);
    event.Skip();
}

void satDial::OnPaint(wxPaintEvent &) {
    // Draws with noBlit, since the finished image is put on the window just below. A changed
    // palette index counts as stale too, because the colours are already in the image.
    if (!dialSurfaceFits(this, surface) || palette_index != commGlobal.palette_index || !drawn)
        drawSat(nullptr, 0, true);
    dialPaintSurface(this, surface);
}

void satDial::OnClick(wxMouseEvent &event) { dialPassOn(event); }
void satDial::OnChar(wxKeyEvent &event) { dialPassOn(event); }
