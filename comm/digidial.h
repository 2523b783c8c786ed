// The digital dial panel: lines of seven-segment digits stacked in the
// middle of a framed face, the instrument's title at the bottom. It keeps
// the last lines and title it was given and draws them into a cached image
// of its own size, so paints, resizes and colour-scheme changes redraw the
// same readout. The digital instruments derive from it.
#pragma once
#include <cairo.h>
#include <cstdint>

#include <wx/panel.h>

#include "comm/digiline.h"

struct rgb_st;
struct nmea_conf_st;

class digiDial : public wxPanel {
  public:
    digiDial();
    // Draws one line of four blank digits without a title.
    digiDial(wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style, nmea_conf_st *conf);
    ~digiDial() override;

    // lines not NULL: stores `count` lines (and a non-NULL title) and draws
    // them; lines NULL: draws the stored ones again. Nothing is drawn while
    // the panel is not on screen (the next paint draws). noBlit leaves the
    // drawing in the image for the paint handler; otherwise a paint is asked
    // for.
    void drawDigital(digiline_st *lines, int count, const char *title, bool noBlit);
    // New image of the panel's size (none when it has no area).
    void makeBG();

    void OnSize(wxSizeEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnClick(wxMouseEvent &event);
    void OnChar(wxKeyEvent &event);

    cairo_surface_t *surface = nullptr; // cached image, ARGB32, the panel's size
    cairo_t *cr = nullptr;              // alive during one drawing
    digiline_st *lines = nullptr;       // the lines last given
    int32_t line_count = 0;
    int32_t line_capacity = 0;
    char *title = nullptr;              // the title last given; NULL = none
    nmea_conf_st *conf = nullptr;       // a dial without one never draws
    rgb_st *palette = nullptr;          // colour settings of the last drawing
    int32_t palette_index = 0;
    int32_t digit_weight = 0;
    uint32_t display_flags = 0;
    bool drawn = false;                 // the last request was carried out

  private:
    wxDECLARE_DYNAMIC_CLASS(digiDial);
    wxDECLARE_EVENT_TABLE();
};
