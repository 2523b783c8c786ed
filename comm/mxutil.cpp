// Window, path and bitmap helpers of the application's windows.
#include "comm/mxutil.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include <gtk/gtk.h>
#include <wx/display.h>
#include <wx/rawbmp.h>
#include <wx/settings.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "comm/winroot.h"
#include "comm/winshow.h"
#include "util/strutil.h"

// Xlib's macros (None, Bool, Status) after the toolkit's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>


// ---------------------------------------------------------------- windows

void mxSelectX11Backend(void) {
    // Looked up at run time: the toolkit's own library is loaded by wxWidgets.
    using backends_fn = void (*)(const char *);
    if (auto fn = reinterpret_cast<backends_fn>(dlsym(RTLD_DEFAULT, "gdk_set_allowed_backends"))) fn("x11");
    else setenv("GDK_BACKEND", "x11", 1);
    winPolicyStart();
}

// Right and bottom edges first: a rectangle larger than the area then has
// its top-left corner put back inside.
wxRect mxRectInArea(const wxRect &rect, const wxRect &area) {
    wxRect r = rect;
    if (r.GetRight() > area.GetRight()) r.x = area.GetRight() + 1 - r.width;
    if (r.GetBottom() > area.GetBottom()) r.y = area.GetBottom() + 1 - r.height;
    if (r.x < area.x) r.x = area.x;
    if (r.y < area.y) r.y = area.y;
    return r;
}

// Where a frame goes on the display it is on (the nearest one to its middle
// when `index` is wxNOT_FOUND): centred on the display when asked, and
// inside the display's work area.
static wxRect placedFrame(const wxRect &frame, bool centre, int index) {
    if (index == wxNOT_FOUND) index = wxDisplay::GetFromPoint(frame.GetPosition() + frame.GetSize() / 2);
    if (index == wxNOT_FOUND) index = 0;
    const wxDisplay display(static_cast<unsigned>(index));
    const wxRect area = display.GetClientArea();
    if (area.IsEmpty()) return frame;
    wxRect want = frame;
    if (centre) want = want.CentreIn(display.GetGeometry());
    return mxRectInArea(want, area);
}

static void keepInWorkArea(wxTopLevelWindow *tlw, bool centre) {
    if (tlw->IsMaximized() || tlw->IsFullScreen()) return;
    // Before the first show wxGTK's rectangle of a top-level window is its
    // outer one as far as it knows the decorations.
    const wxRect frame = tlw->GetRect();
    const wxRect inside = placedFrame(frame, centre, wxDisplay::GetFromWindow(tlw));
    if (inside.GetPosition() != frame.GetPosition()) tlw->Move(inside.GetPosition());
}

namespace {

// The frame of a mapped window as the toolkit reads it from the X server:
// the decorations the window manager announced around the window, or the
// frame window it put the window into; false while it has none.
bool framedAt(GtkWidget *widget, wxRect *frame) {
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk) return false;
    GdkRectangle f{0, 0, 0, 0};
    gdk_window_get_frame_extents(gdk, &f);
    if (f.width <= 0 || f.height <= 0) return false;
    *frame = wxRect(f.x, f.y, f.width, f.height);
    return true;
}

// The window's ancestor that is a child of the root window: the window
// manager's frame window, or the window itself while nothing frames it.
Window outermostOf(Display *dpy, Window w) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        const Status ok = XQueryTree(dpy, w, &root, &parent, &children, &count);
        if (children) XFree(children);
        if (!ok || !parent || parent == root) return w;
        w = parent;
    }
}

// Whether the window's frame (the window itself while nothing frames it) is
// on the screen. A window manager that takes on a window already mapped
// puts it into a frame window of its own, first unmapped at the screen's
// corner, then moves that frame where the window goes and maps it: until
// then where the frame stands is no place of the window's.
bool frameViewable(GtkWidget *widget) {
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *dpy = GDK_WINDOW_XDISPLAY(gdk);
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    const bool viewable = XGetWindowAttributes(dpy, outermostOf(dpy, GDK_WINDOW_XID(gdk)), &attributes) &&
                          attributes.map_state == IsViewable;
    gdk_x11_display_error_trap_pop_ignored(display);
    return viewable;
}

