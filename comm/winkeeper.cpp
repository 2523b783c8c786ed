// The keyboard is never left with no window.
#include "comm/winkeeper.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <string>
#include <vector>

// Xlib's macros (None, Bool, Status) after the toolkit's headers.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include "comm/winroot.h"
#include "comm/winshow.h"

// A window manager leaves the keyboard with no window when it finds none to
// give it: openbox passes over windows that are not in a task bar (the
// instrument windows), and every one of them over a window that takes no
// keyboard of its own accord (the alarm window an alarm brought up); nor do
// all of them give it to a window that comes up by itself (the instrument
// windows at the start). It keeps the X focus then on a window of its own,
// the root window or none, and every key the sailor types is lost.
//
// The application's watch on the root window (comm/winroot.h) tells it of
// the root's children mapped and unmapped (the frames of every program's
// windows, destroyed or not), the active window the window manager names,
// and the focus coming to it. At each change it asks the window manager
// the watch's question, which the window manager answers after all it had
// to handle before: its own move of the keyboard for that change among
// them. Then, once the toolkit has handled the events it has
// (a key of the sailor's that asks for a window), a look at the X server's
// focus: with no window, one of the application's windows on the screen
// takes it, with the time of the window manager's answer. A window asked
// for meanwhile, or waiting to come up, takes it itself: the application
// asks again, or waits for that window's map. The focus coming to one of
// the application's own windows it learns from the toolkit's connection,
// whose events are handled before a look: a window of ours that had the
// keyboard and went away before a look saw it is the one that had it.
namespace {

struct keeper_st {
    bool started = false;
    Window root = None;
    Atom active = None, desktop = None;
    bool asking = false;  // a question is out
    bool again = false;   // a change came after it was asked
    unsigned asked = 0;   // the windows asked for by the time it was asked
    guint look = 0;       // the look, once the toolkit has handled its events
    uint32_t time = 0;    // the server's time of the answer (0: none)
    int takes = 0;        // the keyboard given since the sailor's last act
    Window had = None;    // the program's window in sight that had it at the last look
    long had_on = -1;     // ... the desktop he looked at then (-1: none named)
    Window behind = None; // the one that had it before it went out of his sight
    bool changed = false; // a change among the events told so far
    bool activated = false; // ... of the active window the window manager names
    bool pressed = false; // a press of the sailor's since he last went to another desktop
    bool away = false;    // he went to another desktop since `had` was looked at
    uint32_t left_at = 0; // ... first, at this server time (0: not said)
    Window own = None;    // the window of ours the focus came to last, as the toolkit was told
    bool own_since = false; // ... after `had` was looked at
    // The windows of ours the focus came to since, and the server time it
    // came (0: not said), oldest first.
    std::vector<std::pair<Window, uint32_t>> own_seen;
    std::vector<win_own_st> (*ours)(void) = nullptr;
    // The windows the keyboard was in, of any program, the latest first: the
    // sailor's choices, which the watch gives the keyboard back to.
    static const size_t kUsedKept = 8;
    std::vector<Window> used;
    bool looking = false; // a look is being made
    bool stale = false;   // ... which read the X server across a change
};
keeper_st g_keeper;

// What the watch keeps of the sailor's choices, which a look may change.
struct record_st {
    Window had, behind;
    long had_on;
    bool away, own_since;
    std::vector<Window> used;
    std::vector<std::pair<Window, uint32_t>> own_seen;
    bool operator==(const record_st &o) const {
        return had == o.had && behind == o.behind && had_on == o.had_on && away == o.away &&
               own_since == o.own_since && used == o.used && own_seen == o.own_seen;
    }
};
record_st record(void) {
    return {g_keeper.had,       g_keeper.behind, g_keeper.had_on,  g_keeper.away,
            g_keeper.own_since, g_keeper.used,   g_keeper.own_seen};
}

// Whether the window manager has the window where the sailor looks.
bool onTheScreen(wxWindow *window) {
    wxTopLevelWindow *tlw = winTopLevelOf(window);
    if (!tlw || tlw->IsBeingDeleted() || !tlw->IsShown()) return false;
    GtkWidget *widget = winGtkWindowOf(tlw);
    GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    return winInSight(gdk_window_get_display(gdk), GDK_WINDOW_XID(gdk));
}

void ask(void);

// The X window of one of the application's windows; None when it has none.
Window xidOf(wxWindow *window) {
    GtkWidget *widget = winGtkWindowOf(winTopLevelOf(window));
    GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    return gdk && GDK_IS_X11_WINDOW(gdk) ? GDK_WINDOW_XID(gdk) : None;
}

// The keyboard is in the window (a look saw it there, or the toolkit was
// told it came to one of ours): the latest of his choices.
void used(Window w) {
    std::vector<Window> &u = g_keeper.used;
    u.erase(std::remove(u.begin(), u.end(), w), u.end());
    u.insert(u.begin(), w);
    if (u.size() > keeper_st::kUsedKept) u.resize(keeper_st::kUsedKept);
}

// Whether the X window is the alarm window, which takes the keyboard only at
// the sailor's act on it: the watch never gives it the keyboard.
bool alarmWindow(Window w) {
    if (!g_keeper.ours) return false;
    const std::vector<win_own_st> ours = g_keeper.ours();
    return std::any_of(ours.begin(), ours.end(),
                       [&](const win_own_st &o) { return o.kind == WIN_ALARM_WINDOW && xidOf(o.window) == w; });
}

// Whether the X window is the alarm window holding the keyboard off: it
// had it last at his act on it, and the keyboard left it since (or it came
// up by itself).
bool alarmHeld(Window w) {
    if (!g_keeper.ours) return false;
    const std::vector<win_own_st> ours = g_keeper.ours();
    return std::any_of(ours.begin(), ours.end(), [&](const win_own_st &o) {
        return o.kind == WIN_ALARM_WINDOW && xidOf(o.window) == w && winNow(o.window, false, false).held;
    });
}

// The window he used last, other than `gone` and the alarm window, that is
// in his sight now (on the desktop he looks at, shown), or (anywhere) that
// is not; None when there is none.
Window usedBefore(GdkDisplay *display, Window gone, bool in_sight = true) {
    for (Window w : g_keeper.used)
        if (w != gone && !alarmWindow(w) && winInSight(display, w) == in_sight) return w;
    return None;
}

// Whether the window manager has the program's window on a desktop other
// than the sailor's (not on every desktop).
bool onAnotherDesktop(GdkDisplay *display, Window w) {
    return w != None && !winOnTheSailorsDesktop(display, w);
}

// Where he looked is not known: matches no desktop (winSailorsDesktop).
const long kNoDesktop = -2;

// The window he typed in has the keyboard again: one of ours takes it; for
// another program's, the window manager is asked to give it, as a pager
// asks for him. Never the alarm window.
void backInSight(Display *dpy, Window w) {
    if (alarmWindow(w)) return;
    for (wxWindow *window : wxTopLevelWindows) {
        if (xidOf(window) == w) {
            winTakeTheKeyboard(window, g_keeper.time);
            return;
        }
    }
    winRootMessage(dpy, w, "_NET_ACTIVE_WINDOW", 2, static_cast<long>(g_keeper.time));
    XFlush(dpy);
}

bool lookStale(void);
gboolean lookNow(gpointer);

// Where the watch gives the keyboard: back to a window he used (back), to
// one of ours (ours), or out of a window out of his sight to none.
struct give_st {
    Window back = None;
    wxWindow *ours = nullptr;
};

// The one point where the watch gives the keyboard: no more than
// kWinMostTakesBetweenActs times between two acts of the sailor's, so that
// it never goes round against a window manager. False where it was not
// given.
bool give(Display *dpy, const give_st &to) {
    if (g_keeper.takes >= kWinMostTakesBetweenActs) return false;
    if (g_keeper.looking && lookStale()) {
        g_keeper.stale = true;
        return false;
    }
    g_keeper.takes++;
    if (to.back != None) {
        backInSight(dpy, to.back);
    } else if (to.ours) {
        winTakeTheKeyboard(to.ours, g_keeper.time);
    } else {
        XSetInputFocus(dpy, None, RevertToNone, g_keeper.time ? g_keeper.time : CurrentTime);
        XFlush(dpy);
    }
    return true;
}

// No window he used is in his sight: one of ours in his sight takes the
// keyboard, where the window that had it went away on his desktop (or it was
// the start); never the alarm window. On a desktop he came to (elsewhere),
// the watch picks no window for him. None of ours to take it: the window
// that has it (`with`: out of his sight, or not his choice) keeps it no
// more, and a key typed lands nowhere rather than where he did not choose.
void oursOrNone(Display *dpy, bool elsewhere, Window with) {
    const std::vector<win_own_st> ours = g_keeper.ours();
    std::vector<win_left_st> left;
    for (const win_own_st &o : ours) left.push_back({o.kind, !elsewhere && onTheScreen(o.window)});
    const int i = winTakesTheKeyboard(left.data(), static_cast<int>(left.size()));
    if (i >= 0) give(dpy, {None, ours[i].window});
    else if (with != None) give(dpy, {});
}

// The window he typed in, left behind on another desktop (None: none). Its
// showing again there (mutter maps it, and says it normal, some time after
// it names the desktop current) is looked at too; a window no longer so is
// watched no more, unless it is one of the application's own, which other
// watches of the root's connection may look at too. (An error of this
// connection's, for a window gone meanwhile, the toolkit ignores: it is not
// its display.)
void leftBehind(Window w) {
    if (w == g_keeper.behind) return;
    Display *dpy = winRootDisplay();
    GdkDisplay *display = gdk_display_get_default();
    const bool ours = g_keeper.behind != None && display && GDK_IS_X11_DISPLAY(display) &&
                      gdk_x11_window_lookup_for_display(display, g_keeper.behind);
    if (g_keeper.behind != None && !ours) XSelectInput(dpy, g_keeper.behind, NoEventMask);
    g_keeper.behind = w;
    if (w == None) {
        XFlush(dpy);
        return;
    }
    winRootSelect(w, PropertyChangeMask | StructureNotifyMask);
    // Selected by the time the window is looked at next.
    XSync(dpy, False);
}

// Whether the window manager is still showing the program's window where
// the sailor looks: it has it on his desktop (or on every one), not put away
// nor withdrawn, and has not shown it yet. Metacity maps the windows of the
// desktop he goes to one by one, some time after it names that desktop
// current (and after it has answered), and marks them iconic meanwhile.
bool beingShown(GdkDisplay *display, Window w) {
    // Iconised or shaded, it is hidden on its desktop.
    return w != None && winOnTheSailorsDesktop(display, w) && !winHasNetState(display, w, "_NET_WM_STATE_HIDDEN") &&
           winWmState(display, w) > WithdrawnState && !winInSight(display, w);
}

// Whether the toolkit has events of the display it has not handled yet.
bool toolkitBehind(Display *dpy) { return XEventsQueued(dpy, QueuedAfterReading) > 0; }

void lookAt(void) {
    GdkDisplay *display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || !g_keeper.ours) return;
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    // A window asked for since the question, or one waiting to come up with
    // the keyboard, takes it itself.
    if (winAskedCount() != g_keeper.asked) {
        ask();
        return;
    }
    if (winAskedWaiting() || !winManagerRuns(display, DefaultScreen(dpy))) return;
    // Back on the desktop he looked at last, with no look made while he was
    // away (the application held up meanwhile, or its look late): the
    // window that had the keyboard there is the one he typed in, left
    // behind there, as a look on the other desktop would have seen it. A
    // window of ours the keyboard came to after the last look and before he
    // went (the toolkit was told, the look asked for then was not made in
    // time) had it later: where it stands, as a window manager gives the
    // keyboard only on the desktop he looks at.
    if (g_keeper.away && g_keeper.behind == None && !g_keeper.pressed) {
        Window own = None;
        for (const auto &[w, at] : g_keeper.own_seen)
            if (at != 0 && g_keeper.left_at != 0 && at != g_keeper.left_at &&
                winLaterTime(at, g_keeper.left_at) == g_keeper.left_at)
                own = w;
        const bool own_later = own != None && own != g_keeper.had;
        const Window last = own_later ? own : g_keeper.had;
        const bool here = own_later ? winOnTheSailorsDesktop(display, last)
                                    : g_keeper.had_on == winSailorsDesktop(display);
        if (last != None && here && !alarmWindow(last)) leftBehind(last);
    }
    // A window in sight has the keyboard: the one the sailor types in.
    const Window with = winKeyboardsWindow();
    if (with != None && winInSight(display, with)) {
        // The alarm window has it with no act of his on it: a window
        // manager's offer made while the application was held up, before
        // the window told it that it holds the keyboard off again (metacity
        // and mutter give the only window of a desktop he goes to the
        // keyboard). It is taken out again: back to the window he used
        // before, in his sight, where he stayed; on a desktop he came to, to
        // none, the window he used before left behind where he came from.
        // His act on it the toolkit has not handled yet is first.
        if (alarmHeld(with)) {
            if (toolkitBehind(dpy)) {
                g_keeper.look = g_idle_add_full(G_PRIORITY_LOW, lookNow, nullptr, nullptr);
                return;
            }
            if (!g_keeper.away) {
                if (const Window before = usedBefore(display, with); before != None) give(dpy, {before});
                else oursOrNone(dpy, false, with);
                return;
            }
            const Window left = usedBefore(display, with, false);
            if (onAnotherDesktop(display, left)) leftBehind(left);
            oursOrNone(dpy, true, with);
            return;
        }
        // Back on the desktop where he left the window he typed in, the
        // window manager gave the keyboard to another window there (metacity
        // to the one it had last, not always his): with no press of his
        // since, his keys go on to the window he was typing in.
        if (with != g_keeper.behind && g_keeper.behind != None && !g_keeper.pressed &&
            !alarmWindow(g_keeper.behind) && winInSight(display, g_keeper.behind)) {
            give(dpy, {g_keeper.behind});
            return;
        }
        g_keeper.had = with;
        g_keeper.had_on = winSailorsDesktop(display);
        used(with);
        g_keeper.away = false;
        g_keeper.own_since = false;
        g_keeper.own_seen.clear();
        // Kept till his next press: a window manager that hands the
        // keyboard on late (through the program, held up meanwhile) gives it
        // to its own choice after the window he typed in had it again.
        if (g_keeper.pressed) leftBehind(None);
        return;
    }
    // A press of his since he came back (his click on the desktop's
    // background or a panel) leaves the keyboard where the window manager
    // put it: the window he typed in is watched no more. Not one on another
    // desktop (the key that takes him back).
    if (g_keeper.pressed && !onAnotherDesktop(display, g_keeper.behind)) leftBehind(None);
    // Back on the desktop where he left the window he typed in, where the
    // window manager gives it no keyboard of its own accord (or took it
    // off there): it has it again.
    if (g_keeper.behind != None && winInSight(display, g_keeper.behind)) {
        give(dpy, {g_keeper.behind});
        return;
    }
    // Back on that desktop, the window manager still showing it: its map is
    // looked at, and no window of ours takes the keyboard first.
    if (beingShown(display, g_keeper.behind)) return;
    // Events that came meanwhile (a key that asks for a window, the focus
    // coming to a window of ours) first.
    if (toolkitBehind(dpy)) {
        g_keeper.look = g_idle_add_full(G_PRIORITY_LOW, lookNow, nullptr, nullptr);
        return;
    }
    // A window of ours that had it later (the toolkit was told, and no look
    // was made meanwhile) and is no longer in his sight: it is the one that
    // had it.
    // (Where he looked then is not known.)
    if (with == None && g_keeper.own_since && g_keeper.own != g_keeper.had && !winInSight(display, g_keeper.own)) {
        g_keeper.had = g_keeper.own;
        g_keeper.had_on = kNoDesktop;
    }
    // The window that had it is on his desktop and still being shown there.
    // A look made late, after he went on again (to another desktop and
    // back), sees such a moment: it is the window he typed in, left behind,
    // and its map is looked at.
    const Window left_behind = with != None ? with : g_keeper.had;
    if (beingShown(display, left_behind)) {
        leftBehind(left_behind);
        // Shown meanwhile, before the watch looked at its map: looked at
        // again.
        if (!beingShown(display, left_behind)) ask();
        return;
    }
    // No window in his sight has it. The window that had it went away
    // (closed, put away, iconised, left behind on another desktop), or it
    // was the start: a window of ours takes it. Otherwise it was the
    // sailor's own act (his click on the desktop's background or a panel's
    // empty part), which left it with none: so it stays; unless he went to
    // another desktop and came back since, with no look made there to see
    // the window left behind, and made no press since: it has the keyboard
    // again. (Only where it was the last window he chose: one he went on to
    // after it, named active by the window manager before any look saw it,
    // may be the one gone.)
    if (with == None && g_keeper.had != None && winInSight(display, g_keeper.had) &&
        (g_keeper.used.empty() || g_keeper.used.front() == g_keeper.had)) {
        if (g_keeper.away && !g_keeper.pressed && give(dpy, {g_keeper.had})) g_keeper.away = false;
        return;
    }
    // The window he typed in, left behind on another desktop: he went to
    // another desktop since.
    const bool elsewhere = onAnotherDesktop(display, left_behind);
    if (left_behind != None) leftBehind(elsewhere ? left_behind : None);
    g_keeper.had = None;
    g_keeper.away = false;
    g_keeper.own_since = false;
    g_keeper.own_seen.clear();
    // The window the keyboard was in last is still in his sight: no window
    // went away, his own act (a click beside the windows) left it with none.
    if (with == None && !g_keeper.used.empty() && winInSight(display, g_keeper.used.front())) return;
    // The window he used before, in his sight, has it back, whatever
    // program's it is: on a desktop he came to, the one he typed in there.
    if (const Window before = usedBefore(display, left_behind); before != None) {
        give(dpy, {before});
        return;
    }
    oursOrNone(dpy, elsewhere, with);
}

