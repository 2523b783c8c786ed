// The per-tick decisions and texts of the instruments.
#include "comm/dialfmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/basedial.h"
#include "gps/nmea_conf.h"
#include "gps/shipcom.h"
#include "s57/navtext.h"
#include "s57/units.h"

// Decides, tick by tick, whether an instrument must be redrawn and composes the text, labels,
// title or needle angle to draw. digiStart and analogStart reset an instrument's state and give
// its first face, so they must run before digiStep and analogStep. A step compares the ship data
// with the values last drawn, which the state holds, and returns false when nothing worth drawing
// has changed. Stale sources turn into a placeholder that is drawn once. The unit helpers are
// shared by both families, and scale ticks, coloured sectors and the satellite list are worked out
// at the end.
bool dialKindDigital(int kind) {
    switch (kind) {
    case DK_POS: case DK_TDAY: case DK_ODO: case DK_SOG: case DK_COG: case DK_STW: case DK_HDG:
    case DK_ROT: case DK_DBS: case DK_DBT: case DK_DBK: case DK_VMG: case DK_BTN: case DK_XTE:
    case DK_DTN: case DK_ETEN: case DK_ETAN: case DK_DTD: case DK_ETED: case DK_ETAD: case DK_WTEMP:
        return true;
    default:
        return false;
    }
}

