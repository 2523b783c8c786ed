// The drawing steps of the digital, analog and satellite dials, offscreen.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "comm/dialrender.h"
#include "dial_test_util.h"
#include "gps/shipcom.h"

namespace {

double rad(double deg) { return deg * M_PI / 180; }

struct Render : ::testing::Test {
    void SetUp() override { dial_look(PAL_VTR_DAY, 0, 1); }
    const rgb_st *palette() const { return commGlobal.palette; }
};

// Digital dial.

TEST_F(Render, DigitalFrameLinesAndTitle) {
    test_image img(300, 200);
    digiline_st l = make_line("88.8", "KTS");
    EXPECT_EQ(digiDialRender(img.cr, 300, 200, &l, 1, "SOG", palette(), 1), 0);
    img.save("digital_one_line.png");
    px_st bg = blend(VTR_COL_BACKGROUND), fg = opaque(0, 0, 0);
    EXPECT_TRUE(px_is(img.s, 0, 100, fg));   // frame
    EXPECT_TRUE(px_is(img.s, 299, 100, fg));
    EXPECT_TRUE(px_is(img.s, 150, 0, fg));
    EXPECT_TRUE(px_is(img.s, 5, 100, bg));
    // The block is centred by 2.2 x unit + 1.5 x label size.
    double top = std::floor((200 - (2.2 * l.unit + 1.5 * l.label_size)) / 2);
    double x0 = std::floor(0.75 * l.gap);
    EXPECT_TRUE(px_is(img.s, x0 + l.unit / 2, top, fg));           // top bar of the first 8
    EXPECT_TRUE(px_is(img.s, x0 + l.unit / 2, top + l.unit / 2, bg)); // inside the upper loop
    // The title sits at the bottom edge, centred.
    cairo_text_extents_t t = DDTextExtents(img.cr, 15, std::floor(300 / 16.5 + 5.5), "SOG");
    int tx0 = (int)((300 - t.width) / 2), ty0 = (int)(200 - 0.5 * t.height - t.height);
    EXPECT_GT(img.count_not(bg, tx0, ty0, tx0 + (int)t.width + 1, 197), 20);
    EXPECT_EQ(img.count_not(bg, 3, ty0, tx0 - 2, 197), 0);
}

TEST_F(Render, TwoLinesAreStackedAsOneBlock) {
    test_image img(300, 300);
    digiline_st l[2] = {make_line("888888"), make_line("888888")};
    digiDialRender(img.cr, 300, 300, l, 2, nullptr, palette(), 1);
    img.save("digital_two_lines.png");
    double block = 2 * (2.2 * l[0].unit + 1.5 * l[0].label_size);
    double y0 = (300 - block) / 2, y1 = y0 + 2.2 * l[0].unit + l[0].thickness + 1.5 * l[0].label_size;
    double x = std::floor(0.75 * l[0].gap) + l[0].unit / 2;
    px_st fg = opaque(0, 0, 0);
    EXPECT_TRUE(px_is(img.s, x, std::floor(y0), fg));
    EXPECT_TRUE(px_is(img.s, x, std::floor(y1), fg));
    EXPECT_TRUE(px_is(img.s, x, std::floor(y1) + 2 * l[1].unit, fg)); // bottom bar of the second line
}

// The readout is laid out by the panel's width. On a panel much wider than
// high (a maximised window, a wide row) it is drawn smaller instead, so that
// it stays inside the frame and clear of the title.
TEST_F(Render, DigitalReadoutFitsAWideLowPanel) {
    struct {
        int w, h;
        std::vector<const char *> texts;
        const char *label;
    } cases[] = {{640, 150, {"8.1"}, ""},
                 {1900, 1000, {"12.5"}, "KTS"},
                 {700, 160, {"48.07", "11.31"}, "NM"},
                 {300, 200, {"7"}, ""}};
    px_st bg = blend(VTR_COL_BACKGROUND);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.texts[0]);
        int n = (int)c.texts.size();
        std::vector<digiline_st> lines;
        for (const char *t : c.texts) lines.push_back(make_line(t, c.label));
        test_image plain(c.w, c.h), titled(c.w, c.h), frame(c.w, c.h), title(c.w, c.h);
        digiDialRender(plain.cr, c.w, c.h, lines.data(), n, nullptr, palette(), 1);
        digiDialRender(titled.cr, c.w, c.h, lines.data(), n, "STW", palette(), 1);
        digiDialRender(frame.cr, c.w, c.h, nullptr, 0, nullptr, palette(), 1);
        digiDialRender(title.cr, c.w, c.h, nullptr, 0, "STW", palette(), 1);
        std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        titled.save("digital_wide_" + size + ".png");
        plain.save("digital_wide_" + size + "_untitled.png");
        // Nothing touches the frame at the top or the bottom.
        for (test_image *img : {&plain, &titled}) {
            EXPECT_EQ(img->count_not(bg, 3, 2, c.w - 3, 4), 0);
            EXPECT_EQ(img->count_not(bg, 3, c.h - 4, c.w - 3, c.h - 2), 0);
        }
        // The readout leaves the title's place as the title alone has it.
        int x0 = c.w, y0 = c.h, x1 = 0, y1 = 0, over = 0;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                if (!px_near(pixel_at(frame.s, x, y), pixel_at(title.s, x, y), 0))
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        ASSERT_LT(x0, x1) << "no title drawn";
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) over += !px_near(pixel_at(titled.s, x, y), pixel_at(title.s, x, y), 0);
        EXPECT_EQ(over, 0);
        // Made smaller, not tiny: the digits still take a good part of the height.
        EXPECT_GE(2 * lines[0].unit * n, 0.4 * c.h);
    }
}

