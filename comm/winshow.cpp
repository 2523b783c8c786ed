// How the application's windows come up on the X display.
#include "comm/winshow.h"

#include <algorithm>
#include <memory>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

// Xlib's macros (None, Bool, Status) after the toolkit's headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include "comm/mxutil.h"
#include "comm/winroot.h"

// What this layer keeps on a top-level GtkWindow of the application.
//
// A window manager gives a window the focus when it maps it or raises it
// (openbox does so for a window of the application that has the focus,
// whatever the window's hints say). A window that must come up without the
// keyboard therefore holds it off: its hints say it takes none, and GTK
// ignores the manager's offers of the focus. The manager still offers it the
// focus (WM_TAKE_FOCUS, with the time of the event it answers) when the
// sailor clicks it or switches to it (Alt+Tab), as it does for any window:
// such an offer for a press of a pointer button or a switch key at that time,
// made after the window began to hold the keyboard off, is the sailor's act,
// and the window takes the keyboard from then on. A
// task bar or pager asks the window manager to activate the window with the
// time of the sailor's click on it: that request is the sailor's act too.
//
// A window the sailor asks for is presented with the time of the act that
// asked for it: window managers that prevent focus stealing (mutter,
// metacity) give the keyboard only to a request later than the sailor's last
// act in another window.
static bool keyboardInWindow(GtkWidget *widget);

