// Image decoding: PNG data through cairo's stream reader, JPEG from files and
// from memory (colour only), and the failures: size 0, cut data, greyscale,
// sizes no image surface can hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "s57/imgdecode.h"
#include "tests/s57/gfx_test_util.h"
#include "tests/s57/img_test_util.h"

namespace {

// cairo reads an opaque PNG as RGB24 (32 bits, alpha unused); JPEG gives ARGB32.
void expect_picture(cairo_surface_t *s, int w, int h, int tol, cairo_format_t format = CAIRO_FORMAT_ARGB32)
{
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_format(s), format);
    ASSERT_EQ(cairo_image_surface_get_width(s), w);
    ASSERT_EQ(cairo_image_surface_get_height(s), h);
    // Sample each quadrant away from its edges (lossy JPEG blurs them).
    const int xs[] = {w / 4, 3 * w / 4}, ys[] = {h / 4, 3 * h / 4};
    for (int y : ys)
        for (int x : xs) {
            unsigned char rgb[3];
            test_picture_rgb(x, y, w, h, rgb);
            px_st p = pixel_at(s, x, y);
            if (format == CAIRO_FORMAT_RGB24) p.a = 255;
            EXPECT_TRUE(px_near(p, px_st{rgb[0], rgb[1], rgb[2], 255}, tol)) << x << "," << y << " " << p;
        }
}

TEST(PngData, DecodesAPicture)
{
    const bytes png = make_png(37, 23);
    cairo_surface_t *s = cairo_image_surface_create_from_png_data(png.data(), (int)png.size());
    expect_picture(s, 37, 23, 0, CAIRO_FORMAT_RGB24);
    cairo_surface_destroy(s);
}

TEST(PngData, ArgumentErrorsGiveNull)
{
    const bytes png = make_png(4, 4);
    EXPECT_EQ(cairo_image_surface_create_from_png_data(png.data(), 0), nullptr);
    EXPECT_EQ(cairo_image_surface_create_from_png_data(png.data(), -5), nullptr);
    EXPECT_EQ(cairo_image_surface_create_from_png_data(nullptr, 100), nullptr);
}

struct bad_png_case {
    const char *name;
    bytes data;
};

