// Global hot keys on X11: passive key grabs on the root window, reported by a
// GDK filter on the GUI thread.
#include "comm/commhotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <wx/toplevel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <vector>

#include "comm/alarmframe.h"
#include "comm/commframe.h"
#include "comm/dialframe.h"
#include "comm/commglobal.h"
#include "comm/winroot.h"
#include "comm/winshow.h"

namespace {

struct hotkey_st {
    bool registered;
    bool held;          // pressed and not yet released (a held key repeats its press)
    KeyCode code;       // the key's code on the display, 0 when it has none
    unsigned mods;      // the modifier mask it was grabbed with
};

hotkey_st arrHKeys[COMM_HOTKEYS];
bool bHKInitialized = false;
std::atomic<uint64_t> g_presses[COMM_HOTKEYS];

// The keys by hot-key number.
const KeySym arrHKeyCodes[COMM_HOTKEYS] = {XK_0, XK_1, XK_2, XK_3, XK_4, XK_5,
                                           XK_6, XK_7, XK_8, XK_9, XK_a, XK_c};
// The modifier pairs by hotkey_mods: 1 Option, 2 Control, 4 Shift, 8 Command.
const int arrHKeyMods[6] = {5, 6, 12, 3, 10, 9};

Display *xDisplay(GdkDisplay **gdisp) {
    GdkDisplay *d = gdk_display_get_default();
    if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
    if (gdisp) *gdisp = d;
    return GDK_DISPLAY_XDISPLAY(d);
}

// The modifier bit that NumLock sets on this display (0 when none).
unsigned numLockMask(Display *dpy) {
    unsigned mask = 0;
    KeyCode nl = XKeysymToKeycode(dpy, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(dpy);
    if (!map) return 0;
    for (int m = 0; m < 8 && nl; m++)
        for (int k = 0; k < map->max_keypermod; k++)
            if (map->modifiermap[m * map->max_keypermod + k] == nl) mask = 1u << m;
    XFreeModifiermap(map);
    return mask;
}

// NumLock's modifier bit when the keys were grabbed.
unsigned g_numlock = 0;

// The grabbed mask with CapsLock and NumLock each on or off.
int lockVariants(unsigned mods, unsigned out[4]) {
    unsigned nl = g_numlock;
    int n = 0;
    out[n++] = mods;
    out[n++] = mods | LockMask;
    if (nl && nl != LockMask) {
        out[n++] = mods | nl;
        out[n++] = mods | nl | LockMask;
    }
    return n;
}

int keyOf(const XKeyEvent &k) {
    for (int i = 0; i < COMM_HOTKEYS; i++)
        if (arrHKeys[i].registered && arrHKeys[i].code == k.keycode) return i;
    return -1;
}

// The keys pressed and not carried out yet, in the order pressed. An
// application held up (a busy machine) finds every press the sailor made
// meanwhile queued on its X connection, and the toolkit hands them all to
// the key filter before it runs an idle source: the presses are carried out
// there as their net effect, in the order the sailor made them. Shown and
// put away again on each other's heels, a window would reach the window
// manager as a map, an unmap and a map in a burst.
std::vector<int> g_pressed;
guint g_telling = 0;
// The server time of each key's last press: the window a key asks for comes
// up with the time of its own press, not of a later one queued with it (a
// window manager orders the requests, and the keyboard's moves, by them).
uint32_t g_press_time[COMM_HOTKEYS] = {};

// The keys of the presses taken together, still to be carried out, whether
// they were more than one, and whether one of them is on its way. Each
// window comes up once the window manager has acted on the one before:
// asked for on each other's heels, the later request may be handled first.
std::deque<int> g_batch;
bool g_batch_of_many = false;
bool g_carrying = false;
// The key carried out before the one on its way (-1: none).
int g_earlier_key = -1;
guint g_watch = 0;
std::chrono::steady_clock::time_point g_watch_until;
// How long the next key waits at most for the window manager to act on the
// one before: only a guard against one that never does (that keeps the
// window down, below a program in full screen); a busy machine's window
// manager takes its time.
std::chrono::milliseconds g_watch_most{30000};

// The top-level window that key id shows or puts away; NULL when it has none.
wxTopLevelWindow *windowOfKey(int id) {
    wxWindow *w = nullptr;
    if (id >= 0 && id <= 9) w = id < commGlobal.dial_frame_count ? commGlobal.dial_frames[id] : nullptr;
    else if (id == 10) w = commGlobal.alarm_frame;
    else if (id == 11 && commGlobal.event_frame) w = wxWindow::FindWindowById(ID_CONFIG_FRAME, commGlobal.event_frame);
    return winTopLevelOf(w);
}

// Whether the sailor has pressed a button or a switch key since `time`, as
// the root's watch has seen by now.
bool actedSince(uint32_t time) {
    winRootCatchUp();
    const uint32_t last = winLastAct(winRootPressedActs());
    return time != 0 && last != 0 && last != time && winLaterTime(last, time) == last;
}

// The key whose window is watched.
int g_watched = -1;

// Whether the window manager has acted on the watched key as the X server
// has it: its window put away is off the screen; shown, it is on the
// screen, on top of every window, with the keyboard. (A window the window
// manager shows without the keyboard or under another is asked for once
// more by the watch of its coming up, winComeUp's.)
bool watchedDone() {
    const int id = g_watched;
    wxTopLevelWindow *tlw = windowOfKey(id);
    GtkWidget *widget = winGtkWindowOf(tlw);
    GdkWindow *gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return true;
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *dpy = GDK_DISPLAY_XDISPLAY(display);
    const Window xid = GDK_WINDOW_XID(gdk);
    const bool shown = gtk_widget_get_visible(widget) && !tlw->IsIconized();
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes a;
    const bool viewable = XGetWindowAttributes(dpy, xid, &a) && a.map_state == IsViewable;
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!shown) return !viewable;
    const bool done = viewable && winUpWithTheKeyboard(tlw);
    // The sailor acted since this key's press (his click into another
    // window): a window manager that orders its requests by their time
    // keeps the window under the one he chose then. It is done once on the
    // screen, and not asked for again over his choice.
    if (!done && viewable && actedSince(g_press_time[id])) return true;
    return done;
}

void carryOutNext();

gboolean watchTick(gpointer) {
    if (!watchedDone() && std::chrono::steady_clock::now() < g_watch_until) return G_SOURCE_CONTINUE;
    g_watch = 0;
    carryOutNext();
    return G_SOURCE_REMOVE;
}

// Once the event frame has handled the command the key posted: the next key
// goes when the window manager has acted on this one.
void watchKey(int id) {
    g_watched = id;
    if (watchedDone()) {
        carryOutNext();
        return;
    }
    g_watch_until = std::chrono::steady_clock::now() + g_watch_most;
    g_watch = g_timeout_add(15, watchTick, nullptr);
}

// Carries out the next key of the presses taken together, taking the
// presses made since as the next batch once they are all out.
void carryOutNext() {
    commEventFrame *frame = commGlobal.event_frame;
    if (!frame) {
        g_batch.clear();
        g_pressed.clear();
        g_carrying = false;
        g_earlier_key = -1;
        return;
    }
    if (g_batch.empty()) {
        const std::vector<int> order = commHotKeyOrder(g_pressed);
        g_pressed.clear();
        g_batch.assign(order.begin(), order.end());
        g_batch_of_many = g_batch.size() > 1;
    }
    if (g_batch.empty()) {
        g_carrying = false;
        g_earlier_key = -1;
        return;
    }
    const int id = g_batch.front();
    g_batch.pop_front();
    winSailorActed(g_press_time[id]);
    const unsigned asked = winAskedCount();
    frame->OnHotKey(id);
    // A key that came alone is done; one among others is watched until the
    // window manager has acted on it (the settings and alarm keys post
    // their command: judged once it has run).
    const int earlier = g_earlier_key;
    g_carrying = g_batch_of_many || !g_pressed.empty();
    g_earlier_key = g_carrying ? id : -1;
    if (!g_carrying && earlier < 0) return;
    frame->CallAfter([id, earlier, asked, carrying = g_carrying] {
        // The window the key before brought up holds the keyboard off from
        // now on, once this key's window is asked for with the keyboard: a
        // window manager that shows the windows asked for on each other's
        // heels late (mutter, once the program has drawn them, the program
        // held up) may offer the earlier one the keyboard after the later
        // one has it. It takes an offer made once the later one has gone
        // and none has the keyboard, as the window he asked for before;
        // not the alarm window, which takes it only at his act on it.
        wxTopLevelWindow *was = earlier >= 0 ? windowOfKey(earlier) : nullptr;
        if (was && was != windowOfKey(id) && was->IsShown() && winAskedCount() != asked)
            winHoldTheKeyboardOff(was, was != winTopLevelOf(commGlobal.alarm_frame));
        if (carrying) watchKey(id);
    });
}

gboolean tellPresses(gpointer) {
    g_telling = 0;
    // Presses made while a batch is on its way come after it.
    if (!g_carrying) carryOutNext();
    return G_SOURCE_REMOVE;
}

void commHotKeyHandler(int id) {
    if (id < 0 || id >= COMM_HOTKEYS) return;
    commEventFrame *frame = commGlobal.event_frame;
    if (!frame) return;
    g_presses[id].fetch_add(1, std::memory_order_relaxed);
    g_pressed.push_back(id);
    // An idle source runs once the toolkit's source of X events (a higher
    // priority) has nothing left to read.
    if (!g_telling) g_telling = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, tellPresses, nullptr, nullptr);
}

