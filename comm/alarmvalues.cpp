#include "comm/alarmvalues.h"

#include <locale.h>

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>


#include "gps/nmea_measure.h"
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
    // Room for every digit of the largest double: a long number shown cut
    // short would be another number.
    char buf[DBL_MAX_10_EXP + 16];
    snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (c_locale) uselocale(old);
    out = wxString::FromAscii(buf);
}

bool alarmParseNumber(const wxString &text, double *out)
{
    // The form is checked here; only then does the toolkit convert it.
    size_t i = 0;
    const size_t n = text.length();
    if (i < n && (text[i] == '-' || text[i] == '+')) i++;
    size_t digits = 0, points = 0;
    for (; i < n; i++) {
        const wxUniChar c = text[i];
        if (c >= '0' && c <= '9') digits++;
        else if (c == '.' && points == 0) points++;
        else return false;
    }
    double v;
    if (digits == 0 || !text.ToCDouble(&v) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Whether a measure is a depth, typed in the depth unit.
static bool isDepth(int measure)
{
    return measure == NMEA_MEASURE_DRAUGHT || measure == NMEA_MEASURE_MIN_DEPTH ||
           measure == NMEA_MEASURE_SOUNDER_OFFSET;
}

int alarmMeasureEntry(const wxString &text, int measure, int unit, double *metres)
{
    if (measure < 0 || measure >= NMEA_MEASURE_COUNT) return ALARM_ENTRY_REFUSED;
    // A field that cannot hold a negative value takes no minus sign, so that
    // a lone "-" is no value the user sees but the file cannot hold.
    const bool signedMeasure = nmeaMeasures[measure].lo < 0;
    if (!signedMeasure && text.Find('-') != wxNOT_FOUND) return ALARM_ENTRY_REFUSED;
    // Only a sign, so that a sign can be typed first.
    if (text.empty() || text == "+" || text == "-") {
        *metres = 0;
        return ALARM_ENTRY_STORE;
    }
    double v, m = NAN;
    if (!alarmParseNumber(text, &v)) return ALARM_ENTRY_REFUSED;
    if (isDepth(measure)) DepthConvert(&m, v, DEPTH_M, unit);
    else DistanceConvert(&m, v, DIST_M, unit);
    if (!nmeaMeasureAccepts(measure, m)) return ALARM_ENTRY_REFUSED;
    *metres = m;
    return ALARM_ENTRY_STORE;
}

int alarmSounderEntry(const wxString &text, int unit, bool waterline, double *metres)
{
    if (text.empty()) {
        *metres = 0;
        return ALARM_ENTRY_STORE;
    }
    // The text is a magnitude; its sign is "Keel" or "Waterline". A sign in
    // the text would show a value that is not the one stored.
    if (text.find_first_of(wxT("+-")) != wxString::npos) return ALARM_ENTRY_REFUSED;
    double v, m = NAN;
    if (!alarmParseNumber(text, &v)) return ALARM_ENTRY_REFUSED;
    DepthConvert(&m, v, DEPTH_M, unit);
    m = waterline ? std::fabs(m) : -std::fabs(m);
    if (!nmeaMeasureAccepts(NMEA_MEASURE_SOUNDER_OFFSET, m)) return ALARM_ENTRY_REFUSED;
    *metres = m;
    return ALARM_ENTRY_STORE;
}

int alarmMMSIEntry(const wxString &text, uint32_t *mmsi)
{
    std::string s = text.utf8_string();
    misc_chomp(misc_rmlsp(&s[0]), 1);
    s.resize(strlen(s.c_str()));
    if (s.empty()) {
        *mmsi = NMEA_MMSI_NONE;
        return ALARM_MMSI_NONE;
    }
    for (char c : s)
        if (c < '0' || c > '9') return ALARM_MMSI_REFUSED;
    errno = 0;
    unsigned long long v = strtoull(s.c_str(), nullptr, 10);
    if (errno == ERANGE || !nmeaMMSIAccepts(v)) return ALARM_MMSI_REFUSED;
    *mmsi = (uint32_t)v;
    return ALARM_MMSI_STORE;
}

wxString alarmMMSIText(uint32_t mmsi)
{
    if (mmsi == NMEA_MMSI_NONE) return wxString();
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
