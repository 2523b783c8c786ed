// Instrument panes, instrument windows and the list of windows.
#include "comm/dialframe.h"

#include <memory>
#include <string>
#include <vector>

#include <wx/accel.h>

#include "comm/basedial.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commquit.h"
#include "comm/dialcat.h"
#include "comm/dialpanel.h"
#include "comm/digidial.h"
#include "comm/mxutil.h"
#include "gps/uictl.h"

// ---------------------------------------------------------------- dialPane

wxIMPLEMENT_DYNAMIC_CLASS(dialPane, wxPanel);

wxBEGIN_EVENT_TABLE(dialPane, wxPanel)
    EVT_MOUSE_EVENTS(dialPane::OnMouse)
    EVT_KEY_DOWN(dialPane::OnChar)
    EVT_SIZE(dialPane::OnSize)
wxEND_EVENT_TABLE()

dialPane::dialPane() = default;

dialPane::dialPane(wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style)
    : wxPanel(parent, id, pos, size, style, "panel") {
    main_sizer = new wxBoxSizer(wxVERTICAL);
    for (auto &row : row_sizers) {
        row = new wxBoxSizer(wxHORIZONTAL);
        main_sizer->Add(row, 0, wxEXPAND | wxALL, 0);
    }
    SetSizer(main_sizer);
    setEmptyText();
}

void dialPane::OnMouse(wxMouseEvent &event) { dialPassOn(event); }

void dialPane::OnChar(wxKeyEvent &event) { dialPassOn(event); }

void dialPane::OnSize(wxSizeEvent &event) {
    wrapEmptyText();
    event.Skip(); // the sizers lay the pane out
}

// The hint in lines no wider than the pane (its row grows to hold them).
void dialPane::wrapEmptyText() {
    if (!empty_text) return;
    empty_text->SetLabel(DIAL_HINT_TEXT);
    int width = GetClientSize().x;
    if (width > 0) empty_text->Wrap(width);
}

void dialPane::setEmptyText() {
    if (empty_text) return;
    empty_text = new wxStaticText(this, ID_DIAL_HINT, DIAL_HINT_TEXT, wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL);
    // The label centres itself: a centring flag beside wxEXPAND means nothing
    // to a box sizer.
    row_sizers[0]->Add(empty_text, 1, wxEXPAND | wxALL, 0);
    wrapEmptyText();
    Layout();
    Refresh();
}

void dialPane::clearEmptyText() {
    if (!empty_text) return;
    empty_text->Destroy();
    empty_text = nullptr;
}

void dialPane::removeActive(baseDial *dial) {
    for (int i = 0; i < active_count; i++) {
        if (active[i] != dial) continue;
        active[i] = active[active_count - 1];
        active[--active_count] = nullptr;
        return;
    }
}

// Takes the row's panels out of its sizer and puts them back in column
// order, and gives the row its share of the pane's height.
void dialPane::layoutRow(int row) {
    wxBoxSizer *rs = row_sizers[row];
    int n = 0;
    for (int c = 0; c < DIAL_COLS; c++) {
        baseDial *d = grid[c][row];
        if (!d) continue;
        n++;
        d->getPanel()->Hide();
        rs->Detach(d->getPanel()); // false for a new panel, not yet in the sizer
    }
    main_sizer->Detach(rs);
    for (int c = 0; c < DIAL_COLS; c++) {
        baseDial *d = grid[c][row];
        if (!d) continue;
        rs->Add(d->getPanel(), d->width, wxEXPAND | wxALL, 0);
        d->getPanel()->Show();
    }
    main_sizer->Insert(row, rs, n ? 120 / (n + 1) : 0, wxEXPAND | wxALL, 0);
    rs->Layout();
    main_sizer->Layout();
    Refresh();
}

