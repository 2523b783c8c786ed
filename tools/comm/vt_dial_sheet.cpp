// Writes a contact sheet of every instrument panel kind in every colour
// scheme as one PNG, for a person to look at.
//
// Usage: vt_dial_sheet OUT.png [RESOURCE_DIR]
#include <cairo.h>

#include <cstdio>
#include <cstring>

#include "comm/commglobal.h"
#include "comm/dialrender.h"
#include "comm/digiline.h"
#include "gps/shipcom.h"
#include "s57/fonts.h"
#include "s57/palette.h"

namespace {

// Zeroing first leaves any field not set here at 0. snprintf cuts a text too long for its field
// and still ends it with a NUL. Filling label2 does not set DL_LABEL2: callers that pass a second
// label pass that flag as well.
digiline_st line(const char *text, const char *label, uint32_t flags = 0, const char *label2 = "") {
    digiline_st l;
    std::memset(&l, 0, sizeof l);
    snprintf(l.text, sizeof l.text, "%s", text);
    snprintf(l.label, sizeof l.label, "%s", label);
    snprintf(l.label2, sizeof l.label2, "%s", label2);
    l.flags = flags;
    return l;
}

// Takes azimuth before elevation, both plain ints, so swapped arguments would compile unnoticed.
sat_st sat(int prn, int az, int el, int snr) {
    sat_st s;
    std::memset(&s, 0, sizeof s);
    s.prn = prn;
    s.azimuth = az;
    s.elevation = el;
    s.snr = snr;
    return s;
}

struct look_st {
    const char *name;
    int palette;
    uint32_t flags;
    int weight;
};

// A cell is 310 wide for panels of at most 300, which leaves a gap of 10 between neighbours. kRowH
// is 310 + 22 = 332.
const int kCols = 7, kCell = 310, kCaption = 22, kRowH = kCell + kCaption;

// Draws one panel of kind `col` at (x, y); its caption goes above it.
const char *drawCell(cairo_t *cr, int col, double x, double y, const rgb_st *pal, int weight) {
    // Each case ends in break, so the restore at the end always runs. It undoes both the shift and
    // the clip; without it the next clip would intersect this one and the caption, drawn above the
    // panel, would be cut away.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // Only string literals are assigned, so the returned pointer stays valid after the call.
    const char *caption = "";
    // Works in the shifted coordinates: 0, 0 is the panel's own corner, and the size must match
    // the one given to the renderer.
    auto clip = [&](double w, double h) {
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_clip(cr);
    };
    switch (col) {
    case 0: {
        digiline_st l = line("12.5", "KTS");
        clip(300, 200);
        digiDialRender(cr, 300, 200, &l, 1, "SOG", pal, weight);
        caption = "digital: SOG";
        break;
    }
    case 1: {
        digiline_st l[2] = {line("N47d36.123m", ""), line("W122d20.456m", "")};
        clip(300, 200);
        digiDialRender(cr, 300, 200, l, 2, "POS", pal, weight);
        caption = "digital: two lines, prefixes";
        break;
    }
    case 2: {
        digiline_st l = line(">0.2x4", "NM", DL_LABEL2, "R");
        clip(300, 200);
        digiDialRender(cr, 300, 200, &l, 1, "XTE", pal, weight);
        caption = "digital: steer arrows, label2";
        break;
    }
    case 3: {
        digiline_st l = line("12|34", "", DL_LABELS_ABOVE | DL_LABEL2, "UTC");
        clip(300, 200);
        digiDialRender(cr, 300, 200, &l, 1, "Time", pal, weight);
        caption = "digital: unlit colon, labels above";
        break;
    }
    case 4:
    case 5: {
        bool alt = col == 5;
        // The face goes onto a surface of its own, which analogDrawImage then takes along with the
        // value and the text line.
        cairo_surface_t *face = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 300);
        cairo_t *fcr = cairo_create(face);
        analogScale scale;
        int mode = alt ? AD_MODE_ALT : AD_MODE_HULL;
        // The display flags come from commGlobal, not from a parameter, so the caller must set
        // them before this call; palette and weight are passed in.
        analogDrawFace(fcr, 300, 300, mode, commGlobal.display_flags, pal, &scale);
        // Ends only the drawing context. The surface keeps its pixels until it is destroyed after
        // the panel is drawn.
        cairo_destroy(fcr);
        digiline_st l = alt ? line("217d", "Mag.") : line("35", "Deg");
        clip(300, 300);
        // The wind case passes -35 while its text reads 35: the sign is in the number alone.
        analogDrawImage(cr, 300, 300, face, alt ? 217 : -35, mode, &l, alt ? "HDG" : "AWA", pal, weight);
        cairo_surface_destroy(face);
        caption = alt ? "analog: other layout" : "analog: wind with hull";
        break;
    }
    case 6: {
        sat_st sats[9] = {sat(2, 40, 70, 45), sat(5, 90, 10, 38), sat(7, 135, 30, 20),
                          sat(13, 200, 45, 0), sat(15, 250, 5, 33), sat(21, 300, 60, 41),
                          sat(24, 330, 20, 27), sat(30, 10, 85, 49), sat(130, 170, 15, 12)};
        clip(300, 150);
        // The count 9 is written by hand and must follow the length of sats.
        satDialRender(cr, 300, 150, sats, 9, pal);
        caption = "satellites";
        break;
    }
    }
    cairo_restore(cr);
    return caption;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUT.png [RESOURCE_DIR]\n", argv[0]);
        return 2;
    }
    const char *res = argc > 2 ? argv[2] : VT_APP_DIR;
    // Fonts are not tried when the palettes fail. Both must be loaded before the loop, which uses
    // PalettesVTR and Fonts.
    if (PaletteVTRInit() != 0 || FontsInit(res) != 0) {
        fprintf(stderr, "palettes or fonts of %s did not load\n", res);
        return 1;
    }
    const look_st looks[] = {
        {"Day (Blue)", PAL_VTR_DAY, 0, 1},
        {"Night (Blue)", PAL_VTR_NIGHT, 0, 1},
        {"Night (Red)", PAL_VTR_NIGHTRED, 0, 1},
        {"Day (White)", PAL_VTR_DAYWHITE, 0, 1},
        {"Day (Blue), unlit bars and hull hidden, heaviest digits", PAL_VTR_DAY,
         DF_NO_UNLIT_SEGMENTS | DF_NO_SHIP_OUTLINE, 3},
    };
    const int rows = sizeof looks / sizeof looks[0];
    // With 7 kinds and 5 looks the sheet is 10 + 7 * 310 = 2180 wide and 10 + 5 * (332 + 22) =
    // 1780 high. A new entry in looks adds a row by itself, while a new panel kind needs kCols
    // raised too.
    const int W = 10 + kCols * kCell, H = 10 + rows * (kRowH + kCaption);
    cairo_surface_t *sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t *cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_paint(cr);
    for (int r = 0; r < rows; r++) {
        const look_st &look = looks[r];
        commGlobal.palette_index = look.palette;
        commGlobal.palette = PalettesVTR.pal[look.palette];
        commGlobal.display_flags = look.flags;
        commGlobal.digit_weight = look.weight;
        double y = 10 + r * (kRowH + kCaption);
        cairo_set_source_rgb(cr, 1, 1, 1);
        // The font comes before the size, because setting a scaled font also replaces the font
        // matrix and would discard a size set earlier.
        cairo_set_scaled_font(cr, Fonts[15]);
        cairo_set_font_size(cr, 18);
        cairo_move_to(cr, 10, y + 16);
        cairo_show_text(cr, look.name);
        for (int c = 0; c < kCols; c++) {
            // Two caption bands lie above the panel, one for the look's name and one for the
            // panel's caption. In row 0, y is 10, the name's baseline 26, the caption's 48 and the
            // panel's top 54; a panel 300 high ends at 354, 10 above the next row at 364.
            double x = 10 + c * kCell, cy = y + kCaption + kCaption;
            const char *caption = drawCell(cr, c, x, cy, commGlobal.palette, look.weight);
            // drawCell restored the state from before it, so colour and size are still those of
            // the look's name or the previous caption.
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            cairo_set_scaled_font(cr, Fonts[15]);
            cairo_set_font_size(cr, 13);
            cairo_move_to(cr, x, cy - 6);
            cairo_show_text(cr, caption);
        }
    }
    cairo_destroy(cr);
    // The status is kept and checked only after the cleanup, so success and failure release the
    // same things. Cairo surfaces hold on to their errors, so a sheet that could not be created is
    // reported here too.
    cairo_status_t st = cairo_surface_write_to_png(sheet, argv[1]);
    cairo_surface_destroy(sheet);
    FontsFree();
    PaletteVTRFree();
    if (st != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "%s: %s\n", argv[1], cairo_status_to_string(st));
        return 1;
    }
    printf("%s\n", argv[1]);
    return 0;
}
