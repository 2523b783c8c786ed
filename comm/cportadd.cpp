/*
 * Builds and runs the window that adds a new port or edits an existing one, with one book page per
 * port kind. For a new port the page's controls are checked, written into a fresh record and
 * handed to the port manager. For an existing one getPortData fills the controls and remembers the
 * record; applying writes it back at once if the port is Off, and otherwise a timer sequence stops
 * the port, writes the record and starts it again. The record is written only after the port has
 * reached Off and its thread was collected. Every way out ends in Close, which also refreshes the
 * port list.
 */
#include "comm/cportadd.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/choicebk.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>

#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/cportlist.h"
#include "comm/mxutil.h"
#include "gps/comls.h"
#include "gps/cportmgr.h"
#include "util/netutil.h"
#include "util/strutil.h"

namespace {

comm_mgr_st *mgr() { return &commGlobal.portmgr; }

// The texts are both label and value: setPortData turns the chosen text into a number and
// getPortData looks a stored speed up by its text. Index 2, "4800", is preselected in
// CreateControls, so inserting an entry before it shifts that default.
const char *const kSpeeds[] = {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"};

// An address text that reads as an address, white space around it aside.
bool addrRead(const wxString &text, uint32_t *addr) {
    // Works on a copy, since Trim changes the string in place. An empty text is refused before
    // parsing, and net_ip_str2addr reports success with 0.
    wxString t = wxString(text).Trim(true).Trim(false);
    return !t.empty() && net_ip_str2addr(t.mb_str(), addr) == 0;
}

// An address text the editor accepts: readable and not 255.255.255.255.
bool addrAccepted(const wxString &text, uint32_t *addr) {
    uint32_t a = 0;
    if (!addrRead(text, &a) || a == 0xFFFFFFFFu) return false;
    if (addr) *addr = a;
    return true;
}

// A port text the editor accepts: the number at its start lies in 1..65535.
bool portAccepted(const wxString &text) {
    // Only the leading number counts: "80x" passes as 80, and atoi in setPortData reads the same
    // 80 from it. "0", "abc" and "70000" are refused, the first two because both give 0.
    wxString t = wxString(text).Trim(true).Trim(false);
    if (t.empty()) return false;
    long v = strtol(t.mb_str(), nullptr, 10);
    return v >= 1 && v <= 65535;
}

// The field must be NULL or heap memory from malloc's family, because the old text is freed here.
// The new text is a UTF-8 copy owned by the record. For a registered port the caller holds the
// port's lock, so no reader that takes the lock sees the freed pointer.
void replaceText(char **field, const wxString &text) {
    free(*field);
    *field = strdup(text.utf8_str());
}

// A plain read-modify-write, not atomic, so it is meant for a local copy of the flags and not for
// the word inside a port record.
void setBit(uint32_t *flags, uint32_t bit, bool on) {
    if (on) *flags |= bit;
    else *flags &= ~bit;
}

} // namespace

// The restart limit is measured through this pointer, shared by all windows of the class, so
// another clock can be put in its place without touching the sequence.
int64_t (*commPortAdd::clockMs)() = commSteadyMs;

// Ticks are passed on to the window, which holds all the state of the sequence; the timer itself
// knows nothing but its editor.
void RestartTimer::Notify() {
    if (editor) editor->RestartTimerNotify();
}

wxIMPLEMENT_CLASS(commPortAdd, wxFrame);

wxBEGIN_EVENT_TABLE(commPortAdd, wxFrame)
    EVT_CLOSE(commPortAdd::OnCloseWindow)
    EVT_CHOICEBOOK_PAGE_CHANGING(ID_CPA_BOOK, commPortAdd::OnCportbookPageChanging)
    EVT_CHECKBOX(ID_CPA_SIO_DETECT, commPortAdd::OnSioDetectClick)
    EVT_BUTTON(ID_CPA_SIO_ADVANCED, commPortAdd::OnSioAdvancedClick)
    EVT_CHOICE(ID_CPA_NETS_PROTO, commPortAdd::OnNetProtoSelected)
    EVT_CHOICE(ID_CPA_NETC_PROTO, commPortAdd::OnNetcProtoSelected)
    EVT_BUTTON(ID_CPA_FIN_SELECT, commPortAdd::OnFileINSelectClick)
    EVT_BUTTON(ID_CPA_FOUT_SELECT, commPortAdd::OnFileOUTSelectClick)
    EVT_BUTTON(wxID_CANCEL, commPortAdd::OnCancelClick)
    EVT_BUTTON(ID_CPA_ADD, commPortAdd::OnAddClick)
wxEND_EVENT_TABLE()

commPortAdd::commPortAdd(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                         const wxSize &size, long style) {
    // The order matters: Init sets the pointers that the destructor tests, Create builds the
    // controls, and setComPorts needs the combo box that Create has made.
    Init();
    Create(parent, id, title, pos, size, style);
    setComPorts();
}

commPortAdd::~commPortAdd() {
    // The timer holds a plain pointer back to this window, so it is stopped and deleted here
    // before the window's memory goes.
    if (restartTimer) {
        restartTimer->Stop();
        delete restartTimer;
    }
    if (progressDialog) progressDialog->Destroy();
}

// Starts the window in add mode with no sequence running. It doesn't release anything, so calling
// it again later would lose a live timer or progress dialog.
void commPortAdd::Init() {
    editMode = false;
    editPort = nullptr;
    sioConf = {0, 0};
    restartTimer = nullptr;
    restartStart = 0;
    restartPhase = 0;
    progressDialog = nullptr;
    progressValue = 0;
}

bool commPortAdd::Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                         const wxSize &size, long style) {
    // Keeps command events such as button and check box clicks from travelling on to the parent
    // window, whose own handlers could otherwise act on ids like wxID_CANCEL.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxFrame::Create(parent, id, title, pos, size, style);
    CreateControls();
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    // On its settings window, inside the screen's free area.
    Centre();
    mxWindowKeepInWorkArea(this);
    return true;
}