// Whether the running window manager announces the decorations it puts
// around a window (_NET_FRAME_EXTENTS), as read now from the root window.
// (The toolkit's own answer is read again at most every 15 seconds: a window
// manager that has just started is not in it yet.)
bool managerAnnouncesFrames(GdkDisplay *display, Window root) {
    auto checkOf = [&](Window w) {
        const std::vector<unsigned long> v = winXProperty(display, w, "_NET_SUPPORTING_WM_CHECK", "WINDOW", 1);
        return v.size() == 1 ? static_cast<Window>(v[0]) : Window(0);
    };
    // A window manager that has gone leaves its check window's id behind:
    // the window itself must be there and name itself.
    const Window wm = checkOf(root);
    if (!wm || checkOf(wm) != wm) return false;
    const std::vector<unsigned long> supported = winXProperty(display, root, "_NET_SUPPORTED", "ATOM", 4096);
    const Atom wanted = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
    return std::find(supported.begin(), supported.end(), wanted) != supported.end();
}

// How far the window's frame is known, as the X server has it now.
enum frame_known_en {
    FRAME_IN_THE_MAKING, // the window manager is still making the frame
    FRAME_GUESSED,       // nothing frames the window, as far as anyone can see
    FRAME_KNOWN,         // the window manager has said how it frames the window
};

