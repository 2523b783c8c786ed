// JPEG data decoded into an image surface: any bytes give NULL or a colour
// image of the header's size whose every pixel is opaque.
#include <cairo/cairo.h>

#include <cstdint>
#include <cstdlib>

#include "s57/imgdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20)) return 0;
    // A header may claim up to 65500 x 65500 pixels; a few megapixels are
    // enough to reach every decoding path.
    cairo_surface_t *s = jpeg_decode_limited(nullptr, data, (int)size, 4u << 20);
    if (!s) return 0;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) abort();
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char *px = cairo_image_surface_get_data(s);
    if (w < 1 || h < 1 || !px || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) abort();
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (((const uint32_t *)(px + (size_t)y * stride))[x] >> 24 != 0xFF) abort();
    cairo_surface_destroy(s);
    return 0;
}
