// PNG data decoded into an image surface: any bytes give NULL, an error
// surface, or a surface with pixels.
#include <cairo/cairo.h>

#include <cstdint>
#include <cstdlib>

#include "s57/imgdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20)) return 0;
    // cairo allocates the whole image from the header's size before reading
    // rows; sizes beyond a few megapixels only measure the allocator.
    if (size >= 24) {
        const uint64_t w = (uint64_t)data[16] << 24 | data[17] << 16 | data[18] << 8 | data[19];
        const uint64_t h = (uint64_t)data[20] << 24 | data[21] << 16 | data[22] << 8 | data[23];
        if (w * h > (4u << 20)) return 0;
    }
    cairo_surface_t *s = cairo_image_surface_create_from_png_data(data, (int)size);
    if (size == 0) {
        if (s) abort();
        return 0;
    }
    if (!s) abort();
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        unsigned char *px = cairo_image_surface_get_data(s);
        if (w < 1 || h < 1 || !px) abort();
        // Every pixel is readable.
        const int stride = cairo_image_surface_get_stride(s);
        volatile unsigned sum = 0;
        for (int y = 0; y < h; y++) sum = sum + px[(size_t)y * stride + (size_t)(w - 1) * 4];
    }
    cairo_surface_destroy(s);
    return 0;
}