namespace {

struct window_state_st {
    bool held = false;    // takes no keyboard until the sailor's click
    uint32_t held_after = 0;  // the sailor's latest act known when the hold began
    bool yields = false;  // held only while another window has the keyboard
    // Asked for by the sailor before the window that has the keyboard: it
    // takes the keyboard again as that one goes (winHoldTheKeyboardOff).
    bool asked_before = false;
    bool again = false;   // held again once the keyboard leaves it for another window
    // Whether the keyboard came to it since it was last made to take it,
    // and the serial of the request that read the X server's focus then: a
    // move of the focus the X server made before that request is already
    // in what it read.
    bool had_keyboard = false;
    unsigned long taken_from = 0;
    bool above = false;   // kept above other windows (its layer)
    bool every_desktop = false;  // on every desktop (winOnEveryDesktop)
    wxWeakRef<wxWindow> resting;
    // Its coming up waits for the window manager to finish withdrawing it:
    // the window, as the plan says, once that is done.
    wxWeakRef<wxWindow> waiting;
    win_plan_st waiting_plan{};
    guint waiting_timer = 0;
    int waiting_checks = 0;
    // Its first showing with the keyboard, watched until the window manager
    // shows it: the sailor's latest act known when it was asked for.
    guint arrival_timer = 0;
    int arrival_checks = 0;
    uint32_t arrival_act = 0, arrival_since = 0;
    unsigned arrival_asked = 0;  // windows asked for by then (winAskedCount)
    long arrival_desktop = -1;   // the desktop the sailor looked at then (-1: none said)
    // Where its frame stands, followed from the root's watch once it has
    // been on every desktop (followFrame): the frame the window manager has
    // around it, the root's child that frame is, whether a change of it is
    // to be read, and whether its window manager has gone and left it on
    // the root while shown (the frame as it stood then is kept).
    bool followed = false;
    bool frame_known = false;
    wxRect frame_at;
    wxSize client_at;  // the window's own size in that frame
    Window frame = None;
    bool frame_moved = false;
    bool left_on_root = false;
};

const char kStateKey[] = "vt-window-state";

window_state_st *stateOf(GtkWidget *widget) {
    return widget ? static_cast<window_state_st *>(g_object_get_data(G_OBJECT(widget), kStateKey)) : nullptr;
}

// The sailor's acts, as the root's watch sees them.
const win_acts_st *acts(void) { return winRootActs(); }
// The latest act of the sailor's that the toolkit does not see as an event
// of the application's (a hot key, a task bar's request).
uint32_t g_act_time = 0;
// Windows brought up with the keyboard so far.
unsigned g_asked = 0;
// The keyboard's watch passed a look by while a window asked for was on its
// way (winAskedWaiting); told once the watch of its coming up ends.
bool g_arrival_passed = false;
void (*g_arrival_done)(void) = nullptr;

void freeState(gpointer data) {
    auto *st = static_cast<window_state_st *>(data);
    if (st->waiting_timer) g_source_remove(st->waiting_timer);
    if (st->arrival_timer) g_source_remove(st->arrival_timer);
    delete st;
}

gboolean onWmState(GtkWidget *widget, GdkEventProperty *event, gpointer);

void clickGivesKeyboard(GtkWidget *widget, window_state_st *st);

// The application's top-level window that is the X window or holds it;
// NULL for another program's window, or none.
GtkWidget *ownWindowOf(GdkDisplay *display, Window xid) {
    GdkWindow *gdk = display && GDK_IS_X11_DISPLAY(display) && xid != None
                         ? gdk_x11_window_lookup_for_display(display, xid)
                         : nullptr;
    gpointer user = nullptr;
    if (gdk) gdk_window_get_user_data(gdk_window_get_toplevel(gdk), &user);
    return user && GTK_IS_WINDOW(user) ? GTK_WIDGET(user) : nullptr;
}

// A task bar's or pager's request to activate a window of the application
// that holds the keyboard off: the sailor picked it there.
void pagerAsked(GdkDisplay *display, Window xid, uint32_t time) {
    GtkWidget *widget = ownWindowOf(display, xid);
    window_state_st *st = stateOf(widget);
    if (!st || !st->held) return;
    g_act_time = winLaterTime(g_act_time, time);
    clickGivesKeyboard(widget, st);
    gtk_window_present_with_time(GTK_WINDOW(widget), time);
}

// A task bar's or pager's request for a window (source 2: for the user's
// act), as the root's watch sees the requests sent to the window manager.
void onPick(const win_root_event_st *e, void *) {
    if (!e || e->event->type != ClientMessage) return;
    const XClientMessageEvent &m = e->event->xclient;
    GdkDisplay *display = gdk_display_get_default();
    if (m.format != 32 || m.data.l[0] != 2 || !display || !GDK_IS_X11_DISPLAY(display) ||
        m.message_type != gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"))
        return;
    pagerAsked(display, m.window, static_cast<uint32_t>(m.data.l[1]));
}

// The sailor's raw acts, and a task bar's requests, watched from the first
// window on.
void watchTheSailor(GdkDisplay *display) {
    static bool watching = false;
    if (watching || !GDK_IS_X11_DISPLAY(display)) return;
    watching = true;
    winRootWatch(onPick, nullptr);
}

// Whether the X window's state on the server keeps it above other windows.
bool serverKeepsAbove(GdkWindow *gdk) {
    return winHasNetState(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk), "_NET_WM_STATE_ABOVE");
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

void watchHides(void);

// The state of a top-level window, made with its handlers the first time.
window_state_st *stateFor(GtkWidget *widget) {
    if (window_state_st *st = stateOf(widget)) return st;
    watchHides();
    auto *st = new window_state_st;
    g_object_set_data_full(G_OBJECT(widget), kStateKey, st, freeState);
    watchTheSailor(gtk_widget_get_display(widget));
    gtk_widget_add_events(widget, GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(widget, "map-event", G_CALLBACK(layerOnMap), nullptr);
    g_signal_connect(widget, "property-notify-event", G_CALLBACK(onWmState), nullptr);
    return st;
}

void acceptFocus(GtkWidget *widget, window_state_st *st);

// A window of ours that has the keyboard goes away (the sailor closed it):
// the window he asked for before it, which held the keyboard off only while
// this one had it, takes it again, before the window manager learns that
// this one went. The window manager then gives it the keyboard as it gives
// any window's, setting it itself: an offer the application answered late,
// held up, mutter would take back after a moment, and give the keyboard to
// another window instead.
void onHide(GtkWidget *widget) {
    std::vector<std::pair<GtkWidget *, window_state_st *>> before;
    if (stateOf(widget)) {
        GList *all = gtk_window_list_toplevels();
        for (GList *l = all; l; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            window_state_st *st = stateOf(w);
            if (w != widget && st && st->held && st->asked_before && gtk_widget_get_visible(w))
                before.emplace_back(w, st);
        }
        g_list_free(all);
    }
    if (!before.empty() && keyboardInWindow(widget))
        for (auto &[w, st] : before) acceptFocus(w, st);
    g_signal_chain_from_overridden_handler(widget);
}

// Every top-level window's hiding is seen first, before the toolkit's own
// handler withdraws it.
void watchHides(void) {
    static bool watching = false;
    if (watching) return;
    watching = true;
    g_type_class_ref(GTK_TYPE_WINDOW);
    g_signal_override_class_handler("hide", GTK_TYPE_WINDOW, G_CALLBACK(onHide));
}

void setFocusOnMap(GtkWidget *widget, bool on) {
    gtk_window_set_focus_on_map(GTK_WINDOW(widget), on);
    // GTK hands the hint to an X window when it makes it: one made already
    // is told here.
    if (GdkWindow *gdk = gtk_widget_get_window(widget)) gdk_window_set_focus_on_map(gdk, on);
}

bool focusIn(Display *dpy, Window xid);

// The window takes the keyboard as any window does (from now on).
void acceptFocus(GtkWidget *widget, window_state_st *st) {
    st->held = false;
    st->asked_before = false;
    gtk_window_set_accept_focus(GTK_WINDOW(widget), TRUE);
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    st->taken_from = NextRequest(dpy);
    gdk_x11_display_error_trap_push(display);
    st->had_keyboard = focusIn(dpy, GDK_WINDOW_XID(gdk));
    gdk_x11_display_error_trap_pop_ignored(display);
}

// Whether an event with this serial tells a move the X server made after
// the window was last made to take the keyboard.
bool sinceTaken(const window_state_st *st, unsigned long serial) {
    return static_cast<long>(serial - st->taken_from) >= 0;
}

// The window holds the keyboard off from now on. An act the sailor had done
// by then was on another window: an offer of the keyboard with its time
// answers the toolkit's own request for this window, not the sailor (the
// toolkit asks the window manager to activate a window one of whose
// controls is given the focus, with the time of the sailor's last press of
// a key or a button in any of the application's windows).
void holdFocus(GtkWidget *widget, window_state_st *st) {
    // Every act the X server has sent the root's watch by now.
    if (!st->held) winRootCatchUp();
    if (!st->held) st->held_after = winLaterTime(winLastAct(acts()), winSailorsLastAct());
    st->held = true;
    gtk_window_set_accept_focus(GTK_WINDOW(widget), FALSE);
}

// Whether a dialog of the window's own is up: one shown for it (its anchor
// dialog, a message), which gives the keyboard back to it when it closes.
bool ownDialogUp(GtkWidget *widget) {
    GList *all = gtk_window_list_toplevels();
    bool up = false;
    for (GList *l = all; l && !up; l = l->next) {
        GtkWindow *w = GTK_WINDOW(l->data);
        up = GTK_WIDGET(w) != widget && gtk_window_get_transient_for(w) == GTK_WINDOW(widget) &&
             gtk_widget_get_visible(GTK_WIDGET(w));
    }
    g_list_free(all);
    return up;
}

// The keyboard left the window (the X server's focus went out of it at
// `time`; 0: not said) for another window, or for none: a window that takes
// the keyboard only at the sailor's act on it holds it off again from then
// on, as when it came up by itself, so that no offer of the window
// manager's (at a desktop switch, at a window closed elsewhere) gives it
// back; his act on it after that time does. Not for a dialog of its own,
// and not where the keyboard has not come to it since it was made to take
// it: a move read in late, from before (the keyboard left it for a window
// he asked for with a key, before the next key asked for it again).
void keyboardLeft(GtkWidget *widget, uint32_t time, unsigned long serial) {
    window_state_st *st = stateOf(widget);
    if (!st || !st->again || st->held || ownDialogUp(widget)) return;
    if (!st->had_keyboard || !sinceTaken(st, serial)) return;
    st->had_keyboard = false;
    holdFocus(widget, st);
    // Acts the root's watch read after the focus went (the toolkit was held
    // up meanwhile) are his acts on the window since: the focus's own time
    // bounds what came before.
    if (time) st->held_after = time;
}

// The sailor clicked the window (or switched to it): it takes the keyboard.
// A click on its frame leaves no control of it with the focus; its resting
// control takes it then, so that its keys work. A click into the window puts
// the focus where it lands, after this. The control is made the window's
// focus by the toolkit's own means: the application's way (SetFocus) also
// asks the window manager to activate a window that has not the keyboard
// yet, which would bring back a window the same click iconised.
void clickGivesKeyboard(GtkWidget *widget, window_state_st *st) {
    acceptFocus(widget, st);
    if (!gtk_window_get_focus(GTK_WINDOW(widget)) && st->resting)
        gtk_widget_grab_focus(static_cast<GtkWidget *>(st->resting->GetHandle()));
}

// Whether the X focus is in the X window (on it or on a window inside it).
bool focusIn(Display *dpy, Window xid) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    const Window root = DefaultRootWindow(dpy);
    for (Window w = focus; w != None && w != PointerRoot && w != root;) {
        if (w == xid) return true;
        Window r = None, parent = None, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) return false;
        if (children) XFree(children);
        w = parent;
    }
    return false;
}

// The toolkit answers a window manager's offer of the keyboard by setting
// the X focus with the offer's time. A window manager that moved the focus
// itself with a later time (mutter does at a click on a title bar, at times)
// makes the X server ignore that: once the toolkit has answered, a window
// still on the screen without the keyboard sets the focus itself, now,
// unless the sailor has acted again since. It is not shown or activated
// anew: the same click may be iconising it.
struct offer_answer_st {
    GtkWidget *widget;  // a weak pointer: NULL once the window is gone
    uint32_t time;
};

gboolean checkOfferTaken(gpointer data) {
    std::unique_ptr<offer_answer_st> answer(static_cast<offer_answer_st *>(data));
    if (!answer->widget) return G_SOURCE_REMOVE;
    g_object_remove_weak_pointer(G_OBJECT(answer->widget), reinterpret_cast<gpointer *>(&answer->widget));
    GdkWindow *gdk = gtk_widget_get_window(answer->widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk) || winLastAct(acts()) != answer->time) return G_SOURCE_REMOVE;
    GdkDisplay *display = gdk_window_get_display(gdk);
    if (winWmState(display, GDK_WINDOW_XID(gdk)) != NormalState) return G_SOURCE_REMOVE;
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    const Window xid = GDK_WINDOW_XID(gdk);
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes a;
    if (!focusIn(dpy, xid) && XGetWindowAttributes(dpy, xid, &a) && a.map_state == IsViewable)
        XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(display);
    return G_SOURCE_REMOVE;
}

void checkOfferTakenLater(GtkWidget *widget, uint32_t time) {
    auto *answer = new offer_answer_st{widget, time};
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&answer->widget));
    g_idle_add(checkOfferTaken, answer);
}

