// Pixel access for the icon-sheet tests: ARGB32 sheets read back as
// straight (not premultiplied) colour bytes.
#pragma once
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "s57/palette.h"

struct px_st {
    int r, g, b, a;
};

inline px_st pixelAt(cairo_surface_t *s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    uint32_t v = reinterpret_cast<const uint32_t *>(data + y * stride)[x];
    px_st p{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF), int(v >> 24)};
    if (p.a > 0 && p.a < 255) {  // undo the premultiplication
        p.r = (p.r * 255 + p.a / 2) / p.a;
        p.g = (p.g * 255 + p.a / 2) / p.a;
        p.b = (p.b * 255 + p.a / 2) / p.a;
    }
    return p;
}

inline uint8_t alphaAt(cairo_surface_t *s, int x, int y) {
    const unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    return uint8_t(reinterpret_cast<const uint32_t *>(data + y * stride)[x] >> 24);
}

// The pixel shows the colour (r, g, b in 0..1) within two steps (four for a
// pixel that is only partly covered), with at least the given alpha.
inline ::testing::AssertionResult isColour(const px_st &p, double r, double g, double b, int min_alpha = 255) {
    const double tol = p.a == 255 ? 2.0 : 4.0;
    auto near = [tol](int got, double want) { return std::abs(got - want * 255.0) <= tol; };
    if (p.a >= min_alpha && near(p.r, r) && near(p.g, g) && near(p.b, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << p.r << ", " << p.g << ", " << p.b << ", alpha "
                                         << p.a << "), wanted (" << std::lround(r * 255) << ", "
                                         << std::lround(g * 255) << ", " << std::lround(b * 255) << ")";
}

inline ::testing::AssertionResult isPaletteColour(const px_st &p, const rgb_st *pal, int id, int min_alpha = 255) {
    return isColour(p, pal[id].r, pal[id].g, pal[id].b, min_alpha) << " (colour id " << id << ")";
}
