// Seven-segment digit lines: layout and drawing.
#include "comm/digiline.h"

#include <cmath>
#include <cstring>

#include "comm/commglobal.h"
#include "s57/fonts.h"
#include "s57/palette.h"

// Turns a short text into a row of seven-segment digits. DDPrepareLine comes first: it splits the
// text into prefix, digits and separators and derives the sizes from the given width. DDDrawLine
// then reads those fields and moves from left to right, handing each digit and separator to the
// drawing helpers below. Both must agree on how many gaps a line has, or the digits no longer fill
// the width. The DF_NO_UNLIT_SEGMENTS flag in commGlobal is read at drawing time and leaves out
// the unlit parts without changing the layout.
const uint32_t numPattern[12] = {
    0x77, 0x24, 0x5E, 0x6E, 0x2D, 0x6B, 0x7B, 0x26, 0x7F, 0x6F, // '0'..'9'
    0x08,                                                       // '-'
    0x1B                                                        // 'F'
};

const double digilineWeights[4] = {0.13, 0.19, 0.25, 0.31};

double DDWeight(int digit_weight) {
    // Out-of-range weights are clamped to the table: -1 gives 0.13 and 7 gives 0.31.
    if (digit_weight < 0) digit_weight = 0;
    if (digit_weight > 3) digit_weight = 3;
    return digilineWeights[digit_weight];
}

static bool hideUnlit() { return (commGlobal.display_flags & DF_NO_UNLIT_SEGMENTS) != 0; }

void DDSetColour(cairo_t *cr, const rgb_st *palette, int id) {
    const rgb_st &c = palette[id];
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

bool DDSelectFont(cairo_t *cr, int font_id, double size) {
    if (!Fonts || font_id < 0 || font_id >= FONTS_COUNT || !Fonts[font_id]) return false;
    // The order matters: cairo_set_scaled_font also replaces the font matrix, so the size has to
    // be set after it.
    cairo_set_scaled_font(cr, Fonts[font_id]);
    cairo_set_font_size(cr, size);
    return true;
}

cairo_text_extents_t DDTextExtents(cairo_t *cr, int font_id, double size, const char *text) {
    cairo_text_extents_t ext;
    // Zeroed first, so a null text or a missing font measures as 0 wide and 0 high.
    std::memset(&ext, 0, sizeof ext);
    if (text && DDSelectFont(cr, font_id, size)) cairo_text_extents(cr, text, &ext);
    return ext;
}

void DDShowText(cairo_t *cr, const rgb_st *palette, int colour, int font_id, double size,
                double x, double y, const char *text) {
    if (!text || !DDSelectFont(cr, font_id, size)) return;
    DDSetColour(cr, palette, colour);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}

// A space counts as a digit: it takes a full cell in which no bar is lit.
static bool isDigitChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == 'F' || c == ' '; }
static bool isNarrowSep(char c) { return c == '.' || c == 'x'; }
static bool isWideSep(char c) { return c == ':' || c == '|' || c == 'd' || c == 'm' || c == 's'; }
// The test for 0 is needed because strchr also finds the terminating null of its string.
static bool isPrefixLetter(char c) { return c && std::strchr("ELNPRSW", c) != nullptr; }
static bool isSteerPrefix(char c) { return c == '<' || c == '>' || c == 'X'; }