// The look: where it read the X server across a change (the sailor went
// to another desktop meanwhile, a window was mapped), what it made of the
// reads is undone, and it is made again once the change is told.
gboolean lookNow(gpointer) {
    g_keeper.look = 0;
    const record_st before = record();
    const int takes = g_keeper.takes;
    g_keeper.looking = true;
    g_keeper.stale = false;
    lookAt();
    g_keeper.looking = false;
    // A look that gave the keyboard read no further.
    const record_st after = record();
    const bool kept = after == before;
    if (!g_keeper.stale && (g_keeper.takes != takes || kept)) return G_SOURCE_REMOVE;
    if (!g_keeper.stale && !lookStale()) return G_SOURCE_REMOVE;
    g_keeper.had = before.had;
    g_keeper.had_on = before.had_on;
    g_keeper.away = before.away;
    g_keeper.own_since = before.own_since;
    g_keeper.used = before.used;
    g_keeper.own_seen = before.own_seen;
    leftBehind(before.behind);
    ask();
    return G_SOURCE_REMOVE;
}

// The window manager has handled all that came before the question: the
// look, once the toolkit has handled the events it has (at a lower
// priority than theirs). One that never answers (it does not know the
// question, or is gone) has the look made after the watch's wait, with no
// time.
void answered(uint32_t time, void *) {
    g_keeper.asking = false;
    if (time == 0) g_keeper.again = false;
    if (g_keeper.again) {
        ask();
        return;
    }
    g_keeper.time = time;
    if (!g_keeper.look) g_keeper.look = g_idle_add_full(G_PRIORITY_LOW, lookNow, nullptr, nullptr);
}

