// How the application's windows come up on the X display.
#include "comm/winshow.h"

#include <algorithm>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

// Xlib's macros (None, Bool, Status) after the toolkit's headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

// What this layer keeps on a top-level GtkWindow of the application.
//
// A window manager gives a window the focus when it maps it or raises it
// (openbox does so for a window of the application that has the focus,
// whatever the window's hints say). A window that must come up without the
// keyboard therefore holds it off: its hints say it takes none, and GTK
// ignores the manager's offers of the focus. The manager still offers it the
// focus (WM_TAKE_FOCUS, with the time of the event it answers) when the
// sailor clicks it or switches to it (Alt+Tab), as it does for any window:
// such an offer for a press of a pointer button or a switch key at that time
// is the sailor's act, and the window takes the keyboard from then on. A
// task bar or pager asks the window manager to activate the window with the
// time of the sailor's click on it: that request is the sailor's act too.
//
// A window the sailor asks for is presented with the time of the act that
// asked for it: window managers that prevent focus stealing (mutter,
// metacity) give the keyboard only to a request later than the sailor's last
// act in another window.
namespace {

struct window_state_st {
    bool held = false;    // takes no keyboard until the sailor's click
    bool above = false;   // kept above other windows (its layer)
    wxWeakRef<wxWindow> resting;
};

const char kStateKey[] = "vt-window-state";

window_state_st *stateOf(GtkWidget *widget) {
    return widget ? static_cast<window_state_st *>(g_object_get_data(G_OBJECT(widget), kStateKey)) : nullptr;
}

win_acts_st g_acts;
int g_xi_opcode = -1;
// The latest act of the sailor's that the toolkit does not see as an event
// of the application's (a hot key, a task bar's request).
uint32_t g_act_time = 0;

void freeState(gpointer data) { delete static_cast<window_state_st *>(data); }

void clickGivesKeyboard(GtkWidget *widget, window_state_st *st, guint32 time);

// A task bar's or pager's request to activate a window of the application
// that holds the keyboard off: the sailor picked it there.
void pagerAsked(GdkDisplay *display, Window xid, uint32_t time) {
    GdkWindow *gdk = gdk_x11_window_lookup_for_display(display, xid);
    gpointer user = nullptr;
    if (gdk) gdk_window_get_user_data(gdk, &user);
    GtkWidget *widget = user && GTK_IS_WINDOW(user) ? GTK_WIDGET(user) : nullptr;
    window_state_st *st = stateOf(widget);
    if (!st || !st->held) return;
    g_act_time = winLaterTime(g_act_time, time);
    clickGivesKeyboard(widget, st, time);
}

// Requests to the window manager are sent to the root window; a connection
// of its own sees them there (the toolkit's connection keeps the root's
// event mask the toolkit asks for).
Atom g_net_active = 0;

gboolean onRequestsReadable(gint, GIOCondition, gpointer data) {
    auto *watch = static_cast<Display *>(data);
    GdkDisplay *display = gdk_display_get_default();
    const Atom active = g_net_active;
    while (XPending(watch)) {
        XEvent e;
        XNextEvent(watch, &e);
        // Source 2: a pager or task bar, for the user's act.
        if (e.type == ClientMessage && e.xclient.message_type == active && e.xclient.format == 32 &&
            e.xclient.data.l[0] == 2 && display && GDK_IS_X11_DISPLAY(display))
            pagerAsked(display, e.xclient.window, static_cast<uint32_t>(e.xclient.data.l[1]));
    }
    return G_SOURCE_CONTINUE;
}

void watchPagerRequests(Display *dpy) {
    Display *watch = XOpenDisplay(DisplayString(dpy));
    if (!watch) return;
    g_net_active = XInternAtom(watch, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
    XFlush(watch);
    g_unix_fd_add(ConnectionNumber(watch), G_IO_IN, onRequestsReadable, watch);
}

// Raw presses and keys reach a client that asks for them on the root window,
// whoever grabs the pointer or the keyboard (the window manager does, for its
// title bars and its switch between windows).
void watchTheSailor(GdkDisplay *display) {
    static bool watching = false;
    if (watching || !GDK_IS_X11_DISPLAY(display)) return;
    watching = true;
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    watchPagerRequests(dpy);
    int event, error;
    if (!XQueryExtension(dpy, "XInputExtension", &g_xi_opcode, &event, &error)) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
}

// Whether the X window's state on the server keeps it above other windows.
bool serverKeepsAbove(GdkWindow *gdk) {
    GdkDisplay *display = gdk_window_get_display(gdk);
    const std::vector<unsigned long> states = winXProperty(display, GDK_WINDOW_XID(gdk), "_NET_WM_STATE", "ATOM", 64);
    const Atom above = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_ABOVE");
    return std::find(states.begin(), states.end(), above) != states.end();
}

// A window mapped again soon after it was withdrawn may come up without its
// layer: the window manager, late with the withdrawal, drops the window's
// state after the toolkit has set it for the next map, and takes the window
// on without it. Once the window is on the screen the layer is asked for
// again wherever the server's state lacks it.
gboolean layerOnMap(GtkWidget *widget, GdkEvent *, gpointer) {
    const window_state_st *st = stateOf(widget);
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (st && st->above && gdk && GDK_IS_X11_WINDOW(gdk) && !serverKeepsAbove(gdk)) gdk_window_set_keep_above(gdk, TRUE);
    return FALSE;
}

// The state of a top-level window, made with its handlers the first time.
window_state_st *stateFor(GtkWidget *widget) {
    if (window_state_st *st = stateOf(widget)) return st;
    auto *st = new window_state_st;
    g_object_set_data_full(G_OBJECT(widget), kStateKey, st, freeState);
    watchTheSailor(gtk_widget_get_display(widget));
    gtk_widget_add_events(widget, GDK_STRUCTURE_MASK);
    g_signal_connect(widget, "map-event", G_CALLBACK(layerOnMap), nullptr);
    return st;
}

void setFocusOnMap(GtkWidget *widget, bool on) {
    gtk_window_set_focus_on_map(GTK_WINDOW(widget), on);
    // GTK hands the hint to an X window when it makes it: one made already
    // is told here.
    if (GdkWindow *gdk = gtk_widget_get_window(widget)) gdk_window_set_focus_on_map(gdk, on);
}

// The window takes the keyboard as any window does (from now on).
void acceptFocus(GtkWidget *widget, window_state_st *st) {
    st->held = false;
    gtk_window_set_accept_focus(GTK_WINDOW(widget), TRUE);
}

void holdFocus(GtkWidget *widget, window_state_st *st) {
    st->held = true;
    gtk_window_set_accept_focus(GTK_WINDOW(widget), FALSE);
}

// The sailor clicked the window (or switched to it): it takes the keyboard.
// A click on its frame leaves no control of it with the focus; its resting
// control takes it then, so that its keys work. A click into the window puts
// the focus where it lands, after this.
void clickGivesKeyboard(GtkWidget *widget, window_state_st *st, guint32 time) {
    acceptFocus(widget, st);
    if (!gtk_window_get_focus(GTK_WINDOW(widget)) && st->resting) st->resting->SetFocus();
    gtk_window_present_with_time(GTK_WINDOW(widget), time);
}

// A raw press of a pointer button or a key anywhere on the screen, kept by
// its time when it is one of the sailor's acts on a window; an offer of the
// keyboard from the window manager to a window that holds it off, taken when
// it answers such an act.
GdkFilterReturn onXEvent(GdkXEvent *xev, GdkEvent *, gpointer) {
    XEvent *e = static_cast<XEvent *>(xev);
    if (e->type == GenericEvent && e->xcookie.extension == g_xi_opcode &&
        (e->xcookie.evtype == XI_RawButtonPress || e->xcookie.evtype == XI_RawKeyPress ||
         e->xcookie.evtype == XI_RawKeyRelease)) {
        Display *dpy = e->xcookie.display;
        // The toolkit has fetched the event's data for its own handlers,
        // unless it had none to give it to.
        const bool fetched = e->xcookie.data == nullptr && XGetEventData(dpy, &e->xcookie);
        if (auto *raw = static_cast<const XIRawEvent *>(e->xcookie.data)) {
            const auto time = static_cast<uint32_t>(raw->time);
            if (e->xcookie.evtype == XI_RawButtonPress)
                winPressSeen(&g_acts, static_cast<unsigned>(raw->detail), time);
            else
                winKeySeen(&g_acts, static_cast<uint32_t>(XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(raw->detail), 0, 0)),
                           e->xcookie.evtype == XI_RawKeyPress, time);
        }
        if (fetched) XFreeEventData(dpy, &e->xcookie);
        return GDK_FILTER_CONTINUE;
    }
    if (e->type != ClientMessage || e->xclient.format != 32) return GDK_FILTER_CONTINUE;
    GdkDisplay *display = gdk_x11_lookup_xdisplay(e->xclient.display);
    if (!display) return GDK_FILTER_CONTINUE;
    if (e->xclient.message_type != gdk_x11_get_xatom_by_name_for_display(display, "WM_PROTOCOLS") ||
        static_cast<Atom>(e->xclient.data.l[0]) != gdk_x11_get_xatom_by_name_for_display(display, "WM_TAKE_FOCUS"))
        return GDK_FILTER_CONTINUE;
    GdkWindow *gdk = gdk_x11_window_lookup_for_display(display, e->xclient.window);
    gpointer user = nullptr;
    if (gdk) gdk_window_get_user_data(gdk, &user);
    GtkWidget *widget = user && GTK_IS_WINDOW(user) ? GTK_WIDGET(user) : nullptr;
    window_state_st *st = stateOf(widget);
    const auto time = static_cast<uint32_t>(e->xclient.data.l[1]);
    if (st && st->held && winOfferIsSailors(&g_acts, time)) clickGivesKeyboard(widget, st, time);
    return GDK_FILTER_CONTINUE;
}

// GTK gives a window that comes up a focus control of its own (the first
// that takes the keyboard, a button perhaps), which the next click on the
// window would make the keyboard's: a window shown without the focus comes
// up with none.
void noFocusControlOnShow(GtkWidget *widget, gpointer) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(noFocusControlOnShow), nullptr);
    gtk_window_set_focus(GTK_WINDOW(widget), nullptr);
}

