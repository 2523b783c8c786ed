// The application's one watch on the X server's root window.
#include "comm/winroot.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <vector>

// Xlib's macros (None, Bool, Status) after the toolkit's headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

// The toolkit's own connection keeps the root's event mask the toolkit
// asks for, and hands its events to the toolkit first: the watch has a
// connection of its own. Raw presses reach a client that asks for them on
// the root window whoever grabs the pointer or the keyboard (the window
// manager does, for its title bars and its switch between windows).
//
// The question: a window manager sets the frame extents a window would
// have when asked for them, after it has handled all that came before the
// request. Each question is asked about a window of its own (one answered
// is asked about again), so that an answer that comes late, after its
// question was given up, answers no other. Only the window manager asked
// answers: one that goes (its own window on the root destroyed with it) or
// is replaced (another announcing itself) leaves every question out
// unanswered.
namespace {

struct watcher_st {
    win_root_watch_t watch;
    void *data;
};

struct question_st {
    win_root_answer_t answer;
    void *data;
    Window probe;
    gint64 asked;  // monotonic time (us)
};

struct root_st {
    Display *dpy = nullptr;
    Window root = None;
    int xi = -1;
    Atom extents = None;
    Atom check = None;      // _NET_SUPPORTING_WM_CHECK
    Atom supported = None;  // _NET_SUPPORTED
    Atom request = None;    // _NET_REQUEST_FRAME_EXTENTS
    Window manager = None;  // the window manager's own window on the root; None while none runs
    bool knows = false;     // it says it knows the question
    unsigned answer_ms = kWinRootAnswerMs;  // the wait for one that does not
    std::vector<watcher_st> watchers;
    std::deque<question_st> questions;
    std::vector<Window> spare;  // windows asked about and answered
    guint overdue = 0;
    int telling = 0;  // the events are being told
    win_acts_st acts;
    win_acts_st pressed;  // those of them that are presses
};
root_st g_root;

void tell(const win_root_event_st *e) {
    // A watch added while one is told is told the next event.
    const std::vector<watcher_st> watchers = g_root.watchers;
    for (const watcher_st &w : watchers) w.watch(e, w.data);
}

void armOverdue(void);

// The questions up to the one about `probe` are answered at `time`.
void answeredUpTo(Window probe, uint32_t time) {
    bool found = false;
    for (const question_st &q : g_root.questions) found = found || q.probe == probe;
    if (!found) return;
    for (;;) {
        const question_st q = g_root.questions.front();
        g_root.questions.pop_front();
        g_root.spare.push_back(q.probe);
        q.answer(time, q.data);
        if (q.probe == probe) break;
    }
    armOverdue();
}

// How long a question is waited for (us).
gint64 patience(void) { return gint64(g_root.knows ? kWinRootKnownAnswerMs : g_root.answer_ms) * 1000; }

// Gives up the questions out: those overdue, or all of them (those asked
// while answers are given, of the window manager now running, stay).
void giveUp(bool all) {
    const gint64 now = g_get_monotonic_time();
    size_t out = g_root.questions.size();
    while (out > 0 && (all || now - g_root.questions.front().asked >= patience())) {
        out--;
        const question_st q = g_root.questions.front();
        g_root.questions.pop_front();
        // Given up: an answer that still comes answers nothing.
        XDestroyWindow(g_root.dpy, q.probe);
        XFlush(g_root.dpy);
        q.answer(0, q.data);
    }
    armOverdue();
}

gboolean answerOverdue(gpointer) {
    g_root.overdue = 0;
    giveUp(false);
    return G_SOURCE_REMOVE;
}

// The first question still out is given up once its wait has passed.
void armOverdue(void) {
    if (g_root.overdue) g_source_remove(g_root.overdue);
    g_root.overdue = 0;
    if (g_root.questions.empty()) return;
    const gint64 left = g_root.questions.front().asked + patience() - g_get_monotonic_time();
    g_root.overdue = g_timeout_add(left > 0 ? guint((left + 999) / 1000) : 0, answerOverdue, nullptr);
}

// The window manager's own window, as it names it on the root, while it is
// there (a child of the root); None while none runs.
Window readManager(void) {
    const std::vector<unsigned long> named = winRootProperty(g_root.root, g_root.check, XA_WINDOW, 1);
    if (named.size() != 1 || named[0] == None) return None;
    // One that died leaves its word on the root behind.
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    bool there = false;
    if (XQueryTree(g_root.dpy, g_root.root, &root, &parent, &children, &n))
        for (unsigned i = 0; i < n && !there; i++) there = children[i] == named[0];
    if (children) XFree(children);
    return there ? named[0] : None;
}

// Whether the window manager running says it knows the question.
bool readKnows(void) {
    if (g_root.manager == None) return false;
    const std::vector<unsigned long> supported = winRootProperty(g_root.root, g_root.supported, XA_ATOM, 4096);
    return std::find(supported.begin(), supported.end(), g_root.request) != supported.end();
}

// A window manager went, or one announced itself: no question out will be
// answered.
void managerChanged(void) {
    g_root.manager = readManager();
    g_root.knows = readKnows();
    giveUp(true);
}

// One event as the X server sent it.
void handle(XEvent &e) {
    if (e.type == PropertyNotify && e.xproperty.window != g_root.root) {
        if (e.xproperty.atom == g_root.extents && e.xproperty.state == PropertyNewValue)
            answeredUpTo(e.xproperty.window, static_cast<uint32_t>(e.xproperty.time));
    } else if (e.type == PropertyNotify) {
        if (e.xproperty.atom == g_root.check) {
            managerChanged();
        } else if (e.xproperty.atom == g_root.supported) {
            g_root.knows = readKnows();
            armOverdue();
        }
    } else if (e.type == DestroyNotify && e.xdestroywindow.event == g_root.root &&
               e.xdestroywindow.window == g_root.manager && g_root.manager != None) {
        managerChanged();
    }
    win_root_event_st told{&e, false, false};
    const bool raw = e.type == GenericEvent && e.xcookie.extension == g_root.xi && XGetEventData(g_root.dpy, &e.xcookie);
    if (raw) {
        const auto *r = static_cast<const XIRawEvent *>(e.xcookie.data);
        const int before = g_root.acts.next;
        const auto time = static_cast<uint32_t>(r->time);
        if (e.xcookie.evtype == XI_RawButtonPress) {
            told.press = true;
            winPressSeen(&g_root.acts, static_cast<unsigned>(r->detail), time);
        } else if (e.xcookie.evtype == XI_RawKeyPress || e.xcookie.evtype == XI_RawKeyRelease) {
            told.press = e.xcookie.evtype == XI_RawKeyPress;
            const KeySym sym = XkbKeycodeToKeysym(g_root.dpy, static_cast<KeyCode>(r->detail), 0, 0);
            winKeySeen(&g_root.acts, static_cast<uint32_t>(sym), told.press, time);
        }
        told.act = g_root.acts.next != before;
        if (told.act && told.press) {
            g_root.pressed.time[g_root.pressed.next] = time;
            g_root.pressed.next = (g_root.pressed.next + 1) % win_acts_st::kKept;
        }
    }
    tell(&told);
    if (raw) XFreeEventData(g_root.dpy, &e.xcookie);
}

// Every event read is told, then that all are; what the watches read in
// meanwhile comes next.
void readAll(void) {
    if (g_root.telling || !g_root.dpy) return;
    g_root.telling++;
    Display *dpy = g_root.dpy;
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            handle(e);
        }
        tell(nullptr);
        if (!XEventsQueued(dpy, QueuedAlready)) break;
    }
    g_root.telling--;
}