// The question: the toolkit's requests made so far (a window asked for)
// reach the X server first, and so the window manager.
void ask(void) {
    if (g_keeper.asking) {
        g_keeper.again = true;
        return;
    }
    GdkDisplay *display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) XSync(GDK_DISPLAY_XDISPLAY(display), False);
    g_keeper.asking = true;
    g_keeper.again = false;
    g_keeper.asked = winAskedCount();
    winRootAsk(answered, nullptr);
}

// A change that may leave the keyboard with no window.
bool leavesItWithNone(const XEvent &e) {
    switch (e.type) {
    case MapNotify:
        if (e.xmap.event == g_keeper.behind && g_keeper.behind != None) return true;
        return e.xmap.event == g_keeper.root && !e.xmap.override_redirect;
    case UnmapNotify:
        // A window destroyed on the screen is unmapped first; not one never
        // mapped (openbox makes and destroys a frame to answer the question).
        return e.xunmap.event == g_keeper.root;
    case FocusIn:
        return e.xfocus.window == g_keeper.root;
    case PropertyNotify:
        // The window he typed in, left behind on another desktop, shown
        // again.
        if (e.xproperty.window == g_keeper.behind && g_keeper.behind != None) return true;
        // The active window changed, or the sailor went to another desktop:
        // a window manager may leave the focus with a window that stays
        // behind there.
        return e.xproperty.window == g_keeper.root &&
               (e.xproperty.atom == g_keeper.active || e.xproperty.atom == g_keeper.desktop);
    default:
        return false;
    }
}

