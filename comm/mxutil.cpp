// Window, path and bitmap helpers of the application's windows.
#include "comm/mxutil.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtk/gtk.h>
#include <wx/display.h>
#include <wx/rawbmp.h>
#include <wx/settings.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "util/strutil.h"

// Xlib's macros (None, Bool, Status) after the toolkit's headers.
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

// ---------------------------------------------------------------- windows

void mxSelectX11Backend(void) {
    // Looked up at run time: the toolkit's own library is loaded by wxWidgets.
    using backends_fn = void (*)(const char *);
    if (auto fn = reinterpret_cast<backends_fn>(dlsym(RTLD_DEFAULT, "gdk_set_allowed_backends"))) fn("x11");
    else setenv("GDK_BACKEND", "x11", 1);
}

static wxTopLevelWindow *topLevelOf(wxWindow *window) {
    return window ? wxDynamicCast(wxGetTopLevelParent(window), wxTopLevelWindow) : nullptr;
}

// What the helpers below keep on a top-level GtkWindow of the application.
//
// A window manager gives a window the focus when it maps it or raises it
// (openbox does so for a window of the application that has the focus,
// whatever the window's hints say, and again later once the window takes the
// focus at all). A window that must come up without the keyboard therefore
// holds it off: its hints say it takes none, and GTK ignores the manager's
// offers of the focus. It holds it off until the sailor asks for it with a
// click anywhere on it: into the window (seen by a gesture of its own, in the
// capture phase), or on the title bar and borders the window manager draws
// (seen as a raw press of a pointer button while the pointer is over the
// window's frame and no other window covers it there).
namespace {

struct window_state_st {
    bool keep_above = false;  // kept above ordinary windows at every mapping
    bool focus_held = false;  // takes no keyboard until the sailor asks
    GtkGesture *click = nullptr;
};

const char kStateKey[] = "vt-window-state";

window_state_st *stateOf(GtkWidget *widget) {
    return static_cast<window_state_st *>(g_object_get_data(G_OBJECT(widget), kStateKey));
}

Atom xatom(GdkDisplay *display, const char *name) { return gdk_x11_get_xatom_by_name_for_display(display, name); }

// A list property of an X window of 32-bit items (windows, numbers).
std::vector<unsigned long> longsOf(GdkDisplay *display, Window w, const char *name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char *data = nullptr;
    gdk_x11_display_error_trap_push(display);
    if (XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), w, xatom(display, name), 0, 4096, False, type, &actual,
                           &format, &n, &rest, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long *>(data), reinterpret_cast<unsigned long *>(data) + n);
    if (data) XFree(data);
    gdk_x11_display_error_trap_pop_ignored(display);
    return out;
}