// An offer of the keyboard from the window manager to a window that holds
// it off, taken when it answers one of the sailor's acts (as the root's
// watch sees them).
GdkFilterReturn onXEvent(GdkXEvent *xev, GdkEvent *, gpointer) {
    XEvent *e = static_cast<XEvent *>(xev);
    win_focus_st moved{};
    if (winFocusMoved(e, &moved)) {
        GtkWidget *widget = ownWindowOf(gdk_display_get_default(), moved.window);
        window_state_st *st = stateOf(widget);
        if (moved.in) {
            if (st && sinceTaken(st, e->xany.serial)) st->had_keyboard = true;
        } else if (widget && moved.detail != NotifyAncestor && moved.detail != NotifyVirtual) {
            // Out of the window, and not to its own frame: to another
            // window, or to none.
            keyboardLeft(widget, moved.time, e->xany.serial);
        }
        return GDK_FILTER_CONTINUE;
    }
    if (e->type != ClientMessage || e->xclient.format != 32) return GDK_FILTER_CONTINUE;
    GdkDisplay *display = gdk_x11_lookup_xdisplay(e->xclient.display);
    if (!display) return GDK_FILTER_CONTINUE;
    if (e->xclient.message_type != gdk_x11_get_xatom_by_name_for_display(display, "WM_PROTOCOLS") ||
        static_cast<Atom>(e->xclient.data.l[0]) != gdk_x11_get_xatom_by_name_for_display(display, "WM_TAKE_FOCUS"))
        return GDK_FILTER_CONTINUE;
    GtkWidget *widget = ownWindowOf(display, e->xclient.window);
    window_state_st *st = stateOf(widget);
    const auto time = static_cast<uint32_t>(e->xclient.data.l[1]);
    // The window takes the keyboard; the toolkit, whose handling of the offer
    // comes after this, then takes the offer for it as for any window. The
    // window is not shown or activated anew unless that answer failed: the
    // press on the iconify button of its title bar is such an act too, and
    // its release iconises the window; a request handled by the window
    // manager after that would bring the window straight back. A window that
    // holds the keyboard off only while another window has it takes an offer
    // made while none has it.
    if (!st || !st->held) return GDK_FILTER_CONTINUE;
    // The X server sent the watch the act before the window manager had it
    // to answer: the watch has it once it has read what it was sent.
    winRootCatchUp();
    if (winOfferIsSailors(acts(), time, st->held_after)) {
        clickGivesKeyboard(widget, st);
        checkOfferTakenLater(widget, time);
    } else if (st->yields && !winKeyboardWithAWindow()) {
        clickGivesKeyboard(widget, st);
    }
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
    const int state = winWmState(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk));
    *known = state >= 0;
    return state == IconicState;
}

// The desktops. A window manager hides the windows of the desktops the
// sailor does not look at, and marks each of them iconic in its WM_STATE as
// it marks a window he iconised: such a window is out of his sight, and a
// map or a deiconify of it either leaves it there or takes him there, away
// from the window he works in. A window that comes up is first put on the
// desktop he looks at, or on every desktop while it is to be seen wherever
// he goes (an alarm sounds), as a pager asks the window manager for him.
const unsigned long kEveryDesktop = 0xFFFFFFFF;

// A CARDINAL of the X window (the window manager's record of desktops);
// false when it has none.
bool cardinalOf(GdkDisplay *display, Window w, const char *name, unsigned long *value) {
    const std::vector<unsigned long> items = winXProperty(display, w, name, "CARDINAL", 1);
    if (items.empty()) return false;
    *value = items[0] & 0xFFFFFFFF;
    return true;
}

// The desktop the sailor looks at; false when the window manager says none.
bool currentDesktop(GdkDisplay *display, unsigned long *current) {
    return display && GDK_IS_X11_DISPLAY(display) &&
           cardinalOf(display, DefaultRootWindow(GDK_DISPLAY_XDISPLAY(display)), "_NET_CURRENT_DESKTOP", current);
}

// That desktop and the one the window manager has the window on
// (kEveryDesktop: all of them); false when it says either not.
bool desktopsOf(GdkWindow *gdk, unsigned long *current, unsigned long *desk) {
    return currentDesktop(gdk_window_get_display(gdk), current) &&
           cardinalOf(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk), "_NET_WM_DESKTOP", desk);
}

// Whether the window manager has the window on a desktop other than the
// one the sailor looks at.
bool onAnotherDesktop(GdkWindow *gdk) {
    return !winOnTheSailorsDesktop(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk));
}

// Asks the window manager to put the window on the desktop (kEveryDesktop:
// on all of them), for the sailor (a pager's source).
void askForDesktop(GdkWindow *gdk, unsigned long desk) {
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    winRootMessage(dpy, GDK_WINDOW_XID(gdk), "_NET_WM_DESKTOP", static_cast<long>(desk), 2);
    gdk_x11_display_error_trap_pop_ignored(display);
}

// Whether the window manager shows the X window (a program's window), on
// whichever desktop: its WM_STATE Normal, and the window viewable (mapped,
// and its frame and every window that holds it). A window on a desktop the
// sailor does not look at may be shown so: mutter keeps the frame of a
// window left behind on another desktop mapped, and marks it iconic only
// later (winInSight adds the desktop).
bool shownByTheManager(GdkDisplay *display, Window client) {
    if (winWmState(display, client) != NormalState) return false;
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes a;
    const bool viewable =
        XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), client, &a) && a.map_state == IsViewable;
    gdk_x11_display_error_trap_pop_ignored(display);
    return viewable;
}

// Whether the window manager has the window (mapped, iconic or on another
// desktop; not withdrawn).
bool wmHasIt(GdkWindow *gdk) {
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    const int state = winWmState(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk));
    return state >= 0 && state != WithdrawnState;
}

// A window about to be mapped is taken on by the window manager on every
// desktop (every) or on the one the sailor looks at, as the toolkit's
// hints at its map say: no request after the map that could cross it.
void desktopAtMap(GtkWidget *widget, bool every) {
    if (every) gtk_window_stick(GTK_WINDOW(widget));
    else gtk_window_unstick(GTK_WINDOW(widget));
}

// The window comes to the desktop the sailor looks at, or to every desktop
// (every): before it is mapped, deiconified or raised, which the window
// manager carries out after this, on that desktop. A window on every
// desktop is on his already; a window the window manager has not taken on
// yet is taken on where the toolkit's hints at its map say (desktopAtMap).
void toTheSailorsDesktop(GdkWindow *gdk, bool every) {
    unsigned long current = 0, desk = 0;
    if (!wmHasIt(gdk) || !desktopsOf(gdk, &current, &desk)) return;
    if (every ? desk != kEveryDesktop : (desk != kEveryDesktop && desk != current))
        askForDesktop(gdk, every ? kEveryDesktop : current);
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
    bool elsewhere = false;  // on a desktop the sailor does not look at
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
    now.elsewhere = known && onAnotherDesktop(gdk);
    return now;
}

// Whether the window manager is still withdrawing the window the toolkit
// has put away: its state on the X server is still normal or iconic (the
// manager deletes the state, or says withdrawn, once it is done). A window
// mapped again before that may be taken on and dropped again by the manager,
// or taken on without the state it is to come up in. Only while a window
// manager runs: one that has gone leaves the state behind.
bool managerWithdrawing(GtkWidget *widget) {
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    GdkDisplay *display = gdk_window_get_display(gdk);
    const int state = winWmState(display, GDK_WINDOW_XID(gdk));
    if (state < 0 || state == WithdrawnState) return false;
    return winManagerRuns(display, gdk_x11_screen_get_screen_number(gdk_window_get_screen(gdk)));
}

// A window waits for the window manager's withdrawal for 5 s at most,
// looked at every quarter of a second: one that has gone, or never finishes
// the withdrawal, leaves no window unmapped.
const guint kWithdrawalCheckMs = 250;
const int kWithdrawalChecks = 20;

// Set while a window that waited comes up: it waits no more.
bool g_waited = false;

// The window waits no more; it comes up as it waited to (come_up), now.
void stopWaiting(window_state_st *st, bool come_up) {
    if (st->waiting_timer) g_source_remove(st->waiting_timer);
    st->waiting_timer = 0;
    wxWindow *window = st->waiting;
    st->waiting = nullptr;
    if (!come_up || !window || window->IsBeingDeleted()) return;
    const win_plan_st plan = st->waiting_plan;
    g_waited = true;
    winComeUp(window, plan);
    g_waited = false;
}

