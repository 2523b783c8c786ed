// Seven-segment digit lines: layout, parsing of the text, and the pixels of
// bars, separators, steer arrows and prefixes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "comm/digiline.h"
#include "dial_test_util.h"

namespace {

struct DigiLine : ::testing::Test {
    test_image img{400, 300};
    void SetUp() override {
        dial_look(PAL_VTR_DAY, 0);
        img.fill(VTR_COL_BACKGROUND);
    }
};

TEST_F(DigiLine, LayoutOfTwelveAndAHalf) {
    digiline_st l = make_line("12.5");
    ASSERT_EQ(DDPrepareLine(img.cr, 200, 100, &l, 0.19), 0);
    EXPECT_EQ(l.ndigits, 3);
    EXPECT_EQ(std::string(l.digits, 3), "125");
    EXPECT_EQ(l.seps[0], 0);
    EXPECT_EQ(l.seps[1], '.');
    EXPECT_EQ(l.seps[2], 0);
    EXPECT_EQ(l.prefix[0], 0);
    EXPECT_NEAR(l.unit, 46.19, 0.005);
    EXPECT_NEAR(l.gap, 17.55, 0.005);
    EXPECT_NEAR(l.thickness, 8.78, 0.005);
    EXPECT_EQ(l.label_size, 16);
    EXPECT_EQ(l.width, 200);
}

TEST_F(DigiLine, RefusedTextsKeepTheOldLayout) {
    for (const char *text : {"1234567890123", "", "abc", "..::"}) {
        SCOPED_TRACE(text);
        digiline_st l = make_line("88");
        ASSERT_EQ(DDPrepareLine(img.cr, 200, 100, &l, 0.19), 0);
        double unit = l.unit, gap = l.gap, thick = l.thickness;
        std::strcpy(l.text, text);
        EXPECT_EQ(DDPrepareLine(img.cr, 300, 100, &l, 0.25), -1);
        EXPECT_EQ(l.unit, unit);
        EXPECT_EQ(l.gap, gap);
        EXPECT_EQ(l.thickness, thick);
        EXPECT_EQ(l.width, 200);
    }
    digiline_st twelve = make_line("123456789012");
    EXPECT_EQ(DDPrepareLine(img.cr, 200, 100, &twelve, 0.19), 0);
    EXPECT_EQ(twelve.ndigits, 12);
    EXPECT_EQ(DDPrepareLine(nullptr, 200, 100, &twelve, 0.19), -1);
    EXPECT_EQ(DDPrepareLine(img.cr, 200, 100, nullptr, 0.19), -1);
}

// What the walk takes from a text, and the room it leaves: a line of n
// digits with w wide separators fills its width exactly.
TEST_F(DigiLine, TextsAndTheirRoom) {
    struct {
        const char *text;
        const char *digits;
        const char *seps; // one per digit, '_' for none
        char prefix;
        int wide;
    } cases[] = {
        {"--", "--", "__", 0, 0},
        {".5", "5", "_", 0, 0},
        {"5.", "5", ".", 0, 0},
        {"X--x-", "---", "_x_", 'X', 0},
        {"12|34", "1234", "_|__", 0, 1},
        {"12:34", "1234", "_:__", 0, 1},
        {"*---", "---", "___", ' ', 0},
        {"W123", "123", "___", 'W', 0},
        {"<4.2", "42", "._", '<', 0},
        {"123d45m", "12345", "__d_m", 0, 2},
        {"12:34:56s", "123456", "_:_:_s", 0, 3},
        {" 5.0", " 50", "_._", 0, 0},
        {"F1E2", "F12", "___", 0, 0}, // a letter after the first place is skipped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        digiline_st l = make_line(c.text);
        ASSERT_EQ(DDPrepareLine(img.cr, 240, 100, &l, 0.19), 0);
        int n = (int)std::strlen(c.digits);
        ASSERT_EQ(l.ndigits, n);
        EXPECT_EQ(std::string(l.digits, n), c.digits);
        for (int i = 0; i < n; i++) EXPECT_EQ(l.seps[i], c.seps[i] == '_' ? 0 : c.seps[i]) << "digit " << i;
        EXPECT_EQ(l.prefix[0], c.prefix);
        double used = c.prefix ? l.w_width + n * l.unit + (n + c.wide + 0.25) * l.gap
                               : n * l.unit + (n + c.wide + 0.5) * l.gap;
        EXPECT_NEAR(used, 240, 1e-9);
    }
}

TEST_F(DigiLine, PrefixWIsMeasuredSmaller) {
    digiline_st w = make_line("W12"), e = make_line("E12");
    ASSERT_EQ(DDPrepareLine(img.cr, 300, 100, &w, 0.19), 0);
    ASSERT_EQ(DDPrepareLine(img.cr, 300, 100, &e, 0.19), 0);
    EXPECT_DOUBLE_EQ(e.prefix_size, 100);
    EXPECT_DOUBLE_EQ(w.prefix_size, 80);
    EXPECT_GT(w.w_width, 0);
    EXPECT_EQ(w.w_width, e.w_width);
    EXPECT_NEAR(w.prefix_width, w.w_width * 0.8, 1.0);
}

// A text that fills its buffer without a terminator ends with the buffer:
// the label behind it is not read as digits.
TEST_F(DigiLine, UnterminatedTextEndsWithItsBuffer) {
    digiline_st l = make_line("", "99999999999");
    std::memset(l.text, '.', sizeof l.text);
    l.text[0] = '7';
    ASSERT_EQ(DDPrepareLine(img.cr, 200, 100, &l, 0.19), 0);
    EXPECT_EQ(l.ndigits, 1);
    EXPECT_EQ(l.seps[0], '.');
}

// Bar centres of a digit drawn at (20, 20), 100 high, bars 10 thick.
struct bar_pt {
    double x, y;
};
const bar_pt kBars[7] = {{20, 45}, {45, 20}, {70, 45}, {45, 70}, {20, 95}, {70, 95}, {45, 120}};

TEST_F(DigiLine, DigitBarsLitUnlitAndHidden) {
    struct {
        char c;
        const char *lit; // per bar 0..6
    } cases[] = {
        {'8', "1111111"}, {'1', "0010010"}, {'-', "0001000"}, {'7', "0110010"},
        {'F', "1101100"}, {' ', "0000000"}, {'?', "0000000"},
    };
    for (uint32_t flags : {0u, (uint32_t)DF_NO_UNLIT_SEGMENTS}) {
        dial_look(PAL_VTR_DAY, flags);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string("digit '") + c.c + "' flags " + std::to_string(flags));
            img.fill(VTR_COL_BACKGROUND);
            DDDrawDigit(img.cr, commGlobal.palette, 20, 20, 100, 10, c.c);
            for (int b = 0; b < 7; b++) {
                px_st want = c.lit[b] == '1' ? opaque(0, 0, 0)
                             : flags         ? blend(VTR_COL_BACKGROUND)
                                             : blend(VTR_COL_UNLIT);
                EXPECT_TRUE(px_is(img.s, kBars[b].x, kBars[b].y, want)) << "bar " << b;
            }
        }
    }
}

