// Drawing steps of the digital, analog and satellite dials.
#include "comm/dialrender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/commglobal.h"
#include "comm/digiline.h"
#include "gps/shipcom.h"
#include "s57/palette.h"

static double rad(double deg) { return deg * M_PI / 180.0; }

void dialDrawFrame(cairo_t *cr, double W, double H, const rgb_st *palette) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(cr, 0, 0, W, H);
    DDSetColour(cr, palette, VTR_COL_BACKGROUND);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 3.0);
    DDSetColour(cr, palette, VTR_COL_FOREGROUND);
    cairo_stroke(cr);
}

// Title font size of the digital and analog dials.
static double titleSize(double W) { return std::floor(W / 16.5 + 5.5); }

// A line that cannot be laid out shows dashes in place of its digits, one
// per digit it held (four when it held none), with its labels.
static void makePlaceholder(const digiline_st &from, digiline_st *to) {
    *to = from;
    int n = from.ndigits > 0 ? std::min(from.ndigits, (int)DIGILINE_MAX_DIGITS) : 4;
    std::memset(to->text, 0, sizeof to->text);
    std::memset(to->text, '-', n);
}

// Title font size of the digital dial: by the width, but never more than a
// panel twice as wide as high would get.
static double digitalTitleSize(double W, double H) { return std::min(titleSize(W), titleSize(2 * H)); }

int digiDialRender(cairo_t *cr, double W, double H, digiline_st *lines, int count, const char *title,
                   const rgb_st *palette, int digit_weight) {
    if (!cr || !palette) return 0;
    if (!lines || count < 0) count = 0;
    double weight = DDWeight(digit_weight);
    double title_size = digitalTitleSize(W, H);
    cairo_text_extents_t title_ext{};
    if (title) title_ext = DDTextExtents(cr, 15, title_size, title);

    std::vector<digiline_st *> use(count);
    std::vector<digiline_st> spare;
    spare.reserve(count);
    int refused = 0;
    double block = 0;
    // Lays every line out for width w; a refused line is replaced by its dashes.
    auto layout = [&](double w) {
        spare.clear();
        refused = 0;
        block = 0;
        for (int i = 0; i < count; i++) {
            use[i] = &lines[i];
            if (DDPrepareLine(cr, w, H, use[i], weight) != 0) {
                spare.emplace_back();
                makePlaceholder(lines[i], &spare.back());
                use[i] = &spare.back();
                DDPrepareLine(cr, w, H, use[i], weight);
                refused++;
            }
            block += 2.2 * use[i]->unit + 1.5 * use[i]->label_size;
        }
    };
    // The digits are laid out by the width alone. On a panel much wider than
    // high that would run them off the top and into the title: the block is
    // then laid out for a narrower width, until it fits, and centred.
    double lw = W;
    double digits_floor = title ? H - 1.5 * title_ext.height : H - 2;
    for (int pass = 0;; pass++) {
        layout(lw);
        // How far the block reaches up and down from the middle of the panel.
        double y = (H - block) / 2, top = y, digits_bottom = y, bottom = y;
        for (int i = 0; i < count; i++) {
            const digiline_st *l = use[i];
            top = std::min(top, y - 0.6 * l->thickness);
            double t = y + ((l->flags & DL_LABELS_ABOVE) ? 1.1 * l->label_size + 1.2 * l->thickness : 0);
            digits_bottom = std::max(digits_bottom, t + 2 * l->unit + 1.4 * l->thickness);
            bottom = std::max(bottom, y + 2 * l->unit + 1.5 * l->thickness + (l->label[0] ? l->label_size : 0));
            y += 2.2 * l->unit + l->thickness + 1.5 * l->label_size;
        }
        // The block grows with the width it is laid out for: shrink that width
        // by the largest overshoot.
        double mid = H / 2, shrink = 1;
        auto room = [&](double reach, double limit) {
            if (reach > limit) shrink = std::min(shrink, limit > 0 ? limit / reach : 0.5);
        };
        room(mid - top, mid - 5); // clear of the frame, after rounding
        room(digits_bottom - mid, digits_floor - mid);
        room(bottom - mid, H - 2 - mid);
        if (shrink >= 1 || pass == 5 || lw < 1) break;
        lw *= std::max(0.5, 0.99 * shrink);
    }

    dialDrawFrame(cr, W, H, palette);
    double y = (H - block) / 2;
    cairo_save(cr);
    cairo_translate(cr, std::floor((W - lw) / 2), 0);
    for (int i = 0; i < count; i++) {
        DDDrawLine(cr, palette, use[i], 0, y);
        y += 2.2 * use[i]->unit + use[i]->thickness + 1.5 * use[i]->label_size;
    }
    cairo_restore(cr);
    if (title)
        DDShowText(cr, palette, VTR_COL_FOREGROUND, 15, title_size, (W - title_ext.width) / 2,
                   H - 0.5 * title_ext.height, title);
    return refused;
}

