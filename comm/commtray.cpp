// The tray menu and the control window that stands in for a missing tray.
#include "comm/commtray.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/accel.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "comm/alarmframe.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commquit.h"
#include "comm/dialframe.h"
#include "comm/mxutil.h"
#include "comm/winshow.h"

static wxString dialName(int i) {
    dialFrame *w = commGlobal.dial_frames[i];
    return w ? w->name : wxString();
}

wxMenu *commTrayBuildMenu() {
    auto *menu = new wxMenu;
    menu->Append(ID_COMM_ABOUT, "&About", "About");
    menu->Append(ID_COMM_CONFIG, "&Configure");
    menu->Append(ID_COMM_ALARMS, "A&larms");
    menu->Append(ID_COMM_CONSOLE, "NMEA &Terminal");
    menu->AppendSeparator();
    int n = commGlobal.dial_frame_count;
    if (n > COMM_MAX_DIAL_FRAMES) n = COMM_MAX_DIAL_FRAMES;
    for (int i = 0; i < n; i++)
        menu->Append(ID_COMM_DIALS + i, wxString::Format("&%d - ", i) + dialName(i), "Restore instrument panel");
    if (n > 0) menu->AppendSeparator();
    menu->Append(ID_COMM_QUIT, "&Quit", "Quit Vantrel");
    return menu;
}

void commTrayCommand(wxCommandEvent &event) {
    commEventFrame *frame = commGlobal.event_frame;
    int id = event.GetId();
    if (id == ID_COMM_QUIT) {
        if (frame) frame->OnQuit(event);
    } else if (id >= ID_COMM_ABOUT && id <= ID_COMM_CONSOLE) {
        commEventFrame::PostCommand(id);
    } else if (id >= ID_COMM_DIALS && id <= ID_COMM_DIALS_LAST) {
        if (frame) frame->OnShowDials(event);
    }
}

// ---------------------------------------------------------------- the icon

wxBitmap commTrayIconBitmap(int size) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t *cr = cairo_create(s);
    double c = size / 2.0, r = size * 0.46;
    // A dial: navy face, white rim and ticks, a red and white needle.
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.05, 0.15, 0.35);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, size / 16.0);
    cairo_stroke(cr);
    cairo_set_line_width(cr, size / 24.0);
    for (int k = 0; k < 8; k++) {
        double a = k * M_PI / 4;
        double inner = k % 2 ? r * 0.78 : r * 0.66;
        cairo_move_to(cr, c + inner * sin(a), c - inner * cos(a));
        cairo_line_to(cr, c + r * 0.9 * sin(a), c - r * 0.9 * cos(a));
    }
    cairo_stroke(cr);
    double a = M_PI / 5, w = size / 9.0;
    double tx = c + r * 0.75 * sin(a), ty = c - r * 0.75 * cos(a);
    double px = cos(a) * w, py = sin(a) * w;
    cairo_move_to(cr, tx, ty);
    cairo_line_to(cr, c + px, c + py);
    cairo_line_to(cr, c - px, c - py);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
    cairo_fill(cr);
    cairo_move_to(cr, 2 * c - tx, 2 * c - ty);
    cairo_line_to(cr, c + px, c + py);
    cairo_line_to(cr, c - px, c - py);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
    cairo_fill(cr);
    cairo_arc(cr, c, c, size / 14.0, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::unique_ptr<wxBitmap> bmp(CairoSurface2Bitmap(s, true));
    cairo_surface_destroy(s);
    return bmp ? *bmp : wxBitmap();
}

static wxIcon appIcon(int size) {
    wxIcon icon;
    icon.CopyFromBitmap(commTrayIconBitmap(size));
    return icon;
}

// ---------------------------------------------------------------- tray icon

wxBEGIN_EVENT_TABLE(commTrayIcon, wxTaskBarIcon)
    EVT_MENU(ID_COMM_QUIT, commTrayIcon::OnQuit)
    EVT_MENU(ID_COMM_ABOUT, commTrayIcon::OnAbout)
    EVT_MENU(ID_COMM_CONFIG, commTrayIcon::OnConfig)
    EVT_MENU(ID_COMM_ALARMS, commTrayIcon::OnAlarms)
    EVT_MENU(ID_COMM_CONSOLE, commTrayIcon::OnShowConsole)
    EVT_MENU_RANGE(ID_COMM_DIALS, ID_COMM_DIALS_LAST, commTrayIcon::OnShowDials)
wxEND_EVENT_TABLE()

commTrayIcon::commTrayIcon() : wxTaskBarIcon(wxTBI_DEFAULT_TYPE) {}

commTrayIcon::~commTrayIcon() = default;

wxMenu *commTrayIcon::CreatePopupMenu() { return commTrayBuildMenu(); }

bool commTrayIcon::PopupMenu(wxMenu *menu) {
    return commPopupMenu(menu, [&] { return wxTaskBarIcon::PopupMenu(menu); });
}