// The kinds drawn with a needle. A kind missing from both this list and the digital one answers
// false to each, so a new kind has to be entered in one of them as well as in the step functions.
bool dialKindAnalog(int kind) {
    switch (kind) {
    case DK_COGA: case DK_HDGA: case DK_SDD: case DK_SDA: case DK_RDA: case DK_AWA: case DK_TWA:
    case DK_TWD: case DK_BTNA: case DK_ANCHOR:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- units

int dialDistUnit(int dist_unit, double metres) {
    // The sign is dropped so that a negative distance picks the same unit as its positive twin.
    // The limits are 0.2 of the large unit: 0.2 x 1852 m = 370.4 m and 0.2 x 1609.344 m = 321.8688
    // m. Kilometres change to metres below one whole kilometre.
    double m = std::fabs(metres);
    switch (dist_unit) {
    case DIST_NM: return m < 370.4 ? DIST_FT : DIST_NM;
    case DIST_MI: return m < 321.8688 ? DIST_FT : DIST_MI;
    case DIST_KM: return m < 1000 ? DIST_M : DIST_KM;
    default: return dist_unit;
    }
}

// The table is indexed by the unit's own value, so its order must follow the distance unit
// constants. Values outside 1..5 give an empty label instead of reading past the table.
const char *dialDistLabel(int unit) {
    static const char *const labels[] = {"", "NM", "Mi", "Km", "m", "ft"};
    return unit >= 1 && unit <= 5 ? labels[unit] : "";
}

// Same indexing rule as the distance labels: position in the table is the unit's value, and
// anything outside 1..4 gives an empty text.
const char *dialSpeedLabel(int speed_unit) {
    static const char *const labels[] = {"", "KMH", "MPH", "KTS", "MSec"};
    return speed_unit >= 1 && speed_unit <= 4 ? labels[speed_unit] : "";
}

// Takes km/h. v starts as the unconverted value, which is what remains to be shown if the
// conversion leaves it alone.
void dialSpeedText(double kmh, int speed_unit, char *out) {
    double v = kmh;
    SpeedConvert(&v, kmh, speed_unit, SPEED_KMH); // unknown unit: shown as km/h without a label
    auxRoundVal(v, 99, out);
}

// Number and label must come from the same unit, so the unit is chosen once from the metres and
// used for both. With nautical miles set, 300 m is below 370.4 and is therefore converted to feet
// and labelled "ft".
void dialDistText(double metres, int dist_unit, char *out, char *label, int label_size) {
    int unit = dialDistUnit(dist_unit, metres);
    double v = metres;
    DistanceConvert(&v, metres, unit, DIST_M);
    auxRoundVal(v, 30, out);
    snprintf(label, label_size, "%s", dialDistLabel(unit));
}

// ---------------------------------------------------------------- digital

namespace {

const char kTimePlaceholder[] = "--|--";

// Only the answer 1 counts as fresh; any other result of shipSrcFresh is treated as no usable
// data.
bool fresh(const ship_st *ship, int slot) { return shipSrcFresh(ship, slot) == 1; }

// Clears the whole line first, so flags and the second label from an earlier drawing cannot
// survive. Texts that are too long are cut to the field.
void setLine(digiline_st *l, const char *text, const char *label) {
    std::memset(l, 0, sizeof *l);
    snprintf(l->text, sizeof l->text, "%s", text);
    snprintf(l->label, sizeof l->label, "%s", label);
}

// Builds a complete one-line face. The whole output is cleared first, so text and title must not
// point into *out.
void oneLine(digi_draw_st *out, const char *text, const char *label, const char *title) {
    std::memset(out, 0, sizeof *out);
    setLine(&out->lines[0], text, label);
    out->count = 1;
    snprintf(out->title, sizeof out->title, "%s", title);
}

// What each readout reads and how it is titled.
struct readout_st {
    // For the clock and the arrival times the title on screen is the state's title_text, which
    // includes the time zone.
    const char *title;
    // The source whose freshness digiStep checks; -1 means that no source is checked.
    int slot;
};

// The slots of COG, HDG and BTN are not used for the freshness test, because stepCourse picks its
// own slot from the course reference. The arrival times share the slots of the matching times to
// go, since they are computed from them.
readout_st readout(int kind) {
    switch (kind) {
    case DK_SOG: return {"SOG", SRC_SOG};
    case DK_STW: return {"STW", SRC_STW};
    case DK_VMG: return {"VMG", SRC_VMG};
    case DK_COG: return {"COG", SRC_COG_TRUE};
    case DK_HDG: return {"HDG", SRC_HEADING_TRUE};
    case DK_BTN: return {"BTN", SRC_BTN};
    case DK_ROT: return {"ROT", SRC_ROT};
    case DK_WTEMP: return {"WTEMP", SRC_WATER_TEMP};
    case DK_DBS: return {"Depth (DBS)", SRC_DEPTH_SURFACE};
    case DK_DBT: return {"Depth (DBT)", SRC_DEPTH_TRANSDUCER};
    case DK_DBK: return {"Depth (DBK)", SRC_DEPTH_KEEL};
    case DK_ODO: return {"ODO", -1};
    case DK_DTN: return {"DTN", SRC_DTN};
    case DK_DTD: return {"DTD", SRC_DTD};
    case DK_XTE: return {"XTE", SRC_XTE};
    case DK_ETEN: return {"ETE NEXT", SRC_ETE_NEXT};
    case DK_ETED: return {"ETE DEST", SRC_ETE_DEST};
    case DK_ETAN: return {"ETA NEXT", SRC_ETE_NEXT};
    case DK_ETAD: return {"ETA DEST", SRC_ETE_DEST};
    default: return {"", -1};
    }
}

// Course reference 2 is magnetic; any other value is handled as true.
bool magnetic(const nmea_conf_st *conf) { return conf->course_ref == 2; }
const char *courseLabel(const nmea_conf_st *conf) { return magnetic(conf) ? "Mag." : "True"; }
const char *depthLabel(int depth_unit) { return depth_unit == DEPTH_M ? "M" : depth_unit == DEPTH_FT ? "Ft" : ""; }

// Angle into 0..360.
double wrap360(double v) { return v - 360.0 * std::floor(v / 360.0); }

// Whole degrees 0..359 of an angle, halves upward.
int32_t wholeDegrees(double v) {
    // NaN and infinity are caught here because converting them to an integer is undefined.
    if (!std::isfinite(v)) return 0;
    // Rounding comes before the reduction, so 359.6 becomes 360 and then 0 instead of showing as
    // 360.
    double w = std::fmod(std::floor(v + 0.5), 360.0);
    // fmod keeps the sign of its argument: -90 stays -90 and needs the added turn to become 270.
    if (w < 0) w += 360;
    return (int32_t)w % 360;
}

// The placeholder face of each readout with the labels the settings give.
void placeholder(int kind, const digi_state_st *st, const nmea_conf_st *conf, digi_draw_st *out) {
    // Kinds that set no label below, such as the times, keep this empty one.
    char label[12] = "";
    const char *text = "--x-";
    const char *title = readout(kind).title;
    switch (kind) {
    case DK_SOG: case DK_STW: case DK_VMG:
        snprintf(label, sizeof label, "%s", dialSpeedLabel(conf->speed_unit));
        break;
    case DK_COG: case DK_HDG: case DK_BTN:
        text = "---d";
        snprintf(label, sizeof label, "%s", courseLabel(conf));
        break;
    case DK_ROT:
        text = "*---";
        snprintf(label, sizeof label, "Deg/Min");
        break;
    case DK_WTEMP:
        text = "---d";
        snprintf(label, sizeof label, "%s", conf->temp_unit == TEMP_F ? "F" : "C");
        break;
    case DK_DBS: case DK_DBT: case DK_DBK:
        snprintf(label, sizeof label, "%s", depthLabel(conf->depth_unit));
        break;
    case DK_XTE:
        text = "X--x-";
        [[fallthrough]];
    case DK_ODO: case DK_DTN: case DK_DTD:
        // Distance 0 selects the small unit, so with nautical miles set the placeholder is
        // labelled "ft". XTE falls through to here for its label but keeps its own text.
        snprintf(label, sizeof label, "%s", dialDistLabel(dialDistUnit(conf->dist_unit, 0)));
        break;
    case DK_ETAN: case DK_ETAD: case DK_TDAY:
        // title_text must already be filled in, which is why digiStart composes it before asking
        // for the placeholder.
        title = st->title_text;
        [[fallthrough]];
    case DK_ETEN: case DK_ETED:
        text = kTimePlaceholder;
        break;
    }
    oneLine(out, text, label, title);
}

// Time to go: D:H:M above two days, H:M above ten minutes, else M:S.
void eteText(int32_t v, char *text, int size, char *label, int label_size) {
    // Expects a value of 0 or more; digiStep turns negative ones away. Example: 200000 s gives 2
    // days, 27200 / 3600 = 7 hours and 2000 / 60 = 33 minutes, shown as "2:07:33". Exactly 172800
    // still shows as "48:00".
    if (v > 172800) {
        snprintf(text, size, "%d:%02d:%02d", v / 86400, v % 86400 / 3600, v % 3600 / 60);
        snprintf(label, label_size, "D:H:M");
    } else if (v > 600) {
        // The limit itself belongs to the next branch: 600 s shows as "10:00" in M:S, 601 s as
        // "00:10" in H:M.
        snprintf(text, size, "%02d:%02d", v / 3600, v % 3600 / 60);
        snprintf(label, label_size, "H:M");
    } else {
        snprintf(text, size, "%02d:%02d", v / 60, v % 60);
        snprintf(label, label_size, "M:S");
    }
}

// Seconds of the day moved into local time, 0..86399.
int32_t localDay(int32_t day_seconds, int32_t tz_offset) {
    // Added in 64 bits so that the sum cannot overflow. One correction by a day is enough as long
    // as the offset is less than a day: 82800 + 7200 = 90000 becomes 3600, one o'clock the next
    // morning.
    int64_t s = (int64_t)day_seconds + tz_offset;
    if (s >= 86400) s -= 86400;
    if (s < 0) s += 86400;
    return (int32_t)s;
}

// Hours shown by a clock: 12-hour clocks show 1..12 (midnight and noon as 12).
int clockHours(int hours, bool twelve) {
    // For a 12-hour clock 13 becomes 1 and 0 becomes 12, while 12 stays as it is. AM or PM is
    // chosen by the callers from the seconds of the day, not from this result.
    if (!twelve) return hours;
    if (hours >= 13) hours -= 12;
    if (hours == 0) hours = 12;
    return hours;
}

// Arrival time of `ete` seconds after local time of day s (0..86399).
void etaText(int32_t s, int32_t ete, int clock_format, char *text, int size, char *label, int label_size) {
    // Example: 82800 (23:00) plus 7200 s is 90000, so days is 1 and r is 3600. A 24-hour clock
    // then shows "01:00" with the label "[+1D] 24H".
    int64_t t = (int64_t)s + ete;
    int64_t days = t / 86400;
    int32_t r = (int32_t)(t - days * 86400);
    int hours = r / 3600, minutes = (r - hours * 3600) / 60;
    bool twelve = clock_format == 1;
    const char *suffix = twelve ? (r < 43200 ? "AM" : "PM") : "24H";
    snprintf(text, size, "%02d:%02d", clockHours(hours, twelve), minutes);
    if (days < 1) {
        snprintf(label, label_size, "%s", suffix);
    } else {
        // At most 11 characters: a very long time to go loses the suffix.
        char full[40];
        // Composed at full length first and cut afterwards, because the callers' label holds 11
        // characters and the terminator. "[+100D] 24H" just fits; "[+1000D] 24H" loses its last
        // letter.
        snprintf(full, sizeof full, "[+%lldD] %s", (long long)days, suffix);
        snprintf(label, label_size, "%.11s", full);
    }
}

// Water temperature: whole degrees in three places and the degree mark.
void tempText(double celsius, int temp_unit, char *text, int size) {
    double t = celsius;
    TempConvert(&t, celsius, temp_unit, TEMP_C);
    // The bad-value test and the limits come before the cast to int, which is undefined for values
    // that do not fit.
    if (!std::isfinite(t)) t = 0;
    if (t > 9999) t = 9999;
    if (t < -999) t = -999;
    int n = (int)std::floor(t + 0.5);
    // The leading blanks keep -99..999 at four characters, so the number does not shift sideways:
    // "-12d", " -5d", "  7d", " 25d", "100d".
    const char *fmt = n <= -10 ? "%dd" : n < 0 ? " %dd" : n <= 9 ? "  %dd" : n > 99 ? "%dd" : " %dd";
    snprintf(text, size, fmt, n);
}

// Rate of turn rounded to whole degrees per minute, halves away from zero.
int32_t rotRounded(double rot) {
    // A value that is not finite counts as no turn. The limits below keep the cast within range.
    if (!std::isfinite(rot)) return 0;
    if (rot > 99999) rot = 99999;
    if (rot < -99999) rot = -99999;
    return (int32_t)std::round(rot);
}

// Stale or unusable data: the placeholder once.
bool goStale(int kind, digi_state_st *st, const nmea_conf_st *conf, bool forced, digi_draw_st *out) {
    // The placeholder is already showing, so there is nothing to draw unless the caller forces it,
    // as stepCourse does when the label between true and magnetic has changed.
    if (st->no_data && !forced) return false;
    // This flag, not the reset values below, is what makes the next fresh value draw: the step
    // functions skip their comparison while it is set.
    st->no_data = true;
    switch (kind) {
    case DK_SOG: case DK_STW: case DK_VMG: case DK_ODO: case DK_DTD: case DK_DTN: case DK_DBS: case DK_DBT:
    case DK_DBK:
        st->last_value = 0;
        break;
    case DK_XTE:
        st->last_value = 0;
        st->xte_side = 0;
        break;
    case DK_ROT:
        st->last_shown = 0;
        break;
    case DK_ETEN: case DK_ETED:
        st->last_ete = -1;
        break;
    default:
        // Keeping them does no harm to the next drawing, because no_data bypasses the comparison.
        break; // courses, temperature and arrival times keep their values
    }
    placeholder(kind, st, conf, out);
    return true;
}

// The comparison is made in the units of the ship data, before conversion: km/h for speeds and
// metres for depths and distances. The redraw step therefore does not depend on the units chosen
// in the settings.
bool stepSpeedDepthDist(int kind, digi_state_st *st, const ship_st *ship, const nmea_conf_st *conf,
                        digi_draw_st *out) {
    double v, step;
    switch (kind) {
    case DK_SOG: v = ship->sog, step = 0.1; break;
    case DK_STW: v = ship->stw, step = 0.1; break;
    case DK_VMG: v = ship->vmg, step = 0.1; break;
    case DK_DBS: v = ship->depth_surface, step = 0.1; break;
    case DK_DBT: v = ship->depth_transducer, step = 0.1; break;
    case DK_DBK: v = ship->depth_keel, step = 0.1; break;
    case DK_ODO: v = ship->odometer, step = 1.0; break;
    case DK_DTN: v = ship->dtn, step = 0.3; break;
    // Only DTD arrives here, since digiStep passes on just the kinds listed above and this one.
    default: v = ship->dtd, step = 0.3; break;
    }
    // A new active waypoint changes the number in the title, so it must redraw even if the
    // distance happens to be the same.
    bool point_moved = kind == DK_DTN && ship->route_active != st->active_point;
    // last_value is the value last drawn, not the one last received, so slow changes add up. With
    // a step of 0.1 and 10.00 on screen, 10.06 is skipped and 10.12 is drawn.
    if (!st->no_data && std::fabs(v - st->last_value) <= step && !point_moved) return false;
    st->last_value = v;
    st->no_data = false;
    char text[DIGILINE_TEXT_LEN], label[12] = "";
    char title[32];
    snprintf(title, sizeof title, "%s", readout(kind).title);
    if (kind == DK_SOG || kind == DK_STW || kind == DK_VMG) {
        dialSpeedText(v, conf->speed_unit, text);
        snprintf(label, sizeof label, "%s", dialSpeedLabel(conf->speed_unit));
    } else if (kind == DK_DBS || kind == DK_DBT || kind == DK_DBK) {
        double d = v;
        DepthConvert(&d, v, conf->depth_unit, DEPTH_M);
        auxRoundVal(d, conf->depth_unit == DEPTH_FT ? 10 : 30, text);
        snprintf(label, sizeof label, "%s", depthLabel(conf->depth_unit));
    } else {
        dialDistText(v, conf->dist_unit, text, label, sizeof label);
        if (kind == DK_DTN) {
            st->active_point = ship->route_active;
            // The limit of 16 is smaller than the buffer and cuts the title to 15 characters.
            snprintf(title, 16, "DTN [%d]", st->active_point);
        }
    }
    oneLine(out, text, label, title);
    return true;
}

bool stepCourse(int kind, digi_state_st *st, const ship_st *ship, const nmea_conf_st *conf, digi_draw_st *out) {
    // A changed reference forces a redraw, because the label, and for COG and HDG also the source,
    // changes with it. It is noted at once, so the force lasts for one tick even when the data is
    // stale.
    bool forced = conf->course_ref != st->course_ref_seen;
    st->course_ref_seen = conf->course_ref;
    bool mag = magnetic(conf);
    int slot;
    double v;
    if (kind == DK_COG) {
        slot = mag ? SRC_COG_MAG : SRC_COG_TRUE;
        v = mag ? ship->cog_mag : ship->cog_true;
    } else if (kind == DK_HDG) {
        slot = mag ? SRC_HEADING_MAG : SRC_HEADING_TRUE;
        v = mag ? ship->heading_mag : ship->heading_true;
    } else {
        slot = SRC_BTN;
        // There is one bearing source for both references; the magnetic value is derived by adding
        // the variation. The sum may leave the circle, for example 355 + 10 = 365, and is brought
        // back to 5.
        v = mag ? wrap360(ship->btn + ship->variation) : ship->btn;
    }
    if (!fresh(ship, slot)) return goStale(kind, st, conf, forced, out);
    // The comparison uses the rounded value, so changes that would give the same three digits do
    // not redraw.
    int32_t whole = wholeDegrees(v);
    bool point_moved = kind == DK_BTN && ship->route_active != st->active_point;
    if (!st->no_data && whole == st->last_shown && !forced && !point_moved) return false;
    st->last_shown = whole;
    st->no_data = false;
    char text[DIGILINE_TEXT_LEN], title[32];
    snprintf(text, sizeof text, "%03dd", whole);
    snprintf(title, sizeof title, "%s", readout(kind).title);
    if (kind == DK_BTN) {
        // Remembered only when drawing, so a waypoint change during stale data is still picked up
        // by the first fresh draw.
        st->active_point = ship->route_active;
        snprintf(title, 16, "BTN [%d]", st->active_point);
    }
    oneLine(out, text, courseLabel(conf), title);
    return true;
}

bool stepRot(digi_state_st *st, const ship_st *ship, digi_draw_st *out) {
    int32_t v = rotRounded(ship->rot);
    // Works on rounded values and ignores a change of a single degree per minute: with R005 on
    // screen 6 is skipped and 7 is drawn.
    if (!st->no_data && std::abs(v - st->last_shown) < 2) return false;
    st->last_shown = v;
    st->no_data = false;
    char text[DIGILINE_TEXT_LEN];
    // The direction is given by the letter, so the number is written without a sign: -7 becomes
    // "L007" and 0 becomes "*000".
    snprintf(text, sizeof text, "%c%03d", v < 0 ? 'L' : v > 0 ? 'R' : '*', std::abs(v));
    oneLine(out, text, "Deg/Min", "ROT");
    return true;
}

bool stepTemp(digi_state_st *st, const ship_st *ship, const nmea_conf_st *conf, digi_draw_st *out) {
    double v = ship->water_temp;
    // Compared in Celsius whatever unit is shown, against the temperature last drawn.
    if (!st->no_data && std::fabs(v - st->last_value) < 0.2) return false;
    st->last_value = v;
    st->no_data = false;
    char text[DIGILINE_TEXT_LEN];
    tempText(v, conf->temp_unit, text, sizeof text);
    oneLine(out, text, conf->temp_unit == TEMP_F ? "F" : "C", "WTEMP");
    return true;
}

bool stepXte(digi_state_st *st, const ship_st *ship, const nmea_conf_st *conf, digi_draw_st *out) {
    // Distance and side are kept apart: the number shown has no sign, and the side appears only as
    // the arrow.
    double m = std::fabs(ship->xte);
    // An error of exactly 0 counts as side 1, so there is an arrow in that case too.
    int32_t side = ship->xte < 0 ? -1 : 1;
    // Crossing the track at the same distance turns the steer arrow round.
    if (!st->no_data && std::fabs(m - st->last_value) <= 0.3 && side == st->xte_side) return false;
    st->last_value = m;
    st->xte_side = side;
    st->no_data = false;
    char text[DIGILINE_TEXT_LEN], label[12];
    // Written from the second character on, which leaves the first free for the arrow set below.
    dialDistText(m, conf->dist_unit, text + 1, label, sizeof label);
    // 185200 m is 100 nautical miles. Beyond that the fixed text replaces both the number and the
    // arrow place, while the label stays.
    if (m > 185200)
        snprintf(text, sizeof text, "X0FF");
    else
        text[0] = side == 1 ? '<' : '>';
    oneLine(out, text, label, "XTE");
    return true;
}

bool stepEte(int kind, digi_state_st *st, const ship_st *ship, digi_draw_st *out) {
    int32_t v = kind == DK_ETEN ? ship->ete_next : ship->ete_dest;
    // Exact comparison, because the seconds are visible in the M:S form. no_data has to be tested
    // as well: a value equal to the old one must still replace the placeholder.
    if (!st->no_data && v == st->last_ete) return false;
    st->last_ete = v;
    st->no_data = false;
    char text[DIGILINE_TEXT_LEN], label[12];
    eteText(v, text, sizeof text, label, sizeof label);
    oneLine(out, text, label, readout(kind).title);
    return true;
}

bool stepEta(int kind, digi_state_st *st, const ship_st *ship, const nmea_conf_st *conf, digi_draw_st *out) {
    int32_t ete = kind == DK_ETAN ? ship->ete_next : ship->ete_dest;
    int32_t ds = ship->day_seconds;
    // Both inputs are compared with those last drawn, and a drift of 11 s in either one redraws.
    // While the ship keeps to its schedule the time to go falls as the clock rises, so the arrival
    // time hardly moves. The 64-bit differences cannot overflow.
    if (!st->no_data && std::llabs((int64_t)ete - st->last_ete) < 11 &&
        std::llabs((int64_t)ds - st->last_seconds) < 11)
        return false;
    st->last_ete = ete;
    st->last_seconds = ds;
    st->no_data = false;
    char text[DIGILINE_TEXT_LEN], label[12];
    // Only the clock time is moved into the local zone; the time to go is a duration and is added
    // afterwards.
    etaText(localDay(ds, st->tz_offset), ete, conf->clock_format, text, sizeof text, label, sizeof label);
    oneLine(out, text, label, st->title_text);
    return true;
}

bool stepPos(digi_state_st *st, const ship_st *ship, const nmea_conf_st *conf, digi_draw_st *out) {
    bool changed = false;
    // Two sources are watched separately: SRC_POSFIX decides between "No GPS Data" and the rest,
    // and SRC_POS tells whether there is a usable position. A change in either one redraws.
    bool heard = fresh(ship, SRC_POSFIX);
    if (heard && st->no_gps) {
        st->no_gps = false;
        changed = true;
    } else if (!heard && !st->no_gps) {
        st->no_gps = true;
        changed = true;
    }
    bool draw;
    if (!fresh(ship, SRC_POS)) {
        if (!st->no_fix) {
            st->no_fix = true;
            // Without a fix the shown position is set to zero, so digiPosLines draws zeros and not
            // the last known place.
            st->shown_lat = st->shown_lon = 0;
            draw = true;
        } else {
            draw = changed;
        }
    } else {
        if (st->no_fix) {
            st->no_fix = false;
            st->shown_lat = st->shown_lon = 0;
            // Needed because the comparison below starts from 0, 0: a first fix very close to that
            // point would not count as a move.
            changed = true;
        }
        // 0.00001 degree is the last decimal of the plain degree format, and about 1.1 m of
        // latitude.
        if (std::fabs(ship->lat - st->shown_lat) > 0.00001 || std::fabs(ship->lon - st->shown_lon) > 0.00001) {
            st->shown_lat = ship->lat;
            st->shown_lon = ship->lon;
            draw = true;
        } else {
            draw = changed;
        }
    }
    // digiPosLines reads only the state and the settings, so the flags and shown values must be
    // updated before this call. When nothing is drawn, out is left untouched.
    if (draw) digiPosLines(st, conf, out);
    return draw;
}

// last_seconds is the time last handled, with -1 meaning that the placeholder is showing. An
// unchanged time is counted in same_ticks, which any new time sets back to 0.
bool stepTday(digi_state_st *st, const ship_st *ship, const nmea_conf_st *conf, uint32_t display_flags,
              digi_draw_st *out) {
    if (fresh(ship, SRC_TIME)) {
        int32_t s = ship->day_seconds;
        if (s != st->last_seconds) {
            st->last_seconds = s;
            st->same_ticks = 0;
            // A negative time of day means that the time is not known. It is stored like any other
            // value, so the placeholder is not redrawn while it stays the same.
            if (s < 0) {
                oneLine(out, kTimePlaceholder, "", st->title_text);
                return true;
            }
            int32_t l = localDay(s, st->tz_offset);
            bool twelve = conf->clock_format == 1;
            int hours = l / 3600, minutes = l % 3600 / 60;
            char text[DIGILINE_TEXT_LEN];
            // The separator blinks with the seconds, ':' on odd and '|' on even ones. Bit 0x2 of
            // the display flags holds it at ':'.
            char colon = (display_flags & 0x2) || (l & 1) ? ':' : '|';
            snprintf(text, sizeof text, "%02d%c%02d", clockHours(hours, twelve), colon, minutes);
            // 43200 s is noon. The test uses the local seconds, since clockHours has already
            // folded the hour into 1..12.
            oneLine(out, text, twelve ? (l < 43200 ? "AM" : "PM") : "24H", st->title_text);
            return true;
        }
        // The first 19 repeats are tolerated; the 20th falls through to the placeholder.
        if (++st->same_ticks < 20) return false;
    }
    // Stale, or a time that stood still for 20 ticks.
    if (st->last_seconds == -1) return false;
    st->last_seconds = -1;
    oneLine(out, kTimePlaceholder, "", st->title_text);
    return true;
}

// Latitude or longitude text of POS. Leading zeros are added after the
// number is formatted, so that a value rounding up to the next ten keeps its
// width.
void posText(double v, bool lat, int format, char *text, int size) {
    if (!std::isfinite(v)) v = 0;
    if (std::fabs(v) > 999) v = v > 0 ? 999 : -999; // a corrupt value still fits the line
    // Latitude runs to 90 and longitude to 180, hence two and three digits before the point.
    int places = lat ? 2 : 3;
    char num[32];
    char pad[4] = "";
    // Fills pad with the zeros missing before the decimal point. Longitude 7.5 is formatted as
    // "7.50000", has one digit where three are wanted, gets "00" and ends up as "E007.50000d". At
    // most three zeros fit in pad beside the terminator.
    auto padTo = [&](const char *s, int want) {
        const char *dot = std::strchr(s, '.');
        int have = dot ? (int)(dot - s) : (int)std::strlen(s);
        int n = 0;
        while (have + n < want && n < 3) pad[n++] = '0';
        pad[n] = 0;
    };
    if (format == POS_FMT_DM) {
        double dm[3];
        deg2dm(v, dm, 3);
        // The hemisphere comes from the first element of the result; degrees and minutes follow as
        // separate elements.
        char letter = dm[0] >= 0 ? (lat ? 'N' : 'E') : (lat ? 'S' : 'W');
        snprintf(num, sizeof num, "%.3f", dm[2]);
        padTo(num, 2);
        // Latitude has a blank after the letter where longitude has its third digit, so both lines
        // are equally wide.
        snprintf(text, size, lat ? "%c %02dd%s%sm" : "%c%03dd%s%sm", letter, (int)dm[1], pad, num);
    } else if (format == POS_FMT_DMS) {
        double dms[4];
        deg2dms(v, dms, 0);
        char letter = dms[0] >= 0 ? (lat ? 'N' : 'E') : (lat ? 'S' : 'W');
        snprintf(text, size, lat ? "%c %02dd%02dm%02ds" : "%c%03dd%02dm%02ds", letter, (int)dms[1], (int)dms[2],
                 (int)dms[3]);
    } else {
        char letter = v > 0 ? (lat ? 'N' : 'E') : (lat ? 'S' : 'W');
        snprintf(num, sizeof num, "%.5f", std::fabs(v));
        padTo(num, places);
        snprintf(text, size, lat ? "%c %s%sd" : "%c%s%sd", letter, pad, num);
    }
}

} // namespace

// Draws from the stored state, not from the ship data. That lets digiStart use it before there is
// any, with the same layout as later drawings.
void digiPosLines(const digi_state_st *st, const nmea_conf_st *conf, digi_draw_st *out) {
    std::memset(out, 0, sizeof *out);
    out->count = 2;
    // A missing receiver outranks a missing fix when both flags are set, as they are at the start.
    snprintf(out->title, sizeof out->title, "%s",
             st->no_gps ? "No GPS Data" : st->no_fix ? "No Fix" : "Position");
    char lat[DIGILINE_TEXT_LEN], lon[DIGILINE_TEXT_LEN];
    int format = conf->pos_format;
    if (st->no_gps) {
        // The dashes follow the layout of the chosen format, so the lines keep their width when
        // numbers replace them. Plain degrees are the default, and the other two formats overwrite
        // it.
        const char *pl = "* --.-----d", *po = "*---.-----d";
        if (format == POS_FMT_DM) pl = "* --d--.---m", po = "*---d--.---m";
        if (format == POS_FMT_DMS) pl = "* --d--m--s", po = "*---d--m--s";
        snprintf(lat, sizeof lat, "%s", pl);
        snprintf(lon, sizeof lon, "%s", po);
    } else {
        posText(st->shown_lat, true, format, lat, sizeof lat);
        posText(st->shown_lon, false, format, lon, sizeof lon);
    }
    setLine(&out->lines[0], lat, "Lat");
    setLine(&out->lines[1], lon, "Lon");
}

void digiStart(int kind, digi_state_st *st, const nmea_conf_st *conf, int32_t tz_offset, const char *tz_label,
               digi_draw_st *out) {
    std::memset(st, 0, sizeof *st);
    st->no_data = true;
    // -1 is not a possible whole degree, so it cannot be mistaken for a course that has been
    // shown.
    st->last_shown = (kind == DK_COG || kind == DK_HDG || kind == DK_BTN) ? -1 : 0;
    st->last_ete = -1;
    st->last_seconds = -1;
    st->course_ref_seen = conf->course_ref;
    // The offset is stored here and used by later steps, so a change of time zone takes effect
    // only after another digiStart.
    st->tz_offset = tz_offset;
    // The zone text only names the zone in the title; the shift itself comes from tz_offset.
    const char *zone = tz_label ? tz_label : "GMT";
    if (kind == DK_ETAN || kind == DK_ETAD)
        snprintf(st->title_text, sizeof st->title_text, "%s (%s)", readout(kind).title, zone);
    if (kind == DK_TDAY) snprintf(st->title_text, sizeof st->title_text, "Clock (%s)", zone);
    if (kind == DK_POS) {
        // Starting with both flags set makes the first heard position change them and so force a
        // redraw.
        st->no_fix = st->no_gps = true;
        digiPosLines(st, conf, out);
        return;
    }
    placeholder(kind, st, conf, out);
}

bool digiStep(int kind, digi_state_st *st, const ship_st *ship, const nmea_conf_st *conf, uint32_t display_flags,
              digi_draw_st *out) {
    if (!st || !ship || !conf || !out) return false;
    // These kinds settle freshness themselves: the position watches two sources, the clock has its
    // own timeout, and the courses choose a source by reference. They must leave before the common
    // test below.
    switch (kind) {
    case DK_POS: return stepPos(st, ship, conf, out);
    case DK_TDAY: return stepTday(st, ship, conf, display_flags, out);
    case DK_COG: case DK_HDG: case DK_BTN: return stepCourse(kind, st, ship, conf, out);
    default: break;
    }
    int slot = readout(kind).slot;
    // The odometer has no source to check, so it is shown whatever the state of the receivers.
    bool ok = slot < 0 || fresh(ship, slot);
    switch (kind) {
    case DK_ETEN: case DK_ETED:
        // A negative time to go means no arrival can be computed.
        ok = ok && (kind == DK_ETEN ? ship->ete_next : ship->ete_dest) >= 0;
        break;
    case DK_ETAN: case DK_ETAD:
        // An arrival time needs the clock as well as the time to go, so either one going stale
        // brings back the placeholder.
        ok = ok && fresh(ship, SRC_TIME) && ship->day_seconds >= 0 &&
             (kind == DK_ETAN ? ship->ete_next : ship->ete_dest) >= 0;
        break;
    default: break;
    }
    if (!ok) return goStale(kind, st, conf, false, out);
    switch (kind) {
    case DK_ROT: return stepRot(st, ship, out);
    case DK_WTEMP: return stepTemp(st, ship, conf, out);
    case DK_XTE: return stepXte(st, ship, conf, out);
    case DK_ETEN: case DK_ETED: return stepEte(kind, st, ship, out);
    case DK_ETAN: case DK_ETAD: return stepEta(kind, st, ship, conf, out);
    case DK_SOG: case DK_STW: case DK_VMG: case DK_DBS: case DK_DBT: case DK_DBK: case DK_ODO: case DK_DTN:
    case DK_DTD:
        return stepSpeedDepthDist(kind, st, ship, conf, out);
    default: return false;
    }
}

// ---------------------------------------------------------------- analog

namespace {

// The families of dial face. analogKindTick and analogKindSectors choose by these and not by the
// kind, so kinds with the same face share one set of rules.
enum { SCALE_WIND, SCALE_COMPASS, SCALE_CIRCLE, SCALE_RUDDER };

// One row of fixed properties per kind, so that the step, the line and the scale agree about it.
struct analog_kind_st {
    int scale;
    // Kinds with this set are redrawn when the reference changes, even if no value has moved.
    bool course;          // follows the course reference
    const char *title_t;  // title (true reference)
    // Kinds that do not depend on the reference repeat the same title here, so the title can be
    // picked without asking which sort it is.
    const char *title_m;  // title with the magnetic reference
    int mode;
    uint32_t flags;       // digit line flags
    const char *label2;
};

analog_kind_st analogKind(int kind) {
    const uint32_t both = DL_LABELS_ABOVE | DL_LABEL2;
    switch (kind) {
    case DK_AWA: return {SCALE_WIND, false, "Wind[A]", "Wind[A]", AD_MODE_HULL, 0, ""};
    case DK_TWA: return {SCALE_WIND, false, "Wind[T]", "Wind[T]", AD_MODE_HULL, 0, ""};
    case DK_TWD: return {SCALE_COMPASS, true, "Wind[T]", "Wind[M]", 0, DL_LABELS_ABOVE, ""};
    case DK_COGA: return {SCALE_COMPASS, true, "COG[T]", "COG[M]", 0, both, "SOG"};
    case DK_HDGA: return {SCALE_COMPASS, true, "HDG[T]", "HDG[M]", 0, both, "STW"};
    case DK_BTNA: return {SCALE_COMPASS, true, "BTN[T]", "BTN[M]", 0, both, "VMG"};
    case DK_SDD: return {SCALE_COMPASS, true, "SET[T]", "SET[M]", 0, both, "DRIFT"};
    case DK_SDA: return {SCALE_CIRCLE, false, "SET[A]", "SET[A]", AD_MODE_HULL, both, "DRIFT"};
    case DK_ANCHOR: return {SCALE_WIND, false, "Anchor", "Anchor", AD_MODE_HULL, 0, ""};
    case DK_RDA: return {SCALE_RUDDER, false, "Rudder", "Rudder", AD_MODE_HULL, 0, ""};
    // An unknown kind gets the wind face and empty texts, so callers do not need a separate
    // failure case.
    default: return {SCALE_WIND, false, "", "", 0, 0, ""};
    }
}

// The digit line of an analog kind from its state.
void analogLine(int kind, analog_state_st *st, const nmea_conf_st *conf) {
    analog_kind_st k = analogKind(kind);
    digiline_st *l = &st->digit_line;
    std::memset(l, 0, sizeof *l);
    l->flags = k.flags;
    snprintf(l->label2, sizeof l->label2, "%s", k.label2);
    if (kind == DK_ANCHOR) {
        // Zero is used while there is no distance, because digit_value starts at -1. The result
        // also decides the unit, so the label beside the dashes is that of the small unit.
        double m = st->digit_no_data ? 0 : st->digit_value;
        dialDistText(m, conf->dist_unit, l->text, l->label, sizeof l->label);
    } else {
        dialSpeedText(st->digit_value, conf->speed_unit, l->text);
        snprintf(l->label, sizeof l->label, "%s", dialSpeedLabel(conf->speed_unit));
    }
    // Must come last: the formatting above has already written a number into the text, and only
    // the text is replaced while the label stays.
    if (st->digit_no_data) snprintf(l->text, sizeof l->text, "--x-");
}

void analogOut(int kind, const analog_state_st *st, const nmea_conf_st *conf, analog_draw_st *out) {
    analog_kind_st k = analogKind(kind);
    // Without data the needle rests at 0; the stored value is left alone. The needle_no_data flag
    // has to be set before this is called.
    out->needle = st->needle_no_data ? 0.0 : st->needle_value;
    out->mode = k.mode;
    out->has_line = true;
    out->title = magnetic(conf) ? k.title_m : k.title_t;
}

// Needle of a kind; false when its slots are stale.
bool needleOf(int kind, const ship_st *ship, bool mag, double *a) {
    // The reference matters only to the course kinds. *a is written only on success, so the caller
    // must not use it after a false result.
    switch (kind) {
    case DK_AWA:
        // The source gives port angles as negative numbers; adding a turn puts them on the 0..360
        // dial, so -30 becomes 330.
        if (!fresh(ship, SRC_AWA)) return false;
        *a = ship->awa < 0 ? ship->awa + 360 : ship->awa;
        return true;
    case DK_TWA:
        if (!fresh(ship, SRC_TWA)) return false;
        *a = ship->twa < 0 ? ship->twa + 360 : ship->twa;
        return true;
    case DK_TWD:
        // Wind direction, COG and heading have separate true and magnetic sources, and only the
        // one in use has to be fresh.
        if (!fresh(ship, mag ? SRC_TWD_MAG : SRC_TWD_TRUE)) return false;
        *a = mag ? ship->twd_mag : ship->twd_true;
        return true;
    case DK_COGA:
        if (!fresh(ship, mag ? SRC_COG_MAG : SRC_COG_TRUE)) return false;
        *a = mag ? ship->cog_mag : ship->cog_true;
        return true;
    case DK_HDGA:
        if (!fresh(ship, mag ? SRC_HEADING_MAG : SRC_HEADING_TRUE)) return false;
        *a = mag ? ship->heading_mag : ship->heading_true;
        return true;
    case DK_BTNA:
        // The bearing is rounded to whole degrees, which is what allows analogStep to compare it
        // exactly.
        if (!fresh(ship, SRC_BTN)) return false;
        *a = wholeDegrees(mag ? wrap360(ship->btn + ship->variation) : ship->btn);
        return true;
    case DK_SDD:
        if (!fresh(ship, SRC_SET)) return false;
        *a = mag ? ship->set + ship->variation : ship->set;
        return true;
    case DK_SDA:
        // The direction relative to the bow is a difference of two sources, so both must be fresh.
        // It can be negative: a set of 10 with a heading of 350 gives -340, the same direction as
        // 20.
        if (!fresh(ship, SRC_SET) || !fresh(ship, SRC_HEADING_TRUE)) return false;
        *a = ship->set - ship->heading_true;
        return true;
    case DK_ANCHOR:
        if (!fresh(ship, SRC_ANCHOR_BEARING)) return false;
        *a = ship->anchor_bearing;
        return true;
    default:
        return false;
    }
}

// Digit value of a kind; false when its slot is stale.
bool digitOf(int kind, const ship_st *ship, double *v) {
    // *v is filled before freshness is known, so it counts only when the function returns true.
    int slot;
    switch (kind) {
    case DK_AWA: slot = SRC_AWS, *v = ship->aws; break;
    case DK_TWA: case DK_TWD: slot = SRC_TWS, *v = ship->tws; break;
    case DK_COGA: slot = SRC_SOG, *v = ship->sog; break;
    case DK_HDGA: slot = SRC_STW, *v = ship->stw; break;
    case DK_BTNA: slot = SRC_VMG, *v = ship->vmg; break;
    case DK_SDD: case DK_SDA: slot = SRC_DRIFT, *v = ship->drift; break;
    case DK_ANCHOR: slot = SRC_ANCHOR_DISTANCE, *v = ship->anchor_distance; break;
    default: return false;
    }
    return fresh(ship, slot);
}

bool stepRudder(analog_state_st *st, const ship_st *ship, analog_draw_st *out) {
    // These fields are filled in before the decision, so out is written to even on a tick that
    // returns false.
    out->mode = AD_MODE_HULL;
    out->has_line = false;
    out->title = "Rudder";
    if (fresh(ship, SRC_RUDDER_STBD)) {
        // The dial has midships at the bottom, at 180, and doubles the rudder angle to make it
        // readable: 10 degrees to starboard puts the needle at 160. analogKindTick halves the
        // distance from 180 again for its labels.
        double a = 180 - 2 * ship->rudder_stbd;
        if (!st->needle_no_data && wrap360(a - st->needle_value) < 1.0) return false;
        st->needle_value = a;
        st->needle_no_data = false;
        out->needle = a;
        return true;
    }
    if (st->needle_no_data) return false;
    st->needle_no_data = true;
    // The needle goes back to midships when the data is lost, and the flag set above keeps this to
    // one drawing.
    out->needle = 180.0;
    return true;
}

} // namespace

void analogStart(int kind, analog_state_st *st, const nmea_conf_st *conf, analog_draw_st *out) {
    std::memset(st, 0, sizeof *st);
    st->needle_value = st->digit_value = -1.0;
    // These flags, and not the -1 values, mark the state as empty and make the first fresh reading
    // draw.
    st->needle_no_data = st->digit_no_data = true;
    st->course_ref_seen = conf->course_ref;
    // The rudder has no digit line, so its first face is set here instead of by analogLine and
    // analogOut.
    if (kind == DK_RDA) {
        out->needle = 180.0;
        out->mode = AD_MODE_HULL;
        out->has_line = false;
        out->title = "Rudder";
        return;
    }
    analogLine(kind, st, conf);
    analogOut(kind, st, conf, out);
}

bool analogStep(int kind, analog_state_st *st, const ship_st *ship, const nmea_conf_st *conf,
                analog_draw_st *out) {
    if (!st || !ship || !conf || !out) return false;
    // The rudder leaves early because needleOf and digitOf do not know it.
    if (kind == DK_RDA) return stepRudder(st, ship, out);
    analog_kind_st k = analogKind(kind);
    bool forced = false;
    // Kinds that ignore the reference are not forced, since neither their title nor their needle
    // depends on it.
    if (k.course && conf->course_ref != st->course_ref_seen) {
        st->course_ref_seen = conf->course_ref;
        forced = true;
    }
    bool digit_changed = false, needle_changed = false;
    double v;
    // Digits and needle come from different sources and are judged separately: the speed can go to
    // dashes while the needle still moves, and the other way round.
    if (digitOf(kind, ship, &v)) {
        // The anchor distance is in metres and the other values are in km/h, hence the coarser
        // step for the anchor.
        double step = kind == DK_ANCHOR ? 1.0 : 0.1;
        if (st->digit_no_data || std::fabs(v - st->digit_value) > step) {
            st->digit_value = v;
            st->digit_no_data = false;
            digit_changed = true;
        }
    } else if (!st->digit_no_data) {
        st->digit_no_data = true;
        digit_changed = true;
    }
    double a;
    if (needleOf(kind, ship, magnetic(conf), &a)) {
        bool moved = kind == DK_BTNA ? a != st->needle_value : wrap360(a - st->needle_value) > 0.5;
        if (st->needle_no_data || moved) {
            st->needle_value = a;
            st->needle_no_data = false;
            needle_changed = true;
        }
    } else if (!st->needle_no_data) {
        st->needle_no_data = true;
        if (kind == DK_ANCHOR) st->needle_value = 0;
        needle_changed = true;
    }
    if (!digit_changed && !needle_changed && !forced) return false;
    // Line and needle are rebuilt together even if only one changed, because the output describes
    // the whole face. Both read the state, so it must be up to date by now.
    analogLine(kind, st, conf);
    analogOut(kind, st, conf, out);
    return true;
}

void analogKindTick(int kind, double width, double minor_width, int deg, atick_st *tick) {
    if (!tick) return;
    tick->flags = 0;
    tick->label[0] = 0;
    // Minor ticks are drawn only when the scale is wider than the given limit.
    bool wide = width > minor_width;
    switch (analogKind(kind).scale) {
    case SCALE_COMPASS:
    case SCALE_CIRCLE: {
        if (deg % 5 == 0 && wide) tick->flags = ATICK_TICK | ATICK_MINOR;
        // Multiples of 10 are also multiples of 5, so the minor mark set above has to be taken off
        // again. On a narrow scale they are the finest ticks left.
        if (deg % 10 == 0) tick->flags = (tick->flags & ~ATICK_MINOR) | ATICK_TICK;
        if (deg % 30 == 0) {
            tick->flags |= ATICK_MAJOR;
            bool compass = analogKind(kind).scale == SCALE_COMPASS;
            // A compass counts the full circle, while the relative circle counts up to 180 on each
            // side: 210 is labelled 360 - 210 = 150.
            int shown = compass || deg <= 180 ? deg : 360 - deg;
            // The remainder keeps the label to three digits for the degrees of a dial.
            snprintf(tick->label, sizeof tick->label, "%d", shown % 1000);
            if (compass && deg % 90 == 0) {
                // Replaces the number just written: 90 gives 'E', 270 gives 'W', and 360 comes
                // round to 'N' again.
                tick->label[0] = "NESW"[(deg / 90) % 4];
                tick->label[1] = 0;
            }
        }
        break;
    }
    case SCALE_RUDDER:
        // Only the lower half of the dial is used; elsewhere the tick stays empty as set at the
        // top.
        if (deg < 95 || deg > 265) break;
        if (deg % 10 == 0 && wide) tick->flags = ATICK_TICK;
        if (deg % 20 == 0) {
            tick->flags = ATICK_TICK | ATICK_MAJOR;
            // Undoes the doubling of the needle angle: 140 and 220 are both labelled 20, and 180
            // is labelled 0.
            snprintf(tick->label, sizeof tick->label, "%d", std::abs(deg - 180) / 2);
        }
        break;
    default: {
        // The wind face takes its ticks from the general scale class, so a temporary one is given
        // the same widths and asked.
        analogScale wind;
        wind.scale_width = width;
        wind.minor_tick_width = minor_width;
        wind.getTick(deg, tick);
        break;
    }
    }
}

void analogKindSectors(int kind, int *port_from, int *port_to, int *stbd_from, int *stbd_to) {
    // Equal bounds of 0 stand for no sectors, which is the result for compass and circle faces.
    int p0 = 0, p1 = 0, s0 = 0, s1 = 0;
    switch (analogKind(kind).scale) {
    // The two sides mirror each other about the bow: 280..340 is 80 to 20 degrees to port, 20..80
    // the same to starboard.
    case SCALE_WIND: p0 = 280, p1 = 340, s0 = 20, s1 = 80; break;
    // Mirrored about 180, where the rudder dial has midships. Low angles are starboard here,
    // matching 180 - 2 x angle in stepRudder.
    case SCALE_RUDDER: p0 = 185, p1 = 265, s0 = 95, s1 = 175; break;
    default: break;
    }
    // Each pointer may be null, so a caller can ask for one side only, as kindScale does.
    if (port_from) *port_from = p0;
    if (port_to) *port_to = p1;
    if (stbd_from) *stbd_from = s0;
    if (stbd_to) *stbd_to = s1;
}

void kindScale::getPort(int *from, int *to) {
    // With either pointer null nothing is written, not even the other bound.
    if (from && to) analogKindSectors(kind, from, to, nullptr, nullptr);
}

void kindScale::getStbd(int *from, int *to) {
    if (from && to) analogKindSectors(kind, nullptr, nullptr, from, to);
}

void kindScale::getTick(int deg, atick_st *tick) { analogKindTick(kind, scale_width, minor_tick_width, deg, tick); }

// ---------------------------------------------------------------- satellites

bool satStep(bool *no_data, const ship_st *ship, const sat_st **sats, int *count) {
    // Fresh satellite data is passed on at each tick without comparing it. The caller gets a
    // pointer to the ship's own list, not a copy, so it is valid only as long as that data.
    if (fresh(ship, SRC_SATS)) {
        *no_data = false;
        *sats = ship->sats;
        *count = ship->nsats;
        return true;
    }
    // The empty list has been reported already; sats and count are left as the caller had them.
    if (*no_data) return false;
    *no_data = true;
    *sats = nullptr;
    *count = 0;
    return true;
}
