#include "comm/alarmframe.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clntdata.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/thread.h>

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include "comm/alarmicons.h"
#include "comm/alarmvalues.h"
#include "comm/commconfig.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/cportadd.h"
#include "comm/mxutil.h"
#include "comm/winroot.h"
#include "gps/nmea_config.h"
#include "gps/shipcom.h"
#include "gps/uictl.h"
#include "s57/navtext.h"
#include "s57/s57icons.h"
#include "s57/units.h"

namespace {

// Everything that differs between the six alarms.
struct alarm_def_st {
    ship_alarm_st ship_st::*record;
    int icon_id, light_id, status_id, dismiss_id;
    int off, notify, on1, on2;   // AlarmIcons slots; notify 0: none
    int info_icon;               // id in the info-icon sets
    uint32_t alarm_bit;          // alarm_flags bit switching it on, and its soundRequests bit
    uint32_t chime_bit;          // alarm_flags bit of notification by chime, 0 none
};

const alarm_def_st kAlarms[ALARM_COUNT] = {
    {&ship_st::alarm_arrival, ID_ARRIVAL_ICON, ID_ARRIVAL_LIGHT, ID_ARRIVAL_STATUS, ID_ARRIVAL_DISMISS,
     AI_ARRIVAL_OFF, AI_ARRIVAL_NOTIFY, AI_ARRIVAL_ON1, AI_ARRIVAL_ON2, 2, 0x1, 0x80},
    {&ship_st::alarm_depth, ID_DEPTH_ICON, ID_DEPTH_LIGHT, ID_DEPTH_STATUS, ID_DEPTH_DISMISS, AI_DEPTH_OFF, 0,
     AI_DEPTH_ON1, AI_DEPTH_ON2, 4, 0x8, 0},
    {&ship_st::alarm_anchor, ID_ANCHOR_ICON, ID_ANCHOR_LIGHT, ID_ANCHOR_STATUS, ID_ANCHOR_DISMISS, AI_ANCHOR_OFF, 0,
     AI_ANCHOR_ON1, AI_ANCHOR_ON2, 3, 0x4, 0},
    {&ship_st::alarm_xte, ID_XTE_ICON, ID_XTE_LIGHT, ID_XTE_STATUS, ID_XTE_DISMISS, AI_XTE_OFF, 0, AI_XTE_ON1,
     AI_XTE_ON2, 5, 0x2, 0},
    {&ship_st::alarm_cpa, ID_CPA_ICON, ID_CPA_LIGHT, ID_CPA_STATUS, ID_CPA_DISMISS, AI_CPA_OFF, 0, AI_CPA_ON1,
     AI_CPA_ON2, 6, 0x10, 0},
    {&ship_st::alarm_data, ID_DATA_ICON, ID_DATA_LIGHT, ID_DATA_STATUS, ID_DATA_DISMISS, AI_DATA_OFF,
     AI_DATA_NOTIFY, AI_DATA_ON1, AI_DATA_ON2, 7, 0x20, 0x800},
};

const int kBlinkPeriod = 5;

// Ship record change bits that tell the chart plotter about new limits.
const uint32_t kAnchorChanged = SHIP_F_ANCHOR_CONF, kCpaChanged = SHIP_F_CPA_CONF,
               kArrivalChanged = SHIP_F_ARRIVAL_CONF;

nmea_conf_st &conf() { return commGlobal.conf; }

template <class T>
T *control(wxWindow *w, int id)
{
    return wxDynamicCast(w->FindWindow(id), T);
}

// The spin control of the TCPA minutes. The toolkit reads its text when the
// field is left, Return is pressed or an arrow is clicked, and takes the
// value it reads: `reading` gives that value, so that a text that is no
// value leaves the value the spin has.
class tcpaSpin : public wxSpinCtrl {
public:
    using wxSpinCtrl::wxSpinCtrl;
    std::function<double(const wxString &text)> reading;
    GTKInputResult GTKInput(double *value) const override
    {
        if (!reading) return wxSpinCtrl::GTKInput(value);
        *value = reading(GetTextValue());
        return GTKInput_Converted;
    }
};

GtkEditable *spinEditable(wxSpinCtrl *spin) { return GTK_EDITABLE(spin->GetHandle()); }

// Selects from..to in the spin's text (from == to: the insertion point).
void selectLimField(wxSpinCtrl *spin, long from, long to)
{
    if (from == to) gtk_editable_set_position(spinEditable(spin), (gint)from);
    else gtk_editable_select_region(spinEditable(spin), (gint)from, (gint)to);
}

// The toolkit's paste into the spin control goes to the window as the text
// fields' paste event does.
void onSpinPaste(GtkWidget *widget, gpointer data)
{
    wxWindow *spin = static_cast<wxWindow *>(data);
    wxClipboardTextEvent paste(wxEVT_TEXT_PASTE, spin->GetId());
    paste.SetEventObject(spin);
    if (spin->HandleWindowEvent(paste)) g_signal_stop_emission_by_name(widget, "paste-clipboard");
}

// The text in lines no wider than `width` on the window: broken at blanks,
// and inside a word that is wider than a line by itself.
wxString breakLines(const wxWindow *window, const wxString &text, int width)
{
    auto fits = [&](const wxString &s) { return window->GetTextExtent(s).x <= width; };
    wxString out, line;
    for (const wxString &word : wxSplit(text, ' ', '\0')) {
        wxString longer = line.empty() ? word : line + ' ' + word;
        if (fits(longer)) {
            line = longer;
            continue;
        }
        if (!line.empty()) out += line + '\n';
        line = word;
        while (line.length() > 1 && !fits(line)) {
            size_t n = 1;
            while (n + 1 < line.length() && fits(line.Left(n + 1))) n++;
            out += line.Left(n) + '\n';
            line = line.Mid(n);
        }
    }
    return out + line;
}

// What a status control keeps besides its label: the whole text, the
// heights of one line and of the two lines every row has room for, and the
// width the control last had on screen (0 before it first had one). The
// toolkit lays out a page only while its window is shown: a hidden window's
// controls have passing widths, at which no text is measured.
struct StatusRoom : public wxClientData {
    wxString text;
    int line = 0;
    int base = 0;
    int width = 0;
    // The height of the lines the control shows now; the toolkit's own
    // measure of a control is never below the size it has.
    int need(const wxStaticText *status) const
    {
        const int lines = 1 + (int)status->GetLabel().Freq('\n');
        return base + std::max(0, lines - 2) * (base - line);
    }
};

StatusRoom *roomOf(wxStaticText *status) { return static_cast<StatusRoom *>(status->GetClientObject()); }

// Shows the text in lines that fit the row: at the width it has now while
// its window is shown, else at the width it last had on screen, and whole
// while it never had one. The label is taken as it stands ('&' included).
void breakStatus(wxStaticText *status)
{
    StatusRoom *room = roomOf(status);
    if (!room) return;
    const int width = status->GetClientSize().x;
    if (width > 0 && wxGetTopLevelParent(status)->IsShown()) room->width = width;
    const wxString shown = room->width > 0 ? breakLines(status, room->text, room->width) : room->text;
    if (shown != status->GetLabelText()) status->SetLabelText(shown);
}

// Whether the window is to be laid out only once it is restored: while the
// toolkit takes it for iconised (from the window manager's iconising until
// the news of its restoring has come back to the application, also after an
// alarm has asked for it again) the toolkit reports no client area, and a
// layout would give every control a size of nothing. The window, which the
// sailor cannot resize, would then come back as small as its controls.
bool laidOutLater(wxWindow *frame)
{
    const auto *tlw = wxDynamicCast(frame, wxTopLevelWindow);
    return tlw && tlw->IsIconized();
}

// The borders of the window's sizers as they were built, and by how many
// pixels each is narrowed now (down to none). On a screen whose work area
// is lower than the window as built (a 7-inch display with a panel), the
// borders are narrowed as far as it takes for every control to show in the
// height there is; where the window fits, they are as built. Kept by the
// window's panel.
struct Spacing : public wxClientData {
    std::vector<std::pair<wxSizerItem *, int>> built;
    int widest = 0;
    int narrowed = 0;
};

void collectBorders(wxSizer *sizer, Spacing *spacing)
{
    if (!sizer) return;
    for (wxSizerItemList::compatibility_iterator node = sizer->GetChildren().GetFirst(); node;
         node = node->GetNext()) {
        wxSizerItem *item = node->GetData();
        if (item->GetBorder() > 0) {
            spacing->built.emplace_back(item, item->GetBorder());
            spacing->widest = std::max(spacing->widest, item->GetBorder());
        }
        collectBorders(item->GetSizer(), spacing);
    }
}

Spacing *spacingOf(wxWindow *frame)
{
    wxWindow *panel = frame->FindWindow(ID_ALARM_PANEL);
    return panel ? static_cast<Spacing *>(panel->GetClientObject()) : nullptr;
}

// The windows whose sizers hold the borders: each is laid out anew when
// they change.
const int kSpacedWindows[] = {ID_ALARM_PANEL, ID_ALARM_PAGE, ID_ALARM_SETTINGS_PAGE};

// The client size the layout asks for with every border narrowed by `by`.
wxSize fittingNarrowedBy(wxWindow *frame, Spacing *spacing, int by)
{
    if (spacing && spacing->narrowed != by) {
        for (const auto &item : spacing->built) item.first->SetBorder(std::max(0, item.second - by));
        spacing->narrowed = by;
        for (int id : kSpacedWindows)
            if (wxWindow *w = frame->FindWindow(id)) w->InvalidateBestSize();
    }
    return frame->GetSizer()->GetMinSize();
}

// The client size the layout asks for, with the borders as built where that
// is no higher than `height`, else narrowed as little as makes it so (as far
// as they go).
wxSize fittingWithin(wxWindow *frame, Spacing *spacing, int height)
{
    wxSize fit = fittingNarrowedBy(frame, spacing, 0);
    for (int by = 1; spacing && fit.y > height && by <= spacing->widest; by++)
        fit = fittingNarrowedBy(frame, spacing, by);
    return fit;
}

// Makes every status row as high as its text needs at the row's width, two
// lines at least, and the window as high as its rows. While the window is
// shown, rows and window only grow, so that nothing jumps as texts come and
// go; while it is hidden they take what the texts need, so that the window
// opens at its laid-out size. Where the work area is lower than that size
// with the window's decorations, the window is as high as the work area
// holds, its borders narrowed so that the layout fits in that height.
void fitStatusRows(wxWindow *frame)
{
    if (frame->IsBeingDeleted() || laidOutLater(frame)) return;
    Spacing *spacing = spacingOf(frame);
    const bool shown = frame->IsShown();
    bool changed = false;
    for (const alarm_def_st &d : kAlarms) {
        wxStaticText *status = wxDynamicCast(frame->FindWindow(d.status_id), wxStaticText);
        StatusRoom *room = status ? roomOf(status) : nullptr;
        if (!room) continue;
        breakStatus(status);
        if (room->width <= 0) continue;
        const int want = room->need(status);
        const wxSize least = status->GetMinSize();
        if (want == least.y || (shown && want < least.y)) continue;
        status->SetMinSize(wxSize(least.x, want));
        status->InvalidateBestSize();
        changed = true;
    }
    if (!frame->GetSizer()) return;
    const wxSize room = mxWindowRoomInWorkArea(frame);
    const int height = room.y > 0 ? room.y : INT_MAX;
    const int narrowed = spacing ? spacing->narrowed : 0;
    const wxSize fit = fittingWithin(frame, spacing, height);
    const wxSize now = frame->GetClientSize();
    wxSize size = shown ? wxSize(std::max(now.x, fit.x), std::max(now.y, fit.y)) : fit;
    // Narrowed, the window takes the whole height there is, and the width
    // of the narrowed layout; else no more height than there is.
    const bool spaced = spacing && spacing->narrowed != narrowed;
    if (spaced) size.x = fit.x;
    if (spacing && spacing->narrowed > 0) size.y = std::max(height, fit.y);
    else size.y = std::min(size.y, std::max(height, fit.y));
    if (!changed && !spaced && size == now) return;
    frame->SetMinClientSize(fit);
    if (size != now) mxWindowResizeInWorkArea(frame, size);
    frame->Layout();
    for (int id : kSpacedWindows)
        if (wxWindow *w = frame->FindWindow(id); w && (spaced || id == ID_ALARM_PAGE)) w->Layout();
}

// The window manager has announced the window's decorations (it framed the
// window, or answered a request for them): the height the work area holds
// is known now.
gboolean onFrameExtents(GtkWidget *, GdkEventProperty *event, gpointer data)
{
    if (event->state == GDK_PROPERTY_NEW_VALUE && event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) {
        wxWindow *frame = static_cast<wxWindow *>(data);
        frame->CallAfter([frame] { fitStatusRows(frame); });
    }
    return FALSE;
}

// The work area changed (a window manager that came took on the task bar,
// a panel came or went): each alarm window takes the height it holds now,
// after the events under way.
void onWorkAreaChange(const win_root_event_st *e, void *)
{
    if (!e || e->event->type != PropertyNotify) return;
    Display *dpy = winRootDisplay();
    static const Atom workarea = XInternAtom(dpy, "_NET_WORKAREA", False);
    const XPropertyEvent &p = e->event->xproperty;
    if (p.atom != workarea || p.window != DefaultRootWindow(dpy)) return;
    for (wxWindow *w : wxTopLevelWindows)
        if (auto *alarms = dynamic_cast<alarmFrame *>(w))
            if (!alarms->IsBeingDeleted()) alarms->CallAfter([alarms] { fitStatusRows(alarms); });
}

// After the layout pass or the tick under way: a size event comes in the
// middle of one.
void fitStatusRowsSoon(wxStaticText *status)
{
    wxWindow *frame = wxGetTopLevelParent(status);
    if (frame) frame->CallAfter([frame] { fitStatusRows(frame); });
}

void showStatus(wxStaticText *status, const wxString &text)
{
    StatusRoom *room = roomOf(status);
    if (!room) return;
    room->text = text;
    breakStatus(status);
    fitStatusRowsSoon(status);
}

void onStatusSize(wxSizeEvent &event)
{
    auto *status = wxDynamicCast(event.GetEventObject(), wxStaticText);
    if (status && roomOf(status)) {
        breakStatus(status);
        fitStatusRowsSoon(status);
    }
    event.Skip();
}

ship_st &ship() { return commGlobal.ship; }

// Stores under the ship mutex and sets `changed` (0: none) in the same
// critical section.
template <class F>
void underShipLock(uint32_t changed, F store)
{
    ShipLockGuard g(&ship());
    store();
    ship().flags |= changed;
}

// alarm_flags: clear `clear`, then set `set`, under the ship mutex.
void setAlarmFlags(uint32_t set, uint32_t clear)
{
    underShipLock(0, [&] { conf().alarm_flags = (conf().alarm_flags & ~clear) | set; });
}

// The anchor fields as one consistent view (the chart-plotter link writes
// them from its own thread).
struct anchor_view_st {
    uint32_t flags;
    double lon, lat, radius;
};
anchor_view_st readAnchor()
{
    ShipLockGuard g(shipLockHeld(&ship()) ? nullptr : &ship());
    return anchor_view_st{conf().alarm_flags, conf().anchor_lon, conf().anchor_lat, conf().anchor_radius};
}

const char *const kPosSymbols[3] = {"\xC2\xB0", nullptr, nullptr};

wxArrayString distanceItems()
{
    wxArrayString a;
    a.Add(_("Nautical Miles"));
    a.Add(_("Statute Miles"));
    a.Add(_("Kilometers"));
    a.Add(_("Meters"));
    a.Add(_("Feet"));
    return a;
}

wxArrayString feetMeters()
{
    wxArrayString a;
    a.Add(_("Feet"));
    a.Add(_("Meters"));
    return a;
}

wxArrayString items(std::initializer_list<const char *> texts)
{
    wxArrayString a;
    for (const char *t : texts) a.Add(wxGetTranslation(t));
    return a;
}

// The info icon of an alarm in the colour scheme's set (the first scheme's
// above 3), with the enabled ring over it when asked; NULL when none is made.
wxBitmap *alarmInfoBitmap(int palette_index, int icon, bool ring)
{
    icon_set_st *set = VTRIcons[palette_index >= 0 && palette_index <= 3 ? palette_index : 0];
    if (!set) return nullptr;
    return ring ? S57IconCombine2Bitmap(set, icon, INFO_ICON_RING, true) : S57Icon2Bitmap(set, icon, true);
}

// Before every save of the configuration, on the GUI thread: each alarm
// window puts in the values still being typed, so that the file holds what
// the user sees.
void commitTypedLimits()
{
    if (!wxThread::IsMain()) return;
    for (wxWindow *w : wxTopLevelWindows)
        if (auto *alarms = dynamic_cast<alarmFrame *>(w))
            if (!alarms->IsBeingDeleted()) alarms->CommitLimTexts();
}

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(alarmFrame, wxFrame);

// clang-format off
wxBEGIN_EVENT_TABLE(alarmFrame, wxFrame)
    EVT_CLOSE(alarmFrame::OnCloseWindow)
    EVT_KEY_DOWN(alarmFrame::OnKeyDown)
    EVT_BUTTON(ID_ARRIVAL_DISMISS, alarmFrame::OnAlarmArrivalButtonClick)
    EVT_BUTTON(ID_XTE_DISMISS, alarmFrame::OnAlarmXteButtonClick)
    EVT_BUTTON(ID_DEPTH_DISMISS, alarmFrame::OnAlarmDepthButtonClick)
    EVT_BUTTON(ID_CPA_DISMISS, alarmFrame::OnAlarmCpaButtonClick)
    EVT_BUTTON(ID_ANCHOR_DISMISS, alarmFrame::OnAlarmAnchorButtonClick)
    EVT_BUTTON(ID_DATA_DISMISS, alarmFrame::OnAlarmDataButtonClick)
    EVT_CHOICE(ID_LIM_ARRIVAL_NOTIFY, alarmFrame::OnLimArrivalNotifySelected)
    EVT_CHOICE(ID_LIM_ARRIVAL_NEXT, alarmFrame::OnLimArrivalNextSelected)
    EVT_TEXT(ID_LIM_ARRIVAL_DIST, alarmFrame::OnLimValueTextUpdated)
    EVT_CHOICE(ID_LIM_ARRIVAL_UNITS, alarmFrame::OnLimUnitsSelected)
    EVT_CHOICE(ID_LIM_ARRIVAL_MODE, alarmFrame::OnLimArrivalModeSelected)
    EVT_CHECKBOX(ID_LIM_DEPTH_ALARM, alarmFrame::OnLimDepthAlarmClick)
    EVT_TEXT(ID_LIM_MINDEPTH, alarmFrame::OnLimValueTextUpdated)
    EVT_CHOICE(ID_LIM_DEPTH_UNITS, alarmFrame::OnLimUnitsSelected)
    EVT_TEXT(ID_LIM_DRAFT, alarmFrame::OnLimValueTextUpdated)
    EVT_TEXT(ID_LIM_SNDOFFT, alarmFrame::OnLimValueTextUpdated)
    EVT_CHOICE(ID_LIM_SNDOFFT_FROM, alarmFrame::OnLimSndofftFromSelected)
    EVT_CHECKBOX(ID_LIM_ANCHOR_ALARM, alarmFrame::OnLimAnchorAlarmClick)
    EVT_TEXT(ID_LIM_ANCHOR_DIST, alarmFrame::OnLimValueTextUpdated)
    EVT_CHOICE(ID_LIM_ANCHOR_UNITS, alarmFrame::OnLimUnitsSelected)
    EVT_BUTTON(ID_LIM_ANCHOR_SET, alarmFrame::OnLimAnchorSetClick)
    EVT_CHECKBOX(ID_LIM_XTE_ALARM, alarmFrame::OnLimXteAlarmClick)
    EVT_TEXT(ID_LIM_XTE_DIST, alarmFrame::OnLimValueTextUpdated)
    EVT_CHOICE(ID_LIM_XTE_UNITS, alarmFrame::OnLimUnitsSelected)
    EVT_CHECKBOX(ID_LIM_CPA_ALARM, alarmFrame::OnLimCpaAlarmClick)
    EVT_TEXT(ID_LIM_CPA, alarmFrame::OnLimValueTextUpdated)
    EVT_CHOICE(ID_LIM_CPA_UNITS, alarmFrame::OnLimUnitsSelected)
    EVT_SPINCTRL(ID_LIM_TCPA, alarmFrame::OnLimTcpaUpdated)
    EVT_TEXT(ID_LIM_TCPA, alarmFrame::OnLimValueTextUpdated)
    EVT_CHOICE(ID_LIM_DIM_UNITS, alarmFrame::OnLimUnitsSelected)
    EVT_TEXT(ID_LIM_BOW, alarmFrame::OnLimValueTextUpdated)
    EVT_TEXT(ID_LIM_STERN, alarmFrame::OnLimValueTextUpdated)
    EVT_TEXT(ID_LIM_PORT, alarmFrame::OnLimValueTextUpdated)
    EVT_TEXT(ID_LIM_STBD, alarmFrame::OnLimValueTextUpdated)
    EVT_TEXT(ID_LIM_IGNORE_MMSI, alarmFrame::OnLimValueTextUpdated)
    EVT_CHOICE(ID_LIM_DATA_ALARM, alarmFrame::OnLimDataAlarmSelected)
    EVT_CHECKBOX(ID_ALARM_ONTOP, alarmFrame::OnAlarmsOntopClick)
    EVT_MENU(ID_COMM_CLOSE, alarmFrame::OnCancel)
wxEND_EVENT_TABLE()
// clang-format on

alarmFrame::alarmFrame() { Init(); }

alarmFrame::alarmFrame(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                       const wxSize &size, long style)
{
    Init();
    Create(parent, id, caption, pos, size, style);
}

alarmFrame::~alarmFrame()
{
    // The fields and the notebook may still lose the focus or change while
    // the window goes, when nothing of this class is left to handle it.
    for (int id : alarmLimits::ids()) {
        wxWindow *w = FindWindow(id);
        if (!w) continue;
        w->Unbind(wxEVT_KEY_DOWN, &alarmFrame::OnLimValueKeyDown, this);
        w->Unbind(wxEVT_CHAR, &alarmFrame::OnLimValueChar, this);
        w->Unbind(wxEVT_TEXT_PASTE, &alarmFrame::OnLimValuePaste, this);
        w->Unbind(wxEVT_KILL_FOCUS, &alarmFrame::OnLimValueKillFocus, this);
        if (auto *spin = dynamic_cast<tcpaSpin *>(w)) {
            spin->reading = nullptr;
            g_signal_handlers_disconnect_by_data(spin->GetHandle(), spin);
        }
    }
    if (wxWindow *book = FindWindow(ID_ALARM_NOTEBOOK))
        book->Unbind(wxEVT_NOTEBOOK_PAGE_CHANGED, &alarmFrame::OnBookPageChanged, this);
    alarmSound.reset();
    chimeSound.reset();
}

void alarmFrame::Init()
{
    memset(blinks, 0, sizeof blinks);
    memset(textSeq, 0, sizeof textSeq);
    memset(eventSeq, 0, sizeof eventSeq);
    alarmSound.reset();
    chimeSound.reset();
    soundRequests = 0;
    alarmPlaying = false;
    settingsChanged = false;
    ready = false;
    puttingLim = false;
    alarmLimits::view_st view;
    view.put = [this](int id, const alarm_limit_text_st &text) { PutLimText(id, text); };
    view.waterline = [this] {
        wxChoice *from = control<wxChoice>(this, ID_LIM_SNDOFFT_FROM);
        return from && from->GetSelection() == 1;
    };
    view.stored = [this](int) { settingsChanged = true; };
    limits = std::make_unique<alarmLimits>(conf(), ship(), std::move(view));
    // Once an entry has ended, the focus has gone where it goes (another
    // field, another window) only after the toolkit's focus change.
    limits->entryEnded = [this](int id) {
        if (alarmsPageDue && !IsBeingDeleted()) CallAfter([this, id] { ShowAlarmsPageAfterEntry(id); });
    };
    alarmsPageDue = false;
}

bool alarmFrame::Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                        const wxSize &size, long style)
{
    if (!wxFrame::Create(parent, id, caption, pos, size, style, wxT("frame"))) return false;
    CreateControls();
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    // On the screen, not on the parent: that is the hidden event frame. The
    // frame is centred, title bar included, once it is known.
    mxWindowKeepInWorkArea(this, true);
    wxAcceleratorEntry accel(wxACCEL_CMD, 'W', ID_COMM_CLOSE);
    wxAcceleratorTable table(1, &accel);
    SetAcceleratorTable(table);
    // A click on the title bar of the window that came up by itself gives the
    // keyboard to the tabs: its keys then work, and none presses a button.
    winSetRestingControl(FindWindow(ID_ALARM_NOTEBOOK));
    // Its Tab and Space would press a Dismiss button: the window takes the
    // keyboard only at the sailor's act on it, and holds it off again once
    // he has gone to another window.
    winHoldTheKeyboardOffOnceLeft(this);
    InitAlarmViews();
    InitValues();
    commConfigSetBeforeSave(commitTypedLimits);
    // Hidden, the window takes the size its status rows need now, so that it
    // opens at its laid-out size, and the windows that floated to stay above
    // it are ordinary again.
    Bind(wxEVT_SHOW, [this](wxShowEvent &event) {
        if (!event.IsShown()) {
            // Not while the window goes: nothing of this class is left then.
            if (auto *self = wxDynamicCast(event.GetEventObject(), alarmFrame)) self->CommitLimTexts();
            fitStatusRows(this);
            commSinkWindowsAbove();
        }
        event.Skip();
    });
    // Restored, the window fits the rows to the texts that came meanwhile.
    Bind(wxEVT_ICONIZE, [this](wxIconizeEvent &event) {
        if (!event.IsIconized()) CallAfter([this] { fitStatusRows(this); });
        event.Skip();
    });
    // The window takes the height the work area holds as soon as the
    // decorations the window manager puts around it are known: asked for
    // now, long before an alarm first brings the window up, and announced
    // again whenever the window manager frames it.
    if (GtkWidget *widget = winGtkWindowOf(this)) {
        gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
        g_signal_connect(widget, "property-notify-event", G_CALLBACK(onFrameExtents), this);
    }
    mxWindowAskForDecorations(this);
    static bool watching = false;
    if (!watching && winRootStart()) {
        watching = true;
        winRootWatch(onWorkAreaChange, nullptr);
    }
    ready = true;
    return true;
}