void commTrayIcon::OnQuit(wxCommandEvent &event) { commTrayCommand(event); }
void commTrayIcon::OnAbout(wxCommandEvent &event) { commTrayCommand(event); }
void commTrayIcon::OnConfig(wxCommandEvent &event) { commTrayCommand(event); }
void commTrayIcon::OnAlarms(wxCommandEvent &event) { commTrayCommand(event); }
void commTrayIcon::OnShowConsole(wxCommandEvent &event) { commTrayCommand(event); }
void commTrayIcon::OnShowDials(wxCommandEvent &event) { commTrayCommand(event); }

// ---------------------------------------------------------------- its place

namespace {

// Where an instrument window is, or is going: one loaded with a position
// goes there as it first comes up.
wxRect instrumentFrame(const dialFrame *f) {
    if (f->place_pending && f->geom_width > 0 && f->geom_height > 0)
        return wxRect(f->geom_x, f->geom_y, f->geom_width, f->geom_height);
    return f->GetRect();
}

// The frames of the application's own windows that the control window keeps
// clear of: the instrument windows on the screen, and the alarm window where
// it is or, not shown, where it comes up: centred on the screen, with the
// decorations the window manager gives a window (those of the control
// window: the toolkit knows the alarm window's only once it has come up).
// Shown but not yet where it goes (on a busy machine the window manager
// frames it late), it counts where it is being put: centred, as it stands
// now.
std::vector<wxRect> ownFrames(const wxSize &decorations) {
    std::vector<wxRect> own;
    const comm_global_st &g = commGlobal;
    for (int i = 0; i < g.dial_frame_count && i < COMM_MAX_DIAL_FRAMES; i++)
        if (const dialFrame *f = g.dial_frames[i]; f && f->IsShown() && !f->IsIconized())
            own.push_back(instrumentFrame(f));
    if (wxFrame *alarms = g.alarm_frame) {
        const wxRect coming(alarms->GetPosition(), alarms->GetClientSize() + decorations);
        if (!alarms->IsShown()) own.push_back(mxFrameInWorkArea(coming, true));
        else if (mxWindowStillPlaced(alarms)) own.push_back(mxFrameInWorkArea(alarms->GetRect(), true));
        else own.push_back(alarms->GetRect());
    }
    return own;
}

// The control window's place: the first corner of the work area, the lower
// ones first (where a desktop's tray would be), that none of the
// application's own windows covers; where each is covered, the one covered
// least. Whatever the window manager's own placing: it may well put the
// window under one of them.
wxRect controlPlace(const wxRect &frame, const wxSize &decorations, const wxRect &area) {
    const std::vector<wxRect> own = ownFrames(decorations);
    const int right = area.GetRight() + 1 - frame.width, bottom = area.GetBottom() + 1 - frame.height;
    const wxPoint corners[] = {{right, bottom}, {area.x, bottom}, {right, area.y}, {area.x, area.y}};
    wxRect best;
    long least = -1;
    for (const wxPoint &at : corners) {
        const wxRect spot = mxRectInArea(wxRect(at, frame.GetSize()), area);
        long covered = 0;
        for (const wxRect &r : own) {
            const wxRect both = spot.Intersect(r);
            if (!both.IsEmpty()) covered += static_cast<long>(both.width) * both.height;
        }
        if (least < 0 || covered < least) {
            best = spot;
            least = covered;
        }
        if (least == 0) break;
    }
    return best;
}

// An instrument window shown but not yet given its size: wxGTK lays a
// top-level window out once the window manager has told it the window's
// decorations, and until then its client area is a placeholder of a pixel or
// two (and its rectangle no measure of where it will be).
bool instrumentComingUp() {
    const comm_global_st &g = commGlobal;
    for (int i = 0; i < g.dial_frame_count && i < COMM_MAX_DIAL_FRAMES; i++) {
        const dialFrame *f = g.dial_frames[i];
        if (!f || !f->IsShown() || f->IsIconized()) continue;
        const wxSize client = f->GetClientSize();
        if (client.x <= 2 || client.y <= 2) return true;
    }
    return false;
}

// The list may hold a dialog still being made or already going: its type is
// asked of the language, which knows what the object is at that moment.
bool modalDialogOpen() {
    for (wxWindow *w : wxTopLevelWindows)
        if (auto *dialog = dynamic_cast<wxDialog *>(w); dialog && !dialog->IsBeingDeleted() && dialog->IsModal())
            return true;
    return false;
}

// Another window of the application on the screen, or coming up.
bool otherWindowUp(const wxWindow *self) {
    for (wxWindow *w : wxTopLevelWindows) {
        const auto *tlw = wxDynamicCast(w, wxTopLevelWindow);
        if (tlw && tlw != self && tlw->IsShown() && !tlw->IsIconized() && !tlw->IsBeingDeleted()) return true;
    }
    return false;
}

bool (*g_first_show_held)() = nullptr;

} // namespace