// The connection's source in the main loop: ready when the connection is
// readable, and also when a round trip made outside a read (a property
// read, a window's events selected, from a watch's look) has read events
// in: they are told then, not left till the X server sends another.
struct root_source_st {
    GSource base;
    GPollFD fd;
};

bool eventsReadIn(void) { return g_root.dpy && !g_root.telling && XEventsQueued(g_root.dpy, QueuedAlready) > 0; }

gboolean sourcePrepare(GSource *, gint *timeout) {
    *timeout = -1;
    return eventsReadIn();
}

gboolean sourceCheck(GSource *source) {
    const auto *s = reinterpret_cast<root_source_st *>(source);
    return (s->fd.revents & G_IO_IN) || eventsReadIn();
}

gboolean sourceDispatch(GSource *, GSourceFunc, gpointer) {
    readAll();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_source_funcs = {sourcePrepare, sourceCheck, sourceDispatch, nullptr, nullptr, nullptr};

void watchConnection(Display *dpy) {
    GSource *source = g_source_new(&g_source_funcs, sizeof(root_source_st));
    auto *s = reinterpret_cast<root_source_st *>(source);
    s->fd.fd = ConnectionNumber(dpy);
    s->fd.events = G_IO_IN;
    g_source_add_poll(source, &s->fd);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

} // namespace

bool winRootStart(void) {
    if (g_root.dpy) return true;
    GdkDisplay *display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display *dpy = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(display)));
    if (!dpy) return false;
    g_root.dpy = dpy;
    g_root.root = DefaultRootWindow(dpy);
    g_root.extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    g_root.check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    g_root.supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
    g_root.request = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    XSelectInput(dpy, g_root.root, SubstructureNotifyMask | PropertyChangeMask | FocusChangeMask);
    // After the selection: a window manager that comes or goes from now on
    // is seen.
    g_root.manager = readManager();
    g_root.knows = readKnows();
    int event, error, major = 2, minor = 2;
    if (XQueryExtension(dpy, "XInputExtension", &g_root.xi, &event, &error) &&
        XIQueryVersion(dpy, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(dpy, g_root.root, &mask, 1);
    } else {
        g_root.xi = -1;
    }
    XFlush(dpy);
    watchConnection(dpy);
    return true;
}