// The window's frame now: the decorations the window manager announced
// around the window, or (one that announces none) the frame window it put
// the window into, else the window itself. A window manager that announces
// them may first put the window into a frame of the window's own size, or
// into one at the screen's corner, and announce the decorations later: till
// then the frame is in the making. (wxGTK's own rectangle is no measure
// here: it follows the configure events, one of which may still tell where
// the window was before the window manager framed it.)
frame_known_en frameNow(GtkWidget *widget, wxRect *frame) {
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return FRAME_IN_THE_MAKING;
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *dpy = GDK_WINDOW_XDISPLAY(gdk);
    const Window xid = GDK_WINDOW_XID(gdk);
    frame_known_en known = FRAME_IN_THE_MAKING;
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes self;
    int x = 0, y = 0;
    Window child = 0;
    if (XGetWindowAttributes(dpy, xid, &self) && XTranslateCoordinates(dpy, xid, self.root, 0, 0, &x, &y, &child)) {
        const std::vector<unsigned long> e = winXProperty(display, xid, "_NET_FRAME_EXTENTS", "CARDINAL", 4);
        if (e.size() == 4) {
            const int left = static_cast<int>(e[0]), right = static_cast<int>(e[1]), top = static_cast<int>(e[2]),
                      bottom = static_cast<int>(e[3]);
            *frame = wxRect(x - left, y - top, self.width + left + right, self.height + top + bottom);
            known = FRAME_KNOWN;
        } else if (!managerAnnouncesFrames(display, self.root)) {
            const Window top = outermostOf(dpy, xid);
            XWindowAttributes outer;
            if (top == xid) {
                *frame = wxRect(x, y, self.width, self.height);
                known = FRAME_GUESSED;
            } else if (XGetWindowAttributes(dpy, top, &outer)) {
                *frame = wxRect(outer.x, outer.y, outer.width + 2 * outer.border_width,
                                outer.height + 2 * outer.border_width);
                known = FRAME_KNOWN;
            }
        }
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    if (known != FRAME_IN_THE_MAKING && (frame->width <= 0 || frame->height <= 0)) known = FRAME_IN_THE_MAKING;
    return known;
}

// Where the window's client area begins on the screen.
wxPoint clientOrigin(GtkWidget *widget) {
    int x = 0, y = 0;
    if (GdkWindow *gdk = gtk_widget_get_window(widget)) gdk_window_get_origin(gdk, &x, &y);
    return wxPoint(x, y);
}

// The first place of a window that mxWindowKeepInWorkArea placed before its
// first show, while it is not settled: from its first mapping on, it is
// placed again by its frame whenever the window manager tells more of that
// frame (it frames the window after it is on the screen, or announces the
// decorations late), until the frame was known when it was placed. A window
// that stands elsewhere than it was put by then was moved by the user (or by
// the window manager at his request), and stays where it is.
struct first_place_st {
    wxWeakRef<wxTopLevelWindow> tlw;
    bool centre = false;
    bool placed = false;
    // The positions that are the window's own placing: the frame's corner it
    // was put at, and where the frame and the client area stood before.
    wxPoint put, frameBefore, clientBefore;
};

const char kFirstPlaceKey[] = "vt-first-place";

void settle(GtkWidget *widget, first_place_st *st) {
    g_signal_handlers_disconnect_by_data(widget, st);
    g_object_set_data(G_OBJECT(widget), kFirstPlaceKey, nullptr);
}

// Whether the window stands where its placing left it: its frame's corner at
// the place asked for (or at the window manager's first place, the request
// still on its way), or its client area there (the window manager has
// framed it around the window where it stood).
bool standsAsPlaced(GtkWidget *widget, const first_place_st *st, const wxRect &frame) {
    const wxPoint client = clientOrigin(widget);
    for (const wxPoint &p : {st->put, st->frameBefore, st->clientBefore})
        if (frame.GetPosition() == p || client == p) return true;
    return false;
}

void placeByFrame(GtkWidget *widget, first_place_st *st) {
    if (!gtk_widget_get_mapped(widget) || !frameViewable(widget)) return;
    wxRect frame;
    const frame_known_en framing = frameNow(widget, &frame);
    if (framing == FRAME_IN_THE_MAKING) return;
    if (st->placed && !standsAsPlaced(widget, st, frame)) {
        settle(widget, st);
        return;
    }
    const bool known = framing == FRAME_KNOWN;
    const wxRect inside = placedFrame(frame, st->centre, wxNOT_FOUND);
    st->placed = true;
    st->put = inside.GetPosition();
    st->frameBefore = frame.GetPosition();
    st->clientBefore = clientOrigin(widget);
    if (inside.GetPosition() != frame.GetPosition()) {
        // The toolkit keeps the place too: a window hidden and shown again
        // comes back where it was put, not where it stood before.
        if (st->tlw) st->tlw->Move(inside.GetPosition());
        // The position of a frame's top-left corner, as the window manager
        // reads it; asked for even when the toolkit took it for known.
        gtk_window_move(GTK_WINDOW(widget), inside.x, inside.y);
    }
    if (known) settle(widget, st);
}

// The window comes on the screen: mapped, or (its own state unchanged) in
// the frame the window manager made for it, which then becomes visible.
gboolean placeOnShow(GtkWidget *widget, GdkEvent *, gpointer data) {
    placeByFrame(widget, static_cast<first_place_st *>(data));
    return FALSE;
}

gboolean placeOnExtents(GtkWidget *widget, GdkEventProperty *event, gpointer data) {
    if (event->state == GDK_PROPERTY_NEW_VALUE && event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
        placeByFrame(widget, static_cast<first_place_st *>(data));
    return FALSE;
}

} // namespace

void mxWindowKeepInWorkArea(wxWindow *window, bool centreOnScreen) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (!tlw) return;
    keepInWorkArea(tlw, centreOnScreen);
    if (tlw->IsShown()) return;
    // Before its first show the toolkit may not know the decorations yet:
    // once the window is on the screen it is placed again by its frame, and
    // again as the window manager tells more of the frame, until it was
    // placed by a frame the window manager had made.
    GtkWidget *widget = winGtkWindowOf(tlw);
    if (!widget) return;
    if (auto *old = static_cast<first_place_st *>(g_object_get_data(G_OBJECT(widget), kFirstPlaceKey)))
        settle(widget, old);
    auto *st = new first_place_st;
    st->tlw = tlw;
    st->centre = centreOnScreen;
    g_object_set_data_full(G_OBJECT(widget), kFirstPlaceKey, st,
                           [](gpointer data) { delete static_cast<first_place_st *>(data); });
    gtk_widget_add_events(widget, GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK | GDK_VISIBILITY_NOTIFY_MASK);
    g_signal_connect(widget, "map-event", G_CALLBACK(placeOnShow), st);
    g_signal_connect(widget, "property-notify-event", G_CALLBACK(placeOnExtents), st);
    g_signal_connect(widget, "visibility-notify-event", G_CALLBACK(placeOnShow), st);
}

namespace {

const char kDecorationsKey[] = "vt-decorations";

// The window's decorations as the window manager last announced them: while
// the window is on the screen, or (in advance) as its answer to a request.
// A window manager may clear them as it withdraws the window (and the
// toolkit follows), or announce none for a moment as it takes the window on
// again: none are taken only while no others were ever announced.
bool announcedDecorations(GtkWidget *widget, wxSize *decorations) {
    GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    const std::vector<unsigned long> e =
        winXProperty(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk), "_NET_FRAME_EXTENTS", "CARDINAL", 4);
    auto *known = static_cast<wxSize *>(g_object_get_data(G_OBJECT(widget), kDecorationsKey));
    // Left, right, top, bottom.
    const bool some = e.size() == 4 && (e[0] || e[1] || e[2] || e[3]);
    if (some || (e.size() == 4 && !known && gtk_widget_get_mapped(widget))) {
        const wxSize now(static_cast<int>(e[0] + e[1]), static_cast<int>(e[2] + e[3]));
        if (!known) {
            known = new wxSize;
            g_object_set_data_full(G_OBJECT(widget), kDecorationsKey, known,
                                   [](gpointer data) { delete static_cast<wxSize *>(data); });
        }
        *known = now;
    }
    if (!known) return false;
    *decorations = *known;
    return true;
}

} // namespace

