// Checks of whole icon sheets: where paint lies, compared with the entries.
#pragma once
#include <algorithm>

#include "icon_test_util.h"
#include "s57/s57icons.h"

// Painted pixels of the sheet that lie outside the rectangle of the icon of
// their cell (or in a cell without an icon); the first few are reported.
inline int paint_outside_icons(icon_set_st *set) {
    cairo_surface_flush(set->sheet);
    int outside = 0;
    for (int y = 0; y < set->sheet_h; y++) {
        for (int x = 0; x < set->sheet_w; x++) {
            if (pixel_at(set->sheet, x, y).a == 0)
                continue;
            const int id = y / set->cell_h * set->cols + x / set->cell_w;
            const icon_entry_st *e = id > 0 && id < set->count ? &set->entries[id] : nullptr;
            if (!e || x < e->x || x >= e->x + e->w || y < e->y || y >= e->y + e->h) {
                if (outside++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") of cell " << id << " lies outside its icon";
            }
        }
    }
    return outside;
}

// Bounding box of the painted pixels of icon id, relative to its corner:
// {min x, min y, max x, max y}; min > max when nothing is painted.
struct ink_box_st {
    int x0, y0, x1, y1;
};
inline ink_box_st ink_box(icon_set_st *set, int id) {
    const icon_entry_st &e = set->entries[id];
    ink_box_st b{e.w, e.h, -1, -1};
    for (int y = 0; y < e.h; y++) {
        for (int x = 0; x < e.w; x++) {
            if (pixel_at(set->sheet, e.x + x, e.y + y).a == 0)
                continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    }
    return b;
}

#include "s57/chartsyms.h"
#include "s57/fonts.h"

inline const char *const chartPaletteName[3] = {"Day", "Night", "Traditional"};

// Every chart icon set built once for a test suite on the chart palettes,
// with the font table of the build when `fonts` is set.
template <bool fonts = false>
struct BuiltIconSets : ::testing::Test {
    static void SetUpTestSuite() {
        if (fonts) {
            ASSERT_EQ(FontsInit(app_dir()), 0);
        }
        ASSERT_EQ(PaletteInit(), 0);
        ASSERT_EQ(S57IconsInit(), 0);
    }
    static void TearDownTestSuite() {
        S57IconsFree();
        PaletteFree();
        FontsFree();
    }
};

// A pixel of an icon, offset from its corner, the colour id it shows and
// its alpha: 0 to 255, PROBE_PALETTE_ALPHA for the palette entry's own, or
// PROBE_EDGE for a pixel only partly covered (its colour is checked, not its
// alpha). Colour -1: the pixel is fully transparent.
enum { PROBE_PALETTE_ALPHA = -1, PROBE_EDGE = -2 };
struct probe_st {
    int id, dx, dy, colour, alpha;
    const char *what;
};

// Checks every probe on the set's sheet.
template <size_t N>
void expect_probes(icon_set_st *set, const probe_st (&probes)[N], const char *palette_name) {
    for (const probe_st &pr : probes) {
        SCOPED_TRACE(::testing::Message() << palette_name << " id " << pr.id << " at (" << pr.dx << ", " << pr.dy
                                          << "): " << pr.what);
        const icon_entry_st &e = set->entries[pr.id];
        const px_st px = straight_at(set->sheet, e.x + pr.dx, e.y + pr.dy);
        if (pr.colour < 0) {
            EXPECT_EQ(px.a, 0);
        } else if (pr.alpha == PROBE_EDGE) {
            EXPECT_TRUE(isPaletteColour(px, set->palette, pr.colour, 150));
        } else {
            const int alpha =
                pr.alpha == PROBE_PALETTE_ALPHA ? int(set->palette[pr.colour].a * 255 + 0.5) : pr.alpha;
            EXPECT_NEAR(px.a, alpha, 1);
            EXPECT_TRUE(isPaletteColour(px, set->palette, pr.colour, alpha - 1));
        }
    }
}

// Icon boxes: ids first..last, size w x h, hot spot.
struct box_st {
    int first, last, w, h, hot_x, hot_y;
};

// Every icon of the boxes sits in its cell with its size and hot spot and draws something.
template <size_t N>
void expect_boxes(icon_set_st *set, const box_st (&boxes)[N], const char *palette_name) {
    for (const box_st &b : boxes) {
        for (int id = b.first; id <= b.last; id++) {
            SCOPED_TRACE(::testing::Message() << palette_name << " id " << id);
            const icon_entry_st &e = set->entries[id];
            EXPECT_EQ(e.x, id % set->cols * set->cell_w);
            EXPECT_EQ(e.y, id / set->cols * set->cell_h);
            EXPECT_EQ(e.w, b.w);
            EXPECT_EQ(e.h, b.h);
            EXPECT_EQ(e.hot_x, b.hot_x);
            EXPECT_EQ(e.hot_y, b.hot_y);
            EXPECT_GT(ink_box(set, id).x1, 0) << "draws nothing";
        }
    }
}