gboolean withdrawalOverdue(gpointer data) {
    auto *widget = static_cast<GtkWidget *>(data);
    window_state_st *st = stateOf(widget);
    if (--st->waiting_checks > 0 && managerWithdrawing(widget)) return G_SOURCE_CONTINUE;
    st->waiting_timer = 0;
    stopWaiting(st, true);
    return G_SOURCE_REMOVE;
}

// The window manager changed the window's state: once it has withdrawn the
// window, the window comes up as it waited to.
gboolean onWmState(GtkWidget *widget, GdkEventProperty *event, gpointer) {
    window_state_st *st = stateOf(widget);
    if (st && st->waiting && event->atom == gdk_atom_intern_static_string("WM_STATE") && !managerWithdrawing(widget))
        stopWaiting(st, true);
    return FALSE;
}

// Whether the window, to come up as the plan says, waits for the window
// manager to finish withdrawing it; it comes up once that is done, as last
// asked. A window the sailor asked for that an alarm wants up meanwhile
// still comes up with the keyboard. Put away, or coming up now, it waits no
// more.
bool waitsForWithdrawal(wxTopLevelWindow *tlw, GtkWidget *widget, bool shown, const win_plan_st &plan) {
    window_state_st *st = stateOf(widget);
    const bool waiting = st && st->waiting;
    if (!widget || plan.hide || shown || g_waited || (!waiting && !managerWithdrawing(widget))) {
        if (waiting) stopWaiting(st, false);
        return false;
    }
    st = stateFor(widget);
    const bool keyboard = waiting && st->waiting_plan.keyboard;
    st->waiting = tlw;
    st->waiting_plan = plan;
    if (keyboard) {
        st->waiting_plan.keyboard = true;
        st->waiting_plan.hold = false;
    }
    if (!st->waiting_timer) {
        st->waiting_checks = kWithdrawalChecks;
        st->waiting_timer = g_timeout_add(kWithdrawalCheckMs, withdrawalOverdue, widget);
    }
    return true;
}

// An alarm brings its window above every window on the screen, as the X
// server stacks them, and leaves the keyboard where it is. Window managers
// keep it from there two ways: one that keeps a new window that takes no
// keyboard from covering the window that has it (mutter) maps it just below
// that window, and loses a raise sent before it has mapped the window; and
// every one of them keeps a dialog of the application that has no parent
// window (About) above all the windows of the application's group. The
// window therefore stands in a group of its own, and while it comes up the
// root's watch (comm/winroot.h) tells of the root window's children: once the window
// manager has the window on the screen (its WM_STATE Normal, its frame
// viewable), a managed window's frame stacked above its frame has it raised
// again. Its coming up ends at the sailor's act that brings another window
// up or gives it the keyboard (a click on another window, the window
// manager's switch keys, a task bar's pick, a window asked for): the
// sailor's click on another window brings that one above it. A key typed
// into the window that has the keyboard, or a click that the window manager
// answers with no change, ends nothing: that window raising itself later is
// its program's doing, not the sailor's. Whether an act brought a window up
// is known once the window manager has answered it: the watch asks the
// window manager its question after each act, which it answers after the
// act; a window restacked or mapped in between, or the keyboard gone to
// another window by then, is the act's doing. Until then the window is not
// raised again; a window manager that gives no answer in the watch's wait
// (one replaced or gone meanwhile) has the act taken as one that brought no
// window up. A window manager that undoes the raise every time has it only
// a few times.
struct coming_up_st {
    bool watching = false;  // told of the root's events, in the server's order
    Atom net_active = 0;
    GtkWidget *widget = nullptr;  // the window coming up (a weak pointer); none when NULL
    int raises = 0;
    int unanswered = 0;     // the watch's questions the window manager has not answered yet
    bool moved = false;     // another window restacked or mapped since the sailor's act
    Window keeper = None;   // the root's child that had the keyboard before the act
    bool changed = false;   // the stack may have changed, among the events told so far
};
coming_up_st g_up;
const int kMostRaises = 8;

// Whether the window manager manages the X window: its WM_STATE.
bool managed(GdkDisplay *display, Window w) {
    return winWmState(display, w) >= 0;
}

// The X window's parent; None when it is gone.
Window parentOf(Display *dpy, Window w) {
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return None;
    if (children) XFree(children);
    return parent;
}

// Whether a window the window manager manages lies inside the X window, at
// most `depth` levels down: the window the frame is around.
bool holdsAManagedWindow(GdkDisplay *display, Window w, int depth) {
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (depth <= 0 || !XQueryTree(GDK_DISPLAY_XDISPLAY(display), w, &root, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; i++) found = managed(display, children[i]);
    for (unsigned i = 0; i < n && !found; i++) found = holdsAManagedWindow(display, children[i], depth - 1);
    if (children) XFree(children);
    return found;
}

// The window the window manager manages that is the X window or lies inside
// it, at most `depth` levels down; None when none.
Window clientIn(GdkDisplay *display, Window w, int depth) {
    if (managed(display, w)) return w;
    Window root = None, parent = None, *children = nullptr, found = None;
    unsigned n = 0;
    if (depth <= 0 || !XQueryTree(GDK_DISPLAY_XDISPLAY(display), w, &root, &parent, &children, &n)) return None;
    for (unsigned i = 0; i < n && found == None; i++) found = clientIn(display, children[i], depth - 1);
    if (children) XFree(children);
    return found;
}

// The root's child that holds the X window (its frame, when managed); None
// when it is gone or is none.
Window topOf(Display *dpy, Window w) {
    const Window root = DefaultRootWindow(dpy);
    while (w != None && w != PointerRoot && w != root) {
        const Window parent = parentOf(dpy, w);
        if (parent == root) return w;
        w = parent;
    }
    return None;
}

// Whether the root's child holds a program's window (one the window manager
// manages): not the window manager's own.
bool holdsAProgramsWindow(GdkDisplay *display, Window top) {
    if (top == None) return false;
    gdk_x11_display_error_trap_push(display);
    const bool holds = managed(display, top) || holdsAManagedWindow(display, top, 3);
    gdk_x11_display_error_trap_pop_ignored(display);
    return holds;
}

// Whether the X server stacks, above the root's child `frame`, a viewable
// root's child that holds a program's window; with `area` given (the frame's
// own), only one that is not an override-redirect window and overlaps it.
bool aProgramsWindowAbove(GdkDisplay *display, Window frame, const XWindowAttributes *area) {
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    Window r = None, p = None, *kids = nullptr;
    unsigned n = 0;
    bool over = false;
    gdk_x11_display_error_trap_push(display);
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &r, &p, &kids, &n))
        for (unsigned i = n; i-- > 0 && kids[i] != frame && !over;) {
            XWindowAttributes a;
            over = XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable &&
                   (!area || (!a.override_redirect && a.x < area->x + area->width && area->x < a.x + a.width &&
                              a.y < area->y + area->height && area->y < a.y + a.height)) &&
                   holdsAProgramsWindow(display, kids[i]);
        }
    if (kids) XFree(kids);
    gdk_x11_display_error_trap_pop_ignored(display);
    return over;
}

// Whether the window manager has the window on the screen (its WM_STATE
// Normal, its frame viewable) and the X server stacks the frame of a window
// it manages above the window's frame, anywhere on the screen: what the
// alarm window's raise watches. (anotherWindowOver, for a window asked for,
// counts only a window lying over it.)
bool covered(GdkWindow *gdk) {
    GdkDisplay *display = gdk_window_get_display(gdk);
    const Window client = GDK_WINDOW_XID(gdk);
    if (winWmState(display, client) != NormalState) return false;
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    const Window frame = topOf(dpy, client);
    XWindowAttributes a;
    const bool shown = frame != None && XGetWindowAttributes(dpy, frame, &a) && a.map_state == IsViewable;
    gdk_x11_display_error_trap_pop_ignored(display);
    return shown && aProgramsWindowAbove(display, frame, nullptr);
}

