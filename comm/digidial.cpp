// The digital dial panel.
#include "comm/digidial.h"

#include <cstdlib>
#include <cstring>

#include "comm/commglobal.h"
#include "comm/dialpanel.h"
#include "comm/dialrender.h"

// Keeps a copy of the last digit lines and title and renders them into a cached image that paint
// events show. drawDigital is the centre: instruments call it with new content, while size and
// paint events call it with null lines to redraw what is stored. It also records the colour
// settings it used, and OnPaint compares them with commGlobal to find out whether the image is
// stale. Content given while the panel is off screen is stored, and the next paint draws it.
wxIMPLEMENT_DYNAMIC_CLASS(digiDial, wxPanel);

wxBEGIN_EVENT_TABLE(digiDial, wxPanel)
    EVT_PAINT(digiDial::OnPaint)
    EVT_SIZE(digiDial::OnSize)
    EVT_LEFT_DOWN(digiDial::OnClick)
    EVT_RIGHT_DOWN(digiDial::OnClick)
    EVT_KEY_DOWN(digiDial::OnChar)
wxEND_EVENT_TABLE()

digiDial::digiDial() {}

digiDial::digiDial(wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style,
                   nmea_conf_st *conf_)
    : conf(conf_) {
    // With this style wx does not erase the background before a paint, which avoids flicker since
    // the image covers the panel.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, "panel");
    makeBG();
    digiline_st blank;
    std::memset(&blank, 0, sizeof blank);
    std::strcpy(blank.text, "    ");
    drawDigital(&blank, 1, nullptr, false);
}

digiDial::~digiDial() {
    if (surface) cairo_surface_destroy(surface);
    std::free(lines);
    std::free(title);
}

void digiDial::makeBG() { dialNewSurface(this, &surface); }

void digiDial::drawDigital(digiline_st *new_lines, int count, const char *new_title, bool noBlit) {
    if (!conf) return;
    if (new_lines) {
        if (count < 0) count = 0;
        // The buffer only grows. If that fails, lines, count and capacity are cleared together so
        // that they still agree.
        if (count > line_capacity) {
            void *grown = std::realloc(lines, sizeof(digiline_st) * count);
            if (!grown) {
                std::free(lines);
                lines = nullptr;
                line_count = line_capacity = 0;
                return;
            }
            lines = static_cast<digiline_st *>(grown);
            line_capacity = count;
        }
        if (count) std::memcpy(lines, new_lines, sizeof(digiline_st) * count);
        line_count = count;
    }
    if (new_title) {
        // The copy is made before the old title is freed, so a failed copy keeps the old title.
        char *copy = strdup(new_title);
        if (copy) {
            std::free(title);
            title = copy;
        }
    }
    // Clearing drawn makes the next OnPaint render the stored content.
    if (!IsShownOnScreen() || !commGlobal.palette) {
        drawn = false;
        return;
    }
    drawn = true;
    display_flags = commGlobal.display_flags;
    palette = commGlobal.palette;
    palette_index = commGlobal.palette_index;
    digit_weight = commGlobal.digit_weight;

    if (!dialSurfaceFits(this, surface)) makeBG();
    if (!surface) return;
    wxSize size = GetClientSize();
    cr = cairo_create(surface);
    digiDialRender(cr, size.x, size.y, lines, line_count, title, palette, digit_weight);
    cairo_destroy(cr);
    cr = nullptr;
    if (!noBlit) dialShowDrawing(this);
}

void digiDial::OnSize(wxSizeEvent &event) {
    drawDigital(nullptr, 0, nullptr, false);
    event.Skip();
}

void digiDial::OnPaint(wxPaintEvent &) {
    // noBlit is true because the image is painted right below; asking for another paint from here
    // could repeat without end.
    if (!dialSurfaceFits(this, surface) || palette_index != commGlobal.palette_index ||
        display_flags != commGlobal.display_flags || digit_weight != commGlobal.digit_weight || !drawn)
        drawDigital(nullptr, 0, nullptr, true);
    dialPaintSurface(this, surface);
}

void digiDial::OnClick(wxMouseEvent &event) { dialPassOn(event); }
void digiDial::OnChar(wxKeyEvent &event) { dialPassOn(event); }