TEST_F(DigiLine, Separators) {
    const double x = 100, y = 50, h = 100, t = 10, d = 9;
    struct {
        char sep;
        double px, py;
        int colour; // 0: nothing drawn there
        bool hidden_with_flag;
    } cases[] = {
        {'.', x, y + h + 0.5 * t, VTR_COL_FOREGROUND, false},
        {'x', x, y + h + 0.5 * t, VTR_COL_UNLIT, true},
        {':', x, y + h / 2 - 2 * d, VTR_COL_FOREGROUND, false},
        {':', x, y + h / 2 + 1.5 * d, VTR_COL_FOREGROUND, false},
        {'|', x, y + h / 2 + 1.5 * d, VTR_COL_UNLIT, true},
        {'d', x - 0.2 * t, y, VTR_COL_BACKGROUND, false},          // the hole of the ring
        {'d', x - 0.2 * t + 0.75 * t, y, VTR_COL_FOREGROUND, false}, // the ring
        {'m', x - 0.5 * t, y, VTR_COL_FOREGROUND, false},
        {'s', x - 0.5 * t + 0.8 * t, y, VTR_COL_FOREGROUND, false},
        {'m', x - 0.5 * t + 0.8 * t + 2, y, 0, false}, // 'm' has one tick only
        {0, x, y + h + 0.5 * t, 0, false},
    };
    for (uint32_t flags : {0u, (uint32_t)DF_NO_UNLIT_SEGMENTS}) {
        dial_look(PAL_VTR_DAY, flags);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string("sep '") + (c.sep ? c.sep : '0') + "' flags " + std::to_string(flags));
            img.fill(VTR_COL_BACKGROUND);
            DDDrawDot(img.cr, commGlobal.palette, x, y, h, t, c.sep);
            bool none = c.colour == 0 || (flags && c.hidden_with_flag);
            EXPECT_TRUE(px_is(img.s, c.px, c.py, none ? blend(VTR_COL_BACKGROUND) : blend(c.colour)));
        }
    }
}