// The layer as the window's record (the style flag, without the toolkit's
// own change of the hint) and as the window manager's state: the one place
// the layer is handed to the window manager.
void setLayer(wxTopLevelWindow *tlw, GtkWidget *widget, bool on) {
    const long style = tlw->GetWindowStyleFlag();
    const long want = on ? (style | wxSTAY_ON_TOP) : (style & ~wxSTAY_ON_TOP);
    if (want != style) tlw->wxWindowBase::SetWindowStyleFlag(want);
    if (!widget) return;
    stateFor(widget)->above = on;
    // Said whatever GTK believes the state to be: a window manager drops the
    // state of a window it withdraws. Unmapped, the window is mapped with it.
    gtk_window_set_keep_above(GTK_WINDOW(widget), on);
}

// Whether the window manager has the X window iconic (its WM_STATE on the
// server); false for a window it has not taken yet, or none.
bool wmHasItIconic(GdkWindow *gdk, bool *known) {
    *known = false;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    const std::vector<unsigned long> state =
        winXProperty(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk), "WM_STATE", "WM_STATE", 2);
    *known = !state.empty();
    return *known && state[0] == IconicState;
}

// The window as the display has it, not as the toolkit remembers it. The
// toolkit marks a window shown when the event of its map comes, also when
// the window was hidden again before that event was handled (opened and
// closed in quick succession on a starved machine); from then on it would
// take the window for shown and never map it again. GTK's visibility follows
// every show and hide asked for: the toolkit's flag is set back to it here.
// Whether the window is iconic is asked of the X server, where the window
// manager says it.
struct on_screen_st {
    bool shown;   // shown, or its map asked for
    bool iconic;  // iconised by the window manager
};

