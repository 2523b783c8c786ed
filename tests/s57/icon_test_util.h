// Pixel checks for the icon-sheet tests: sheet pixels read back as straight
// (not premultiplied) colour, compared with palette colours.
#pragma once
#include <algorithm>

#include "gfx_test_util.h"
#include "s57/palette.h"

// The pixel with its premultiplication undone.
inline px_st straight_at(cairo_surface_t *s, int x, int y) {
    px_st p = pixel_at(s, x, y);
    if (p.a > 0 && p.a < 255) {
        p.r = (p.r * 255 + p.a / 2) / p.a;
        p.g = (p.g * 255 + p.a / 2) / p.a;
        p.b = (p.b * 255 + p.a / 2) / p.a;
    }
    return p;
}

// The pixel shows the colour (r, g, b in 0..1) within two steps (four for a
// pixel that is only partly covered), with at least the given alpha.
inline ::testing::AssertionResult isColour(const px_st &p, float r, float g, float b, int min_alpha = 255) {
    px_st want = opaque(r, g, b);
    want.a = p.a;
    if (p.a >= min_alpha && px_near(p, want, p.a == 255 ? 2 : 4))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << p << ", wanted " << opaque(r, g, b)
                                         << (p.a < min_alpha ? " (too transparent)" : "");
}

inline ::testing::AssertionResult isPaletteColour(const px_st &p, const rgb_st *pal, int id, int min_alpha = 255) {
    return isColour(p, pal[id].r, pal[id].g, pal[id].b, min_alpha) << " (colour id " << id << ")";
}