// Analog dials.

void analogScale::getPort(int *from, int *to) {
    if (!from || !to) return;
    *from = 280;
    *to = 340;
}

void analogScale::getStbd(int *from, int *to) {
    if (!from || !to) return;
    *from = 20;
    *to = 80;
}

// The wind-angle scale: ticks every 10 degrees (5 on wide dials), labels
// every 30 degrees, nothing within 20 degrees of the bow and no labels
// around the stern.
void analogScale::getTick(int deg, atick_st *tick) {
    if (!tick) return;
    tick->flags = 0;
    tick->label[0] = 0;
    if (deg % 5 == 0 && scale_width > minor_tick_width) tick->flags = ATICK_TICK | ATICK_MINOR;
    if (deg % 10 == 0) tick->flags = (tick->flags & ~ATICK_MINOR) | ATICK_TICK;
    if (deg % 30 == 0) {
        tick->flags |= ATICK_MAJOR;
        unsigned char shown = (unsigned char)(deg > 180 ? 360 - deg : deg); // 0..180 on the scale
        snprintf(tick->label, sizeof tick->label, "%d", shown);
    }
    if (deg < 20 || deg > 340) tick->flags = 0, tick->label[0] = 0;
    if (deg >= 121 && deg <= 239) tick->label[0] = 0;
}

// Angle (e - 90) reduced into 0..359, in whole degrees.
static int sectorAngle(int e) {
    double a = e - 90;
    a -= 360.0 * std::floor(a / 360.0);
    return (int)a;
}

// The dial is round and sized by the panel's width: a panel wider than high
// gets the dial of a square panel of its height, centred across. Moves the
// context there and returns the width to draw with (a square panel is left
// as it is, so a second call changes nothing).
static double analogSquare(cairo_t *cr, double W, double H) {
    if (W <= H) return W;
    cairo_translate(cr, std::floor((W - H) / 2), 0);
    return H;
}