int DDPrepareLine(cairo_t *cr, double width, double height, digiline_st *line, double weight) {
    (void)height;
    // A return of -1 comes before the sizes are worked out, so unit, gap and thickness then do not
    // belong to this text.
    if (!cr || !line) return -1;
    line->ndigits = 0;

    const char *text = line->text;
    int pos = 0;
    double room;
    char first = text[0];
    // A leading '*' keeps the room of a prefix letter but shows a blank there.
    if (first == '*') {
        line->prefix[0] = ' ';
        pos = 1;
    } else if (isPrefixLetter(first)) {
        line->prefix[0] = first;
        pos = 1;
    } else if (isSteerPrefix(first)) {
        line->prefix[0] = first; // the walk below skips it
    } else {
        line->prefix[0] = 0;
    }
    line->prefix[1] = 0;
    // room counts gaps. Without a prefix the margins are 0.75 gap on each side; with one they are
    // 0.25 before it, 0.25 after it and 0.75 at the right end.
    room = line->prefix[0] ? 1.25 : 1.5;

    // The text need not be terminated: the walk ends with the buffer.
    for (; pos < DIGILINE_TEXT_LEN && text[pos]; pos++) {
        char c = text[pos];
        if (isNarrowSep(c) || isWideSep(c)) {
            // A wide separator takes two gaps, as in DDDrawLine. A separator belongs to the digit
            // before it, and of two in a row the later one is kept.
            if (isWideSep(c)) room += 1;
            if (line->ndigits > 0) line->seps[line->ndigits - 1] = c;
        } else if (isDigitChar(c)) {
            if (line->ndigits >= DIGILINE_MAX_DIGITS) return -1;
            line->digits[line->ndigits] = c;
            line->seps[line->ndigits] = 0;
            line->ndigits++;
            room += 1;
        }
    }
    if (line->ndigits == 0) return -1;
    // n digits have only n - 1 gaps between them.
    room -= 1;

    line->width = width;
    double avail = width;
    if (line->prefix[0]) {
        double s = width / (line->ndigits + 1);
        // The room is measured for "W" whatever the prefix is, so the digits start at the same x
        // for every letter. The 'W' itself is drawn at 0.8 of the size.
        line->w_width = DDTextExtents(cr, 14, s, "W").width;
        if (line->prefix[0] == 'W') s *= 0.8;
        line->prefix_width = DDTextExtents(cr, 14, s, line->prefix).width;
        line->prefix_size = s;
        avail = width - line->w_width;
    }
    // Solves width = digits * unit + room * gap for unit, with gap = 2 * weight * unit. "12.5" at
    // width 300 and weight 0.25 has 3 digits and room 3.5, so unit is 300 / 4.75 = 63.2, gap 31.6
    // and thickness 15.8.
    line->unit = avail / (line->ndigits + 2 * weight * room);
    line->gap = 2 * weight * line->unit;
    line->thickness = weight * line->unit;
    line->label_size = (int32_t)std::floor(width / 16.5 + 4);
    return 0;
}

void DDDrawLine(cairo_t *cr, const rgb_st *palette, digiline_st *line, double x, double y) {
    if (!cr || !palette || !line) return;
    int n = line->ndigits;
    if (n < 0) n = 0;
    if (n > DIGILINE_MAX_DIGITS) n = DIGILINE_MAX_DIGITS;

    // The label may fill its field without a terminator, so it is copied into a buffer one byte
    // longer.
    char label[sizeof line->label + 1];
    std::memcpy(label, line->label, sizeof line->label);
    label[sizeof line->label] = 0;
    cairo_text_extents_t lext = DDTextExtents(cr, 15, line->label_size, label[0] ? label : nullptr);
    double lw = lext.width, lh = lext.height;

    double top = y;
    // Labels above push the digits down: a label 20 high with bars 10 thick moves them by 22 + 12
    // = 34.
    if (line->flags & DL_LABELS_ABOVE) top = y + 1.1 * lh + 1.2 * line->thickness;

    double dx;
    char prefix = line->prefix[0];
    if (!prefix) {
        dx = x + 0.75 * line->gap;
    } else {
        double p = x + 0.25 * line->gap;
        dx = p + line->w_width + 0.25 * line->gap;
        if (isSteerPrefix(prefix)) {
            DDDrawXTE(cr, palette, (int)p, (int)top, (int)(2 * line->unit), (int)line->w_width, prefix);
        } else {
            char letter[2] = {prefix, 0};
            DDShowText(cr, palette, VTR_COL_FOREGROUND, 14, line->prefix_size, x + 0.1 * line->w_width,
                       top + 2 * line->unit, letter);
        }
    }

    for (int i = 0; i < n; i++) {
        // Only the drawn position is rounded down; dx keeps its fraction, so rounding errors do
        // not add up along the line.
        DDDrawDigit(cr, palette, std::floor(dx), std::floor(top), 2 * line->unit, line->thickness,
                    line->digits[i]);
        dx += line->unit;
        char sep = line->seps[i];
        double g = isWideSep(sep) ? 2 * line->gap : line->gap;
        DDDrawDot(cr, palette, std::floor(dx + 0.5 * g), std::floor(top), 2 * line->unit, line->thickness,
                  sep);
        // No gap is added after the last digit, so dx ends at that digit's right side, where the
        // label is aligned.
        if (i < n - 1) dx += g;
    }

    if (label[0]) {
        // b is the top of the label; adding its height gives the baseline that DDShowText needs.
        // The half thickness in x lines its end up with the outer edge of the last vertical bar.
        double b = (line->flags & DL_LABELS_ABOVE) ? y : y + 2 * line->unit + 1.5 * line->thickness;
        DDShowText(cr, palette, VTR_COL_FOREGROUND, 15, line->label_size, dx - lw + 0.5 * line->thickness,
                   b + lh, label);
    }
    if (line->flags & DL_LABEL2) {
        char label2[sizeof line->label2 + 1];
        std::memcpy(label2, line->label2, sizeof line->label2);
        label2[sizeof line->label2] = 0;
        if (label2[0]) {
            double h2 = DDTextExtents(cr, 15, line->label_size, label2).height;
            double b2 = (line->flags & DL_LABELS_ABOVE) ? y : y + 2 * line->unit;
            DDShowText(cr, palette, VTR_COL_FOREGROUND, 15, line->label_size, x + 0.5 * line->gap, b2 + h2,
                       label2);
        }
    }
}