GdkFilterReturn keyFilter(GdkXEvent *xevent, GdkEvent *, gpointer) {
    XEvent *ev = static_cast<XEvent *>(xevent);
    if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent &k = ev->xkey;
    if (k.window != DefaultRootWindow(k.display)) return GDK_FILTER_CONTINUE;
    int id = keyOf(k);
    if (id < 0) return GDK_FILTER_CONTINUE;
    hotkey_st &h = arrHKeys[id];
    if (ev->type == KeyRelease) {
        // Without detectable auto-repeat a held key sends release and press
        // pairs with one time stamp: such a release does not end the press.
        if (XEventsQueued(k.display, QueuedAfterReading)) {
            XEvent next;
            XPeekEvent(k.display, &next);
            if (next.type == KeyPress && next.xkey.keycode == k.keycode && next.xkey.time == k.time)
                return GDK_FILTER_REMOVE;
        }
        h.held = false;
        return GDK_FILTER_REMOVE;
    }
    // Only the grabbed pair counts, whatever CapsLock and NumLock say.
    unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    if ((k.state & relevant) != h.mods) return GDK_FILTER_CONTINUE;
    if (h.held) return GDK_FILTER_REMOVE;
    h.held = true;
    // The window the key asks for comes up with the time of this press,
    // once it is carried out.
    g_press_time[id] = static_cast<uint32_t>(k.time);
    commHotKeyHandler(id);
    return GDK_FILTER_REMOVE;
}

} // namespace

