// The settings window, its View and Data pages and the hosts of the port
// list and the layout editor.
#include "comm/configframe.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <iterator>

#include "comm/alarmframe.h"
#include "comm/commdialogs.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commhotkeys.h"
#include "comm/cportlist.h"
#include "comm/dialframe.h"
#include "comm/dialpaneconfig.h"
#include "comm/mxutil.h"
#include "gps/nmead.h"
#include "s57/palette.h"
#include "ui/ui_data.h"

namespace {

// One row of the "Units" box: the list items, the code each item writes and
// the item shown for a code that no item writes.
struct UnitRow {
    // Window ID of the wxChoice built for the row, and also the key by which unitRow finds the row
    // again.
    int id;
    // Pointer to member, so that InitData and storeUnit can read and write the right setting
    // through conf.*field without a switch over the units.
    int32_t nmea_conf_st::*field;
    const char *label;
    // Number of entries in use in items and codes. The rest of both arrays is zero-filled and must
    // not be shown or matched.
    int count;
    const char *items[4];
    int codes[4];
    int other_code;  // written for an item outside the list; 0: nothing written
    int other_item;  // shown for a code outside the list
};

// Drives the building, filling and storing of the unit lists. Item and code go by position: for
// "Depth:" item 0 (Feet) stores 2 and item 1 (Meters) stores 1. A new row gets its control and its
// start value from the loops over this table, but it still needs its own event table entry and a
// handler that calls storeUnit.
const UnitRow kUnits[] = {
    {ID_CUNITS_DEPTH, &nmea_conf_st::depth_unit, "Depth:", 2, {"Feet", "Meters"}, {2, 1}, 1, 0},
    {ID_CUNITS_HEIGHT, &nmea_conf_st::height_unit, "Height:", 2, {"Feet", "Meters"}, {5, 4}, 4, 0},
    {ID_CUNITS_DISTANCE, &nmea_conf_st::dist_unit, "Distance:", 4,
     {"Nautical Miles", "Statute Miles", "Kilometers", "Meters"}, {1, 2, 3, 4}, 0, 0},
    {ID_CUNITS_SPEED, &nmea_conf_st::speed_unit, "Speed:", 4, {"Knots", "MPH", "Km/h", "M/sec"}, {3, 2, 1, 4}, 0, 0},
    {ID_CUNITS_LL, &nmea_conf_st::pos_format, "Position:", 3,
     {"DD.DDDDDD DD.DDDDDD", "DD MM.MMM DD MM.MMM", "DD MM SS.S DD MM SS.S"}, {1, 2, 3}, 2, 1},
    {ID_CUNITS_CLOCK, &nmea_conf_st::clock_format, "Clock:", 2, {"12HR (AM/PM)", "24HR"}, {1, 2}, 2, 0},
    {ID_CUNITS_TEMP, &nmea_conf_st::temp_unit, "Temp.:", 2, {"Fahrenheit", "Celsius"}, {2, 1}, 1, 0},
    {ID_CUNITS_COMPASS, &nmea_conf_st::course_ref, "Course:", 2, {"True", "Magnetic"}, {1, 2}, 2, 0},
};

// NULL for an ID that has no row; the callers test for it before they use the result.
const UnitRow *unitRow(int id) {
    for (const UnitRow &r : kUnits)
        if (r.id == id) return &r;
    return nullptr;
}

// List items in palette order Day, Night, NightRed, DayWhite.
const int kPaletteOfItem[4] = {0, 3, 1, 2};
// Labels in list order, parallel to kPaletteOfItem: label 1, "Day (White)", stands for palette 3.
// A change of order in one array needs the same change in the other.
const char *const kPaletteItems[4] = {"Day (Blue)", "Day (White)", "Night (Blue)", "Night (Red)"};
// The position in this array is the value kept in hotkey_mods, so a change of order would give
// stored settings another meaning. The limit of 5 in InitData and OnCconfKeymodsSelected follows
// from its length.
const char *const kHotKeyPairs[6] = {"Shift+Alt", "Shift+Ctrl", "Shift+Cmd", "Ctrl+Alt", "Ctrl+Cmd", "Alt+Cmd"};
// The bits that exclude one another in the "true" wind choice. None of them set is a valid state
// too: item 0, "STW/HDG".
const uint32_t kTrueWindBits = OPT_TRUEWIND_SOG_HDG | OPT_TRUEWIND_SOG | OPT_TRUEWIND_EXTERNAL;
// The same for the waypoint choice, where no bit set means item 0, "Waypts/Routepts".
const uint32_t kWaypointBits = OPT_WPT_ALL_GC | OPT_WPT_FIXED;

const char kWindNotice[] = "When using this option, \"true\" wind calculation does not use vessel heading.\n"
                           "If your vessel course over ground differs from its heading, calculated \"true\" wind "
                           "will be inaccurate.";
const char kApNotice[] = "When using this option, your autopilot may not provide notification\n"
                         "nor request additional confirmation when switching to the next route point.\n"
                         "Use with caution and maintain appropriate lookout at all times.";

// Leaves exactly `bits` of the group `group` set in the option word.
void setOptionGroup(uint32_t group, uint32_t bits) {
    // Clears only the other members of the group, so a bit that is to stay set is never switched
    // off on the way. For the wind group with OPT_TRUEWIND_SOG this clears SOG_HDG and EXTERNAL,
    // and the next line sets SOG.
    nmeaFlagsSet(&commGlobal.conf, group & ~bits, 0);
    // With bits 0 the clearing above has already done all the work: the group is left at its
    // default choice.
    if (bits) nmeaFlagsSet(&commGlobal.conf, bits, 1);
}

// The DF_NO_ flags switch something off, so the handlers of their checkboxes pass the negated
// tick.
void setDisplayFlag(uint32_t bit, bool on) {
    if (on) commGlobal.display_flags |= bit;
    else commGlobal.display_flags &= ~bit;
}

// NULL when the alarm window is not open, which callers take as nothing to update. The early
// return matters because FindWindowById with a NULL parent would search all top-level windows
// instead of the event frame's children.
alarmFrame *findAlarmFrame() {
    wxWindow *parent = commGlobal.event_frame;
    if (!parent) return nullptr;
    return wxDynamicCast(wxWindow::FindWindowById(ID_ALARM_FRAME, parent), alarmFrame);
}

// Translates when the control is made, so the constant tables above can hold the plain English
// keys.
wxStaticText *label(wxWindow *parent, const char *text) {
    return new wxStaticText(parent, wxID_STATIC, wxGetTranslation(text));
}

const int kRight = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL;
const int kLeft = wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL;  // in a grid
// Has no horizontal alignment because a box sizer ignores alignment along its own direction, and
// newer wxWidgets versions assert on it. kInColumn leaves out the vertical one for the same
// reason.
const int kInRow = wxALIGN_CENTER_VERTICAL | wxALL;                // in a horizontal box
const int kInColumn = wxALIGN_LEFT | wxALL;                        // in a vertical box

} // namespace