void analogDrawFace(cairo_t *cr, double W, double H, int mode, uint32_t display_flags,
                    const rgb_st *palette, analogScale *scale) {
    if (!cr || !palette || !scale) return;
    dialDrawFrame(cr, W, H, palette);
    cairo_save(cr);
    W = analogSquare(cr, W, H);
    scale->scale_width = W;

    double lw = W / 100 + 1, labelSize = std::floor(W / 16.5);
    double cx = W / 2, cy = H / 2, R = 0.47 * W, k = 0.1 * R;

    if ((mode & AD_MODE_HULL) && !(display_flags & DF_NO_SHIP_OUTLINE)) {
        DDSetColour(cr, palette, VTR_COL_BOAT);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 2 * lw);
        cairo_arc(cr, cx + 0.35 * W, cy + 0.03 * W, 0.55 * W, rad(170), rad(230));
        cairo_arc(cr, cx - 0.35 * W, cy + 0.03 * W, 0.55 * W, rad(310), rad(10));
        cairo_stroke(cr);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }

    DDSetColour(cr, palette, VTR_COL_FOREGROUND);
    for (int deg = 0; deg < 360; deg++) {
        atick_st tick = {0, {0}};
        scale->getTick(deg, &tick);
        if (!tick.flags) continue;
        double rin;
        if (tick.flags & ATICK_MAJOR) {
            cairo_set_line_width(cr, 1.3 * lw);
            rin = R - 2 * k;
        } else if (tick.flags & ATICK_MINOR) {
            cairo_set_line_width(cr, 0.7 * lw);
            rin = R - 0.6 * k;
        } else {
            cairo_set_line_width(cr, lw);
            rin = R - k;
        }
        double s = std::sin(rad(deg)), c = std::cos(rad(deg));
        cairo_move_to(cr, cx + rin * s, cy - rin * c);
        cairo_line_to(cr, cx + R * s, cy - R * c);
        cairo_stroke(cr);
        tick.label[sizeof tick.label - 1] = 0;
        if ((tick.flags & ATICK_MAJOR) && tick.label[0]) {
            cairo_text_extents_t ext = DDTextExtents(cr, 15, labelSize, tick.label);
            double rlab = rin - 1.4 * ext.height;
            double f = (deg >= 136 && deg <= 224) ? 0.7 : (deg >= 45 && deg <= 315) ? 0.5 : 0.3;
            DDShowText(cr, palette, VTR_COL_FOREGROUND, 15, labelSize, cx + rlab * s - 0.5 * ext.width,
                       cy - rlab * c + f * ext.height, tick.label);
        }
    }

    cairo_set_line_width(cr, lw);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, 0.02 * W, 0, 2 * M_PI);
    DDSetColour(cr, palette, VTR_COL_FOREGROUND);
    cairo_fill(cr);

    int ends[2][2] = {{0, 0}, {0, 0}};
    scale->getStbd(&ends[0][0], &ends[0][1]);
    scale->getPort(&ends[1][0], &ends[1][1]);
    const int colours[2] = {VTR_COL_STARBOARD, VTR_COL_PORT};
    cairo_set_line_width(cr, 3 * lw);
    for (int i = 0; i < 2; i++) {
        if (!ends[i][0] || !ends[i][1]) continue;
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, R - (2.8 * lw + k), rad(sectorAngle(ends[i][0])), rad(sectorAngle(ends[i][1])));
        DDSetColour(cr, palette, colours[i]);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void analogDrawArrow(cairo_t *cr, double W, double H, double angle, double length, double halfWidth,
                     const rgb_st *palette) {
    if (!cr || !palette) return;
    cairo_save(cr);
    W = analogSquare(cr, W, H);
    auto point = [&](double t, double d) {
        cairo_line_to(cr, W / 2 + d * std::sin(rad(t)), H / 2 - d * std::cos(rad(t)));
    };
    cairo_new_path(cr);
    point(angle + 0.7, length);
    point(angle + 90, halfWidth);
    point(angle - 90, halfWidth);
    point(angle - 0.7, length);
    cairo_close_path(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, W / 100);
    DDSetColour(cr, palette, VTR_COL_BACKGROUND);
    cairo_stroke_preserve(cr);
    DDSetColour(cr, palette, VTR_COL_NEEDLE);
    cairo_fill(cr);
    cairo_restore(cr);
}

void analogDrawImage(cairo_t *cr, double W, double H, cairo_surface_t *face, double value, int mode,
                     digiline_st *line, const char *title, const rgb_st *palette, int digit_weight) {
    if (!cr || !palette) return;
    if (face) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, face, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    } else {
        dialDrawFrame(cr, W, H, palette);
    }
    cairo_save(cr);
    W = analogSquare(cr, W, H);
    if (line) DDPrepareLine(cr, W / 3, H / 3, line, DDWeight(digit_weight));

    bool alt = (mode & AD_MODE_ALT) != 0;
    if (line) {
        bool above = (line->flags & DL_LABELS_ABOVE) != 0;
        double y;
        if (alt)
            y = H / 2 - 0.05 * W - (above ? 2.1 : 1.8) * line->unit;
        else
            y = above ? H / 2 + line->label_size : H / 2 + 0.1 * W;
        DDDrawLine(cr, palette, line, (W - line->width) / 2, y);
    }
    if (title) {
        cairo_text_extents_t ext = DDTextExtents(cr, 15, titleSize(W), title);
        double ty = alt ? H / 2 + 0.22 * W : H / 2 - 0.15 * W + 0.5 * ext.height;
        DDShowText(cr, palette, VTR_COL_FOREGROUND, 15, titleSize(W), (W - ext.width) / 2, ty, title);
    }

    double r = 0.36 * W;
    analogDrawArrow(cr, W, H, value, r, 0.05 * r, palette);
    analogDrawArrow(cr, W, H, value - 180, 0.5 * r, 0.05 * r, palette);

    cairo_new_path(cr);
    cairo_arc(cr, W / 2, H / 2, 0.025 * W, 0, 2 * M_PI);
    cairo_set_line_width(cr, 0.02 * r);
    DDSetColour(cr, palette, VTR_COL_NEEDLE);
    cairo_fill_preserve(cr);
    DDSetColour(cr, palette, VTR_COL_BACKGROUND);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.06 * r);
    cairo_move_to(cr, W / 2, H / 2);
    cairo_line_to(cr, W / 2, H / 2);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_restore(cr);
}

