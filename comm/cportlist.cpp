/*
 * Shows the port manager's occupied slots as rows and turns clicks into calls on that manager or
 * into port editor windows. The manager in commGlobal holds the real state; the rows are a
 * snapshot that RefreshPorts rebuilds. Row and slot numbers drift apart once a slot is empty, so
 * handlers go from the selected row to the slot index in its first column, and from there to the
 * port record. Controls are looked up by id at each use, so they must exist, and the list must
 * have its columns, before rows are filled.
 */
#include "comm/cportlist.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/sysopt.h>

#include <cstdlib>

#include "comm/alarmframe.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/configframe.h"
#include "comm/cportadd.h"
#include "comm/mxutil.h"
#include "gps/cportmgr.h"

namespace {

// Empty until a hook is set, and an empty function tests false, which sends cportMessage to
// wxMessageBox.
cport_message_fn g_message_hook;

comm_mgr_st *mgr() { return &commGlobal.portmgr; }

// Gives null when the panel has no such child yet or the child is not a list, so callers test the
// result before using it.
wxListCtrl *listOf(wxWindow *panel) { return dynamic_cast<wxListCtrl *>(panel->FindWindow(ID_CPORT_LIST)); }

} // namespace

void cportSetMessageHook(cport_message_fn fn) { g_message_hook = std::move(fn); }

int cportMessage(const wxString &text, const wxString &caption, long style, wxWindow *parent) {
    if (g_message_hook) return g_message_hook(text, caption, style, parent);
    return wxMessageBox(text, caption, style, parent);
}

// Direction counts for file ports alone: with CPORT_F_IN set the text is "File Input", otherwise
// "File Output". The results are string literals, so the caller must not free them.
const char *cportTypeText(uint32_t flags) {
    switch (flags & CPORT_TYPE_MASK) {
    case CPORT_T_SERIAL: return "Serial";
    case CPORT_T_TCP:
    case CPORT_T_UDP: return "Net Server";
    case CPORT_T_FILE: return (flags & CPORT_F_IN) ? "File Input" : "File Output";
    case CPORT_T_SHCOM: return "Skerrow";
    case CPORT_T_TCPCLIENT:
    case CPORT_T_UDPCLIENT: return "Net Client";
    default: return "-";
    }
}

wxIMPLEMENT_DYNAMIC_CLASS(comPortManager, wxPanel);

wxBEGIN_EVENT_TABLE(comPortManager, wxPanel)
    EVT_LIST_ITEM_SELECTED(ID_CPORT_LIST, comPortManager::OnCportListSelected)
    EVT_LIST_ITEM_ACTIVATED(ID_CPORT_LIST, comPortManager::OnCportListItemActivated)
    EVT_BUTTON(ID_CPORT_ADD, comPortManager::OnCportAddClick)
    EVT_BUTTON(ID_CPORT_DELETE, comPortManager::OnCportDeleteClick)
    EVT_BUTTON(ID_CPORT_CONFIG, comPortManager::OnCportConfigClick)
    EVT_BUTTON(ID_CPORT_ONOFF, comPortManager::OnCportOnoffClick)
wxEND_EVENT_TABLE()

comPortManager::comPortManager() { Init(); }

// The order matters: Create makes the list control that InitList fills. The default constructor
// stops after Init, so code using it has to call both Create and InitList itself.
comPortManager::comPortManager(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
    Init();
    Create(parent, id, pos, size, style);
    InitList();
}

void comPortManager::Init() {
    settingsWindow = nullptr;
    // The toolkit's own list: a selection set by the code raises the
    // selection event as a click does (RefreshPorts relies on it).
    wxSystemOptions::SetOption("mac.listctrl.always_use_generic", 1);
}

bool comPortManager::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
    wxPanel::Create(parent, id, pos, size, style, "panel");
    CreateControls();
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // Looked up once, at creation. If there is no event frame or settings window at that moment
    // the pointer stays null and ownerWindow falls back on each call.
    if (commGlobal.event_frame) settingsWindow = wxWindow::FindWindowById(ID_CONFIG_FRAME, commGlobal.event_frame);
    return true;
}

