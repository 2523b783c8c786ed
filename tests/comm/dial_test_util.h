// Shared set-up of the instrument drawing tests: the display palettes and
// the fonts of the build loaded once, the global colour settings, images to
// draw on, and the expected look of palette colours.
#pragma once
#include <gtest/gtest.h>

#include <cairo.h>
#include <algorithm>
#include <cstring>
#include <string>

#include "comm/commglobal.h"
#include "comm/digiline.h"
#include "gps/shipcom.h"
#include "s57/fonts.h"
#include "s57/palette.h"
#include "tests/s57/gfx_test_util.h"

// Loads palettes and fonts (once) and sets the global colour settings.
inline void dial_look(int palette_index = PAL_VTR_DAY, uint32_t display_flags = 0, int digit_weight = 1) {
    static const bool loaded = PaletteVTRInit() == 0 && FontsInit(app_dir()) == 0;
    ASSERT_TRUE(loaded) << "palettes or fonts of " << app_dir() << " did not load";
    commGlobal.palette_index = palette_index;
    commGlobal.palette = PalettesVTR.pal[palette_index];
    commGlobal.display_flags = display_flags;
    commGlobal.digit_weight = digit_weight;
}

inline const rgb_st &pal(int id) { return commGlobal.palette[id]; }

// How palette colour `top` looks drawn over colour `under` (opaque).
inline px_st blend(int top, int under = VTR_COL_BACKGROUND) {
    const rgb_st &t = pal(top), &u = pal(under);
    return opaque(t.r * t.a + u.r * (1 - t.a), t.g * t.a + u.g * (1 - t.a), t.b * t.a + u.b * (1 - t.a));
}

// The pixel at (x, y) looks like `want` within `tol` per channel.
inline ::testing::AssertionResult px_is(cairo_surface_t *s, double x, double y, const px_st &want, int tol = 2) {
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s))
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is outside the image";
    px_st got = pixel_at(s, (int)x, (int)y);
    if (px_near(got, want, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << (int)x << "," << (int)y << ") is " << got << ", want "
                                         << want;
}

// An ARGB32 image with a context on it.
struct test_image {
    cairo_surface_t *s;
    cairo_t *cr;
    int w, h;
    test_image(int w_, int h_) : w(w_), h(h_) {
        s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(s);
    }
    ~test_image() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    test_image(const test_image &) = delete;
    test_image &operator=(const test_image &) = delete;
    // Written into the test's working folder (the build tree) for a person to look at.
    void save(const std::string &name) { cairo_surface_write_to_png(s, name.c_str()); }
    void fill(int colour) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        DDSetColour(cr, commGlobal.palette, colour);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    // Byte-for-byte equal pixels (false for a NULL image or another size).
    bool same_as(cairo_surface_t *o) const {
        if (!o || cairo_image_surface_get_width(o) != w || cairo_image_surface_get_height(o) != h) return false;
        cairo_surface_flush(s);
        cairo_surface_flush(o);
        int stride = cairo_image_surface_get_stride(s);
        return std::memcmp(cairo_image_surface_get_data(s), cairo_image_surface_get_data(o), (size_t)stride * h) ==
               0;
    }
    bool same_as(const test_image &o) const { return same_as(o.s); }
    // Pixels that differ from colour `c` (compared opaque) inside a rectangle.
    int count_not(const px_st &c, int x0, int y0, int x1, int y1, int tol = 2) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (!px_near(pixel_at(s, x, y), c, tol)) n++;
        return n;
    }
};

inline digiline_st make_line(const char *text, const char *label = "", uint32_t flags = 0) {
    digiline_st l;
    std::memset(&l, 0, sizeof l);
    std::memcpy(l.text, text, std::min(std::strlen(text), sizeof l.text - 1));
    std::memcpy(l.label, label, std::min(std::strlen(label), sizeof l.label - 1));
    l.flags = flags;
    return l;
}

inline sat_st make_sat(int prn, int az, int el, int snr, uint32_t cycle = 0) {
    sat_st s;
    std::memset(&s, 0, sizeof s);
    s.prn = prn;
    s.azimuth = az;
    s.elevation = el;
    s.snr = snr;
    s.cycle = cycle;
    return s;
}