// A line that cannot be laid out shows dashes (with its label) rather than
// whatever the image held before.
TEST_F(Render, RefusedLineShowsDashes) {
    struct {
        const char *text, *dashes;
    } cases[] = {{"1234567890123", "------------"}, {"", "----"}, {"abc", "----"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        test_image got(300, 200), want(300, 200);
        digiline_st old = make_line("45.6", "KTS");
        digiDialRender(got.cr, 300, 200, &old, 1, "SOG", palette(), 1);
        digiline_st bad[2] = {make_line(c.text, "KTS"), make_line("7")};
        EXPECT_EQ(digiDialRender(got.cr, 300, 200, bad, 2, "SOG", palette(), 1), 1);
        digiline_st dashes[2] = {make_line(c.dashes, "KTS"), make_line("7")};
        EXPECT_EQ(digiDialRender(want.cr, 300, 200, dashes, 2, "SOG", palette(), 1), 0);
        EXPECT_TRUE(got.same_as(want));
        EXPECT_STREQ(bad[0].text, c.text); // the caller's line is left as it was
    }
}

// Analog dial.

struct Face : Render {
    double W = 600, H = 600;
    double R() const { return 0.47 * W; }
    double k() const { return 0.1 * R(); }
    double lw() const { return W / 100 + 1; }
    // The point at angle deg (clockwise from the top) and radius r.
    double px(double deg, double r) const { return W / 2 + r * std::sin(rad(deg)); }
    double py(double deg, double r) const { return H / 2 - r * std::cos(rad(deg)); }
};

TEST_F(Face, TicksOfTheWindScale) {
    for (double w : {600.0, 300.0}) {
        W = H = w;
        test_image img((int)W, (int)H);
        analogScale scale;
        analogDrawFace(img.cr, W, H, 0, 0, palette(), &scale);
        if (w == 600) img.save("analog_face_600.png");
        px_st bg = blend(VTR_COL_BACKGROUND), fg = opaque(0, 0, 0);
        double r = R() - 0.5 * k();
        for (int deg : {345, 350, 355, 0, 5, 10, 15})
            EXPECT_TRUE(px_is(img.s, px(deg, r), py(deg, r), bg)) << "W " << w << " deg " << deg;
        for (int deg : {20, 40, 90, 180, 270, 320, 340})
            EXPECT_TRUE(px_is(img.s, px(deg, r), py(deg, r), fg)) << "W " << w << " deg " << deg;
        // 5-degree ticks only on dials wider than 300 pixels.
        for (int deg : {25, 95, 335})
            EXPECT_TRUE(px_is(img.s, px(deg, R() - 0.3 * k()), py(deg, R() - 0.3 * k()), w > 300 ? fg : bg))
                << "W " << w << " deg " << deg;
    }
}

TEST_F(Face, LabelsEveryThirtyDegreesButNotAstern) {
    test_image img((int)W, (int)H);
    analogScale scale;
    analogDrawFace(img.cr, W, H, 0, 0, palette(), &scale);
    px_st bg = blend(VTR_COL_BACKGROUND);
    double size = std::floor(W / 16.5);
    double r = R() - 2 * k() - 1.4 * 0.7 * size; // about where the labels stand
    int box = (int)(0.6 * size);
    for (int deg = 30; deg < 360; deg += 30) {
        int x = (int)px(deg, r), y = (int)py(deg, r);
        int drawn = img.count_not(bg, x - box, y - box, x + box, y + box);
        if (deg >= 150 && deg <= 210)
            EXPECT_EQ(drawn, 0) << deg;
        else
            EXPECT_GT(drawn, 10) << deg;
    }
    EXPECT_EQ(scale.scale_width, W);
}

struct NoStarboard : analogScale {
    void getStbd(int *from, int *to) override {
        *from = 0;
        *to = 80;
    }
};

TEST_F(Face, SectorsHullAndCentre) {
    W = H = 300;
    double rs = R() - (2.8 * lw() + k());
    for (int palette_index = 0; palette_index < PAL_VTR_COUNT; palette_index++) {
        dial_look(palette_index);
        test_image img((int)W, (int)H);
        analogScale scale;
        analogDrawFace(img.cr, W, H, AD_MODE_HULL, 0, palette(), &scale);
        SCOPED_TRACE(palette_index);
        EXPECT_TRUE(px_is(img.s, px(45, rs), py(45, rs), blend(VTR_COL_STARBOARD)));
        EXPECT_TRUE(px_is(img.s, px(315, rs), py(315, rs), blend(VTR_COL_PORT)));
        // Starboard runs 20..80, port 280..340.
        EXPECT_TRUE(px_is(img.s, px(85, rs), py(85, rs), blend(VTR_COL_BACKGROUND)));
        EXPECT_TRUE(px_is(img.s, px(275, rs), py(275, rs), blend(VTR_COL_BACKGROUND)));
        EXPECT_TRUE(px_is(img.s, W / 2, H / 2, blend(VTR_COL_FOREGROUND)));
        // The hull: on the port side arc, 200 degrees around its centre.
        double hx = W / 2 + 0.35 * W + 0.55 * W * std::cos(rad(200));
        double hy = H / 2 + 0.03 * W + 0.55 * W * std::sin(rad(200));
        EXPECT_TRUE(px_is(img.s, hx, hy, blend(VTR_COL_BOAT)));
        if (palette_index == PAL_VTR_NIGHTRED) img.save("analog_face_nightred.png");
    }
    dial_look(PAL_VTR_DAY);
    double hx = W / 2 + 0.35 * W + 0.55 * W * std::cos(rad(200));
    double hy = H / 2 + 0.03 * W + 0.55 * W * std::sin(rad(200));
    struct {
        int mode;
        uint32_t flags;
    } no_hull[] = {{0, 0}, {AD_MODE_ALT, 0}, {AD_MODE_HULL, DF_NO_SHIP_OUTLINE}};
    for (const auto &c : no_hull) {
        test_image img((int)W, (int)H);
        NoStarboard scale;
        analogDrawFace(img.cr, W, H, c.mode, c.flags, palette(), &scale);
        EXPECT_TRUE(px_is(img.s, hx, hy, blend(VTR_COL_BACKGROUND))) << c.mode << " " << c.flags;
        // A sector from 0 degrees is not drawn.
        EXPECT_TRUE(px_is(img.s, px(45, rs), py(45, rs), blend(VTR_COL_BACKGROUND)));
        EXPECT_TRUE(px_is(img.s, px(315, rs), py(315, rs), blend(VTR_COL_PORT)));
    }
}

// A panel wider than high shows the dial of a square panel of its height,
// centred, with empty panel on either side: nothing is cut off.
TEST_F(Face, WidePanelShowsTheSquareDialCentred) {
    const int side = 240, wide = 560, off = (wide - side) / 2;
    auto draw = [&](test_image &img, int w) {
        test_image face(w, side);
        analogScale scale;
        analogDrawFace(face.cr, w, side, AD_MODE_HULL, 0, palette(), &scale);
        digiline_st l = make_line("35", "Deg");
        analogDrawImage(img.cr, w, side, face.s, 217, AD_MODE_HULL, &l, "AWA", palette(), 1);
        return scale.scale_width;
    };
    test_image square(side, side), panel(wide, side);
    EXPECT_EQ(draw(square, side), side);
    EXPECT_EQ(draw(panel, wide), side);
    panel.save("analog_wide_panel.png");
    int differ = 0;
    for (int y = 3; y < side - 3; y++)
        for (int x = 3; x < side - 3; x++)
            differ += !px_near(pixel_at(panel.s, x + off, y), pixel_at(square.s, x, y), 0);
    EXPECT_EQ(differ, 0);
    px_st bg = blend(VTR_COL_BACKGROUND);
    EXPECT_EQ(panel.count_not(bg, 3, 3, off - 1, side - 3), 0);
    EXPECT_EQ(panel.count_not(bg, off + side + 1, 3, wide - 3, side - 3), 0);
}

TEST_F(Face, NeedleLineAndTitle) {
    W = H = 300;
    test_image face((int)W, (int)H), img((int)W, (int)H);
    analogScale scale;
    analogDrawFace(face.cr, W, H, AD_MODE_HULL, 0, palette(), &scale);
    for (double value : {90.0, 0.0, 217.0}) {
        digiline_st l = make_line("45", "Deg");
        analogDrawImage(img.cr, W, H, face.s, value, AD_MODE_HULL, &l, "AWA", palette(), 1);
        if (value == 217) img.save("analog_needle_217.png");
        SCOPED_TRACE(value);
        EXPECT_TRUE(px_is(img.s, px(value, 0.3 * W), py(value, 0.3 * W), blend(VTR_COL_NEEDLE)));
        // The tail, half as long, points the other way.
        EXPECT_TRUE(px_is(img.s, px(value + 180, 0.15 * W), py(value + 180, 0.15 * W), blend(VTR_COL_NEEDLE)));
        EXPECT_TRUE(px_is(img.s, W / 2, H / 2, blend(VTR_COL_BACKGROUND))); // the dot on the hub
        EXPECT_EQ(l.width, W / 3);
    }
    // The line stands below the centre, the title above it.
    px_st bg = blend(VTR_COL_BACKGROUND);
    test_image plain((int)W, (int)H);
    analogDrawImage(plain.cr, W, H, face.s, 90, 0, nullptr, nullptr, palette(), 1);
    digiline_st l = make_line("45", "Deg");
    analogDrawImage(img.cr, W, H, face.s, 90, 0, &l, "AWA", palette(), 1);
    int x0 = (int)(W / 3), x1 = (int)(2 * W / 3);
    EXPECT_EQ(plain.count_not(bg, x0, (int)(H / 2 + 0.1 * W), x1, (int)(H / 2 + 0.1 * W + 2 * l.unit)), 0);
    EXPECT_GT(img.count_not(bg, x0, (int)(H / 2 + 0.1 * W), x1, (int)(H / 2 + 0.1 * W + 2 * l.unit)), 100);
    EXPECT_GT(img.count_not(bg, x0, (int)(H / 2 - 0.2 * W), x1, (int)(H / 2 - 0.1 * W)), 20);
}

TEST_F(Face, NeedleAtMinus180And180IsTheSame) {
    W = H = 300;
    test_image face((int)W, (int)H), a((int)W, (int)H), b((int)W, (int)H);
    analogScale scale;
    analogDrawFace(face.cr, W, H, 0, 0, palette(), &scale);
    analogDrawImage(a.cr, W, H, face.s, -180, 0, nullptr, nullptr, palette(), 1);
    analogDrawImage(b.cr, W, H, face.s, 180, 0, nullptr, nullptr, palette(), 1);
    int differ = 0;
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 300; x++) differ += !px_near(pixel_at(a.s, x, y), pixel_at(b.s, x, y), 3);
    EXPECT_EQ(differ, 0);
    // Both show the needle pointing down, its tail up, where the face alone
    // has none.
    for (const test_image *img : {&a, &b}) {
        EXPECT_TRUE(px_is(img->s, px(180, 0.3 * W), py(180, 0.3 * W), blend(VTR_COL_NEEDLE)));
        EXPECT_TRUE(px_is(img->s, px(0, 0.15 * W), py(0, 0.15 * W), blend(VTR_COL_NEEDLE)));
        EXPECT_FALSE(px_is(img->s, px(90, 0.3 * W), py(90, 0.3 * W), blend(VTR_COL_NEEDLE)));
    }
    EXPECT_FALSE(px_is(face.s, px(180, 0.3 * W), py(180, 0.3 * W), blend(VTR_COL_NEEDLE)));
}

