// Font table: loading from the build's fonts folder, the missing-file rule,
// paths of any length, and faces that outlive FontsFree while cairo holds them.
#include <gtest/gtest.h>

#include <cairo/cairo-ft.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "s57/fonts.h"
#include "tests/s57/gfx_test_util.h"

namespace fs = std::filesystem;

namespace {

class FontTable : public ::testing::Test {
protected:
    void TearDown() override { FontsFree(); }
};

// A resource directory whose fonts/ links the build's font files, all but `skip`.
void link_fonts(const fs::path &res, const std::string &skip)
{
    fs::create_directories(res / "fonts");
    for (const char *name : {"Arial.ttf", "ArialItalic.ttf", "Tahoma.ttf", "ArialRoundedBold.ttf", "Helvetica.dfont"})
        if (skip != name) fs::create_symlink(fs::path(app_dir()) / "fonts" / name, res / "fonts" / name);
}

std::string face_name(cairo_scaled_font_t *sf)
{
    FT_Face face = cairo_ft_scaled_font_lock_face(sf);
    std::string name = std::string(face->family_name) + " " + face->style_name;
    cairo_ft_scaled_font_unlock_face(sf);
    return name;
}

TEST_F(FontTable, LoadsAllNineteenFromTheBuildsFonts)
{
    ASSERT_EQ(FontsInit(app_dir()), 0);
    ASSERT_NE(Fonts, nullptr);
    for (int i = 0; i < FONTS_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(confFonts[i].id, i);
        ASSERT_NE(Fonts[i], nullptr);
        EXPECT_EQ(cairo_scaled_font_status(Fonts[i]), CAIRO_STATUS_SUCCESS);
        cairo_matrix_t m;
        cairo_scaled_font_get_font_matrix(Fonts[i], &m);
        EXPECT_EQ(m.xx, confFonts[i].size);
        EXPECT_EQ(m.yy, confFonts[i].size);
        EXPECT_NE(ft_face_arr[i], nullptr);
    }
    // The stand-ins behind the table's names.
    EXPECT_EQ(face_name(Fonts[0]), "Liberation Sans Regular");
    EXPECT_EQ(face_name(Fonts[2]), "Liberation Sans Italic");
    EXPECT_EQ(face_name(Fonts[3]), "DejaVu Sans Book");
    EXPECT_EQ(face_name(Fonts[4]), "Quicksand Bold");
    EXPECT_EQ(face_name(Fonts[5]), "Liberation Sans Regular");  // face 2 of the collection
    EXPECT_EQ(confFonts[4].size, 14);
    EXPECT_STREQ(confFonts[4].file, "ArialRoundedBold.ttf");

    // Text drawn with a table font at another size has ink.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 30);
    cairo_t *cr = cairo_create(s);
    cairo_set_scaled_font(cr, Fonts[4]);
    cairo_set_font_size(cr, 20);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "WP", &ext);
    EXPECT_GT(ext.width, 20);
    EXPECT_LT(ext.width, 45);
    cairo_move_to(cr, 5, 25);
    cairo_show_text(cr, "WP");
    EXPECT_GT(ink_pixels(s), 40);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

TEST_F(FontTable, MissingFolderNamesArialAndFails)
{
    temp_dir tmp;
    testing::internal::CaptureStderr();
    EXPECT_EQ(FontsInit(tmp.path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Font Arial.ttf not found\n");
    EXPECT_EQ(FontsInit(nullptr), -1);
}

TEST_F(FontTable, OnlyTheSuitcaseMissingLoadsRowsZeroToFour)
{
    temp_dir tmp;
    link_fonts(tmp.path, "Helvetica.dfont");
    testing::internal::CaptureStderr();
    EXPECT_EQ(FontsInit(tmp.path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Font Helvetica.dfont not found\n");
    for (int i = 0; i < 5; i++) EXPECT_NE(Fonts[i], nullptr) << i;
    for (int i = 5; i < FONTS_COUNT; i++) EXPECT_EQ(Fonts[i], nullptr) << i;
}

TEST_F(FontTable, ASuitcaseWithoutAThirdFaceFails)
{
    temp_dir tmp;
    link_fonts(tmp.path, "Helvetica.dfont");
    fs::create_symlink(fs::path(app_dir()) / "fonts" / "Arial.ttf", tmp.path / "fonts" / "Helvetica.dfont");
    testing::internal::CaptureStderr();
    EXPECT_EQ(FontsInit(tmp.path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Font Helvetica.dfont not found\n");
}

TEST_F(FontTable, ResourcePathOfAnyLength)
{
    temp_dir tmp;
    fs::path res = tmp.path;
    while (res.string().size() < 1500) res /= std::string(200, 'd');
    link_fonts(res, "");
    ASSERT_GE(res.string().size(), 1500u);
    EXPECT_EQ(FontsInit(res.c_str()), 0);
    for (int i = 0; i < FONTS_COUNT; i++) EXPECT_NE(Fonts[i], nullptr) << i;
}

// FontsFree used to close the FreeType faces at once, while cairo may still
// hold font faces made from them (a scaled font somebody kept, cairo's cache
// of recent fonts): drawing with them then read freed memory. Each face now
// closes when cairo releases its font face, and the library lives as long.
TEST_F(FontTable, FacesStayOpenWhileCairoHoldsThem)
{
    cairo_debug_reset_static_data();  // fonts of earlier tests of this process leave cairo's caches
    ASSERT_EQ(FontsOpenFaces(), 0);
    ASSERT_EQ(FontsInit(app_dir()), 0);
    EXPECT_EQ(FontsOpenFaces(), FONTS_COUNT);
    cairo_scaled_font_t *kept = cairo_scaled_font_reference(Fonts[4]);
    ASSERT_EQ(FontsFree(), 0);
    EXPECT_EQ(Fonts, nullptr);
    EXPECT_EQ(ft_library, nullptr);
    EXPECT_GE(FontsOpenFaces(), 1);

    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 40);
    cairo_t *cr = cairo_create(s);
    cairo_set_scaled_font(cr, kept);
    cairo_set_font_size(cr, 25);  // a new size: glyphs are loaded from the face now
    cairo_move_to(cr, 4, 32);
    cairo_show_text(cr, "Qg8");
    cairo_destroy(cr);
    EXPECT_GT(ink_pixels(s), 50);
    cairo_surface_destroy(s);
    cairo_scaled_font_destroy(kept);

    // Once cairo drops its caches every face is closed (and the library with the last).
    cairo_debug_reset_static_data();
    EXPECT_EQ(FontsOpenFaces(), 0);

    // And the table loads again afterwards.
    ASSERT_EQ(FontsInit(app_dir()), 0);
    EXPECT_EQ(FontsOpenFaces(), FONTS_COUNT);
}

// Started as the child of StartThroughASymbolicLink: print the folder and leave.
const bool kChild = [] {
    if (!getenv("VT_TEST_PRINT_EXE_DIR")) return false;
    printf("%s\n", ResExecutableDir().c_str());
    fflush(stdout);
    _exit(0);
}();

TEST(ResourceDir, ExecutableFolderThroughProc)
{
    const std::string dir = ResExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::equivalent(fs::path(dir), fs::canonical("/proc/self/exe").parent_path()));
}

// Started through a symbolic link in another folder (as through PATH), the
// program still finds its own folder, where its resources are.
TEST(ResourceDir, StartThroughASymbolicLink)
{
    ASSERT_FALSE(kChild);
    temp_dir tmp;
    const fs::path link = tmp.path / "vantrel-link";
    fs::create_symlink(fs::canonical("/proc/self/exe"), link);
    setenv("VT_TEST_PRINT_EXE_DIR", "1", 1);
    FILE *child = popen(link.c_str(), "r");
    unsetenv("VT_TEST_PRINT_EXE_DIR");
    ASSERT_NE(child, nullptr);
    char line[4096] = {};
    const bool got = fgets(line, sizeof line, child) != nullptr;
    EXPECT_EQ(pclose(child), 0);
    ASSERT_TRUE(got);
    std::string dir = line;
    if (!dir.empty() && dir.back() == '\n') dir.pop_back();
    EXPECT_EQ(dir, fs::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