on_screen_st onScreen(wxTopLevelWindow *tlw, GtkWidget *widget) {
    if (!widget) return {tlw->IsShown(), tlw->IsIconized()};
    on_screen_st now{gtk_widget_get_visible(widget) != FALSE, false};
    if (tlw->IsShown() != now.shown) tlw->wxWindowBase::Show(now.shown);
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!now.shown) {
        // The same late event left GDK taking the window for mapped: its
        // next map would go without the state it is to come up in (its
        // layer, the time of the act that asked for it). It is told the
        // window is withdrawn, as it is.
        if (gdk && !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN)) gdk_window_withdraw(gdk);
        return now;
    }
    bool known = false;
    now.iconic = wmHasItIconic(gdk, &known);
    if (!known) now.iconic = tlw->IsIconized();
    return now;
}

// An alarm brings its window above every window on the screen, as the X
// server stacks them, and leaves the keyboard where it is. Window managers
// keep it from there two ways: one that keeps a new window that takes no
// keyboard from covering the window that has it (mutter) maps it just below
// that window, and loses a raise sent before it has mapped the window; and
// every one of them keeps a dialog of the application that has no parent
// window (About) above all the windows of the application's group. The
// window therefore stands in a group of its own, and while it comes up a
// connection of its own watches the root window's children: once the window
// manager has the window on the screen (its WM_STATE Normal, its frame
// viewable), a managed window's frame stacked above its frame has it raised
// again. Its coming up ends at the sailor's act that brings another window
// up (a click, the window manager's switch keys, a task bar's pick, a window
// asked for): the sailor's click on another window brings that one above
// it. A window manager that undoes the raise every time has it only a few
// times.
struct coming_up_st {
    Display *watch = nullptr;  // the root's children and the sailor's presses, in the server's order
    int xi = -1;
    Atom net_active = 0;
    GtkWidget *widget = nullptr;  // the window coming up (a weak pointer); none when NULL
    int raises = 0;
    win_acts_st acts;
};
coming_up_st g_up;
const int kMostRaises = 8;