int commHotKeyNet(int id, int presses) {
    if (id < 0 || id >= COMM_HOTKEYS || presses <= 0) return 0;
    // 0 to 9 and A show their window or put it away; C opens the settings window.
    return id <= 10 ? presses % 2 : 1;
}

std::vector<int> commHotKeyOrder(const std::vector<int> &pressed) {
    int count[COMM_HOTKEYS] = {};
    size_t last[COMM_HOTKEYS] = {};
    for (size_t i = 0; i < pressed.size(); i++) {
        const int id = pressed[i];
        if (id < 0 || id >= COMM_HOTKEYS) continue;
        count[id]++;
        last[id] = i;
    }
    std::vector<int> keys;
    for (int id = 0; id < COMM_HOTKEYS; id++)
        if (commHotKeyNet(id, count[id]) > 0) keys.push_back(id);
    std::sort(keys.begin(), keys.end(), [&](int a, int b) { return last[a] < last[b]; });
    std::vector<int> order;
    for (int id : keys)
        for (int n = commHotKeyNet(id, count[id]); n > 0; n--) order.push_back(id);
    return order;
}

void commHotKeySetWaitMost(int ms) {
    if (ms > 0) g_watch_most = std::chrono::milliseconds(ms);
}

int commHotKeyModBits(int hm) { return hm >= 0 && hm < 6 ? arrHKeyMods[hm] : 0; }

