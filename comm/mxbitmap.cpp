// Embedded PNG data and icons of the icon sheets as wxBitmaps.
#include <zlib.h>

#include <string>

#include "comm/mxutil.h"
#include "s57/imgdecode.h"
#include "s57/s57icons.h"

// Inflates zlib-compressed PNG data, decodes it to a cairo surface and copies that into a new
// bitmap the caller must delete; null when a step fails.
wxBitmap *PNGData2Bitmap(const unsigned char *data, long comp_len, long png_len, bool alpha) {
    if (!data || comp_len < 1 || png_len < 1) return nullptr;
    // png_len sizes the buffer: 100 gives room for 112 bytes, and data inflating beyond that fails
    // in uncompress.
    std::string png((size_t)png_len + 12, '\0');
    uLongf n = (uLongf)png.size();
    if (uncompress(reinterpret_cast<Bytef *>(&png[0]), &n, data, (uLong)comp_len) != Z_OK) return nullptr;
    // n now holds the inflated size, not the buffer's.
    cairo_surface_t *s =
        cairo_image_surface_create_from_png_data(reinterpret_cast<const unsigned char *>(png.data()), (int)n);
    if (!s) return nullptr;
    wxBitmap *bmp = CairoSurface2Bitmap(s, alpha);
    cairo_surface_destroy(s);
    return bmp;
}

wxBitmap *S57IconCombine2Bitmap(icon_set_st *set, int id, int overlay, bool alpha) {
    if (!set) return nullptr;
    cairo_surface_t *s = S57IconCombine2Surf(set, id, overlay);
    if (!s) return nullptr;
    wxBitmap *bmp = CairoSurface2Bitmap(s, alpha);
    // The bitmap has its own copy of the pixels, so the surface can go, even when the conversion
    // gave null.
    cairo_surface_destroy(s);
    return bmp;
}

wxBitmap *S57Icon2Bitmap(icon_set_st *set, int id, bool alpha) { return S57IconCombine2Bitmap(set, id, -1, alpha); }