void comPortManager::CreateControls() {
    auto *top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    // Single selection lets selectedRow stop at the first selected row it meets.
    top->Add(new wxListCtrl(this, ID_CPORT_LIST, wxDefaultPosition, wxSize(400, 200), wxLC_REPORT | wxLC_SINGLE_SEL),
             1, wxEXPAND, 0);
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxEXPAND, 0);
    row->Add(new wxButton(this, ID_CPORT_ADD, _("Add")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxButton(this, ID_CPORT_DELETE, _("Delete")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxButton(this, ID_CPORT_CONFIG, _("Configure")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The spacer is the one item of the row with a stretch factor, so it takes up spare width and
    // keeps the Start/Stop button at the far end.
    row->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxButton(this, ID_CPORT_ONOFF, _("Start")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Column positions are fixed by their users: GetPortID reads the slot from column 0 and
// RefreshPorts writes 1 to 3. Run it once per list, as a second call would insert the columns
// again.
void comPortManager::InitList() {
    wxListCtrl *list = listOf(this);
    if (!list) return;
    list->InsertColumn(0, "ID", wxLIST_FORMAT_LEFT, 30);
    list->InsertColumn(1, "Type", wxLIST_FORMAT_LEFT, 100);
    list->InsertColumn(2, "Name", wxLIST_FORMAT_LEFT, 180);
    list->InsertColumn(3, "State", wxLIST_FORMAT_LEFT, 90);
    RefreshPorts();
}

wxWindow *comPortManager::ownerWindow() {
    // Without a settings window (the panel hosted elsewhere) the panel's
    // own top-level window takes its place.
    return settingsWindow ? settingsWindow : wxGetTopLevelParent(this);
}

long comPortManager::selectedRow() const {
    auto *list = dynamic_cast<wxListCtrl *>(FindWindow(ID_CPORT_LIST));
    // Starting from -1 includes row 0 in the search. The result is -1 when nothing is selected,
    // the same as for a missing list.
    return list ? list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
}

int comPortManager::GetPortID(long row) {
    wxListCtrl *list = listOf(this);
    if (!list || row < 0 || row >= list->GetItemCount()) return -1;
    // The cell text is the only link from row to slot. With slots 0 and 2 occupied, row 1 holds
    // "2", so GetPortID(1) returns 2.
    return atoi(list->GetItemText(row, 0).mb_str());
}

void comPortManager::RefreshPorts() {
    wxListCtrl *list = listOf(this);
    if (!list) return;
    int n = commMgrGetNumPorts(mgr());
    long sel = selectedRow();
    // Must be read before the rows are deleted, since the slot number is in their text. The slot
    // is kept and not the row, because rows shift when an earlier port goes away.
    int keep = sel >= 0 ? GetPortID(sel) : -1;
    list->DeleteAllItems();
    if (n <= 0) return;
    long reselect = -1;
    for (int i = 0; i < n; i++) {
        comm_port_st *p = commMgrGetPort(mgr(), i);
        // n bounds the slot index and is not the row count: with n at 3 and slot 1 empty, slots 0
        // and 2 become rows 0 and 1.
        if (!p) continue;
        long row = list->InsertItem(list->GetItemCount(), wxString::Format("%d", i));
        if (p->index == keep) reselect = row;
        list->SetItem(row, 1, cportTypeText(commPortGetFlags(p)));
        list->SetItem(row, 2, p->name ? wxString::FromUTF8(p->name) : wxString::Format("Port %d", i));
        list->SetItem(row, 3, wxString::FromUTF8(commPortState2Name(commMgrGetState(mgr(), i))));
    }
    // Left until the loop is done, so the selection handler finds complete rows. It reaches
    // SetONOFFButton, which relabels the button from the port's current state.
    if (reselect >= 0) list->SetItemState(reselect, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void comPortManager::SetONOFFButton(long row) {
    int state = commMgrGetState(mgr(), GetPortID(row));
    if (state <= 0) return;
    auto *button = dynamic_cast<wxButton *>(FindWindow(ID_CPORT_ONOFF));
    if (!button) return;
    switch (state) {
    case PORT_STATE_OFF: button->SetLabel("Start"); break;
    case PORT_STATE_RUNNING:
    case PORT_STATE_FAILED:
    case PORT_STATE_CONNECTING:
    case PORT_STATE_WAITING:
    // A failed port also shows "Stop": it has to be brought back to Off before the button offers a
    // start.
    case PORT_STATE_DETECTING: button->SetLabel("Stop"); break;
    default: break;
    }
}

void comPortManager::OnCportListSelected(wxListEvent &event) { SetONOFFButton(event.GetIndex()); }

void comPortManager::OnCportListItemActivated(wxListEvent &) {
    // Queued as a click on Configure, so both ways in share one handler and the editor opens after
    // the list has finished its own event. QueueEvent takes ownership of the event.
    auto *click = new wxCommandEvent(wxEVT_BUTTON, ID_CPORT_CONFIG);
    click->SetEventObject(this);
    GetEventHandler()->QueueEvent(click);
}

namespace {

// The editor comes up above its settings window, and both above the
// application's floating windows while one is on the screen: only floating
// windows come up above them.
commPortAdd *openEditor(wxWindow *owner) {
    const bool above = commOwnWindowFloats();
    if (auto *settings = dynamic_cast<configFrame *>(owner)) settings->SetOnTop(above);
    // Being a child of owner is what lets OnCportDeleteClick find the open editors again.
    return new commPortAdd(owner, ID_CPORTADD, _("Add Port"), wxDefaultPosition, wxDefaultSize,
                           wxCAPTION | wxCLOSE_BOX | wxFRAME_FLOAT_ON_PARENT);
}

} // namespace

void comPortManager::OnCportAddClick(wxCommandEvent &) {
    commPortAdd *editor = openEditor(ownerWindow());
    editor->newPort();
    commShowAsked(editor, false);
    editor->SetFocus();
}

void comPortManager::OnCportConfigClick(wxCommandEvent &) {
    long row = selectedRow();
    if (row < 0) return;
    comm_port_st *port = commMgrGetPort(mgr(), GetPortID(row));
    if (!port) return;
    commPortAdd *editor = openEditor(ownerWindow());
    editor->getPortData(port);
    // An unknown kind of port closes the editor at once.
    if (editor->IsBeingDeleted()) return;
    commShowAsked(editor, false);
    editor->SetFocus();
}

void comPortManager::OnCportDeleteClick(wxCommandEvent &) {
    long row = selectedRow();
    if (row < 0) return;
    int index = GetPortID(row);
    comm_port_st *port = commMgrGetPort(mgr(), index);
    if (!port) return;
    // A CPORT_T_SHCOM port in slot 0 cannot be deleted here, and the click ends without a message.
    // The same type in another slot goes on to the checks below.
    if (index == 0 && (commPortGetFlags(port) & CPORT_TYPE_MASK) == CPORT_T_SHCOM) return;
    wxWindow *owner = ownerWindow();
    if (commMgrGetState(mgr(), index) != PORT_STATE_OFF) {
        cportMessage("Please turn off port before deletion.", "Port Manager Notice", wxOK | wxICON_EXCLAMATION,
                     owner);
        return;
    }
    // The answer is compared with wxYES, the value wxMessageBox returns, so a hook must return
    // that and not wxID_YES.
    if (cportMessage("Confirm deletion of port?", "Confirm", wxYES_NO | wxICON_QUESTION, owner) != wxYES) return;
    // Zero means the port was deleted. From then on the pointer serves only as an address to match
    // editors by and must not be read through.
    if (commMgrDeletePort(mgr(), index) == 0 && owner) {
        // The record is freed: editors still open on it let go of it.
        for (wxWindow *child : owner->GetChildren())
            if (auto *editor = dynamic_cast<commPortAdd *>(child)) editor->forgetPort(port);
    }
    RefreshPorts();
}

void comPortManager::OnCportOnoffClick(wxCommandEvent &) {
    long row = selectedRow();
    int index = row >= 0 ? GetPortID(row) : -1;
    if (!commMgrGetPort(mgr(), index)) return;
    int state = commMgrGetState(mgr(), index);
    // Only a filter: a state not listed ends the click. SetONOFFButton lists the same states, so a
    // new one belongs in both.
    switch (state) {
    case PORT_STATE_OFF:
    case PORT_STATE_RUNNING:
    case PORT_STATE_FAILED:
    case PORT_STATE_CONNECTING:
    case PORT_STATE_WAITING:
    case PORT_STATE_DETECTING: break;
    default: return;
    }
    auto *button = dynamic_cast<wxButton *>(FindWindow(ID_CPORT_ONOFF));
    if (!button) return;
    // The label, not the state, picks the action, so a click does what the user saw. If the port
    // went Off while "Stop" was still shown, the click asks for a stop and does not start it;
    // "Start" acts only on a port that is Off.
    if (button->GetLabel() != "Start") {
        // Only asked: the port's thread ends on its own and its state
        // events relabel the row and the button. The GUI thread never
        // waits for it.
        commPortRequestStop(commMgrGetPort(mgr(), index), 1);
    } else if (state == PORT_STATE_OFF) {
        // A thread that has just set Off is collected first (at once: it
        // has ended or is about to), so the start is not refused.
        commMgrPortStop(mgr(), index);
        commMgrPortStart(mgr(), index);
    }
}
