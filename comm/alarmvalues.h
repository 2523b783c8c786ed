// What the alarm settings page does with its texts, free of any window: the
// number format of its fields, the reading of typed numbers, lengths, depths,
// the transducer offset and the ignored MMSI, the unit choices' maps, and the
// status texts of the alarm records.
#pragma once
#include <cstddef>
#include <cstdint>

#include <wx/string.h>

// "%.2f" below 2, "%.1f" from 2 to below 10, "%.0f" from 10 (and NaN); the
// decimal point is always '.'.
void auxDouble2String(double value, wxString &out);

// A typed number: an optional sign and decimal digits with at most one '.'
// (at least one digit), nothing else: no blanks, no exponent, no
// hexadecimal, no "inf" or "nan", whatever the process's locale. A value beyond a double's range is unreadable. false when
// unreadable.
bool alarmParseNumber(const wxString &text, double *out);

// Outcome of a typed value.
enum alarm_entry_e {
    ALARM_ENTRY_STORE = 0,   // *metres holds the new value
    ALARM_ENTRY_REFUSED = 1  // keep the stored value and the text the field had
};

// A length or depth field (measure: nmea_measure_e of gps/nmea_measure.h;
// unit: the field's depth unit for the draught and the minimum depth, else
// its distance unit). Empty and a lone "+" are 0, and so is a lone "-" where
// the measure may be negative; a number is converted to metres and stored
// when the measure accepts it (a finite number within its range). Anything
// else is refused, a minus sign in a measure that cannot be negative too.
int alarmMeasureEntry(const wxString &text, int measure, int unit, double *metres);
// Transducer offset: empty is 0; a number's magnitude in metres, positive for
// "Waterline" (waterline true), negative for "Keel". A text with a sign is
// refused (the sign is the choice's), and so is a number whose metres are not
// finite.
int alarmSounderEntry(const wxString &text, int unit, bool waterline, double *metres);

// Ignored MMSI.
enum alarm_mmsi_e {
    ALARM_MMSI_NONE = 0,     // empty: store none and rewrite (empty)
    ALARM_MMSI_STORE = 1,    // digits: store *mmsi, keep the text
    ALARM_MMSI_REFUSED = 2   // keep the stored value and the text the field had
};
// Reads the trimmed text: digits of a number below 4294967295 (the value
// that stands for none) are stored; other characters and larger numbers are
// refused.
int alarmMMSIEntry(const wxString &text, uint32_t *mmsi);
// The field's text of a stored MMSI: empty for none, else nine digits.
wxString alarmMMSIText(uint32_t mmsi);

// Unit choices: selection -> code (-1 for a selection outside the map) and
// code -> selection.
int alarmDistSel2Code(int sel);    // "Nautical Miles" .. "Feet": 1..5
int alarmDistCode2Sel(int code);
int alarmDepthSel2Code(int sel);   // "Feet", "Meters": 2, 1
int alarmDepthCode2Sel(int code);
int alarmSmallSel2Code(int sel);   // "Feet", "Meters": 5, 4 (anchor, dimensions)
int alarmSmallCode2Sel(int code);

// The status text of an alarm record's 32-byte text field: at most 32 bytes
// up to the first NUL, UTF-8 where it is valid and each other byte taken as
// Latin-1, so a character cut at the end of the field does not empty it.
wxString alarmStatusText(const char *text, size_t max = 32);