wxSize mxWindowRoomInWorkArea(wxWindow *window) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (!tlw) return wxDefaultSize;
    int index = wxDisplay::GetFromWindow(tlw);
    if (index == wxNOT_FOUND) index = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    if (area.IsEmpty()) return wxDefaultSize;
    wxSize decorations(0, 0);
    if (!announcedDecorations(winGtkWindowOf(tlw), &decorations) && !tlw->IsIconized()) {
        const wxSize known = tlw->GetSize() - tlw->GetClientSize();
        decorations = wxSize(std::max(0, known.x), std::max(0, known.y));
    }
    return area.GetSize() - decorations;
}

void mxWindowAskForDecorations(wxWindow *window) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    GtkWidget *widget = tlw ? winGtkWindowOf(tlw) : nullptr;
    if (!widget) return;
    gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
    gtk_widget_realize(widget);
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    winRootMessage(dpy, GDK_WINDOW_XID(gdk), "_NET_REQUEST_FRAME_EXTENTS");
    XFlush(dpy);
}

wxRect mxFrameInWorkArea(const wxRect &frame, bool centreOnScreen) {
    return placedFrame(frame, centreOnScreen, wxNOT_FOUND);
}

bool mxWindowStillPlaced(wxWindow *window) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    GtkWidget *widget = tlw ? winGtkWindowOf(tlw) : nullptr;
    return widget && g_object_get_data(G_OBJECT(widget), kFirstPlaceKey) != nullptr;
}

namespace {

// The work area of the display the frame is on (the nearest one to its
// middle when `index` is wxNOT_FOUND); empty when the display has none.
wxRect workAreaOf(const wxRect &frame, int index) {
    if (index == wxNOT_FOUND) index = wxDisplay::GetFromPoint(frame.GetPosition() + frame.GetSize() / 2);
    if (index == wxNOT_FOUND) index = 0;
    return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

} // namespace

void mxWindowResizeInWorkArea(wxWindow *window, const wxSize &client) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (!tlw) return;
    GtkWidget *widget = winGtkWindowOf(tlw);
    GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    const wxSize now = tlw->GetClientSize();
    // The frame as it stands before the change, read only where a window
    // manager has the window on the screen in a frame of its own.
    wxRect frame;
    bool framed = gdk && GDK_IS_X11_WINDOW(gdk) && gtk_widget_get_mapped(widget) && !tlw->IsIconized() &&
                  frameNow(widget, &frame) == FRAME_KNOWN;
    if (framed) {
        Display *dpy = GDK_WINDOW_XDISPLAY(gdk);
        gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
        framed = outermostOf(dpy, GDK_WINDOW_XID(gdk)) != GDK_WINDOW_XID(gdk);
        gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
    }
    tlw->SetClientSize(client);
    if (!framed || client == now) return;
    // A frame that lay inside the work area stays inside it as far as it
    // fits; one the user put partly off it stays where he put it.
    const wxRect area = workAreaOf(frame, wxNOT_FOUND);
    if (area.IsEmpty() || !area.Contains(frame)) return;
    const wxRect changed(frame.GetPosition(), frame.GetSize() + client - now);
    const wxRect inside = mxRectInArea(changed, area);
    if (inside.GetPosition() != changed.GetPosition()) gtk_window_move(GTK_WINDOW(widget), inside.x, inside.y);
}

namespace {

struct place_st {
    mx_place_fn place;
};

// The window's first mapping: placed by its frame, once, where the place is
// the function's.
gboolean placeByOnFirstMap(GtkWidget *widget, GdkEvent *, gpointer data) {
    const mx_place_fn place = static_cast<place_st *>(data)->place;
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(placeByOnFirstMap), data);
    wxRect frame;
    if (!framedAt(widget, &frame)) return FALSE;
    GdkWindow *gdk = gtk_widget_get_window(widget);
    const wxRect area = workAreaOf(frame, wxNOT_FOUND);
    if (area.IsEmpty()) return FALSE;
    const wxSize decorations(frame.width - gdk_window_get_width(gdk), frame.height - gdk_window_get_height(gdk));
    const wxRect want = place(frame, decorations, area);
    if (want.GetPosition() != frame.GetPosition()) gtk_window_move(GTK_WINDOW(widget), want.x, want.y);
    return FALSE;
}

} // namespace

