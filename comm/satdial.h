// The satellite view panel: a sky plot with one square per satellite placed
// by azimuth and elevation, and one signal bar per satellite with its number.
// It keeps its own copy of the satellite list and redraws only when the list
// changes. The satellite status instrument derives from it.
#pragma once
#include <cairo.h>
#include <cstdint>

#include <wx/panel.h>

struct rgb_st;
struct sat_st;
struct nmea_conf_st;

class satDial : public wxPanel {
  public:
    satDial();
    satDial(wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style, nmea_conf_st *conf);
    ~satDial() override;

    // sats not NULL: takes the list and draws it when it differs from the
    // stored one (the cycle counters are not compared) and the panel is on
    // screen; sats NULL: draws the stored list again. noBlit leaves the
    // drawing in the image for the paint handler.
    void drawSat(sat_st *sats, int count, bool noBlit);
    // New image of the panel's size (none when it has no area).
    void makeBG();

    void OnSize(wxSizeEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnClick(wxMouseEvent &event);
    void OnChar(wxKeyEvent &event);

    cairo_surface_t *surface = nullptr; // cached image, ARGB32
    double width = 0;                   // panel size of the last drawing
    double height = 0;
    cairo_t *cr = nullptr;              // alive during one drawing
    sat_st *sats = nullptr;             // the dial's copy of the list
    int32_t sat_count = 0;
    int32_t sat_capacity = 0;
    nmea_conf_st *conf = nullptr;       // a dial without one never draws
    rgb_st *palette = nullptr;
    int32_t palette_index = 0;
    bool drawn = false;

  private:
    wxDECLARE_DYNAMIC_CLASS(satDial);
    wxDECLARE_EVENT_TABLE();
};
