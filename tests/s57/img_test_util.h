// Fixtures of the image-decoding tests and the fuzz seeds: PNG and JPEG data
// made here with cairo and libjpeg.
#pragma once
#include <cairo/cairo.h>

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using bytes = std::vector<unsigned char>;

// The test picture: four flat quadrants (red, green, blue, white) so that a
// lossy round trip keeps recognisable colours.
inline void test_picture_rgb(int x, int y, int w, int h, unsigned char rgb[3])
{
    const bool right = x >= w / 2, bottom = y >= h / 2;
    static const unsigned char q[4][3] = {{230, 20, 20}, {20, 200, 40}, {30, 40, 220}, {250, 250, 250}};
    const unsigned char *c = q[(bottom ? 2 : 0) + (right ? 1 : 0)];
    rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
}

inline bytes make_png(int w, int h)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(s);
    unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char rgb[3];
            test_picture_rgb(x, y, w, h, rgb);
            *(uint32_t *)(data + y * stride + x * 4) = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
        }
    cairo_surface_mark_dirty(s);
    bytes out;
    cairo_surface_write_to_png_stream(
        s,
        [](void *closure, const unsigned char *d, unsigned int n) {
            bytes *o = (bytes *)closure;
            o->insert(o->end(), d, d + n);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

// CRC-32 of PNG chunks (bitwise; the test data is small).
inline uint32_t png_crc(const unsigned char *p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Rewrites the size in the IHDR chunk of a PNG and its CRC.
inline void png_set_size(bytes &png, uint32_t w, uint32_t h)
{
    auto put = [&](size_t at, uint32_t v) {
        png[at] = v >> 24, png[at + 1] = v >> 16, png[at + 2] = v >> 8, png[at + 3] = v;
    };
    put(16, w);  // signature 8, length 4, "IHDR" 4
    put(20, h);
    put(29, png_crc(png.data() + 12, 17));
}

// A JPEG of the test picture: 3 components (colour), 1 (grey) or 4 (CMYK).
inline bytes make_jpeg(int w, int h, int components = 3, bool progressive = false)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &mem, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = components == 3 ? JCS_RGB : components == 1 ? JCS_GRAYSCALE : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row((size_t)w * components);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; x++) {
            unsigned char rgb[3];
            test_picture_rgb(x, (int)c.next_scanline, w, h, rgb);
            for (int k = 0; k < components; k++) row[x * components + k] = components == 1 ? rgb[1] : rgb[k % 3];
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bytes out(mem, mem + len);
    free(mem);
    return out;
}

// Rewrites the size in the first start-of-frame marker of a JPEG.
inline bool jpeg_set_size(bytes &jpg, uint16_t w, uint16_t h)
{
    for (size_t i = 2; i + 9 < jpg.size(); i++)
        if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
            jpg[i + 5] = h >> 8, jpg[i + 6] = h & 0xff;
            jpg[i + 7] = w >> 8, jpg[i + 8] = w & 0xff;
            return true;
        }
    return false;
}