// The frame of a managed window on the screen, decorations included; empty
// when the window is not viewable.
GdkRectangle frameOf(GdkDisplay *display, Window w) {
    GdkRectangle r{0, 0, 0, 0};
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    gdk_x11_display_error_trap_push(display);
    if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable &&
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child)) {
        std::vector<unsigned long> e = longsOf(display, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        e.resize(4, 0);  // left, right, top, bottom
        r.x = x - static_cast<int>(e[0]);
        r.y = y - static_cast<int>(e[2]);
        r.width = a.width + static_cast<int>(e[0] + e[1]);
        r.height = a.height + static_cast<int>(e[2] + e[3]);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return r;
}

bool contains(const GdkRectangle &r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// Whether the point of the screen shows the window's frame: inside it, and
// no window the window manager stacks above it covers the point.
bool frameShowsAt(GdkWindow *gdk, int x, int y) {
    GdkDisplay *display = gdk_window_get_display(gdk);
    const Window self = GDK_WINDOW_XID(gdk);
    if (!contains(frameOf(display, self), x, y)) return false;
    bool above = false;
    for (unsigned long w : longsOf(display, GDK_ROOT_WINDOW(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
        if (above && contains(frameOf(display, w), x, y)) return false;
        if (w == self) above = true;
    }
    return true;
}

// The windows that hold the focus off, for the watch on the pointer's buttons.
std::vector<GtkWidget *> &heldWindows() {
    static std::vector<GtkWidget *> held;
    return held;
}

void forgetHeld(GtkWidget *widget) {
    auto &held = heldWindows();
    held.erase(std::remove(held.begin(), held.end(), widget), held.end());
}

// The window takes the keyboard as any window does (from now on).
void acceptFocus(GtkWidget *widget, window_state_st *st) {
    st->focus_held = false;
    forgetHeld(widget);
    gtk_window_set_accept_focus(GTK_WINDOW(widget), TRUE);
}

// The sailor asked for the window with a click: it takes the keyboard.
void focusAsked(GtkWidget *widget, window_state_st *st, guint32 time) {
    acceptFocus(widget, st);
    gtk_window_present_with_time(GTK_WINDOW(widget), time);
}

void holdFocus(GtkWidget *widget, window_state_st *st) {
    st->focus_held = true;
    gtk_window_set_accept_focus(GTK_WINDOW(widget), FALSE);
    auto &held = heldWindows();
    if (std::find(held.begin(), held.end(), widget) == held.end()) held.push_back(widget);
}

int xiOpcode = -1;

// A raw press of a pointer button anywhere on the screen: a held window
// whose frame shows where the pointer is was clicked on.
GdkFilterReturn onRawPress(GdkXEvent *xev, GdkEvent *, gpointer) {
    const XEvent *e = static_cast<const XEvent *>(xev);
    if (e->type != GenericEvent || e->xcookie.extension != xiOpcode || e->xcookie.evtype != XI_RawButtonPress ||
        heldWindows().empty())
        return GDK_FILTER_CONTINUE;
    GdkDisplay *display = gdk_display_get_default();
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    Window root, child;
    int x, y, wx, wy;
    unsigned mask;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask))
        return GDK_FILTER_CONTINUE;
    const std::vector<GtkWidget *> held = heldWindows();
    for (GtkWidget *widget : held) {
        window_state_st *st = stateOf(widget);
        GdkWindow *gdk = gtk_widget_get_window(widget);
        if (st && gdk && gdk_window_is_viewable(gdk) && frameShowsAt(gdk, x, y))
            focusAsked(widget, st, gdk_x11_get_server_time(gdk));
    }
    return GDK_FILTER_CONTINUE;
}

// Raw presses reach a client that asks for them on the root window, whoever
// grabs the pointer (the window manager does, for its title bars).
void watchRawPresses(GdkDisplay *display) {
    static bool watching = false;
    if (watching || !GDK_IS_X11_DISPLAY(display)) return;
    watching = true;
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    int event, error;
    if (!XQueryExtension(dpy, "XInputExtension", &xiOpcode, &event, &error)) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    gdk_window_add_filter(nullptr, onRawPress, nullptr);
}

// The window manager drops the keep-above state of a window it withdraws,
// and GTK follows it: a window kept on top says so again each time it is
// mapped.
gboolean onMapEvent(GtkWidget *widget, GdkEvent *, gpointer) {
    window_state_st *st = stateOf(widget);
    if (st && st->keep_above) gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
    return FALSE;
}

// A click into the window (a tab, a field, a button) gives it the keyboard
// as a click gives any window, and goes on to the control under it: the
// gesture sees the press in the capture phase, before the control does, and
// claims nothing.
void onPressed(GtkGestureMultiPress *, gint, gdouble, gdouble, gpointer data) {
    GtkWidget *widget = GTK_WIDGET(data);
    window_state_st *st = stateOf(widget);
    if (st && st->focus_held) focusAsked(widget, st, gtk_get_current_event_time());
}

void freeState(gpointer data) {
    auto *st = static_cast<window_state_st *>(data);
    if (st->click) g_object_unref(st->click);
    delete st;
}

void onDestroy(GtkWidget *widget, gpointer) { forgetHeld(widget); }

// The state of a top-level window, made with its handlers the first time.
window_state_st *stateFor(GtkWidget *widget) {
    if (window_state_st *st = stateOf(widget)) return st;
    auto *st = new window_state_st;
    g_object_set_data_full(G_OBJECT(widget), kStateKey, st, freeState);
    gtk_widget_add_events(widget, GDK_STRUCTURE_MASK);
    g_signal_connect(widget, "map-event", G_CALLBACK(onMapEvent), nullptr);
    g_signal_connect(widget, "destroy", G_CALLBACK(onDestroy), nullptr);
    st->click = gtk_gesture_multi_press_new(widget);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(st->click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(st->click), GTK_PHASE_CAPTURE);
    g_signal_connect(st->click, "pressed", G_CALLBACK(onPressed), widget);
    watchRawPresses(gtk_widget_get_display(widget));
    return st;
}

GtkWidget *gtkWindowOf(wxTopLevelWindow *tlw) {
    auto *widget = tlw ? static_cast<GtkWidget *>(tlw->GetHandle()) : nullptr;
    return widget && GTK_IS_WINDOW(widget) ? widget : nullptr;
}

} // namespace

// A window that floats is one with wxSTAY_ON_TOP: wxGTK turns the style into
// the window manager's keep-above hint (an X11 mechanism), and the style flag
// itself is the record of the state.
void mxWindowSetOnTop(wxWindow *window, bool on, bool activate) {
    wxTopLevelWindow *tlw = topLevelOf(window);
    if (!tlw) return;
    long style = tlw->GetWindowStyleFlag();
    long want = on ? (style | wxSTAY_ON_TOP) : (style & ~wxSTAY_ON_TOP);
    if (want != style) tlw->SetWindowStyleFlag(want);
    GtkWidget *widget = gtkWindowOf(tlw);
    if (widget) stateFor(widget)->keep_above = on;
    if (!on || !tlw->IsShown()) return;
    if (activate) {
        // The toolkit presents the window: the window manager raises it and
        // gives it the focus.
        if (widget) acceptFocus(widget, stateFor(widget));
        tlw->Raise();
        return;
    }
    // Brought above every other window without the keyboard; a window
    // that has the keyboard already keeps it.
    if (!widget) return;
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk) return;
    window_state_st *st = stateFor(widget);
    if (!gtk_window_is_active(GTK_WINDOW(widget))) holdFocus(widget, st);
    gdk_window_raise(gdk);
    gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
}