Display *winRootDisplay(void) { return g_root.dpy; }

void winRootWatch(win_root_watch_t watch, void *data) {
    if (!winRootStart()) return;
    g_root.watchers.push_back({watch, data});
}

void winRootSelect(unsigned long window, long mask) {
    if (!winRootStart()) return;
    XWindowAttributes a;
    const long had = XGetWindowAttributes(g_root.dpy, window, &a) ? a.your_event_mask : 0;
    XSelectInput(g_root.dpy, window, had | mask);
}

void winRootCatchUp(void) { readAll(); }

namespace {
// Looks through the events read in, leaving them there.
Bool noteInput(Display *, XEvent *e, XPointer found) {
    if (e->type == GenericEvent && e->xcookie.extension == g_root.xi) *reinterpret_cast<bool *>(found) = true;
    return False;
}
} // namespace

bool winRootInputWaiting(void) {
    if (!g_root.dpy || g_root.xi < 0) return false;
    XSync(g_root.dpy, False);
    bool found = false;
    XEvent scratch;
    XCheckIfEvent(g_root.dpy, &scratch, noteInput, reinterpret_cast<XPointer>(&found));
    return found;
}

namespace {
struct change_st {
    bool (*change)(const XEvent &e);
    bool found;
};

// Looks through the events read in for a press or a change, leaving them
// there.
Bool noteChange(Display *, XEvent *e, XPointer data) {
    auto *c = reinterpret_cast<change_st *>(data);
    if (e->type == GenericEvent && e->xcookie.extension == g_root.xi)
        c->found = c->found || e->xcookie.evtype == XI_RawKeyPress || e->xcookie.evtype == XI_RawButtonPress;
    else
        c->found = c->found || c->change(*e);
    return False;
}
} // namespace

bool winRootChangeWaiting(bool (*change)(const XEvent &e)) {
    if (!g_root.dpy) return false;
    XSync(g_root.dpy, False);
    change_st c{change, false};
    XEvent scratch;
    XCheckIfEvent(g_root.dpy, &scratch, noteChange, reinterpret_cast<XPointer>(&c));
    return c.found;
}

std::vector<unsigned long> winRootProperty(unsigned long window, unsigned long name, unsigned long type, long most) {
    std::vector<unsigned long> items;
    if (!winRootStart()) return items;
    Atom got_type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(g_root.dpy, window, name, 0, most, False, type, &got_type, &format, &n, &after, &data) ==
            Success &&
        data && got_type == type && format == 32) {
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        items.assign(values, values + n);
    }
    if (data) XFree(data);
    return items;
}

void winRootSetAnswerWait(unsigned ms) {
    g_root.answer_ms = ms;
    if (g_root.dpy) armOverdue();
}

const win_acts_st *winRootActs(void) { return &g_root.acts; }

const win_acts_st *winRootPressedActs(void) { return &g_root.pressed; }

void winRootAsk(win_root_answer_t answer, void *data) {
    if (!winRootStart()) {
        answer(0, data);
        return;
    }
    Display *dpy = g_root.dpy;
    Window probe = None;
    if (!g_root.spare.empty()) {
        probe = g_root.spare.back();
        g_root.spare.pop_back();
    } else {
        probe = XCreateSimpleWindow(dpy, g_root.root, -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(dpy, probe, PropertyChangeMask);
    }
    g_root.questions.push_back({answer, data, probe, g_get_monotonic_time()});
    winRootMessage(dpy, probe, "_NET_REQUEST_FRAME_EXTENTS");
    XFlush(dpy);
    if (g_root.questions.size() == 1) armOverdue();
}

void winRootMessage(Display *dpy, unsigned long window, const char *type, long l0, long l1, long l2, long l3,
                    long l4) {
    if (!dpy) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(dpy, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}