// Satellite view.

// A satellite number as two digits at least; any int fits the buffer.
static void prnText(char (&buf)[16], int prn) { snprintf(buf, sizeof buf, "%02d", prn); }

void satDialRender(cairo_t *cr, double W, double H, const sat_st *sats, int count, const rgb_st *palette) {
    if (!cr || !palette) return;
    if (!sats || count < 0) count = 0;
    dialDrawFrame(cr, W, H, palette);

    // The sky plot is sized by the width, but on a panel much wider than high
    // by the height, so that it and the letters around it stay on the panel.
    double r = std::min(0.15 * W, 0.4 * H), cx = 1.3 * r, cy = H / 2;
    cairo_set_line_width(cr, 1.5);
    DDSetColour(cr, palette, VTR_COL_FOREGROUND);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, 0.5 * r, 0, 2 * M_PI);
    cairo_stroke(cr);

    double fs = 0.2 * r;
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_text_extents_t n = DDTextExtents(cr, 15, fs, "N");
    double wN = n.width, hN = n.height;
    const struct {
        const char *text;
        double x, y;
    } letters[4] = {
        {"N", cx - 0.4 * wN, cy - r - 0.2 * hN},
        {"S", cx - 0.4 * wN, cy + r + 1.2 * hN},
        {"E", cx + r + 0.2 * wN, cy + 0.5 * hN},
        {"W", cx - r - 1.6 * wN, cy + 0.5 * hN},
    };
    for (const auto &l : letters) DDShowText(cr, palette, VTR_COL_FOREGROUND, 15, fs, l.x, l.y, l.text);

    double nfs = 0.8 * fs;
    char prn[16];
    for (int i = 0; i < count; i++) {
        double d = 0.9 * r * std::cos(rad(sats[i].elevation));
        double t = 450 - sats[i].azimuth;
        if (t >= 360) t -= 360;
        double x = cx + d * std::cos(rad(t)), y = cy - d * std::sin(rad(t));
        cairo_rectangle(cr, x - fs / 2, y - fs / 2, fs, fs);
        DDSetColour(cr, palette, VTR_COL_FOREGROUND);
        cairo_fill(cr);
        prnText(prn, sats[i].prn);
        DDShowText(cr, palette, VTR_COL_BACKGROUND, 15, nfs, x - 0.45 * fs, y + 0.3 * fs, prn);
    }

    if (count == 0) return;
    double x = 2.5 * r;
    double slot = (W - 2.5 * r) * 0.95 / count;
    double bw = 0.9 * slot, g = 0.1 * slot;
    double yb = cy + r + hN - fs - g, yl = yb + g;
    for (int i = 0; i < count; i++) {
        double len = std::max(sats[i].snr * 1.8 * r / 100, 3.0);
        DDSetColour(cr, palette, VTR_COL_FOREGROUND);
        cairo_rectangle(cr, x, yb - len, bw, len);
        cairo_rectangle(cr, x, yl, bw, fs);
        cairo_fill(cr);
        prnText(prn, sats[i].prn);
        DDShowText(cr, palette, VTR_COL_BACKGROUND, 15, nfs, (bw - wN) * 0.4 + x, yl + 0.8 * fs, prn);
        x += bw + g;
    }
}
