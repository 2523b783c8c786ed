// The readout number formatter.
#include "comm/basedial.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

// Truncation toward zero into the int range.
static int truncClamped(double v) {
    // Converting a double outside the int range is undefined in C++, so both ends are caught
    // before the cast.
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)v;
}

int auxRoundVal(double value, double limit, char *out) {
    if (!out) return -1;
    // Negated so that a NaN limit also becomes 99.
    if (!(limit <= 99)) limit = 99;
    if (limit < 10) limit = 10;
    if (!std::isfinite(value)) {
        std::strcpy(out, "--x-");
        return 3;
    }
    // The format is chosen by the rounded tenth, not the raw value: with limit 99, 9.96 becomes
    // 10.0 and prints without the leading blank.
    double v = std::floor(value * 10 + 0.5) / 10;
    char buf[16];
    int n;
    bool point = true;
    if (v >= 100) {
        n = snprintf(buf, sizeof buf, "%d", truncClamped(v));
    } else if (v >= limit) {
        n = snprintf(buf, sizeof buf, " %d", (int)std::floor(v + 0.5));
    } else if (v >= -10) {
        n = snprintf(buf, sizeof buf, v >= 10 || v < 0 ? "%.1f" : " %.1f", v);
        point = false;
    } else {
        n = snprintf(buf, sizeof buf, "%d", truncClamped(v));
    }
    // INT_MIN prints eleven characters; the inserted point and the NUL make that 13 bytes.
    if (point) {
        // "123" becomes "12x3".
        std::memcpy(out, buf, n - 1);
        out[n - 1] = 'x';
        out[n] = buf[n - 1];
        out[n + 1] = 0;
    } else {
        std::memcpy(out, buf, n + 1);
    }
    return n;
}