// Satellite view.

TEST_F(Render, SatellitePlacesAndBars) {
    const double W = 400, H = 200, r = 0.15 * W, cx = 1.3 * r, cy = H / 2, fs = 0.2 * r;
    test_image img((int)W, (int)H);
    sat_st sats[] = {make_sat(5, 90, 0, 40), make_sat(12, 0, 0, 0), make_sat(123, 180, 90, 99),
                     make_sat(INT_MIN, 270, 60, 20)};
    satDialRender(img.cr, W, H, sats, 4, palette());
    img.save("satellite_four.png");
    px_st bg = blend(VTR_COL_BACKGROUND), fg = opaque(0, 0, 0);
    struct {
        double x, y;
    } at[] = {{cx + 0.9 * r, cy}, {cx, cy - 0.9 * r}, {cx, cy}, {cx - 0.9 * r * 0.5, cy}};
    for (const auto &p : at) {
        EXPECT_TRUE(px_is(img.s, p.x - 0.4 * fs, p.y - 0.4 * fs, fg)) << p.x << "," << p.y;
        EXPECT_TRUE(px_is(img.s, p.x + 0.4 * fs, p.y - 0.4 * fs, fg)) << p.x << "," << p.y;
    }
    EXPECT_TRUE(px_is(img.s, cx + 0.9 * r - 0.7 * fs, cy, bg));
    EXPECT_TRUE(px_is(img.s, cx + 0.9 * r, cy - 0.7 * fs, bg));

    // Four equal slots right of the plot; bars grow with the signal, 3 pixels at least.
    double hN = DDTextExtents(img.cr, 15, fs, "N").height;
    double slot = (W - 2.5 * r) * 0.95 / 4, bw = 0.9 * slot, g = 0.1 * slot;
    double yb = cy + r + hN - fs - g;
    double snr[4] = {40, 0, 99, 20};
    for (int i = 0; i < 4; i++) {
        double x = 2.5 * r + i * slot, len = std::max(snr[i] * 1.8 * r / 100, 3.0);
        SCOPED_TRACE(i);
        EXPECT_TRUE(px_is(img.s, x + bw / 2, yb - len + 1, fg));
        EXPECT_TRUE(px_is(img.s, x + bw / 2, yb - len - 2, bg));
        EXPECT_TRUE(px_is(img.s, x + bw + g / 2, yb - 1, bg)); // the gap after the bar
        EXPECT_TRUE(px_is(img.s, x + 1, yb + g + 1, fg));      // the number's box
    }
}

