// The NMEA terminal window.
#include "comm/commterm.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <string>

#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/mxutil.h"
#include "gps/cportmgr.h"
#include "gps/nmead.h"
#include "util/strutil.h"

namespace {

// Turns communication events into coloured text lines in a read-only control that holds a bounded
// number of them. Events come in two ways: AppendLine writes one at once and leaves it with the
// caller, while QueueLine takes ownership and FlushLines later writes the gathered lines together.
// Both use the same colour rule, and both mirror the control's text in shown_lines, so that
// trimming knows how many characters to cut. The forwarding flag in the global configuration
// follows the window's life and its Pause button.
const wxColour kGreen(0, 255, 0);
const wxColour kCyan(0, 255, 255);
const wxColour kRed(255, 0, 0);
const wxColour kWhite(255, 255, 255);
const wxColour kBlack(0, 0, 0);

// How many bytes of a text line's payload are shown: all of them but the
// trailing run of CR and LF (a NUL byte shows as a blank, so it counts).
uint16_t shownTextBytes(const data_buf_st &d) {
    // A null buffer counts as length 0, so the loop never reads it. "AB\r\n" gives 2; a CR or LF
    // before other text stays.
    uint16_t n = d.data ? d.len : 0;
    while (n > 0 && (d.data[n - 1] == '\r' || d.data[n - 1] == '\n')) n--;
    return n;
}

// True when lineText would give an empty text, found without making it.
bool lineEmpty(const comm_event_st *e) {
    if (!e->data.data || e->data.len == 0) return true;
    // A binary frame with bytes is never empty, since even 0D 0A shows as hex. This must agree
    // with lineText: FlushLines relies on it and does not test for empty text again.
    return !(e->type & EVT_N2K) && shownTextBytes(e->data) == 0;
}

// The text of one event: "AS[hex]" for a binary NMEA 2000 frame; for a text
// line the payload with NUL bytes blanked (in the event's own buffer) and the
// trailing CR/LF cut, one character per byte.
wxString lineText(comm_event_st *e) {
    if (lineEmpty(e)) return wxString();
    data_buf_st &d = e->data;
    if (e->type & EVT_N2K) {
        // One byte more than the digits, cut off again below: 3 bytes take a buffer of 7 and leave
        // 6 digits.
        std::string hex(2 * static_cast<size_t>(d.len) + 1, '\0');
        net_bin2hex(d.data, d.len, &hex[0]);
        hex.resize(2 * static_cast<size_t>(d.len));
        return "AS[" + wxString::FromAscii(hex.c_str()) + "]";
    }
    char *s = reinterpret_cast<char *>(d.data);
    uint16_t n = shownTextBytes(d);
    for (uint16_t i = 0; i < n; i++)
        if (s[i] == '\0') s[i] = ' ';
    return wxString(s, wxConvISO8859_1, n);
}

} // namespace

// The class information lets commTermFind recognise the window with wxDynamicCast.
wxIMPLEMENT_CLASS(commTerm, wxFrame);

wxBEGIN_EVENT_TABLE(commTerm, wxFrame)
    EVT_CLOSE(commTerm::OnCloseWindow)
    EVT_TOGGLEBUTTON(ID_TERM_PAUSE, commTerm::OnTermStopClick)
    EVT_CHOICE(ID_TERM_PORT, commTerm::OnTermPort)
    EVT_MENU(ID_COMM_CLOSE, commTerm::OnCancel)
wxEND_EVENT_TABLE()

