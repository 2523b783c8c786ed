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

// A typed number: the whole text one decimal number as wcstod reads it in
// the "C" locale (leading blanks allowed, nothing after it). Infinity, NaN
// and values beyond a double's range are unreadable. false when unreadable.
bool alarmParseNumber(const wxString &text, double *out);

// Outcome of a typed value.
enum alarm_entry_e {
    ALARM_ENTRY_STORE = 0,   // *metres holds the new value
    ALARM_ENTRY_REFUSED = 1  // keep the stored value and rewrite the text
};

// Length fields (arrival distance, XTE distance, anchor swing radius, minimal
// CPA): empty, "-" and "+" are 0; a number is converted from the distance
// unit to metres; an unreadable or negative number is refused.
int alarmLengthEntry(const wxString &text, int unit, double *metres);
// Depth fields (minimum depth, draught): as lengths with the depth unit; a
// negative depth is stored.
int alarmDepthEntry(const wxString &text, int unit, double *metres);
// Vessel dimensions: as lengths, but only 0..1000 metres is stored.
int alarmDimEntry(const wxString &text, int unit, double *metres);
// Transducer offset: empty is 0; a number's magnitude in metres, positive for
// "Waterline" (waterline true), negative for "Keel"; "-" and "+" are refused.
int alarmSounderEntry(const wxString &text, int unit, bool waterline, double *metres);

// Ignored MMSI.
enum alarm_mmsi_e {
    ALARM_MMSI_NONE = 0,     // empty: store none and rewrite (empty)
    ALARM_MMSI_STORE = 1,    // digits: store *mmsi, keep the text
    ALARM_MMSI_REFUSED = 2   // other characters: keep the stored value, rewrite
};
// Reads the trimmed text; digits beyond 4294967295 store none (0xFFFFFFFF).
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
