// PNG decoding through cairo's stream reader; JPEG decoding with libjpeg.
#include "s57/imgdecode.h"

#include <cstdlib>
#include <cstring>

cairo_status_t pngapi_read_data(void *state, unsigned char *dest, unsigned int length) {
    png_read_st *st = (png_read_st *)state;
    if (!st || !dest || !st->data || st->pos < 0) return CAIRO_STATUS_READ_ERROR;
    if ((int64_t)st->pos + length > (int64_t)st->size) return CAIRO_STATUS_READ_ERROR;
    memcpy(dest, st->data + st->pos, length);
    st->pos += (int32_t)length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t *cairo_image_surface_create_from_png_data(const unsigned char *data, int size) {
    if (!data || size < 1) return nullptr;
    png_read_st st = {data, size, 0};
    return cairo_image_surface_create_from_png_stream(pngapi_read_data, &st);
}

// ------------------------------------------------------------------ JPEG

const JOCTET FakeEOI[2] = {0xFF, JPEG_EOI};

void japi_init_source(j_decompress_ptr) {}
void japi_term_source(j_decompress_ptr) {}

boolean japi_fill_input_buffer(j_decompress_ptr cinfo) {
    cinfo->src->next_input_byte = FakeEOI;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void japi_skip_input_data(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr *src = cinfo->src;
    if (src->bytes_in_buffer > (size_t)count) {
        src->next_input_byte += count;
        src->bytes_in_buffer -= (size_t)count;
    } else {
        japi_fill_input_buffer(cinfo);
    }
}

void japi_error_exit(j_common_ptr cinfo) { longjmp(((japi_error_st *)cinfo->err)->jump, 1); }
void japi_output_message(j_common_ptr) {}

void japi_mem_src(j_decompress_ptr cinfo, const unsigned char *data, unsigned int size) {
    if (!cinfo->src)
        cinfo->src = (jpeg_source_mgr *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT,
                                                                   sizeof(jpeg_source_mgr));
    jpeg_source_mgr *src = cinfo->src;
    src->init_source = japi_init_source;
    src->fill_input_buffer = japi_fill_input_buffer;
    src->skip_input_data = japi_skip_input_data;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = japi_term_source;
    src->next_input_byte = data;
    src->bytes_in_buffer = size;
}

// Plain C on purpose: a fatal libjpeg error long-jumps back here, so nothing
// in between may need a destructor; what the jump must see is volatile.
cairo_surface_t *jpeg_decode_limited(const char *path, const unsigned char *data, int size, uint64_t max_pixels) {
    if ((path != nullptr) == (data != nullptr)) return nullptr;
    if (data && size < 1) return nullptr;
    FILE *volatile file = nullptr;
    if (path) {
        file = fopen(path, "rb");
        if (!file) return nullptr;
    }

    jpeg_decompress_struct cinfo;
    japi_error_st err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = japi_error_exit;
    err.pub.output_message = japi_output_message;
    cairo_surface_t *volatile image = nullptr;
    JSAMPLE *volatile row = nullptr;
    volatile bool created = false;

    if (setjmp(err.jump)) {
        free(row);
        if (image) cairo_surface_destroy(image);
        if (created) jpeg_destroy_decompress(&cinfo);
        if (file) fclose(file);
        return nullptr;
    }

    jpeg_create_decompress(&cinfo);  // the interface version of the library we build with
    created = true;
    if (file)
        jpeg_stdio_src(&cinfo, file);
    else
        japi_mem_src(&cinfo, data, (unsigned int)size);
    jpeg_read_header(&cinfo, TRUE);
    if (max_pixels) {
        // Before any image-sized buffer: a progressive image keeps all its
        // coefficients, a few bytes per pixel, from the start of decompression.
        if ((uint64_t)cinfo.image_width * cinfo.image_height > max_pixels) longjmp(err.jump, 1);
        cinfo.mem->max_memory_to_use = (long)(max_pixels * 16);
    }
    jpeg_start_decompress(&cinfo);

    const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
    bool ok = cinfo.output_components == 3 && w > 0 && h > 0;
    if (ok) {
        row = (JSAMPLE *)malloc((size_t)w * 3);
        ok = row != nullptr;
    }
    if (ok) {
        // A size cairo cannot hold gives its error surface, which has no pixels.
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)w, (int)h);
        ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS;
    }
    if (ok) {
        cairo_surface_flush(image);
        unsigned char *pixels = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        JSAMPROW rows[1] = {row};
        while (cinfo.output_scanline < h) {
            const JDIMENSION y = cinfo.output_scanline;
            if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
            uint32_t *out = (uint32_t *)(pixels + (size_t)y * stride);
            for (JDIMENSION x = 0; x < w; x++)
                out[x] = 0xFF000000u | (uint32_t)row[3 * x] << 16 | (uint32_t)row[3 * x + 1] << 8 | row[3 * x + 2];
        }
        cairo_surface_mark_dirty(image);
        jpeg_finish_decompress(&cinfo);
    } else {
        jpeg_abort_decompress(&cinfo);
    }

    free(row);
    jpeg_destroy_decompress(&cinfo);
    if (file) fclose(file);
    if (ok) return image;
    if (image) cairo_surface_destroy(image);
    return nullptr;
}

cairo_surface_t *cairo_image_surface_create_from_jpeg_int(const char *path, const unsigned char *data, int size) {
    return jpeg_decode_limited(path, data, size, 0);
}

cairo_surface_t *cairo_image_surface_create_from_jpeg(const char *path) {
    return cairo_image_surface_create_from_jpeg_int(path, nullptr, 0);
}

cairo_surface_t *cairo_image_surface_create_from_jpeg_data(const unsigned char *data, int size) {
    return cairo_image_surface_create_from_jpeg_int(nullptr, data, size);
}