commTerm::commTerm(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                   const wxSize &size, long style)
    : wxFrame(parent, id, title, pos, size, style) {
    CreateControls();
    wxFont font(12, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Courier");
    text->SetBackgroundColour(kBlack);
    text->SetDefaultStyle(wxTextAttr(kGreen, kBlack, font));
    // Must match the default style just set, because UseColour does nothing when the colour equals
    // last_colour.
    last_colour = kGreen;
    FillPorts();
    nmeaFlagsSet(&commGlobal.conf, NMEA_CONF_FORWARD_LINES, 1);
    wxAcceleratorEntry close(wxACCEL_CTRL, 'W', ID_COMM_CLOSE);
    SetAcceleratorTable(wxAcceleratorTable(1, &close));
}

commTerm::~commTerm() {
    // Events still queued belong to this window and would leak if not freed here.
    for (queued_line_st &q : queued_lines) evtFree(q.e);
    queued_lines.clear();
    // Without a terminal nothing shows the lines: the dispatcher stops
    // copying and posting them.
    nmeaFlagsSet(&commGlobal.conf, NMEA_CONF_FORWARD_LINES, 0);
}

void commTerm::CreateControls() {
    auto *panel = new wxPanel(this, ID_TERM_PANEL, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
    auto *frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizer(frameSizer);

    auto *col = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(col);
    text = new wxTextCtrl(panel, ID_TERM_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_MULTILINE | wxTE_RICH2 | wxTE_READONLY);
    col->Add(text, 1, wxEXPAND | wxALL, 5);

    auto *row = new wxBoxSizer(wxHORIZONTAL);
    col->Add(row, 0, wxEXPAND | wxALL, 5);
    port_choice = new wxChoice(panel, ID_TERM_PORT);
    row->Add(port_choice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->AddStretchSpacer();
    pause = new wxToggleButton(panel, ID_TERM_PAUSE, _("Pause"));
    pause->SetValue(false);
    row->Add(pause, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void commTerm::FillPorts() {
    comm_mgr_st *mgr = &commGlobal.portmgr;
    // This entry carries no slot pointer, which OnTermPort reads as filter -1.
    port_choice->Append("<all>");
    // Slots change only on the GUI thread; the lock keeps the read whole.
    int n = commMgrGetNumPorts(mgr);
    // Sized once, before the list takes pointers to its elements; resizing it later would leave
    // those pointers dangling.
    port_slots.assign(n > 0 ? n : 0, -1);
    if (n > 0) {
        CommMgrLock g(mgr);
        for (int i = 0; i < n; i++) {
            comm_port_st *p = commMgrGetPort(mgr, i);
            // An empty slot gets no entry, so list positions and slot numbers can differ: with
            // ports in slots 0 and 2, position 2 means slot 2 but position 1 means slot 0.
            if (!p) continue;
            port_slots[i] = i;
            wxString label = p->name ? wxString::FromUTF8(p->name) : wxString::Format("Port %d", i);
            port_choice->Append(label, &port_slots[i]);
        }
    }
    port_choice->SetSelection(0);
}

bool commTerm::LineColour(int32_t f, const comm_event_st *e, wxColour *colour) {
    bool rx = e->type & EVT_RX, gen = e->type & EVT_GEN;
    if (f == -1) {
        if (rx) *colour = kGreen;
        else if (gen) *colour = kCyan;
        else return false;
        return true;
    }
    // The range test comes first because shifting a 32-bit mask by a negative count or by 32 and
    // more is undefined.
    bool written = f >= 0 && f < 32 && ((e->ports_written >> f) & 1u);
    if (gen) {
        if (!written) return false;
        *colour = kCyan;
    } else if (rx) {
        // An event from port 2 with ports_written 0b1010 is green under filter 2, red under 1 and
        // 3, and hidden under 0. It turns white when its own port's bit is set too.
        if (e->source == f) *colour = written ? kWhite : kGreen;
        else if (written) *colour = kRed;
        else return false;
    } else {
        return false;
    }
    return true;
}

void commTerm::UseColour(const wxColour &colour) {
    if (colour == last_colour) return;
    last_colour = colour;
    // Starting from the current style keeps the font and background; text already in the control
    // keeps its colour.
    wxTextAttr attr = text->GetDefaultStyle();
    attr.SetTextColour(colour);
    text->SetDefaultStyle(attr);
}

void commTerm::DropOldest(size_t n) {
    long chars = 0;
    for (size_t i = 0; i < n && !shown_lines.empty(); i++) {
        // Each stored line includes its leading newline, so the lengths add up to the characters
        // to cut: "\nAB" and "\nCDE" make 7.
        chars += static_cast<long>(shown_lines.front().length());
        shown_lines.pop_front();
        shown_count--;
    }
    if (chars > 0) text->Remove(0, chars);
}

void commTerm::AppendLine(comm_event_st *e) {
    // Lines that come while the window is not on screen are not kept.
    if (!e || !IsShownOnScreen() || IsIconized()) return;
    wxColour colour;
    if (!LineColour(port_filter, e, &colour)) return;
    wxString t = lineText(e);
    if (t.empty()) return;
    UseColour(colour);
    wxString line = "\n" + t;
    text->Freeze();
    // With a limit of 50, the 49 lines shown lose one before the new one goes in, so 49 remain.
    if (shown_count + 1 == line_limit) DropOldest(1);
    shown_lines.push_back(line);
    text->AppendText(line);
    text->ShowPosition(text->GetLastPosition());
    text->Thaw();
    shown_count++;
}

void commTerm::QueueLine(comm_event_st *e) {
    if (!e) return;
    wxColour colour;
    if (!IsShownOnScreen() || IsIconized() || !LineColour(port_filter, e, &colour) || lineEmpty(e)) {
        evtFree(e);
        return;
    }
    queued_lines.push_back({e, colour});
    // A limit of 1 or less keeps nothing, and the event just queued is freed at once.
    size_t keep = line_limit > 1 ? static_cast<size_t>(line_limit - 1) : 0;
    while (queued_lines.size() > keep) {
        evtFree(queued_lines.front().e);
        queued_lines.pop_front();
    }
}

void commTerm::FlushLines() {
    if (queued_lines.empty()) return;
    // What the control ends with: the newest line_limit - 1 of the shown and
    // the gathered lines together.
    size_t keep = line_limit > 1 ? static_cast<size_t>(line_limit - 1) : 0;
    size_t total = shown_lines.size() + queued_lines.size();
    text->Freeze();
    // With 40 shown, 20 queued and keep at 49, the 11 oldest shown lines go.
    if (total > keep) DropOldest(total - keep);
    // One append per run of lines in the same colour.
    wxString run;
    for (size_t i = 0; i < queued_lines.size(); i++) {
        queued_line_st &q = queued_lines[i];
        wxString line = "\n" + lineText(q.e);
        evtFree(q.e);
        shown_lines.push_back(line);
        shown_count++;
        run += line;
        // Green, green, red makes two appends. The colour is set before the append, as new text
        // takes the default style of that moment.
        if (i + 1 == queued_lines.size() || queued_lines[i + 1].colour != q.colour) {
            UseColour(q.colour);
            text->AppendText(run);
            run.clear();
        }
    }
    // The queued pointers were freed in the loop, so the entries must go before anything else
    // reads them.
    queued_lines.clear();
    text->ShowPosition(text->GetLastPosition());
    text->Thaw();
}

commTerm *commTermFind(wxWindow *parent) {
    if (!parent) return nullptr;
    // A closed top-level window stays among its parent's children until wxWidgets deletes it
    // later, hence the tests for pending destruction.
    for (wxWindow *w : parent->GetChildren())
        if (w->GetId() == ID_TERMINAL && !w->IsBeingDeleted() && !(wxTheApp && wxTheApp->IsScheduledForDestruction(w)))
            if (auto *term = wxDynamicCast(w, commTerm)) return term;
    return nullptr;
}

void commTerm::SetOnTop(bool on) { mxWindowSetOnTop(this, on); }

// Skipping passes the event to the default handler, which destroys the frame.
void commTerm::OnCloseWindow(wxCloseEvent &event) { event.Skip(); }

void commTerm::OnTermStopClick(wxCommandEvent &event) {
    // Pause stops lines at their source, so those that pass meanwhile do not appear on resuming.
    nmeaFlagsSet(&commGlobal.conf, NMEA_CONF_FORWARD_LINES, event.IsChecked() ? 0 : 1);
}

void commTerm::OnTermPort(wxCommandEvent &event) {
    auto *slot = static_cast<int *>(port_choice->GetClientData(event.GetSelection()));
    // Affects only events judged from now on; lines shown or queued stay.
    port_filter = slot ? *slot : -1;
}

void commTerm::OnCancel(wxCommandEvent &) { Close(); }