void endComingUp(void) {
    if (g_up.widget) g_object_remove_weak_pointer(G_OBJECT(g_up.widget), reinterpret_cast<gpointer *>(&g_up.widget));
    g_up.widget = nullptr;
}

// The root's child that holds the X focus, as the watch's connection sees
// it now.
Window keyboardsTop(Display *dpy) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return topOf(dpy, focus);
}

// Whether the event is a task bar's or pager's request for a window: the
// sailor's pick.
bool isPick(const XEvent &e) {
    return e.type == ClientMessage && e.xclient.message_type == g_up.net_active && e.xclient.format == 32 &&
           e.xclient.data.l[0] == 2;
}

// Looks through the events the watch has read, leaving them there: a pick
// among them is copied to `found`.
Bool notePick(Display *, XEvent *e, XPointer found) {
    if (isPick(*e)) *reinterpret_cast<XEvent *>(found) = *e;
    return False;
}

// The window is raised on the watch's own connection: the X server has
// carried the raise out once the watch has synchronised, and every event it
// made before then has reached the watch. A task bar's pick among those
// was on its way when the watch raised the window: the window manager
// handles the raise after the pick, which would cover the window the sailor
// picked. The pick is asked for again, as the task bar asked, behind the
// raise. The raise is also asked of the window manager as a pager asks it
// (a restack, which moves no keyboard): mutter does not carry out a
// program's own raise of a window that takes no keyboard above the window
// that has it.
void raiseOnTheWatch(Window xid) {
    Display *dpy = winRootDisplay();
    XRaiseWindow(dpy, xid);
    winRootMessage(dpy, xid, "_NET_RESTACK_WINDOW", 2, None, Above);
    XSync(dpy, False);
    XEvent pick{};
    XEvent scratch;
    XCheckIfEvent(dpy, &scratch, notePick, reinterpret_cast<XPointer>(&pick));
    if (pick.type != ClientMessage) return;
    const long *l = pick.xclient.data.l;
    winRootMessage(dpy, pick.xclient.window, "_NET_ACTIVE_WINDOW", l[0], l[1], l[2], l[3], l[4]);
    XFlush(dpy);
}

// False where a press of the sailor's came in after the events the watch
// was told: the window that covers it may be his choice (his click, his
// switch). His press is told first, and the window looked at again after
// it.
bool raiseWhileCovered(void) {
    GdkWindow *gdk = g_up.widget ? gtk_widget_get_window(g_up.widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !covered(gdk)) return true;
    if (winRootInputWaiting()) {
        g_up.changed = true;
        winRootCatchUp();
        return false;
    }
    if (++g_up.raises > kMostRaises) {
        endComingUp();
        return true;
    }
    GdkDisplay *display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);
    raiseOnTheWatch(GDK_WINDOW_XID(gdk));
    gdk_x11_display_error_trap_pop_ignored(display);
    return true;
}

void actsAnswered(Display *dpy);

// The window manager answered the watch's question, or gave no answer in
// the watch's wait: the act is taken then as one that brought no window up
// (what a window manager that came meanwhile did, taking the windows on
// anew, is no act of the sailor's).
void actAnswered(uint32_t time, void *) {
    if (g_up.unanswered > 0 && --g_up.unanswered == 0 && time != 0) actsAnswered(winRootDisplay());
    if (g_up.unanswered == 0) g_up.moved = false;
    g_up.changed = true;
    // Given up on out of the watch's telling: the window is looked at now.
    if (time == 0) winRootCatchUp();
}

// The sailor acted: the watch asks the window manager its question, which
// it answers once it has handled the act.
void askAfterAct(void) {
    if (g_up.unanswered++ == 0) g_up.moved = false;
    winRootAsk(actAnswered, nullptr);
}

// The window manager has handled the sailor's acts: the coming up ends when
// they brought another window up or gave another window the keyboard (the
// keyboard gone to none, or to the window manager's own window, brings no
// window up).
void actsAnswered(Display *dpy) {
    GdkWindow *gdk = g_up.widget ? gtk_widget_get_window(g_up.widget) : nullptr;
    if (!gdk) return;
    const Window keyboard = keyboardsTop(dpy);
    if (g_up.moved || (keyboard != g_up.keeper && holdsAProgramsWindow(gdk_window_get_display(gdk), keyboard)))
        endComingUp();
}

// A window other than the one coming up restacked or mapped (a root's child
// that holds a window the window manager manages).
bool anotherWindowMoved(Display *dpy, const XEvent &e) {
    Window w = None;
    if (e.type == ConfigureNotify && e.xconfigure.event == DefaultRootWindow(dpy)) w = e.xconfigure.window;
    else if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(dpy)) w = e.xmap.window;
    if (w == None || !g_up.widget) return false;
    GdkWindow *gdk = gtk_widget_get_window(g_up.widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    GdkDisplay *display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);
    const bool other = w != topOf(dpy, GDK_WINDOW_XID(gdk)) && holdsAProgramsWindow(display, w);
    gdk_x11_display_error_trap_pop_ignored(display);
    return other;
}

// One event of the watch's, in the X server's order; true when it may have
// changed the stack.
bool stackEvent(Display *dpy, const XEvent &e, bool act) {
    // The window manager's word on the root window (the active window
    // among it): the keyboard's window is looked at anew after it.
    if (!g_up.widget || (e.type == PropertyNotify && e.xproperty.window == DefaultRootWindow(dpy))) return false;
    if (e.type == ClientMessage) {
        // A task bar's pick brings the window picked up.
        if (isPick(e)) endComingUp();
        return false;
    }
    if (e.type == GenericEvent) {
        // One of the sailor's acts.
        if (act) askAfterAct();
        return false;
    }
    if (e.type == FocusIn || e.type == FocusOut) return false;
    if (g_up.unanswered > 0 && anotherWindowMoved(dpy, e)) g_up.moved = true;
    return true;
}

void onStackEvent(const win_root_event_st *e, void *) {
    Display *dpy = winRootDisplay();
    if (e) {
        if (stackEvent(dpy, *e->event, e->act)) g_up.changed = true;
        return;
    }
    // Every event read is told. While an act is unanswered the window
    // stays where it is.
    const bool changed = g_up.changed;
    g_up.changed = false;
    if (!g_up.widget || g_up.unanswered > 0) return;
    // Looked at again once the sailor's press read in meanwhile is told: the
    // keyboard's window before it is the one taken.
    if (changed && !raiseWhileCovered()) return;
    // The keyboard's window as the X server has it after every event told,
    // before any not read yet: the round trip reads those in, told next.
    g_up.keeper = keyboardsTop(dpy);
}

// A window that comes up without the keyboard is mapped with no user time
// (0: no act of the sailor's in it), so that the window manager gives it
// none. Mutter and metacity ignore a raise of a window whose user time is
// before that of the window with the keyboard: a window manager that has
// had the window since its map lets it be raised, but one that took the
// screen on later (the one before gone or replaced) reads that 0 and would
// ignore every raise of it from then on, the terminal the sailor types in
// staying over the alarm. A window the window manager has on the screen
// carries the X server's time of its coming up: no earlier than the last
// key the sailor typed anywhere.
void freshUserTime(GdkWindow *gdk) {
    if (wmHasIt(gdk)) gdk_x11_window_set_user_time(gdk, gdk_x11_get_server_time(gdk));
}

