#include "comm/alarmlimits.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "comm/alarmids.h"
#include "comm/alarmvalues.h"
#include "gps/nmea_measure.h"
#include "gps/shipcom.h"
#include "s57/units.h"

// One field: how it reads a text, where its value is stored and how it is
// shown.
struct alarmLimits::field_st {
    int id;
    int measure;                  // nmea_measure_e of a length or depth, else -1
    int32_t nmea_conf_st::*unit;  // the unit it is typed in (the depth unit for depths)
    uint32_t changed;             // ship change bits set when a value is stored
    bool shared;                  // read by the engine's threads: stored under the ship mutex
    bool showsStored;             // after taking a value it shows the stored one (a spin
                                  // control shows its number only)
    // What a text is (alarm_limit_read_e), and its value.
    int (*read)(const field_st &f, const nmea_conf_st &c, bool waterline, const wxString &text, double *value);
    // The stored value, and storing one.
    double (*get)(const field_st &f, const nmea_conf_st &c);
    void (*set)(const field_st &f, nmea_conf_st &c, double value);
    // The text of the stored value.
    wxString (*show)(const field_st &f, const nmea_conf_st &c, double value);
};

namespace {

using field_st = alarmLimits::field_st;

bool hasDigit(const wxString &text)
{
    for (wxUniChar c : text)
        if (c >= '0' && c <= '9') return true;
    return false;
}

bool isDepth(int measure) { return measure == NMEA_MEASURE_MIN_DEPTH || measure == NMEA_MEASURE_DRAUGHT; }

wxString number(double shown)
{
    wxString s;
    auxDouble2String(shown, s);
    return s;
}

// Lengths and depths: the rule the configuration loader applies to the
// measure. Empty and a lone sign are no value.
int readMeasure(const field_st &f, const nmea_conf_st &c, bool, const wxString &text, double *value)
{
    double m = 0;
    if (alarmMeasureEntry(text, f.measure, c.*f.unit, &m) != ALARM_ENTRY_STORE) return ALARM_LIMIT_REFUSED;
    if (!hasDigit(text)) return ALARM_LIMIT_NO_VALUE;
    *value = m;
    return ALARM_LIMIT_VALUE;
}
double getMeasure(const field_st &f, const nmea_conf_st &c) { return c.*nmeaMeasures[f.measure].field; }
void setMeasure(const field_st &f, nmea_conf_st &c, double m) { c.*nmeaMeasures[f.measure].field = m; }
wxString showMeasure(const field_st &f, const nmea_conf_st &c, double m)
{
    double shown = m;
    if (isDepth(f.measure)) DepthConvert(&shown, m, c.*f.unit, DEPTH_M);
    else DistanceConvert(&shown, m, c.*f.unit, DIST_M);
    return number(shown);
}

// The transducer offset: a magnitude, its sign the side it is measured from.
int readSounder(const field_st &f, const nmea_conf_st &c, bool waterline, const wxString &text, double *value)
{
    double m = 0;
    if (alarmSounderEntry(text, c.*f.unit, waterline, &m) != ALARM_ENTRY_STORE) return ALARM_LIMIT_REFUSED;
    if (!hasDigit(text)) return ALARM_LIMIT_NO_VALUE;
    *value = m;
    return ALARM_LIMIT_VALUE;
}
double getSounder(const field_st &, const nmea_conf_st &c) { return c.sounder_offset; }
void setSounder(const field_st &, nmea_conf_st &c, double m) { c.sounder_offset = m; }
wxString showSounder(const field_st &f, const nmea_conf_st &c, double m)
{
    double shown = std::fabs(m);
    DepthConvert(&shown, std::fabs(m), c.*f.unit, DEPTH_M);
    return number(shown);
}

// The ignored MMSI: an empty text is a value of its own, no MMSI ignored
// (the way to stop ignoring one; the CPA alarm then watches every vessel).
int readMMSI(const field_st &, const nmea_conf_st &, bool, const wxString &text, double *value)
{
    uint32_t mmsi = NMEA_MMSI_NONE;
    switch (alarmMMSIEntry(text, &mmsi)) {
    case ALARM_MMSI_STORE: *value = mmsi; return ALARM_LIMIT_VALUE;
    case ALARM_MMSI_NONE: *value = NMEA_MMSI_NONE; return ALARM_LIMIT_VALUE;
    default: return ALARM_LIMIT_REFUSED;
    }
}
double getMMSI(const field_st &, const nmea_conf_st &c) { return c.cpa_ignore_mmsi; }
void setMMSI(const field_st &, nmea_conf_st &c, double mmsi) { c.cpa_ignore_mmsi = (uint32_t)mmsi; }
wxString showMMSI(const field_st &, const nmea_conf_st &, double mmsi) { return alarmMMSIText((uint32_t)mmsi); }

// TCPA: whole minutes from 1 to 60, stored as seconds. Digits only; empty
// and zero are no value (a zero may lead "05").
const int kTcpaMin = 1, kTcpaMax = 60;
int readMinutes(const field_st &, const nmea_conf_st &, bool, const wxString &text, double *value)
{
    long minutes = 0;
    for (wxUniChar c : text) {
        if (c < '0' || c > '9') return ALARM_LIMIT_REFUSED;
        minutes = std::min(minutes * 10 + (long)(c - '0'), 1000L);
    }
    if (minutes == 0) return ALARM_LIMIT_NO_VALUE;
    if (minutes > kTcpaMax) return ALARM_LIMIT_REFUSED;
    *value = (double)minutes;
    return ALARM_LIMIT_VALUE;
}
double getMinutes(const field_st &, const nmea_conf_st &c) { return c.cpa_time / 60; }
void setMinutes(const field_st &, nmea_conf_st &c, double minutes) { c.cpa_time = (int32_t)minutes * 60; }
// The spin control shows a number within its range only.
wxString showMinutes(const field_st &, const nmea_conf_st &, double minutes)
{
    return wxString::Format("%d", std::clamp((int)minutes, kTcpaMin, kTcpaMax));
}

#define MEASURE(id, measure, unit, changed, shared)                                                               \
    {id, measure, unit, changed, shared, false, readMeasure, getMeasure, setMeasure, showMeasure}

const field_st kFields[] = {
    MEASURE(ID_LIM_ARRIVAL_DIST, NMEA_MEASURE_ARRIVAL_DIST, &nmea_conf_st::arrival_unit, SHIP_F_ARRIVAL_CONF, true),
    MEASURE(ID_LIM_MINDEPTH, NMEA_MEASURE_MIN_DEPTH, &nmea_conf_st::depth_alarm_unit, 0, false),
    MEASURE(ID_LIM_DRAFT, NMEA_MEASURE_DRAUGHT, &nmea_conf_st::depth_alarm_unit, 0, true),
    {ID_LIM_SNDOFFT, -1, &nmea_conf_st::depth_alarm_unit, 0, true, false, readSounder, getSounder, setSounder,
     showSounder},
    MEASURE(ID_LIM_ANCHOR_DIST, NMEA_MEASURE_ANCHOR_RADIUS, &nmea_conf_st::anchor_unit, SHIP_F_ANCHOR_CONF, true),
    MEASURE(ID_LIM_XTE_DIST, NMEA_MEASURE_XTE_DIST, &nmea_conf_st::xte_unit, 0, false),
    MEASURE(ID_LIM_CPA, NMEA_MEASURE_CPA_DIST, &nmea_conf_st::cpa_unit, SHIP_F_CPA_CONF, true),
    {ID_LIM_TCPA, -1, nullptr, SHIP_F_CPA_CONF, true, true, readMinutes, getMinutes, setMinutes, showMinutes},
    MEASURE(ID_LIM_BOW, NMEA_MEASURE_DIM_BOW, &nmea_conf_st::dim_unit, SHIP_F_CPA_CONF, true),
    MEASURE(ID_LIM_STERN, NMEA_MEASURE_DIM_STERN, &nmea_conf_st::dim_unit, SHIP_F_CPA_CONF, true),
    MEASURE(ID_LIM_PORT, NMEA_MEASURE_DIM_PORT, &nmea_conf_st::dim_unit, SHIP_F_CPA_CONF, true),
    MEASURE(ID_LIM_STBD, NMEA_MEASURE_DIM_STBD, &nmea_conf_st::dim_unit, SHIP_F_CPA_CONF, true),
    {ID_LIM_IGNORE_MMSI, -1, nullptr, SHIP_F_CPA_CONF, true, false, readMMSI, getMMSI, setMMSI, showMMSI},
};

#undef MEASURE

// The ship mutex for a scope, unless this thread holds it already (the GUI
// tick runs the alarm window with it held).
class ShipHold {
public:
    explicit ShipHold(ship_st &ship) : guard_(shipLockHeld(&ship) ? nullptr : &ship) {}

private:
    ShipLockGuard guard_;
};

}  // namespace

