// The analog dial panel: a round scale chosen by the instrument (ticks,
// labels, port and starboard sectors, an optional boat outline), a needle
// with a tail, one line of seven-segment digits and a title. The static face
// is drawn once into its own image and rebuilt only when the size, the
// colour settings or the boat outline change; a value change copies the face
// and draws the moving parts. The analog instruments derive from it and
// override the scale (analogScale).
#pragma once
#include <cairo.h>
#include <cstdint>

#include <wx/panel.h>

#include "comm/dialrender.h"
#include "comm/digiline.h"

struct rgb_st;
struct nmea_conf_st;

class analogDial : public wxPanel, public analogScale {
  public:
    analogDial();
    analogDial(wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style,
               nmea_conf_st *conf);
    ~analogDial() override;

    // The instruments' entry (redraw false): stores the value, the line (or
    // none), a non-NULL title and the mode, and draws unless the value is
    // unchanged without a line or the panel is not on screen. With redraw
    // true, draws what is stored (the handlers). noBlit leaves the drawing
    // in the image for the paint handler.
    void drawAnalog(double value, int mode, digiline_st *line, const char *title, bool redraw, bool noBlit);
    // One needle from the centre, angle in degrees clockwise from the top.
    void drawArrow(cairo_t *cr, double angle, double length, double halfWidth);
    // Rebuilds the face and the image at the panel's size.
    void makeBG();

    void OnSize(wxSizeEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnClick(wxMouseEvent &event);
    void OnChar(wxKeyEvent &event);

    cairo_surface_t *face = nullptr;  // the static face
    cairo_surface_t *image = nullptr; // face plus moving parts: what goes on screen
    // The panel size of the last face or drawing (the scale keeps the width
    // of the square dial it is drawn for apart, in scale_width).
    double width = 0;
    double height = 0;
    digiline_st line;                 // the digit line last given
    bool has_line = false;
    char *title = nullptr;
    int32_t mode = 0;                 // AD_MODE_* of the last request
    int32_t face_mode = 0;            // mode the face was built with
    uint32_t face_flags = 0;          // display flags when the face was built
    nmea_conf_st *conf = nullptr;     // a dial without one never draws
    rgb_st *palette = nullptr;
    int32_t palette_index = 0;
    int32_t digit_weight = 0;         // digit weight when the face was built
    bool drawn = false;
    uint32_t display_flags = 0;       // display flags of the last drawing
    double value = 1000.0;            // needle angle, degrees clockwise from the top

  private:
    bool faceStale() const;

    wxDECLARE_DYNAMIC_CLASS(analogDial);
    wxDECLARE_EVENT_TABLE();
};
