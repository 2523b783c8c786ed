// Builds the chart palettes and the chart icon sets, and writes every sheet
// as PNG together with a contact sheet (each sheet over a checkerboard, with
// its cell grid, icon rectangles and hot spots) for checking them by eye.
//
//   vt_iconsheets [OUTDIR]      (default: the current directory)
#include <cairo/cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "s57/chartsyms.h"
#include "s57/fonts.h"
#include "s57/palette.h"

static const char *const paletteNames[3] = {"day", "night", "traditional"};

static bool writePng(cairo_surface_t *surface, const std::string &path) {
    cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
    if (st != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "vt_iconsheets: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(st));
        return false;
    }
    printf("%s\n", path.c_str());
    return true;
}

int main(int argc, char **argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        fprintf(stderr, "usage: vt_iconsheets [OUTDIR]\n");
        return 2;
    }
    std::string dir = argc == 2 ? argv[1] : ".";

    // The letters of some symbols use the font table of the application's folder.
    std::string res = ResExecutableDir();
    if (!std::filesystem::exists(res + "/fonts"))
        res += "/../app";
    if (FontsInit(res.c_str()) != 0)
        fprintf(stderr, "vt_iconsheets: no fonts in %s/fonts: symbols are drawn without letters\n", res.c_str());

    PaletteInit();
    int rc = S57IconsInit();
    if (rc != 0) {
        fprintf(stderr, "vt_iconsheets: building the icon sets failed (%d)\n", rc);
        S57IconsFree();
        PaletteFree();
        FontsFree();
        return 1;
    }

    bool ok = true;
    for (int i = 0; i < 3; i++) {
        ok = writePng(Icons[i]->sheet, dir + "/chart_icons_" + paletteNames[i] + ".png") && ok;
        ok = writePng(POIIcons[i]->sheet, dir + "/poi_icons_" + paletteNames[i] + ".png") && ok;
        ok = writePng(GribIcons[i]->sheet, dir + "/wind_barbs_" + paletteNames[i] + ".png") && ok;
    }
    icon_set_st *const all[9] = {Icons[0],    Icons[1],    Icons[2],    POIIcons[0], POIIcons[1],
                                 POIIcons[2], GribIcons[0], GribIcons[1], GribIcons[2]};
    cairo_surface_t *contact = auxIconContactSheet(all, 9);
    if (contact) {
        ok = writePng(contact, dir + "/chart_icons_contact.png") && ok;
        cairo_surface_destroy(contact);
    } else {
        fprintf(stderr, "vt_iconsheets: cannot make the contact sheet\n");
        ok = false;
    }

    S57IconsFree();
    PaletteFree();
    FontsFree();
    return ok ? 0 : 1;
}