// Turns a list position into the stored code. Depth item 0 gives 2; item -1 (no selection) gives
// the row's other_code, 1. For distance and speed other_code is 0, which storeUnit takes as "leave
// the setting alone"; an unknown ID gives 0 as well.
int confUnitCode(int choice_id, int item) {
    const UnitRow *r = unitRow(choice_id);
    if (!r) return 0;
    return item >= 0 && item < r->count ? r->codes[item] : r->other_code;
}

// The way back, from stored code to list position: height code 5 gives item 0 and 4 gives item 1.
// An unlisted code gives other_item, for a position format of 9 item 1. This affects only what is
// shown; the stored code stays until the user picks an item.
int confUnitItem(int choice_id, int code) {
    const UnitRow *r = unitRow(choice_id);
    if (!r) return 0;
    // Must stop at count: unused entries of codes are 0, so a stored 0 in a two-item row would
    // otherwise match at position 2, past the end of the list.
    for (int i = 0; i < r->count; i++)
        if (r->codes[i] == code) return i;
    return r->other_item;
}

// Item 1 gives palette 3, item 3 gives palette 2. Anything outside the list gives 0, so the result
// can index the palette table without a further check.
int confPaletteIndex(int item) { return item >= 0 && item < 4 ? kPaletteOfItem[item] : 0; }

// Inverse of confPaletteIndex: palette 3 is found at item 1. An index that no item stands for
// shows as item 0.
int confPaletteItem(int index) {
    for (int i = 0; i < 4; i++)
        if (kPaletteOfItem[i] == index) return i;
    return 0;
}

// The order of the tests decides when a stored word carries more than one bit of the group: SOG
// together with SOG_HDG shows as item 2. The word itself is not changed here; the next selection
// brings it back to one bit at most through setOptionGroup.
int confTrueWindItem(uint32_t flags) {
    if (flags & OPT_TRUEWIND_EXTERNAL) return 3;
    if (flags & OPT_TRUEWIND_SOG) return 2;
    if (flags & OPT_TRUEWIND_SOG_HDG) return 1;
    return 0;
}

// Same scheme: ALL_GC wins over FIXED if both are set, and neither gives item 0.
int confWaypointItem(uint32_t flags) {
    if (flags & OPT_WPT_ALL_GC) return 1;
    if (flags & OPT_WPT_FIXED) return 2;
    return 0;
}

// ---------------------------------------------------------------- the frame

int configFrame::lastBookSelection = 0;

// Supplies the class information that wxDynamicCast needs in Find.
wxIMPLEMENT_CLASS(configFrame, wxFrame);