// The client window with a WM_STATE that is `w` or lies in it, at most
// `depth` levels down: a window the window manager manages.
bool holdsClient(Display *dpy, Window w, Atom wm_state, int depth) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    const bool managed = XGetWindowProperty(dpy, w, wm_state, 0, 1, False, wm_state, &type, &format, &n, &after,
                                            &data) == Success &&
                         type == wm_state;
    if (data) XFree(data);
    if (managed || depth == 0) return managed;
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &count))
        for (unsigned i = 0; i < count && !found; i++) found = holdsClient(dpy, kids[i], wm_state, depth - 1);
    if (kids) XFree(kids);
    return found;
}

// Whether the window manager has the window on the screen and the X server
// stacks the frame of a window it manages above the window's frame.
bool covered(GdkWindow *gdk) {
    GdkDisplay *display = gdk_window_get_display(gdk);
    const Window client = GDK_WINDOW_XID(gdk);
    const std::vector<unsigned long> state = winXProperty(display, client, "WM_STATE", "WM_STATE", 1);
    if (state.empty() || state[0] != NormalState) return false;
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    const Atom wm_state = gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE");
    bool over = false;
    gdk_x11_display_error_trap_push(display);
    Window frame = client, root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    while (XQueryTree(dpy, frame, &root, &parent, &kids, &n) && parent != root && parent != 0) {
        if (kids) XFree(kids);
        kids = nullptr;
        frame = parent;
    }
    if (kids) XFree(kids);
    kids = nullptr;
    XWindowAttributes a;
    if (parent == root && XGetWindowAttributes(dpy, frame, &a) && a.map_state == IsViewable &&
        XQueryTree(dpy, root, &root, &parent, &kids, &n))
        for (unsigned i = n; i-- > 0 && kids[i] != frame && !over;)
            over = XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable &&
                   holdsClient(dpy, kids[i], wm_state, 3);
    if (kids) XFree(kids);
    gdk_x11_display_error_trap_pop_ignored(display);
    return over;
}

void endComingUp(void) {
    if (g_up.widget) g_object_remove_weak_pointer(G_OBJECT(g_up.widget), reinterpret_cast<gpointer *>(&g_up.widget));
    g_up.widget = nullptr;
}

void raiseWhileCovered(void) {
    GdkWindow *gdk = g_up.widget ? gtk_widget_get_window(g_up.widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !covered(gdk)) return;
    if (++g_up.raises > kMostRaises) {
        endComingUp();
        return;
    }
    gdk_window_raise(gdk);
    gdk_display_flush(gdk_window_get_display(gdk));
}