void mxWindowPlaceInWorkArea(wxWindow *window, mx_place_fn place) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (!tlw || !place || tlw->IsShown()) return;
    GtkWidget *widget = winGtkWindowOf(tlw);
    const wxRect frame = tlw->GetRect();
    const wxRect area = workAreaOf(frame, wxDisplay::GetFromWindow(tlw));
    if (area.IsEmpty()) return;
    const wxRect want = place(frame, tlw->GetSize() - tlw->GetClientSize(), area);
    tlw->Move(want.GetPosition());
    if (!widget) return;
    // wxGTK passes a position on only when it differs from the one it
    // knows: the window asks for it in any case.
    gtk_window_move(GTK_WINDOW(widget), want.x, want.y);
    gtk_widget_add_events(widget, GDK_STRUCTURE_MASK);
    g_signal_connect_data(widget, "map-event", G_CALLBACK(placeByOnFirstMap), new place_st{std::move(place)},
                          [](gpointer data, GClosure *) { delete static_cast<place_st *>(data); }, GConnectFlags(0));
}

void mxWindowMarkUserPosition(wxWindow *window) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    GtkWidget *widget = tlw ? winGtkWindowOf(tlw) : nullptr;
    if (!widget) return;
    // The sizes stay as wxGTK set them: only the mask of what counts changes.
    gtk_window_set_geometry_hints(GTK_WINDOW(widget), nullptr, nullptr,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_USER_POS));
}

void mxCheckWindowPositionOn(wxRect *r, int W, int H) {
    if (!r) return;
    if (r->x == -1 && r->y == -1 && r->width == -1 && r->height == -1) return;
    // In long arithmetic: stored values are whatever the file held.
    if (r->x > W || (long)r->x + r->width < 0) r->x = 0;
    if (r->y > H || (long)r->y + r->height < 0) r->y = 10;
    if (r->width < 5) r->width = 5;
    if (r->height < 5) r->height = 5;
    if ((long)r->width > 3L * W) r->width = W;
    if ((long)r->height > 3L * H) r->height = H;
}

void mxCheckWindowPosition(wxRect *rect) {
    mxCheckWindowPositionOn(rect, wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
                            wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
}

wxString mxMsgText(const char *utf8) {
    if (!utf8) return wxString();
    std::string s(utf8);
    for (char &c : s)
        if (c == '\n') c = ' ';
    return wxString::FromUTF8(s.data(), s.size());
}

void mxListCtrlRefreshItems(wxListCtrl *list, long first, long count) {
    if (!list) return;
    if (list->GetItemCount() == 0) {
        if (list->HasFlag(wxLC_VIRTUAL)) list->SetItemCount(1);
        else list->InsertItem(0, wxString());
    }
    list->RefreshItems(first, count > 0 ? first + count - 1 : first);
}

namespace {

struct clip_request_st {
    wxWeakRef<wxWindow> window;
    std::function<void(const wxString &)> done;
};

void clipboardTextCame(GtkClipboard *, const gchar *text, gpointer data) {
    std::unique_ptr<clip_request_st> request(static_cast<clip_request_st *>(data));
    if (request->window && text) request->done(wxString::FromUTF8(text));
}

} // namespace

void mxRequestClipboardText(wxWindow *window, std::function<void(const wxString &text)> done) {
    GtkWidget *widget = window ? static_cast<GtkWidget *>(window->GetHandle()) : nullptr;
    if (!widget || !done) return;
    // GTK calls back once in every case, with NULL when no text came.
    gtk_clipboard_request_text(gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD), clipboardTextCame,
                               new clip_request_st{window, std::move(done)});
}

// ---------------------------------------------------------------- paths

void setAppBasePath(const wchar_t *argv0, char **base, char **exe) {
    if (!argv0) return;
    std::string a = wxString(argv0).utf8_string();
    std::string path;
    if (!a.empty() && a[0] == '.') {
        char *cwd = getcwd(nullptr, 0);
        if (!cwd) return;
        path = cwd;
        free(cwd);
        path += '/';
        path += a.compare(0, 2, "./") == 0 ? a.substr(2) : a;
    } else {
        path = a;
    }
    if (exe) *exe = strdup(path.c_str());
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    if (cut != std::string::npos) path.resize(cut);
    if (misc_strends(path.c_str(), "/MacOS", 1) == 0) path.replace(path.size() - 6, 6, "/Resources");
    if (base) *base = strdup(path.c_str());
}