static uint32_t patternOf(char c) {
    if (c >= '0' && c <= '9') return numPattern[c - '0'];
    if (c == '-') return numPattern[10];
    if (c == 'F') return numPattern[11];
    return 0;
}

void DDDrawDigit(cairo_t *cr, const rgb_st *palette, double x, double y, double height,
                 double thickness, char c) {
    if (!cr || !palette) return;
    uint32_t pat = patternOf(c);
    double half = height / 2;
    // The order of the bars is the bit order of numPattern: upper left, top, upper right, middle,
    // lower left, lower right, bottom. For '1' the pattern 0x24 has bits 2 and 5 set, which lights
    // the two right-hand bars.
    struct {
        bool vertical;
        double x, y;
    } bars[7] = {
        {true, x, y},           {false, x, y},        {true, x + half, y},
        {false, x, y + half},   {true, x, y + half},  {true, x + half, y + half},
        {false, x, y + height},
    };
    bool hide = hideUnlit();
    for (int bit = 0; bit < 7; bit++) {
        int lit = (pat >> bit) & 1;
        if (!lit && hide) continue;
        if (bars[bit].vertical)
            DDDrawNumberBarV(cr, palette, bars[bit].x, bars[bit].y, half, thickness, lit);
        else
            DDDrawNumberBarH(cr, palette, bars[bit].x, bars[bit].y, half, thickness, lit);
    }
}

void DDDrawNumberBarH(cairo_t *cr, const rgb_st *palette, double x, double y, double length,
                      double thickness, int lit) {
    if (!cr || !palette) return;
    // The bar is a hexagon centred on y, with its points exactly at the two ends. Bars meeting at
    // a corner share that point, and their slanted ends fit together.
    double h = thickness / 2;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + h, y - h);
    cairo_line_to(cr, x + length - h, y - h);
    cairo_line_to(cr, x + length, y);
    cairo_line_to(cr, x + length - h, y + h);
    cairo_line_to(cr, x + h, y + h);
    cairo_close_path(cr);
    DDSetColour(cr, palette, lit ? VTR_COL_FOREGROUND : VTR_COL_UNLIT);
    cairo_fill(cr);
}

void DDDrawNumberBarV(cairo_t *cr, const rgb_st *palette, double x, double y, double length,
                      double thickness, int lit) {
    if (!cr || !palette) return;
    double h = thickness / 2;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + h, y + h);
    cairo_line_to(cr, x + h, y + length - h);
    cairo_line_to(cr, x, y + length);
    cairo_line_to(cr, x - h, y + length - h);
    cairo_line_to(cr, x - h, y + h);
    cairo_close_path(cr);
    DDSetColour(cr, palette, lit ? VTR_COL_FOREGROUND : VTR_COL_UNLIT);
    cairo_fill(cr);
}

// Only adds to the current path; the caller sets the colour and fills, so two diamonds can share
// one fill.
static void diamond(cairo_t *cr, double cx, double cy, double d) {
    cairo_move_to(cr, cx - d, cy);
    cairo_line_to(cr, cx, cy - d);
    cairo_line_to(cr, cx + d, cy);
    cairo_line_to(cr, cx, cy + d);
    cairo_close_path(cr);
}