gboolean onStackReadable(gint, GIOCondition, gpointer) {
    Display *dpy = g_up.watch;
    bool changed = false;
    while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (!g_up.widget) continue;
        if (e.type == ClientMessage) {
            // A task bar's or pager's request for a window: the sailor's pick.
            if (e.xclient.message_type == g_up.net_active && e.xclient.format == 32 && e.xclient.data.l[0] == 2)
                endComingUp();
        } else if (e.type == GenericEvent && e.xcookie.extension == g_up.xi && XGetEventData(dpy, &e.xcookie)) {
            const auto *raw = static_cast<const XIRawEvent *>(e.xcookie.data);
            const int before = g_up.acts.next;
            if (e.xcookie.evtype == XI_RawButtonPress)
                winPressSeen(&g_up.acts, static_cast<unsigned>(raw->detail), static_cast<uint32_t>(raw->time));
            else
                winKeySeen(&g_up.acts,
                           static_cast<uint32_t>(XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(raw->detail), 0, 0)),
                           e.xcookie.evtype == XI_RawKeyPress, static_cast<uint32_t>(raw->time));
            XFreeEventData(dpy, &e.xcookie);
            // Kept: one of the sailor's acts.
            if (g_up.acts.next != before) endComingUp();
        } else if (e.type != GenericEvent) {
            changed = true;
        }
    }
    if (changed) raiseWhileCovered();
    return G_SOURCE_CONTINUE;
}

// The window comes up above every window: the watch begins from what the X
// server has done by now.
void startComingUp(GtkWidget *widget) {
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    if (!g_up.watch) {
        Display *dpy = XOpenDisplay(DisplayString(GDK_WINDOW_XDISPLAY(gdk)));
        if (!dpy) return;
        int event, error, major = 2, minor = 2;
        if (XQueryExtension(dpy, "XInputExtension", &g_up.xi, &event, &error) &&
            XIQueryVersion(dpy, &major, &minor) == Success) {
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawButtonPress);
            XISetMask(bits, XI_RawKeyPress);
            XISetMask(bits, XI_RawKeyRelease);
            XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
            XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
        }
        XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
        g_up.net_active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        g_up.watch = dpy;
        g_unix_fd_add(ConnectionNumber(dpy), G_IO_IN, onStackReadable, nullptr);
    }
    // The window manager's setting of its WM_STATE, too.
    XSelectInput(g_up.watch, GDK_WINDOW_XID(gdk), PropertyChangeMask);
    XSync(g_up.watch, False);
    while (XPending(g_up.watch)) {
        XEvent e;
        XNextEvent(g_up.watch, &e);
    }
    endComingUp();
    g_up.widget = widget;
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&g_up.widget));
    g_up.raises = 0;
    raiseWhileCovered();
}

// A group of its own, before the window manager takes the window on.
void groupOfItsOwn(GtkWidget *widget) {
    gtk_widget_realize(widget);
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (gdk && GDK_IS_X11_WINDOW(gdk) && gdk_window_get_group(gdk) != gdk) gdk_window_set_group(gdk, gdk);
}

} // namespace

std::vector<unsigned long> winXProperty(GdkDisplay *display, unsigned long window, const char *name,
                                        const char *type, long most) {
    std::vector<unsigned long> items;
    if (!display || !GDK_IS_X11_DISPLAY(display)) return items;
    const Atom wanted = gdk_x11_get_xatom_by_name_for_display(display, type);
    Atom got_type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int got = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), window,
                                       gdk_x11_get_xatom_by_name_for_display(display, name), 0, most, False, wanted,
                                       &got_type, &format, &n, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (got == Success && data && got_type == wanted && format == 32) {
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        items.assign(values, values + n);
    }
    if (data) XFree(data);
    return items;
}

wxTopLevelWindow *winTopLevelOf(wxWindow *window) {
    return window ? wxDynamicCast(wxGetTopLevelParent(window), wxTopLevelWindow) : nullptr;
}

GtkWidget *winGtkWindowOf(wxTopLevelWindow *tlw) {
    auto *widget = tlw ? static_cast<GtkWidget *>(tlw->GetHandle()) : nullptr;
    return widget && GTK_IS_WINDOW(widget) ? widget : nullptr;
}

void winPolicyStart(void) {
    static bool started = false;
    if (started) return;
    started = true;
    gdk_window_add_filter(nullptr, onXEvent, nullptr);
}

void winSailorActed(uint32_t time) { g_act_time = winLaterTime(g_act_time, time); }

uint32_t winSailorsLastAct(void) {
    GdkDisplay *display = gdk_display_get_default();
    // The toolkit keeps the time of the last press of a key or a button in
    // the application's windows.
    const uint32_t seen = display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_user_time(display) : 0;
    return winLaterTime(g_act_time, seen);
}