// Command events travel up from a control through its page and the notebook to the frame, so the
// frame can handle them all here by ID. The ID given to a control when it is created must
// therefore match its entry.
wxBEGIN_EVENT_TABLE(configFrame, wxFrame)
    EVT_CLOSE(configFrame::OnCloseWindow)
    EVT_NOTEBOOK_PAGE_CHANGED(ID_CONF_BOOK, configFrame::OnConfbookPageChanged)
    EVT_CHOICE(ID_CUNITS_DEPTH, configFrame::OnCunitsDepthSelected)
    EVT_CHOICE(ID_CUNITS_HEIGHT, configFrame::OnCunitsHeightSelected)
    EVT_CHOICE(ID_CUNITS_DISTANCE, configFrame::OnCunitsDistanceSelected)
    EVT_CHOICE(ID_CUNITS_SPEED, configFrame::OnCunitsSpeedSelected)
    EVT_CHOICE(ID_CUNITS_LL, configFrame::OnCunitsLlSelected)
    EVT_CHOICE(ID_CUNITS_CLOCK, configFrame::OnCunitsClockSelected)
    EVT_CHOICE(ID_CUNITS_TEMP, configFrame::OnCunitsTempSelected)
    EVT_CHOICE(ID_CUNITS_COMPASS, configFrame::OnCunitsCompassSelected)
    EVT_CHOICE(ID_CCONF_PALETTE, configFrame::OnCconfPaletteSelected)
    EVT_SLIDER(ID_CCONF_DWEIGHT, configFrame::OnCconfDweightUpdated)
    EVT_CHECKBOX(ID_CCONF_DDBARS, configFrame::OnCconfDdbarsClick)
    EVT_CHECKBOX(ID_CCONF_ADSHIP, configFrame::OnCconfAdshipClick)
    EVT_CHECKBOX(ID_CCONF_DDBLINK, configFrame::OnCconfDdblinkClick)
    EVT_CHECKBOX(ID_CCONF_CYCLE, configFrame::OnCconfCycleClick)
    EVT_SPINCTRL(ID_CCONF_CYCLE_SEC, configFrame::OnCconfCycleSecUpdated)
    EVT_CHOICE(ID_CCONF_KEYMODS, configFrame::OnCconfKeymodsSelected)
    EVT_CHOICE(ID_CDATA_CLOCKSOURCE, configFrame::OnCdataClocksourceSelected)
    EVT_CHOICE(ID_CDATA_TRUEWIND, configFrame::OnCdataTruewindsogSelected)
    EVT_BUTTON(ID_ODO_RESET, configFrame::OnOdoResetClick)
    EVT_CHECKBOX(ID_NMEAOUT_AP, configFrame::OnNmeaoutApClick)
    EVT_CHOICE(ID_NMEAOUT_WPT, configFrame::OnNmeaoutWptSelected)
    EVT_CHECKBOX(ID_NMEAOUT_WPL, configFrame::OnNmeaoutWplClick)
    EVT_SLIDER(ID_DAMPEN_COG, configFrame::OnDampenCogUpdated)
    EVT_SLIDER(ID_DAMPEN_HDG, configFrame::OnDampenHdgUpdated)
    EVT_SLIDER(ID_DAMPEN_WIND, configFrame::OnDampenWindUpdated)
    EVT_MENU(ID_COMM_CLOSE, configFrame::OnCancel)
wxEND_EVENT_TABLE()

configFrame::configFrame() { Init(); }

configFrame::configFrame(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                         const wxSize &size, long style) {
    Init();
    Create(parent, id, caption, pos, size, style);
}

void configFrame::Init() {}

// The order counts: the controls must exist before the sizer can give a minimum size and before
// InitData can look them up, and Fit must settle the size before the window is centred.
bool configFrame::Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                         const wxSize &size, long style) {
    wxFrame::Create(parent, id, caption, pos, size, style, "frame");
    CreateControls();
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    // wxACCEL_CMD is the Command key on macOS and Ctrl elsewhere. The accelerator arrives as a
    // menu command, which the event table routes to OnCancel.
    wxAcceleratorEntry close(wxACCEL_CMD, 'W', ID_COMM_CLOSE);
    SetAcceleratorTable(wxAcceleratorTable(1, &close));
    Fit();
    // On the screen, not on the parent: that is the hidden event frame.
    CentreOnScreen(wxBOTH);
    mxWindowKeepInWorkArea(this);
    InitData();
    return true;
}

// Looks at direct children only and returns the first open settings window, or NULL if there is
// none or no parent.
configFrame *configFrame::Find(wxWindow *parent) {
    if (!parent) return nullptr;
    for (wxWindow *w : parent->GetChildren()) {
        // A closed window waits for the idle time to be deleted; it no longer counts.
        if (w->GetId() != ID_CONFIG_FRAME || wxPendingDelete.Member(w) || w->IsBeingDeleted()) continue;
        // The cast passes over a window that has the same ID but is of another class.
        if (auto *f = wxDynamicCast(w, configFrame)) return f;
    }
    return nullptr;
}

wxNotebook *configFrame::book() const { return wxDynamicCast(FindWindow(ID_CONF_BOOK), wxNotebook); }

// Searches the notebook and everything nested in its pages. The result may be NULL, which
// wxDynamicCast passes on, so callers need only one test after the cast.
wxWindow *configFrame::control(int id) const {
    wxNotebook *b = book();
    return b ? b->FindWindow(id) : nullptr;
}

