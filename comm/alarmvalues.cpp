#include "comm/alarmvalues.h"

#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "s57/units.h"
#include "util/strutil.h"

void auxDouble2String(double value, wxString &out)
{
    int decimals = 0;
    if (value < 2) decimals = 2;
    else if (value < 10) decimals = 1;
    // In the "C" locale whatever the process's locale is.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    locale_t old = c_locale ? uselocale(c_locale) : (locale_t)0;
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (c_locale) uselocale(old);
    out = wxString::FromAscii(buf);
}

bool alarmParseNumber(const wxString &text, double *out)
{
    double v;
    if (text.empty() || !text.ToCDouble(&v) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

static bool signOnly(const wxString &text) { return text.empty() || text == "-" || text == "+"; }

int alarmLengthEntry(const wxString &text, int unit, double *metres)
{
    if (signOnly(text)) {
        *metres = 0;
        return ALARM_ENTRY_STORE;
    }
    double v, m = 0;
    if (!alarmParseNumber(text, &v) || v < 0) return ALARM_ENTRY_REFUSED;
    DistanceConvert(&m, v, DIST_M, unit);
    *metres = m;
    return ALARM_ENTRY_STORE;
}

int alarmDepthEntry(const wxString &text, int unit, double *metres)
{
    if (signOnly(text)) {
        *metres = 0;
        return ALARM_ENTRY_STORE;
    }
    double v, m = 0;
    if (!alarmParseNumber(text, &v)) return ALARM_ENTRY_REFUSED;
    DepthConvert(&m, v, DEPTH_M, unit);
    *metres = m;
    return ALARM_ENTRY_STORE;
}

int alarmDimEntry(const wxString &text, int unit, double *metres)
{
    if (signOnly(text)) {
        *metres = 0;
        return ALARM_ENTRY_STORE;
    }
    double v, m = -1;
    if (!alarmParseNumber(text, &v)) return ALARM_ENTRY_REFUSED;
    DistanceConvert(&m, v, DIST_M, unit);
    if (!(m >= 0 && m <= 1000)) return ALARM_ENTRY_REFUSED;
    *metres = m;
    return ALARM_ENTRY_STORE;
}

int alarmSounderEntry(const wxString &text, int unit, bool waterline, double *metres)
{
    if (text.empty()) {
        *metres = 0;
        return ALARM_ENTRY_STORE;
    }
    double v, m = 0;
    if (!alarmParseNumber(text, &v)) return ALARM_ENTRY_REFUSED;
    DepthConvert(&m, v, DEPTH_M, unit);
    *metres = waterline ? std::fabs(m) : -std::fabs(m);
    return ALARM_ENTRY_STORE;
}

int alarmMMSIEntry(const wxString &text, uint32_t *mmsi)
{
    std::string s = text.utf8_string();
    misc_chomp(misc_rmlsp(&s[0]), 1);
    s.resize(strlen(s.c_str()));
    if (s.empty()) {
        *mmsi = 0xFFFFFFFFu;
        return ALARM_MMSI_NONE;
    }
    for (char c : s)
        if (c < '0' || c > '9') return ALARM_MMSI_REFUSED;
    errno = 0;
    unsigned long long v = strtoull(s.c_str(), nullptr, 10);
    *mmsi = (errno == ERANGE || v > 0xFFFFFFFFull) ? 0xFFFFFFFFu : (uint32_t)v;
    return ALARM_MMSI_STORE;
}

wxString alarmMMSIText(uint32_t mmsi)
{
    if (mmsi == 0xFFFFFFFFu) return wxString();
    return wxString::Format("%09u", mmsi);
}

int alarmDistSel2Code(int sel) { return sel >= 0 && sel <= 4 ? sel + 1 : -1; }
int alarmDistCode2Sel(int code) { return code >= 1 && code <= 5 ? code - 1 : 0; }
int alarmDepthSel2Code(int sel) { return sel == 0 ? DEPTH_FT : sel == 1 ? DEPTH_M : -1; }
int alarmDepthCode2Sel(int code) { return code == DEPTH_M ? 1 : 0; }
int alarmSmallSel2Code(int sel) { return sel == 0 ? DIST_FT : sel == 1 ? DIST_M : -1; }
int alarmSmallCode2Sel(int code) { return code == DIST_M ? 1 : 0; }

// A lead byte and only continuation bytes up to the end, fewer than it needs:
// a character cut by the end of the field.
static bool cutAtEnd(const unsigned char *p, size_t n)
{
    size_t need = (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (need == 0 || n >= need) return false;
    for (size_t i = 1; i < n; i++)
        if ((p[i] & 0xC0) != 0x80) return false;
    return true;
}

wxString alarmStatusText(const char *text, size_t max)
{
    wxString out;
    if (!text) return out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t n = strnlen(text, max);
    size_t i = 0;
    while (i < n) {
        size_t len = misc_utf8len(text + i, n - i);
        if (len == 0 && cutAtEnd(p + i, n - i)) break;
        if (len == 0) {
            out += wxUniChar((unsigned)p[i]);
            i++;
        } else {
            out += wxString::FromUTF8(text + i, len);
            i += len;
        }
    }
    return out;
}
