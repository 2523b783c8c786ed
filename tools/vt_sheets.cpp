// Writes the info-icon sets and the palettes as PNG files for a person to look at.
//
//   vt_sheets OUTDIR [RESOURCE_DIR]
//
// OUTDIR/info_icons.png   every info icon in the four display palettes, alone
//                         and with the ring laid over it, on the palette's background
// OUTDIR/info_sheet_N.png the raw sheet of display palette N (transparent ground)
// OUTDIR/palettes.png     swatches of the four display and three chart palettes
// RESOURCE_DIR holds fonts/ (default: the executable's folder, else the build's application folder).
#include <cairo/cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/s57icons.h"

namespace {

// Captions are indexed with the same p as PalettesVTR.pal and VTRIcons, so their order has to
// follow the palette numbers.
const char *const kDisplayNames[4] = {"Day (Blue)", "Night (Blue)", "Night (Red)", "Day (White)"};
const char *const kChartNames[3] = {"Day", "Night", "Traditional"};

// Draws with (x, y) as the start of the text's baseline. Without a font in slot 8 the text still
// appears, in whatever font the context already has.
void label(cairo_t *cr, double x, double y, const char *text, double r, double g, double b)
{
    if (Fonts && Fonts[8]) cairo_set_scaled_font(cr, Fonts[8]);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}

bool write_png(cairo_surface_t *s, const std::string &path)
{
    if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "vt_sheets: cannot write %s\n", path.c_str());
        return false;
    }
    printf("%s\n", path.c_str());
    return true;
}

// Draws one band per display palette, the plain icons in its upper row and the same icons with the
// ring in its lower row, then writes the four raw sheets as separate files.
bool info_icons(const std::string &out)
{
    // A band is 2 * 64 + 20 = 148 pixels high, which makes the picture 110 + 7 * 64 + 10 = 568
    // wide and 10 + 4 * 148 = 602 high.
    const int cell = 64, left = 110, top = 10, row_h = 2 * cell + 20;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, left + 7 * cell + 10, top + 4 * row_h);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    for (int p = 0; p < 4; p++) {
        const rgb_st *pal = PalettesVTR.pal[p];
        const double y0 = top + p * row_h;
        cairo_set_source_rgb(cr, pal[VTR_COL_BACKGROUND].r, pal[VTR_COL_BACKGROUND].g, pal[VTR_COL_BACKGROUND].b);
        // The fill is 138 pixels high in a band of 148, so a grey strip of 10 pixels separates the
        // palettes.
        cairo_rectangle(cr, 0, y0, left + 7 * cell + 10, 2 * cell + 10);
        cairo_fill(cr);
        label(cr, 6, y0 + cell, kDisplayNames[p], pal[VTR_COL_FOREGROUND].r, pal[VTR_COL_FOREGROUND].g,
              pal[VTR_COL_FOREGROUND].b);
        // An icon's column is id - 1 and the surface has room for seven columns, so a larger id
        // needs a wider surface or it is clipped.
        for (int id = INFO_ICON_RING; id < INFO_ICON_COUNT; id++) {
            for (int ring = 0; ring < 2; ring++) {
                // The combined surface belongs to this loop and is released after painting. A null
                // result leaves its cell empty.
                cairo_surface_t *icon = S57IconCombine2Surf(VTRIcons[p], id, ring ? INFO_ICON_RING : 0);
                if (!icon) continue;
                cairo_set_source_surface(cr, icon, left + (id - 1) * cell + 4, y0 + ring * cell + 4);
                cairo_paint(cr);
                cairo_surface_destroy(icon);
            }
        }
    }
    cairo_destroy(cr);
    bool ok = write_png(s, out + "/info_icons.png");
    cairo_surface_destroy(s);
    // The write stands before "&& ok", so one failed sheet does not keep the others from being
    // written.
    for (int p = 0; p < 4; p++) ok = write_png(VTRIcons[p]->sheet, out + "/info_sheet_" + std::to_string(p) + ".png") && ok;
    return ok;
}

// Draws one row for each display palette and two for each chart palette, whose colours do not fit
// in a single row of 55.
bool palettes(const std::string &out)
{
    // The rows use 4 + 0.5 + 6 = 10.5 heights of 30, which fit in the 11 reserved.
    const int sw = 22, left = 100, top = 8, row_h = 30;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, left + 55 * sw + 10, top + 11 * row_h);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Checkerboard under translucent colours.
    auto swatch = [&](double x, double y, double w, const rgb_st &c) {
        // k % 3 is zero for k = 0 and k = 3, so the dark squares lie on the diagonal of the 2 by 2
        // board.
        for (int k = 0; k < 4; k++) {
            cairo_set_source_rgb(cr, k % 3 ? 0.85 : 0.55, k % 3 ? 0.85 : 0.55, k % 3 ? 0.85 : 0.55);
            cairo_rectangle(cr, x + (k % 2) * w / 2, y + (k / 2) * 10, w / 2, 10);
            cairo_fill(cr);
        }
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_rectangle(cr, x, y, w, 20);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);  // a frame, so that white shows on white
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, 19);
        cairo_stroke(cr);
    };
    double y = top;
    for (int p = 0; p < 4; p++, y += row_h) {
        label(cr, 4, y + 15, kDisplayNames[p], 0, 0, 0);
        // Display swatches take two columns each: 44 pixels of pitch with 42 painted.
        for (int id = 0; id < VTR_COL_COUNT; id++) swatch(left + id * 2 * sw, y, 2 * sw - 2, PalettesVTR.pal[p][id]);
    }
    y += row_h / 2;
    for (int p = 0; p < 3; p++) {
        label(cr, 4, y + 15, kChartNames[p], 0, 0, 0);
        // The first half shows colours 0 to 54 and the second continues from 55, so k = 3 in the
        // second half is colour 58. The bound on CHART_COL_COUNT ends the second row early when
        // there are fewer than 110.
        for (int half = 0; half < 2; half++, y += row_h)
            for (int k = 0; k < 55 && half * 55 + k < CHART_COL_COUNT; k++)
                swatch(left + k * sw, y, sw - 2, Palettes.pal[p][half * 55 + k]);
    }
    cairo_destroy(cr);
    const bool ok = write_png(s, out + "/palettes.png");
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace

// Returns 2 for wrong usage, 1 when setup or a write fails, and 0 when each picture was written.
int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: vt_sheets OUTDIR [RESOURCE_DIR]\n");
        return 2;
    }
    const std::string out = argv[1];
    std::string res = argc > 2 ? argv[2] : ResExecutableDir();
    // The fallback applies only to the default folder; a RESOURCE_DIR given by the user is taken
    // as it is.
    if (argc == 2 && !std::filesystem::exists(res + "/fonts")) res = res + "/../app";
    std::filesystem::create_directories(out);
    // Palettes and fonts are set up before the icon sets, and the release at the end runs in
    // exactly the reverse order.
    if (PaletteVTRInit() != 0 || PaletteInit() != 0) return 1;
    if (FontsInit(res.c_str()) != 0) {
        fprintf(stderr, "vt_sheets: no fonts in %s/fonts\n", res.c_str());
        return 1;
    }
    if (S57IconsInitVTR() != 0) return 1;
    // The palettes picture is attempted only after all the icon files were written.
    const bool ok = info_icons(out) && palettes(out);
    S57IconsFreeVTR();
    FontsFree();
    PaletteFree();
    PaletteVTRFree();
    return ok ? 0 : 1;
}
