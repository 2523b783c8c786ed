// The limits typed into the alarm window's Settings page, free of any
// window: the fields and what each reads, stores and shows, the text being
// typed into each, and the moments a typed value takes effect.
//
// The window hands over what happens in a field (a key pressed, a typed
// character, a paste, a changed text, the end of an entry); the unit keeps
// the text each field has, judges every change by the field's rule, and
// asks the window through its view to put a text in. A value typed into a
// field takes effect only when its entry ends: until then the stored value
// stays, so that a number half typed is never a limit.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <wx/string.h>

struct nmea_conf_st;
struct ship_st;

// What a field's text is worth.
enum alarm_limit_read_e {
    ALARM_LIMIT_VALUE = 0,     // a value the field stores
    ALARM_LIMIT_NO_VALUE = 1,  // no value yet (empty, a lone sign): the field may hold it while it
                               // is typed, and shows its stored value again when the entry ends
    ALARM_LIMIT_REFUSED = 2    // the field never holds it
};

// A field's text and its selection; from == to is the insertion point
// alone, and -1 for both leaves the insertion point where it is (at the
// end when the text is shorter).
struct alarm_limit_text_st {
    wxString text;
    long from = -1, to = -1;
};

class alarmLimits {
public:
    // What the unit asks of the window that shows the fields. Every member
    // must be set.
    struct view_st {
        // Shows a text in a field. The field's own change notice may come,
        // with the same text; it changes nothing.
        std::function<void(int id, const alarm_limit_text_st &text)> put;
        // Whether the transducer offset is measured from the waterline (else
        // from the keel): the sign the offset's text stands for.
        std::function<bool()> waterline;
        // A typed value was stored (the settings are to be saved).
        std::function<void(int id)> stored;
    };

    // conf: the settings the fields stand for; ship: its mutex guards the
    // values the engine's threads read, and its change bits tell the chart
    // plotter of new limits. The fields show nothing until show() or
    // showAll().
    alarmLimits(nmea_conf_st &conf, ship_st &ship, view_st view);

    // The fields' window ids (the Settings page's text fields and the TCPA
    // minutes), and whether an id is one of them.
    static const std::vector<int> &ids();
    static bool has(int id);

    // What a text would be in a field by its rule, and the value it stands
    // for (metres; the MMSI's number; the TCPA's minutes), with the units and
    // the offset's side as they are now.
    int read(int id, const wxString &text, double *value = nullptr) const;
    // The text a field shows for its stored value.
    wxString storedText(int id) const;
    // The text the unit holds for a field: what it shows.
    wxString text(int id) const;

    // The field shows its stored value; a value being typed into it is
    // dropped.
    void show(int id);
    void showAll();
    // The same, but a field into which a value is being typed keeps it (a
    // value changed elsewhere while the sailor types).
    void refresh(int id);

    // A key went down in a field: the field as the key found it.
    void keyDown(int id, const alarm_limit_text_st &field);
    // A character typed into a field, with the field as it is now. The key
    // is judged by the text it makes of the field as the key found it, its
    // selection replaced, whether or not the toolkit has taken the selection
    // out already. A decimal comma or point becomes the point where that
    // gives a number ("25," reads "25.", "," alone "0."). The field then has
    // that text with the insertion point after the character, or, refused,
    // everything back as the key found it. true when the key was taken.
    bool character(int id, wxUniChar c, const alarm_limit_text_st &field);
    // A paste of `clip` over the field's selection: blanks at either end are
    // left out, and the whole text it makes is judged. The field takes it in
    // one change, or nothing changes. true when taken.
    bool paste(int id, const wxString &clip, const alarm_limit_text_st &field);
    // The field's text changed by other means (deleted, cut, dropped, pasted
    // by the middle button, or set by the program): one the field refuses is
    // replaced by the text the field had, the insertion point kept.
    void changed(int id, const alarm_limit_text_st &field);
    // A value for the field that needs no end of an entry (the TCPA's arrow
    // buttons): stored now, and shown.
    void take(int id, double value);

    // The end of an entry in a field: the field was left, Return was
    // pressed. A text typed into it takes effect: a value stored unless the
    // text is still the one the stored value shows; no value, and the field
    // shows its stored value again. true when a value was stored.
    bool end(int id);
    // Every entry ends (another page, the window closed or hidden, a save of
    // the settings).
    void endAll();
    // Whether a text typed into the field, or into any field, waits for the
    // end of its entry.
    bool typing(int id) const;
    bool typing() const;

    // Called after each end of an entry, with the field's id: by end(),
    // whether or not anything was typed, and by endAll() for each field
    // whose typed text it put in. The unit is consistent when it is called,
    // and it may be called again from inside.
    std::function<void(int id)> entryEnded;

    // A row of the table of fields (alarmlimits.cpp).
    struct field_st;

private:
    struct entry_st {
        wxString text;       // what the field shows
        bool typed = false;  // changed since it last showed its stored value or took a value
    };
    // The field and its entry as a key found them.
    struct key_st {
        alarm_limit_text_st field;
        entry_st entry;
        bool valid = false;
    };

    const field_st *field(int id) const;
    key_st keyFound(int id, const alarm_limit_text_st &now);
    void putBack(int id, const key_st &back);
    void typeText(int id, const alarm_limit_text_st &text);
    // Stores a value; with `unless`, only when the text of the stored value
    // is not that text. true when it stored.
    bool store(const field_st &f, double value, const wxString *unless = nullptr);
    double storedValue(const field_st &f) const;

    nmea_conf_st &conf_;
    ship_st &ship_;
    view_st view_;
    std::map<int, entry_st> entries_;
    std::map<int, key_st> keys_;
};