alarmLimits::alarmLimits(nmea_conf_st &conf, ship_st &ship, view_st view)
    : conf_(conf), ship_(ship), view_(std::move(view))
{
}

const std::vector<int> &alarmLimits::ids()
{
    static const std::vector<int> all = [] {
        std::vector<int> v;
        for (const field_st &f : kFields) v.push_back(f.id);
        return v;
    }();
    return all;
}

bool alarmLimits::has(int id)
{
    const std::vector<int> &all = ids();
    return std::find(all.begin(), all.end(), id) != all.end();
}

const alarmLimits::field_st *alarmLimits::field(int id) const
{
    for (const field_st &f : kFields)
        if (f.id == id) return &f;
    return nullptr;
}

int alarmLimits::read(int id, const wxString &text, double *value) const
{
    double v = 0;
    const field_st *f = field(id);
    if (!f) return ALARM_LIMIT_REFUSED;
    const int rc = f->read(*f, conf_, view_.waterline(), text, &v);
    if (value) *value = rc == ALARM_LIMIT_VALUE ? v : 0;
    return rc;
}

double alarmLimits::storedValue(const field_st &f) const
{
    if (!f.shared) return f.get(f, conf_);
    ShipHold hold(ship_);
    return f.get(f, conf_);
}

wxString alarmLimits::storedText(int id) const
{
    const field_st *f = field(id);
    return f ? f->show(*f, conf_, storedValue(*f)) : wxString();
}