// ------------------------------------------------------------------ controls

static wxStaticText *label(wxWindow *parent, const char *text)
{
    return new wxStaticText(parent, wxID_STATIC, wxGetTranslation(text));
}

void alarmFrame::CreateControls()
{
    wxBoxSizer *frameSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(frameSizer);
    wxPanel *panel = new wxPanel(this, ID_ALARM_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    wxBoxSizer *panelSizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(panelSizer);

    wxNotebook *book = new wxNotebook(panel, ID_ALARM_NOTEBOOK);
    panelSizer->Add(book, 1, wxEXPAND | wxALL, 5);
    CreateAlarmsPage(book);
    CreateSettingsPage(book);

    // Below the pages.
    wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    wxCheckBox *ontop = new wxCheckBox(panel, ID_ALARM_ONTOP, _("Stay On Top"));
    ontop->SetValue(false);
    bottom->Add(ontop, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);

    auto *spacing = new Spacing;
    for (int id : kSpacedWindows)
        if (wxWindow *w = FindWindow(id)) collectBorders(w->GetSizer(), spacing);
    panel->SetClientObject(spacing);
}

// Page 0: the six alarms, each a group of info icon, light, status text and
// Dismiss button.
void alarmFrame::CreateAlarmsPage(wxNotebook *book)
{
    wxPanel *alarms = new wxPanel(book, ID_ALARM_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxFlexGridSizer *grid = new wxFlexGridSizer(3, 2, 0, 0);
    // The groups share the page's width: the status texts get the room.
    grid->AddGrowableCol(0, 1);
    grid->AddGrowableCol(1, 1);
    alarms->SetSizer(grid);
    struct {
        const char *title;
        int alarm;
    } const groups[] = {{"Arrival", ALARM_ARRIVAL}, {"XTE", ALARM_XTE},   {"Depth", ALARM_DEPTH},
                        {"CPA (Proximity)", ALARM_CPA}, {"Anchor", ALARM_ANCHOR}, {"Data Input", ALARM_DATA}};
    for (const auto &g : groups) {
        const alarm_def_st &d = kAlarms[g.alarm];
        wxStaticBox *box = new wxStaticBox(alarms, wxID_ANY, wxGetTranslation(g.title));
        wxStaticBoxSizer *bs = new wxStaticBoxSizer(box, wxVERTICAL);
        grid->Add(bs, 0, wxEXPAND | wxALL, 5);
        wxBoxSizer *top = new wxBoxSizer(wxHORIZONTAL);
        bs->Add(top, 0, wxEXPAND | wxALL, 2);
        top->Add(new wxStaticBitmap(alarms, d.icon_id, wxNullBitmap, wxDefaultPosition, wxSize(56, 56)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 2);
        top->AddStretchSpacer(1);
        top->Add(new wxStaticBitmap(alarms, d.light_id, wxNullBitmap, wxDefaultPosition, wxSize(200, 50)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 2);
        wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
        bs->Add(bottom, 0, wxEXPAND | wxALL, 2);
        // The text takes the row's width left of the button and keeps its
        // size when the text changes: a long one breaks into lines (and
        // again when the row's width changes).
        wxStaticText *status = new wxStaticText(alarms, d.status_id, wxT("   "), wxDefaultPosition,
                                                wxDefaultSize, wxST_NO_AUTORESIZE);
        // Two lines of room: an engine text has at most 31 bytes. The width
        // comes from the row alone, never from the text shown.
        auto *room = new StatusRoom;
        status->SetLabel(wxT("Ag"));
        status->InvalidateBestSize();
        room->line = status->GetBestSize().y;
        status->SetLabel(wxT("Ag\nAg"));
        status->InvalidateBestSize();
        status->SetMinSize(status->GetBestSize());
        room->base = status->GetMinSize().y;
        status->SetLabel(wxT("   "));
        room->text = status->GetLabel();
        status->SetClientObject(room);
        status->Bind(wxEVT_SIZE, onStatusSize);
        bottom->Add(status, 1, wxALIGN_CENTER_VERTICAL | wxALL, 2);
        bottom->Add(new wxButton(alarms, d.dismiss_id, _("Dismiss")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    }
    book->AddPage(alarms, _("Alarms"));
}

// Page 1: the alarm limits and modes, in two columns of groups.
void alarmFrame::CreateSettingsPage(wxNotebook *book)
{
    wxPanel *page = new wxPanel(book, ID_ALARM_SETTINGS_PAGE, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxNO_BORDER);
    wxBoxSizer *cols = new wxBoxSizer(wxHORIZONTAL);
    page->SetSizer(cols);
    wxBoxSizer *left = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer *right = new wxBoxSizer(wxVERTICAL);
    cols->Add(left, 1, wxEXPAND | wxALL, 2);
    cols->Add(right, 1, wxEXPAND | wxALL, 2);
    auto group = [&](wxBoxSizer *col, const char *title) {
        wxStaticBoxSizer *s = new wxStaticBoxSizer(new wxStaticBox(page, wxID_ANY, wxGetTranslation(title)), wxVERTICAL);
        col->Add(s, 0, wxEXPAND | wxALL, 4);
        return s;
    };
    const wxSize field(54, -1);
    const long cv = wxALIGN_CENTER_VERTICAL | wxALL;

    // Arrival.
    wxStaticBoxSizer *arr = group(left, "Arrival");
    wxFlexGridSizer *ag1 = new wxFlexGridSizer(2, 2, 0, 0);
    arr->Add(ag1, 0, wxEXPAND);
    ag1->Add(label(page, "Arrival Notification:"), 0, cv, 3);
    ag1->Add(new wxChoice(page, ID_LIM_ARRIVAL_NOTIFY, wxDefaultPosition, wxDefaultSize,
                          items({"Chime", "Alarm", "None"})), 0, cv, 3);
    ag1->Add(label(page, "Next on Arrival:"), 0, cv, 3);
    ag1->Add(new wxChoice(page, ID_LIM_ARRIVAL_NEXT, wxDefaultPosition, wxDefaultSize,
                          items({"Automatic", "Alarm Dismiss", "None"})), 0, cv, 3);
    wxFlexGridSizer *ag2 = new wxFlexGridSizer(2, 2, 0, 0);
    ag2->AddGrowableCol(1);
    arr->Add(ag2, 0, wxEXPAND);
    ag2->Add(label(page, "Arrival Distance:"), 0, cv, 3);
    wxBoxSizer *adr = new wxBoxSizer(wxHORIZONTAL);
    ag2->Add(adr, 0, wxEXPAND);
    adr->Add(new wxTextCtrl(page, ID_LIM_ARRIVAL_DIST, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    adr->Add(new wxChoice(page, ID_LIM_ARRIVAL_UNITS, wxDefaultPosition, wxDefaultSize, distanceItems()), 0, cv, 3);
    ag2->Add(label(page, "Arrival Mode:"), 0, cv, 3);
    ag2->Add(new wxChoice(page, ID_LIM_ARRIVAL_MODE, wxDefaultPosition, wxDefaultSize,
                          items({"Distance (Circle)", "CPA (Perpendicular)"})), 0, cv, 3);

    // Depth.
    wxStaticBoxSizer *dep = group(left, "Depth");
    dep->Add(new wxCheckBox(page, ID_LIM_DEPTH_ALARM, _("Minimum Depth Alarm")), 0, wxALL, 3);
    wxFlexGridSizer *dg = new wxFlexGridSizer(3, 3, 0, 0);
    dep->Add(dg, 0, wxEXPAND);
    dg->Add(label(page, "Minimum Depth:"), 0, cv, 3);
    dg->Add(new wxTextCtrl(page, ID_LIM_MINDEPTH, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    dg->Add(new wxChoice(page, ID_LIM_DEPTH_UNITS, wxDefaultPosition, wxDefaultSize, feetMeters()), 0, cv, 3);
    dg->Add(label(page, "Vessel Draft:"), 0, cv, 3);
    dg->Add(new wxTextCtrl(page, ID_LIM_DRAFT, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    dg->Add(5, 5);
    dg->Add(label(page, "Transducer Offset:"), 0, cv, 3);
    dg->Add(new wxTextCtrl(page, ID_LIM_SNDOFFT, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    dg->Add(new wxChoice(page, ID_LIM_SNDOFFT_FROM, wxDefaultPosition, wxDefaultSize, items({"Keel", "Waterline"})),
            0, cv, 3);

    // Anchor.
    wxStaticBoxSizer *anc = group(left, "Anchor");
    anc->Add(new wxCheckBox(page, ID_LIM_ANCHOR_ALARM, _("Anchor Alarm")), 0, wxALL, 3);
    wxBoxSizer *ar = new wxBoxSizer(wxHORIZONTAL);
    anc->Add(ar, 0, wxEXPAND);
    ar->Add(label(page, "Anchor Swing Radius:"), 0, cv, 3);
    ar->Add(new wxTextCtrl(page, ID_LIM_ANCHOR_DIST, wxEmptyString, wxDefaultPosition, wxSize(55, -1)), 0, cv, 3);
    ar->Add(new wxChoice(page, ID_LIM_ANCHOR_UNITS, wxDefaultPosition, wxDefaultSize, feetMeters()), 0, cv, 3);
    wxBoxSizer *ap = new wxBoxSizer(wxHORIZONTAL);
    anc->Add(ap, 0, wxEXPAND);
    ap->Add(label(page, "Lat/Lon:"), 0, cv, 3);
    ap->Add(new wxTextCtrl(page, ID_LIM_ANCHOR_LAT, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY),
            1, cv, 3);
    ap->Add(new wxTextCtrl(page, ID_LIM_ANCHOR_LON, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY),
            1, cv, 3);
    ap->Add(new wxButton(page, ID_LIM_ANCHOR_SET, _("Set"), wxDefaultPosition, wxSize(45, -1)), 0, cv, 3);

    // XTE.
    wxStaticBoxSizer *xte = group(right, "XTE");
    xte->Add(new wxCheckBox(page, ID_LIM_XTE_ALARM, _("XTE Alarm")), 0, wxALL, 3);
    wxBoxSizer *xr = new wxBoxSizer(wxHORIZONTAL);
    xte->Add(xr, 0, wxEXPAND);
    xr->Add(label(page, "XTE Distance:"), 0, cv, 3);
    xr->Add(new wxTextCtrl(page, ID_LIM_XTE_DIST, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    xr->Add(new wxChoice(page, ID_LIM_XTE_UNITS, wxDefaultPosition, wxDefaultSize, distanceItems()), 0, cv, 3);

    // CPA.
    wxStaticBoxSizer *cpa = group(right, "CPA (Proximity)");
    cpa->Add(new wxCheckBox(page, ID_LIM_CPA_ALARM, _("CPA/Proximity Alarm")), 0, wxALL, 3);
    wxFlexGridSizer *cg = new wxFlexGridSizer(2, 3, 0, 0);
    cpa->Add(cg, 0, wxEXPAND);
    cg->Add(label(page, "Minimal CPA:"), 0, cv, 3);
    cg->Add(new wxTextCtrl(page, ID_LIM_CPA, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    cg->Add(new wxChoice(page, ID_LIM_CPA_UNITS, wxDefaultPosition, wxDefaultSize, distanceItems()), 0, cv, 3);
    cg->Add(label(page, "TCPA:"), 0, cv, 3);
    tcpaSpin *tcpa = new tcpaSpin(page, ID_LIM_TCPA, wxT("10"), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 60, 10);
    cg->Add(tcpa, 0, cv, 3);
    cg->Add(label(page, "Minutes"), 0, cv, 3);
    wxBoxSizer *vr = new wxBoxSizer(wxHORIZONTAL);
    cpa->Add(vr, 0, wxEXPAND);
    vr->Add(label(page, "Vessel Dimensions:"), 0, cv, 3);
    vr->Add(new wxChoice(page, ID_LIM_DIM_UNITS, wxDefaultPosition, wxDefaultSize, feetMeters()), 0, cv, 3);
    wxFlexGridSizer *dims = new wxFlexGridSizer(2, 4, 0, 0);
    cpa->Add(dims, 0, wxEXPAND);
    dims->Add(label(page, "To bow:"), 0, cv, 3);
    dims->Add(new wxTextCtrl(page, ID_LIM_BOW, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    dims->Add(label(page, "To stern:"), 0, cv, 3);
    dims->Add(new wxTextCtrl(page, ID_LIM_STERN, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    dims->Add(label(page, "To port:"), 0, cv, 3);
    dims->Add(new wxTextCtrl(page, ID_LIM_PORT, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    dims->Add(label(page, "To stbd.:"), 0, cv, 3);
    dims->Add(new wxTextCtrl(page, ID_LIM_STBD, wxEmptyString, wxDefaultPosition, field), 0, cv, 3);
    wxBoxSizer *mr = new wxBoxSizer(wxHORIZONTAL);
    cpa->Add(mr, 0, wxEXPAND);
    mr->Add(label(page, "Ignore MMSI:"), 0, cv, 3);
    mr->Add(new wxTextCtrl(page, ID_LIM_IGNORE_MMSI, wxEmptyString), 1, cv, 3);

    // Data input.
    wxStaticBoxSizer *dat = group(right, "Data Input");
    wxBoxSizer *dr = new wxBoxSizer(wxHORIZONTAL);
    dat->Add(dr, 0, wxEXPAND);
    dr->Add(label(page, "Lost Data Alarm:"), 0, cv, 3);
    dr->Add(new wxChoice(page, ID_LIM_DATA_ALARM, wxDefaultPosition, wxDefaultSize, items({"None", "Chime", "Alarm"})),
            0, cv, 3);

    // Each keystroke into a number field, and each paste, is judged before it
    // changes the text; leaving a field ends its entry.
    for (int id : alarmLimits::ids()) {
        wxWindow *w = FindWindow(id);
        w->Bind(wxEVT_KEY_DOWN, &alarmFrame::OnLimValueKeyDown, this);
        w->Bind(wxEVT_CHAR, &alarmFrame::OnLimValueChar, this);
        w->Bind(wxEVT_TEXT_PASTE, &alarmFrame::OnLimValuePaste, this);
        w->Bind(wxEVT_KILL_FOCUS, &alarmFrame::OnLimValueKillFocus, this);
    }
    // The spin control reads its text by the field's rule, and its paste is
    // judged as the text fields' are.
    tcpa->reading = [this](const wxString &text) {
        double minutes = 0;
        if (limits->read(ID_LIM_TCPA, text, &minutes) != ALARM_LIMIT_VALUE)
            limits->read(ID_LIM_TCPA, limits->storedText(ID_LIM_TCPA), &minutes);
        return minutes;
    };
    g_signal_connect(tcpa->GetHandle(), "paste-clipboard", G_CALLBACK(onSpinPaste), tcpa);
    book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &alarmFrame::OnBookPageChanged, this);

    for (int id : {ID_LIM_ARRIVAL_NOTIFY, ID_LIM_ARRIVAL_NEXT, ID_LIM_ARRIVAL_UNITS, ID_LIM_ARRIVAL_MODE,
                   ID_LIM_DEPTH_UNITS, ID_LIM_SNDOFFT_FROM, ID_LIM_ANCHOR_UNITS, ID_LIM_XTE_UNITS, ID_LIM_CPA_UNITS,
                   ID_LIM_DIM_UNITS, ID_LIM_DATA_ALARM})
        static_cast<wxChoice *>(FindWindow(id))->SetSelection(0);
    book->AddPage(page, _("Settings"), false);
}

wxBitmap alarmFrame::GetBitmapResource(const wxString &) { return wxNullBitmap; }
wxIcon alarmFrame::GetIconResource(const wxString &) { return wxNullIcon; }
bool alarmFrame::ShowToolTips() { return true; }

// ------------------------------------------------------------------ sounds

int alarmFrame::InitSoundPath(const char *base)
{
    if (!base) return -1;
    size_t size = strlen(base) + 128;
    char *path = static_cast<char *>(malloc(size));
    if (!path) return -9;
    snprintf(path, size, "%s/audio/vt_alarm.wav", base);
    alarmSound.reset();
    alarmSound = vtSoundCreate(path);
    snprintf(path, size, "%s/audio/vt_chime.wav", base);
    chimeSound.reset();
    chimeSound = vtSoundCreate(path);
    free(path);
    return 0;
}

void alarmFrame::UpdateSound()
{
    bool alarm_ok = alarmSound && alarmSound->IsOk();
    if (soundRequests & ALARM_SOUND_LOOP_MASK) {
        if (alarm_ok && !alarmPlaying) {
            alarmSound->Play(true);
            alarmPlaying = true;
        }
        return;
    }
    if (alarm_ok && alarmPlaying) {
        alarmSound->Stop();
        alarmPlaying = false;
    }
    if (soundRequests & ALARM_SOUND_CHIME_MASK) {
        if (chimeSound && chimeSound->IsOk() && (!alarmSound || !alarmPlaying)) chimeSound->Play(false);
        soundRequests &= ~ALARM_SOUND_CHIME_MASK;
    }
}

// ------------------------------------------------------------------ lights

void alarmFrame::SetLight(int alarm, int state)
{
    const alarm_def_st &d = kAlarms[alarm];
    wxStaticBitmap *light = wxDynamicCast(FindWindow(d.light_id), wxStaticBitmap);
    alarm_blink_st &b = blinks[alarm];
    b.count = 0;
    int slot;
    switch (state) {
    case ALARM_STATE_ALARM:
        slot = d.on1;
        memset(&b, 0, sizeof b);
        b.icons[0] = d.on1;
        b.icons[1] = d.on2;
        b.count = 2;
        b.window_id = d.light_id;
        b.period = kBlinkPeriod;
        soundRequests |= d.alarm_bit;
        break;
    case ALARM_STATE_NOTIFY:
        if (!d.notify) return;
        slot = d.notify;
        soundRequests |= d.chime_bit;
        break;
    case ALARM_STATE_OFF:
        slot = d.off;
        soundRequests &= ~(d.alarm_bit | d.chime_bit);
        break;
    default:
        return;
    }
    UpdateSound();
    // While an alarm sounds its window is on every desktop: on the one the
    // sailor looks at wherever he goes.
    winOnEveryDesktop(this, (soundRequests & ALARM_SOUND_LOOP_MASK) != 0);
    if (light && AlarmIcons[slot]) light->SetBitmap(*AlarmIcons[slot]);
}

void alarmFrame::SetArrivalLight(int state) { SetLight(ALARM_ARRIVAL, state); }
void alarmFrame::SetDepthLight(int state) { SetLight(ALARM_DEPTH, state); }
void alarmFrame::SetAnchorLight(int state) { SetLight(ALARM_ANCHOR, state); }
void alarmFrame::SetXTELight(int state) { SetLight(ALARM_XTE, state); }
void alarmFrame::SetCPALight(int state) { SetLight(ALARM_CPA, state); }
void alarmFrame::SetDataLight(int state) { SetLight(ALARM_DATA, state); }

void alarmFrame::doBlink(alarm_blink_st *b)
{
    if (!b || b->count == 0) return;
    if (++b->tick < b->period) return;
    wxStaticBitmap *light = wxDynamicCast(FindWindow(b->window_id), wxStaticBitmap);
    if (!light) {
        b->count = 0;
        return;
    }
    if (++b->current >= b->count) b->current = 0;
    int slot = b->icons[b->current];
    if (slot <= 0 || slot >= ALARM_ICON_SLOTS || !AlarmIcons[slot]) {
        b->count = 0;
        return;
    }
    light->SetBitmap(*AlarmIcons[slot]);
    b->tick = 0;
}

void alarmFrame::SetStatus(int alarm, const char *text)
{
    wxStaticText *status = wxDynamicCast(FindWindow(kAlarms[alarm].status_id), wxStaticText);
    if (status) showStatus(status, alarmStatusText(text));
}

void alarmFrame::SetArrivalStatus(const char *text) { SetStatus(ALARM_ARRIVAL, text); }
void alarmFrame::SetDepthStatus(const char *text) { SetStatus(ALARM_DEPTH, text); }
void alarmFrame::SetAnchorStatus(const char *text) { SetStatus(ALARM_ANCHOR, text); }
void alarmFrame::SetXTEStatus(const char *text) { SetStatus(ALARM_XTE, text); }
void alarmFrame::SetCPAStatus(const char *text) { SetStatus(ALARM_CPA, text); }
void alarmFrame::SetDataStatus(const char *text) { SetStatus(ALARM_DATA, text); }

void alarmFrame::processAlarms(ship_st *s) { processAlarms(s, conf().alarm_flags); }

void alarmFrame::processAlarms(const ship_st *s, uint32_t flags)
{
    if (!ready || !s) return;
    for (alarm_blink_st &b : blinks)
        if (b.count) doBlink(&b);
    for (int k = 0; k < ALARM_COUNT; k++) {
        const alarm_def_st &d = kAlarms[k];
        const ship_alarm_st &rec = s->*d.record;
        if (rec.text_seq != textSeq[k]) {
            SetStatus(k, rec.text);
            textSeq[k] = rec.text_seq;
        }
        if (rec.event_seq == eventSeq[k]) continue;
        if (!(rec.flags & 0x2)) {
            SetLight(k, ALARM_STATE_OFF);
        } else if (d.chime_bit && (flags & d.chime_bit)) {
            SetLight(k, ALARM_STATE_NOTIFY);
            ShowAlarms();
        } else if (flags & d.alarm_bit) {
            SetLight(k, ALARM_STATE_ALARM);
            ShowAlarms();
        }
        eventSeq[k] = rec.event_seq;
    }
}

void alarmFrame::InitAlarmViews()
{
    for (int k = 0; k < ALARM_COUNT; k++) SetLight(k, ALARM_STATE_OFF);
    SetInfoIcons();
}

bool alarmFrame::Show(bool show)
{
    if (!show || IsShown()) return wxFrame::Show(show);
    // At the size the work area holds now, before the window manager sees it.
    fitStatusRows(this);
    const bool done = wxFrame::Show(true);
    // The status texts in lines at the widths their rows have on the screen.
    fitStatusRows(this);
    return done;
}

void alarmFrame::ShowAlarms()
{
    // Every alarm shows the window and raises it above every other window,
    // floating, but leaves the keyboard where it is: a key meant for another
    // window must never reach a Dismiss button. Only the sailor's own
    // request (the hot key, the menu, a click into the window) gives it the
    // keyboard.
    winComeUp(this, winPlan(WIN_ALARM, winNow(this, true, commOwnWindowFloats())));
    // An iconised window is laid out as it comes back.
    if (!laidOutLater(this)) Layout();
    if (wxCheckBox *box = wxDynamicCast(FindWindow(ID_ALARM_ONTOP), wxCheckBox)) box->SetValue(true);
    wxNotebook *book = wxDynamicCast(FindWindow(ID_ALARM_NOTEBOOK), wxNotebook);
    // The Settings page stays while the user types into one of its fields:
    // taking the page would take the field and end the entry half typed.
    // The Alarms page comes once that entry has ended.
    alarmsPageDue = book && TypingOnSettings();
    if (book && !alarmsPageDue) ShowAlarmsPageKeyboardOnTab();
    mxWindowForgetFocusControl(this);
}

// An entry ended while an alarm waits to be seen: the Alarms page shows it,
// unless the sailor has gone on to another field of the Settings page (its
// entry's end brings the page then).
void alarmFrame::ShowAlarmsPageAfterEntry(int id)
{
    if (!alarmsPageDue) return;
    wxWindow *focus = wxWindow::FindFocus();
    if (TypingOnSettings() && focus && focus->GetId() != id) return;
    alarmsPageDue = false;
    ShowAlarmsPageKeyboardOnTab();
}

// The Alarms page, with the keyboard on the notebook's tabs: the toolkit
// gives the page it shows the keyboard, that is the page's first control, a
// Dismiss button, which the sailor's next Return or Space would press. From
// the tabs, Tab goes on to the buttons. A window whose keyboard was on no
// control (it came up without the focus) keeps it on none.
// The page is turned as a click on its tab turns it, not by the toolkit's
// own call (ChangeSelection): that one gives the page's first control the
// focus, and asks for the window itself where it has not the keyboard - an
// activation the window manager may grant, and, with no window manager
// running, the X focus taken at once from the sailor's program. Its page
// events are left out, as that call leaves them out.
void alarmFrame::ShowAlarmsPageKeyboardOnTab()
{
    wxNotebook *book = wxDynamicCast(FindWindow(ID_ALARM_NOTEBOOK), wxNotebook);
    if (!book) return;
    GtkWidget *tabs = static_cast<GtkWidget *>(book->GetHandle());
    GtkWidget *top = gtk_widget_get_toplevel(tabs);
    const bool hadFocus = GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top));
    if (GTK_IS_NOTEBOOK(tabs) && gtk_notebook_get_current_page(GTK_NOTEBOOK(tabs)) != 0) {
        const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
        const guint switched = g_signal_lookup("switch-page", GTK_TYPE_NOTEBOOK);
        g_signal_handlers_block_matched(tabs, match, switched, 0, nullptr, nullptr, book);
        gtk_notebook_set_current_page(GTK_NOTEBOOK(tabs), 0);
        g_signal_handlers_unblock_matched(tabs, match, switched, 0, nullptr, nullptr, book);
    }
    if (hadFocus) gtk_widget_grab_focus(tabs);
    else if (GTK_IS_WINDOW(top)) gtk_window_set_focus(GTK_WINDOW(top), nullptr);
}

void alarmFrame::SetOnTop(bool on, bool fromCheckbox)
{
    mxWindowSetOnTop(this, on);
    if (!on) commSinkWindowsAbove();
    if (!fromCheckbox) {
        wxCheckBox *box = wxDynamicCast(FindWindow(ID_ALARM_ONTOP), wxCheckBox);
        if (box) box->SetValue(on);
    }
}

// ------------------------------------------------------------------ info icons

void alarmFrame::SetInfoIcon(int alarm)
{
    const alarm_def_st &d = kAlarms[alarm];
    wxStaticBitmap *icon = wxDynamicCast(FindWindow(d.icon_id), wxStaticBitmap);
    if (!icon) return;
    bool ring = (conf().alarm_flags & (d.alarm_bit | d.chime_bit)) != 0;
    wxBitmap *bmp = alarmInfoBitmap(commGlobal.palette_index, d.info_icon, ring);
    if (!bmp) return;
    icon->SetBitmap(*bmp);
    delete bmp;
}

void alarmFrame::SetArrivalIcon() { SetInfoIcon(ALARM_ARRIVAL); }
void alarmFrame::SetDepthIcon() { SetInfoIcon(ALARM_DEPTH); }
void alarmFrame::SetAnchorIcon() { SetInfoIcon(ALARM_ANCHOR); }
void alarmFrame::SetXTEIcon() { SetInfoIcon(ALARM_XTE); }
void alarmFrame::SetCPAIcon() { SetInfoIcon(ALARM_CPA); }
void alarmFrame::SetDataIcon() { SetInfoIcon(ALARM_DATA); }

void alarmFrame::SetInfoIcons()
{
    for (int k = 0; k < ALARM_COUNT; k++) SetInfoIcon(k);
}

// ------------------------------------------------------------------ window events

void alarmFrame::OnCloseWindow(wxCloseEvent &)
{
    CommitLimTexts();
    if (commGlobal.save_config && settingsChanged) {
        commGlobal.save_config();
        settingsChanged = false;
    }
    Hide();
}

void alarmFrame::OnCancel(wxCommandEvent &) { Close(); }

void alarmFrame::OnKeyDown(wxKeyEvent &event)
{
    event.ResumePropagation(4);
    event.Skip();
}

void alarmFrame::Dismiss(int alarm) { (ship().*kAlarms[alarm].record).flags |= 0x4; }

void alarmFrame::OnAlarmArrivalButtonClick(wxCommandEvent &) { Dismiss(ALARM_ARRIVAL); }
void alarmFrame::OnAlarmDepthButtonClick(wxCommandEvent &) { Dismiss(ALARM_DEPTH); }
void alarmFrame::OnAlarmAnchorButtonClick(wxCommandEvent &) { Dismiss(ALARM_ANCHOR); }
void alarmFrame::OnAlarmXteButtonClick(wxCommandEvent &) { Dismiss(ALARM_XTE); }
void alarmFrame::OnAlarmCpaButtonClick(wxCommandEvent &) { Dismiss(ALARM_CPA); }
void alarmFrame::OnAlarmDataButtonClick(wxCommandEvent &) { Dismiss(ALARM_DATA); }

void alarmFrame::OnAlarmsOntopClick(wxCommandEvent &event) { SetOnTop(event.IsChecked(), true); }

// ------------------------------------------------------------------ settings page

// The fields show their stored values (a value being typed is dropped).
void alarmFrame::SetArrivalDist() { limits->show(ID_LIM_ARRIVAL_DIST); }
void alarmFrame::SetXTEDist() { limits->show(ID_LIM_XTE_DIST); }
void alarmFrame::SetAnchorDist() { limits->show(ID_LIM_ANCHOR_DIST); }
void alarmFrame::SetCPADist() { limits->show(ID_LIM_CPA); }
void alarmFrame::SetDimBow() { limits->show(ID_LIM_BOW); }
void alarmFrame::SetDimStern() { limits->show(ID_LIM_STERN); }
void alarmFrame::SetDimPort() { limits->show(ID_LIM_PORT); }
void alarmFrame::SetDimStbd() { limits->show(ID_LIM_STBD); }
void alarmFrame::SetDepthMindepth() { limits->show(ID_LIM_MINDEPTH); }
void alarmFrame::SetDepthDraft() { limits->show(ID_LIM_DRAFT); }

void alarmFrame::SetDepthSounder()
{
    limits->show(ID_LIM_SNDOFFT);
    if (wxChoice *from = control<wxChoice>(this, ID_LIM_SNDOFFT_FROM))
        from->SetSelection(conf().sounder_offset >= 0 ? 1 : 0);
}

void alarmFrame::SetIgnoreMMSI() { limits->show(ID_LIM_IGNORE_MMSI); }

void alarmFrame::SetAnchorPos()
{
    wxTextCtrl *lat = control<wxTextCtrl>(this, ID_LIM_ANCHOR_LAT);
    wxTextCtrl *lon = control<wxTextCtrl>(this, ID_LIM_ANCHOR_LON);
    wxWindow *set = FindWindow(ID_LIM_ANCHOR_SET);
    if (!lat || !lon || !set) return;
    anchor_view_st a = readAnchor();
    if (!(a.flags & 0x4)) {
        lat->ChangeValue(wxEmptyString);
        lon->ChangeValue(wxEmptyString);
        set->Enable(false);
        return;
    }
    set->Enable(true);
    if (a.lon == SHIP_NO_VALUE || a.lat == SHIP_NO_VALUE) {
        lat->ChangeValue(wxEmptyString);
        lon->ChangeValue(wxEmptyString);
        return;
    }
    char buf[42];
    buf[0] = 0;
    Lat2String2(buf, sizeof buf, a.lat, conf().pos_format, kPosSymbols, 0);
    lat->ChangeValue(wxString::FromUTF8(buf));
    buf[0] = 0;
    Long2String2(buf, sizeof buf, a.lon, conf().pos_format, kPosSymbols, 0);
    lon->ChangeValue(wxString::FromUTF8(buf));
}

void alarmFrame::GetUnits()
{
    struct {
        int id;
        int (*map)(int);
        int32_t nmea_conf_st::*field;
    } const units[] = {
        {ID_LIM_ARRIVAL_UNITS, alarmDistSel2Code, &nmea_conf_st::arrival_unit},
        {ID_LIM_DEPTH_UNITS, alarmDepthSel2Code, &nmea_conf_st::depth_alarm_unit},
        {ID_LIM_ANCHOR_UNITS, alarmSmallSel2Code, &nmea_conf_st::anchor_unit},
        {ID_LIM_XTE_UNITS, alarmDistSel2Code, &nmea_conf_st::xte_unit},
        {ID_LIM_CPA_UNITS, alarmDistSel2Code, &nmea_conf_st::cpa_unit},
        {ID_LIM_DIM_UNITS, alarmSmallSel2Code, &nmea_conf_st::dim_unit},
    };
    for (const auto &u : units) {
        wxChoice *c = control<wxChoice>(this, u.id);
        int code = c ? u.map(c->GetSelection()) : -1;
        if (code > 0) conf().*u.field = code;
    }
}

void alarmFrame::InitValues()
{
    auto select = [this](int id, int sel) {
        if (wxChoice *c = control<wxChoice>(this, id)) c->SetSelection(sel);
    };
    auto check = [this](int id, bool on) {
        if (wxCheckBox *c = control<wxCheckBox>(this, id)) c->SetValue(on);
    };
    const nmea_conf_st &c = conf();
    select(ID_LIM_DEPTH_UNITS, alarmDepthCode2Sel(c.depth_alarm_unit));
    select(ID_LIM_ANCHOR_UNITS, alarmSmallCode2Sel(c.anchor_unit));
    select(ID_LIM_XTE_UNITS, alarmDistCode2Sel(c.xte_unit));
    select(ID_LIM_CPA_UNITS, alarmDistCode2Sel(c.cpa_unit));
    select(ID_LIM_DIM_UNITS, alarmSmallCode2Sel(c.dim_unit));
    select(ID_LIM_ARRIVAL_UNITS, alarmDistCode2Sel(c.arrival_unit));
    const uint32_t f = readAnchor().flags;
    select(ID_LIM_ARRIVAL_NOTIFY, (f & 0x80) ? 0 : (f & 0x1) ? 1 : 2);
    select(ID_LIM_ARRIVAL_NEXT, (f & 0x100) ? 1 : (f & 0x200) ? 2 : 0);
    select(ID_LIM_ARRIVAL_MODE, (f & 0x400) ? 1 : 0);
    select(ID_LIM_DATA_ALARM, (f & 0x800) ? 1 : (f & 0x20) ? 2 : 0);
    check(ID_LIM_DEPTH_ALARM, f & 0x8);
    check(ID_LIM_ANCHOR_ALARM, f & 0x4);
    check(ID_LIM_XTE_ALARM, f & 0x2);
    check(ID_LIM_CPA_ALARM, f & 0x10);
    limits->show(ID_LIM_TCPA);
    SetArrivalDist();
    SetXTEDist();
    SetAnchorDist();
    SetAnchorPos();
    SetDepthMindepth();
    SetDepthDraft();
    SetDepthSounder();
    SetCPADist();
    SetDimBow();
    SetDimStern();
    SetDimPort();
    SetDimStbd();
    SetIgnoreMMSI();
}

void alarmFrame::updateAnchor()
{
    if (wxCheckBox *c = control<wxCheckBox>(this, ID_LIM_ANCHOR_ALARM)) c->SetValue(readAnchor().flags & 0x4);
    // A radius being typed stays; it takes effect when its entry ends.
    limits->refresh(ID_LIM_ANCHOR_DIST);
    SetAnchorPos();
    SetAnchorIcon();
    settingsChanged = true;
}

void alarmFrame::updateUnits() { updateAnchor(); }

// Choices writing alarm_flags.
void alarmFrame::OnLimArrivalNotifySelected(wxCommandEvent &event)
{
    switch (event.GetSelection()) {
    case 0: setAlarmFlags(0x81, 0); break;
    case 1: setAlarmFlags(0x1, 0x80); break;
    case 2: setAlarmFlags(0, 0x81); break;
    default: break;
    }
    SetArrivalIcon();
    settingsChanged = true;
}

void alarmFrame::OnLimArrivalNextSelected(wxCommandEvent &event)
{
    switch (event.GetSelection()) {
    case 0: setAlarmFlags(0, 0x300); break;
    case 1: setAlarmFlags(0x100, 0x200); break;
    case 2: setAlarmFlags(0x200, 0x100); break;
    default: break;
    }
    settingsChanged = true;
}

void alarmFrame::OnLimArrivalModeSelected(wxCommandEvent &event)
{
    const bool perpendicular = event.GetSelection() == 1;
    underShipLock(kArrivalChanged, [&] {
        if (perpendicular) conf().alarm_flags |= 0x400;
        else conf().alarm_flags &= ~0x400u;
        shipUpdateConf(&ship(), &conf());
    });
    settingsChanged = true;
}

void alarmFrame::OnLimDataAlarmSelected(wxCommandEvent &event)
{
    switch (event.GetSelection()) {
    case 0: setAlarmFlags(0, 0x820); break;
    case 1: setAlarmFlags(0x820, 0); break;
    case 2: setAlarmFlags(0x20, 0x800); break;
    default: break;
    }
    SetDataIcon();
    settingsChanged = true;
}

// Check boxes writing alarm_flags.
void alarmFrame::OnLimDepthAlarmClick(wxCommandEvent &event)
{
    setAlarmFlags(event.IsChecked() ? 0x8 : 0, 0x8);
    SetDepthIcon();
    settingsChanged = true;
}

void alarmFrame::OnLimXteAlarmClick(wxCommandEvent &event)
{
    setAlarmFlags(event.IsChecked() ? 0x2 : 0, 0x2);
    SetXTEIcon();
    settingsChanged = true;
}

void alarmFrame::OnLimCpaAlarmClick(wxCommandEvent &event)
{
    setAlarmFlags(event.IsChecked() ? 0x10 : 0, 0x10);
    SetCPAIcon();
    settingsChanged = true;
}

void alarmFrame::OnLimAnchorAlarmClick(wxCommandEvent &event)
{
    shipAnchorSet(&ship(), event.IsChecked() ? 1 : 0);
    SetAnchorIcon();
    SetAnchorPos();
    settingsChanged = true;
}

// ------------------------------------------------------------------ typed limits

// A field's text and selection as the user sees them. The fields are of two
// classes, told apart by the language's cast: the toolkit's converts to the
// class asked before it checks, which is undefined for the other class.
alarm_limit_text_st alarmFrame::LimField(int id) const
{
    alarm_limit_text_st field;
    wxWindow *w = FindWindow(id);
    if (auto *t = dynamic_cast<wxTextCtrl *>(w)) {
        field.text = t->GetValue();
        t->GetSelection(&field.from, &field.to);
    } else if (auto *spin = dynamic_cast<wxSpinCtrl *>(w)) {
        GtkEditable *e = spinEditable(spin);
        field.text = spin->GetTextValue();
        gint from = 0, to = 0;
        if (!gtk_editable_get_selection_bounds(e, &from, &to)) from = to = gtk_editable_get_position(e);
        field.from = std::min(from, to);
        field.to = std::max(from, to);
    }
    return field;
}

// Puts in a text the typed limits ask for; the field's change notice that
// may follow is no change of the user's. A selection is made again once the
// toolkit is done with the event under way: after a key's character was
// handled it moves the insertion point to where it puts the character, which
// clears a selection made meanwhile.
void alarmFrame::PutLimText(int id, const alarm_limit_text_st &put)
{
    if (IsBeingDeleted()) return;
    wxWindow *w = FindWindow(id);
    const bool wasPutting = puttingLim;
    puttingLim = true;
    if (auto *t = dynamic_cast<wxTextCtrl *>(w)) {
        const long at = t->GetInsertionPoint();
        if (t->GetValue() != put.text) t->ChangeValue(put.text);
        if (put.from < 0) t->SetInsertionPoint(std::min(at, t->GetLastPosition()));
        else t->SetSelection(put.from, put.to);
    } else if (auto *spin = dynamic_cast<wxSpinCtrl *>(w)) {
        GtkEditable *e = spinEditable(spin);
        const gint at = gtk_editable_get_position(e);
        if (spin->GetTextValue() != put.text) gtk_entry_set_text(GTK_ENTRY(e), put.text.utf8_str());
        // The stored value's text: the spin's value follows, so that its
        // arrows step from there.
        double minutes = 0;
        if (put.text == limits->storedText(id) && limits->read(id, put.text, &minutes) == ALARM_LIMIT_VALUE &&
            gtk_spin_button_get_value(GTK_SPIN_BUTTON(e)) != minutes)
            spin->SetValue((int)minutes);
        if (put.from < 0) gtk_editable_set_position(e, std::min<gint>(at, (gint)put.text.length()));
        else selectLimField(spin, put.from, put.to);
    }
    puttingLim = wasPutting;
    if (put.from < put.to) {
        const wxString text = put.text;
        const long from = put.from, to = put.to;
        CallAfter([this, id, text, from, to] {
            if (IsBeingDeleted() || LimField(id).text != text) return;
            wxWindow *field = FindWindow(id);
            if (auto *t = dynamic_cast<wxTextCtrl *>(field)) t->SetSelection(from, to);
            else if (auto *spin = dynamic_cast<wxSpinCtrl *>(field)) selectLimField(spin, from, to);
        });
    }
}

// A key in a field: the field as the key found it, for the character that
// may follow. Return and keypad Enter end the entry.
void alarmFrame::OnLimValueKeyDown(wxKeyEvent &event)
{
    wxWindow *w = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (w && !IsBeingDeleted()) {
        const int key = event.GetKeyCode();
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) limits->end(w->GetId());
        else limits->keyDown(w->GetId(), LimField(w->GetId()));
    }
    event.Skip();
}

// A typed character is judged by the typed limits (alarmLimits::character)
// and the field holds what they make of it: the toolkit inserts nothing.
// Control characters and shortcuts go on to the toolkit.
void alarmFrame::OnLimValueChar(wxKeyEvent &event)
{
    wxWindow *w = wxDynamicCast(event.GetEventObject(), wxWindow);
    const wxChar c = event.GetUnicodeKey();
    if (!w || IsBeingDeleted() || c == WXK_NONE || c < 0x20 || c == 0x7F ||
        (event.GetModifiers() & (wxMOD_CONTROL | wxMOD_ALT))) {
        event.Skip();
        return;
    }
    limits->character(w->GetId(), c, LimField(w->GetId()));
}

// Not skipped: the toolkit's own paste, which would first delete the
// selection as a change of its own, does not happen.
void alarmFrame::OnLimValuePaste(wxClipboardTextEvent &event)
{
    wxWindow *w = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!w) {
        event.Skip();
        return;
    }
    PasteLimText(w->GetId());
}

// The clipboard's text comes from its owner later; the page does not wait
// for it, and the text is judged with the field as it is when it comes.
void alarmFrame::PasteLimText(int id)
{
    mxRequestClipboardText(FindWindow(id), [this, id](const wxString &clip) {
        if (!IsBeingDeleted()) limits->paste(id, clip, LimField(id));
    });
}

// Leaving a field ends its entry.
void alarmFrame::OnLimValueKillFocus(wxFocusEvent &event)
{
    wxWindow *w = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (w && !IsBeingDeleted()) limits->end(w->GetId());
    event.Skip();
}

// So does another page.
void alarmFrame::OnBookPageChanged(wxBookCtrlEvent &event)
{
    CommitLimTexts();
    event.Skip();
}

void alarmFrame::OnLimValueTextUpdated(wxCommandEvent &event)
{
    if (puttingLim || IsBeingDeleted()) return;
    limits->changed(event.GetId(), LimField(event.GetId()));
}

void alarmFrame::CommitLimTexts()
{
    if (!IsBeingDeleted()) limits->endAll();
}

// Whether the user is at a field of the Settings page: it has the keyboard
// focus in this window.
bool alarmFrame::TypingOnSettings() const
{
    wxWindow *focus = wxWindow::FindFocus();
    if (!focus || wxGetTopLevelParent(focus) != this) return false;
    return alarmLimits::has(focus->GetId());
}

void alarmFrame::OnLimSndofftFromSelected(wxCommandEvent &event)
{
    limits->end(ID_LIM_SNDOFFT);
    const bool waterline = event.GetSelection() == 1;
    underShipLock(0, [&] {
        double a = std::fabs(conf().sounder_offset);
        conf().sounder_offset = waterline ? a : -a;
    });
}

// The spin's value changed: the toolkit read a text typed into it, which
// ends that entry, or its arrows or keys stepped, which stores the new value
// at once (an arrow steps from the value a typed text gave, or from the
// stored one).
void alarmFrame::OnLimTcpaUpdated(wxSpinEvent &event)
{
    if (IsBeingDeleted()) return;
    if (limits->typing(ID_LIM_TCPA)) limits->end(ID_LIM_TCPA);
    if (event.GetPosition() != conf().cpa_time / 60) limits->take(ID_LIM_TCPA, event.GetPosition());
}

// Unit choices: the stored metres stay, the texts follow the new unit.
void alarmFrame::OnLimUnitsSelected(wxCommandEvent &event)
{
    // A value being typed was typed in the unit shown until now.
    CommitLimTexts();
    GetUnits();
    switch (event.GetId()) {
    case ID_LIM_ARRIVAL_UNITS: SetArrivalDist(); break;
    case ID_LIM_DEPTH_UNITS:
        SetDepthMindepth();
        SetDepthDraft();
        SetDepthSounder();
        break;
    case ID_LIM_ANCHOR_UNITS: SetAnchorDist(); break;
    case ID_LIM_XTE_UNITS: SetXTEDist(); break;
    case ID_LIM_CPA_UNITS: SetCPADist(); break;
    case ID_LIM_DIM_UNITS:
        SetDimBow();
        SetDimStern();
        SetDimPort();
        SetDimStbd();
        break;
    default: break;
    }
}

// Anchor position.
wxString alarmFrame::anchorProposal()
{
    anchor_view_st a = readAnchor();
    char buf[100];
    buf[0] = 0;
    LL2String2(buf, sizeof buf, a.lon == SHIP_NO_VALUE ? 0 : a.lon, a.lat == SHIP_NO_VALUE ? 0 : a.lat,
               conf().pos_format, kPosSymbols, 0);
    return wxString::FromUTF8(buf);
}

bool alarmFrame::applyAnchorText(const wxString &text)
{
    double lon = 0, lat = 0;
    if (String2LL(text.utf8_string().c_str(), &lon, &lat) != 0) return false;
    underShipLock(kAnchorChanged, [&] {
        conf().anchor_lon = lon;
        conf().anchor_lat = lat;
    });
    SetAnchorPos();
    settingsChanged = true;
    return true;
}

void alarmFrame::OnLimAnchorSetClick(wxCommandEvent &)
{
    wxTextEntryDialog dlg(this, wxT("Enter new coordinates:"), wxT("Anchor Position"), anchorProposal(),
                          wxOK | wxCANCEL | wxCENTRE);
    mxWindowSetOnTop(&dlg, true);
    if (dlg.ShowModal() != wxID_OK) return;
    applyAnchorText(dlg.GetValue());
}