// Malformed data gives cairo's error surface: not NULL, no pixels, a status.
TEST(PngData, MalformedDataGivesAnErrorSurface)
{
    const bytes good = make_png(40, 30);
    bytes huge = good, zero = good;
    png_set_size(huge, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_size(zero, 0, 30);
    const bad_png_case cases[] = {
        {"cut after the header", bytes(good.begin(), good.begin() + 40)},
        {"cut in the image data", bytes(good.begin(), good.end() - 20)},
        {"only the signature", bytes(good.begin(), good.begin() + 8)},
        {"one byte", bytes(1, 0x89)},
        {"not a PNG", bytes(64, 'x')},
        {"absurd size", huge},
        {"width 0", zero},
    };
    for (const auto &c : cases) {
        cairo_surface_t *s = cairo_image_surface_create_from_png_data(c.data.data(), (int)c.data.size());
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_NE(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << c.name;
        EXPECT_EQ(cairo_image_surface_get_data(s), nullptr) << c.name;
        cairo_surface_destroy(s);
    }
}

TEST(PngData, ReadCallbackStopsAtTheEnd)
{
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    png_read_st st = {data, 5, 0};
    unsigned char out[8] = {};
    EXPECT_EQ(pngapi_read_data(&st, out, 3), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(st.pos, 3);
    EXPECT_EQ(pngapi_read_data(&st, out, 3), CAIRO_STATUS_READ_ERROR);
    EXPECT_EQ(st.pos, 3);
    EXPECT_EQ(pngapi_read_data(&st, out, 2), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(pngapi_read_data(&st, out, 0xFFFFFFFFu), CAIRO_STATUS_READ_ERROR);
    EXPECT_EQ(pngapi_read_data(nullptr, out, 1), CAIRO_STATUS_READ_ERROR);
    EXPECT_EQ(pngapi_read_data(&st, nullptr, 1), CAIRO_STATUS_READ_ERROR);
    EXPECT_EQ((int)CAIRO_STATUS_READ_ERROR, 10);
}

// Decoding works at all only because the decompressor is created for the
// interface version of the library we build with (Debian's is 62).
TEST(JpegData, DecodesColourFromMemoryAndFromAFile)
{
    const bytes jpg = make_jpeg(37, 23);
    cairo_surface_t *s = cairo_image_surface_create_from_jpeg_data(jpg.data(), (int)jpg.size());
    expect_picture(s, 37, 23, 8);

    temp_dir tmp;
    const std::string path = (tmp.path / "picture.jpg").string();
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(jpg.data(), 1, jpg.size(), f);
    fclose(f);
    cairo_surface_t *t = cairo_image_surface_create_from_jpeg(path.c_str());
    expect_picture(t, 37, 23, 8);
    // The same pixels either way.
    ASSERT_NE(t, nullptr);
    cairo_surface_flush(s);
    EXPECT_EQ(memcmp(cairo_image_surface_get_data(s), cairo_image_surface_get_data(t), 23 * 37 * 4), 0);
    cairo_surface_destroy(s);
    cairo_surface_destroy(t);

    cairo_surface_t *p = cairo_image_surface_create_from_jpeg_data(make_jpeg(64, 48, 3, true).data(), 0);
    EXPECT_EQ(p, nullptr);  // size 0
    const bytes prog = make_jpeg(64, 48, 3, true);
    p = cairo_image_surface_create_from_jpeg_data(prog.data(), (int)prog.size());
    expect_picture(p, 64, 48, 8);
    cairo_surface_destroy(p);
}

// A block that ends early decodes to its end and then sees an end-of-image
// marker: an image of the full size whose first rows are the picture's.
TEST(JpegData, CutDataDecodesToTheEnd)
{
    const bytes jpg = make_jpeg(64, 64);
    size_t sos = 0;  // cut half way through the image data after the start-of-scan marker
    for (size_t i = 0; i + 1 < jpg.size() && !sos; i++)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) sos = i;
    ASSERT_GT(sos, 0u);
    const bytes cut(jpg.begin(), jpg.begin() + (long)(sos + (jpg.size() - sos) / 2));
    cairo_surface_t *s = cairo_image_surface_create_from_jpeg_data(cut.data(), (int)cut.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(s), 64);
    EXPECT_EQ(cairo_image_surface_get_height(s), 64);
    EXPECT_TRUE(px_near(pixel_at(s, 16, 16), px_st{230, 20, 20, 255}, 8)) << pixel_at(s, 16, 16);
    EXPECT_TRUE(px_near(pixel_at(s, 48, 16), px_st{20, 200, 40, 255}, 8)) << pixel_at(s, 48, 16);
    EXPECT_EQ(pixel_at(s, 63, 63).a, 255);
    cairo_surface_destroy(s);
}

TEST(JpegData, FailuresGiveNull)
{
    const bytes jpg = make_jpeg(16, 16);
    const bytes grey = make_jpeg(16, 16, 1);
    const bytes cmyk = make_jpeg(16, 16, 4);
    bytes absurd = make_jpeg(16, 16), too_wide = make_jpeg(16, 16);
    ASSERT_TRUE(jpeg_set_size(absurd, 65500, 65500));
    ASSERT_TRUE(jpeg_set_size(too_wide, 32768, 16));
    const bytes garbage(200, 0x5a);
    const bytes header_only(jpg.begin(), jpg.begin() + 4);

    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(grey.data(), (int)grey.size()), nullptr) << "greyscale";
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(cmyk.data(), (int)cmyk.size()), nullptr) << "CMYK";
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(garbage.data(), (int)garbage.size()), nullptr);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(header_only.data(), (int)header_only.size()), nullptr);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(jpg.data(), 0), nullptr);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(jpg.data(), -1), nullptr);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(nullptr, 10), nullptr);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg("/nonexistent/picture.jpg"), nullptr);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg(nullptr), nullptr);
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_int("/dev/null", jpg.data(), (int)jpg.size()), nullptr)
        << "both a path and data";
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_int(nullptr, nullptr, 0), nullptr) << "neither";
    // Sizes no image surface can hold: cairo returns its error surface, which
    // has no pixels to write rows into; the decoder fails cleanly.
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(absurd.data(), (int)absurd.size()), nullptr) << "65500";
    EXPECT_EQ(cairo_image_surface_create_from_jpeg_data(too_wide.data(), (int)too_wide.size()), nullptr) << "32768";
    // The limited decoder refuses larger pictures before decompressing.
    EXPECT_EQ(jpeg_decode_limited(nullptr, jpg.data(), (int)jpg.size(), 255), nullptr);
    cairo_surface_t *ok = jpeg_decode_limited(nullptr, jpg.data(), (int)jpg.size(), 256);
    EXPECT_NE(ok, nullptr);
    cairo_surface_destroy(ok);
}

// The memory source: skips of zero or less change nothing, a skip past the
// end leaves the two bytes of an end-of-image marker.
TEST(JpegData, MemorySourceSkips)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    const unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    japi_mem_src(&cinfo, data, sizeof data);
    jpeg_source_mgr *src = cinfo.src;
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->resync_to_restart, jpeg_resync_to_restart);
    src->skip_input_data(&cinfo, 0);
    src->skip_input_data(&cinfo, -4);
    EXPECT_EQ(src->next_input_byte, data);
    EXPECT_EQ(src->bytes_in_buffer, 10u);
    src->skip_input_data(&cinfo, 3);
    EXPECT_EQ(src->next_input_byte, data + 3);
    EXPECT_EQ(src->bytes_in_buffer, 7u);
    src->skip_input_data(&cinfo, 7);  // not more than remain: the marker
    ASSERT_EQ(src->bytes_in_buffer, 2u);
    EXPECT_EQ(src->next_input_byte[0], 0xFF);
    EXPECT_EQ(src->next_input_byte[1], JPEG_EOI);
    japi_mem_src(&cinfo, data, 4);  // a second source reuses the record
    EXPECT_EQ(cinfo.src, src);
    EXPECT_EQ(src->fill_input_buffer(&cinfo), TRUE);
    EXPECT_EQ(src->bytes_in_buffer, 2u);
    jpeg_destroy_decompress(&cinfo);
}

}  // namespace