wxString alarmLimits::text(int id) const
{
    auto e = entries_.find(id);
    return e == entries_.end() ? wxString() : e->second.text;
}

// A shared field's stored value is compared and replaced under one hold of
// the ship mutex: the value compared is the one replaced.
bool alarmLimits::store(const field_st &f, double value, const wxString *unless)
{
    {
        std::optional<ShipHold> hold;
        if (f.shared || f.changed) hold.emplace(ship_);
        if (unless && *unless == f.show(f, conf_, f.get(f, conf_))) return false;
        f.set(f, conf_, value);
        if (f.changed) ship_.flags |= f.changed;
    }
    view_.stored(f.id);
    return true;
}

void alarmLimits::show(int id)
{
    if (!field(id)) return;
    entry_st &e = entries_[id];
    e.text = storedText(id);
    e.typed = false;
    view_.put(id, {e.text});
}

void alarmLimits::showAll()
{
    for (int id : ids()) show(id);
}

void alarmLimits::refresh(int id)
{
    if (!typing(id)) show(id);
}

void alarmLimits::keyDown(int id, const alarm_limit_text_st &now)
{
    if (!field(id)) return;
    keys_[id] = key_st{now, entries_[id], true};
}

// The field and its entry as the key found them: what keyDown() saw, when
// the field is still as it was then or the toolkit has taken just the
// selection out of it (it does that before it hands the character over),
// else the field as it is now.
alarmLimits::key_st alarmLimits::keyFound(int id, const alarm_limit_text_st &now)
{
    auto k = keys_.find(id);
    if (k != keys_.end() && k->second.valid) {
        key_st found = k->second;
        k->second.valid = false;
        const alarm_limit_text_st &was = found.field;
        const bool unchanged = now.text == was.text && now.from == was.from && now.to == was.to;
        const bool selectionOut = was.from < was.to && now.from == was.from && now.to == was.from &&
                                  now.text == was.text.Left(was.from) + was.text.Mid(was.to);
        if (unchanged || selectionOut) return found;
    }
    return key_st{now, entries_[id], true};
}

