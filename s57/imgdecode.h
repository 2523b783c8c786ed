// Decoding of PNG data in memory and of JPEG files or data into 32-bit ARGB
// cairo image surfaces, owned by the caller.
#pragma once
#include <csetjmp>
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
// end-of-image marker (FakeEOI). Its callbacks: init and term do nothing,
// fill points the input at FakeEOI, skip advances past `count` bytes when more
// remain (counts of zero or less are ignored) and else points at FakeEOI.
void japi_mem_src(j_decompress_ptr cinfo, const unsigned char *data, unsigned int size);
extern const JOCTET FakeEOI[2];
void japi_init_source(j_decompress_ptr cinfo);
void japi_term_source(j_decompress_ptr cinfo);
boolean japi_fill_input_buffer(j_decompress_ptr cinfo);
void japi_skip_input_data(j_decompress_ptr cinfo, long count);

// The decoder's error record: libjpeg's standard manager whose fatal error
// jumps back into the decoding function and whose messages print nothing.
struct japi_error_st {
    jpeg_error_mgr pub;
    jmp_buf jump;
};
void japi_error_exit(j_common_ptr cinfo);
void japi_output_message(j_common_ptr cinfo);