namespace {

// Small builders of the page layouts.
wxStaticText *label(wxWindow *parent, const wxString &text) { return new wxStaticText(parent, wxID_STATIC, text); }

wxCheckBox *check(wxWindow *parent, int id, const wxString &text, bool on) {
    auto *box = new wxCheckBox(parent, id, text);
    box->SetValue(on);
    return box;
}

wxChoice *choice(wxWindow *parent, int id, const wxArrayString &items, int sel) {
    auto *c = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, items);
    c->SetSelection(sel);
    return c;
}

// Item 0 is TCP and item 1 is UDP. The initial selections and setProto in getPortData go by
// position, while isTCP goes by the text.
wxArrayString protocols() {
    wxArrayString a;
    a.Add(_("TCP"));
    a.Add(_("UDP"));
    return a;
}

// A "Direction" box with the given check boxes (-1 leaves one out).
wxStaticBoxSizer *direction(wxWindow *page, int in, bool in_on, int mux, bool mux_on, int nmea, bool nmea_on) {
    auto *box = new wxStaticBoxSizer(new wxStaticBox(page, wxID_ANY, _("Direction")), wxHORIZONTAL);
    if (in >= 0) box->Add(check(page, in, _("Input"), in_on), 0, wxALL, 5);
    if (mux >= 0) box->Add(check(page, mux, _("Mux Out"), mux_on), 0, wxALL, 5);
    if (nmea >= 0) box->Add(check(page, nmea, _("NMEA Out"), nmea_on), 0, wxALL, 5);
    return box;
}

wxStaticBoxSizer *protocolBox(wxWindow *page, int id, int sel) {
    auto *box = new wxStaticBoxSizer(new wxStaticBox(page, wxID_ANY, _("Protocol")), wxHORIZONTAL);
    box->Add(choice(page, id, protocols(), sel), 0, wxALL, 5);
    return box;
}

wxSlider *slider(wxWindow *page, int id, int value, int lo, int hi) {
    return new wxSlider(page, id, value, lo, hi, wxDefaultPosition, wxSize(240, -1),
                        wxSL_HORIZONTAL | wxSL_LABELS | wxSL_AUTOTICKS);
}