int dialPane::setDial(int index, int row, int col) {
    if (row < 0 || row >= DIAL_ROWS || col < 0 || col >= DIAL_COLS) return -1;
    clearEmptyText();
    baseDial *old = grid[col][row];
    if (old) {
        if (index != -1 && index == old->index) return 0;
        removeActive(old);
        grid[col][row] = nullptr;
        old->getPanel()->Destroy();
    }
    baseDial *dial = nullptr;
    if (index != -1) {
        dial = makeDial(index, this, -1, conf);
        if (!dial) {
            // The old instrument is gone: close its gap and bring the hint
            // back when the pane is now empty.
            layoutRow(row);
            if (active_count == 0) setEmptyText();
            return -1;
        }
        grid[col][row] = dial;
    }
    layoutRow(row);
    if (index == -1) {
        if (active_count == 0) setEmptyText();
    } else {
        active[active_count++] = dial;
    }
    return 0;
}

void dialPane::processData(ship_st *ship) {
    for (int i = 0; i < active_count; i++) active[i]->processData(ship);
}

int dialPane::clearDialRow(int row) {
    if (row < 0 || row >= DIAL_ROWS) return -1;
    for (int c = 0; c < DIAL_COLS; c++) {
        baseDial *d = grid[c][row];
        if (!d) continue;
        grid[c][row] = nullptr;
        removeActive(d);
        d->getPanel()->Destroy();
    }
    return 0;
}

int dialPane::clearDials() {
    for (int r = 0; r < DIAL_ROWS; r++) clearDialRow(r);
    setEmptyText();
    return 0;
}

// ---------------------------------------------------------------- dialFrame

wxIMPLEMENT_CLASS(dialFrame, wxFrame);

wxBEGIN_EVENT_TABLE(dialFrame, wxFrame)
    EVT_CLOSE(dialFrame::OnClose)
    EVT_SIZE(dialFrame::OnSize)
    EVT_MOUSE_EVENTS(dialFrame::OnMouse)
    EVT_MENU(ID_DIAL_ONTOP, dialFrame::OnOnTop)
    EVT_MENU(ID_DIAL_TRANSPARENT, dialFrame::OnTransparent)
    EVT_MENU(ID_DIAL_CONFIG, dialFrame::OnConfig)
    EVT_MENU(ID_DIAL_ALARMS, dialFrame::OnAlarms)
    EVT_MENU(ID_DIAL_CYCLE, dialFrame::OnCycle)
    EVT_KEY_DOWN(dialFrame::OnChar)
    EVT_MENU(ID_COMM_CLOSE, dialFrame::OnCancel)
wxEND_EVENT_TABLE()

long dialFrameStyle() {
    return wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxCLIP_CHILDREN |
           wxFRAME_NO_TASKBAR;
}

wxString dialDisplayName(const wxString &name, int index) { return name + wxString::Format(" [%d]", index); }

