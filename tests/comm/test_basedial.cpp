// The readout number formatter.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "comm/basedial.h"
#include "comm/digiline.h"

namespace {

// Runs auxRoundVal over tables of values and compares the text it writes, character by character.
// The first test pins where the readout switches from one decimal to a whole number, whose last
// digit stands behind an x. The second feeds it extreme and non-finite values and passes each
// result on to DDPrepareLine, so the text must also be accepted as a digit line.
TEST(AuxRoundVal, Readouts) {
    struct {
        double value, limit;
        // The choice follows the rounded value: with limit 99, 98.94 stays "98.9", but 98.96
        // rounds to 99.0 and becomes " 9x9".
        const char *text;
    } cases[] = {
        {5.04, 99, " 5.0"},    {9.96, 99, "10.0"},     {99.04, 99, " 9x9"},   {123.46, 99, "12x3"},
        {29.96, 30, " 3x0"},   {45.6, 30, " 4x6"},     {-5.55, 99, "-5.5"},   {-12.34, 99, "-1x2"},
        {1234.5, 30, "123x4"}, {0, 99, " 0.0"},        {-0.04, 99, " 0.0"},   {-10, 99, "-10.0"},
        {98.94, 99, "98.9"},   {98.96, 99, " 9x9"},    {9.94, 5, " 9.9"},     {10, 5, " 1x0"},
        {98.9, 150, "98.9"},   {120, 150, "12x0"},     {12.5, 10, " 1x3"},    {-10.04, 99, "-10.0"},
        {-10.06, 99, "-1x0"},
    };
    for (const auto &c : cases) {
        char out[24];
        // No terminator is left in the buffer, so the string comparison also shows that the
        // function writes its own.
        std::memset(out, '#', sizeof out);
        int n = auxRoundVal(c.value, c.limit, out);
        EXPECT_STREQ(out, c.text) << c.value << " limit " << c.limit;
        // The returned length leaves out the x: " 9x9" gives 3, " 5.0" gives 4.
        EXPECT_EQ(n, (int)std::strlen(c.text) - (std::strchr(c.text, 'x') ? 1 : 0)) << c.value;
    }
}

// Values beyond the int range are clamped, non-finite ones show the
// placeholder; every result fits 13 bytes and lays out as a digit line.
TEST(AuxRoundVal, OutOfRangeValues) {
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double value;
        const char *text;
    } cases[] = {
        {2147483648.0, "214748364x7"},  {1e300, "214748364x7"},          {DBL_MAX, "214748364x7"},
        {-2147483649.0, "-214748364x8"}, {-1e300, "-214748364x8"},       {std::nan(""), "--x-"},
        {inf, "--x-"},                   {-inf, "--x-"},
    };
    for (const auto &c : cases) {
        // The longest text, "-214748364x8", takes 12 characters plus the terminator; the 8 extra
        // bytes reveal an overrun.
        char out[13 + 8];
        std::memset(out, '#', sizeof out);
        auxRoundVal(c.value, 99, out);
        EXPECT_STREQ(out, c.text) << c.value;
        EXPECT_EQ(out[13], '#') << "wrote beyond 13 bytes for " << c.value;
        digiline_st line;
        std::memset(&line, 0, sizeof line);
        std::strcpy(line.text, out);
        cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
        cairo_t *cr = cairo_create(s);
        EXPECT_EQ(DDPrepareLine(cr, 200, 100, &line, 0.19), 0) << c.value;
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    EXPECT_EQ(auxRoundVal(1, 99, nullptr), -1);
    char out[16];
    auxRoundVal(50, std::nan(""), out); // a limit that is no number counts as 99
    EXPECT_STREQ(out, "50.0");
}

} // namespace