// "IP address:port" row: address field, ":" and a port field of 5 characters.
wxBoxSizer *addressRow(wxWindow *page, int addr_id, const wxString &addr, int port_id, const wxString &port) {
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label(page, _("IP address:port")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxTextCtrl(page, addr_id, addr, wxDefaultPosition, wxSize(140, -1)), 1,
             wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(label(page, _(":")), 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 5);
    auto *p = new wxTextCtrl(page, port_id, port, wxDefaultPosition, wxSize(70, -1));
    // Five characters are enough for the largest accepted port, 65535.
    p->SetMaxLength(5);
    row->Add(p, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return row;
}

wxBoxSizer *labelled(wxWindow *page, const wxString &text, wxWindow *control) {
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label(page, text), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(control, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return row;
}

// The page id matters beyond layout: verifyPortData and setPortData switch on the id of the
// current page to learn the port kind. The sizer is handed back for the caller to fill; the page
// owns it.
wxPanel *newPage(wxChoicebook *book, int id, wxBoxSizer **sizer) {
    auto *page = new wxPanel(book, id);
    *sizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(*sizer);
    return page;
}

} // namespace

// Builds all six pages up front, each with the defaults a new port starts from; getPortData later
// overwrites them for an existing port. Controls are not kept in members but found again by id, so
// each id has to be unique within the window.
void commPortAdd::CreateControls() {
    auto *frame_panel = this;
    auto *top = new wxBoxSizer(wxVERTICAL);
    frame_panel->SetSizer(top);
    // A panel under everything gives the frame the dialog background and tab traversal.
    auto *base = new wxPanel(this, wxID_ANY);
    top->Add(base, 1, wxEXPAND);
    auto *outer = new wxBoxSizer(wxVERTICAL);
    base->SetSizer(outer);

    outer->Add(labelled(base, _("Visible Name:"), new wxTextCtrl(base, ID_CPA_NAME, "")), 0, wxEXPAND | wxALL, 5);
    auto *book = new wxChoicebook(base, ID_CPA_BOOK);
    outer->Add(book, 1, wxEXPAND | wxALL, 5);

    // The pages must be added in the order of the CPA_PAGE_ constants, because getPortData and
    // newPort address them by index: the serial page comes first at 0, and the last one, added
    // below, sits at 5.
    wxBoxSizer *s = nullptr;
    // Serial Port
    {
        wxPanel *p = newPage(book, ID_CPA_SIO_PANEL, &s);
        auto *row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(label(p, _("Port:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        row->Add(new wxComboBox(p, ID_CPA_SIO_PORT, "", wxDefaultPosition, wxSize(200, -1)), 1,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
        row->Add(check(p, ID_CPA_SIO_DETECT, _("Autodetect"), false), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        s->Add(row, 0, wxEXPAND);
        wxArrayString types;
        types.Add(_("NMEA 0183"));
        types.Add(_("Actisense (N2K)"));
        s->Add(labelled(p, _("Data Type:"), choice(p, ID_CPA_SIO_DATATYPE, types, 0)), 0, wxEXPAND);
        auto *mid = new wxBoxSizer(wxHORIZONTAL);
        mid->Add(direction(p, ID_CPA_SIO_IN, true, ID_CPA_SIO_MUX, false, ID_CPA_SIO_NMEA, false), 0, wxALL, 5);
        auto *speed = new wxStaticBoxSizer(new wxStaticBox(p, wxID_ANY, _("Speed")), wxHORIZONTAL);
        wxArrayString speeds;
        for (const char *sp : kSpeeds) speeds.Add(wxGetTranslation(sp));
        // Selection 2 is "4800", the standard NMEA 0183 rate.
        speed->Add(choice(p, ID_CPA_SIO_SPEED, speeds, 2), 0, wxALL, 5);
        mid->Add(speed, 0, wxALL, 5);
        mid->Add(new wxButton(p, ID_CPA_SIO_ADVANCED, _("Advanced")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        s->Add(mid, 0, wxEXPAND);
        s->Add(labelled(p, _("Retry delay (sec.):"), slider(p, ID_CPA_SIO_RETRY, 20, 1, 300)), 0, wxEXPAND);
        s->Add(labelled(p, _("Idle timeout (sec):"), slider(p, ID_CPA_SIO_IDLE, 30, 5, 300)), 0, wxEXPAND);
        s->Add(check(p, ID_CPA_SIO_START, _("Activate on startup"), true), 0, wxALL, 5);
        book->AddPage(p, _("Serial Port"), true);
    }
    // Network Server
    {
        wxPanel *p = newPage(book, ID_CPA_NETS_PANEL, &s);
        s->Add(addressRow(p, ID_CPA_NETS_ADDR, "0.0.0.0", ID_CPA_NETS_PORT, "11083"), 0, wxEXPAND);
        auto *mid = new wxBoxSizer(wxHORIZONTAL);
        mid->Add(direction(p, ID_CPA_NETS_IN, true, ID_CPA_NETS_MUX, false, ID_CPA_NETS_NMEA, false), 0, wxALL, 5);
        mid->Add(protocolBox(p, ID_CPA_NETS_PROTO, 1), 0, wxALL, 5);
        s->Add(mid, 0, wxEXPAND);
        s->Add(check(p, ID_CPA_NETS_START, _("Activate on startup"), true), 0, wxALL, 5);
        book->AddPage(p, _("Network Server"));
    }
    // Network Client
    {
        wxPanel *p = newPage(book, ID_CPA_NETC_PANEL, &s);
        s->Add(addressRow(p, ID_CPA_NETC_ADDR, "", ID_CPA_NETC_PORT, ""), 0, wxEXPAND);
        s->Add(check(p, ID_CPA_NETC_SEASMART, _("Autodetect SeaSmart"), false), 0, wxALL, 5);
        auto *mid = new wxBoxSizer(wxHORIZONTAL);
        mid->Add(direction(p, ID_CPA_NETC_IN, true, ID_CPA_NETC_MUX, true, ID_CPA_NETC_NMEA, false), 0, wxALL, 5);
        mid->Add(protocolBox(p, ID_CPA_NETC_PROTO, 0), 0, wxALL, 5);
        s->Add(mid, 0, wxEXPAND);
        s->Add(labelled(p, _("Retry delay (sec.):"), slider(p, ID_CPA_NETC_RETRY, 30, 1, 300)), 0, wxEXPAND);
        s->Add(labelled(p, _("Connect timeout:"), slider(p, ID_CPA_NETC_CONNECT, 10, 1, 120)), 0, wxEXPAND);
        s->Add(check(p, ID_CPA_NETC_START, _("Activate on startup"), false), 0, wxALL, 5);
        book->AddPage(p, _("Network Client"));
    }
    // File Input
    {
        wxPanel *p = newPage(book, ID_CPA_FIN_PANEL, &s);
        auto *row = labelled(p, _("File:"), new wxTextCtrl(p, ID_CPA_FIN_FILE, "", wxDefaultPosition, wxSize(260, -1)));
        row->Add(new wxButton(p, ID_CPA_FIN_SELECT, _("Select")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        s->Add(row, 0, wxEXPAND);
        auto *rate = new wxSpinCtrl(p, ID_CPA_FIN_RATE, "10", wxDefaultPosition, wxDefaultSize,
                                    wxSP_ARROW_KEYS, 1, 1000000, 10);
        s->Add(labelled(p, _("Read messages per second:"), rate), 0, wxEXPAND);
        s->Add(check(p, ID_CPA_FIN_LOOP, _("Loop over file data"), false), 0, wxALL, 5);
        s->Add(check(p, ID_CPA_FIN_START, _("Activate on startup"), false), 0, wxALL, 5);
        book->AddPage(p, _("File Input"));
    }
    // File Output
    {
        wxPanel *p = newPage(book, ID_CPA_FOUT_PANEL, &s);
        auto *row = labelled(p, _("File:"), new wxTextCtrl(p, ID_CPA_FOUT_FILE, "", wxDefaultPosition, wxSize(260, -1)));
        row->Add(new wxButton(p, ID_CPA_FOUT_SELECT, _("Select")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        s->Add(row, 0, wxEXPAND);
        s->Add(direction(p, -1, false, ID_CPA_FOUT_MUX, true, ID_CPA_FOUT_NMEA, false), 0, wxALL, 5);
        s->Add(check(p, ID_CPA_FOUT_OVERWRITE, _("Overwrite existing file"), false), 0, wxALL, 5);
        s->Add(check(p, ID_CPA_FOUT_FLUSH, _("Flush after every message\n"), false), 0, wxALL, 5);
        s->Add(labelled(p, _("Max. NMEA messages:"),
                        new wxSpinCtrl(p, ID_CPA_FOUT_LINES, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                                       1000000, 0)),
               0, wxEXPAND);
        s->Add(labelled(p, _("Max. duration (min.):"),
                        new wxSpinCtrl(p, ID_CPA_FOUT_DURATION, "0", wxDefaultPosition, wxDefaultSize,
                                       wxSP_ARROW_KEYS, 0, 100000, 0)),
               0, wxEXPAND);
        s->Add(check(p, ID_CPA_FOUT_START, _("Activate on startup"), false), 0, wxALL, 5);
        book->AddPage(p, _("File Output"));
    }
    // Skerrow, the chart-plotter link
    {
        wxPanel *p = newPage(book, ID_CPA_SHCOM_PANEL, &s);
        s->Add(addressRow(p, ID_CPA_SHCOM_ADDR, "127.0.0.1", ID_CPA_SHCOM_PORT, "11083"), 0, wxEXPAND);
        auto *proto = protocolBox(p, ID_CPA_SHCOM_PROTO, 0);
        // protocolBox returns only the sizer, so the choice is looked up by id to be disabled. It
        // stays on item 0, TCP, and setPortData does not read it.
        p->FindWindow(ID_CPA_SHCOM_PROTO)->Disable();
        s->Add(proto, 0, wxALL, 5);
        s->Add(check(p, ID_CPA_SHCOM_START, _("Activate on startup"), true), 0, wxALL, 5);
        book->AddPage(p, _("Skerrow"));
    }

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    outer->Add(buttons, 0, wxEXPAND | wxALL, 5);
    // A stretching spacer: it takes up the free width and pushes the two buttons to the right
    // edge.
    buttons->Add(5, 5, 1);
    buttons->Add(new wxButton(base, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(base, ID_CPA_ADD, _("Add")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// ---------------------------------------------------------------- control access

namespace {

// Finds a control among all descendants of w. The cast gives null both for a missing id and for a
// control of another type, so the helpers below then do nothing or return false, 0 or an empty
// text.
template <class T> T *ctl(wxWindow *w, int id) { return dynamic_cast<T *>(w->FindWindow(id)); }

bool checked(wxWindow *w, int id) {
    auto *c = ctl<wxCheckBox>(w, id);
    return c && c->GetValue();
}

void setChecked(wxWindow *w, int id, bool on) {
    if (auto *c = ctl<wxCheckBox>(w, id)) c->SetValue(on);
}

// Serves text fields and combo boxes alike, so callers need not know which kind stands behind an
// id.
wxString textOf(wxWindow *w, int id) {
    if (auto *t = ctl<wxTextCtrl>(w, id)) return t->GetValue();
    if (auto *c = ctl<wxComboBox>(w, id)) return c->GetValue();
    return wxString();
}

void setText(wxWindow *w, int id, const wxString &text) {
    // ChangeValue, unlike SetValue, sends no text event, so filling the window from a record
    // doesn't look like typing by the user.
    if (auto *t = ctl<wxTextCtrl>(w, id)) t->ChangeValue(text);
    else if (auto *c = ctl<wxComboBox>(w, id)) c->ChangeValue(text);
}

bool isTCP(wxWindow *w, int id) {
    auto *c = ctl<wxChoice>(w, id);
    return c && c->GetStringSelection().IsSameAs("TCP", false);
}

int sliderOf(wxWindow *w, int id) {
    auto *s = ctl<wxSlider>(w, id);
    return s ? s->GetValue() : 0;
}

int spinOf(wxWindow *w, int id) {
    auto *s = ctl<wxSpinCtrl>(w, id);
    return s ? s->GetValue() : 0;
}

// Needs no cast, as every window can be enabled or disabled. The value of a disabled control stays
// and can still be read.
void enable(wxWindow *w, int id, bool on) {
    if (wxWindow *c = w->FindWindow(id)) c->Enable(on);
}

wxString addrText(uint32_t flags, uint32_t addr) {
    if (!(flags & CPORT_F_ADDR)) return wxString();
    char buf[16];
    return wxString(net_ip_addr2str(addr, buf));
}

} // namespace

void commPortAdd::setComPorts() {
    auto *combo = ctl<wxComboBox>(this, ID_CPA_SIO_PORT);
    // The list ends with a null entry and belongs to this method, which frees it even when the
    // combo box wasn't found. Without a list the box just stays empty, and a port name can still
    // be typed.
    char **list = comPortList();
    if (!list) return;
    for (char **p = list; *p; p++)
        if (combo) combo->Append(wxString::FromUTF8(*p));
    misc_freestrlist(list);
}

// Takes the last page out of the book so that this kind of port can't be added by hand. The count
// check makes a repeated call harmless: six pages are built and this one has index 5, so after the
// first call 5 > 5 fails and no other page is touched.
void commPortAdd::newPort() {
    if (auto *book = ctl<wxChoicebook>(this, ID_CPA_BOOK))
        if (book->GetPageCount() > CPA_PAGE_SHCOM) book->RemovePage(CPA_PAGE_SHCOM);
}

// With autodetection on, port, speed and data type can't be edited. Their values are kept, and
// setPortData still stores them.
void commPortAdd::UpdateSIODetect() {
    bool detect = checked(this, ID_CPA_SIO_DETECT);
    for (int id : {ID_CPA_SIO_PORT, ID_CPA_SIO_SPEED, ID_CPA_SIO_DATATYPE}) enable(this, id, !detect);
}

// The two output boxes can be changed only for a TCP server. This must run after the protocol is
// set, both on a user's choice and when getPortData fills the page.
void commPortAdd::UpdateNetServer() {
    bool tcp = isTCP(this, ID_CPA_NETS_PROTO);
    enable(this, ID_CPA_NETS_MUX, tcp);
    enable(this, ID_CPA_NETS_NMEA, tcp);
}

// For a UDP client the input, SeaSmart and connect timeout controls are disabled; the output boxes
// stay available in both protocols.
void commPortAdd::UpdateNetClient() {
    bool tcp = isTCP(this, ID_CPA_NETC_PROTO);
    for (int id : {ID_CPA_NETC_IN, ID_CPA_NETC_SEASMART, ID_CPA_NETC_CONNECT}) enable(this, id, tcp);
}

// Checks just the page in view, since the others don't reach the record. At most one problem is
// reported per attempt, the address before the port, and the window stays open for correction. The
// file pages have no checks.
bool commPortAdd::verifyPortData() {
    auto *book = ctl<wxChoicebook>(this, ID_CPA_BOOK);
    wxWindow *page = book ? book->GetCurrentPage() : nullptr;
    int id = page ? page->GetId() : wxID_ANY;
    const char *error = nullptr;
    auto checkServer = [&](int addr_id, int port_id) {
        if (!addrAccepted(textOf(this, addr_id), nullptr))
            error = "Invalid IP address value.\nEnter valid IP address in quad-dotted notation.";
        else if (!portAccepted(textOf(this, port_id)))
            error = "Invalid network port value.\nEnter port value between 1 and 65535.";
    };
    switch (id) {
    case ID_CPA_SIO_PANEL:
        if (textOf(this, ID_CPA_SIO_PORT).empty() && !checked(this, ID_CPA_SIO_DETECT))
            error = "Invalid serial port value.\nSelect or enter valid serial port, or turn on port autodetection.";
        break;
    case ID_CPA_NETS_PANEL: checkServer(ID_CPA_NETS_ADDR, ID_CPA_NETS_PORT); break;
    case ID_CPA_SHCOM_PANEL: checkServer(ID_CPA_SHCOM_ADDR, ID_CPA_SHCOM_PORT); break;
    case ID_CPA_NETC_PANEL: {
        bool seasmart = checked(this, ID_CPA_NETC_SEASMART);
        uint32_t a = 0;
        bool readable = addrRead(textOf(this, ID_CPA_NETC_ADDR), &a);
        if (readable && a == 0xFFFFFFFFu && isTCP(this, ID_CPA_NETC_PROTO) && !seasmart)
            error = "Invalid IP address value.\nBroadcast IP address can only be used with UDP protocol.";
        else if (!readable && !seasmart)
            error = "Invalid IP address value.\nEnter valid IP address in quad-dotted notation or turn on SeaSmart "
                    "autodetection.";
        else if (!portAccepted(textOf(this, ID_CPA_NETC_PORT)) && !seasmart)
            error = "Invalid network port value.\nEnter port value between 1 and 65535 or turn on SeaSmart "
                    "autodetection.";
        break;
    }
    default: break;
    }
    if (!error) return true;
    cportMessage(mxMsgText(error), "Port Setttings Error", wxOK | wxICON_ERROR, this);
    return false;
}

// Copies the current page into a record, either a new one from calloc or the edited one. A new
// record is not locked, as nobody else knows it yet. An edited port must be Off with its thread
// collected before this is called; the callers see to that.
void commPortAdd::setPortData(comm_port_st *port) {
    if (!port) return;
    auto *book = ctl<wxChoicebook>(this, ID_CPA_BOOK);
    wxWindow *page = book ? book->GetCurrentPage() : nullptr;
    // A registered record is written under its lock: the configuration save
    // and the serial getters read it from elsewhere.
    bool registered = editMode && port == editPort;
    if (registered) pthread_mutex_lock(&port->lock);
    replaceText(&port->name, textOf(this, ID_CPA_NAME));
    // The port's own thread and the multiplexer read the flags without the
    // lock: they are read and written whole.
    uint32_t f = commPortGetFlags(port);
    // The sense is inverted: the box says "Activate on startup", the flag says the opposite, so a
    // ticked box clears CPORT_F_STARTOFF.
    auto startOff = [&](int id) { setBit(&f, CPORT_F_STARTOFF, !checked(this, id)); };
    // A negative id for in leaves CPORT_F_IN as it is. The File Output page uses this: the bit is
    // clear in a new record, and an edited file port is shown on that page only if the bit was
    // clear.
    auto directions = [&](int in, int mux, int nmea) {
        if (in >= 0) setBit(&f, CPORT_F_IN, checked(this, in));
        setBit(&f, CPORT_F_MUXOUT, checked(this, mux));
        setBit(&f, CPORT_F_NMEAOUT, checked(this, nmea));
    };
    // Address and flag change together: a text that isn't accepted gives address 0 with
    // CPORT_F_ADDR cleared, never an old address with a cleared flag.
    auto serverAddr = [&](int id) {
        uint32_t a = 0;
        bool ok = addrAccepted(textOf(this, id), &a);
        port->addr = ok ? a : 0;
        setBit(&f, CPORT_F_ADDR, ok);
    };
    switch (page ? page->GetId() : wxID_ANY) {
    case ID_CPA_SIO_PANEL: {
        // The type bits are only added here. That is enough because a new record starts at 0 and
        // an edited one can't change its page, so it already has this type.
        f |= CPORT_T_SERIAL;
        replaceText(&port->path, textOf(this, ID_CPA_SIO_PORT));
        setBit(&f, CPORT_F_AUTODETECT, checked(this, ID_CPA_SIO_DETECT));
        f &= ~(uint32_t)(CPORT_F_FRAMING_SPARE | CPORT_F_ACTISENSE);
        auto *type = ctl<wxChoice>(this, ID_CPA_SIO_DATATYPE);
        if (type && type->GetSelection() == 1) f |= CPORT_F_ACTISENSE;
        startOff(ID_CPA_SIO_START);
        directions(ID_CPA_SIO_IN, ID_CPA_SIO_MUX, ID_CPA_SIO_NMEA);
        // Loopback and flow control come from sioConf, which getPortData loaded and the Advanced
        // dialog was given, not from controls on this page.
        setBit(&f, CPORT_F_LOOPBACK, sioConf.loopback != 0);
        port->fc = sioConf.fc;
        auto *speed = ctl<wxChoice>(this, ID_CPA_SIO_SPEED);
        port->speed = speed ? atoi(speed->GetStringSelection().mb_str()) : 0;
        port->retry_delay = sliderOf(this, ID_CPA_SIO_RETRY);
        port->nodata_timeout = sliderOf(this, ID_CPA_SIO_IDLE);
        break;
    }
    case ID_CPA_NETS_PANEL:
        // Both protocol bits are cleared first, so that switching an existing server from TCP to
        // UDP doesn't leave the two set together.
        f &= ~(uint32_t)(CPORT_T_TCP | CPORT_T_UDP);
        f |= isTCP(this, ID_CPA_NETS_PROTO) ? CPORT_T_TCP : CPORT_T_UDP;
        startOff(ID_CPA_NETS_START);
        directions(ID_CPA_NETS_IN, ID_CPA_NETS_MUX, ID_CPA_NETS_NMEA);
        serverAddr(ID_CPA_NETS_ADDR);
        port->port = atoi(textOf(this, ID_CPA_NETS_PORT).mb_str());
        break;
    case ID_CPA_NETC_PANEL: {
        bool tcp = isTCP(this, ID_CPA_NETC_PROTO);
        f &= ~(uint32_t)CPORT_T_NETCLIENT_BITS;
        f |= tcp ? CPORT_T_TCPCLIENT : CPORT_T_UDPCLIENT;
        setBit(&f, CPORT_F_AUTODETECT, checked(this, ID_CPA_NETC_SEASMART));
        startOff(ID_CPA_NETC_START);
        directions(ID_CPA_NETC_IN, ID_CPA_NETC_MUX, ID_CPA_NETC_NMEA);
        uint32_t a = 0;
        if (addrRead(textOf(this, ID_CPA_NETC_ADDR), &a) && (a != 0xFFFFFFFFu || !tcp)) {
            port->addr = a;
            f |= CPORT_F_ADDR;
        } else {
            port->addr = 0;
            f &= ~CPORT_F_ADDR;
        }
        port->port = atoi(textOf(this, ID_CPA_NETC_PORT).mb_str());
        port->retry_delay = sliderOf(this, ID_CPA_NETC_RETRY);
        port->connect_timeout = sliderOf(this, ID_CPA_NETC_CONNECT);
        break;
    }
    case ID_CPA_FIN_PANEL:
        // CPORT_F_IN has no box on this page but must be set: it is what getPortData uses to tell
        // a file input from a file output.
        f |= CPORT_T_FILE | CPORT_F_IN;
        startOff(ID_CPA_FIN_START);
        replaceText(&port->path, textOf(this, ID_CPA_FIN_FILE));
        port->msg_sec = spinOf(this, ID_CPA_FIN_RATE);
        setBit(&f, CPORT_F_LOOP, checked(this, ID_CPA_FIN_LOOP));
        break;
    case ID_CPA_FOUT_PANEL:
        f |= CPORT_T_FILE;
        startOff(ID_CPA_FOUT_START);
        directions(-1, ID_CPA_FOUT_MUX, ID_CPA_FOUT_NMEA);
        replaceText(&port->path, textOf(this, ID_CPA_FOUT_FILE));
        port->max_lines = spinOf(this, ID_CPA_FOUT_LINES);
        // The page shows minutes and the record holds seconds: 90 becomes 5400. The field's limit
        // of 100000 minutes gives 6000000, well within an int.
        port->max_duration = spinOf(this, ID_CPA_FOUT_DURATION) * 60;
        setBit(&f, CPORT_F_OVERWRITE, checked(this, ID_CPA_FOUT_OVERWRITE));
        setBit(&f, CPORT_F_FLUSH, checked(this, ID_CPA_FOUT_FLUSH));
        break;
    case ID_CPA_SHCOM_PANEL:
        f |= CPORT_T_SHCOM;
        startOff(ID_CPA_SHCOM_START);
        serverAddr(ID_CPA_SHCOM_ADDR);
        port->port = atoi(textOf(this, ID_CPA_SHCOM_PORT).mb_str());
        break;
    default: break;
    }
    // Until here only the local copy f was changed. This single store makes the new flags visible
    // at once and after the other fields, so a reader without the lock never meets a half-edited
    // word such as one with its protocol bits just cleared.
    __atomic_store_n(&port->flags, f, __ATOMIC_RELEASE);
    if (registered) pthread_mutex_unlock(&port->lock);
}

// Turns the window into an editor for an existing port. The record is remembered, not copied, so
// forgetPort has to be called if it is deleted while the window is open.
void commPortAdd::getPortData(comm_port_st *port) {
    if (auto *b = ctl<wxButton>(this, ID_CPA_ADD)) b->SetLabel("Apply");
    if (!port) return;
    // A port without a name gets one from its index, for instance "Port 3"; that text is then
    // stored as its name when the changes are applied.
    setText(this, ID_CPA_NAME, port->name ? wxString::FromUTF8(port->name) : wxString::Format("Port %d", port->index));
    editMode = true;
    editPort = port;
    // The serial fields go through the port's getters: autodetection
    // rewrites them while the port runs.
    char *path = nullptr;
    // commPortGetSerial also refreshes f, so flags and serial fields come from the same call. The
    // path is this method's to free, which both ways out below do; it stays null for other port
    // types, and free accepts that.
    int speed = 0, fc = 0;
    uint32_t f = commPortGetFlags(port);
    if ((f & CPORT_TYPE_MASK) == CPORT_T_SERIAL) commPortGetSerial(port, &path, &speed, &fc, &f);
    auto *book = ctl<wxChoicebook>(this, ID_CPA_BOOK);
    auto show = [&](int page) {
        // ChangeSelection sends no page-changing event. SetSelection would, and
        // OnCportbookPageChanging would veto it, as editMode is already true here.
        if (book) book->ChangeSelection(page);
    };
    auto setProto = [&](int id) {
        if (auto *c = ctl<wxChoice>(this, id)) c->SetSelection((f & CPORT_T_TCP) ? 0 : 1);
    };
    auto setPort = [&](int id) {
        // A stored port of 0 leaves the page's default text in place, such as "11083" on the
        // server page.
        if (port->port != 0) setText(this, id, wxString::Format("%d", port->port));
    };
    switch (f & CPORT_TYPE_MASK) {
    case CPORT_T_SERIAL: {
        show(CPA_PAGE_SERIAL);
        setText(this, ID_CPA_SIO_PORT, path ? wxString::FromUTF8(path) : wxString());
        setChecked(this, ID_CPA_SIO_DETECT, f & CPORT_F_AUTODETECT);
        if (auto *c = ctl<wxChoice>(this, ID_CPA_SIO_DATATYPE)) c->SetSelection((f & CPORT_F_ACTISENSE) ? 1 : 0);
        setChecked(this, ID_CPA_SIO_START, !(f & CPORT_F_STARTOFF));
        setChecked(this, ID_CPA_SIO_IN, f & CPORT_F_IN);
        setChecked(this, ID_CPA_SIO_MUX, f & CPORT_F_MUXOUT);
        setChecked(this, ID_CPA_SIO_NMEA, f & CPORT_F_NMEAOUT);
        sioConf.loopback = (f & CPORT_F_LOOPBACK) ? 1 : 0;
        sioConf.fc = fc;
        if (auto *c = ctl<wxChoice>(this, ID_CPA_SIO_SPEED)) {
            // A speed that isn't in kSpeeds leaves the selection at the default, 4800.
            int at = c->FindString(wxString::Format("%d", speed));
            if (at != wxNOT_FOUND) c->SetSelection(at);
        }
        if (auto *s = ctl<wxSlider>(this, ID_CPA_SIO_RETRY)) s->SetValue(port->retry_delay);
        if (auto *s = ctl<wxSlider>(this, ID_CPA_SIO_IDLE)) s->SetValue(port->nodata_timeout);
        // Runs last, since it reads the Autodetect box that was set above.
        UpdateSIODetect();
        break;
    }
    case CPORT_T_TCP:
    case CPORT_T_UDP:
        show(CPA_PAGE_NETSERVER);
        setChecked(this, ID_CPA_NETS_START, !(f & CPORT_F_STARTOFF));
        setChecked(this, ID_CPA_NETS_IN, f & CPORT_F_IN);
        setChecked(this, ID_CPA_NETS_MUX, f & CPORT_F_MUXOUT);
        setChecked(this, ID_CPA_NETS_NMEA, f & CPORT_F_NMEAOUT);
        setProto(ID_CPA_NETS_PROTO);
        setText(this, ID_CPA_NETS_ADDR, addrText(f, port->addr));
        setPort(ID_CPA_NETS_PORT);
        UpdateNetServer();
        break;
    case CPORT_T_FILE:
        // Both file kinds share one type; the input flag picks the page.
        if (f & CPORT_F_IN) {
            show(CPA_PAGE_FILEIN);
            setChecked(this, ID_CPA_FIN_START, !(f & CPORT_F_STARTOFF));
            setText(this, ID_CPA_FIN_FILE, port->path ? wxString::FromUTF8(port->path) : wxString());
            if (auto *s = ctl<wxSpinCtrl>(this, ID_CPA_FIN_RATE)) s->SetValue(port->msg_sec);
            setChecked(this, ID_CPA_FIN_LOOP, f & CPORT_F_LOOP);
        } else {
            show(CPA_PAGE_FILEOUT);
            setChecked(this, ID_CPA_FOUT_START, !(f & CPORT_F_STARTOFF));
            setText(this, ID_CPA_FOUT_FILE, port->path ? wxString::FromUTF8(port->path) : wxString());
            setChecked(this, ID_CPA_FOUT_MUX, f & CPORT_F_MUXOUT);
            setChecked(this, ID_CPA_FOUT_NMEA, f & CPORT_F_NMEAOUT);
            if (auto *s = ctl<wxSpinCtrl>(this, ID_CPA_FOUT_LINES)) s->SetValue(port->max_lines);
            // Seconds go back to whole minutes: 5400 shows as 90, and a remainder is dropped, so
            // 90 seconds show as 1.
            if (auto *s = ctl<wxSpinCtrl>(this, ID_CPA_FOUT_DURATION)) s->SetValue(port->max_duration / 60);
            setChecked(this, ID_CPA_FOUT_OVERWRITE, f & CPORT_F_OVERWRITE);
            setChecked(this, ID_CPA_FOUT_FLUSH, f & CPORT_F_FLUSH);
        }
        break;
    case CPORT_T_SHCOM:
        show(CPA_PAGE_SHCOM);
        setChecked(this, ID_CPA_SHCOM_START, !(f & CPORT_F_STARTOFF));
        setText(this, ID_CPA_SHCOM_ADDR, addrText(f, port->addr));
        setPort(ID_CPA_SHCOM_PORT);
        break;
    case CPORT_T_TCPCLIENT:
    case CPORT_T_UDPCLIENT:
        show(CPA_PAGE_NETCLIENT);
        setChecked(this, ID_CPA_NETC_SEASMART, f & CPORT_F_AUTODETECT);
        setChecked(this, ID_CPA_NETC_START, !(f & CPORT_F_STARTOFF));
        setChecked(this, ID_CPA_NETC_IN, f & CPORT_F_IN);
        setChecked(this, ID_CPA_NETC_MUX, f & CPORT_F_MUXOUT);
        setChecked(this, ID_CPA_NETC_NMEA, f & CPORT_F_NMEAOUT);
        setProto(ID_CPA_NETC_PROTO);
        setText(this, ID_CPA_NETC_ADDR, addrText(f, port->addr));
        setPort(ID_CPA_NETC_PORT);
        if (auto *s = ctl<wxSlider>(this, ID_CPA_NETC_RETRY)) s->SetValue(port->retry_delay);
        if (auto *s = ctl<wxSlider>(this, ID_CPA_NETC_CONNECT)) s->SetValue(port->connect_timeout);
        UpdateNetClient();
        break;
    default:
        // A type with no page can't be edited, so the window closes again without touching the
        // record.
        free(path);
        Close();
        return;
    }
    free(path);
    // The port kind is fixed once the port exists. Disabling the choice shows this to the user,
    // and the veto in OnCportbookPageChanging enforces it for other ways of changing the page.
    if (book && book->GetChoiceCtrl()) book->GetChoiceCtrl()->Disable();
}

// Drops the pointer to a port that is going away; only addresses are compared. editMode stays
// true, so OnAddClick and the restart timer recognise an editor without a port and report it
// instead of adding a new one.
void commPortAdd::forgetPort(const comm_port_st *port) {
    if (port && editPort == port) editPort = nullptr;
}

// ---------------------------------------------------------------- handlers

void commPortAdd::OnSioDetectClick(wxCommandEvent &) { UpdateSIODetect(); }
void commPortAdd::OnNetProtoSelected(wxCommandEvent &) { UpdateNetServer(); }
void commPortAdd::OnNetcProtoSelected(wxCommandEvent &) { UpdateNetClient(); }

void commPortAdd::OnFileINSelectClick(wxCommandEvent &) {
    wxFileDialog dlg(this, "Select NMEA input file", "", "", "", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // Cancelling the dialog leaves the text that was there.
    if (dlg.ShowModal() == wxID_OK) setText(this, ID_CPA_FIN_FILE, dlg.GetPath());
}

void commPortAdd::OnFileOUTSelectClick(wxCommandEvent &) {
    wxFileDialog dlg(this, "Select NMEA output file", "", "", "", wxFD_SAVE);
    if (dlg.ShowModal() == wxID_OK) setText(this, ID_CPA_FOUT_FILE, dlg.GetPath());
}

void commPortAdd::OnCancelClick(wxCommandEvent &) { Close(); }

void commPortAdd::OnCportbookPageChanging(wxBookCtrlEvent &event) {
    if (editMode) event.Veto();
}

void commPortAdd::OnSioAdvancedClick(wxCommandEvent &) {
    // The dialog works on the window's own sioConf. The values reach the port record only through
    // setPortData, so cancelling the window drops them.
    auto *dlg = new advSioDialog(this, ID_ADVSIO_DIALOG, _("Advanced Settings"), wxDefaultPosition, wxSize(400, -1),
                                 wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
    dlg->SetConf(&sioConf);
    dlg->ShowModal();
}

void commPortAdd::OnCloseWindow(wxCloseEvent &) {
    // The port list is refreshed here because each way out, whether success, error or cancel,
    // passes through Close. The settings window may be absent, in which case there is nothing to
    // refresh.
    if (commGlobal.event_frame)
        if (auto *list = dynamic_cast<comPortManager *>(wxWindow::FindWindowById(ID_CPORT_PANEL, commGlobal.event_frame)))
            list->RefreshPorts();
    Destroy();
}

// Shows the message and closes the window, so whatever was entered is dropped. Callers return
// straight afterwards.
void commPortAdd::fail(const char *text, const char *caption) {
    cportMessage(text, caption, wxOK | wxICON_ERROR, this);
    Close();
}

// Nothing is changed until the page passes its checks. After that an edited port that is Off is
// written directly, one in another state goes through the timed restart, and without editMode a
// new port is created.
void commPortAdd::OnAddClick(wxCommandEvent &) {
    if (!verifyPortData()) return;
    if (editMode) {
        if (!editPort) return fail("Internal error - changes will be lost.", "Edit Port Error");
        // Any state but Off, a failed one included, takes the timed path. The window stays open
        // then, and the timer closes it.
        if (commMgrGetState(mgr(), editPort->index) != PORT_STATE_OFF) {
            DelayModify();
            return;
        }
        // An Off port's thread may have set Off without being collected
        // yet: collect it (at once) before its record is written.
        commMgrPortStop(mgr(), editPort->index);
        setPortData(editPort);
        Close();
        return;
    }
    // Zeroed memory matters here: setPortData starts from flags of 0, and replaceText frees the
    // old texts, which must therefore be null.
    auto *port = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    if (!port) {
        Close();
        return;
    }
    setPortData(port);
    // On success the manager keeps the record and the port can be started by its index; on failure
    // it still belongs to this method and is freed here.
    if (commMgrAddPort(mgr(), port) != 0) {
        commPortFree(port);
        return fail("Failed to add port.", "Add Port Error");
    }
    // A new port starts right away unless "Activate on startup" was left unticked.
    if (!(commPortGetFlags(port) & CPORT_F_STARTOFF)) commMgrPortStart(mgr(), port->index);
    Close();
}

void commPortAdd::DelayModify() {
    if (!editMode || !editPort) return;
    // Only asked: the GUI thread never waits for the port's thread; the
    // timer below watches the state for Off.
    commPortRequestStop(editPort, 1);
    // Created at the first need and reused by later attempts; only the destructor deletes it.
    if (!restartTimer) restartTimer = new RestartTimer(this);
    progressValue = 0;
    restartPhase = 1;
    // A dialog left from an earlier attempt is replaced, so there is never more than one.
    if (progressDialog) progressDialog->Destroy();
    progressDialog = new wxProgressDialog("Restarting Port", "Stopping", 101, this, wxPD_APP_MODAL);
    progressDialog->CentreOnScreen();
    commShowAsked(progressDialog, true);
    restartStart = clockMs();
    restartTimer->Start(CPA_RESTART_TICK_MS, wxTIMER_CONTINUOUS);
}

// Stops the ticks and removes the dialog. Clearing the pointer lets it be called repeatedly and
// keeps the destructor from destroying the dialog again. restartPhase is left alone.
void commPortAdd::endRestart() {
    if (restartTimer) restartTimer->Stop();
    if (progressDialog) {
        progressDialog->Destroy();
        progressDialog = nullptr;
    }
}

// Breaks off the sequence but leaves the window open. A stop already asked of the port is not
// taken back.
void commPortAdd::abandonRestart() {
    endRestart();
    restartPhase = 0;
}

// One step of the restart, run at every tick. Phase 1 waits for Off, writes the record and starts
// the port; phase 2 waits until the port has left Off. In both, the state is looked at before the
// clock, so a port that gets there on a late tick still counts as a success.
void commPortAdd::RestartTimerNotify() {
    if (!editMode) return;
    if (!editPort) {
        // The port was deleted while the sequence ran.
        endRestart();
        return fail("Internal error - changes will be lost.", "Edit Port Error");
    }
    // Only a sign of life, not real progress. It runs 0 to 100 and wraps, staying below the
    // dialog's maximum of 101, at which wxProgressDialog would take the work as finished.
    if (++progressValue == 101) progressValue = 0;
    int index = editPort->index;
    int state = commMgrGetState(mgr(), index);
    // One limit covers the whole sequence, as restartStart isn't set again between the phases:
    // time spent on stopping is no longer there for starting.
    bool in_time = clockMs() - restartStart < CPA_RESTART_LIMIT_MS;
    auto update = [&](const char *text) {
        if (progressDialog) progressDialog->Update(progressValue, text);
    };
    if (restartPhase == 1) {
        if (state == PORT_STATE_OFF) {
            // The thread sets Off just before it ends: collect it (at once)
            // so that the start is not refused, then write and start.
            commMgrPortStop(mgr(), index);
            // Stop, write, start must stay in this order: the record is changed only while no
            // thread runs on it, and the new thread starts with the new values.
            setPortData(editPort);
            commMgrPortStart(mgr(), index);
            restartPhase = 2;
            update("Restarting");
        } else if (in_time) {
            update("Stopping");
        } else {
            endRestart();
            fail("Unable to stop port - changes will be lost.", "Edit Port Error");
        }
    } else if (restartPhase == 2) {
        if (state == PORT_STATE_FAILED) {
            endRestart();
            fail("Failed to restart port.", "Edit Port Error");
        } else if (state != PORT_STATE_OFF) {
            // Any state other than Off and Failed counts as started; the window doesn't wait for
            // data or a connection.
            endRestart();
            restartPhase = 0;
            Close();
        } else if (in_time) {
            update("Restarting");
        } else {
            endRestart();
            fail("Unable to restart port.", "Edit Port Error");
        }
    } else {
        // No phase is running, so a tick arriving here just cleans up and closes the window.
        endRestart();
        Close();
    }
}
