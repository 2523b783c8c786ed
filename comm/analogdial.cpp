// The analog dial panel.
#include "comm/analogdial.h"

#include <cstdlib>
#include <cstring>

#include "comm/commglobal.h"
#include "comm/dialpanel.h"

// Draws a needle dial through two cached cairo surfaces: a static face, rebuilt when faceStale()
// reports a change, and an image that receives the face and the moving parts at each drawing.
// Instruments call drawAnalog() to store new values, while the size and paint handlers call it
// with redraw true to render what is stored. A drawing it skips clears drawn, so the next paint
// renders the image before showing it.
wxIMPLEMENT_DYNAMIC_CLASS(analogDial, wxPanel);

wxBEGIN_EVENT_TABLE(analogDial, wxPanel)
    EVT_PAINT(analogDial::OnPaint)
    EVT_SIZE(analogDial::OnSize)
    EVT_LEFT_DOWN(analogDial::OnClick)
    EVT_RIGHT_DOWN(analogDial::OnClick)
    EVT_KEY_DOWN(analogDial::OnChar)
wxEND_EVENT_TABLE()

analogDial::analogDial() { std::memset(&line, 0, sizeof line); }

analogDial::analogDial(wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style,
                       nmea_conf_st *conf_)
    : conf(conf_) {
    std::memset(&line, 0, sizeof line);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style, "panel");
    makeBG();
}

analogDial::~analogDial() {
    if (face) cairo_surface_destroy(face);
    if (image) cairo_surface_destroy(image);
    // title comes from strdup(), so it is released with free(), not delete.
    std::free(title);
}

void analogDial::makeBG() {
    dialNewSurface(this, &face);
    dialNewSurface(this, &image);
    if (!face || !image) return;
    wxSize size = GetClientSize();
    width = size.x;
    height = size.y;
    // faceStale() compares these copies with commGlobal, so a setting that the face depends on has
    // to be recorded here too.
    display_flags = commGlobal.display_flags;
    palette = commGlobal.palette;
    palette_index = commGlobal.palette_index;
    digit_weight = commGlobal.digit_weight;
    face_flags = commGlobal.display_flags;
    face_mode = mode;
    if (!palette) return;
    cairo_t *fcr = cairo_create(face);
    analogDrawFace(fcr, width, height, mode, face_flags, palette, this);
    cairo_destroy(fcr);
}

// The face shows the size, colours, digit weight and boat outline it was
// built with; any of them changing needs a new one.
bool analogDial::faceStale() const {
    return !face || !image || !dialSurfaceFits(this, face) ||
           palette_index != commGlobal.palette_index || display_flags != commGlobal.display_flags ||
           (face_flags & DF_NO_SHIP_OUTLINE) != (display_flags & DF_NO_SHIP_OUTLINE) ||
           digit_weight != commGlobal.digit_weight || (mode & AD_MODE_HULL) != (face_mode & AD_MODE_HULL);
}

void analogDial::drawAnalog(double new_value, int new_mode, digiline_st *new_line, const char *new_title,
                            bool redraw, bool noBlit) {
    if (!conf) return;
    if (!redraw) {
        double old = value;
        value = new_value;
        has_line = new_line != nullptr;
        if (new_line) line = *new_line;
        if (new_title) {
            // Copied before the old title is freed: a failed strdup() keeps the old text, and
            // new_title may be title itself.
            char *copy = strdup(new_title);
            if (copy) {
                std::free(title);
                title = copy;
            }
        }
        mode = new_mode;
        // The new state is stored by now, so a changed title or mode with an unchanged value and
        // no line waits for the next paint. NaN never equals itself and so does not count as
        // unchanged.
        if ((!new_line && new_value == old) || !IsShownOnScreen()) {
            drawn = false;
            return;
        }
    }
    if (!commGlobal.palette) {
        drawn = false;
        return;
    }
    drawn = true;
    // Must precede the copies of display_flags and palette_index below, which would hide a change
    // from faceStale().
    if (faceStale()) makeBG();
    if (!face || !image) return;
    display_flags = commGlobal.display_flags;
    palette = commGlobal.palette;
    palette_index = commGlobal.palette_index;

    cairo_t *icr = cairo_create(image);
    analogDrawImage(icr, width, height, face, value, mode, has_line ? &line : nullptr, title, palette,
                    digit_weight);
    cairo_destroy(icr);
    if (!noBlit) dialShowDrawing(this);
}

void analogDial::drawArrow(cairo_t *acr, double angle, double length, double halfWidth) {
    analogDrawArrow(acr, width, height, angle, length, halfWidth, palette);
}

void analogDial::OnSize(wxSizeEvent &event) {
    // With redraw true the zero and null arguments are ignored and the stored value is drawn.
    drawAnalog(0, 0, nullptr, nullptr, true, false);
    event.Skip();
}

void analogDial::OnPaint(wxPaintEvent &) {
    if (faceStale() || !drawn) drawAnalog(0, 0, nullptr, nullptr, true, true);
    dialPaintSurface(this, image);
}

void analogDial::OnClick(wxMouseEvent &event) { dialPassOn(event); }
void analogDial::OnChar(wxKeyEvent &event) { dialPassOn(event); }