unsigned commHotKeyModMask(int hm) {
    int bits = commHotKeyModBits(hm);
    unsigned mask = 0;
    if (bits & 1) mask |= Mod1Mask;
    if (bits & 2) mask |= ControlMask;
    if (bits & 4) mask |= ShiftMask;
    if (bits & 8) mask |= Mod4Mask;
    return mask;
}

int commHotKeyRegistered(int i) { return i >= 0 && i < COMM_HOTKEYS && arrHKeys[i].registered ? 1 : 0; }

uint64_t commHotKeyPresses(int i) {
    return i >= 0 && i < COMM_HOTKEYS ? g_presses[i].load(std::memory_order_relaxed) : 0;
}

void commHotKeysInit(void) {
    if (commGlobal.hotkey_mods < 0 || commGlobal.hotkey_mods > 5) commGlobal.hotkey_mods = 0;
    GdkDisplay *gdisp = nullptr;
    Display *dpy = xDisplay(&gdisp);
    if (!dpy) return;  // no X11 display: no global hot keys
    if (!bHKInitialized) {
        gdk_window_add_filter(gdk_get_default_root_window(), keyFilter, nullptr);
        for (hotkey_st &h : arrHKeys) h = hotkey_st{};
        bHKInitialized = true;
    }
    unsigned mods = commHotKeyModMask(commGlobal.hotkey_mods);
    Window root = DefaultRootWindow(dpy);
    g_numlock = numLockMask(dpy);
    unsigned variants[4];
    int nv = lockVariants(mods, variants);
    for (int i = 0; i < COMM_HOTKEYS; i++) {
        hotkey_st &h = arrHKeys[i];
        if (h.registered) continue;
        h.held = false;
        h.mods = mods;
        h.code = XKeysymToKeycode(dpy, arrHKeyCodes[i]);
        if (!h.code) continue;
        // A combination another client holds fails with BadAccess, which
        // arrives asynchronously: trap it per key after a round trip.
        gdk_x11_display_error_trap_push(gdisp);
        for (int v = 0; v < nv; v++) XGrabKey(dpy, h.code, variants[v], root, False, GrabModeAsync, GrabModeAsync);
        XSync(dpy, False);
        if (gdk_x11_display_error_trap_pop(gdisp) == 0) {
            h.registered = true;
        } else {
            // Let go of the variants that did succeed (never another client's).
            gdk_x11_display_error_trap_push(gdisp);
            for (int v = 0; v < nv; v++) XUngrabKey(dpy, h.code, variants[v], root);
            XSync(dpy, False);
            gdk_x11_display_error_trap_pop_ignored(gdisp);
        }
    }
}

void commHotKeysFree(bool) {
    if (!bHKInitialized) return;
    GdkDisplay *gdisp = nullptr;
    Display *dpy = xDisplay(&gdisp);
    if (!dpy) return;
    Window root = DefaultRootWindow(dpy);
    gdk_x11_display_error_trap_push(gdisp);
    for (hotkey_st &h : arrHKeys) {
        if (!h.registered) continue;
        unsigned variants[4];
        int nv = lockVariants(h.mods, variants);
        for (int v = 0; v < nv; v++) XUngrabKey(dpy, h.code, variants[v], root);
        h.registered = false;
        h.held = false;
    }
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(gdisp);
}
