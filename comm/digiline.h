// Seven-segment digit lines: the readout of every instrument. A line holds an
// optional prefix (a letter or the cross-track steer arrows), up to 12 digits
// with the separators that follow them, and unit labels. DDPrepareLine lays a
// line out for a width; DDDrawLine draws it onto a cairo context.
//
// Colours are palette colour ids: 1 background, 2 lit bars, points, labels
// and prefix letters, 3 unlit bars. Display flag 0x1 hides everything that
// would be drawn in colour 3. Fonts[14] draws and measures prefix letters,
// Fonts[15] the labels.
#pragma once
#include <cairo.h>
#include <cstdint>

struct rgb_st;

#define DIGILINE_TEXT_LEN 24
#define DIGILINE_MAX_DIGITS 12

// Bits of digiline_st::flags.
enum : uint32_t {
    DL_LABELS_ABOVE = 0x2, // the labels stand above the digits (the digits move down)
    DL_LABEL2 = 0x4        // draw label2 at the start of the line
};

struct digiline_st {
    char text[DIGILINE_TEXT_LEN]; // prefix, then digits and separators; NUL-terminated
    char label[12];               // unit label, right-aligned after the digits
    char label2[12];              // second label at the start (flag DL_LABEL2)
    char digits[DIGILINE_MAX_DIGITS]; // the digit characters taken from text
    char seps[DIGILINE_MAX_DIGITS];   // the separator after each digit (0 = none)
    char prefix[2];               // prefix character and a NUL; 0 = no prefix
    int32_t ndigits;              // 1..12
    int32_t label_size;           // font size of the labels
    double unit;                  // width of a digit; a digit is 2 x unit high
    double gap;                   // room between two digits
    double width;                 // the width the line was laid out for
    double thickness;             // thickness of a bar
    double prefix_size;           // font size of a prefix letter
    double prefix_width;          // width of the prefix glyph at prefix_size
    double w_width;               // width of the prefix slot
    uint32_t flags;               // DL_*
};

// Segment masks of '0'..'9', '-', 'F': bit 0 upper-left, 1 top, 2 upper-right,
// 3 middle, 4 lower-left, 5 lower-right, 6 bottom.
extern const uint32_t numPattern[12];
// Bar weight ratios indexed by the digit-weight setting (0..3).
extern const double digilineWeights[4];
// The ratio of a digit-weight setting; out-of-range settings are clamped.
double DDWeight(int digit_weight);

// Sets the cairo source to palette colour `id`.
void DDSetColour(cairo_t *cr, const rgb_st *palette, int id);
// Selects font `font_id` of the font table at `size`; false (nothing
// selected) when the table or that font is not loaded.
bool DDSelectFont(cairo_t *cr, int font_id, double size);
// Text extents of `text` in font `font_id` at `size`; zeroes when the font is
// not loaded.
cairo_text_extents_t DDTextExtents(cairo_t *cr, int font_id, double size, const char *text);
// Draws `text` in font `font_id` at `size` and palette colour `colour` with
// its baseline starting at (x, y); nothing when the font is not loaded.
void DDShowText(cairo_t *cr, const rgb_st *palette, int colour, int font_id, double size,
                double x, double y, const char *text);

// Parses text and lays the line out for `width` (`height` is not used);
// `weight` is the bar weight ratio. 0; -1 for a NULL argument, a text without
// a digit, or a 13th digit (the layout fields then keep their old values).
int DDPrepareLine(cairo_t *cr, double width, double height, digiline_st *line, double weight);
// Draws a prepared line with its top-left corner at (x, y).
void DDDrawLine(cairo_t *cr, const rgb_st *palette, digiline_st *line, double x, double y);
// One digit with its top-left corner at (x, y).
void DDDrawDigit(cairo_t *cr, const rgb_st *palette, double x, double y, double height,
                 double thickness, char c);
// One bar from (x, y) rightwards (H) or downwards (V); colour 2 when lit, else 3.
void DDDrawNumberBarH(cairo_t *cr, const rgb_st *palette, double x, double y, double length,
                      double thickness, int lit);
void DDDrawNumberBarV(cairo_t *cr, const rgb_st *palette, double x, double y, double length,
                      double thickness, int lit);
// One separator centred on x, for a digit of `height` whose top is y.
void DDDrawDot(cairo_t *cr, const rgb_st *palette, double x, double y, double height,
               double thickness, char sep);
// The two cross-track steer arrows: '>' lights the upper, '<' the lower one.
void DDDrawXTE(cairo_t *cr, const rgb_st *palette, int x, int y, int height, int width, char which);
