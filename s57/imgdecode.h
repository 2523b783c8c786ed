// Decoding of PNG data in memory and of JPEG files or data into 32-bit ARGB
// cairo image surfaces, owned by the caller.
#pragma once
#include <cstdint>
#include <cstdio>

#include <cairo/cairo.h>
#include <jpeglib.h>

// PNG read state of one decode.
struct png_read_st {
    const unsigned char *data;
    int32_t size;
    int32_t pos;
};

// NULL for NULL data or size < 1; otherwise cairo's surface for the bytes,
// which for malformed or truncated data is an error surface (check
// cairo_surface_status) without pixels.
cairo_surface_t *cairo_image_surface_create_from_png_data(const unsigned char *data, int size);
// cairo's stream-read callback over a png_read_st.
cairo_status_t pngapi_read_data(void *state, unsigned char *dest, unsigned int length);

// JPEG (colour images only) from a file or from memory; NULL on any failure.
cairo_surface_t *cairo_image_surface_create_from_jpeg(const char *path);
cairo_surface_t *cairo_image_surface_create_from_jpeg_data(const unsigned char *data, int size);
// Exactly one of path and data.
cairo_surface_t *cairo_image_surface_create_from_jpeg_int(const char *path, const unsigned char *data, int size);
// As above, refusing images of more than max_pixels pixels (0: no limit of our own).
cairo_surface_t *jpeg_decode_limited(const char *path, const unsigned char *data, int size, uint64_t max_pixels);

// The memory source of the decoder: when the data runs out the decoder sees an
// end-of-image marker.
void japi_mem_src(j_decompress_ptr cinfo, const unsigned char *data, unsigned int size);