// ---------------------------------------------------------------- control window

commTrayWindow::commTrayWindow(wxWindow *parent)
    : wxFrame(parent, ID_TRAY_WINDOW, "Vantrel", wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX) {
    SetIcon(appIcon(48));
    auto *panel = new wxPanel(this);
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(panel, wxID_ANY, commTrayIconBitmap(32)), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxStaticText(panel, wxID_ANY, "Vantrel"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto *button = new wxButton(panel, wxID_ANY, "Menu");
    row->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    panel->SetSizer(row);
    auto *top = new wxBoxSizer(wxVERTICAL);
    top->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(top);
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { ShowMenu(); });
    menuButton_ = button;
    panel->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent &) { ShowMenu(); });
    Bind(wxEVT_MENU, &commTrayWindow::OnMenu, this, ID_COMM_QUIT, ID_COMM_DIALS_LAST);
    Bind(wxEVT_CLOSE_WINDOW, &commTrayWindow::OnClose, this);
    // The menu shows Quit with the toolkit's stock Ctrl+Q: the key works
    // wherever the window has the focus.
    wxAcceleratorEntry quit(wxACCEL_CTRL, 'Q', ID_COMM_QUIT);
    SetAcceleratorTable(wxAcceleratorTable(1, &quit));
}

void commTrayWindow::DoSetSizeHints(int minW, int minH, int maxW, int maxH, int incW, int incH) {
    wxFrame::DoSetSizeHints(minW, minH, maxW, maxH, incW, incH);
    mxWindowMarkUserPosition(this);
}

void commTrayWindow::OnIdleToComeUp(wxIdleEvent &event) {
    event.Skip();
    if (modalDialogOpen() || (g_first_show_held && g_first_show_held())) return;
    // The instrument windows that came up with the application have their
    // sizes a moment later: the window waits for them, a second at most (the
    // event frame's timer brings an idle time at every tick).
    const auto now = std::chrono::steady_clock::now();
    if (!waiting_) {
        waiting_ = true;
        waitStart_ = now;
    }
    if (instrumentComingUp() && now - waitStart_ < std::chrono::seconds(1)) return;
    Unbind(wxEVT_IDLE, &commTrayWindow::OnIdleToComeUp, this);
    mxWindowPlaceInWorkArea(this, controlPlace);
    // With another window of the application up before it (the start's
    // instrument windows, or, on a busy machine, a window the sailor asked
    // for meanwhile and types in) and a window with the keyboard, it comes
    // up as a window nobody asked for does: the keyboard stays where it is
    // until the sailor's act on this one (a click, the switch to it), or
    // until no window has it. Alone on the screen, or with the keyboard with
    // no window (a window manager that gave none to the start's instrument
    // windows), it takes the keyboard as it comes up. It never floats.
    if (!otherWindowUp(this) || !winKeyboardWithAWindow()) {
        Show();
        return;
    }
    winComeUp(this, winPlan(WIN_UNASKED, winNow(this, false, false)));
    // Its one control, the Menu button, is the one its keys go to once it
    // has the keyboard, however it gets it, as when it came up with it.
    auto *widget = static_cast<GtkWidget *>(GetHandle());
    if (widget && GTK_IS_WINDOW(widget) && menuButton_ && menuButton_->GetHandle())
        gtk_window_set_focus(GTK_WINDOW(widget), static_cast<GtkWidget *>(menuButton_->GetHandle()));
}

void commTrayWindow::ShowMenu() {
    std::unique_ptr<wxMenu> menu(commTrayBuildMenu());
    commPopupMenu(menu.get(), [&] { return PopupMenu(menu.get()); });
}

void commTrayWindow::OnMenu(wxCommandEvent &event) { commTrayCommand(event); }

void commTrayWindow::OnClose(wxCloseEvent &event) {
    // The window is the application's only face without a tray.
    if (event.CanVeto()) event.Veto();
    commEventFrame::PostCommand(ID_COMM_QUIT);
}

// ---------------------------------------------------------------- life

commTrayIcon *commTrayCreate(commEventFrame *frame) {
    auto *tray = new commTrayIcon();
    if (wxTaskBarIcon::IsAvailable() && tray->SetIcon(appIcon(32), "Vantrel")) return tray;
    if (frame) {
        // It comes up once the start has made the application's other
        // windows (the configuration's instrument windows, the alarm
        // window), placed clear of them.
        tray->window = new commTrayWindow(frame);
        tray->window->Bind(wxEVT_IDLE, &commTrayWindow::OnIdleToComeUp, tray->window);
    }
    return tray;
}

void commTrayHoldFirstShow(bool (*held)()) { g_first_show_held = held; }

void commTrayDestroy(commTrayIcon *tray) {
    if (!tray) return;
    // The control window, a child of the event frame, goes with it.
    if (tray->IsIconInstalled()) tray->RemoveIcon();
    delete tray;
}