// The window comes up above every window: the watch begins from what the X
// server has done by now.
void startComingUp(GtkWidget *widget) {
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    if (!g_up.watching) {
        if (!winRootStart()) return;
        g_up.net_active = XInternAtom(winRootDisplay(), "_NET_ACTIVE_WINDOW", False);
        winRootWatch(onStackEvent, nullptr);
        g_up.watching = true;
    }
    Display *dpy = winRootDisplay();
    // The window manager's setting of its WM_STATE, too.
    winRootSelect(GDK_WINDOW_XID(gdk), PropertyChangeMask);
    XSync(dpy, False);
    endComingUp();
    // What came before is done with; an answer still owed for an act before
    // is still counted.
    winRootCatchUp();
    freshUserTime(gdk);
    g_up.widget = widget;
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&g_up.widget));
    g_up.raises = 0;
    g_up.moved = false;
    g_up.changed = false;
    g_up.keeper = keyboardsTop(dpy);
    if (g_up.unanswered == 0) raiseWhileCovered();
}

// A window manager that comes (one started again after the one before
// died, or one that replaced it) takes the windows on anew from what they
// say of themselves, as it takes on a window mapped before it: on the
// desktop and in the layer the one before left in their state, which may
// be old (a request made while none ran went nowhere), and each where the
// window itself stands, which it takes for the place of its own frame: the
// window left on the root by the one before, where that one's frame held
// it, comes down by a title bar at each coming. A window on every desktop
// (an alarm sounds) is therefore asked for again once the one that came
// has taken the windows on (it answers the watch's question after that):
// on every desktop, in its layer, raised above every window as at its
// coming up, and its frame where it stood when the window manager before
// let it go, inside the new work area. Where its frame stands is followed
// from the root's watch while a window manager shows it, and kept from the
// moment it is left on the root while shown until one has taken it on.
struct manager_watch_st {
    bool watching = false;
    Atom check = None;  // _NET_SUPPORTING_WM_CHECK
    bool came = false;  // a window manager announced itself, among the events told
};
manager_watch_st g_wm;

// Each top-level window of the application's whose frame is followed.
template <class F>
void eachFollowed(F f) {
    for (wxWindow *w : wxTopLevelWindows) {
        GtkWidget *widget = winGtkWindowOf(wxDynamicCast(w, wxTopLevelWindow));
        window_state_st *st = stateOf(widget);
        GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr;
        if (st && st->followed && gdk && GDK_IS_X11_WINDOW(gdk)) f(widget, st, gdk);
    }
}

// The frame the window manager has around the window now, from its
// decorations (_NET_FRAME_EXTENTS) around the window's place on the
// screen; read only while it shows the window in a frame of its own, not
// while the window is left on the root.
void readFrame(GdkWindow *gdk, window_state_st *st) {
    st->frame_moved = false;
    GdkDisplay *display = gdk_window_get_display(gdk);
    const Window xid = GDK_WINDOW_XID(gdk);
    if (st->left_on_root || !shownByTheManager(display, xid)) return;
    const std::vector<unsigned long> e = winXProperty(display, xid, "_NET_FRAME_EXTENTS", "CARDINAL", 4);
    if (e.size() != 4) return;
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    const Window top = topOf(dpy, xid);
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child = None;
    const bool known = top != None && top != xid && XGetWindowAttributes(dpy, xid, &a) &&
                       XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!known) return;
    const int left = static_cast<int>(e[0]), right = static_cast<int>(e[1]), top_edge = static_cast<int>(e[2]),
              bottom = static_cast<int>(e[3]);
    st->frame = top;
    st->frame_at = wxRect(x - left, y - top_edge, a.width + left + right, a.height + top_edge + bottom);
    st->client_at = wxSize(a.width, a.height);
    st->frame_known = true;
}

// The window manager that came has taken the windows on (or gave no
// answer in the watch's wait).
void managerCame(uint32_t, void *) {
    eachFollowed([](GtkWidget *widget, window_state_st *st, GdkWindow *gdk) {
        const bool left = st->left_on_root;
        st->left_on_root = false;
        st->frame_moved = true;
        if (!st->every_desktop || !gtk_widget_get_visible(widget) || !wmHasIt(gdk)) return;
        askForDesktop(gdk, kEveryDesktop);
        if (st->above) gdk_window_set_keep_above(gdk, TRUE);
        if (left && st->frame_known) {
            // Where it stood, at the size it has now: its rows may have
            // grown or shrunk with the room while no window manager ran.
            const wxSize grown(gdk_window_get_width(gdk) - st->client_at.x, gdk_window_get_height(gdk) - st->client_at.y);
            const wxRect to = mxFrameInWorkArea(wxRect(st->frame_at.GetPosition(), st->frame_at.GetSize() + grown), false);
            gtk_window_move(GTK_WINDOW(widget), to.x, to.y);
        }
        // The requests before the raise, which goes on the watch's own
        // connection.
        gdk_display_flush(gdk_window_get_display(gdk));
        if (st->above) startComingUp(widget);
    });
}

// One event of the root's watch: a window manager announcing itself on the
// root window; the frame of a window followed mapped or moved, or the
// window put into a frame or left on the root; a change of the window's
// state (the window manager's WM_STATE, its decorations).
void onManagerEvent(const win_root_event_st *e, void *) {
    Display *dpy = winRootDisplay();
    const Window root = DefaultRootWindow(dpy);
    if (!e) {
        eachFollowed([](GtkWidget *, window_state_st *st, GdkWindow *gdk) {
            if (st->frame_moved) readFrame(gdk, st);
        });
        if (g_wm.came) {
            g_wm.came = false;
            winRootAsk(managerCame, nullptr);
        }
        return;
    }
    const XEvent &ev = *e->event;
    Window w = None;
    if (ev.type == PropertyNotify && ev.xproperty.window == root) {
        if (ev.xproperty.atom == g_wm.check && ev.xproperty.state == PropertyNewValue) g_wm.came = true;
        return;
    }
    if (ev.type == ConfigureNotify && ev.xconfigure.event == root) w = ev.xconfigure.window;
    else if (ev.type == MapNotify && ev.xmap.event == root) w = ev.xmap.window;
    else if (ev.type == PropertyNotify) w = ev.xproperty.window;
    else if (ev.type == ReparentNotify) w = ev.xreparent.window;
    if (w == None) return;
    eachFollowed([&](GtkWidget *widget, window_state_st *st, GdkWindow *gdk) {
        const Window xid = GDK_WINDOW_XID(gdk);
        if (ev.type == ReparentNotify && w == xid) {
            // Left on the root while shown: its window manager has let it
            // go (gone, or replaced). Put away, it is framed anew when it
            // comes up again.
            if (ev.xreparent.parent == root) st->left_on_root = gtk_widget_get_visible(widget) != FALSE;
            st->frame = None;
            st->frame_moved = true;
        } else if (w == xid || w == st->frame || (st->frame == None && gtk_widget_get_visible(widget))) {
            st->frame_moved = true;
        }
    });
}

// The window's frame is followed from now on.
void followFrame(GtkWidget *widget, window_state_st *st) {
    if (st->followed || !winRootStart()) return;
    st->followed = true;
    st->frame_moved = true;
    if (!g_wm.watching) {
        g_wm.watching = true;
        g_wm.check = XInternAtom(winRootDisplay(), "_NET_SUPPORTING_WM_CHECK", False);
        winRootWatch(onManagerEvent, nullptr);
    }
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (gdk && GDK_IS_X11_WINDOW(gdk)) readFrame(gdk, st);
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

bool winHasNetState(GdkDisplay *display, unsigned long window, const char *state) {
    const std::vector<unsigned long> states = winXProperty(display, window, "_NET_WM_STATE", "ATOM", 64);
    const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, state);
    return std::find(states.begin(), states.end(), atom) != states.end();
}

// A grab's focus, or one moving within a window or to the pointer's, is not
// the focus coming to the window or leaving it (XInput 2 numbers these as
// the core does).
static_assert(XINotifyGrab == NotifyGrab && XINotifyUngrab == NotifyUngrab && XINotifyInferior == NotifyInferior &&
                  XINotifyPointer == NotifyPointer && XINotifyAncestor == NotifyAncestor &&
                  XINotifyVirtual == NotifyVirtual,
              "XInput 2 focus modes and details as the core's");