// GTK gives a window that comes up a focus control of its own (the first
// that takes the keyboard, a button perhaps), which the next click on the
// window would make the keyboard's: a window shown without the focus comes
// up with none.
static void noFocusControlOnShow(GtkWidget *widget, gpointer) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(noFocusControlOnShow), nullptr);
    gtk_window_set_focus(GTK_WINDOW(widget), nullptr);
}

void mxWindowForgetFocusControl(wxWindow *window) {
    GtkWidget *widget = gtkWindowOf(topLevelOf(window));
    if (widget && !gtk_window_is_active(GTK_WINDOW(widget))) gtk_window_set_focus(GTK_WINDOW(widget), nullptr);
}

void mxWindowShow(wxWindow *window, bool activate) {
    wxTopLevelWindow *tlw = topLevelOf(window);
    if (!tlw) return;
    GtkWidget *widget = gtkWindowOf(tlw);
    if (widget && !tlw->IsShown()) {
        GtkWindow *gtk = GTK_WINDOW(widget);
        window_state_st *st = stateFor(widget);
        // Kept above from the moment it is mapped: the hint of an earlier
        // showing went with the window's withdrawal.
        st->keep_above = tlw->HasFlag(wxSTAY_ON_TOP);
        if (st->keep_above) gtk_window_set_keep_above(gtk, TRUE);
        // The hint is read when the window is mapped (wxGTK may map it later,
        // once it knows the decorations) and stays until changed: each show
        // says it anew. GTK hands it to an X window when it makes it: one
        // made already is told here.
        gtk_window_set_focus_on_map(gtk, activate);
        if (GdkWindow *gdk = gtk_widget_get_window(widget)) gdk_window_set_focus_on_map(gdk, activate);
        g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(noFocusControlOnShow), nullptr);
        if (activate) {
            acceptFocus(widget, st);
        } else {
            holdFocus(widget, st);
            g_signal_connect_after(widget, "show", G_CALLBACK(noFocusControlOnShow), nullptr);
        }
    }
    tlw->Show();
}

bool mxWindowIsOnTop(wxWindow *window) {
    wxTopLevelWindow *tlw = topLevelOf(window);
    return tlw && tlw->HasFlag(wxSTAY_ON_TOP);
}

bool mxWindowFloatsOnScreen(wxWindow *window) {
    if (!mxWindowIsOnTop(window)) return false;
    wxTopLevelWindow *tlw = topLevelOf(window);
    return tlw->IsShown() && !tlw->IsIconized() && !tlw->IsBeingDeleted();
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

// The window's first mapping: the window manager has framed and placed it,
// and the frame as the X server has it now (the window manager's frame
// window, or the decorations it announced around the window) is what is
// checked. (wxGTK's own
// rectangle is no measure here: it follows the configure events, one of
// which may still tell where the window was before the window manager
// framed it, at the screen's corner.)
gboolean placeOnFirstMap(GtkWidget *widget, GdkEvent *, gpointer centre) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(placeOnFirstMap), centre);
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk) return FALSE;
    GdkRectangle f{0, 0, 0, 0};
    gdk_window_get_frame_extents(gdk, &f);
    if (f.width <= 0 || f.height <= 0) return FALSE;
    const wxRect frame(f.x, f.y, f.width, f.height);
    const wxRect inside = placedFrame(frame, centre != nullptr, wxNOT_FOUND);
    // The position of a frame's top-left corner, as the window manager reads it.
    if (inside.GetPosition() != frame.GetPosition()) gtk_window_move(GTK_WINDOW(widget), inside.x, inside.y);
    return FALSE;
}

} // namespace

void mxWindowKeepInWorkArea(wxWindow *window, bool centreOnScreen) {
    wxTopLevelWindow *tlw = topLevelOf(window);
    if (!tlw) return;
    keepInWorkArea(tlw, centreOnScreen);
    if (tlw->IsShown()) return;
    // Before its first show the toolkit may not know the decorations yet:
    // once the window is on the screen it is placed again, once, by its
    // frame.
    GtkWidget *widget = gtkWindowOf(tlw);
    if (!widget) return;
    gpointer centre = centreOnScreen ? widget : nullptr;
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(placeOnFirstMap), nullptr);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(placeOnFirstMap), widget);
    gtk_widget_add_events(widget, GDK_STRUCTURE_MASK);
    g_signal_connect(widget, "map-event", G_CALLBACK(placeOnFirstMap), centre);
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