// Whether the sailor pressed a key or a button, or a change came, after the
// events told so far: a look made now may read the X server from before it
// and from after.
bool lookStale(void) { return winRootChangeWaiting(leavesItWithNone); }

// The active window the window manager names on the root, as the X
// server has it now; None when none.
Window activeWindow(void) {
    const std::vector<unsigned long> active = winRootProperty(g_keeper.root, g_keeper.active, XA_WINDOW, 1);
    return active.size() == 1 ? static_cast<Window>(active[0]) : None;
}

// The root's events, in the X server's order: a change asks the question
// once all told so far are.
void onRootEvent(const win_root_event_st *e, void *) {
    if (!e) {
        // Each window it names is kept, also where no look comes between
        // two of them.
        if (g_keeper.activated)
            if (const Window w = activeWindow(); w != None) used(w);
        g_keeper.activated = false;
        if (g_keeper.changed) ask();
        g_keeper.changed = false;
        return;
    }
    // A press of a key or a button: the sailor's act.
    if (e->press) {
        g_keeper.takes = 0;
        g_keeper.pressed = true;
    } else if (leavesItWithNone(*e->event)) {
        // The window manager named the window it gave the keyboard.
        if (e->event->type == PropertyNotify && e->event->xproperty.window == g_keeper.root &&
            e->event->xproperty.atom == g_keeper.active)
            g_keeper.activated = true;
        // His going to another desktop is his act too.
        if (e->event->type == PropertyNotify && e->event->xproperty.window == g_keeper.root &&
            e->event->xproperty.atom == g_keeper.desktop) {
            g_keeper.takes = 0;
            g_keeper.pressed = false;
            if (!g_keeper.away) g_keeper.left_at = static_cast<uint32_t>(e->event->xproperty.time);
            g_keeper.away = true;
        }
        g_keeper.changed = true;
    }
}