bool winFocusMoved(const XEvent *e, win_focus_st *moved) {
    static int xi_opcode = 0;  // 0: not asked yet; -1: no XInput 2
    int mode = 0;
    if (e->type == FocusIn || e->type == FocusOut) {
        *moved = {e->xfocus.window, e->type == FocusIn, e->xfocus.detail, 0};
        mode = e->xfocus.mode;
    } else if (e->type == GenericEvent && e->xcookie.data) {
        if (xi_opcode == 0) {
            int event = 0, error = 0;
            if (!XQueryExtension(e->xcookie.display, "XInputExtension", &xi_opcode, &event, &error)) xi_opcode = -1;
        }
        if (e->xcookie.extension != xi_opcode ||
            (e->xcookie.evtype != XI_FocusIn && e->xcookie.evtype != XI_FocusOut))
            return false;
        const auto *f = static_cast<const XIFocusInEvent *>(e->xcookie.data);
        *moved = {f->event, e->xcookie.evtype == XI_FocusIn, f->detail, static_cast<uint32_t>(f->time)};
        mode = f->mode;
    } else {
        return false;
    }
    return mode != NotifyGrab && mode != NotifyUngrab && moved->detail != NotifyInferior &&
           moved->detail != NotifyPointer;
}

int winWmState(GdkDisplay *display, unsigned long window) {
    const std::vector<unsigned long> state = winXProperty(display, window, "WM_STATE", "WM_STATE", 1);
    if (state.empty()) return -1;
    const unsigned long value = state[0] & 0xFFFFFFFF;
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
}

bool winManagerRuns(GdkDisplay *display, int screen) {
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    const std::string selection = "WM_S" + std::to_string(screen);
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                              gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

unsigned long winKeyboardsWindow(void) {
    GdkDisplay *display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return None;
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    const Window root = DefaultRootWindow(dpy);
    if (focus == None || focus == PointerRoot || focus == root) return None;
    gdk_x11_display_error_trap_push(display);
    // A program's window, or a window inside it (the toolkit keeps the focus
    // on a window of its own inside its top-level window).
    Window w = focus, top = None, client = None;
    while (client == None && w != None && w != root) {
        if (managed(display, w)) client = w;
        top = w;
        w = parentOf(dpy, w);
    }
    // The frame around a program's window; not a window of the window
    // manager's own that holds no program's window.
    if (client == None && w == root && top != None) client = clientIn(display, top, 2);
    gdk_x11_display_error_trap_pop_ignored(display);
    return client;
}

bool winKeyboardWithAWindow(void) {
    GdkDisplay *display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
    const Window client = winKeyboardsWindow();
    // A window of ours put away, which the window manager has not let go
    // yet: the focus left in its frame is no window's.
    if (GtkWidget *own = ownWindowOf(display, client); own && !gtk_widget_get_visible(own)) return false;
    return client != None && winInSight(display, client);
}

bool winInSight(GdkDisplay *display, unsigned long client) {
    if (!display || !GDK_IS_X11_DISPLAY(display) || client == None) return false;
    return shownByTheManager(display, client) && winOnTheSailorsDesktop(display, client);
}

bool winOnTheSailorsDesktop(GdkDisplay *display, unsigned long window) {
    unsigned long current = 0, desk = 0;
    if (!currentDesktop(display, &current) || !cardinalOf(display, window, "_NET_WM_DESKTOP", &desk)) return true;
    return desk == kEveryDesktop || desk == current;
}

long winSailorsDesktop(GdkDisplay *display) {
    unsigned long current = 0;
    return currentDesktop(display, &current) ? static_cast<long>(current) : -1;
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

// Whether the X server has the keyboard in the window: its focus on the
// window or a window inside it (the toolkit keeps the focus on a window of
// its own there), or on the window manager's frame around it. The focus is
// read three ways on purpose: this one asks of one window of ours (taken on
// by the window manager or not yet); winKeyboardsWindow names the program's
// window that has it, of any program, by its WM_STATE; keyboardsTop names
// the root's child that holds it, as the root's watch sees it on its own
// connection, among the events it has read. What the
// toolkit remembers of its focus follows the server's events, which a
// window manager's change may not have brought yet.
static bool keyboardInWindow(GtkWidget *widget) {
    GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return widget && gtk_window_is_active(GTK_WINDOW(widget));
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    const Window xid = GDK_WINDOW_XID(gdk), root = DefaultRootWindow(dpy);
    Window focus = None;
    int revert = 0;
    gdk_x11_display_error_trap_push(display);
    XGetInputFocus(dpy, &focus, &revert);
    bool in = focus != None && focus != PointerRoot && focus != root && focusIn(dpy, xid);
    for (Window w = parentOf(dpy, xid); !in && focus != None && w != None && w != root; w = parentOf(dpy, w))
        in = w == focus;
    gdk_x11_display_error_trap_pop_ignored(display);
    return in;
}

// Whether the X server stacks the frame of another window the window
// manager manages above the window's frame, over it: a panel along the
// screen's edge, clear of the window, is not over it. What a window asked
// for is checked with (covered, for the alarm window's raise, counts any
// window above it).
static bool anotherWindowOver(GdkWindow *gdk) {
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    const Window frame = topOf(dpy, GDK_WINDOW_XID(gdk));
    XWindowAttributes mine;
    const bool known = frame != None && XGetWindowAttributes(dpy, frame, &mine);
    gdk_x11_display_error_trap_pop_ignored(display);
    return known && aProgramsWindowAbove(display, frame, &mine);
}

// The latest of the sailor's presses known: anywhere on the screen (a
// button, the switch's Tab; the release of the hot key's modifier is none),
// and in the application's windows.
// As far as the root's watch has read; latestActKnown reads on first.
static uint32_t latestActRead() { return winLaterTime(winLastAct(winRootPressedActs()), winSailorsLastAct()); }
static uint32_t latestActKnown() {
    winRootCatchUp();
    return latestActRead();
}

// A window asked for is shown (taken on anew, raised from under others,
// brought from another desktop) by the window manager as it decides, after
// the toolkit's requests that came with it, which it may have handled
// before it had the window on the screen: one that keeps a new window from
// covering the window that has the keyboard may stack it just below that
// one, or below a floating window of ours (mutter does, for a window shown
// for the first time while the floating alarm window is up). Once the
// window manager shows it, a window without the keyboard, or with another
// window over it, is asked for once more, with the time of the act that
// asked for it, unless the sailor has acted or another window has been
// asked for since (that one is to end on top).
// A window manager that never shows it is looked at for 30 s at most.
const guint kArrivalCheckMs = 15;
const int kArrivalChecks = 2000;

// His going to another desktop is his act too: a window asked for before
// is not asked for again there (a window manager would bring it after him,
// away from the window he went to).

// The watch of a window's coming up ended: the keyboard's watch, which
// passed a look by meanwhile, looks again (once the window manager has
// handled what was asked of it here).
static void arrivalWatched() {
    if (!g_arrival_passed || !g_arrival_done) return;
    g_arrival_passed = false;
    g_arrival_done();
}

static gboolean arrivalCheck(gpointer data) {
    auto *widget = static_cast<GtkWidget *>(data);
    window_state_st *st = stateOf(widget);
    if (!st) return G_SOURCE_REMOVE;
    GdkWindow *gdk = gtk_widget_get_window(widget);
    const bool shown = gtk_widget_get_visible(widget) && gdk && GDK_IS_X11_WINDOW(gdk);
    const bool arrived = shown && shownByTheManager(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk));
    if (shown && !arrived && --st->arrival_checks > 0) return G_SOURCE_CONTINUE;
    st->arrival_timer = 0;
    if (!arrived) {
        arrivalWatched();
        return G_SOURCE_REMOVE;
    }
    // The keyboard and the stacking are read before the window manager's
    // state is read again: a window it takes off the screen in between
    // (iconised by the sailor as it came) reads as not shown, and is not
    // asked for again.
    const bool wanting = !keyboardInWindow(widget) || anotherWindowOver(gdk);
    if (wanting && shownByTheManager(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk)) &&
        latestActKnown() == st->arrival_since && g_asked == st->arrival_asked &&
        winSailorsDesktop(gdk_window_get_display(gdk)) == st->arrival_desktop) {
        gtk_window_present_with_time(GTK_WINDOW(widget), st->arrival_act);
        gdk_display_flush(gdk_window_get_display(gdk));
    }
    arrivalWatched();
    return G_SOURCE_REMOVE;
}