win_now_st winNow(wxWindow *window, bool floats_itself, bool own_floats) {
    win_now_st now{};
    now.floats_itself = floats_itself;
    now.own_floats = own_floats;
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (!tlw) return now;
    const on_screen_st up = onScreen(tlw, winGtkWindowOf(tlw));
    now.shown = up.shown && !up.iconic;
    now.active = winIsActive(tlw);
    const window_state_st *st = stateOf(winGtkWindowOf(tlw));
    now.held = st && st->held;
    return now;
}

void winComeUp(wxWindow *window, const win_plan_st &plan) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (!tlw) return;
    GtkWidget *widget = winGtkWindowOf(tlw);
    const on_screen_st up = onScreen(tlw, widget);
    // A window asked for comes up above the one an alarm brought up; that
    // one put away has come up.
    if (plan.keyboard || (plan.hide && widget && widget == g_up.widget)) endComingUp();
    if (plan.hide) {
        tlw->Hide();
        return;
    }
    // Floating, without the keyboard: an alarm brought it up, above every
    // window.
    const bool over_all = widget && plan.floats && !plan.keyboard;
    if (over_all) groupOfItsOwn(widget);
    setLayer(tlw, widget, plan.floats);
    const bool shown = up.shown;
    // The time of the sailor's act that asked for the window goes with every
    // request: as the window's user time when it is mapped, and with its
    // activation.
    const uint32_t act = plan.keyboard ? winSailorsLastAct() : 0;
    if (widget) {
        window_state_st *st = stateFor(widget);
        g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(noFocusControlOnShow), nullptr);
        if (plan.keyboard) {
            acceptFocus(widget, st);
            // A window that came up without a control with the focus (an
            // alarm brought it up) gives it its resting control: its keys
            // work as in a window opened by its command.
            if (shown && !gtk_window_get_focus(GTK_WINDOW(widget)) && st->resting) st->resting->SetFocus();
        } else if (plan.hold) {
            holdFocus(widget, st);
            if (!shown) g_signal_connect_after(widget, "show", G_CALLBACK(noFocusControlOnShow), nullptr);
        }
        if (!shown) setFocusOnMap(widget, plan.keyboard);
        if (act) {
            gtk_widget_realize(widget);
            GdkWindow *gdk = gtk_widget_get_window(widget);
            if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_x11_window_set_user_time(gdk, act);
        }
    }
    if (up.iconic) tlw->Iconize(false);
    if (!shown) tlw->Show();
    if (plan.keyboard) {
        // The window manager raises the window and gives it the focus.
        if (widget) gtk_window_present_with_time(GTK_WINDOW(widget), act);
        else tlw->Raise();
    } else if (GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr) {
        gdk_window_raise(gdk);
    }
    if (over_all) startComingUp(widget);
}

void mxWindowSetOnTop(wxWindow *window, bool on) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (tlw) setLayer(tlw, winGtkWindowOf(tlw), on);
}

bool mxWindowIsOnTop(wxWindow *window) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    return tlw && tlw->HasFlag(wxSTAY_ON_TOP);
}

bool mxWindowFloatsOnScreen(wxWindow *window) {
    if (!mxWindowIsOnTop(window)) return false;
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    // The toolkit's visibility, not its flag: no question to the X server
    // for a check made for every window at every window's coming up.
    GtkWidget *widget = winGtkWindowOf(tlw);
    const bool shown = widget ? gtk_widget_get_visible(widget) != FALSE : tlw->IsShown();
    return shown && !tlw->IsIconized() && !tlw->IsBeingDeleted();
}

bool winIsActive(wxWindow *window) {
    GtkWidget *widget = winGtkWindowOf(winTopLevelOf(window));
    return widget && gtk_window_is_active(GTK_WINDOW(widget));
}

void winSetRestingControl(wxWindow *control) {
    if (GtkWidget *widget = winGtkWindowOf(winTopLevelOf(control))) stateFor(widget)->resting = control;
}

void mxWindowForgetFocusControl(wxWindow *window) {
    GtkWidget *widget = winGtkWindowOf(winTopLevelOf(window));
    if (widget && !gtk_window_is_active(GTK_WINDOW(widget))) gtk_window_set_focus(GTK_WINDOW(widget), nullptr);
}
