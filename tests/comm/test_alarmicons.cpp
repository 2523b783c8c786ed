// The alarm lights: their drawing checked by pixels, and the table of
// twenty bitmaps.
#include <gtest/gtest.h>

#include <cairo.h>
#include <wx/bitmap.h>
#include <wx/rawbmp.h>

#include <string>

#include "comm/alarmicons.h"
#include "s57/fonts.h"
#include "wx_test_env.h"

namespace {

struct Light {
    cairo_surface_t *s;
    explicit Light(const char *label, int variant, int w = 200, int h = 50)
    {
        s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t *cr = cairo_create(s);
        EXPECT_EQ(0, alarmLightDraw(cr, w, h, label, variant));
        cairo_destroy(cr);
        cairo_surface_flush(s);
    }
    ~Light() { cairo_surface_destroy(s); }
    // a, r, g, b of an opaque pixel.
    uint32_t px(int x, int y) const
    {
        const unsigned char *d = cairo_image_surface_get_data(s);
        return reinterpret_cast<const uint32_t *>(d + y * cairo_image_surface_get_stride(s))[x];
    }
    int r(int x, int y) const { return (px(x, y) >> 16) & 0xFF; }
    int g(int x, int y) const { return (px(x, y) >> 8) & 0xFF; }
    int b(int x, int y) const { return px(x, y) & 0xFF; }
    int a(int x, int y) const { return px(x, y) >> 24; }
    void save(const std::string &name) const { cairo_surface_write_to_png(s, name.c_str()); }
};

TEST(AlarmLight, FrameFieldAndBevelByPixel)
{
    Light off("ARRIVAL", ALARM_LIGHT_OFF);
    Light on1("ARRIVAL", ALARM_LIGHT_PHASE1);
    Light on2("ARRIVAL", ALARM_LIGHT_PHASE2);
    Light note("ARRIVAL", ALARM_LIGHT_NOTIFY);
    // The black frame band along every edge, in every look.
    for (const Light *l : {&off, &on1, &on2, &note}) {
        EXPECT_EQ(0xFF000000u, l->px(100, 1));
        EXPECT_EQ(0xFF000000u, l->px(1, 25));
        EXPECT_EQ(0xFF000000u, l->px(198, 25));
        EXPECT_EQ(0xFF000000u, l->px(100, 48));
    }
    // Off: grey field, no bevel.
    EXPECT_EQ(153, off.r(20, 8));
    EXPECT_EQ(153, off.g(20, 8));
    EXPECT_EQ(153, off.b(20, 8));
    EXPECT_EQ(153, off.r(20, 4));    // where a bevel would be
    EXPECT_EQ(153, off.r(196, 40));
    // Raised: white upper-left edge, dark lower-right edge, red field.
    EXPECT_EQ(0xFFFFFFFFu, on1.px(20, 4));
    EXPECT_EQ(0xFFFFFFFFu, on1.px(4, 30));
    EXPECT_EQ(102, on1.r(150, 46));   // black at 0.6 over red
    EXPECT_EQ(0, on1.g(150, 46));
    EXPECT_EQ(102, on1.r(196, 40));
    EXPECT_EQ(0xFFFF0000u, on1.px(20, 8));
    // Notify: orange field.
    EXPECT_EQ(230, note.r(20, 8));
    EXPECT_EQ(153, note.g(20, 8));
    EXPECT_EQ(51, note.b(20, 8));
}

TEST(AlarmLight, PhasesDifferOnlyInTheLabelWhichIsCentred)
{
    Light on1("NO DATA", ALARM_LIGHT_PHASE1);
    Light on2("NO DATA", ALARM_LIGHT_PHASE2);
    int diff = 0, minx = 200, maxx = -1, miny = 50, maxy = -1;
    int white = 0, dark = 0;
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 200; x++) {
            if (on1.px(x, y) == on2.px(x, y)) continue;
            diff++;
            minx = std::min(minx, x), maxx = std::max(maxx, x);
            miny = std::min(miny, y), maxy = std::max(maxy, y);
            if (on1.g(x, y) > 200) white++;
            if (on2.r(x, y) < 160) dark++;
        }
    ASSERT_GT(diff, 100);
    EXPECT_GT(white, 20);   // white letters in phase 1 (alpha 0.9: 0.9 x 255 + 0.1 x 0)
    EXPECT_GT(dark, 20);    // half-black letters in phase 2
    // The differing area is the label, centred on the light.
    EXPECT_NEAR(100.0, (minx + maxx) / 2.0, 3.0);
    EXPECT_NEAR(25.0, (miny + maxy) / 2.0, 3.0);
    EXPECT_GT(minx, 8);
    EXPECT_LT(maxx, 192);
}