namespace {
int (*g_conf_mkdir)(const char *, mode_t) = mkdir;
}

void setConfPathSetMkdir(int (*mk)(const char *path, mode_t mode)) { g_conf_mkdir = mk ? mk : mkdir; }

char *setConfPath(bool *made, int *err) {
    if (made) *made = false;
    if (err) *err = 0;
    std::string home;
    if (const char *h = getenv("HOME")) {
        home = h;
    } else {
        struct passwd pw, *res = nullptr;
        char buf[4096];
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) home = res->pw_dir;
        else home = ".";
    }
    std::string path = home + "/.Orrelby";
    struct stat st;
    int e = 0;
    if (stat(path.c_str(), &st) != 0) {
        e = errno;
        if (e == ENOENT) {
            e = g_conf_mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
            if (e == 0 && made) *made = true;
            // Made by another start meanwhile: as good as there before.
            if (e == EEXIST && stat(path.c_str(), &st) == 0) e = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        e = ENOTDIR;
    }
    if (err) *err = e;
    return strdup(path.c_str());
}

// ---------------------------------------------------------------- bitmaps

namespace {

// cairo keeps colours premultiplied by alpha; a GdkPixbuf (what wxGTK's
// 32-bit raw data is) does not.
inline unsigned char unpremultiply(uint32_t c, uint32_t a) {
    if (a == 0) return 0;
    if (a == 255) return (unsigned char)c;
    uint32_t v = (c * 255 + a / 2) / a;
    return (unsigned char)(v > 255 ? 255 : v);
}

// Copies the area into the bitmap's raw data: with alpha (32-bit, colours
// un-premultiplied) or without (24-bit, colours as stored).
template <class PixelData>
bool copyArea(wxBitmap &bmp, const unsigned char *data, int stride, int x0, int y0, int w, int h) {
    constexpr bool alpha = std::is_same<PixelData, wxAlphaPixelData>::value;
    PixelData pd(bmp);
    if (!pd) return false;
    typename PixelData::Iterator row(pd);
    for (int y = 0; y < h; y++) {
        const auto *src = reinterpret_cast<const uint32_t *>(data + (size_t)(y0 + y) * stride) + x0;
        typename PixelData::Iterator p = row;
        for (int x = 0; x < w; x++, ++p) {
            uint32_t v = src[x], a = alpha ? v >> 24 : 255;
            p.Red() = unpremultiply((v >> 16) & 0xff, a);
            p.Green() = unpremultiply((v >> 8) & 0xff, a);
            p.Blue() = unpremultiply(v & 0xff, a);
            if constexpr (alpha) p.Alpha() = (unsigned char)a;
        }
        row.OffsetY(pd, 1);
    }
    return true;
}

wxBitmap *convertArea(cairo_surface_t *surface, int x0, int y0, int w, int h, bool alpha) {
    const unsigned char *data = cairo_image_surface_get_data(surface);
    if (!data) return nullptr;
    const int stride = cairo_image_surface_get_stride(surface);
    auto *bmp = new wxBitmap(w, h, alpha ? 32 : 24);
    bool ok = alpha ? copyArea<wxAlphaPixelData>(*bmp, data, stride, x0, y0, w, h)
                    : copyArea<wxNativePixelData>(*bmp, data, stride, x0, y0, w, h);
    if (!ok) {
        delete bmp;
        return nullptr;
    }
    return bmp;
}

bool usableSurface(cairo_surface_t *surface) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_format_t f = cairo_image_surface_get_format(surface);
    if (f != CAIRO_FORMAT_ARGB32 && f != CAIRO_FORMAT_RGB24) return false;
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface) != nullptr;
}

} // namespace

wxBitmap *CairoSurface2Bitmap(cairo_surface_t *surface, bool alpha) {
    if (!usableSurface(surface)) return nullptr;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    if (w < 1 || h < 1) return nullptr;
    return convertArea(surface, 0, 0, w, h, alpha);
}

wxBitmap *CairoSurface2BitmapArea(cairo_surface_t *surface, int x, int y, int width, int height) {
    if (!usableSurface(surface)) return nullptr;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    if (x < 0 || y < 0 || width < 1 || height < 1) return nullptr;
    // A rectangle that ends on the right or bottom edge is on the surface.
    if ((long)x + width > w || (long)y + height > h) return nullptr;
    return convertArea(surface, x, y, width, height, true);
}