dialFrame::dialFrame(wxWindow *parent, int id, const wxString &name_, int index, const wxPoint &pos,
                     const wxSize &size, long style)
    : wxFrame(parent, id, wxEmptyString, pos, size, style), name(name_), display_name(dialDisplayName(name_, index)) {
    SetTitle("Vantrel - " + display_name);
    pane = new dialPane(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
    // Ctrl+W (Cmd+W on the Mac) closes, that is hides, the window.
    wxAcceleratorEntry close(wxACCEL_CTRL, 'W', ID_COMM_CLOSE);
    SetAcceleratorTable(wxAcceleratorTable(1, &close));
    keepGeometry();
    commSinkWindowsAboveWhenHidden(this);
}

void dialFrame::keepGeometry() {
    if (IsMaximized()) return;
    wxRect r = GetRect();
    geom_x = r.x;
    geom_y = r.y;
    geom_width = r.width;
    geom_height = r.height;
}

void dialFrame::setOnTop(bool on) {
    mxWindowSetOnTop(this, on);
    on_top = on;
    if (!on) commSinkWindowsAbove();
}

void dialFrame::setTransparent(bool on) {
    // wxGTK takes an opacity only before a window is first shown, and only a
    // compositing window manager shows it; the flag is kept and saved all
    // the same, so a window loaded transparent is drawn so from the start.
    SetTransparent(on ? DIAL_OPACITY_TRANSPARENT : 255);
    transparent = on;
}

wxMenu *dialFrame::makePopupMenu() const {
    auto *menu = new wxMenu();
    menu->AppendCheckItem(ID_DIAL_ONTOP, _("Stay On &Top"), _("Keep this window on top"))->Check(on_top);
    menu->AppendCheckItem(ID_DIAL_TRANSPARENT, _("Trans&parent"), _("Make this window transparent"))
        ->Check(transparent);
    menu->AppendSeparator();
    menu->Append(ID_DIAL_CONFIG, _("&Configure"), _("Configure"));
    menu->Append(ID_DIAL_ALARMS, _("&Alarms"), _("Alarms"));
    menu->AppendSeparator();
    menu->AppendCheckItem(ID_DIAL_CYCLE, _("C&ycle"), _("Cycle this window"))->Check(cycle);
    return menu;
}

void dialFrame::OnClick(wxMouseEvent &) {
    std::unique_ptr<wxMenu> menu(makePopupMenu());
    commPopupMenu(menu.get(), [&] { return PopupMenu(menu.get()); });
}

void dialFrame::OnMouse(wxMouseEvent &event) {
    // GTK delivers a Ctrl+click as a left click with Ctrl held: it opens the
    // menu too, as the pane's hint says.
    if (event.RightDown() || (event.LeftDown() && event.ControlDown())) {
        OnClick(event);
        return;
    }
    event.Skip();
}

void dialFrame::OnOnTop(wxCommandEvent &event) { setOnTop(event.IsChecked()); }

void dialFrame::OnTransparent(wxCommandEvent &event) { setTransparent(event.IsChecked()); }

void dialFrame::OnConfig(wxCommandEvent &event) {
    if (commGlobal.event_frame) commGlobal.event_frame->OnConfig(event);
}

void dialFrame::OnAlarms(wxCommandEvent &event) {
    if (commGlobal.event_frame) commGlobal.event_frame->OnAlarms(event);
}

void dialFrame::OnCycle(wxCommandEvent &event) { cycle = event.IsChecked(); }

void dialFrame::OnChar(wxKeyEvent &event) { dialPassOn(event); }

void dialFrame::OnCancel(wxCommandEvent &) { Close(false); }

void dialFrame::OnClose(wxCloseEvent &) { Show(false); }

void dialFrame::OnSize(wxSizeEvent &event) {
    // Under X11 the window manager maximises a window after it has been
    // mapped, and the toolkit reports passing sizes on the way (the frame
    // without its client area): a window loaded maximised keeps its stored
    // normal geometry until it has been seen maximised, and a frame without
    // a client area is never stored.
    wxSize client = GetClientSize();
    if (maximise_pending) {
        if (IsMaximized()) maximise_pending = false;
    } else if (place_pending) {
        // wxGTK's first show waits for the decoration sizes and loses the
        // position given before; put the window back where it was stored.
        if (IsShown() && client.x > 0 && client.y > 0) {
            place_pending = false;
            // The toolkit's idea of the position may be stale: it moves the
            // window only for a position other than the one it knows.
            wxPoint at(geom_x, geom_y);
            CallAfter([this, at] {
                Move(at + wxPoint(0, 1));
                Move(at);
            });
        }
    } else if (client.x > 0 && client.y > 0) {
        keepGeometry();
    }
    event.Skip();
}

// ---------------------------------------------------------------- the window list

namespace {

dialFrame *frameAt(int i) {
    comm_global_st &g = commGlobal;
    return i >= 0 && i < g.dial_frame_count ? g.dial_frames[i] : nullptr;
}

} // namespace

void dialAddFrame() {
    comm_global_st &g = commGlobal;
    if (g.dial_frame_count >= COMM_MAX_DIAL_FRAMES) return;
    int index = g.dial_frame_count;
    auto *f = new dialFrame(g.event_frame, wxID_ANY, DIAL_DEFAULT_NAME, index, wxDefaultPosition, wxDefaultSize,
                            dialFrameStyle());
    g.dial_frames[index] = f;
    g.dial_frame_count = index + 1;
    f->pane->setConfig(&g.conf);
    f->Show();
    dialUpdateList();
}

void dialDeleteFrame(int i) {
    comm_global_st &g = commGlobal;
    dialFrame *f = frameAt(i);
    if (!f) return;
    f->Destroy();
    for (int k = i; k + 1 < g.dial_frame_count; k++) g.dial_frames[k] = g.dial_frames[k + 1];
    g.dial_frames[--g.dial_frame_count] = nullptr;
    dialUpdateList();
}

void dialRenameFrame(int i, const wxString &name) {
    dialFrame *f = frameAt(i);
    if (!f) return;
    f->name = name;
    f->display_name = dialDisplayName(name, i);
    f->SetTitle("Vantrel - " + f->display_name);
    dialUpdateList();
}

void dialUpdateList() {
    comm_global_st &g = commGlobal;
    std::vector<std::string> names;
    for (int i = 0; i < g.dial_frame_count; i++)
        if (g.dial_frames[i]) names.push_back(g.dial_frames[i]->display_name.utf8_string());
    std::vector<const char *> list;
    for (const auto &n : names) list.push_back(n.c_str());
    list.push_back(nullptr);
    wndListSet(&g.conf, list.data());
}

void dialShowInitial() {
    for (int i = 0; i < commGlobal.dial_frame_count; i++)
        if (dialFrame *f = commGlobal.dial_frames[i]; f && f->show_at_start) f->Show();
}

void dialToggleFrame(int i) {
    dialFrame *f = frameAt(i);
    if (!f) return;
    // Put away when it is on the screen; else it comes up on top of every
    // window, with the keyboard, as a window asked for.
    const win_plan_st plan = winPlan(WIN_TOGGLED, winNow(f, true, commOwnWindowFloats()));
    f->setOnTop(!plan.hide);
    winComeUp(f, plan);
}

void dialCycleFrames() {
    comm_global_st &g = commGlobal;
    int n = g.dial_frame_count;
    if (n < 1) return;
    int cur = -1;
    for (int i = 0; i < n && cur < 0; i++)
        if (g.dial_frames[i] && g.dial_frames[i]->cycle_front) cur = i;
    int start = cur < 0 || cur == n - 1 ? 0 : cur + 1;
    int next = -1;
    for (int k = 0; k < n && next < 0; k++) {
        int j = (start + k) % n;
        if (g.dial_frames[j] && g.dial_frames[j]->cycle) next = j;
    }
    if (next == cur) return;
    if (next >= 0) {
        dialFrame *f = g.dial_frames[next];
        f->setOnTop(true);
        f->Show();
        f->cycle_front = true;
    }
    if (cur >= 0 && g.dial_frames[cur]->cycle) {
        dialFrame *f = g.dial_frames[cur];
        if (f->IsShown()) {
            f->setOnTop(false);
            f->Hide();
        }
        f->cycle_front = false;
    }
}

void dialRestoreFrame(int i) {
    dialFrame *f = frameAt(i);
    if (!f) return;
    // Asked for from the menu: in front, with the keyboard, in its own layer
    // (or above ours while one of them floats).
    commShowAsked(f, f->on_top);
}

void dialProcessAll(ship_st *ship) {
    for (int i = 0; i < commGlobal.dial_frame_count; i++)
        if (dialFrame *f = commGlobal.dial_frames[i]; f && f->pane) f->pane->processData(ship);
}

std::string dialDescribe(int i) {
    dialFrame *f = frameAt(i);
    if (!f) return "dial " + std::to_string(i) + " none";
    wxRect r = f->GetScreenRect();
    std::string out = "dial " + std::to_string(i) + " \"" + f->display_name.utf8_string() + "\"" +
                      " shown " + std::to_string(f->IsShown()) + " ontop " + std::to_string(f->on_top) +
                      " max " + std::to_string(f->IsMaximized()) +
                      wxString::Format(" at %d,%d %dx%d", r.x, r.y, r.width, r.height).utf8_string();
    for (int row = 0; row < DIAL_ROWS; row++)
        for (int col = 0; col < DIAL_COLS; col++) {
            baseDial *d = f->pane->grid[col][row];
            if (!d) continue;
            out += " | " + std::to_string(row) + "," + std::to_string(col) + " " + d->name;
            if (auto *digi = dynamic_cast<digiDial *>(d->getPanel()))
                for (int k = 0; k < digi->line_count; k++) out += std::string(" [") + digi->lines[k].text + "]";
        }
    return out;
}