// On a panel much wider than high the sky plot is sized by the height: the
// plot, its letters and the bars stay clear of the frame.
TEST_F(Render, SatelliteOnAWideLowPanelStaysInside) {
    const int W = 640, H = 150;
    test_image img(W, H);
    sat_st sats[] = {make_sat(5, 0, 0, 100), make_sat(12, 180, 0, 100), make_sat(21, 90, 45, 50)};
    satDialRender(img.cr, W, H, sats, 3, palette());
    img.save("satellite_wide.png");
    px_st bg = blend(VTR_COL_BACKGROUND);
    EXPECT_EQ(img.count_not(bg, 3, 2, W - 3, 4), 0);
    EXPECT_EQ(img.count_not(bg, 3, H - 4, W - 3, H - 2), 0);
    EXPECT_GT(img.count_not(bg, 3, 3, H, H - 3), 200); // the sky plot is there
}

TEST_F(Render, SatelliteTwelveBarsShareTheWidth) {
    const double W = 600, H = 300, r = 0.15 * W;
    test_image img((int)W, (int)H);
    sat_st sats[12];
    for (int i = 0; i < 12; i++) sats[i] = make_sat(i + 1, i * 30, 30, 50);
    satDialRender(img.cr, W, H, sats, 12, palette());
    img.save("satellite_twelve.png");
    double slot = (W - 2.5 * r) * 0.95 / 12;
    double yb = H / 2 + r + DDTextExtents(img.cr, 15, 0.2 * r, "N").height - 0.2 * r - 0.1 * slot;
    px_st bg = blend(VTR_COL_BACKGROUND), fg = opaque(0, 0, 0);
    for (int i = 0; i < 12; i++) {
        double x = 2.5 * r + i * slot;
        EXPECT_TRUE(px_is(img.s, x + 1, yb - 5, fg)) << i;
        EXPECT_TRUE(px_is(img.s, x + 0.9 * slot - 1, yb - 5, fg)) << i;
        EXPECT_TRUE(px_is(img.s, x + 0.95 * slot, yb - 5, bg)) << i;
    }
    EXPECT_TRUE(px_is(img.s, 2.5 * r + 12 * slot + 2, yb - 5, bg));
}

TEST_F(Render, EmptySatelliteListDrawsThePlotOnly) {
    const double W = 400, H = 200, r = 0.15 * W;
    test_image img((int)W, (int)H);
    satDialRender(img.cr, W, H, nullptr, 0, palette());
    px_st bg = blend(VTR_COL_BACKGROUND);
    EXPECT_FALSE(px_near(pixel_at(img.s, (int)(1.3 * r + r), (int)(H / 2)), bg, 20)); // the outer circle
    EXPECT_GT(img.count_not(bg, (int)(1.3 * r - 10), 0, (int)(1.3 * r + 10), (int)(H / 2 - r - 1)), 5); // "N"
    EXPECT_EQ(img.count_not(bg, (int)(2.5 * r), 3, (int)W - 3, (int)H - 3), 0);
}

} // namespace