// Adds a slanted stroke to the path, its top shifted to the right of its foot; the caller fills
// it.
static void minuteTick(cairo_t *cr, double x0, double y, double s) {
    cairo_move_to(cr, x0 - 0.4 * s, y + 0.5 * s);
    cairo_line_to(cr, x0, y + 0.5 * s);
    cairo_line_to(cr, x0 + 0.2 * s, y - 0.5 * s);
    cairo_line_to(cr, x0 - 0.2 * s, y - 0.5 * s);
    cairo_close_path(cr);
}

void DDDrawDot(cairo_t *cr, const rgb_st *palette, double x, double y, double height,
               double thickness, char sep) {
    if (!cr || !palette) return;
    double t = thickness, d = 0.9 * t;
    bool hide = hideUnlit();
    switch (sep) {
    case '.':
    case 'x':
        // 'x' is the unlit form of '.', as '|' is of ':'. When unlit parts are hidden nothing is
        // drawn, but the gap stays, so the digits do not move.
        if (sep == 'x' && hide) return;
        diamond(cr, x, y + height + 0.5 * t, d);
        DDSetColour(cr, palette, sep == '.' ? VTR_COL_FOREGROUND : VTR_COL_UNLIT);
        cairo_fill(cr);
        break;
    case ':':
    case '|':
        if (sep == '|' && hide) return;
        diamond(cr, x, y + height / 2 - 2 * d, d);
        diamond(cr, x, y + height / 2 + 1.5 * d, d);
        DDSetColour(cr, palette, sep == ':' ? VTR_COL_FOREGROUND : VTR_COL_UNLIT);
        cairo_fill(cr);
        break;
    case 'd':
        // Starts a fresh sub-path so that the arc is not joined by a line to an earlier current
        // point.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x - 0.2 * t, y, t, 0, 2 * M_PI);
        DDSetColour(cr, palette, VTR_COL_FOREGROUND);
        cairo_fill(cr);
        cairo_new_sub_path(cr);
        // The degree ring is a full disc with a smaller one in the background colour painted over
        // it, so this order is required.
        cairo_arc(cr, x - 0.2 * t, y, 0.5 * t, 0, 2 * M_PI);
        DDSetColour(cr, palette, VTR_COL_BACKGROUND);
        cairo_fill(cr);
        break;
    case 'm':
    case 's': {
        double s = 1.5 * t, x0 = x - 0.5 * t;
        minuteTick(cr, x0, y, s);
        // Seconds are two strokes, the second 0.8 thickness further right; one fill colours both.
        if (sep == 's') minuteTick(cr, x0 + 0.8 * t, y, s);
        DDSetColour(cr, palette, VTR_COL_FOREGROUND);
        cairo_fill(cr);
        break;
    }
    default:
        break;
    }
}

void DDDrawXTE(cairo_t *cr, const rgb_st *palette, int x, int y, int height, int width, char which) {
    if (!cr || !palette) return;
    // The upper arrow points right and the lower one left. For a height of 100, h is 90 and a is
    // 27: the upper spans 0 to 54 and the lower 36 to 90, and their facing slanted edges stay 9
    // apart vertically.
    double q = 0.25 * width, half = 0.5 * width, h = 0.9 * height, a = 0.9 * h / 3;
    bool hide = hideUnlit();
    // The arrow not asked for is drawn in the unlit colour, or left out when unlit parts are
    // hidden. 'X' lights neither.
    if (which == '>' || !hide) {
        cairo_move_to(cr, x + q, y);
        cairo_line_to(cr, x + q + half, y + a);
        cairo_line_to(cr, x + q, y + 2 * a);
        cairo_close_path(cr);
        DDSetColour(cr, palette, which == '>' ? VTR_COL_FOREGROUND : VTR_COL_UNLIT);
        cairo_fill(cr);
    }
    if (which == '<' || !hide) {
        cairo_move_to(cr, x + q + half, y + h);
        cairo_line_to(cr, x + q, y + h - a);
        cairo_line_to(cr, x + q + half, y + h - 2 * a);
        cairo_close_path(cr);
        DDSetColour(cr, palette, which == '<' ? VTR_COL_FOREGROUND : VTR_COL_UNLIT);
        cairo_fill(cr);
    }
}