// Windows belong to their parent window and sizers to the window or sizer they are set in, so
// nothing made here is deleted by hand. The order of AddPage fixes the page numbers that
// lastBookSelection remembers: Ports 0, Instruments 1, View 2, Data 3.
void configFrame::CreateControls() {
    auto *top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto *panel = new wxPanel(this, ID_CONF_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    top->Add(panel, 1, wxEXPAND);
    auto *panelSizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(panelSizer);
    auto *nb = new wxNotebook(panel, ID_CONF_BOOK, wxDefaultPosition, wxDefaultSize, wxBK_DEFAULT);
    panelSizer->Add(nb, 1, wxEXPAND | wxALL, 5);

    // "Ports": the port list fills its page.
    auto *ports = new wxPanel(nb, ID_CONF_PORTS_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto *portsSizer = new wxBoxSizer(wxVERTICAL);
    ports->SetSizer(portsSizer);
    portsSizer->Add(new comPortManager(ports, ID_PORT_LIST), 1, wxEXPAND | wxALL, 5);
    nb->AddPage(ports, _("Ports"), false);

    // "Instruments": the layout editor fills its page.
    auto *dials = new wxPanel(nb, ID_CONF_DIALS_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto *dialsSizer = new wxBoxSizer(wxVERTICAL);
    dials->SetSizer(dialsSizer);
    dialsSizer->Add(new dialPaneConfig(dials, ID_DIAL_EDITOR, wxDefaultPosition, wxDefaultSize, wxNO_BORDER), 1,
                    wxEXPAND | wxALL, 5);
    nb->AddPage(dials, _("Instruments"), false);

    CreateViewPage(nb);
    CreateDataPage(nb);
}

// Units fill the growing left column; Appearance and Keyboard are stacked on the right. Controls
// are children of the static box, not of the page. The selections made here are only placeholders
// until InitData runs.
void configFrame::CreateViewPage(wxNotebook *nb) {
    auto *page = new wxPanel(nb, ID_CONF_VIEW_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    page->SetSizer(row);

    auto *units = new wxStaticBoxSizer(wxVERTICAL, page, _("Units"));
    row->Add(units, 1, wxEXPAND | wxALL, 5);
    auto *ugrid = new wxFlexGridSizer(2, 0, 0);
    ugrid->AddGrowableCol(1);
    units->Add(ugrid, 1, wxEXPAND);
    for (const UnitRow &r : kUnits) {
        ugrid->Add(label(units->GetStaticBox(), r.label), 0, kRight, 5);
        wxArrayString items;
        for (int i = 0; i < r.count; i++) items.Add(wxGetTranslation(r.items[i]));
        // Items are added in table order, so the selection number is directly the index into the
        // row's codes.
        auto *choice = new wxChoice(units->GetStaticBox(), r.id, wxDefaultPosition, wxDefaultSize, items);
        choice->SetSelection(0);
        ugrid->Add(choice, 1, wxEXPAND | wxALL, 5);
    }

    auto *right = new wxBoxSizer(wxVERTICAL);
    row->Add(right, 0, wxEXPAND | wxALL, 0);

    auto *look = new wxStaticBoxSizer(wxVERTICAL, page, _("Appearance"));
    right->Add(look, 0, wxEXPAND | wxALL, 5);
    wxWindow *lb = look->GetStaticBox();
    auto *lgrid = new wxFlexGridSizer(2, 0, 0);
    look->Add(lgrid, 0, wxEXPAND);
    lgrid->Add(label(lb, "Color scheme:"), 0, kRight, 5);
    wxArrayString schemes;
    for (const char *s : kPaletteItems) schemes.Add(wxGetTranslation(s));
    auto *palette = new wxChoice(lb, ID_CCONF_PALETTE, wxDefaultPosition, wxDefaultSize, schemes);
    palette->SetSelection(0);
    lgrid->Add(palette, 0, kLeft, 5);
    lgrid->Add(label(lb, "Digit weight:"), 0, kRight, 5);
    lgrid->Add(new wxSlider(lb, ID_CCONF_DWEIGHT, 0, 0, 3, wxDefaultPosition, wxSize(110, -1),
                            wxSL_HORIZONTAL | wxSL_AUTOTICKS),
               0, kLeft, 5);
    look->Add(new wxCheckBox(lb, ID_CCONF_DDBARS, _("Emulated LCD Bars")), 0, kInColumn, 5);
    look->Add(new wxCheckBox(lb, ID_CCONF_ADSHIP, _("Ship Outline")), 0, kInColumn, 5);
    look->Add(new wxCheckBox(lb, ID_CCONF_DDBLINK, _("Blinking Clock Seconds")), 0, kInColumn, 5);
    auto *cycle = new wxBoxSizer(wxHORIZONTAL);
    look->Add(cycle, 0, wxEXPAND);
    cycle->Add(new wxCheckBox(lb, ID_CCONF_CYCLE, _("Cycle Panels Every")), 0, kInRow, 5);
    cycle->Add(new wxSpinCtrl(lb, ID_CCONF_CYCLE_SEC, "5", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 600,
                              5),
               0, kInRow, 5);
    cycle->Add(label(lb, "sec."), 0, kInRow, 5);

    auto *keys = new wxStaticBoxSizer(wxVERTICAL, page, _("Keyboard"));
    right->Add(keys, 0, wxEXPAND | wxALL, 5);
    auto *krow = new wxBoxSizer(wxHORIZONTAL);
    keys->Add(krow, 0, wxEXPAND);
    krow->Add(label(keys->GetStaticBox(), "Hot Key Modifiers:"), 0, kInRow, 5);
    // Created empty; InitData appends the modifier pairs.
    krow->Add(new wxChoice(keys->GetStaticBox(), ID_CCONF_KEYMODS), 1, kInRow, 5);

    nb->AddPage(page, _("View"), false);
}

// A grid two cells wide: Data and NMEA Output in the first row, Data Dampening and a spacer in the
// second.
void configFrame::CreateDataPage(wxNotebook *nb) {
    auto *page = new wxPanel(nb, ID_CONF_DATA_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto *grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(1);
    page->SetSizer(grid);

    auto *data = new wxStaticBoxSizer(wxVERTICAL, page, _("Data"));
    grid->Add(data, 0, wxEXPAND | wxALL, 5);
    wxWindow *db = data->GetStaticBox();
    auto *dgrid = new wxFlexGridSizer(2, 0, 0);
    dgrid->AddGrowableCol(1);
    data->Add(dgrid, 1, wxEXPAND);
    dgrid->Add(label(db, "Time source:"), 0, kRight, 5);
    wxArrayString sources;
    sources.Add(_("NMEA"));
    sources.Add(_("Operating System"));
    auto *source = new wxChoice(db, ID_CDATA_CLOCKSOURCE, wxDefaultPosition, wxDefaultSize, sources);
    source->SetSelection(0);
    dgrid->Add(source, 1, wxEXPAND | wxALL, 5);
    dgrid->Add(label(db, "Calculate \"true\" wind:"), 0, kRight, 5);
    wxArrayString winds;
    // The order must match both confTrueWindItem, which picks the item to show, and the switch in
    // OnCdataTruewindsogSelected, which stores it.
    for (const char *s : {"STW/HDG", "SOG/COG/HDG", "SOG/COG", "External Data"}) winds.Add(wxGetTranslation(s));
    auto *wind = new wxChoice(db, ID_CDATA_TRUEWIND, wxDefaultPosition, wxDefaultSize, winds);
    wind->SetSelection(0);
    dgrid->Add(wind, 1, wxEXPAND | wxALL, 5);
    dgrid->Add(label(db, "Odometer:"), 0, kRight, 5);
    dgrid->Add(new wxButton(db, ID_ODO_RESET, _("Reset Odometer")), 0, kLeft, 5);

    auto *out = new wxStaticBoxSizer(wxVERTICAL, page, _("NMEA Output"));
    grid->Add(out, 1, wxEXPAND | wxALL, 5);
    wxWindow *ob = out->GetStaticBox();
    auto *aprow = new wxBoxSizer(wxHORIZONTAL);
    out->Add(aprow, 0, wxEXPAND);
    aprow->Add(new wxCheckBox(ob, ID_NMEAOUT_AP, _("Send Autopilot")), 0, kInRow, 5);
    wxArrayString wpts;
    // The order is shared with confWaypointItem and the switch in OnNmeaoutWptSelected.
    for (const char *s : {"Waypts/Routepts", "All (Incl. GC)", "Fixed Waypoint"}) wpts.Add(wxGetTranslation(s));
    auto *wpt = new wxChoice(ob, ID_NMEAOUT_WPT, wxDefaultPosition, wxDefaultSize, wpts);
    wpt->SetSelection(0);
    aprow->Add(wpt, 1, kInRow, 5);
    out->Add(new wxCheckBox(ob, ID_NMEAOUT_WPL, _("Send Active Route")), 0, kInColumn, 5);

    auto *damp = new wxStaticBoxSizer(wxVERTICAL, page, _("Data Dampening"));
    grid->Add(damp, 0, wxEXPAND | wxALL, 5);
    wxWindow *mb = damp->GetStaticBox();
    auto *mgrid = new wxFlexGridSizer(3, 0, 0);
    mgrid->AddGrowableCol(1);
    damp->Add(mgrid, 1, wxEXPAND);
    // The caption on the left names the low end of the slider, position 0, and "Max" on the right
    // the high end, position 6.
    const struct {
        const char *text;
        int id;
    } sliders[] = {{"Course/Speed: Off", ID_DAMPEN_COG}, {"Heading: Off", ID_DAMPEN_HDG}, {"Wind: Off", ID_DAMPEN_WIND}};
    for (const auto &s : sliders) {
        mgrid->Add(label(mb, s.text), 0, kRight, 5);
        mgrid->Add(new wxSlider(mb, s.id, 0, 0, 6, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL), 1,
                   wxEXPAND | wxALL, 5);
        mgrid->Add(label(mb, "Max"), 0, kLeft, 5);
    }
    grid->AddStretchSpacer();

    nb->AddPage(page, _("Data"), false);
}

// Copies the current settings into the controls. Setting a choice, slider or checkbox from code
// sends no command event, so the handlers do not run and nothing is written back, even where a
// stored value can't be shown exactly.
void configFrame::InitData() {
    comm_global_st &g = commGlobal;
    for (const UnitRow &r : kUnits)
        if (auto *c = wxDynamicCast(control(r.id), wxChoice)) c->SetSelection(confUnitItem(r.id, g.conf.*r.field));

    if (auto *c = wxDynamicCast(control(ID_CCONF_PALETTE), wxChoice)) c->SetSelection(confPaletteItem(g.palette_index));
    if (auto *s = wxDynamicCast(control(ID_CCONF_DWEIGHT), wxSlider)) s->SetValue(g.digit_weight);
    // The first three flags mean "do not show", so their boxes are ticked while the bit is clear;
    // the other three are ticked while it is set.
    const struct {
        int id;
        bool ticked;
    } boxes[] = {{ID_CCONF_DDBARS, !(g.display_flags & DF_NO_UNLIT_SEGMENTS)},
                 {ID_CCONF_ADSHIP, !(g.display_flags & DF_NO_SHIP_OUTLINE)},
                 {ID_CCONF_DDBLINK, !(g.display_flags & DF_NO_COLON_BLINK)},
                 {ID_CCONF_CYCLE, (g.display_flags & DF_CYCLE_WINDOWS) != 0},
                 {ID_NMEAOUT_AP, (nmeaFlagsGet(&g.conf) & OPT_SEND_AUTOPILOT) != 0},
                 {ID_NMEAOUT_WPL, (nmeaFlagsGet(&g.conf) & OPT_SEND_ROUTE) != 0}};
    for (const auto &b : boxes)
        if (auto *c = wxDynamicCast(control(b.id), wxCheckBox)) c->SetValue(b.ticked);
    // The spin control's range is 1..600 s; a longer stored period stays as
    // it is until the control is changed.
    if (auto *s = wxDynamicCast(control(ID_CCONF_CYCLE_SEC), wxSpinCtrl))
        s->SetValue(std::clamp(g.cycle_ticks / 5, 1, 600));
    if (auto *c = wxDynamicCast(control(ID_CCONF_KEYMODS), wxChoice)) {
        // Appends to the list, so a second run of InitData on the same window would show each pair
        // twice.
        for (const char *pair : kHotKeyPairs) c->Append(wxGetTranslation(pair));
        // Shows the first pair when the stored number is outside 0 to 5; a valid number replaces
        // this selection on the next line.
        c->SetStringSelection(wxGetTranslation(kHotKeyPairs[0]));
        if (g.hotkey_mods >= 0 && g.hotkey_mods <= 5) c->SetSelection(g.hotkey_mods);
    }

    uint32_t flags = nmeaFlagsGet(&g.conf);
    if (auto *c = wxDynamicCast(control(ID_CDATA_CLOCKSOURCE), wxChoice))
        c->SetSelection(flags & OPT_TIME_FROM_NMEA ? 0 : 1);
    if (auto *c = wxDynamicCast(control(ID_CDATA_TRUEWIND), wxChoice)) c->SetSelection(confTrueWindItem(flags));
    if (auto *c = wxDynamicCast(control(ID_NMEAOUT_WPT), wxChoice)) {
        c->SetSelection(confWaypointItem(flags));
        // The waypoint choice can be used only while autopilot output is on; OnNmeaoutApClick
        // keeps the same rule after a click.
        c->Enable((flags & OPT_SEND_AUTOPILOT) != 0);
    }
    const struct {
        int id;
        int32_t value;
    } damps[] = {{ID_DAMPEN_COG, g.conf.damp_course}, {ID_DAMPEN_HDG, g.conf.damp_heading},
                 {ID_DAMPEN_WIND, g.conf.damp_wind}};
    for (const auto &d : damps)
        if (auto *s = wxDynamicCast(control(d.id), wxSlider)) s->SetValue(d.value);
}

// Before a hidden window comes up, it returns to the page last used, which is static and so
// outlives the window. ChangeSelection, unlike SetSelection, sends no page event, so
// OnConfbookPageChanged does not run; the editor is refreshed once below instead.
bool configFrame::Show(bool show) {
    if (!IsShown())
        if (wxNotebook *b = book()) b->ChangeSelection(lastBookSelection);
    bool shown = wxFrame::Show(show);
    RefreshLayoutEditor(true, true);
    return shown;
}

void configFrame::SetOnTop(bool on) { mxWindowSetOnTop(this, on); }

// Slots may be empty, and the count is held to the array size as well. Handlers call this after
// they have stored a value, so that the repaint finds the new one.
void configFrame::RefreshDialFrames() {
    comm_global_st &g = commGlobal;
    for (int i = 0; i < g.dial_frame_count && i < COMM_MAX_DIAL_FRAMES; i++)
        if (g.dial_frames[i]) g.dial_frames[i]->Refresh(true);
}

// RefreshList is told through its argument whether the table is wanted too, so the table is
// refreshed separately only when the list is not. With both false nothing happens.
void configFrame::RefreshLayoutEditor(bool list, bool table) {
    auto *editor = wxDynamicCast(control(ID_DIAL_EDITOR), dialPaneConfig);
    if (!editor) return;
    if (list)
        editor->RefreshList(table);
    else if (table)
        editor->RefreshDialTable(false);
}

wxBitmap configFrame::GetBitmapResource(const wxString &) { return wxNullBitmap; }
wxIcon configFrame::GetIconResource(const wxString &) { return wxNullIcon; }
bool configFrame::ShowToolTips() { return true; }

// The handlers write straight into commGlobal as the user clicks; closing is the point where
// save_config, if one is set, is called.
void configFrame::OnCloseWindow(wxCloseEvent &event) {
    if (commGlobal.save_config) commGlobal.save_config();
    if (wxNotebook *b = book()) {
        int page = b->GetSelection();
        // GetSelection gives -1 when no page is selected; the page remembered before is then kept.
        if (page >= 0) lastBookSelection = page;
    }
    // Lets the default close handling go on and destroy the frame; without it the window would
    // stay open.
    event.Skip();
}

void configFrame::OnConfbookPageChanged(wxNotebookEvent &) { RefreshLayoutEditor(false, true); }

// Undoes nothing: Close sends a close event, so the settings are saved in OnCloseWindow as with
// any other way of closing.
void configFrame::OnCancel(wxCommandEvent &) { Close(false); }

// ---------------------------------------------------------------- View page

namespace {

// A code of 0 means "no change". Distance with item -1 gives 0 and keeps the old unit, while depth
// with item -1 gives 1 and stores meters.
void storeUnit(int id, int item) {
    const UnitRow *r = unitRow(id);
    int code = confUnitCode(id, item);
    if (r && code) commGlobal.conf.*r->field = code;
}

} // namespace

void configFrame::OnCunitsDepthSelected(wxCommandEvent &e) { storeUnit(ID_CUNITS_DEPTH, e.GetSelection()); }
void configFrame::OnCunitsHeightSelected(wxCommandEvent &e) { storeUnit(ID_CUNITS_HEIGHT, e.GetSelection()); }
void configFrame::OnCunitsDistanceSelected(wxCommandEvent &e) { storeUnit(ID_CUNITS_DISTANCE, e.GetSelection()); }
void configFrame::OnCunitsSpeedSelected(wxCommandEvent &e) { storeUnit(ID_CUNITS_SPEED, e.GetSelection()); }
void configFrame::OnCunitsClockSelected(wxCommandEvent &e) { storeUnit(ID_CUNITS_CLOCK, e.GetSelection()); }
void configFrame::OnCunitsTempSelected(wxCommandEvent &e) { storeUnit(ID_CUNITS_TEMP, e.GetSelection()); }
void configFrame::OnCunitsCompassSelected(wxCommandEvent &e) { storeUnit(ID_CUNITS_COMPASS, e.GetSelection()); }

void configFrame::OnCunitsLlSelected(wxCommandEvent &e) {
    storeUnit(ID_CUNITS_LL, e.GetSelection());
    // Comes after the store, so that an open alarm window is updated with the new format already
    // in place.
    if (alarmFrame *alarms = findAlarmFrame()) alarms->updateUnits();
}

void configFrame::OnCconfPaletteSelected(wxCommandEvent &e) {
    comm_global_st &g = commGlobal;
    // The index and the palette taken from it are set together and must stay in step; InitData
    // shows the index, so the list would otherwise name another palette than the one in use.
    g.palette_index = confPaletteIndex(e.GetSelection());
    g.palette = PalettesVTR.pal[g.palette_index];
    RefreshDialFrames();
    if (alarmFrame *alarms = findAlarmFrame()) alarms->SetInfoIcons();
}

void configFrame::OnCconfDweightUpdated(wxCommandEvent &e) {
    commGlobal.digit_weight = e.GetInt();
    RefreshDialFrames();
}

void configFrame::OnCconfDdbarsClick(wxCommandEvent &e) {
    // A ticked box clears the "no unlit segments" bit, hence the negation.
    setDisplayFlag(DF_NO_UNLIT_SEGMENTS, !e.IsChecked());
    RefreshDialFrames();
}

void configFrame::OnCconfAdshipClick(wxCommandEvent &e) {
    setDisplayFlag(DF_NO_SHIP_OUTLINE, !e.IsChecked());
    RefreshDialFrames();
}

void configFrame::OnCconfDdblinkClick(wxCommandEvent &e) { setDisplayFlag(DF_NO_COLON_BLINK, !e.IsChecked()); }

void configFrame::OnCconfCycleClick(wxCommandEvent &e) { setDisplayFlag(DF_CYCLE_WINDOWS, e.IsChecked()); }

// Five ticks make a second: 12 s is stored as 60, and InitData divides by 5 to show 12 again. A
// stored 27 shows as 5 and a stored 4000 as 600, but both stay as they are until the user changes
// the control.
void configFrame::OnCconfCycleSecUpdated(wxSpinEvent &e) { commGlobal.cycle_ticks = e.GetPosition() * 5; }

void configFrame::OnCconfKeymodsSelected(wxCommandEvent &e) {
    // As an unsigned number, "no selection" (-1) becomes very large, so the one test below turns
    // it away together with any item past 5.
    unsigned pair = (unsigned)e.GetSelection();
    if (pair > 5) return;
    // The hot keys are released before the pair changes and set up again after it, so that
    // commHotKeysInit finds the new pair.
    commHotKeysFree(false);
    commGlobal.hotkey_mods = (int32_t)pair;
    commHotKeysInit();
}

// ---------------------------------------------------------------- Data page

void configFrame::OnCdataClocksourceSelected(wxCommandEvent &e) {
    // Item 0 is "NMEA"; any other value clears the bit, which InitData shows as item 1, "Operating
    // System".
    nmeaFlagsSet(&commGlobal.conf, OPT_TIME_FROM_NMEA, e.GetSelection() == 0);
}

// Items 1 to 3 each leave one bit of the group set. Item 0 and "no selection" both take the
// default branch and clear the group.
void configFrame::OnCdataTruewindsogSelected(wxCommandEvent &e) {
    switch (e.GetSelection()) {
    case 1: setOptionGroup(kTrueWindBits, OPT_TRUEWIND_SOG_HDG); break;
    case 2:
        // The notice has only an OK button, so it informs but can't be declined. The old method
        // stays in force until it is dismissed, as the option is stored after it.
        wxMessageBox(mxMsgText(kWindNotice), "Wind Calculation Notice", wxOK | wxICON_INFORMATION, this);
        setOptionGroup(kTrueWindBits, OPT_TRUEWIND_SOG);
        break;
    case 3: setOptionGroup(kTrueWindBits, OPT_TRUEWIND_EXTERNAL); break;
    default: setOptionGroup(kTrueWindBits, 0); break;
    }
}

void configFrame::OnOdoResetClick(wxCommandEvent &) {
    if (wxMessageBox("Confirm Odometer Reset?", "Odometer Reset", wxYES_NO | wxICON_QUESTION, this) != wxYES) return;
    // Taken only after the question is answered, so the ship data is not locked while the dialog
    // waits for the user. The guard releases it at the end of the method.
    ShipLockGuard lock(&commGlobal.ship);
    commGlobal.ship.odometer = 0;
}

// The first click, whether it ticks or unticks the box, must pass the notice. Once it is accepted,
// DF_AP_ACCEPTED is set and later clicks go straight to the store at the end.
void configFrame::OnNmeaoutApClick(wxCommandEvent &e) {
    comm_global_st &g = commGlobal;
    auto *box = wxDynamicCast(control(ID_NMEAOUT_AP), wxCheckBox);
    wxWindow *wpt = control(ID_NMEAOUT_WPT);
    if (!(g.display_flags & DF_AP_ACCEPTED)) {
        auto *dlg = new licenseDialog(g.event_frame, ID_LICENSE_DIALOG, _("Software License Agreement"),
                                      wxDefaultPosition, wxSize(400, 600), wxCAPTION | wxTAB_TRAVERSAL);
        dlg->setLabels("Thank you for choosing Vantrel", "NMEA AP OUTPUT IS ONLY FOR INFORMATION PURPOSES!");
        dlg->setText(ap_disc_data, ap_disc_data_len, ap_disc_data_size);
        dlg->CentreOnScreen(wxBOTH);
        int answer = dlg->ShowModal();
        if (answer != ID_LICENSE_ACCEPT) {
            // The click has already ticked the box, so declining must take the tick back. SetValue
            // sends no event, so this handler is not entered again.
            if (box) box->SetValue(false);
            dlg->Destroy();
            // A file may carry the autopilot output switched on without the
            // notice accepted: declining then switches the output off too,
            // so that the unticked box is what the engine does.
            if (nmeaFlagsGet(&g.conf) & OPT_SEND_AUTOPILOT) {
                nmeaFlagsSet(&g.conf, OPT_SEND_AUTOPILOT, 0);
                if (wpt) wpt->Enable(false);
            }
            return;
        }
        // ShowModal only hides the dialog when it ends, so both the accepting and the declining
        // path must destroy it.
        dlg->Destroy();
        g.display_flags |= DF_AP_ACCEPTED;
    }
    nmeaFlagsSet(&g.conf, OPT_SEND_AUTOPILOT, e.IsChecked());
    // Reads the stored bit back, so that the waypoint choice follows the setting itself.
    if (wpt) wpt->Enable((nmeaFlagsGet(&g.conf) & OPT_SEND_AUTOPILOT) != 0);
}

// Works like the wind choice: the notice for item 2 comes before the store and can't be declined,
// and item 0 or no selection clears both bits.
void configFrame::OnNmeaoutWptSelected(wxCommandEvent &e) {
    switch (e.GetSelection()) {
    case 1: setOptionGroup(kWaypointBits, OPT_WPT_ALL_GC); break;
    case 2:
        wxMessageBox(mxMsgText(kApNotice), "AP Output Notice", wxOK | wxICON_INFORMATION, this);
        setOptionGroup(kWaypointBits, OPT_WPT_FIXED);
        break;
    default: setOptionGroup(kWaypointBits, 0); break;
    }
}

void configFrame::OnNmeaoutWplClick(wxCommandEvent &e) { nmeaFlagsSet(&commGlobal.conf, OPT_SEND_ROUTE, e.IsChecked()); }

// The slider position, 0 to 6, is stored as it is, and InitData puts it back unchanged; the same
// holds for the two below.
void configFrame::OnDampenCogUpdated(wxCommandEvent &e) { commGlobal.conf.damp_course = e.GetInt(); }
void configFrame::OnDampenHdgUpdated(wxCommandEvent &e) { commGlobal.conf.damp_heading = e.GetInt(); }
void configFrame::OnDampenWindUpdated(wxCommandEvent &e) { commGlobal.conf.damp_wind = e.GetInt(); }