// The one way back for whatever the field refuses: the text, its selection
// and the entry as they were.
void alarmLimits::putBack(int id, const key_st &back)
{
    entries_[id] = back.entry;
    view_.put(id, back.field);
}

// A text the user made: shown, waiting for the end of its entry.
void alarmLimits::typeText(int id, const alarm_limit_text_st &text)
{
    entry_st &e = entries_[id];
    e.text = text.text;
    e.typed = true;
    view_.put(id, text);
}

bool alarmLimits::character(int id, wxUniChar c, const alarm_limit_text_st &now)
{
    if (!field(id)) return false;
    const key_st found = keyFound(id, now);
    const alarm_limit_text_st &was = found.field;
    const long from = std::max(0L, std::min(was.from, was.to)), to = std::max(was.from, was.to);
    std::vector<wxString> tries = {wxString(c)};
    if (c == ',' || c == '.') tries.insert(tries.end(), {".", "0."});
    for (const wxString &put : tries) {
        const wxString result = was.text.Left(from) + put + was.text.Mid(to);
        if (read(id, result) == ALARM_LIMIT_REFUSED) continue;
        const long at = from + (long)put.length();
        typeText(id, {result, at, at});
        return true;
    }
    putBack(id, found);
    return false;
}

bool alarmLimits::paste(int id, const wxString &clip, const alarm_limit_text_st &now)
{
    if (!field(id)) return false;
    wxString pasted = clip;
    pasted.Trim(true).Trim(false);
    const long from = std::max(0L, std::min(now.from, now.to)), to = std::max(now.from, now.to);
    const wxString result = now.text.Left(from) + pasted + now.text.Mid(to);
    if (read(id, result) == ALARM_LIMIT_REFUSED) return false;
    const long at = from + (long)pasted.length();
    typeText(id, {result, at, at});
    return true;
}

void alarmLimits::changed(int id, const alarm_limit_text_st &now)
{
    if (!field(id)) return;
    entry_st &e = entries_[id];
    if (now.text == e.text) return;
    if (read(id, now.text) != ALARM_LIMIT_REFUSED) {
        e.text = now.text;
        e.typed = true;
        return;
    }
    // Back to the text being typed, or to the one the field showed while
    // that still reads as the stored value (it may have changed elsewhere).
    const field_st &f = *field(id);
    key_st back{{e.text}, e, true};
    double value = 0;
    if (!e.typed && (read(id, e.text, &value) != ALARM_LIMIT_VALUE || value != storedValue(f)))
        back.field.text = back.entry.text = storedText(id);
    putBack(id, back);
}

void alarmLimits::take(int id, double value)
{
    const field_st *f = field(id);
    if (!f) return;
    store(*f, value);
    show(id);
}

bool alarmLimits::end(int id)
{
    const field_st *f = field(id);
    if (!f) return false;
    entry_st &e = entries_[id];
    bool took = false;
    if (e.typed) {
        e.typed = false;
        double value = 0;
        if (read(id, e.text, &value) != ALARM_LIMIT_VALUE) {
            show(id);
        } else if (store(*f, value, &e.text)) {
            took = true;
            if (f->showsStored) show(id);
        }
    }
    if (entryEnded) entryEnded(id);
    return took;
}

void alarmLimits::endAll()
{
    for (int id : ids())
        if (typing(id)) end(id);
}

bool alarmLimits::typing(int id) const
{
    auto e = entries_.find(id);
    return e != entries_.end() && e->second.typed;
}

bool alarmLimits::typing() const
{
    for (const auto &e : entries_)
        if (e.second.typed) return true;
    return false;
}