TEST_F(DigiLine, SteerArrows) {
    // x 40, y 20, height 100, width 80: the upper arrow is the triangle
    // (60,20) (100,47) (60,74), the lower one (100,110) (60,83) (100,56).
    const bar_pt upper{65, 47}, lower{95, 63};
    struct {
        char which;
        int up, low; // expected colours, 0 = background
        int up_hidden, low_hidden;
    } cases[] = {
        {'>', VTR_COL_FOREGROUND, VTR_COL_UNLIT, VTR_COL_FOREGROUND, 0},
        {'<', VTR_COL_UNLIT, VTR_COL_FOREGROUND, 0, VTR_COL_FOREGROUND},
        {'X', VTR_COL_UNLIT, VTR_COL_UNLIT, 0, 0},
    };
    for (uint32_t flags : {0u, (uint32_t)DF_NO_UNLIT_SEGMENTS}) {
        dial_look(PAL_VTR_DAY, flags);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string("arrows '") + c.which + "' flags " + std::to_string(flags));
            img.fill(VTR_COL_BACKGROUND);
            DDDrawXTE(img.cr, commGlobal.palette, 40, 20, 100, 80, c.which);
            int up = flags ? c.up_hidden : c.up, low = flags ? c.low_hidden : c.low;
            EXPECT_TRUE(px_is(img.s, upper.x, upper.y, blend(up ? up : VTR_COL_BACKGROUND)));
            EXPECT_TRUE(px_is(img.s, lower.x, lower.y, blend(low ? low : VTR_COL_BACKGROUND)));
        }
    }
}

// The whole line moves with its x, the prefix letter included.
TEST_F(DigiLine, PrefixLetterMovesWithTheLine) {
    test_image at0(400, 160), at150(400, 160);
    for (auto *im : {&at0, &at150}) {
        im->fill(VTR_COL_BACKGROUND);
        digiline_st l = make_line("N12.5", "NM");
        ASSERT_EQ(DDPrepareLine(im->cr, 200, 100, &l, 0.19), 0);
        DDDrawLine(im->cr, commGlobal.palette, &l, im == &at0 ? 0 : 150, 20);
    }
    at150.save("digiline_prefix_at_150.png");
    // The letter is drawn: its slot is not empty.
    EXPECT_GT(at0.count_not(blend(VTR_COL_BACKGROUND), 0, 0, 40, 160), 20);
    // Everything drawn at x = 0 appears 150 pixels to the right, and nothing else.
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 250; x++) {
            px_st a = pixel_at(at0.s, x, y), b = pixel_at(at150.s, x + 150, y);
            ASSERT_TRUE(px_near(a, b, 0)) << "(" << x << "," << y << ") " << a << " vs " << b;
        }
    EXPECT_EQ(at150.count_not(blend(VTR_COL_BACKGROUND), 0, 0, 150, 160), 0);
}

// Labels: the unit label ends at the right edge of the digits; flag 0x2
// puts the labels above and moves the digits down; label2 needs flag 0x4.
TEST_F(DigiLine, Labels) {
    px_st bg = blend(VTR_COL_BACKGROUND);
    digiline_st below = make_line("88", "KTS");
    std::strcpy(below.label2, "AWA");
    ASSERT_EQ(DDPrepareLine(img.cr, 200, 100, &below, 0.19), 0);
    DDDrawLine(img.cr, commGlobal.palette, &below, 0, 10);
    double digits_bottom = 10 + 2 * below.unit + below.thickness;
    int label_x0 = (int)(0.75 * below.gap + 2 * below.unit + below.gap - 60);
    int label_x1 = (int)(0.75 * below.gap + 2 * below.unit + below.gap + below.thickness);
    EXPECT_GT(img.count_not(bg, label_x0, (int)digits_bottom, label_x1, (int)digits_bottom + 30), 10);
    // Without flag 0x4 label2 is not drawn: nothing under the first digit.
    EXPECT_EQ(img.count_not(bg, 0, (int)digits_bottom + 2, 40, (int)digits_bottom + 30), 0);

    img.fill(VTR_COL_BACKGROUND);
    digiline_st above = make_line("88", "KTS", DL_LABELS_ABOVE | DL_LABEL2);
    std::strcpy(above.label2, "AWA");
    ASSERT_EQ(DDPrepareLine(img.cr, 200, 100, &above, 0.19), 0);
    DDDrawLine(img.cr, commGlobal.palette, &above, 0, 10);
    img.save("digiline_labels_above.png");
    // label2 stands at the start above the digits, the digits start lower.
    EXPECT_GT(img.count_not(bg, 0, 10, 40, 30), 10);
    double lh = DDTextExtents(img.cr, 15, above.label_size, "KTS").height;
    double top = 10 + 1.1 * lh + 1.2 * above.thickness;
    int x = (int)(0.75 * above.gap);
    EXPECT_TRUE(px_is(img.s, x, std::floor(top) + above.thickness, opaque(0, 0, 0)));
    EXPECT_TRUE(px_is(img.s, x, std::floor(top) - 3, bg));
}

} // namespace