TEST(AlarmLight, ScalesToTheGivenSizeAndRefusesBadArguments)
{
    Light big("DEPTH", ALARM_LIGHT_OFF, 400, 100);
    EXPECT_EQ(0xFF000000u, big.px(200, 2));
    EXPECT_EQ(153, big.r(40, 16));
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t *cr = cairo_create(s);
    EXPECT_EQ(-1, alarmLightDraw(cr, 200, 50, "X", 4));
    EXPECT_EQ(-1, alarmLightDraw(cr, 200, 50, nullptr, 0));
    EXPECT_EQ(-1, alarmLightDraw(nullptr, 200, 50, "X", 0));
    EXPECT_EQ(-1, alarmLightDraw(cr, 0, 50, "X", 0));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// All twenty lights on one sheet, for a person to look at.
TEST(AlarmLight, ContactSheet)
{
    ASSERT_EQ(0, FontsInit(VT_APP_DIR));
    const char *labels[] = {"ARRIVAL", "DEPTH", "ANCHOR", "OFF TRACK", "TOO CLOSE", "NO DATA"};
    cairo_surface_t *sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4 * 210, 6 * 60);
    cairo_t *cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int row = 0; row < 6; row++)
        for (int v = 0; v < 4; v++) {
            if (v == ALARM_LIGHT_NOTIFY && row != 0 && row != 5) continue;
            cairo_save(cr);
            cairo_translate(cr, v * 210, row * 60);
            alarmLightDraw(cr, 200, 50, labels[row], v);
            cairo_restore(cr);
        }
    cairo_destroy(cr);
    EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(sheet, "alarm_lights.png"));
    // The sheet as written: each tile is its light as drawn alone, and the
    // places of the looks a light does not have stay white.
    cairo_surface_t *png = cairo_image_surface_create_from_png("alarm_lights.png");
    ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(png));
    ASSERT_EQ(4 * 210, cairo_image_surface_get_width(png));
    ASSERT_EQ(6 * 60, cairo_image_surface_get_height(png));
    const unsigned char *d = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    auto at = [&](int x, int y) { return reinterpret_cast<const uint32_t *>(d + y * stride)[x]; };
    for (int row = 0; row < 6; row++)
        for (int v = 0; v < 4; v++) {
            SCOPED_TRACE(std::string(labels[row]) + " look " + std::to_string(v));
            const bool drawn = v != ALARM_LIGHT_NOTIFY || row == 0 || row == 5;
            Light alone(labels[row], v);
            int differ = 0, white = 0;
            for (int y = 0; y < 50; y++)
                for (int x = 0; x < 200; x++) {
                    uint32_t p = at(v * 210 + x, row * 60 + y);
                    differ += (p | 0xFF000000u) != (alone.px(x, y) | 0xFF000000u);
                    white += (p & 0xFFFFFFu) == 0xFFFFFFu;
                }
            if (drawn) {
                EXPECT_EQ(0, differ);
            } else {
                EXPECT_EQ(200 * 50, white);
            }
        }
    cairo_surface_destroy(png);
    cairo_surface_destroy(sheet);
    FontsFree();
}

TEST(AlarmIconsTable, TwentyLightsInTheirSlots)
{
    AlarmIconsFree();   // before init: nothing to delete
    ASSERT_EQ(0, AlarmIconsInit());
    EXPECT_EQ(nullptr, AlarmIcons[0]);
    for (int i = 1; i < ALARM_ICON_SLOTS; i++) {
        ASSERT_NE(nullptr, AlarmIcons[i]) << i;
        EXPECT_EQ(200, AlarmIcons[i]->GetWidth());
        EXPECT_EQ(50, AlarmIcons[i]->GetHeight());
        EXPECT_TRUE(AlarmIcons[i]->HasAlpha());
    }
    // The bitmap of the grey off light of depth at (20,8).
    wxAlphaPixelData pd(*AlarmIcons[AI_DEPTH_OFF]);
    ASSERT_TRUE(pd);
    wxAlphaPixelData::Iterator p(pd);
    p.MoveTo(pd, 20, 8);
    EXPECT_EQ(153, p.Red());
    EXPECT_EQ(255, p.Alpha());
    p.MoveTo(pd, 100, 1);
    EXPECT_EQ(0, p.Red());
    EXPECT_EQ(255, p.Alpha());
    EXPECT_EQ(0, AlarmIconsFree());
    for (wxBitmap *b : AlarmIcons) EXPECT_EQ(nullptr, b);
    EXPECT_EQ(0, AlarmIconsFree());
}

}  // namespace
