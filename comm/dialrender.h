// The drawing of the three instrument renderers, apart from their windows:
// each step draws onto a cairo context of a given width and height, so the
// panels draw into their cached images with it and tests and tools draw
// offscreen.
//
// Palette colour ids: 1 background, 2 foreground (frame, digits, scale,
// labels, titles, satellites), 4 needle and hub, 5 port sector, 6 starboard
// sector, 7 boat outline. Fonts[15] draws titles, scale labels and
// satellite numbers.
#pragma once
#include <cairo.h>
#include <cstdint>

struct rgb_st;
struct digiline_st;
struct sat_st;

// Clears the context's surface, fills (0, 0, W, H) with colour 1 and strokes
// its outline with colour 2 at width 3.
void dialDrawFrame(cairo_t *cr, double W, double H, const rgb_st *palette);

// Digital dial: the lines stacked and centred as one block, the title
// centred at the bottom. Every line is laid out for W with the bar weight of
// `digit_weight`. A line that cannot be laid out (no digit, more than 12) is
// drawn as a row of dashes with its labels. Returns the number of such lines.
int digiDialRender(cairo_t *cr, double W, double H, digiline_st *lines, int count, const char *title,
                   const rgb_st *palette, int digit_weight);

// Analog dials.

// Bits of atick_st::flags.
enum : uint32_t { ATICK_TICK = 0x1, ATICK_MAJOR = 0x2, ATICK_MINOR = 0x4 };

// One degree of an analog scale.
struct atick_st {
    uint32_t flags;  // ATICK_*; 0 = nothing at this degree
    char label[6];   // drawn at a major tick when not empty
};

// Bits of the analog dial's mode.
enum : int32_t {
    AD_MODE_ALT = 0x1, // alternative layout: digits above the centre, title below
    AD_MODE_HULL = 0x2 // draw the boat outline
};

// The scale and sectors of an analog dial. The default is the wind-angle
// scale with port 280..340 and starboard 20..80 degrees; instruments
// override the three operations.
class analogScale {
  public:
    virtual ~analogScale() = default;
    // Sectors in degrees clockwise from the top; an end of 0 means no sector.
    virtual void getPort(int *from, int *to);
    virtual void getStbd(int *from, int *to);
    // The scale at one degree (0..359).
    virtual void getTick(int deg, atick_st *tick);

    double scale_width = 0;        // the width of the square dial the scale is drawn for
    double minor_tick_width = 300; // 5-degree ticks only on wider dials
};

// The dial is round: on a panel wider than high the whole dial (face,
// needle, hub, digit line and title) is the dial of a square panel of the
// height, centred across; the sides stay empty.
//
// The static face: frame, boat outline (mode AD_MODE_HULL unless
// display_flags has 0x8), ticks and labels, centre dot and sectors. Sets
// scale->scale_width to the square dial's width before asking it for ticks.
void analogDrawFace(cairo_t *cr, double W, double H, int mode, uint32_t display_flags,
                    const rgb_st *palette, analogScale *scale);
// One needle from the dial's centre: angle in degrees clockwise from the top.
void analogDrawArrow(cairo_t *cr, double W, double H, double angle, double length, double halfWidth,
                     const rgb_st *palette);
// The face (NULL: the frame alone) with the moving parts: digit line (laid
// out for W / 3; may be NULL), title (may be NULL), needle at `value`, hub.
void analogDrawImage(cairo_t *cr, double W, double H, cairo_surface_t *face, double value, int mode,
                     digiline_st *line, const char *title, const rgb_st *palette, int digit_weight);

// Satellite view: sky plot on the left, signal bars with their numbers on
// the right.
void satDialRender(cairo_t *cr, double W, double H, const sat_st *sats, int count, const rgb_st *palette);
