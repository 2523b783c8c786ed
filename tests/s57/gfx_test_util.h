// Pixel helpers for the drawing tests: read a pixel of an ARGB32 image
// surface as 8-bit red, green, blue, alpha (premultiplied, as stored).
#pragma once
#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <cctype>

#include <cstdint>
#include <cstdlib>

struct px_st {
    int r, g, b, a;
};

inline px_st pixel_at(cairo_surface_t *s, int x, int y)
{
    cairo_surface_flush(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const uint32_t v = *(const uint32_t *)(data + (size_t)y * stride + (size_t)x * 4);
    return px_st{(int)((v >> 16) & 0xff), (int)((v >> 8) & 0xff), (int)(v & 0xff), (int)(v >> 24)};
}

// Number of pixels of the image more than half covered.
inline int ink_pixels(cairo_surface_t *s)
{
    int ink = 0;
    for (int y = 0; y < cairo_image_surface_get_height(s); y++)
        for (int x = 0; x < cairo_image_surface_get_width(s); x++) ink += pixel_at(s, x, y).a > 128;
    return ink;
}

// The opaque 8-bit colour cairo stores for a palette colour (0..1 values).
inline px_st opaque(float r, float g, float b)
{
    auto c = [](float v) { return (int)(v * 65535.0 + 0.5) >> 8; };
    return px_st{c(r), c(g), c(b), 255};
}

inline bool px_near(const px_st &p, const px_st &q, int tol = 1)
{
    return std::abs(p.r - q.r) <= tol && std::abs(p.g - q.g) <= tol && std::abs(p.b - q.b) <= tol &&
           std::abs(p.a - q.a) <= tol;
}

inline ::std::ostream &operator<<(::std::ostream &os, const px_st &p)
{
    return os << "rgba(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

#include <filesystem>
#include <string>

// A temporary directory, removed with its contents at the end of the scope.
struct temp_dir {
    std::filesystem::path path;
    temp_dir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vt_gfx_XXXXXX").string();
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~temp_dir()
    {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
};

// The resource directory of the build: the application's folder with fonts/.
inline const char *app_dir() { return VT_APP_DIR; }

// Test-name generator for tables of cases with a `name` text.
template <class T>
std::string case_name(const ::testing::TestParamInfo<T> &info)
{
    std::string out;
    for (const char *c = info.param.name; *c; c++) out += isalnum((unsigned char)*c) ? *c : '_';
    return out + "_" + std::to_string(info.index);
}