// The focus coming to one of the application's windows (from outside it),
// as the toolkit's connection tells it, in the X server's order.
GdkFilterReturn onOwnFocus(GdkXEvent *xevent, GdkEvent *, gpointer) {
    win_focus_st moved{};
    if (!winFocusMoved(static_cast<const XEvent *>(xevent), &moved) || !moved.in) return GDK_FILTER_CONTINUE;
    GdkDisplay *display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return GDK_FILTER_CONTINUE;
    GdkWindow *gdk = gdk_x11_window_lookup_for_display(display, moved.window);
    GdkWindow *top = gdk ? gdk_window_get_toplevel(gdk) : nullptr;
    if (top && GDK_IS_X11_WINDOW(top)) {
        g_keeper.own = GDK_WINDOW_XID(top);
        g_keeper.own_since = true;
        std::vector<std::pair<Window, uint32_t>> &seen = g_keeper.own_seen;
        seen.emplace_back(g_keeper.own, moved.time);
        if (seen.size() > keeper_st::kUsedKept) seen.erase(seen.begin());
        used(g_keeper.own);
    }
    return GDK_FILTER_CONTINUE;
}

} // namespace

void winKeepTheKeyboard(std::vector<win_own_st> (*ours)(void)) {
    g_keeper.ours = ours;
    if (g_keeper.started || !winRootStart()) return;
    g_keeper.started = true;
    Display *dpy = winRootDisplay();
    g_keeper.root = DefaultRootWindow(dpy);
    g_keeper.active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    g_keeper.desktop = XInternAtom(dpy, "_NET_CURRENT_DESKTOP", False);
    winRootWatch(onRootEvent, nullptr);
    winOnArrivalDone(ask);
    if (GdkDisplay *display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display))
        gdk_window_add_filter(nullptr, onOwnFocus, nullptr);
    // The windows up before the watch began.
    ask();
}