// Whether a window manager runs on the window's screen.
static bool aManagerRuns(GtkWidget *widget) {
    GdkDisplay *display = gtk_widget_get_display(widget);
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    return winManagerRuns(display, gdk_x11_screen_get_screen_number(gtk_widget_get_screen(widget)));
}

static void watchArrival(GtkWidget *widget, uint32_t act) {
    if (!aManagerRuns(widget)) return;
    window_state_st *st = stateFor(widget);
    st->arrival_act = act;
    st->arrival_since = latestActKnown();
    st->arrival_asked = g_asked;
    st->arrival_desktop = winSailorsDesktop(gtk_widget_get_display(widget));
    st->arrival_checks = kArrivalChecks;
    if (!st->arrival_timer) st->arrival_timer = g_timeout_add(kArrivalCheckMs, arrivalCheck, widget);
}

bool winUpWithTheKeyboard(wxWindow *window) {
    GtkWidget *widget = winGtkWindowOf(winTopLevelOf(window));
    GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    return shownByTheManager(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk)) && keyboardInWindow(widget) &&
           !anotherWindowOver(gdk);
}

win_now_st winNow(wxWindow *window, bool floats_itself, bool own_floats) {
    win_now_st now{};
    now.floats_itself = floats_itself;
    now.own_floats = own_floats;
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (!tlw) return now;
    const on_screen_st up = onScreen(tlw, winGtkWindowOf(tlw));
    // On another desktop, out of the sailor's sight: to be brought to his.
    now.shown = up.shown && !up.iconic && !up.elsewhere;
    now.active = keyboardInWindow(winGtkWindowOf(tlw));
    const window_state_st *st = stateOf(winGtkWindowOf(tlw));
    now.held = st && st->held;
    if (st && st->waiting) {
        // On its way up: as it is to come up.
        now.shown = true;
        now.active = st->waiting_plan.keyboard;
        now.held = st->waiting_plan.hold;
    }
    return now;
}

void winComeUp(wxWindow *window, const win_plan_st &plan) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (!tlw) return;
    if (plan.keyboard) g_asked++;
    GtkWidget *widget = winGtkWindowOf(tlw);
    const on_screen_st up = onScreen(tlw, widget);
    // A window asked for comes up above the one an alarm brought up; that
    // one put away has come up.
    if (plan.keyboard || (plan.hide && widget && widget == g_up.widget)) endComingUp();
    if (waitsForWithdrawal(tlw, widget, up.shown, plan)) return;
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
            st->yields = plan.yields;
            st->asked_before = false;
            if (!shown) g_signal_connect_after(widget, "show", G_CALLBACK(noFocusControlOnShow), nullptr);
        }
        if (!shown) setFocusOnMap(widget, plan.keyboard);
        if (act) {
            gtk_widget_realize(widget);
            GdkWindow *gdk = gtk_widget_get_window(widget);
            if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_x11_window_set_user_time(gdk, act);
        }
    }
    const bool every = widget && stateFor(widget)->every_desktop;
    if (shown && widget) toTheSailorsDesktop(gtk_widget_get_window(widget), every);
    if (!shown && widget) desktopAtMap(widget, every);
    if (up.iconic) tlw->Iconize(false);
    if (!shown) tlw->Show();
    if (plan.keyboard) {
        // The window manager raises the window and gives it the focus.
        if (widget) gtk_window_present_with_time(GTK_WINDOW(widget), act);
        else tlw->Raise();
        if (widget) watchArrival(widget, act);
    } else if (GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr) {
        gdk_window_raise(gdk);
    }
    if (over_all) startComingUp(widget);
}

void winOnEveryDesktop(wxWindow *window, bool on) {
    GtkWidget *widget = winGtkWindowOf(winTopLevelOf(window));
    window_state_st *st = stateOf(widget);
    if (!widget || (!st && !on) || (st && st->every_desktop == on)) return;
    stateFor(widget)->every_desktop = on;
    // Brought up again where it stood by a window manager that comes.
    if (on) followFrame(widget, stateFor(widget));
    // A window put away comes up where it is to (winComeUp). One shown is
    // asked for now, after every earlier request for it (the window manager
    // may not have carried out its map or an earlier move yet); back on one
    // desktop, it is on the one the sailor looks at.
    GdkWindow *gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !gtk_widget_get_visible(widget)) return;
    unsigned long current = 0;
    if (on) askForDesktop(gdk, kEveryDesktop);
    else if (currentDesktop(gdk_window_get_display(gdk), &current)) askForDesktop(gdk, current);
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

bool winTakeTheKeyboard(wxWindow *window, uint32_t time) {
    GtkWidget *widget = winGtkWindowOf(winTopLevelOf(window));
    GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    // As at the sailor's click: it takes the keyboard from now on, its keys
    // going to its resting control.
    if (window_state_st *st = stateOf(widget); st && st->held) clickGivesKeyboard(widget, st);
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    const Window xid = GDK_WINDOW_XID(gdk);
    gdk_x11_display_error_trap_push(display);
    // The X server takes a focus set with a time no earlier than its last
    // change of the focus. The sailor's last act first: a window manager's
    // answer to a later act of his (or to this one) still goes through after
    // it. A window manager that moved the focus to a window of its own after
    // that act did so later: then the time given.
    if (const uint32_t act = winSailorsLastAct()) {
        XSetInputFocus(dpy, xid, RevertToParent, act);
        XSync(dpy, False);
    }
    if (!focusIn(dpy, xid)) {
        XSetInputFocus(dpy, xid, RevertToParent, time ? time : CurrentTime);
        XSync(dpy, False);
    }
    const bool taken = focusIn(dpy, xid);
    gdk_x11_display_error_trap_pop_ignored(display);
    return taken;
}

void winHoldTheKeyboardOffOnceLeft(wxWindow *window) {
    if (GtkWidget *widget = winGtkWindowOf(winTopLevelOf(window))) stateFor(widget)->again = true;
}

void winHoldTheKeyboardOff(wxWindow *window, bool yields) {
    GtkWidget *widget = winGtkWindowOf(winTopLevelOf(window));
    if (!widget) return;
    window_state_st *st = stateFor(widget);
    holdFocus(widget, st);
    st->yields = yields;
    st->asked_before = yields;
}

unsigned winAskedCount(void) { return g_asked; }

bool winAskedWaiting(void) {
    for (wxWindow *w : wxTopLevelWindows) {
        const window_state_st *st = stateOf(winGtkWindowOf(wxDynamicCast(w, wxTopLevelWindow)));
        if (st && st->waiting && st->waiting_plan.keyboard) return true;
        // Asked for last, with no act of the sailor's since, and not shown
        // by the window manager yet: it takes the keyboard as it comes. (The
        // acts as read: reading on here would tell the keyboard's watch,
        // which asks this, of events in the middle of its look.)
        if (st && st->arrival_timer && st->arrival_asked == g_asked && latestActRead() == st->arrival_since) {
            g_arrival_passed = true;
            return true;
        }
    }
    return false;
}

void winOnArrivalDone(void (*done)(void)) { g_arrival_done = done; }
