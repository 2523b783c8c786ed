// The alarm window of the running application, on a display of its own with
// a window manager (openbox), opened by its command as a person opens it:
// the window comes up at the size its layout asks for, with every status row
// as high as its text, with and without a feed of data; and a window the
// person asks for while the alarm window floats comes up above it with the
// focus, while an alarm that comes up still raises the alarm window. The
// settings window floats only while one of the application's own floating
// windows is on the screen; the windows the application places lie inside
// the work area, with a window manager and without one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/comm/app_test_util.h"
#include "tests/comm/comm_test_util.h"
#include "tests/comm/managed_display.h"
#include "tests/gps/port_test_util.h"

#include <wx/image.h>

// Xlib's macros (None, Bool, Status) after the test helpers, which include gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace {

using vt_test::App;

// Window ids of the alarm window: the window, and per group (in the order of
// the page's grid, row by row) the status text and the Dismiss button.
const int kAlarmFrame = 11830;
struct Group {
    const char *name;
    int status, dismiss;
};
const Group kGroups[] = {{"Arrival", 11822, 11823}, {"XTE", 11834, 11835}, {"Depth", 11825, 11826},
                         {"CPA", 11847, 11848},     {"Anchor", 11829, 11831}, {"Data", 11854, 11855}};

// One "size" line of the application's test output.
struct Placed {
    bool found = false;
    int x = 0, y = 0, w = 0, h = 0;
    int fit_w = -1, fit_h = -1;
    int char_h = 0;
    std::string text;
};

// The last "size" line of the window or control with this id in `out`.
Placed placed(const std::string &out, int id) {
    Placed p;
    const std::string key = "vantrel-test: size " + std::to_string(id) + " ";
    size_t at = out.rfind(key);
    if (at == std::string::npos) return p;
    std::string line = out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    std::istringstream in(line);
    if (!(in >> p.x >> p.y >> p.w >> p.h)) return p;
    p.found = true;
    std::string word;
    while (in >> word) {
        if (word == "fit") in >> p.fit_w >> p.fit_h;
        else if (word == "char") in >> p.char_h;
        else if (word == "text") {
            size_t q = line.find(" text \"");
            p.text = line.substr(q + 7, line.rfind('"') - q - 7);
            break;
        }
    }
    return p;
}

// The client windows the window manager stacks, bottom first, and what it
// says of them.
class Screen {
public:
    explicit Screen(const std::string &display) : dpy_(XOpenDisplay(display.c_str())) {
        // A window may go between the listing and the question about it:
        // it is then not found, which is no reason to end the program.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~Screen() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    std::vector<Window> stacking() { return windows(DefaultRootWindow(dpy_), "_NET_CLIENT_LIST_STACKING"); }
    Window active() {
        std::vector<Window> w = windows(DefaultRootWindow(dpy_), "_NET_ACTIVE_WINDOW");
        return w.empty() ? 0 : w[0];
    }
    // The managed window with this title, 0 when none is mapped (among the
    // windows the window manager lists, where it lists no stacking: xfwm4
    // does so only from two windows on).
    Window find(const std::string &title) {
        std::vector<Window> all = stacking();
        if (all.empty()) all = windows(DefaultRootWindow(dpy_), "_NET_CLIENT_LIST");
        for (Window w : all)
            if (this->title(w) == title && viewable(w)) return w;
        return 0;
    }
    // The mapped window with this title among the root window's children,
    // as a window stands where no window manager has framed it; 0 when none.
    Window findUnframed(const std::string &title) {
        Window root, parent, *children = nullptr, found = 0;
        unsigned n = 0;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n))
            for (unsigned i = 0; i < n; i++)
                if (this->title(children[i]) == title && viewable(children[i])) found = children[i];
        if (children) XFree(children);
        return found;
    }
    // The window with this title among the root window's children, mapped
    // or not, as a window stands before a window manager has taken it on;
    // 0 when none.
    Window findNotTakenOn(const std::string &title) {
        Window root, parent, *children = nullptr, found = 0;
        unsigned n = 0;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n))
            for (unsigned i = 0; i < n; i++)
                if (this->title(children[i]) == title) found = children[i];
        if (children) XFree(children);
        return found;
    }
    // Whether the window manager has announced the decorations around the window.
    bool framed(Window w) { return longs(w, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4; }
    // Where it stands in the stacking order (0 at the bottom); -1 when not there.
    int level(Window w) {
        std::vector<Window> all = stacking();
        for (size_t i = 0; i < all.size(); i++)
            if (all[i] == w) return (int)i;
        return -1;
    }
    bool above(Window w) {
        Atom state = XInternAtom(dpy_, "_NET_WM_STATE_ABOVE", False);
        for (Atom a : atoms(w, "_NET_WM_STATE"))
            if (a == state) return true;
        return false;
    }
    bool viewable(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
    }
    // The client area's size.
    std::pair<int, int> size(Window w) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, w, &a)) return {0, 0};
        return {a.width, a.height};
    }
    // The window's frame on the screen, decorations included.
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    Rect frame(Window w) {
        Rect r;
        XWindowAttributes a;
        Window child;
        if (!XGetWindowAttributes(dpy_, w, &a) ||
            !XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &r.x, &r.y, &child))
            return r;
        std::vector<unsigned long> e = longs(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        e.resize(4, 0);  // left, right, top, bottom
        r.x -= (int)e[0];
        r.y -= (int)e[2];
        r.w = a.width + (int)(e[0] + e[1]);
        r.h = a.height + (int)(e[2] + e[3]);
        return r;
    }
    // Where the window's client area begins on the screen.
    std::pair<int, int> origin(Window w) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
        return {x, y};
    }
    // The work area the window manager gives the desktop's windows.
    Rect workArea() {
        std::vector<unsigned long> l = longs(DefaultRootWindow(dpy_), "_NET_WORKAREA", XA_CARDINAL);
        Rect r;
        if (l.size() >= 4) r = {(int)l[0], (int)l[1], (int)l[2], (int)l[3]};
        return r;
    }
    // The size of the screen.
    std::pair<int, int> screenSize() { return size(DefaultRootWindow(dpy_)); }
    // What the screen shows, as a PNG for a person to look at.
    void shot(const std::string &path) {
        XWindowAttributes a;
        Window root = DefaultRootWindow(dpy_);
        if (!XGetWindowAttributes(dpy_, root, &a)) return;
        XImage *img = XGetImage(dpy_, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!img) return;
        wxImage out(a.width, a.height);
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++) {
                unsigned long p = XGetPixel(img, x, y);
                out.SetRGB(x, y, (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
            }
        XDestroyImage(img);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        out.SaveFile(path, wxBITMAP_TYPE_PNG);
    }
    // A panel along the screen's bottom edge that keeps `height` pixels for
    // itself, as a desktop's panel with the system tray does.
    void bottomPanel(int height) {
        XWindowAttributes a;
        Window root = DefaultRootWindow(dpy_);
        XGetWindowAttributes(dpy_, root, &a);
        panel_ = XCreateSimpleWindow(dpy_, root, 0, a.height - height, a.width, height, 0, 0, 0x404040);
        Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
        Atom dock = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(dpy_, panel_, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&dock), 1);
        long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, a.width - 1};
        XChangeProperty(dpy_, panel_, XInternAtom(dpy_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char *>(strut), 12);
        XChangeProperty(dpy_, panel_, XInternAtom(dpy_, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(strut), 4);
        panelAgain();
    }
    // Maps the panel anew: a window manager that has only just started may
    // not have taken it yet.
    void panelAgain() {
        XUnmapWindow(dpy_, panel_);
        XMapWindow(dpy_, panel_);
        XSync(dpy_, False);
    }
    std::string title(Window w) {
        std::string name = property(w, "_NET_WM_NAME", XInternAtom(dpy_, "UTF8_STRING", False));
        return name.empty() ? property(w, "WM_NAME", XA_STRING) : name;
    }
    // Whether no client holds the pointer grabbed.
    bool pointerFree() {
        const int got = XGrabPointer(dpy_, DefaultRootWindow(dpy_), False, 0, GrabModeAsync, GrabModeAsync, None,
                                     None, CurrentTime);
        if (got == GrabSuccess) XUngrabPointer(dpy_, CurrentTime);
        XSync(dpy_, False);
        return got == GrabSuccess;
    }
    // The window goes, as when its program ends.
    void destroy(Window w) {
        XDestroyWindow(dpy_, w);
        XSync(dpy_, False);
    }
    // Asks the window manager to close the window, as its close box does.
    void close(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy_, "_NET_CLOSE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = 2;  // from a pager: what a person asks
        XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(dpy_);
    }
    // Asks the window manager to iconise (minimise) the window.
    void iconify(Window w) {
        XIconifyWindow(dpy_, w, DefaultScreen(dpy_));
        XFlush(dpy_);
    }
    // Whether the window manager's frame window holds the window and its
    // decorations whole: openbox shrinks the frame window away to the task
    // bar as it iconises a window, and grows it back as it restores one.
    bool frameWhole(Window w) {
        const Window top = topLevelOf(w);
        XWindowAttributes a;
        if (!top || !XGetWindowAttributes(dpy_, top, &a)) return false;
        const Rect f = frame(w);
        return a.x <= f.x && a.y <= f.y && a.x + a.width >= f.x + f.w && a.y + a.height >= f.y + f.h;
    }
    // The topmost of the windows on the screen that a window manager stacks
    // (the root window's mapped children, menus and such left out), as the
    // X server stacks them; 0 when none.
    Window topOfTheServersStack() {
        Window root, parent, *kids = nullptr, top = 0;
        unsigned n = 0;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &kids, &n))
            for (unsigned i = 0; i < n; i++) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy_, kids[i], &a) && a.map_state == IsViewable && !a.override_redirect)
                    top = kids[i];
            }
        if (kids) XFree(kids);
        return top;
    }
    // Whether the window manager is done with a window put away: its
    // WM_STATE is gone or says Withdrawn.
    bool withdrawn(Window w) {
        const std::vector<unsigned long> state = longs(w, "WM_STATE", XInternAtom(dpy_, "WM_STATE", False));
        return state.empty() || state[0] == WithdrawnState;
    }
    // Whether the window manager has the window iconic (its WM_STATE).
    bool iconic(Window w) {
        const std::vector<unsigned long> state = longs(w, "WM_STATE", XInternAtom(dpy_, "WM_STATE", False));
        return !state.empty() && state[0] == IconicState;
    }
    // The middle of the iconify button on openbox's title bar of the window:
    // openbox lays its title bar out as the window's icon, its name, then
    // the buttons iconify, maximise and close, each a small square window of
    // its own in the frame; the iconify button is the first of those right
    // of the frame's middle. {-1, -1} when the frame has none.
    std::pair<int, int> iconifyButton(Window w) {
        const Rect f = frame(w);
        const int bar_bottom = origin(w).second;
        std::pair<int, int> found{-1, -1};
        std::vector<Window> todo{topLevelOf(w)};
        while (!todo.empty()) {
            const Window at = todo.back();
            todo.pop_back();
            Window root, parent, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy_, at, &root, &parent, &kids, &n)) continue;
            for (unsigned i = 0; i < n; i++) {
                XWindowAttributes a;
                if (kids[i] == w || !XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable) continue;
                todo.push_back(kids[i]);
                int x = 0, y = 0;
                Window child;
                XTranslateCoordinates(dpy_, kids[i], root, 0, 0, &x, &y, &child);
                const bool button = a.width == a.height && a.width >= 6 && a.width <= 40 && y >= f.y &&
                                    y + a.height <= bar_bottom && x > f.x + f.w / 2;
                if (button && (found.first < 0 || x + a.width / 2 < found.first))
                    found = {x + a.width / 2, y + a.height / 2};
            }
            if (kids) XFree(kids);
        }
        return found;
    }
    // A window of another program (this test's own X client), white unless
    // told another colour (0xRRGGBB), where asked; the window manager gives
    // it the keyboard as it maps it. above: kept above ordinary windows;
    // menu: a window the window manager does not manage, as a program's menu
    // or drop-down list.
    Window plainWindow(const std::string &title, int x, int y, int w, int h, bool above = false, bool menu = false,
                       unsigned long colour = 0xffffff) {
        XSetWindowAttributes set{};
        set.background_pixel = pixelOf(colour);
        set.override_redirect = menu;
        Window win = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, w, h, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel | CWOverrideRedirect, &set);
        XStoreName(dpy_, win, title.c_str());
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = w;
        hints.height = h;
        XSetWMNormalHints(dpy_, win, &hints);
        if (above) {
            Atom state = XInternAtom(dpy_, "_NET_WM_STATE_ABOVE", False);
            XChangeProperty(dpy_, win, XInternAtom(dpy_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(&state), 1);
        }
        XMapRaised(dpy_, win);
        XSync(dpy_, False);
        return win;
    }
    void unmap(Window w) {
        XUnmapWindow(dpy_, w);
        XSync(dpy_, False);
    }
    // The X server's time now: the time of a property change of a window of
    // this client's own.
    Time now() {
        if (!probe_) probe_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(dpy_, probe_, PropertyChangeMask);
        const Atom stamp = XInternAtom(dpy_, "VT_TEST_STAMP", False);
        XChangeProperty(dpy_, probe_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        Time t = CurrentTime;
        vt_test::wait_for([&] {
            XSync(dpy_, False);
            XEvent e;
            if (!XCheckTypedWindowEvent(dpy_, probe_, PropertyNotify, &e)) return false;
            t = e.xproperty.time;
            return true;
        });
        XSelectInput(dpy_, probe_, NoEventMask);
        return t;
    }
    // The sailor's act in another program's window at this moment, as its
    // toolkit records it for the window manager: its user time.
    void userActed(Window w) {
        unsigned long t = now();
        XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&t), 1);
        XSync(dpy_, False);
    }
    // A task bar's or pager's request to activate the window, with the time
    // of the sailor's click on it there.
    void activateFromTaskBar(Window w) {
        const Time t = now();
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager: what a person asks
        e.xclient.data.l[1] = static_cast<long>(t);
        XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(dpy_);
    }
    // The window at the top of the screen's stack under the pointer (a
    // window manager's frame, or an unmanaged window), as the X server has it.
    Window underPointer() {
        Window root, child = 0;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return child;
    }
    // The child of the root window that holds `w`: its frame, when managed.
    Window topLevelOf(Window w) {
        for (;;) {
            Window root, parent = 0, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return 0;
            if (kids) XFree(kids);
            if (parent == root || parent == 0) return w;
            w = parent;
        }
    }
    // Whether the window manager has the client window on the screen: its
    // WM_STATE says Normal, and it is viewable.
    bool mappedByTheManager(Window w) {
        const Atom state = XInternAtom(dpy_, "WM_STATE", False);
        const std::vector<unsigned long> s = longs(w, "WM_STATE", state);
        return !s.empty() && s[0] == NormalState && viewable(w);
    }
    // The frames (children of the root window) that the X server stacks
    // above the window's own frame and shows: those of windows a window
    // manager manages (a client with a WM_STATE in them), top first. The
    // window manager's own windows and unmanaged ones (menus) are not
    // counted.
    std::vector<Window> framesAbove(Window w) {
        std::vector<Window> found;
        const Window mine = topLevelOf(w);
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (!mine || !XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &kids, &n)) return found;
        for (unsigned i = n; i-- > 0 && kids[i] != mine;)
            if (viewable(kids[i]) && clientIn(kids[i], 3)) found.push_back(kids[i]);
        if (kids) XFree(kids);
        return found;
    }
    // Those of them that cover part of it on the screen: what the sailor
    // sees over it.
    std::vector<Window> framesOver(Window w) {
        std::vector<Window> over;
        XWindowAttributes m;
        const Window mine = topLevelOf(w);
        if (!mine || !XGetWindowAttributes(dpy_, mine, &m)) return over;
        for (Window f : framesAbove(w)) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy_, f, &a) && a.x < m.x + m.width && m.x < a.x + a.width &&
                a.y < m.y + m.height && m.y < a.y + a.height)
                over.push_back(f);
        }
        return over;
    }
    // Titles of the windows in those frames, for a message.
    std::string framesText(const std::vector<Window> &frames) {
        std::string text;
        for (Window f : frames) text += (text.empty() ? "\"" : ", \"") + title(clientIn(f, 3)) + "\"";
        return text.empty() ? "none" : text;
    }
    // Whether a popup menu is on the screen.
    bool popupMenuUp() {
        Window root_ret, parent;
        Window *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_ret, &parent, &kids, &n)) return false;
        const Atom menu = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        bool up = false;
        for (unsigned i = 0; i < n && !up; i++)
            for (Atom a : atoms(kids[i], "_NET_WM_WINDOW_TYPE"))
                if (a == menu && viewable(kids[i])) up = true;
        if (kids) XFree(kids);
        return up;
    }
    // Whether the X server has the key down, as a hand holds it.
    bool keyDown(KeySym key) {
        char keys[32];
        XQueryKeymap(dpy_, keys);
        const KeyCode code = XKeysymToKeycode(dpy_, key);
        return code && (keys[code / 8] & (1 << (code % 8)));
    }
    // Whether openbox's switch, while the sailor holds Alt, is at the
    // window: openbox marks the window it would go to with bars of its own
    // (unmanaged windows) along the edges of its frame.
    bool switchAt(Window w) {
        const Rect f = frame(w);
        Window root_ret, parent;
        Window *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_ret, &parent, &kids, &n)) return false;
        bool top = false, bottom = false;
        for (unsigned i = 0; i < n; i++) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy_, kids[i], &a) || !a.override_redirect || a.map_state != IsViewable ||
                a.x != f.x || a.width != f.w)
                continue;
            top = top || a.y == f.y;
            bottom = bottom || a.y + a.height == f.y + f.h;
        }
        if (kids) XFree(kids);
        return top && bottom;
    }
    // The window that has the keyboard, as the X server says: the toolkit
    // keeps it on a window of its own inside its top-level window.
    Window focus() {
        Window w = 0;
        int revert;
        XGetInputFocus(dpy_, &w, &revert);
        return w;
    }
    // Whether the keyboard is in the window (the client window `w` of a
    // program): the X server's focus is on it, on a window inside it or on
    // the window manager's frame around it.
    bool hasKeyboard(Window w) {
        const Window f = focus();
        if (f == None || f == PointerRoot) return false;
        const Window top = topLevelOf(f);
        return top != 0 && top == topLevelOf(w);
    }
    // The program's window the keyboard is in: the client window in the
    // top-level window that holds the X focus; 0 when the focus is on no
    // program's window.
    Window keyboardsWindow() {
        const Window f = focus();
        if (f == None || f == PointerRoot || f == DefaultRootWindow(dpy_)) return 0;
        const Window top = topLevelOf(f);
        return top ? clientIn(top, 3) : 0;
    }
    // The keyboard's window for a message: the X focus and the top-level
    // window that holds it.
    std::string keyboardText() {
        const Window f = focus();
        const Window top = f == None || f == PointerRoot ? 0 : topLevelOf(f);
        return "the X focus on " + std::to_string(f) + " in the top-level window " + std::to_string(top);
    }
    // Whether the screen as drawn shows the whole client area of the window
    // in its colour (0xRRGGBB): a compositing window manager draws the
    // screen itself some time after the X server has stacked the windows,
    // and finds the window a press of the pointer's button is for by what
    // it has drawn.
    bool drawnOnTop(Window w, unsigned long colour) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable || a.width < 1 || a.height < 1)
            return false;
        const std::pair<int, int> at = origin(w), screen = screenSize();
        if (at.first < 0 || at.second < 0 || at.first + a.width > screen.first || at.second + a.height > screen.second)
            return false;
        XImage *img = XGetImage(dpy_, DefaultRootWindow(dpy_), at.first, at.second, a.width, a.height, AllPlanes,
                                ZPixmap);
        if (!img) return false;
        const unsigned long want = pixelOf(colour) & 0xffffff;
        bool all = true;
        for (int y = 0; y < a.height && all; y++)
            for (int x = 0; x < a.width && all; x++) all = (XGetPixel(img, x, y) & 0xffffff) == want;
        XDestroyImage(img);
        return all;
    }
    // Waits until the window manager has handled every request made before
    // this call: it answers one of this client's own (the frame extents of
    // a window of its own) only after them.
    bool settled() {
        if (!probe_) probe_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 10, 10, 0, 0, 0);
        const Atom extents = XInternAtom(dpy_, "_NET_FRAME_EXTENTS", False);
        XDeleteProperty(dpy_, probe_, extents);
        vt_test::ask_for_frame_extents(dpy_, probe_);
        XSync(dpy_, False);
        return vt_test::wait_for([&] { return !longs(probe_, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty(); });
    }
    // Waits until the application has handled every event of the display
    // sent to it before this call: the toolkit answers the window manager's
    // ping of its window `w` in turn.
    bool answered(Window w) {
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        const Atom protocols = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(dpy_, "_NET_WM_PING", False);
        const long stamp = ++pings_;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(ping);
        e.xclient.data.l[1] = stamp;
        e.xclient.data.l[2] = static_cast<long>(w);
        XSendEvent(dpy_, w, False, NoEventMask, &e);
        XSync(dpy_, False);
        bool back = vt_test::wait_for([&] {
            XEvent r;
            while (XPending(dpy_)) {
                XNextEvent(dpy_, &r);
                if (r.type == ClientMessage && r.xclient.message_type == protocols &&
                    static_cast<Atom>(r.xclient.data.l[0]) == ping && r.xclient.data.l[1] == stamp)
                    return true;
            }
            return false;
        });
        XSelectInput(dpy_, DefaultRootWindow(dpy_), NoEventMask);
        return back;
    }
    // The window manager and then the application have handled all that was
    // sent before, and the window manager what the application asked meanwhile.
    bool quiet(Window app_window) { return settled() && answered(app_window) && settled(); }
    // How much of the window's client area is painted: the share of its
    // pixels that are black, and how many colours it shows (up to 16).
    struct Paint {
        double black = 1;
        int colours = 0;
    };
    Paint paint(Window w) {
        Paint p;
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, w, &a) || a.width < 1 || a.height < 1) return p;
        XImage *img = XGetImage(dpy_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!img) return p;
        long black = 0;
        std::vector<unsigned long> seen;
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++) {
                unsigned long px = XGetPixel(img, x, y) & 0xffffff;
                black += px == 0;
                if (seen.size() < 16 && std::find(seen.begin(), seen.end(), px) == seen.end()) seen.push_back(px);
            }
        XDestroyImage(img);
        p.black = static_cast<double>(black) / (static_cast<double>(a.width) * a.height);
        p.colours = static_cast<int>(seen.size());
        return p;
    }

    // A window manager's offer of the keyboard to the program's window, with
    // the time given, as one makes when it gives a window the keyboard.
    void offerKeyboard(Window w, Time time) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_TAKE_FOCUS", False));
        e.xclient.data.l[1] = static_cast<long>(time);
        XSendEvent(dpy_, w, False, NoEventMask, &e);
        XFlush(dpy_);
    }
    // The X server's time of the sailor's last act for the program's window,
    // as the window tells the window manager: on the window it names for
    // that, or on itself where the window manager does not read that one;
    // 0 when it tells none.
    unsigned long userTime(Window w) {
        const std::vector<Window> on = windows(w, "_NET_WM_USER_TIME_WINDOW");
        std::vector<unsigned long> t;
        if (!on.empty()) t = longs(on[0], "_NET_WM_USER_TIME", XA_CARDINAL);
        if (t.empty()) t = longs(w, "_NET_WM_USER_TIME", XA_CARDINAL);
        return t.empty() ? 0 : t[0];
    }
private:
    // The client window (with a WM_STATE) that is `w` or lies in it, at most
    // `depth` levels down; 0 when none.
    Window clientIn(Window w, int depth) {
        if (!longs(w, "WM_STATE", XInternAtom(dpy_, "WM_STATE", False)).empty()) return w;
        Window root, parent, *kids = nullptr, found = 0;
        unsigned n = 0;
        if (depth > 0 && XQueryTree(dpy_, w, &root, &parent, &kids, &n))
            for (unsigned i = 0; i < n && !found; i++) found = clientIn(kids[i], depth - 1);
        if (kids) XFree(kids);
        return found;
    }
    // The screen's pixel of a colour 0xRRGGBB (the display is true colour).
    unsigned long pixelOf(unsigned long colour) {
        XColor c{};
        c.red = static_cast<unsigned short>(((colour >> 16) & 0xff) * 0x101);
        c.green = static_cast<unsigned short>(((colour >> 8) & 0xff) * 0x101);
        c.blue = static_cast<unsigned short>((colour & 0xff) * 0x101);
        return XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c) ? c.pixel
                                                                                  : WhitePixel(dpy_, DefaultScreen(dpy_));
    }
    std::vector<unsigned long> longs(Window w, const char *name, Atom type) {
        std::vector<unsigned long> out;
        Atom actual;
        int format;
        unsigned long n = 0, rest = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 4096, False, type, &actual, &format, &n,
                               &rest, &data) == Success &&
            data && format == 32)
            out.assign(reinterpret_cast<unsigned long *>(data), reinterpret_cast<unsigned long *>(data) + n);
        if (data) XFree(data);
        return out;
    }
    std::vector<Window> windows(Window w, const char *name) {
        std::vector<unsigned long> l = longs(w, name, XA_WINDOW);
        return std::vector<Window>(l.begin(), l.end());
    }
    std::vector<Atom> atoms(Window w, const char *name) {
        std::vector<unsigned long> l = longs(w, name, XA_ATOM);
        return std::vector<Atom>(l.begin(), l.end());
    }
    std::string property(Window w, const char *name, Atom type) {
        Atom actual;
        int format;
        unsigned long n = 0, rest = 0;
        unsigned char *data = nullptr;
        std::string out;
        if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 1024, False, type, &actual, &format, &n,
                               &rest, &data) == Success &&
            data && format == 8)
            out.assign(reinterpret_cast<char *>(data), n);
        if (data) XFree(data);
        return out;
    }
    Display *dpy_;
    Window panel_ = 0;
    Window probe_ = 0;
    long pings_ = 0;
};

// What the X server does, in its order, from the moment this is made: the
// presses of the pointer's buttons and the changes of a top-level window's
// place in the stack (or on the screen), on a connection of its own.
class ServerOrder {
public:
    ServerOrder(const std::string &display, Window top) : dpy_(XOpenDisplay(display.c_str())), top_(top) {
        int event, error, major = 2, minor = 2;
        if (!dpy_ || !XQueryExtension(dpy_, "XInputExtension", &xi_, &event, &error) ||
            XIQueryVersion(dpy_, &major, &minor) != Success) {
            xi_ = -1;
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(dpy_, DefaultRootWindow(dpy_), &mask, 1);
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        XSync(dpy_, False);
    }
    ~ServerOrder() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ && xi_ >= 0; }
    // Takes in what the X server has done up to now.
    void read() {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == GenericEvent && e.xcookie.extension == xi_ && e.xcookie.evtype == XI_RawButtonPress)
                pressed_ = true;
            else if (e.type == ConfigureNotify && e.xconfigure.window == top_ && !pressed_)
                moved_before_press_ = true;
        }
    }
    // A button went down.
    bool pressed() const { return pressed_; }
    // The top-level window was restacked (or moved) before the first press.
    bool movedBeforePress() const { return moved_before_press_; }

private:
    Display *dpy_;
    Window top_;
    int xi_ = -1;
    bool pressed_ = false, moved_before_press_ = false;
};

class AlarmWindowApp : public testing::Test {
protected:
    void SetUp() override {
        home = vt_test::mkdtemp_dir();
        ASSERT_FALSE(home.empty());
        conf = home + "/.Orrelby";
    }
    void TearDown() override {
        stopFeed();
        vt_test::rm_tree(home);
    }
    // An accepted configuration with the chart-plotter link on a port of its
    // own, a port that takes a feed on `feed_port` (0: none), the engine
    // keys `keys` and the instrument windows `frames`.
    void seed(const std::string &keys = "", int feed_port = 0, const std::string &frames = "") {
        mkdir(conf.c_str(), 0755);
        std::string ports = "<CPort id=\"0\" start=\"on\" type=\"shcom\"><name>Skerrow</name><parameters "
                            "addr=\"127.0.0.1\" port=\"" +
                            std::to_string(vt_test::free_port()) + "\"/></CPort>";
        if (feed_port)
            ports += "<CPort id=\"1\" start=\"on\" dir=\"in\" type=\"tcp\"><name>Feed</name><parameters "
                     "addr=\"127.0.0.1\" port=\"" +
                     std::to_string(feed_port) + "\"/></CPort>";
        ASSERT_TRUE(vt_test::write_file(conf + "/vantrel.xml",
                                        "<CVantrel><CF value=\"4\"/><ELV value=\"1.9.6\"/><CNmea>" + keys +
                                            "<CPortManager ver=\"0\">" + ports + "</CPortManager></CNmea>" + frames +
                                            "</CVantrel>"));
    }
    // The depth alarm switched on with a minimum of 3 m, the instrument
    // windows `frames`, and a feed that sends 10 m of depth until the test
    // says another.
    void seedDepthAlarmAndFeed(const std::string &frames = "") {
        const int port = vt_test::free_port();
        seed("<LAF value=\"8\"/><LDPU value=\"1\"/><LDPAL value=\"3\"/>", port, frames);
        depth_ = 10;
        startFeed(port);
    }
    // Sends a position and a depth (in metres) to the feed port five times a
    // second until stopped or told another depth.
    void startFeed(int port) {
        stop_ = false;
        feed_ = std::thread([this, port] {
            // Until the application listens, however long its start takes
            // on a busy machine, or until stopped.
            int fd = -1;
            while (!stop_ && (fd = vt_test::connect_once(port)) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (fd < 0) return;
            while (!stop_) {
                const std::string d = std::to_string(depth_.load());
                std::string lines = vt_test::nmea("GPRMC,123519,A,4807.038,N,01131.000,E,000.4,084.4,230394,003.1,W") +
                                    vt_test::nmea("SDDBT,,f," + d + ",M,,F");
                if (send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) < 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            close(fd);
        });
    }
    void stopFeed() {
        stop_ = true;
        if (feed_.joinable()) feed_.join();
    }
    // Lets the application's script go on past its step "wait:<home>/<name>".
    // What the test did on the display before has reached the application's
    // X connection by then: a click or keys sent with xdotool are done once
    // x.run returns, and xdotool closes its display with a round trip, so the
    // X server has carried out its input (made the events for the window
    // with the keyboard) before the file is made; a window the test saw
    // made the active one has had its FocusIn made too, the window manager
    // naming it after its request for the focus. A step of the script that
    // reads the keyboard focus or a field makes a round trip of its own
    // through the server, which the server answers behind those events, and
    // runs once the toolkit has dispatched that answer: after the events.
    void go(const std::string &name) { ASSERT_TRUE(vt_test::write_file(home + "/" + name, "")); }
    std::string wait(const std::string &name) { return "wait:" + home + "/" + name; }
    // The application quits on SIGTERM with status 0, no sanitizer having
    // said anything.
    void quit(App &app) {
        app.signal(SIGTERM);
        EXPECT_EQ(0, app.wait()) << app.err();
        EXPECT_EQ(app.err().find("ERROR: AddressSanitizer"), std::string::npos) << app.err();
        EXPECT_EQ(app.err().find("runtime error:"), std::string::npos) << app.err();
    }
    // The test has seen what it looks for: the script's last step, which
    // waits for that, lists the windows; then the application quits.
    void checkedThenQuit(App &app) {
        go("checked");
        ASSERT_TRUE(app.waitOutput("vantrel-test: windows")) << app.out();
        quit(app);
    }

    std::string home, conf;
    std::atomic<int> depth_{10};

private:
    std::thread feed_;
    std::atomic<bool> stop_{false};
};

std::string sizes() {
    std::string step = "size:" + std::to_string(kAlarmFrame);
    for (const Group &g : kGroups) step += "+size:" + std::to_string(g.status) + "+size:" + std::to_string(g.dismiss);
    return step;
}

// The alarm window opened by its command after start-up, without a feed and
// with one that runs from the start: it is the size its layout asks for, as
// the window manager shows it, and that size has no room to spare: every
// status row is one line of text high, and the Dismiss buttons of each row
// of groups stand alike. Closed and opened again (with the feed's texts
// come by then), it is the same. One start per form: each is a test of its
// own.
class TheAlarmWindow : public AlarmWindowApp, public testing::WithParamInterface<bool> {};

TEST_P(TheAlarmWindow, OpensAtItsLaidOutSizeWithRowsAsHighAsTheirTexts) {
    const bool feed = GetParam();
    const int port = feed ? vt_test::free_port() : 0;
    seed("", port);
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string shot = feed ? "alarm_app_feed" : "alarm_app";
    // Opened and measured; the depth text reported until the test has
    // seen the feed's; closed, and once the window manager has taken it
    // off the screen, opened again and measured.
    std::string script = "cmd:5016;shot:" + shot + "_1.png;" + sizes() + ";";
    if (feed)
        for (int i = 0; i < 40; i++) script += "size:" + std::to_string(kGroups[2].status) + ";";
    script += wait("go") + ";cmd:5016;" + wait("hidden") + ";cmd:5016;shot:" + shot + "_2.png;" + sizes();
    if (feed) startFeed(port);
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    const std::string last = "vantrel-test: size " + std::to_string(kGroups[5].dismiss) + " ";
    auto reports = [&] {
        std::string o = app.out();
        int n = 0;
        for (size_t at = o.find(last); at != std::string::npos; at = o.find(last, at + 1)) n++;
        return n;
    };
    for (int turn = 1; turn <= 2; turn++) {
        SCOPED_TRACE("opening " + std::to_string(turn));
        ASSERT_TRUE(vt_test::wait_for([&] { return reports() >= turn || app.exited(); }))
            << app.out();
        ASSERT_EQ(turn, reports()) << app.out() << app.err();
        const std::string out = app.out();
        Window alarms = 0;
        ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.find("Alarms")) != 0; }));
        const Placed frame = placed(out, kAlarmFrame);
        ASSERT_TRUE(frame.found) << out;
        EXPECT_EQ(frame.w, frame.fit_w) << "the window is wider than its layout";
        EXPECT_EQ(frame.h, frame.fit_h) << "the window is higher than its layout";
        EXPECT_EQ(std::make_pair(frame.w, frame.h), screen.size(alarms)) << "as the window manager shows it";
        for (const Group &g : kGroups) {
            SCOPED_TRACE(g.name);
            const Placed status = placed(out, g.status), dismiss = placed(out, g.dismiss);
            ASSERT_TRUE(status.found && dismiss.found) << out;
            EXPECT_FALSE(status.text.empty());
            EXPECT_EQ(std::string::npos, status.text.find('|')) << status.text << ": one line";
            EXPECT_GT(status.char_h, 0);
            EXPECT_LT(status.h, 3 * status.char_h) << "a row of one line of text is " << status.h << " px high";
            // The button stands in the middle of its row.
            EXPECT_LE(std::abs((dismiss.y + dismiss.h / 2) - (status.y + status.h / 2)), 1);
        }
        for (size_t i = 0; i < 6; i += 2)
            EXPECT_EQ(placed(out, kGroups[i].dismiss).y, placed(out, kGroups[i + 1].dismiss).y)
                << kGroups[i].name << " and " << kGroups[i + 1].name << " place their Dismiss buttons alike";
        if (turn == 2) break;
        if (feed) {
            ASSERT_TRUE(vt_test::wait_for([&] {
                return placed(app.out(), kGroups[2].status).text == "Have depth data (DBT)";
            })) << app.out();
        } else {
            EXPECT_EQ("No position data", placed(out, kGroups[0].status).text);
        }
        go("go");
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; }));
        go("hidden");
    }
    if (feed) {
        const std::string out = app.out();
        EXPECT_EQ("Have depth data (DBT)", placed(out, kGroups[2].status).text);
        EXPECT_EQ("No current route", placed(out, kGroups[0].status).text);
    }
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindow, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "with_a_feed" : "without_a_feed");
                         });

// A window the person asks for while the alarm window floats above every
// other (its "Stay On Top", on by default) comes up above it, as the window
// manager stacks them, and has the focus; the alarm window keeps floating
// above the other applications. The settings window and its port editor
// float only for that: once the alarm window is closed (its close box) they
// are ordinary windows again.
// One start per window: each is a test of its own.
struct AskedWindow {
    const char *what;
    std::string before;  // steps before the alarm window opens
    std::string open;    // the steps that ask for the window
    const char *title;
    bool sinks;          // ordinary again once the alarm window is closed
};
void PrintTo(const AskedWindow &c, std::ostream *os) { *os << c.what; }

const AskedWindow kAskedWindows[] = {
    {"settings_window", "", "cmd:5015", "Vantrel Configuration", true},
    {"settings_window_open_before", "cmd:5015;", "cmd:5015", "Vantrel Configuration", true},
    {"port_editor", "", "cmd:5015;click:11502", "Add Port", true},
    {"about_box", "", "cmd:5014", "About Vantrel", false},
    {"NMEA_terminal", "", "cmd:5017", "Vantrel - NMEA Terminal", false},
};

class AWindowAskedFor : public AlarmWindowApp, public testing::WithParamInterface<AskedWindow> {};

TEST_P(AWindowAskedFor, ComesUpAboveTheFloatingAlarmWindowWithTheFocus) {
    const AskedWindow &c = GetParam();
    seed();
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string script =
        c.before + "cmd:5016;" + wait("shown") + ";" + c.open + ";" + wait("checked") + ";windows";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    // The alarm window on the screen, floating.
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.above(alarms) && screen.active() == alarms;
    })) << app.out() << app.err();
    go("shown");
    Window asked = 0;
    const bool up = vt_test::wait_for([&] {
        asked = screen.find(c.title);
        return asked && screen.level(asked) > screen.level(alarms) && screen.active() == asked;
    });
    EXPECT_TRUE(up) << c.title << " at " << (asked ? screen.level(asked) : -1) << ", the alarm window at "
                    << screen.level(alarms) << ", the focus on " << (screen.active() == alarms ? "it" : "another");
    EXPECT_TRUE(screen.above(alarms)) << "the alarm window floats still";
    go("checked");
    ASSERT_TRUE(app.waitOutput("vantrel-test: windows")) << app.out();
    // The sailor closes the alarm window (its close box); its key or the
    // menu's Alarms would bring it up with the keyboard, which it has not.
    screen.close(alarms);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; }));
    if (asked && c.sinks) {
        EXPECT_TRUE(vt_test::wait_for([&] { return !screen.above(asked); }))
            << c.title << " floats on after the alarm window closed";
    } else if (asked) {
        EXPECT_TRUE(screen.above(asked)) << c.title << " floats of its own";
    }
    quit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AWindowAskedFor, testing::ValuesIn(kAskedWindows),
                         [](const testing::TestParamInfo<AskedWindow> &info) { return std::string(info.param.what); });

// An alarm that comes up while the settings window is open raises the alarm
// window above it, floating: the depth alarm, switched on with a minimum of
// 3 m, when the feed's depth falls to 1 m. The keyboard stays in the
// settings window; once that closes (its close box), the window manager
// looks for another window to give the keyboard, and the alarm window is
// not one: only the sailor's click gives it the keyboard.
TEST_F(AlarmWindowApp, AnAlarmThatComesUpRaisesTheAlarmWindowAboveTheSettingsWindow) {
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=cmd:5015"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window settings = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        settings = screen.find("Vantrel Configuration");
        return settings && screen.active() == settings;
    }));
    EXPECT_EQ(0u, screen.find("Alarms")) << "no alarm yet";
    depth_ = 1;
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.above(alarms) && screen.stacking().back() == alarms;
    })) << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    ASSERT_EQ(settings, screen.active()) << "the keyboard stays in the settings window";
    screen.close(settings);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Vantrel Configuration") == 0; }));
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_NE(alarms, screen.active()) << "the alarm window took the keyboard";
    EXPECT_FALSE(screen.hasKeyboard(alarms)) << "the alarm window took the keyboard: " << screen.keyboardText()
                                             << " (the alarm window " << alarms << ")";
    quit(app);
    stopFeed();
}

// One line "<key> ..." of the application's test output, after the key;
// empty when there is none.
std::string reported(const std::string &out, const std::string &key) {
    const std::string k = "vantrel-test: " + key + " ";
    size_t at = out.rfind(k);
    if (at == std::string::npos) return "";
    return out.substr(at + k.size(), out.find('\n', at) - at - k.size());
}

// Numbers of a "<key> ..." line of the application's test output.
std::vector<int> numbers(const std::string &out, const std::string &key) {
    std::istringstream in(reported(out, key));
    std::vector<int> n;
    for (int v; in >> v;) n.push_back(v);
    return n;
}

// A click of the pointer's first button at a point of the screen, as the
// sailor's.
void clickAt(vt_test::ManagedDisplay &x, int sx, int sy) {
    x.run("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " click 1");
}

// A place for another program's large window beside the control window,
// clear of it.
Screen::Rect clearOf(Screen &screen, Window control) {
    const Screen::Rect cw = screen.frame(control);
    const std::pair<int, int> size = screen.screenSize();
    const int right = size.first - 60;
    if (right - (cw.x + cw.w + 20) >= 300) return {cw.x + cw.w + 20, 60, right - (cw.x + cw.w + 20), 680};
    return {60, 60, cw.x - 80, 680};
}

void actOn(vt_test::ManagedDisplay &x, Screen &screen, const std::string &act) {
    SCOPED_TRACE(act);
    if (act.compare(0, 4, "key:") == 0) {
        x.run("xdotool key " + act.substr(4));
        return;
    }
    // The control window's menu: a right click on its face (left of its
    // button), then Down to the item and Return, in the menu that has the
    // keyboard once it is up.
    const Window control = screen.find("Vantrel");
    const Screen::Rect f = screen.frame(control);
    const std::pair<int, int> o = screen.origin(control);
    const std::pair<int, int> size = screen.size(control);
    x.run("xdotool mousemove " + std::to_string(o.first + 12) + " " + std::to_string(o.second + size.second / 2) +
          " click 3");
    (void)f;
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.popupMenuUp(); })) << "no menu came up";
    std::string keys;
    for (int i = 0, n = std::stoi(act.substr(5)); i < n; i++) keys += " Down";
    x.run("xdotool key --delay 60" + keys + " Return");
}

// The middle of control `id` of `window`, on the screen, from the "size"
// line the application reported for it.
std::pair<int, int> middleOf(Screen &screen, Window window, const std::string &out, int id) {
    const Placed p = placed(out, id);
    const std::pair<int, int> o = screen.origin(window);
    return {o.first + p.x + p.w / 2, o.second + p.y + p.h / 2};
}

// Clicks the alarm window's Settings tab, where the script's step
// "tabs:11800" said it is, lets the script go on (tabbed), and once the
// script has said the field's size, clicks into the field.
void clickIntoSettingsField(vt_test::ManagedDisplay &x, Screen &screen, App &app, Window alarms, int field,
                            const std::function<void()> &tabbed) {
    const std::vector<int> tabs = numbers(app.out(), "tabs");
    ASSERT_EQ(9u, tabs.size()) << app.out();  // the id, then two tabs
    const std::pair<int, int> o = screen.origin(alarms);
    clickAt(x, o.first + tabs[5] + tabs[7] / 2, o.second + tabs[6] + tabs[8] / 2);
    tabbed();
    ASSERT_TRUE(app.waitOutput("vantrel-test: size " + std::to_string(field) + " ")) << app.out();
    const auto at = middleOf(screen, alarms, app.out(), field);
    clickAt(x, at.first, at.second);
}

// The sailor types a port's name in the port editor when the depth alarm
// comes up: the alarm window comes up floating above the editor, but the
// editor keeps the focus, every key reaches it (the Spaces too) and no
// alarm is acknowledged by a key meant for the name; whatever the alarm
// window was before: never shown, shown and hidden again, left open, or
// left open after a click into it.
struct TypingCase {
    const char *what;
    bool open;     // the sailor opens the alarm window first ...
    bool leave;    // ... and leaves it open
    bool clicked;  // ... after a click into it
};

void PrintTo(const TypingCase &c, std::ostream *os) { *os << c.what; }

class AlarmWhileTyping : public AlarmWindowApp, public testing::WithParamInterface<TypingCase> {};

TEST_P(AlarmWhileTyping, TheWindowBeingTypedInKeepsTheKeyboard) {
    const TypingCase &c = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    std::string before;
    if (c.open) before = "cmd:5016;size:" + std::to_string(kGroups[0].status) + ";" + wait("shown") + ";";
    if (c.open && !c.leave) before += "cmd:5016;" + wait("hidden") + ";";
    // The editor's name field takes the keyboard once the editor is on the
    // screen: the click that opens it is handled on a timer of its own.
    const std::string script = before + "cmd:5015;click:11502;" + wait("editor") + ";focus:11601;focused;" +
                               wait("typed") + ";value:11601;alarms";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    if (c.open) {
        Window alarms = 0;
        ASSERT_TRUE(vt_test::wait_for([&] {
            alarms = screen.find("Alarms");
            return alarms && screen.active() == alarms;
        })) << app.out() << app.err();
        if (c.clicked) {
            ASSERT_TRUE(app.waitOutput("vantrel-test: size " + std::to_string(kGroups[0].status)));
            const auto at = middleOf(screen, alarms, app.out(), kGroups[0].status);
            clickAt(x, at.first, at.second);
        }
        go("shown");
        if (!c.leave) {
            ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; }));
            go("hidden");
        }
    }
    Window editor = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        editor = screen.find("Add Port");
        return editor && screen.active() == editor;
    })) << app.out() << app.err();
    go("editor");
    ASSERT_TRUE(app.waitOutput("vantrel-test: focused 11601")) << app.out();
    if (!c.leave) {
        EXPECT_EQ(0u, screen.find("Alarms")) << "no alarm yet";
    }
    // Typing goes on while the alarm comes up; what is typed once the alarm
    // window is above the editor holds Spaces, the key of a button.
    std::thread typing([&] { x.run("xdotool type --delay 40 -- 'Boat NMEA'"); });
    depth_ = 1;
    Window alarms = 0;
    const bool up = vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.above(alarms) && screen.level(alarms) > screen.level(editor);
    });
    typing.join();
    EXPECT_TRUE(up) << "the alarm window comes up floating above the editor\n" << app.out() << app.err();
    x.run("xdotool type --delay 40 -- ' Mast Head '");
    screen.shot(std::string("alarm_while_typing_") + (c.open ? (c.leave ? (c.clicked ? "clicked" : "open") : "hidden") : "new") + ".png");
    EXPECT_EQ(editor, screen.active()) << "the editor keeps the focus";
    go("typed");
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarms")) << app.out();
    const std::string out = app.out();
    EXPECT_EQ("11601 \"Boat NMEA Mast Head \"", reported(out, "value")) << "every key reached the name";
    // The depth record: raised (0x2), neither asked to be acknowledged (0x4)
    // nor acknowledged (0x8); none of the others asked either.
    const std::vector<int> flags = numbers(out, "alarms");
    ASSERT_EQ(6u, flags.size()) << out;
    const char *names[] = {"arrival", "depth", "anchor", "XTE", "CPA", "data"};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(0, flags[i] & 0xC) << names[i] << " alarm acknowledged by a typed key (flags " << flags[i] << ")";
    }
    EXPECT_TRUE(flags[1] & 0x2) << "the depth alarm sounds on (flags " << flags[1] << ")";
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(Rows, AlarmWhileTyping,
                         testing::Values(TypingCase{"never_shown", false, false, false},
                                         TypingCase{"shown_and_hidden_before", true, false, false},
                                         TypingCase{"left_open", true, true, false},
                                         TypingCase{"left_open_after_a_click_into_it", true, true, true}),
                         [](const testing::TestParamInfo<TypingCase> &i) { return std::string(i.param.what); });

// Whatever the sailor did with the alarm window before, the next alarm
// brings it up on the screen, floating above every window:
// - iconised it (GNOME's window managers offer the alarm window no
//   iconising: it has no minimise button);
// - opened it by its hot key and closed it by the same key while the
//   application was held up (a starved machine), so that both presses are
//   handled before the event of the window's map, however the window
//   manager answered the map and the withdrawal that came on each other's
//   heels;
// - pressed its hot key again and again while the application was held up
//   (nothing seemed to happen): the presses come to their net effect once
//   the application goes on, an odd count the window up with the keyboard
//   (the keys typed next land in it, not in the control window), an even
//   count the window as it was, put away. The window comes on the screen
//   once (the X server maps it once and never unmaps it), whatever the
//   window manager, and the application never puts it away meanwhile: a
//   window manager may well take a map, a withdrawal and a map on each
//   other's heels for one map, but another shows the window, takes it off
//   and shows it again.
struct BeforeTheAlarm {
    const char *what;
    const char *wm;
    int presses;  // of its key while the application is held; 0: iconised instead
};

void PrintTo(const BeforeTheAlarm &c, std::ostream *os) { *os << c.what; }

// The maps and unmaps of a window, as the X server makes them, from the
// moment this is made, on a connection of its own; and how often the window
// manager was told that the application withdrew the window (the
// UnmapNotify the application sends to the root window as it puts the window
// away: the window manager then takes it off the screen, or, when it has not
// mapped it yet, may never show it).
class MapsOf {
public:
    MapsOf(const std::string &display, Window w) : dpy_(XOpenDisplay(display.c_str())), w_(w) {
        if (!dpy_) return;
        XSelectInput(dpy_, w_, StructureNotifyMask);
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        XSync(dpy_, False);
    }
    ~MapsOf() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    // Takes in what the X server has done up to now.
    void read() {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == MapNotify && e.xmap.window == w_ && e.xmap.event == w_) maps++;
            else if (e.type == UnmapNotify && e.xunmap.window == w_ && e.xunmap.event == w_) unmaps++;
            else if (e.type == UnmapNotify && e.xunmap.window == w_ && e.xany.send_event &&
                     e.xunmap.event == DefaultRootWindow(dpy_))
                withdrawals++;
        }
    }
    int maps = 0, unmaps = 0, withdrawals = 0;

private:
    Display *dpy_;
    Window w_;
};

class TheAlarmWindowAfterTheSailorsAct : public AlarmWindowApp, public testing::WithParamInterface<BeforeTheAlarm> {};

TEST_P(TheAlarmWindowAfterTheSailorsAct, ComesUpAtTheNextAlarm) {
    const BeforeTheAlarm &c = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const bool iconised = c.presses == 0;
    // The step "keys" looks once the application has handled every event
    // the X server had for it by then: the presses, and the commands they
    // posted; "typed", once it has handled the keys typed next.
    const std::string script = iconised ? "cmd:5016" : wait("keys") + ";focused;" + wait("typed") + ";focused+page:11800";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + script + ";" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window alarms = 0;
    std::unique_ptr<MapsOf> maps;
    if (iconised) {
        ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.find("Alarms")) != 0 && screen.active() == alarms; }))
            << app.out() << app.err();
        screen.iconify(alarms);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; }))
            << "the alarm window not iconised: "
            << (screen.mappedByTheManager(alarms) ? "shown by the window manager" : "not shown by it")
            << ", the keyboard: " << screen.keyboardText() << "\n"
            << app.out() << app.err();
    } else {
        // Opened and closed once at leisure: the window has been on the screen.
        x.run("xdotool key shift+alt+a");
        ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.find("Alarms")) != 0; })) << app.out() << app.err();
        x.run("xdotool key shift+alt+a");
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; })) << app.out() << app.err();
        // At leisure: the window manager is done with it, as with a window
        // put away long before.
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.withdrawn(alarms); })) << "the window manager kept the window";
        ASSERT_TRUE(screen.quiet(screen.find("Vantrel")));
        maps = std::make_unique<MapsOf>(x.name, alarms);
        ASSERT_TRUE(maps->ok());
        // Every press reaches the X server while the application is stopped.
        app.signal(SIGSTOP);
        for (int i = 0; i < c.presses; i++) x.run("xdotool key shift+alt+a");
        app.signal(SIGCONT);
        go("keys");
        ASSERT_TRUE(app.waitOutput("vantrel-test: focused")) << app.out() << app.err();
        // The presses carried out: whatever the window manager has done with
        // it by now, the application never withdrew the window.
        ASSERT_TRUE(screen.quiet(screen.find("Vantrel")));
        maps->read();
        ASSERT_EQ(0, maps->withdrawals) << "the window was put away on its way " << (c.presses % 2 ? "up" : "back");
        if (c.presses % 2) {
            // Up, with the keyboard: Right, typed next, shows the next page
            // of its notebook.
            const bool up = vt_test::wait_for([&] { return screen.viewable(alarms) && screen.hasKeyboard(alarms); });
            if (!up) screen.shot(std::string("alarm_keys_") + c.what + ".png");
            ASSERT_TRUE(up) << "the window comes up with the keyboard: " << screen.keyboardText() << " (the alarm window "
                            << alarms << ")\n"
                            << app.out() << app.err();
            x.run("xdotool key Right");
            go("typed");
            ASSERT_TRUE(app.waitOutput("vantrel-test: page 11800")) << app.out() << app.err();
            EXPECT_NE(std::string::npos, reported(app.out(), "focused").find("\"Alarms\"")) << app.out();
            EXPECT_EQ(std::vector<int>({11800, 1}), numbers(app.out(), "page")) << "the typed key reached the window";
            EXPECT_FALSE(screen.popupMenuUp()) << "a key reached the control window";
        } else {
            // As it was: the window manager has handled whatever the
            // application asked of it by then, and the window never came on
            // the screen.
            ASSERT_TRUE(screen.quiet(screen.find("Vantrel")));
            maps->read();
            EXPECT_EQ(0, maps->maps) << "the window came on the screen";
            EXPECT_EQ(0, maps->unmaps) << "the window went off the screen";
            EXPECT_EQ(0, maps->withdrawals) << "the window was put away again";
            EXPECT_EQ(0u, screen.find("Alarms"));
            go("typed");
        }
    }
    depth_ = 1;
    const bool up = vt_test::wait_for([&] {
        const Window w = screen.find("Alarms");
        return w && screen.above(w);
    });
    if (!up) screen.shot(std::string("alarm_after_") + c.what + ".png");
    EXPECT_TRUE(up) << "the alarm brings the window up, floating\n" << app.out() << app.err();
    if (maps && up) {
        // Steadily, on the screen: once the window manager and the
        // application have handled all that came before, the window is
        // mapped, inside the screen, and was never unmapped.
        ASSERT_TRUE(screen.quiet(alarms));
        maps->read();
        EXPECT_TRUE(screen.viewable(alarms) && screen.above(alarms));
        const Screen::Rect f = screen.frame(alarms);
        const std::pair<int, int> size = screen.screenSize();
        EXPECT_TRUE(f.x >= 0 && f.y >= 0 && f.x + f.w <= size.first && f.y + f.h <= size.second)
            << f.x << "," << f.y << " " << f.w << "x" << f.h;
        EXPECT_EQ(1, maps->maps) << "the window came on the screen more than once";
        EXPECT_EQ(0, maps->unmaps) << "the window went off the screen";
        EXPECT_EQ(0, maps->withdrawals) << "the window was put away";
    }
    checkedThenQuit(app);
    stopFeed();
}

const BeforeTheAlarm kBeforeTheAlarm[] = {
    {"iconised", "openbox", 0},
    {"its_key_twice_while_held", "openbox", 2},
    {"its_key_twice_while_held_under_mutter", "mutter", 2},
    {"its_key_3_times_while_held_under_mutter", "mutter", 3},
    {"its_key_4_times_while_held_under_mutter", "mutter", 4},
    {"its_key_5_times_while_held_under_mutter", "mutter", 5},
    {"its_key_5_times_while_held_under_metacity", "metacity", 5},
};

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowAfterTheSailorsAct, testing::ValuesIn(kBeforeTheAlarm),
                         [](const testing::TestParamInfo<BeforeTheAlarm> &i) { return std::string(i.param.what); });

// The window manager held up (a starved machine) while the sailor presses
// the alarm window's key again and again, the window up with the keyboard,
// and the application handles each press: the window manager, once it goes
// on, finds the window put away and, on an even count, asked for again. The
// window comes back on the screen once, after the window manager has
// withdrawn it, and never goes off again: with the keyboard, as the last
// press asked, also when an alarm came meanwhile, and floating for the
// alarm; on an odd count it stays put away until the next alarm, which
// brings it up, floating.
struct ManagerHeld {
    const char *what;
    const char *wm;
    int presses;
    bool alarm;  // the depth alarm comes while the window manager is held
};

void PrintTo(const ManagerHeld &c, std::ostream *os) { *os << c.what; }

class TheAlarmWindowsKeyWhileTheWindowManagerIsHeld : public AlarmWindowApp,
                                                      public testing::WithParamInterface<ManagerHeld> {};

TEST_P(TheAlarmWindowsKeyWhileTheWindowManagerIsHeld, BringsTheWindowUpOnceItIsWithdrawn) {
    const ManagerHeld &c = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    // A step "focused" after each press: the press has been carried out.
    std::string script;
    for (int i = 0; i < c.presses; i++) script += wait("press" + std::to_string(i)) + ";focused;";
    if (c.alarm) script += "alarmstate:1:1;";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + script + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    x.run("xdotool key shift+alt+a");
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.find("Alarms")) != 0 && screen.hasKeyboard(alarms); }))
        << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    MapsOf maps(x.name, alarms);
    ASSERT_TRUE(maps.ok());
    const pid_t wm = x.managerPid();
    ASSERT_EQ(0, kill(wm, SIGSTOP));
    // Going on however the test ends: a stopped process would not end.
    const std::unique_ptr<const pid_t, void (*)(const pid_t *)> resume(&wm, [](const pid_t *p) { kill(*p, SIGCONT); });
    auto focusedLines = [&] {
        int n = 0;
        const std::string out = app.out();
        for (size_t at = out.find("vantrel-test: focused"); at != std::string::npos;
             at = out.find("vantrel-test: focused", at + 1))
            n++;
        return n;
    };
    for (int i = 0; i < c.presses; i++) {
        x.run("xdotool key shift+alt+a");
        go("press" + std::to_string(i));
        ASSERT_TRUE(vt_test::wait_for([&] { return focusedLines() == i + 1; })) << app.out() << app.err();
    }
    if (c.alarm) {
        depth_ = 1;
        ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 1")) << app.out() << app.err();
    }
    ASSERT_EQ(0, kill(wm, SIGCONT));
    if (c.presses % 2 == 0) {
        const bool up = vt_test::wait_for([&] {
            return screen.find("Alarms") == alarms && screen.hasKeyboard(alarms) && (!c.alarm || screen.above(alarms));
        });
        if (!up) screen.shot(std::string("alarm_wm_held_") + c.what + ".png");
        EXPECT_TRUE(up) << "the window comes up with the keyboard: " << screen.keyboardText() << " (the alarm window "
                        << alarms << ")\n"
                        << app.out() << app.err();
    } else {
        ASSERT_TRUE(screen.quiet(screen.find("Vantrel")));
        maps.read();
        EXPECT_EQ(0, maps.maps) << "the window came on the screen";
        depth_ = 1;
        EXPECT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == alarms && screen.above(alarms); }))
            << app.out() << app.err();
    }
    // Steadily: once the window manager and the application have handled
    // all that came before, the window was put away once, and came back on
    // the screen once.
    ASSERT_TRUE(screen.quiet(alarms));
    maps.read();
    EXPECT_TRUE(screen.viewable(alarms));
    EXPECT_EQ(1, maps.unmaps) << "the window went off the screen again";
    EXPECT_EQ(1, maps.maps) << "the window came on the screen more than once";
    checkedThenQuit(app);
    stopFeed();
}

const ManagerHeld kManagerHeld[] = {
    {"4_presses_and_an_alarm_under_mutter", "mutter", 4, true},
    {"4_presses_and_an_alarm_under_metacity", "metacity", 4, true},
    {"4_presses_and_an_alarm_under_openbox", "openbox", 4, true},
    {"3_presses_under_mutter", "mutter", 3, false},
};

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowsKeyWhileTheWindowManagerIsHeld, testing::ValuesIn(kManagerHeld),
                         [](const testing::TestParamInfo<ManagerHeld> &i) { return std::string(i.param.what); });

// The alarm window shown and hidden once by the sailor, with an instrument
// window kept on top over the middle of the screen: a depth alarm brings it
// up above the instrument window, floating, and the focus stays where it
// was; the sailor clicks the instrument window, which comes above it; the
// next alarm brings it above again, and the instrument window keeps the
// focus the click gave it.
TEST_F(AlarmWindowApp, EveryAlarmBringsTheAlarmWindowAboveEveryWindowWithoutTheKeyboard) {
    seedDepthAlarmAndFeed(
        "<CFrameSet><CDialFrame name=\"Wind\" geometry=\"150:250:980:300:0:0\" ontop=\"yes\"/></CFrameSet>");
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string script = "cmd:5016;" + wait("shown") + ";cmd:5016;" + wait("hidden") + ";cmd:5015;" +
                               wait("deep") + ";alarmstate:1:0;" + wait("end");
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window dial = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        dial = screen.find("Vantrel - Wind [0]");
        return dial && screen.above(dial);
    })) << app.out() << app.err();
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") != 0; })) << app.out();
    go("shown");
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; }));
    go("hidden");
    // The sailor works in the settings window.
    ASSERT_TRUE(vt_test::wait_for([&] {
        const Window settings = screen.find("Vantrel Configuration");
        return settings && screen.active() == settings;
    })) << app.out() << app.err();
    for (int alarm = 1; alarm <= 2; alarm++) {
        SCOPED_TRACE("alarm " + std::to_string(alarm));
        const Window had = screen.active();
        depth_ = 1;
        Window alarms = 0;
        const bool up = vt_test::wait_for([&] {
            alarms = screen.find("Alarms");
            return alarms && screen.above(alarms) && screen.level(alarms) > screen.level(dial);
        });
        screen.shot("alarm_above_instrument_" + std::to_string(alarm) + ".png");
        EXPECT_TRUE(up) << "the alarm window " << (alarms ? "" : "not ") << "on the screen"
                        << (alarms && !screen.above(alarms) ? ", not floating" : "") << ", at "
                        << (alarms ? screen.level(alarms) : -1) << " where the instrument window is at "
                        << screen.level(dial) << "\n"
                        << app.out() << app.err();
        EXPECT_EQ(had, screen.active()) << "the focus stays where it was: " << screen.title(had) << ", not "
                                        << screen.title(screen.active());
        if (alarm == 2) break;
        // The sailor clicks the instrument window where the alarm window
        // leaves it in sight; it comes above.
        const Screen::Rect f = screen.frame(dial), a = screen.frame(alarms);
        auto inside = [](const Screen::Rect &r, int px, int py) {
            return px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h;
        };
        std::pair<int, int> at{-1, -1};
        for (int py = f.y + f.h - 12; py > f.y && at.first < 0; py -= 8)
            for (int px = f.x + 12; px < f.x + f.w && at.first < 0; px += 8)
                if (!inside(a, px, py)) at = {px, py};
        ASSERT_NE(-1, at.first) << "the alarm window covers the instrument window";
        clickAt(x, at.first, at.second);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.level(dial) > screen.level(alarms); }))
            << "the click raises the instrument window";
        // The depth comes back, the alarm goes; the next one is new.
        depth_ = 10;
        go("deep");
        ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 0")) << app.out();
    }
    go("end");
    quit(app);
    stopFeed();
}

// The client messages of one type sent to the root window (requests to the
// window manager: the application's question, a frame's extents; a
// program's request to activate one of its windows), as a client watching
// the root window sees them.
class RootMessagesSeen {
public:
    RootMessagesSeen(const std::string &display, const char *type) : dpy_(XOpenDisplay(display.c_str())) {
        if (!dpy_) return;
        type_ = XInternAtom(dpy_, type, False);
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        XSync(dpy_, False);
    }
    ~RootMessagesSeen() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    RootMessagesSeen(const RootMessagesSeen &) = delete;
    RootMessagesSeen &operator=(const RootMessagesSeen &) = delete;
    bool ok() const { return dpy_ != nullptr; }
    // How many have been sent so far; only those for the window `w` whose
    // first datum is `first` (an activation request's source: 1 a
    // program's own, 2 a pager's for the user), where given.
    int count(Window w = 0, long first = -1) {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == ClientMessage && e.xclient.message_type == type_)
                seen_.emplace_back(e.xclient.window, e.xclient.data.l[0]);
        }
        return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), [&](const std::pair<Window, long> &m) {
            return (w == 0 || m.first == w) && (first < 0 || m.second == first);
        }));
    }

private:
    Display *dpy_;
    Atom type_ = 0;
    std::vector<std::pair<Window, long>> seen_;
};

// An alarm brings the alarm window above every window on the screen, as the
// X server stacks them once the window manager has it on the screen, and
// leaves the keyboard with the window that has it: an instrument window
// kept on top across the middle of the screen, the About box, opened from
// the control window's menu, or the port editor (floating above that
// instrument window). Window managers that keep a window that takes no
// keyboard from coming above the one that has it (mutter) or that keep a
// dialog above the windows of its application do not keep the alarm out
// of sight. The sailor's click on the instrument window then brings it
// above the alarm window, also where the window manager answers it long
// after the application's wait for a window manager that may not know its
// question (one held, as on a slow machine). One start per row.
struct OverEveryWindow {
    const char *what;
    const char *wm;
    std::string open;   // the steps that open the window in front; none: the instrument window
    const char *title;  // the window in front, with the keyboard
    bool across;        // an instrument window kept on top across the screen (the port editor floats above it)
    bool late = false;  // the window manager held from the click until the application has asked its question
};
void PrintTo(const OverEveryWindow &c, std::ostream *os) { *os << c.what; }

const char *kAcrossInstrument = "Vantrel - Wind [0]";

const OverEveryWindow kOverEveryWindow[] = {
    {"an_instrument_window_under_mutter", "mutter", "", kAcrossInstrument, true},
    {"an_instrument_window_under_metacity", "metacity", "", kAcrossInstrument, true},
    {"an_instrument_window_under_openbox", "openbox", "", kAcrossInstrument, true},
    {"an_instrument_window_under_openbox_answering_late", "openbox", "", kAcrossInstrument, true, true},
    {"the_about_box_under_mutter", "mutter", "cmd:5014", "About Vantrel", false},
    {"the_about_box_under_metacity", "metacity", "cmd:5014", "About Vantrel", false},
    {"the_about_box_under_openbox", "openbox", "cmd:5014", "About Vantrel", false},
    {"the_port_editor_under_mutter", "mutter", "cmd:5015;click:11502", "Add Port", true},
};

class AnAlarmComingUp : public AlarmWindowApp, public testing::WithParamInterface<OverEveryWindow> {};

TEST_P(AnAlarmComingUp, EndsAboveEveryWindowOnTheServerWithoutTheKeyboard) {
    const OverEveryWindow &c = GetParam();
    const bool instrument = c.open.empty();
    seedDepthAlarmAndFeed(c.across ? "<CFrameSet><CDialFrame name=\"Wind\" geometry=\"150:250:980:300:0:0\" "
                                     "ontop=\"yes\"/></CFrameSet>"
                                   : "");
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    std::vector<std::string> env = {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                                    "VANTREL_TEST_SCRIPT=" + (instrument ? "" : c.open + ";") + wait("checked") +
                                        ";windows"};
    // A window manager held longer than this wait answers late.
    if (c.late) env.push_back("VANTREL_TEST_ANSWER_MS=1");
    App app(home, env);
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window front = 0;
    if (instrument) {
        // The sailor's click on its face gives the instrument window the
        // keyboard where the window manager did not at the start (openbox).
        ASSERT_TRUE(vt_test::wait_for([&] {
            front = screen.find(c.title);
            return front && screen.frame(front).w > 100;
        })) << app.out() << app.err();
        ASSERT_TRUE(screen.quiet(front));
        if (screen.active() != front) {
            const Screen::Rect f = screen.frame(front);
            clickAt(x, f.x + f.w / 2, f.y + f.h / 2);
        }
    }
    ASSERT_TRUE(vt_test::wait_for([&] {
        front = screen.find(c.title);
        return front && screen.active() == front && screen.hasKeyboard(front);
    })) << c.title << " with the keyboard, not " << screen.title(screen.active()) << "\n"
        << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(front));
    depth_ = 1;
    Window alarms = 0;
    const bool up = vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.mappedByTheManager(alarms) && screen.framesAbove(alarms).empty();
    });
    if (!up) screen.shot(std::string("alarm_over_every_window_") + c.what + ".png");
    ASSERT_TRUE(up) << "the alarm window "
                    << (alarms ? "under " + screen.framesText(screen.framesAbove(alarms)) : "not up") << "\n"
                    << app.out() << app.err();
    // Once the window manager and the application have answered all that
    // came before, it is there still, and the keyboard where it was.
    ASSERT_TRUE(screen.quiet(alarms));
    const std::string over = screen.framesText(screen.framesAbove(alarms));
    if (over != "none") screen.shot(std::string("alarm_over_every_window_") + c.what + ".png");
    EXPECT_EQ("none", over) << "above the alarm window";
    EXPECT_TRUE(screen.above(alarms)) << "the alarm window floats";
    EXPECT_EQ(front, screen.active()) << "the keyboard stays with " << c.title << ", not "
                                      << screen.title(screen.active());
    EXPECT_TRUE(screen.hasKeyboard(front)) << "the keyboard stays with " << c.title << ": " << screen.keyboardText();
    if (instrument) {
        // The alarm window's coming up is over: the sailor's click on the
        // instrument window's title bar, where the alarm window leaves it in
        // sight, brings it above, and there it stays. (A window manager
        // that gives the keyboard at a click takes no click into the window
        // that has it, and raises nothing then.)
        const Screen::Rect f = screen.frame(front), a = screen.frame(alarms);
        const int px = f.x + 24, py = f.y + (screen.origin(front).second - f.y) / 2;
        ASSERT_FALSE(px >= a.x && px < a.x + a.w && py >= a.y && py < a.y + a.h) << "the alarm window covers it";
        RootMessagesSeen questions(x.name, "_NET_REQUEST_FRAME_EXTENTS");
        ASSERT_TRUE(questions.ok());
        const int before = questions.count();
        if (c.late) {
            ASSERT_EQ(0, kill(x.managerPid(), SIGSTOP));
        }
        clickAt(x, px, py);
        if (c.late) {
            // Held past the application's wait for an answer from a window
            // manager that may not know the question: the one running says
            // it does, and is waited for.
            const bool asked = vt_test::wait_for([&] { return questions.count() > before; });
            ASSERT_EQ(0, kill(x.managerPid(), SIGCONT));
            ASSERT_TRUE(asked) << "the application asked the window manager nothing after the click";
        }
        const Window dial = screen.topLevelOf(front);
        auto over = [&] {
            const std::vector<Window> above = screen.framesAbove(alarms);
            return std::find(above.begin(), above.end(), dial) != above.end();
        };
        EXPECT_TRUE(vt_test::wait_for(over)) << "the click raises the instrument window";
        ASSERT_TRUE(screen.quiet(alarms));
        EXPECT_TRUE(over()) << "the alarm window came above the instrument window again";
    }
    checkedThenQuit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AnAlarmComingUp, testing::ValuesIn(kOverEveryWindow),
                         [](const testing::TestParamInfo<OverEveryWindow> &i) { return std::string(i.param.what); });

// The alarm window that came up by itself while the sailor works in the
// settings window takes the keyboard at the sailor's first click, as any
// window does, and the click reaches what it was meant for: a click on the
// Settings tab shows that page, a click on Minimum Depth puts the typed
// limit there, and the limit is saved.
class AlarmClickedInto : public AlarmWindowApp, public testing::WithParamInterface<bool> {};

TEST_P(AlarmClickedInto, AClickIntoTheAlarmWindowThatCameUpByItselfGivesItTheKeyboard) {
    const bool title_first = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string script = "cmd:5015;" + wait("up") + ";tabs:11800;" + wait("tabbed") + ";size:11808;" +
                               wait("typed") + ";value:11808";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window settings = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        settings = screen.find("Vantrel Configuration");
        return settings && screen.active() == settings;
    })) << app.out() << app.err();
    depth_ = 1;
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.above(alarms) && screen.level(alarms) > screen.level(settings);
    })) << app.out() << app.err();
    EXPECT_EQ(settings, screen.active()) << "the alarm leaves the keyboard with the settings window";
    go("up");
    ASSERT_TRUE(app.waitOutput("vantrel-test: tabs 11800 ")) << app.out();
    const std::vector<int> tabs = numbers(app.out(), "tabs");
    ASSERT_EQ(9u, tabs.size()) << app.out();  // the id, then two tabs
    if (title_first) {
        // On its title bar, which the window manager draws.
        const Screen::Rect f = screen.frame(alarms);
        clickAt(x, f.x + f.w / 2, f.y + (screen.origin(alarms).second - f.y) / 2);
        EXPECT_TRUE(vt_test::wait_for([&] { return screen.active() == alarms; }))
            << "the click on the title bar gives the alarm window the keyboard";
    }
    const std::pair<int, int> o = screen.origin(alarms);
    clickAt(x, o.first + tabs[5] + tabs[7] / 2, o.second + tabs[6] + tabs[8] / 2);
    EXPECT_TRUE(vt_test::wait_for([&] { return screen.active() == alarms; }))
        << "the click gives the alarm window the keyboard";
    go("tabbed");
    ASSERT_TRUE(app.waitOutput("vantrel-test: size 11808 ")) << app.out();
    const auto field = middleOf(screen, alarms, app.out(), 11808);
    clickAt(x, field.first, field.second);
    x.run("xdotool key --delay 40 ctrl+a BackSpace 2 period 5 Return");
    go("typed");
    ASSERT_TRUE(app.waitOutput("vantrel-test: value 11808")) << app.out();
    EXPECT_EQ("11808 \"2.5\"", reported(app.out(), "value")) << "the keys reached the field";
    quit(app);
    stopFeed();
    EXPECT_EQ(2.5, atof(vt_test::saved_key(conf + "/vantrel.xml", "LDPAL").c_str())) << "the typed limit is saved";
}

// The sailor types a limit on the Settings page when the depth alarm comes
// up: the page stays while the value is typed, and once the entry ends
// (Return) the Alarms page shows the alarm, without a click.
TEST_F(AlarmWindowApp, AnAlarmThatCameUpDuringAnEntryIsShownOnceTheEntryEnds) {
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string script = "cmd:5016;tabs:11800;" + wait("tabbed") + ";size:11810;" + wait("alarm") +
                               ";alarmstate:1:1;page:11800;" + wait("ended") + ";page:11800";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: tabs 11800 ")) << app.out() << app.err();
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.active() == alarms;
    })) << app.out() << app.err();
    // The vessel's draught, half typed when the alarm comes up.
    clickIntoSettingsField(x, screen, app, alarms, 11810, [&] { go("tabbed"); });
    if (HasFatalFailure()) return;
    x.run("xdotool key --delay 40 ctrl+a BackSpace 1");
    depth_ = 1;
    go("alarm");
    ASSERT_TRUE(app.waitOutput("vantrel-test: page 11800 ")) << app.out();
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.above(alarms); }));
    EXPECT_EQ(std::vector<int>({11800, 1}), numbers(app.out(), "page")) << "the page stays while the value is typed";
    x.run("xdotool key --delay 40 period 8 Return");
    go("ended");
    ASSERT_TRUE(vt_test::wait_for([&] {
        return app.out().find("vantrel-test: page 11800 ") != app.out().rfind("vantrel-test: page 11800 ");
    })) << app.out();
    EXPECT_EQ(std::vector<int>({11800, 0}), numbers(app.out(), "page")) << "the Alarms page shows the alarm";
    quit(app);
    stopFeed();
    EXPECT_EQ(1.8, atof(vt_test::saved_key(conf + "/vantrel.xml", "LDPDR").c_str())) << "the typed draught is kept";
}

INSTANTIATE_TEST_SUITE_P(Where, AlarmClickedInto, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "TitleBarFirst" : "Controls");
                         });

// The sailor types the vessel's draught on the Settings page of the alarm
// window when the depth alarm comes up; the page stays while the value is
// typed. Each test goes on from there with the steps `after` of its own.
class AnEntryDuringAnAlarm : public AlarmWindowApp {
protected:
    void typeWhenTheAlarmComes(const std::string &after) {
        seedDepthAlarmAndFeed();
        x = std::make_unique<vt_test::ManagedDisplay>();
        ASSERT_FALSE(x->name.empty()) << "no Xvfb with openbox";
        screen = std::make_unique<Screen>(x->name);
        ASSERT_TRUE(screen->ok());
        const std::string script = "cmd:5016;tabs:11800;" + wait("tabbed") + ";size:11810;" + wait("alarm") +
                                   ";alarmstate:1:1;page:11800;" + after;
        app = std::make_unique<App>(home, std::vector<std::string>{"DISPLAY=" + x->name, "VANTREL_TEST_DIALOG=accept",
                                                                   "VANTREL_TEST_SCRIPT=" + script});
        ASSERT_TRUE(app->waitOutput("vantrel-test: tabs 11800 ")) << app->out() << app->err();
        ASSERT_TRUE(vt_test::wait_for([&] {
            alarms = screen->find("Alarms");
            return alarms && screen->active() == alarms;
        })) << app->out() << app->err();
        tabs = numbers(app->out(), "tabs");
        ASSERT_EQ(9u, tabs.size()) << app->out();  // the id, then two tabs
        settingsTab();
        go("tabbed");
        ASSERT_TRUE(app->waitOutput("vantrel-test: size 11810 ")) << app->out();
        draughtField();
        x->run("xdotool key --delay 40 ctrl+a BackSpace 1");
        depth_ = 1;
        go("alarm");
        ASSERT_EQ(1, nextReport("page").at(1)) << "the page stays while the value is typed";
        ASSERT_TRUE(vt_test::wait_for([&] { return screen->above(alarms); }));
    }
    // Clicks on the Settings tab, and into the draught's field.
    void settingsTab() {
        const std::pair<int, int> o = screen->origin(alarms);
        clickAt(*x, o.first + tabs[5] + tabs[7] / 2, o.second + tabs[6] + tabs[8] / 2);
    }
    void draughtField() {
        const auto field = middleOf(*screen, alarms, app->out(), 11810);
        clickAt(*x, field.first, field.second);
    }
    // The numbers of the next "<key> ..." line the application reports.
    std::vector<int> nextReport(const std::string &key) {
        const std::string k = "vantrel-test: " + key + " ";
        auto count = [&] {
            const std::string o = app->out();
            int n = 0;
            for (size_t at = o.find(k); at != std::string::npos; at = o.find(k, at + 1)) n++;
            return n;
        };
        const int want = ++seen_[key];
        EXPECT_TRUE(vt_test::wait_for([&] { return count() >= want || app->exited(); })) << app->out();
        EXPECT_EQ(want, count()) << app->out() << app->err();
        std::vector<int> n = numbers(app->out(), key);
        n.resize(std::max<size_t>(n.size(), 2), -1);
        return n;
    }
    void TearDown() override {
        if (app) quit(*app);
        stopFeed();
        app.reset();
        screen.reset();
        x.reset();
        AlarmWindowApp::TearDown();
    }

    std::unique_ptr<vt_test::ManagedDisplay> x;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<App> app;
    Window alarms = 0;
    std::vector<int> tabs;

private:
    std::map<std::string, int> seen_;
};

// The entry ends with Return and the Alarms page comes; the keys the sailor
// presses next (Return again, Space) reach no Dismiss button: no alarm is
// acknowledged and the keyboard is on no button. Tab then moves it to the
// first Dismiss button, as the sailor moves there on purpose.
TEST_F(AnEntryDuringAnAlarm, AKeyAfterTheAlarmsPageCameAcknowledgesNoAlarm) {
    ASSERT_NO_FATAL_FAILURE(typeWhenTheAlarmComes(wait("ended") + ";page:11800;" + wait("keys") + ";focused;alarms;" +
                                                  wait("tab") + ";focused"));
    x->run("xdotool key --delay 40 period 8 Return");
    go("ended");
    ASSERT_EQ(0, nextReport("page").at(1)) << "the Alarms page shows the alarm";
    x->run("xdotool key --delay 40 Return space Return space");
    go("keys");
    const int focus = nextReport("focused").at(0);
    for (const Group &g : kGroups) EXPECT_NE(g.dismiss, focus) << "the keyboard is on the " << g.name << " Dismiss button";
    const std::vector<int> flags = nextReport("alarms");
    const char *names[] = {"arrival", "depth", "anchor", "XTE", "CPA", "data"};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(0, flags.at(i) & 0xC) << names[i] << " alarm acknowledged by a key (flags " << flags.at(i) << ")";
    EXPECT_TRUE(flags.at(1) & 0x2) << "the depth alarm sounds on (flags " << flags.at(1) << ")";
    x->run("xdotool key Tab");
    go("tab");
    EXPECT_EQ(kGroups[0].dismiss, nextReport("focused").at(0)) << "Tab moves to the Arrival alarm's Dismiss button";
}

// Once the Alarms page has shown the alarm, the sailor goes back to the
// Settings page and types the draught again: the end of that entry leaves
// the page where it is.
TEST_F(AnEntryDuringAnAlarm, TheAlarmsPageComesOnceNotAtEveryLaterEntry) {
    ASSERT_NO_FATAL_FAILURE(typeWhenTheAlarmComes(wait("ended") + ";page:11800;" + wait("again") + ";page:11800"));
    x->run("xdotool key --delay 40 period 8 Return");
    go("ended");
    ASSERT_EQ(0, nextReport("page").at(1)) << "the Alarms page shows the alarm";
    settingsTab();
    draughtField();
    x->run("xdotool key --delay 40 ctrl+a BackSpace 2 Return");
    go("again");
    EXPECT_EQ(1, nextReport("page").at(1)) << "the Settings page stays after a later entry";
}

// With the alarm waiting to be seen, the sailor goes on with Tab into the
// next field (the transducer offset): the Settings page stays under the new
// entry, and the Alarms page comes once that entry ends.
TEST_F(AnEntryDuringAnAlarm, TabIntoTheNextFieldKeepsTheSettingsPageUntilThatEntryEnds) {
    ASSERT_NO_FATAL_FAILURE(
        typeWhenTheAlarmComes(wait("next") + ";page:11800;focused;" + wait("ended") + ";page:11800"));
    x->run("xdotool key --delay 40 period 8 Tab");
    go("next");
    EXPECT_EQ(1, nextReport("page").at(1)) << "the Settings page stays while the sailor is at the next field";
    EXPECT_EQ(11812, nextReport("focused").at(0)) << "Tab went on to the transducer offset";
    x->run("xdotool key Return");
    go("ended");
    EXPECT_EQ(0, nextReport("page").at(1)) << "the Alarms page shows the alarm once that entry ends";
}

// The sailor asks for the settings window while one of the application's
// own windows stays on top (an instrument window, on top by default, over
// the middle of the screen): it comes up above that window with the focus.
// A window kept on top but hidden (the alarm window closed again, an
// instrument window hidden) is no reason to float: the settings window then
// opens as an ordinary window. One start per case: each is a test of its
// own.
const std::string kOnTopInstrument = "<CFrameSet><CDialFrame name=\"Wind\" geometry=\"420:250:600:400:0:0\" "
                                     "ontop=\"yes\"/></CFrameSet>";
const std::string kHiddenOnTopInstrument = "<CFrameSet><CDialFrame name=\"Wind\" geometry=\"420:250:600:400:0:1\" "
                                           "ontop=\"yes\"/></CFrameSet>";
const char *kWind = "Vantrel - Wind [0]";
const char *kTerminal = "Vantrel - NMEA Terminal";

struct SettingsOver {
    const char *what;
    std::string frames;  // the instrument windows of the configuration
    bool alarms_first;   // the alarm window opened and closed before the settings window is asked for
    bool floats;         // the settings window floats (above the on-top window)
};
void PrintTo(const SettingsOver &c, std::ostream *os) { *os << c.what; }

const SettingsOver kSettingsOver[] = {
    {"instrument", kOnTopInstrument, false, true},
    {"hidden_instrument", kHiddenOnTopInstrument, false, false},
    {"closed_alarms", "", true, false},
};

class TheSettingsWindowComesUp : public AlarmWindowApp, public testing::WithParamInterface<SettingsOver> {};

TEST_P(TheSettingsWindowComesUp, AboveTheOwnOnTopWindowsOnTheScreenOnly) {
    const SettingsOver &c = GetParam();
    seed("", 0, c.frames);
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string before =
        c.alarms_first ? "cmd:5016;" + wait("shown") + ";cmd:5016;" + wait("closed") + ";" : "";
    const std::string script = before + "cmd:5015;" + wait("checked") + ";windows";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window dial = 0;
    if (c.frames == kOnTopInstrument) {
        ASSERT_TRUE(vt_test::wait_for([&] {
            dial = screen.find(kWind);
            return dial && screen.above(dial);
        })) << app.out() << app.err();
    }
    if (c.alarms_first) {
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") != 0; }));
        go("shown");
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; }));
        go("closed");
    }
    Window settings = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        settings = screen.find("Vantrel Configuration");
        return settings && screen.active() == settings && (!dial || screen.level(settings) > screen.level(dial));
    })) << "the settings window active" << (dial ? " and above the instrument window" : "") << ": at "
        << (settings ? screen.level(settings) : -1) << ", the instrument window at "
        << (dial ? screen.level(dial) : -1) << "\n"
        << app.out() << app.err();
    if (!c.floats) {
        // Floating is set when the window comes up: the focus seen, so is it.
        EXPECT_FALSE(screen.above(settings)) << "the settings window floats above other applications";
    } else {
        EXPECT_TRUE(screen.above(settings));
    }
    screen.shot(std::string("settings_over_") + c.what + ".png");
    checkedThenQuit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheSettingsWindowComesUp, testing::ValuesIn(kSettingsOver),
                         [](const testing::TestParamInfo<SettingsOver> &info) { return std::string(info.param.what); });

// On a 1440 x 900 screen with a panel along its bottom edge (a desktop's
// panel with the system tray), every window the application places itself
// lies inside the work area the window manager gives, its frame (title bar
// and borders) included. One start per window: each is a test of its own.
struct PlacedWindow {
    const char *what;
    std::string open;
    const char *title;
    bool low;  // the settings window opened and dragged down over the panel first
};
void PrintTo(const PlacedWindow &c, std::ostream *os) { *os << c.what; }

const PlacedWindow kPlacedWindows[] = {
    {"alarm_window", "cmd:5016", "Alarms", false},
    {"settings_window", "cmd:5015", "Vantrel Configuration", false},
    {"port_editor", "cmd:5015;click:11502", "Add Port", false},
    {"port_editor_of_a_low_settings_window", "click:11502", "Add Port", true},
    {"about_box", "cmd:5014", "About Vantrel", false},
    {"NMEA_terminal", "cmd:5017", "Vantrel - NMEA Terminal", false},
};

class EveryWindowTheApplicationPlaces : public AlarmWindowApp, public testing::WithParamInterface<PlacedWindow> {};

TEST_P(EveryWindowTheApplicationPlaces, LiesInsideTheWorkArea) {
    const PlacedWindow &c = GetParam();
    seed();
    vt_test::ManagedDisplay x("1440x900");
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    screen.bottomPanel(200);
    Screen::Rect area;
    int polls = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        area = screen.workArea();
        if (area.h != 700 && ++polls % 100 == 0) screen.panelAgain();
        return area.h == 700;
    })) << "the window manager keeps the panel's room: work area " << area.x << "," << area.y << " " << area.w
        << "x" << area.h;
    const std::string open = (c.low ? "cmd:5015;" + wait("moved") + ";" : "") + c.open;
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + open + ";" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    if (c.low) {
        // As the sailor drags it: its lower part over the panel.
        Window settings = 0;
        ASSERT_TRUE(vt_test::wait_for([&] { return (settings = screen.find("Vantrel Configuration")); }));
        x.run("xdotool windowmove " + std::to_string(settings) + " 370 " + std::to_string(area.h - 200));
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.frame(settings).y >= area.h - 220; }))
            << screen.frame(settings).y;
        go("moved");
    }
    Window w = 0;
    Screen::Rect f;
    // Inside once it stands still: the window manager has placed it and
    // the application has seen its decorations.
    const bool inside = vt_test::wait_for([&] {
        w = screen.find(c.title);
        if (!w) return false;
        f = screen.frame(w);
        return f.w > 0 && f.x >= area.x && f.y >= area.y && f.x + f.w <= area.x + area.w &&
               f.y + f.h <= area.y + area.h;
    });
    screen.shot(std::string("placed_") + c.what + ".png");
    EXPECT_TRUE(inside) << c.title << (w ? "" : " not on the screen") << ": frame " << f.x << "," << f.y << " "
                        << f.w << "x" << f.h << ", work area " << area.x << "," << area.y << " " << area.w << "x"
                        << area.h << "\n"
                        << app.out() << app.err();
    checkedThenQuit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, EveryWindowTheApplicationPlaces, testing::ValuesIn(kPlacedWindows),
                         [](const testing::TestParamInfo<PlacedWindow> &info) { return std::string(info.param.what); });

// The alarm window first comes up by an alarm (the depth falls below its
// limit) on a clean start: its frame, title bar included, stands centred on
// the screen, inside the work area, once the window manager and the
// application are done with its coming up, whichever of the window
// manager's framing and the application's look at the window came first.
// That order differs from start to start: each start is a row.
class TheAlarmWindowFirstComingUp : public AlarmWindowApp, public testing::WithParamInterface<int> {};

TEST_P(TheAlarmWindowFirstComingUp, IsCentredOnTheScreen) {
    seedDepthAlarmAndFeed();
    depth_ = 1;
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    // What the application does as the window comes up it has done when a
    // later step of its script runs, and what it asked of the window manager
    // then has reached the X server when a still later step runs.
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=alarmstate:1:1;" + wait("up") + ";windows;" + wait("sent") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.find("Alarms")) != 0; })) << app.out() << app.err();
    go("up");
    ASSERT_TRUE(app.waitOutput("vantrel-test: windows")) << app.out();
    go("sent");
    ASSERT_TRUE(vt_test::wait_for([&] {
        const std::string o = app.out();
        return o.find("vantrel-test: windows") != o.rfind("vantrel-test: windows") || app.exited();
    })) << app.out();
    ASSERT_TRUE(screen.settled());
    const Screen::Rect f = screen.frame(alarms), area = screen.workArea();
    const std::pair<int, int> size = screen.screenSize();
    screen.shot("alarm_first_up_" + std::to_string(GetParam()) + ".png");
    const std::string where = "frame " + std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.w) +
                              "x" + std::to_string(f.h) + " on a screen of " + std::to_string(size.first) + "x" +
                              std::to_string(size.second);
    EXPECT_NEAR(size.first / 2.0, f.x + f.w / 2.0, 2) << where;
    EXPECT_NEAR(size.second / 2.0, f.y + f.h / 2.0, 2) << where;
    EXPECT_TRUE(f.x >= area.x && f.y >= area.y && f.x + f.w <= area.x + area.w && f.y + f.h <= area.y + area.h)
        << where << ", work area " << area.x << "," << area.y << " " << area.w << "x" << area.h;
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowFirstComingUp, testing::Range(1, 7),
                         [](const testing::TestParamInfo<int> &info) { return "start_" + std::to_string(info.param); });

// The alarm window comes up by an alarm before the desktop's window manager
// runs (it starts after the applications, or starts again): nothing frames
// the window, and the application centres the window itself. The window
// manager then frames the window where it stands, and only then are its
// decorations known: the frame, title bar included, ends centred on the
// screen all the same, inside the work area; and closed and brought up again
// by the next alarm, the window comes back to that place. Openbox puts the
// window into a frame made unmapped at the screen's corner; mutter into a
// frame of the window's own size, the decorations added after.
class TheAlarmWindowUpBeforeTheWindowManager : public AlarmWindowApp, public testing::WithParamInterface<const char *> {};

TEST_P(TheAlarmWindowUpBeforeTheWindowManager, IsCentredOnceFramed) {
    seedDepthAlarmAndFeed();
    depth_ = 1;
    vt_test::ManagedDisplay x("1280x800", GetParam(), false);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    // What the application does as the window comes up it has done when a
    // later step of its script runs (twice over here, before the window
    // manager starts), and what it asked of the window manager then has
    // reached the X server when a still later step runs.
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=alarmstate:1:1;" + wait("up") + ";windows;" + wait("seen") + ";windows;" +
                       wait("framed") + ";windows;" + wait("sent") + ";windows;" + wait("closing") + ";close;" +
                       wait("again") + ";cmd:5016;windows;" + wait("resent") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.findUnframed("Alarms")) != 0; }))
        << app.out() << app.err();
    // Windows said by the application so far.
    auto said = [&] {
        const std::string o = app.out();
        int n = 0;
        for (size_t at = o.find("vantrel-test: windows"); at != std::string::npos;
             at = o.find("vantrel-test: windows", at + 1))
            n++;
        return n;
    };
    auto step = [&](const std::string &name, int windows) {
        go(name);
        return vt_test::wait_for([&] { return said() >= windows || app.exited(); });
    };
    ASSERT_TRUE(step("up", 1)) << app.out();
    ASSERT_TRUE(step("seen", 2)) << app.out();
    ASSERT_FALSE(screen.framed(alarms)) << "framed before the window manager runs";
    ASSERT_TRUE(x.startManager()) << "no " << GetParam();
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.framed(alarms) && screen.find("Alarms") == alarms; }))
        << GetParam() << " has not framed the alarm window";
    ASSERT_TRUE(step("framed", 3)) << app.out();
    ASSERT_TRUE(step("sent", 4)) << app.out();
    const std::pair<int, int> size = screen.screenSize();
    auto centred = [&](const char *when) {
        ASSERT_TRUE(screen.settled());
        const Screen::Rect f = screen.frame(alarms), area = screen.workArea();
        const std::string where = std::string(when) + ": frame " + std::to_string(f.x) + "," + std::to_string(f.y) +
                                  " " + std::to_string(f.w) + "x" + std::to_string(f.h) + " on a screen of " +
                                  std::to_string(size.first) + "x" + std::to_string(size.second);
        EXPECT_NEAR(size.first / 2.0, f.x + f.w / 2.0, 2) << where;
        EXPECT_NEAR(size.second / 2.0, f.y + f.h / 2.0, 2) << where;
        EXPECT_TRUE(f.x >= area.x && f.y >= area.y && f.x + f.w <= area.x + area.w && f.y + f.h <= area.y + area.h)
            << where << ", work area " << area.x << "," << area.y << " " << area.w << "x" << area.h;
    };
    centred("framed");
    screen.shot("alarm_up_before_" + std::string(GetParam()) + ".png");
    go("closing");
    ASSERT_TRUE(vt_test::wait_for([&] { return !screen.viewable(alarms); })) << app.out();
    ASSERT_TRUE(step("again", 5)) << app.out();
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(alarms); })) << app.out();
    ASSERT_TRUE(step("resent", 6)) << app.out();
    centred("shown again");
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowUpBeforeTheWindowManager, testing::Values("openbox", "mutter"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string("under_") + info.param;
                         });

// A virtual X server without a window manager whose root window announces
// a work area, as a desktop's panel and window manager would: here nothing
// but the application places its windows.
class UnmanagedDisplay {
public:
    // The work area leaves out the top `panel` rows of the screen.
    UnmanagedDisplay(const std::string &size, int panel) {
        xvfb_ = vt_test::start_xvfb(&name, true, size);
        if (name.empty() || !(dpy_ = XOpenDisplay(name.c_str()))) {
            name.clear();
            return;
        }
        // What GTK reads of the window manager's hints: a window that says
        // it is the manager, the hints it supports, the desktop and its area.
        Window root = DefaultRootWindow(dpy_);
        Window check = XCreateSimpleWindow(dpy_, root, 0, 0, 1, 1, 0, 0, 0);
        set(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {(long)check});
        set(check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {(long)check});
        set(root, "_NET_SUPPORTED", XA_ATOM,
            {(long)XInternAtom(dpy_, "_NET_WORKAREA", False), (long)XInternAtom(dpy_, "_NET_CURRENT_DESKTOP", False)});
        set(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, {0});
        XWindowAttributes a;
        XGetWindowAttributes(dpy_, root, &a);
        set(root, "_NET_WORKAREA", XA_CARDINAL, {0, panel, a.width, a.height - panel});
        XSync(dpy_, False);
    }
    ~UnmanagedDisplay() {
        if (dpy_) XCloseDisplay(dpy_);
        vt_test::stop_xvfb(xvfb_);
    }
    UnmanagedDisplay(const UnmanagedDisplay &) = delete;
    UnmanagedDisplay &operator=(const UnmanagedDisplay &) = delete;
    // The mapped top-level window with this title, 0 when none.
    Window find(Screen &screen, const std::string &title) {
        Window root, parent, *children = nullptr, found = 0;
        unsigned n = 0;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n))
            for (unsigned i = 0; i < n; i++)
                if (screen.title(children[i]) == title && screen.viewable(children[i])) found = children[i];
        if (children) XFree(children);
        return found;
    }
    std::string name;

private:
    void set(Window w, const char *property, Atom type, std::vector<long> values) {
        XChangeProperty(dpy_, w, XInternAtom(dpy_, property, False), type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(values.data()), (int)values.size());
    }
    pid_t xvfb_ = -1;
    Display *dpy_ = nullptr;
};

// Where no window manager moves windows, the application's own placing is
// all there is: on an 800 x 500 screen whose top 200 rows a panel keeps, the
// settings window, higher than the 300 rows left, comes up with its top
// edge on the work area's, not under the panel, and inside it across.
TEST_F(AlarmWindowApp, AWindowHigherThanTheWorkAreaComesUpAtItsTopWhereNoWindowManagerPlacesIt) {
    seed();
    UnmanagedDisplay x("800x500", 200);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const Screen::Rect area = screen.workArea();
    ASSERT_EQ(200, area.y);
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=cmd:5015;" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window w = 0;
    Screen::Rect f;
    const bool placed = vt_test::wait_for([&] {
        w = x.find(screen, "Vantrel Configuration");
        if (!w) return false;
        f = screen.frame(w);
        return f.y == area.y;
    });
    EXPECT_TRUE(placed) << (w ? "" : "not on the screen: ") << "frame " << f.x << "," << f.y << " " << f.w << "x"
                        << f.h << ", work area " << area.x << "," << area.y << " " << area.w << "x" << area.h;
    EXPECT_GT(f.h, area.h) << "the window is higher than the work area";
    EXPECT_GE(f.x, area.x);
    EXPECT_LE(f.x + f.w, area.x + area.w);
    checkedThenQuit(app);
}

// The settings window floats while, and only while, one of the
// application's own floating windows is on the screen: it comes up above
// such a window, and goes on floating until the last of them has gone (set
// off top, closed). An iconised window is not on the screen.
struct SettingsFloat {
    const char *what;
    std::string frames;   // the instrument windows of the configuration
    std::string before;   // steps before the settings window is asked for
    const char *under;    // the floating window it comes up above (nullptr: none)
    const char *iconise;  // a window the sailor iconises before asking for it
    std::string change;   // steps once it is up
    const char *ends;     // the window the change takes off the screen or out of floating
    bool close;           // the sailor closes that window with its close box
    bool floats;          // the settings window floats afterwards
};
void PrintTo(const SettingsFloat &c, std::ostream *os) { *os << c.what; }

const SettingsFloat kSettingsFloats[] = {
    {"iconised_on_top_instrument_window", kOnTopInstrument, "", nullptr, kWind, "", nullptr, false, false},
    {"about_box_closed_while_the_alarm_window_floats", "", "cmd:5016;", "Alarms", nullptr, "cmd:5014;",
     "About Vantrel", true, true},
    {"terminal_closed_while_the_alarm_window_floats", "", "cmd:5016;", "Alarms", nullptr, "cmd:5017;", kTerminal,
     true, true},
    {"instrument_window_set_off_top", kOnTopInstrument, "", kWind, nullptr, "menu:dial:0;menuwait;pick:Stay On Top;",
     kWind, false, false},
    {"terminal_closed", "", "cmd:5017;", kTerminal, nullptr, "", kTerminal, true, false},
    // The alarm window's Stay On Top box cleared.
    {"alarm_window_set_off_top", "", "cmd:5016;", "Alarms", nullptr, "click:11824;", "Alarms", false, false},
};

class TheSettingsWindow : public AlarmWindowApp, public testing::WithParamInterface<SettingsFloat> {};

TEST_P(TheSettingsWindow, FloatsWhileAnOwnFloatingWindowIsOnTheScreen) {
    const SettingsFloat &c = GetParam();
    seed("", 0, c.frames);
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string script =
        c.before + wait("asked") + ";cmd:5015;" + wait("up") + ";" + c.change + wait("changed") + ";ontop";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    auto floating = [&](const char *title) {
        Window w = screen.find(title);
        return w && screen.above(w);
    };
    Window under = 0;
    if (c.under) {
        ASSERT_TRUE(vt_test::wait_for([&] { return floating(c.under); })) << app.out() << app.err();
        under = screen.find(c.under);
    }
    if (c.iconise) {
        ASSERT_TRUE(vt_test::wait_for([&] { return floating(c.iconise); })) << app.out() << app.err();
        screen.iconify(screen.find(c.iconise));
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find(c.iconise) == 0; }));
    }
    go("asked");
    Window settings = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        settings = screen.find("Vantrel Configuration");
        return settings && screen.active() == settings && (!under || screen.level(settings) > screen.level(under));
    })) << "the settings window active" << (under ? " and above " : "") << (under ? c.under : "") << "\n"
        << app.out() << app.err();
    // Floating is set when the window comes up: the focus seen, so is it.
    EXPECT_EQ(under != 0, screen.above(settings)) << "floats as it comes up";
    go("up");
    if (c.ends) {
        if (c.close) {
            Window w = 0;
            ASSERT_TRUE(vt_test::wait_for([&] { return (w = screen.find(c.ends)) != 0; }));
            screen.close(w);
            ASSERT_TRUE(vt_test::wait_for([&] { return screen.find(c.ends) == 0; }));
        } else {
            ASSERT_TRUE(vt_test::wait_for([&] { return !floating(c.ends); }));
        }
    }
    // What the application keeps on top once it has seen the change.
    go("changed");
    ASSERT_TRUE(app.waitOutput("vantrel-test: ontop")) << app.out();
    const std::string ontop = reported(app.out(), "ontop");
    EXPECT_EQ(c.floats, ontop.find("Vantrel Configuration") != std::string::npos) << "on top: " << ontop;
    if (c.floats) {
        EXPECT_TRUE(screen.above(settings));
        EXPECT_GT(screen.level(settings), screen.level(under)) << "above " << c.under;
    } else {
        EXPECT_TRUE(vt_test::wait_for([&] { return !screen.above(settings); }))
            << "the settings window floats on";
    }
    screen.shot(std::string("settings_float_") + c.what + ".png");
    quit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheSettingsWindow, testing::ValuesIn(kSettingsFloats),
                         [](const testing::TestParamInfo<SettingsFloat> &info) { return std::string(info.param.what); });

// The title bar of a window, half way along, as the window manager draws it.
std::pair<int, int> titleBarOf(Screen &screen, Window w) {
    const Screen::Rect f = screen.frame(w);
    return {f.x + f.w / 2, f.y + (screen.origin(w).second - f.y) / 2};
}

// A window the sailor asks for comes up in front of every window, with the
// keyboard, and painted, whatever window was in front: another program's
// window that has the keyboard, an ordinary instrument window over the
// middle of the screen, the application's small control window, or a
// floating window of the application's own. It floats when it floats of its
// own (About, the terminal, the alarm window) or while a floating window of
// the application is on the screen, and then only: as the window manager
// has it once it has answered every request. One start per case.
struct InFront {
    const char *what;
    const char *front;  // in front before: "other" (program), "instrument", "control" (window), "floating"
    std::string open;   // the steps that ask for the window
    const char *title;
    bool floats;
    const char *wm = "openbox";
    std::string act = "";  // the sailor's act that asks for it, when not the steps: "key:<keys>", "menu:<item>"
    std::string frames = "";  // the instrument windows, when not as `front` has them
};
void PrintTo(const InFront &c, std::ostream *os) { *os << c.what; }

const std::string kOrdinaryInstrument = "<CFrameSet><CDialFrame name=\"Wind\" geometry=\"300:200:700:420:0:0\" "
                                        "ontop=\"no\"/></CFrameSet>";

const std::string kCornerInstrument = "<CFrameSet><CDialFrame name=\"Wind\" geometry=\"40:40:400:300:0:0\" "
                                      "ontop=\"no\"/></CFrameSet>";

const InFront kInFront[] = {
    {"settings_over_another_program", "other", "cmd:5015", "Vantrel Configuration", false},
    {"settings_over_an_instrument_window", "instrument", "cmd:5015", "Vantrel Configuration", false},
    {"settings_over_the_control_window", "control", "cmd:5015", "Vantrel Configuration", false},
    {"settings_over_a_floating_window", "floating", "cmd:5015", "Vantrel Configuration", true},
    {"port_editor_over_another_program", "other", "cmd:5015;click:11502", "Add Port", false},
    {"about_box_over_another_program", "other", "cmd:5014", "About Vantrel", true},
    {"terminal_over_another_program", "other", "cmd:5017", kTerminal, true},
    {"alarm_window_over_another_program", "other", "cmd:5016", "Alarms", true},
    // GNOME's window manager gives the keyboard only to a request that
    // carries a time later than the sailor's click into the other program.
    {"settings_by_its_hot_key_under_mutter", "other", "", "Vantrel Configuration", false, "mutter", "key:shift+alt+c"},
    {"alarm_window_by_its_hot_key_under_mutter", "other", "", "Alarms", true, "mutter", "key:shift+alt+a"},
    {"settings_by_the_menu_under_mutter", "other", "", "Vantrel Configuration", false, "mutter", "menu:2"},
    {"settings_by_its_hot_key_under_metacity", "other", "", "Vantrel Configuration", false, "metacity",
     "key:shift+alt+c"},
    {"settings_by_its_hot_key_under_openbox", "other", "", "Vantrel Configuration", false, "openbox",
     "key:shift+alt+c"},
    // An ordinary instrument window picked in the menu, covered by another
    // program.
    {"instrument_window_from_the_menu", "other", "cmd:5018", kWind, false, "openbox", "", kCornerInstrument},
    {"instrument_window_from_the_menu_under_mutter", "other", "", kWind, false, "mutter", "menu:5",
     kCornerInstrument},
};

// The sailor's act in the application: a key typed ("key:<keys>"), or the
// item (counted from 1) of the control window's menu, opened by a right
// click on the window ("menu:<n>") and picked by its keys.
void actOn(vt_test::ManagedDisplay &x, Screen &screen, const std::string &act);

class AWindowAskedForComesUp : public AlarmWindowApp, public testing::WithParamInterface<InFront> {};

TEST_P(AWindowAskedForComesUp, InFrontOfEveryWindowWithTheKeyboardAndPainted) {
    const InFront &c = GetParam();
    const std::string front = c.front;
    seed("", 0,
         !c.frames.empty()        ? c.frames
         : front == "instrument" ? kOrdinaryInstrument
         : front == "floating"   ? kOnTopInstrument
                                 : kHiddenOnTopInstrument);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string script =
        wait("front") + ";" + (c.open.empty() ? "" : c.open + ";") + wait("checked") + ";windows";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    // Once the application's windows are up (the control window last), what
    // is in front, with the keyboard.
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    if (!c.frames.empty()) {
        // The instrument window is up before the other program covers it.
        Window dial = 0;
        ASSERT_TRUE(vt_test::wait_for([&] { return (dial = screen.find(kWind)) != 0; })) << app.out();
        ASSERT_TRUE(screen.quiet(dial));
    }
    Window before = 0;
    if (front == "other") {
        // The sailor has worked in the application before (a click into the
        // control window, on its icon): its last act there is older than the
        // click into the other program below. Its title bar first brings
        // it above an instrument window that may cover it.
        clickAt(x, titleBarOf(screen, control).first, titleBarOf(screen, control).second);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == control; }));
        ASSERT_TRUE(screen.quiet(control));
        clickAt(x, screen.origin(control).first + 12, screen.origin(control).second + screen.size(control).second / 2);
        // Over the middle of the screen; clear of the control window when
        // the sailor opens its menu.
        const Screen::Rect r =
            c.act.compare(0, 5, "menu:") == 0 ? clearOf(screen, control) : Screen::Rect{60, 60, 1160, 680};
        before = screen.plainWindow("Another program", r.x, r.y, r.w, r.h);
        // The sailor clicks into it, and its toolkit records the act.
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(before); }));
        ASSERT_TRUE(screen.quiet(before));
        clickAt(x, r.x + r.w / 2, r.y + r.h / 2);
        screen.userActed(before);
    } else {
        const char *title = front == "control" ? "Vantrel" : kWind;
        // Once it has its size (it may come up before it has it).
        ASSERT_TRUE(vt_test::wait_for([&] {
            before = screen.find(title);
            return before && screen.frame(before).w > 100;
        })) << app.out() << app.err();
        ASSERT_TRUE(screen.quiet(before));
        // The control window on its title bar (its face is a menu button);
        // an instrument window, which has no title bar, on its face.
        const Screen::Rect f = screen.frame(before);
        const std::pair<int, int> at =
            front == "control" ? titleBarOf(screen, before) : std::pair<int, int>{f.x + f.w / 2, f.y + f.h / 2};
        clickAt(x, at.first, at.second);
    }
    const bool in_front = vt_test::wait_for([&] { return screen.active() == before; });
    ASSERT_TRUE(in_front) << screen.title(before) << " in front, not " << screen.title(screen.active()) << "; "
                          << x.run("xdotool getmouselocation");
    go("front");
    if (!c.act.empty()) actOn(x, screen, c.act);
    Window asked = 0;
    const bool up = vt_test::wait_for([&] {
        asked = screen.find(c.title);
        const std::vector<Window> all = screen.stacking();
        return asked && screen.active() == asked && !all.empty() && all.back() == asked;
    });
    if (!up) screen.shot(std::string("in_front_") + c.what + ".png");
    ASSERT_TRUE(up) << c.title << (asked ? "" : " not on the screen") << " at "
                    << (asked ? screen.level(asked) : -1) << " of " << screen.stacking().size()
                    << ", the window in front before at " << screen.level(before) << ", the keyboard with "
                    << screen.title(screen.active());
    ASSERT_TRUE(screen.quiet(asked)) << "the window manager and the application answer";
    EXPECT_EQ(c.floats, screen.above(asked)) << c.title << (c.floats ? " does not float" : " floats");
    EXPECT_EQ(asked, screen.active()) << "the keyboard stays with " << c.title;
    // Painted as it comes up, with nothing over it to make it paint again.
    Screen::Paint paint;
    EXPECT_TRUE(vt_test::wait_for([&] {
        paint = screen.paint(asked);
        return paint.black < 0.98 && paint.colours >= 3;
    })) << c.title << " unpainted: " << paint.black * 100 << "% black, " << paint.colours << " colours";
    screen.shot(std::string("in_front_") + c.what + ".png");
    checkedThenQuit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AWindowAskedForComesUp, testing::ValuesIn(kInFront),
                         [](const testing::TestParamInfo<InFront> &info) { return std::string(info.param.what); });

// Holds processes (the application, the window manager) stopped for part of
// every second, as a starved machine holds them, while it lasts; each goes
// on when it ends, however the test ends.
class Stalls {
public:
    explicit Stalls(std::vector<pid_t> pids) : pids_(std::move(pids)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                for (pid_t p : pids_) kill(p, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                for (pid_t p : pids_) kill(p, SIGCONT);
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            }
        });
    }
    ~Stalls() {
        stop_ = true;
        thread_.join();
        for (pid_t p : pids_) kill(p, SIGCONT);
    }
    Stalls(const Stalls &) = delete;
    Stalls &operator=(const Stalls &) = delete;

private:
    std::vector<pid_t> pids_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The alarm window that came up by itself while the sailor types in another
// program takes the keyboard at the sailor's click on it and at nothing else:
// not a turn of the wheel over it, not a click on a menu of another program
// lying over its title bar, not a click on another program's floating window
// lying over it. Then a click on its title bar gives it the keyboard on its
// tabs: Space and Return there press no Dismiss button and acknowledge no
// alarm, Tab goes on to the first Dismiss button, and its keys work as in a
// window opened by its command: Ctrl+W closes it. Also with the application
// and the window manager stopped for part of every second from the click on
// the title bar on, as on a starved machine.
// Once the application is up, the sailor types in another program (a
// window of the test's own at `r`, or beside the control window when `r`
// is empty), having clicked into it; then the depth alarm brings the alarm
// window up above it, and the keyboard stays in the other program.
void upWhileTypingElsewhere(vt_test::ManagedDisplay &x, Screen &screen, App &app, Screen::Rect r, Window *other,
                            Window *alarms, std::atomic<int> *depth) {
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    if (r.w == 0) r = clearOf(screen, control);
    *other = screen.plainWindow("Another program", r.x, r.y, r.w, r.h);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(*other) && screen.active() == *other; }));
    ASSERT_TRUE(screen.quiet(*other));
    clickAt(x, r.x + r.w / 2, r.y + r.h / 2);
    screen.userActed(*other);
    *depth = 1;
    ASSERT_TRUE(vt_test::wait_for([&] {
        *alarms = screen.find("Alarms");
        return *alarms && screen.above(*alarms) && screen.stacking().back() == *alarms;
    })) << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(*alarms));
    ASSERT_EQ(*other, screen.active()) << "the alarm leaves the keyboard where it was";
    ASSERT_TRUE(screen.hasKeyboard(*other)) << "the alarm leaves the keyboard where it was: " << screen.keyboardText()
                                            << " (the other program's window " << *other << ")";
}

struct NoClick {
    const char *what;
    int button;          // pressed over the title bar (4, 5: the wheel); 0: none
    const char *over;    // lying over the title bar first: "menu", "window" or nothing
    const char *wm = "openbox";
    const char *keys = nullptr;  // typed into the other program instead
    bool stalled = false;        // a starved machine from the click on the title bar on
};
void PrintTo(const NoClick &c, std::ostream *os) { *os << c.what; }

// Keys a sailor types into another program, its own switch keys among them.
const char *kTypedElsewhere = "--delay 30 a b Tab Return alt+f Escape shift+Tab super ctrl+w";

const NoClick kNoClicks[] = {
    {"the_wheel", 4, nullptr},
    {"the_wheel_down", 5, nullptr},
    {"a_menu_of_another_program", 1, "menu"},
    {"a_floating_window_of_another_program", 1, "window"},
    {"keys_typed_into_another_program", 0, nullptr, "openbox", kTypedElsewhere},
    {"the_wheel_under_mutter", 4, nullptr, "mutter"},
    {"a_menu_of_another_program_under_mutter", 1, "menu", "mutter"},
    {"a_floating_window_of_another_program_under_mutter", 1, "window", "mutter"},
    {"keys_typed_into_another_program_under_mutter", 0, nullptr, "mutter", kTypedElsewhere},
    {"the_wheel_stalled_under_mutter", 4, nullptr, "mutter", nullptr, true},
    {"the_wheel_stalled_under_openbox", 4, nullptr, "openbox", nullptr, true},
};

class TheAlarmWindowUpByItself : public AlarmWindowApp, public testing::WithParamInterface<NoClick> {};

TEST_P(TheAlarmWindowUpByItself, TakesTheKeyboardOnlyAtAClickOnIt) {
    const NoClick &c = GetParam();
    seedDepthAlarmAndFeed(kHiddenOnTopInstrument);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + wait("keys") + ";focused;alarms;" + wait("tab") + ";focused"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window other = 0, alarms = 0;
    upWhileTypingElsewhere(x, screen, app, {40, 40, 700, 500}, &other, &alarms, &depth_);
    if (HasFatalFailure()) return;
    const std::pair<int, int> bar = titleBarOf(screen, alarms);
    const bool over_window = c.over && std::string(c.over) == "window";
    // The other program's window in a colour of its own: it tells the window
    // on the screen as drawn.
    const unsigned long colour = 0x7a2e9c;
    Window cover = 0;
    if (c.over) {
        cover = screen.plainWindow(std::string("Over ") + c.over, bar.first - 60, bar.second - 10, 120, 60,
                                   over_window, std::string(c.over) == "menu", colour);
        // On the screen before the click: listed by the window manager is
        // not yet mapped.
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(cover); }));
    }
    // The sailor's click once what lies over the title bar is there as he
    // sees it. An alarm that comes up before the press (the data outlived
    // while the machine stood still) raises the alarm window again, above
    // the other program's window: the click is then on the alarm window, as
    // the sailor's would be. The other program's window is brought to the
    // top again, and the sailor clicks again.
    const auto end = vt_test::patience_end();
    for (bool again = c.button != 0; again;) {
        ASSERT_TRUE(std::chrono::steady_clock::now() < end) << "an alarm came up before every click";
        if (over_window) {
            // The other program's window comes to the top as its own user
            // brings it there (a window manager that prevents focus stealing
            // may map it below the window that has the keyboard): one pick
            // in a task bar brings it there and keeps it there, also when
            // a raise of the alarm window was on its way at the pick.
            screen.activateFromTaskBar(cover);
            const bool on_top = vt_test::wait_for([&] { return screen.stacking().back() == cover; });
            if (!on_top) screen.shot(std::string("alarm_not_clicked_pick_") + c.what + ".png");
            ASSERT_TRUE(on_top) << "the pick does not bring the window picked to the top";
            ASSERT_TRUE(screen.quiet(alarms));
            ASSERT_EQ(cover, screen.stacking().back()) << "the window picked is not kept at the top";
            ASSERT_TRUE(screen.framesAbove(cover).empty())
                << "above the window picked on the X server: " << screen.framesText(screen.framesAbove(cover));
        }
        ServerOrder order(x.name, screen.topLevelOf(alarms));
        ASSERT_TRUE(order.ok()) << "no XInput 2 on " << x.name;
        x.run("xdotool mousemove " + std::to_string(bar.first) + " " + std::to_string(bar.second));
        if (over_window) {
            // The pointer is over what lies on top there, as the X server
            // has it, and the screen as drawn shows it: a compositing window
            // manager gives a press to the window it has drawn there.
            bool raised = false;
            ASSERT_TRUE(vt_test::wait_for([&] {
                order.read();
                raised = order.movedBeforePress() || screen.stacking().back() != cover;
                return raised ||
                       (screen.underPointer() == screen.topLevelOf(cover) && screen.drawnOnTop(cover, colour));
            })) << "the window over the title bar is not drawn on top; "
                << x.run("xdotool getmouselocation");
            if (raised) continue;
        }
        x.run("xdotool click " + std::to_string(c.button));
        ASSERT_TRUE(screen.quiet(alarms));
        order.read();
        ASSERT_TRUE(order.pressed()) << "the X server saw no press";
        again = over_window && order.movedBeforePress();
    }
    if (c.keys) x.run(std::string("xdotool key ") + c.keys);
    // The menu closes with its item's click, as a menu does.
    if (c.over && std::string(c.over) == "menu") screen.unmap(cover);
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_NE(alarms, screen.active()) << "the alarm window took the keyboard";
    EXPECT_FALSE(screen.hasKeyboard(alarms)) << "the alarm window took the keyboard: " << screen.keyboardText()
                                             << " (the alarm window " << alarms << ")";
    screen.shot(std::string("alarm_not_clicked_") + c.what + ".png");
    if (cover) screen.unmap(cover);
    // A click on its title bar gives it the keyboard, and its keys work.
    // Not where the click before was: two at one place are a double click
    // on the title bar, which a window manager may take for another act.
    ASSERT_TRUE(screen.quiet(alarms));
    std::unique_ptr<Stalls> stalls;
    if (c.stalled) stalls = std::make_unique<Stalls>(std::vector<pid_t>{app.pid(), x.managerPid()});
    clickAt(x, bar.first - 150, bar.second);
    const bool clicked = vt_test::wait_for([&] { return screen.active() == alarms; });
    if (!clicked) screen.shot(std::string("alarm_clicked_") + c.what + ".png");
    ASSERT_TRUE(clicked) << "the click gives it the keyboard; it is with " << screen.title(screen.active()) << ", "
                         << screen.keyboardText() << " (the alarm window " << alarms << ")";
    ASSERT_TRUE(screen.quiet(alarms));
    // The keys of a button, pressed before the sailor has looked: the
    // keyboard is on the tabs, and no alarm is acknowledged.
    x.run("xdotool key --delay 40 space Return space");
    ASSERT_TRUE(screen.quiet(alarms));
    go("keys");
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarms")) << app.out();
    EXPECT_EQ(11800, numbers(app.out(), "focused").at(0)) << "the keyboard is on the tabs: " << app.out();
    const std::vector<int> flags = numbers(app.out(), "alarms");
    ASSERT_EQ(6u, flags.size()) << app.out();
    const char *names[] = {"arrival", "depth", "anchor", "XTE", "CPA", "data"};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(0, flags[i] & 0xC) << names[i] << " alarm acknowledged by a key (flags " << flags[i] << ")";
    EXPECT_TRUE(flags[1] & 0x2) << "the depth alarm sounds on (flags " << flags[1] << ")";
    // Tab moves the keyboard to the first Dismiss button, as the sailor
    // moves there on purpose.
    x.run("xdotool key Tab");
    ASSERT_TRUE(screen.quiet(alarms));
    const size_t first = app.out().find("vantrel-test: focused ");
    go("tab");
    ASSERT_TRUE(vt_test::wait_for([&] { return app.out().rfind("vantrel-test: focused ") != first; })) << app.out();
    EXPECT_EQ(kGroups[0].dismiss, numbers(app.out(), "focused").at(0))
        << "Tab moves to the Arrival alarm's Dismiss button";
    x.run("xdotool key ctrl+w");
    EXPECT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; })) << "Ctrl+W closes the alarm window";
    stalls.reset();
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowUpByItself, testing::ValuesIn(kNoClicks),
                         [](const testing::TestParamInfo<NoClick> &info) { return std::string(info.param.what); });

// The sailor's other ways to an alarm window that came up by itself while he
// typed in another program each give it the keyboard, under openbox and
// under GNOME's window manager: the alarm's own key and the menu's Alarms
// (which bring it up, not put it away, while the alarm waits to be seen),
// the window manager's switch (Alt+Tab) and a task bar's request. Then its
// keys work: Ctrl+W closes it.
struct SailorsAct {
    const char *what;
    const char *act;  // "key:<keys>", "menu:<n>", "switch", "task_bar"
    const char *wm;
};
void PrintTo(const SailorsAct &c, std::ostream *os) { *os << c.what; }

const SailorsAct kSailorsActs[] = {
    {"its_hot_key", "key:shift+alt+a", "openbox"},
    {"the_menus_alarms", "menu:3", "openbox"},
    {"alt_tab", "switch", "openbox"},
    {"a_task_bar", "task_bar", "openbox"},
    {"its_hot_key_under_mutter", "key:shift+alt+a", "mutter"},
    {"the_menus_alarms_under_mutter", "menu:3", "mutter"},
    {"alt_tab_under_mutter", "switch", "mutter"},
    {"a_task_bar_under_mutter", "task_bar", "mutter"},
};

class AnAlarmWindowUpByItself : public AlarmWindowApp, public testing::WithParamInterface<SailorsAct> {};

TEST_P(AnAlarmWindowUpByItself, TakesTheKeyboardAtEachWayTheSailorGoesToIt) {
    const SailorsAct &c = GetParam();
    const std::string act = c.act;
    seedDepthAlarmAndFeed(kHiddenOnTopInstrument);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window other = 0, alarms = 0;
    upWhileTypingElsewhere(x, screen, app, {}, &other, &alarms, &depth_);
    if (HasFatalFailure()) return;
    if (act == "switch" && x.wm_name == "openbox") {
        // Openbox's switch goes through the windows in the order they last
        // had the keyboard, a window that came up without it right after the
        // one that had it. The sailor looks at the control window, then goes
        // on typing in his program: the switch goes to the control window,
        // then to the alarm window.
        const Window control = screen.find("Vantrel");
        clickAt(x, titleBarOf(screen, control).first, titleBarOf(screen, control).second);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == control; }));
        // Into his program beside the alarm window, not on it.
        const std::pair<int, int> o = screen.origin(other);
        x.run("xdotool mousemove " + std::to_string(o.first + 20) + " " + std::to_string(o.second + 20));
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.underPointer() == screen.topLevelOf(other); }));
        x.run("xdotool click 1");
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == other; }));
        screen.userActed(other);
        ASSERT_TRUE(screen.quiet(alarms));
        ASSERT_TRUE(screen.hasKeyboard(other)) << "the alarm window took the keyboard: " << screen.keyboardText()
                                               << " (the other program's window " << other << ")";
        // As a hand types it: Alt down, then each Tab once openbox's switch
        // has moved on, then Alt up. Openbox ends its switch at Alt's
        // release and offers the alarm window the keyboard with the time of
        // the release, not of a Tab.
        x.run("xdotool keydown alt");
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.keyDown(XK_Alt_L); }));
        x.run("xdotool key Tab");
        const bool at_control = vt_test::wait_for([&] { return screen.switchAt(control); });
        if (!at_control) screen.shot(std::string("alarm_switch_") + c.what + ".png");
        ASSERT_TRUE(at_control) << "the first Tab is not at the control window";
        x.run("xdotool key Tab");
        const bool at_alarms = vt_test::wait_for([&] { return screen.switchAt(alarms); });
        if (!at_alarms) screen.shot(std::string("alarm_switch_") + c.what + ".png");
        ASSERT_TRUE(at_alarms) << "the second Tab is not at the alarm window";
        x.run("xdotool keyup alt");
    } else if (act == "switch") {
        // The window manager's switch goes to the next window in its order;
        // the sailor goes on until it is the alarm window, as he would. Each
        // switch is the sailor's.
        for (int i = 0; i < 6 && screen.active() != alarms; i++) {
            x.run("xdotool keydown alt key Tab keyup alt");
            ASSERT_TRUE(screen.quiet(alarms));
        }
    } else if (act == "task_bar") {
        screen.activateFromTaskBar(alarms);
    } else {
        actOn(x, screen, act);
    }
    const bool took = vt_test::wait_for([&] { return screen.active() == alarms && screen.hasKeyboard(alarms); });
    if (!took) screen.shot(std::string("alarm_reached_") + c.what + ".png");
    ASSERT_TRUE(took) << "the keyboard with " << screen.title(screen.active()) << ", " << screen.keyboardText()
                      << " (the alarm window " << alarms << ")";
    EXPECT_NE(0u, screen.find("Alarms")) << "the alarm window was put away";
    ASSERT_TRUE(screen.quiet(alarms));
    x.run("xdotool key ctrl+w");
    EXPECT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; })) << "Ctrl+W closes the alarm window";
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AnAlarmWindowUpByItself, testing::ValuesIn(kSailorsActs),
                         [](const testing::TestParamInfo<SailorsAct> &info) { return std::string(info.param.what); });

// The sailor works in a window of the application's when an alarm brings
// the alarm window up by itself: a window he opened by its hot key and
// clicked into, or picked with a click in the control window's menu, or the
// menu itself, left open on the control window. The alarm window comes up
// floating, and the keyboard stays where the sailor works: the window
// manager's focus on it, and a key he types there works there (Ctrl+W
// closes the settings window or the terminal, Return closes About), not in
// the alarm window. The toolkit asks the window manager for the alarm
// window with the time of the sailor's last click in one of the
// application's windows; a window manager that prevents focus stealing
// grants it, and offers the alarm window the keyboard with that click's
// time.
struct WorkedIn {
    const char *what;
    const char *wm;
    const char *open;   // the sailor's act: "key:<keys>", "pick:<label>" (a click on that item
                        // of the control window's menu), or "popup" (the menu left open)
    const char *title;  // the window he works in
    bool click;         // a click into the settings window's tab row after
    const char *keys;   // typed there once the alarm window is up; closes it
};
void PrintTo(const WorkedIn &c, std::ostream *os) { *os << c.what; }

const char *kSettings = "Vantrel Configuration";

const WorkedIn kWorkedIn[] = {
    {"settings_by_its_hot_key_clicked_under_mutter", "mutter", "key:shift+alt+c", kSettings, true, "ctrl+w"},
    {"settings_by_its_hot_key_clicked_under_metacity", "metacity", "key:shift+alt+c", kSettings, true, "ctrl+w"},
    {"settings_by_its_hot_key_clicked_under_openbox", "openbox", "key:shift+alt+c", kSettings, true, "ctrl+w"},
    {"settings_from_the_menu_under_mutter", "mutter", "pick:Configure", kSettings, false, "ctrl+w"},
    {"terminal_from_the_menu_under_mutter", "mutter", "pick:NMEA Terminal", kTerminal, false, "ctrl+w"},
    {"about_box_from_the_menu_under_mutter", "mutter", "pick:About", "About Vantrel", false, "Return"},
    {"the_menu_open_under_mutter", "mutter", "popup", "Vantrel", false, nullptr},
    {"the_menu_open_under_metacity", "metacity", "popup", "Vantrel", false, nullptr},
};

// Where the item of the open popup menu with this label lies on the screen,
// from the "menuitem" lines the application reported: its middle.
std::pair<int, int> menuItemAt(const std::string &out, const std::string &label) {
    const std::string key = "vantrel-test: menuitem ", end = " \"" + label + "\"\n";
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        const size_t eol = out.find('\n', at);
        if (eol == std::string::npos || out.compare(eol - end.size() + 1, end.size(), end) != 0) continue;
        std::istringstream in(out.substr(at + key.size(), eol - at - key.size()));
        int x = 0, y = 0, w = 0, h = 0;
        if (in >> x >> y >> w >> h) return {x + w / 2, y + h / 2};
    }
    return {-1, -1};
}

class TheAlarmWindowUpByItselfBesideOurs : public AlarmWindowApp, public testing::WithParamInterface<WorkedIn> {};

TEST_P(TheAlarmWindowUpByItselfBesideOurs, LeavesTheKeyboardWithTheWindowTheSailorWorksIn) {
    const WorkedIn &c = GetParam();
    const std::string open = c.open;
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const bool menu = open.compare(0, 4, "key:") != 0;
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + std::string(menu ? "menuwait;menuitems;" : "") + wait("opened") +
                       ";tabs:11901;" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    if (menu) {
        // The control window has the keyboard (a click on its title bar),
        // then its menu comes up at a right click on its face, left of its
        // button.
        clickAt(x, titleBarOf(screen, control).first, titleBarOf(screen, control).second);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == control; }));
        // The window manager done with the click (mutter holds the pointer
        // from a title bar's press to its release, a move maybe begun).
        ASSERT_TRUE(screen.settled());
        const std::pair<int, int> o = screen.origin(control);
        x.run("xdotool mousemove " + std::to_string(o.first + 12) + " " +
              std::to_string(o.second + screen.size(control).second / 2) + " click 3");
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.popupMenuUp(); })) << "no menu came up";
        ASSERT_TRUE(app.waitOutput("vantrel-test: menuitem ")) << app.out();
    }
    Window worked = 0;
    if (open == "popup") {
        worked = control;
    } else {
        if (menu) {
            std::pair<int, int> item;
            ASSERT_TRUE(vt_test::wait_for([&] { return (item = menuItemAt(app.out(), open.substr(5))).first >= 0; }))
                << "no item " << open.substr(5) << " in the menu\n"
                << app.out();
            clickAt(x, item.first, item.second);
        } else {
            actOn(x, screen, open);
        }
        ASSERT_TRUE(vt_test::wait_for([&] {
            worked = screen.find(c.title);
            return worked && screen.active() == worked;
        })) << c.title << " has not the keyboard\n"
            << app.out() << app.err();
    }
    ASSERT_TRUE(screen.quiet(worked));
    go("opened");
    if (c.click) {
        // The first tab, the page shown: the click changes nothing but
        // where the sailor's last act was.
        ASSERT_TRUE(app.waitOutput("vantrel-test: tabs 11901 ")) << app.out();
        const std::vector<int> tabs = numbers(app.out(), "tabs");
        ASSERT_LE(5u, tabs.size()) << app.out();
        const std::pair<int, int> o = screen.origin(worked);
        clickAt(x, o.first + tabs[1] + tabs[3] / 2, o.second + tabs[2] + tabs[4] / 2);
        ASSERT_TRUE(screen.quiet(worked));
        ASSERT_EQ(worked, screen.active()) << "the click in the tab row took the keyboard from it";
    }
    depth_ = 1;
    // On the screen, floating: the window manager has taken it, and the
    // toolkit's requests made as it came up, and answered them; the
    // application has had the answers, and the window manager its replies.
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.above(alarms);
    })) << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    if (open == "popup") {
        ASSERT_TRUE(screen.popupMenuUp()) << "the menu closed under the alarm";
        x.run("xdotool key Escape");
        ASSERT_TRUE(vt_test::wait_for([&] { return !screen.popupMenuUp(); }));
        ASSERT_TRUE(screen.quiet(alarms));
    }
    screen.shot(std::string("alarm_beside_ours_") + c.what + ".png");
    EXPECT_EQ(worked, screen.active()) << "the keyboard is with " << screen.title(screen.active());
    ASSERT_TRUE(screen.hasKeyboard(worked) && !screen.hasKeyboard(alarms))
        << "the keyboard left " << c.title << ": " << screen.keyboardText() << " (" << c.title << " " << worked
        << ", the alarm window " << alarms << ")";
    if (c.keys) {
        x.run(std::string("xdotool key ") + c.keys);
        EXPECT_TRUE(vt_test::wait_for([&] { return screen.find(c.title) == 0; }))
            << c.keys << " did not close " << c.title;
        ASSERT_TRUE(screen.quiet(control));
        EXPECT_NE(0u, screen.find("Alarms")) << c.keys << " closed the alarm window";
    }
    checkedThenQuit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowUpByItselfBesideOurs, testing::ValuesIn(kWorkedIn),
                         [](const testing::TestParamInfo<WorkedIn> &info) { return std::string(info.param.what); });

// The changes of an X window's WM_STATE since this was made, as the X server
// reports them, on a connection of its own: each is the window manager's
// act on the window's state, whatever the state is by the time it is read.
class WmStateChanges {
public:
    WmStateChanges(const std::string &display, Window w) : dpy_(XOpenDisplay(display.c_str())), w_(w) {
        if (!dpy_) return;
        state_ = XInternAtom(dpy_, "WM_STATE", False);
        XSelectInput(dpy_, w_, PropertyChangeMask);
        XSync(dpy_, False);
    }
    ~WmStateChanges() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    int count() {
        if (!dpy_) return 0;
        XSync(dpy_, False);
        XEvent e;
        while (XCheckTypedWindowEvent(dpy_, w_, PropertyNotify, &e))
            if (e.xproperty.atom == state_) count_++;
        return count_;
    }

private:
    Display *dpy_;
    Window w_;
    Atom state_ = 0;
    int count_ = 0;
};

// The alarm window that came up by itself, its alarm gone, iconised by the
// sailor: as a task bar or pager asks the window manager (openbox, GNOME's
// metacity), or with the iconify button of its title bar (openbox; GNOME's
// window managers give the alarm window none). The window stays iconic once
// the window manager and the application are done with the sailor's act,
// and the next alarm brings it back as it was: at its laid-out size (the
// size the application reports, as the X server has the client window),
// its frame where it stood, at the top of the stacking and floating, and
// the keyboard where it was. One start per row.
// With the window manager held up when the alarm comes (a starved machine),
// the application handles the alarm while the window is still iconic, and
// the news of its restoring comes only once the window manager goes on: the
// alarm's layout and the fitting of its rows are done before that, every
// time.
struct Iconised {
    const char *what;
    const char *wm;
    bool button;        // the title bar's iconify button, else a task bar's request
    bool held = false;  // the window manager held from before the alarm until the application has handled it
};
void PrintTo(const Iconised &c, std::ostream *os) { *os << c.what; }

const Iconised kIconised[] = {
    {"by_a_task_bar_under_openbox", "openbox", false},
    {"by_a_task_bar_under_metacity", "metacity", false},
    {"by_its_iconify_button_under_openbox", "openbox", true},
    {"by_a_task_bar_under_openbox_the_alarm_handled_while_the_window_manager_is_held", "openbox", false, true},
    {"by_a_task_bar_under_metacity_the_alarm_handled_while_the_window_manager_is_held", "metacity", false, true},
    {"by_its_iconify_button_under_openbox_the_alarm_handled_while_the_window_manager_is_held", "openbox", true, true},
};

class TheAlarmWindowTheSailorIconised : public AlarmWindowApp, public testing::WithParamInterface<Iconised> {};

TEST_P(TheAlarmWindowTheSailorIconised, StaysSoAndComesBackAsItWasAtTheNextAlarm) {
    const Iconised &c = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string size = "size:" + std::to_string(kAlarmFrame);
    // Held: the window's size as the application has it once it has handled
    // the alarm and all that its handling posted.
    const std::string alarm = c.held ? "alarmstate:1:1;" + size + ";" : std::string();
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + wait("deep") + ";alarmstate:1:0;" + size + ";" + alarm + wait("back") +
                       ";" + size + ";" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window other = 0, alarms = 0;
    upWhileTypingElsewhere(x, screen, app, {}, &other, &alarms, &depth_);
    if (HasFatalFailure()) return;
    // The depth comes back and the alarm goes; the window stays at its
    // laid-out size.
    depth_ = 10;
    go("deep");
    const std::string reported = "vantrel-test: size " + std::to_string(kAlarmFrame) + " ";
    ASSERT_TRUE(app.waitOutput(reported)) << app.out();
    const Placed laid = placed(app.out(), kAlarmFrame);
    ASSERT_TRUE(laid.found) << app.out();
    ASSERT_EQ(std::make_pair(laid.fit_w, laid.fit_h), std::make_pair(laid.w, laid.h)) << app.out();
    ASSERT_TRUE(screen.quiet(alarms));
    const std::pair<int, int> client = screen.size(alarms);
    ASSERT_EQ(std::make_pair(laid.w, laid.h), client) << "as the X server has it";
    const Screen::Rect before = screen.frame(alarms);
    // The sailor iconises it. The window manager has acted on that once it
    // has changed the window's WM_STATE: iconic and off the screen, or (a
    // second change) back again; the state then stays as it is once the
    // window manager and the application have handled all that came of it.
    WmStateChanges changes(x.name, alarms);
    if (c.button) {
        const std::pair<int, int> button = screen.iconifyButton(alarms);
        ASSERT_NE(-1, button.first) << "no iconify button on the title bar";
        clickAt(x, button.first, button.second);
    } else {
        screen.iconify(alarms);
    }
    ASSERT_TRUE(vt_test::wait_for([&] {
        return changes.count() >= 2 || (changes.count() == 1 && screen.iconic(alarms) && !screen.viewable(alarms));
    })) << "the window manager did not iconise the window";
    ASSERT_TRUE(screen.quiet(alarms));
    const bool stayed = screen.iconic(alarms) && !screen.viewable(alarms);
    if (!stayed) screen.shot(std::string("alarm_iconised_") + c.what + ".png");
    EXPECT_TRUE(stayed) << "the iconised window came back by itself: "
                        << (screen.iconic(alarms) ? "iconic" : "not iconic") << ", "
                        << (screen.viewable(alarms) ? "on the screen" : "off the screen");
    const Window had = screen.active();
    const pid_t wm = x.managerPid();
    // Going on however the test ends: a stopped process would not end.
    std::unique_ptr<const pid_t, void (*)(const pid_t *)> resume(nullptr, [](const pid_t *p) { kill(*p, SIGCONT); });
    if (c.held) {
        ASSERT_EQ(0, kill(wm, SIGSTOP));
        resume.reset(&wm);
    }
    // The next alarm brings it back, once the window manager has grown its
    // frame out again.
    depth_ = 1;
    if (c.held) {
        ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 1")) << app.out() << app.err();
        ASSERT_TRUE(vt_test::wait_for([&] {
            const std::string out = app.out();
            return out.find(reported, out.find("vantrel-test: alarm 1 1")) != std::string::npos;
        })) << app.out();
        // Handled while the toolkit still took the window for iconised: it
        // had no client area then.
        const Placed handled = placed(app.out(), kAlarmFrame);
        ASSERT_EQ(std::make_pair(0, 0), std::make_pair(handled.w, handled.h))
            << "the window was restored before the alarm was handled\n"
            << app.out();
        resume.reset();
    }
    const bool up = vt_test::wait_for([&] {
        return screen.viewable(alarms) && screen.above(alarms) && screen.stacking().back() == alarms &&
               screen.frameWhole(alarms);
    });
    ASSERT_TRUE(screen.quiet(alarms));
    const Screen::Rect after = screen.frame(alarms);
    const bool as_it_was = up && screen.size(alarms) == client && after.x == before.x && after.y == before.y &&
                           after.w == before.w && after.h == before.h;
    if (!as_it_was) screen.shot(std::string("alarm_back_") + c.what + ".png");
    EXPECT_TRUE(up) << "the alarm brings the window up, floating, at the top\n" << app.out() << app.err();
    EXPECT_EQ(client, screen.size(alarms)) << "the client window at its laid-out size";
    EXPECT_EQ(std::make_pair(before.x, before.y), std::make_pair(after.x, after.y)) << "the frame where it stood";
    EXPECT_EQ(std::make_pair(before.w, before.h), std::make_pair(after.w, after.h)) << "the frame's size";
    EXPECT_EQ(alarms, screen.stacking().back()) << "at the top of the window manager's stacking";
    EXPECT_EQ(screen.topLevelOf(alarms), screen.topOfTheServersStack()) << "at the top of the X server's stacking";
    EXPECT_TRUE(screen.above(alarms)) << "floating";
    EXPECT_NE(alarms, screen.active()) << "the alarm window took the keyboard";
    EXPECT_EQ(had, screen.active()) << "the keyboard stays with " << screen.title(had) << ", not "
                                    << screen.title(screen.active());
    EXPECT_FALSE(screen.hasKeyboard(alarms)) << "the alarm window took the keyboard: " << screen.keyboardText()
                                             << " (the alarm window " << alarms << ")";
    // The application's own size of the window is its laid-out one too.
    const size_t first = app.out().rfind(reported);
    go("back");
    ASSERT_TRUE(vt_test::wait_for([&] { return app.out().rfind(reported) != first; })) << app.out();
    const Placed back = placed(app.out(), kAlarmFrame);
    EXPECT_EQ(std::make_pair(laid.w, laid.h), std::make_pair(back.w, back.h)) << app.out();
    EXPECT_EQ(std::make_pair(back.fit_w, back.fit_h), std::make_pair(back.w, back.h)) << app.out();
    checkedThenQuit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowTheSailorIconised, testing::ValuesIn(kIconised),
                         [](const testing::TestParamInfo<Iconised> &info) { return std::string(info.param.what); });

// An instrument window's layer is the window manager's, however the window
// comes up: kept on top, closed with its close box and shown again from the
// menu (the window manager drops the state of a window it withdraws), it
// floats again; an ordinary one set on top from its own menu floats at once.
struct InstrumentLayer {
    const char *what;
    std::string frames;
    bool close_first;   // closed with its close box, then shown again
    std::string steps;  // what the sailor does once it is up (and closed)
};
void PrintTo(const InstrumentLayer &c, std::ostream *os) { *os << c.what; }

const InstrumentLayer kInstrumentLayers[] = {
    {"on_top_closed_and_shown_from_the_menu", kOnTopInstrument, true, "cmd:5018"},
    {"ordinary_set_on_top_from_its_menu", kOrdinaryInstrument, false, "menu:dial:0;menuwait;pick:Stay On Top"},
};

class AnInstrumentWindow : public AlarmWindowApp, public testing::WithParamInterface<InstrumentLayer> {};

TEST_P(AnInstrumentWindow, FloatsAsTheWindowManagerHasItWheneverItIsOnTop) {
    const InstrumentLayer &c = GetParam();
    seed("", 0, c.frames);
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + wait("ready") + ";" + c.steps + ";" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window dial = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (dial = screen.find(kWind)) != 0; })) << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(dial));
    if (c.close_first) {
        ASSERT_TRUE(screen.above(dial));
        screen.close(dial);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find(kWind) == 0; }));
        ASSERT_TRUE(screen.settled());
    } else {
        ASSERT_FALSE(screen.above(dial));
    }
    go("ready");
    ASSERT_TRUE(vt_test::wait_for([&] {
        dial = screen.find(kWind);
        return dial && screen.above(dial);
    })) << kWind << (dial ? " does not float" : " not on the screen") << "\n"
        << app.out() << app.err();
    checkedThenQuit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AnInstrumentWindow, testing::ValuesIn(kInstrumentLayers),
                         [](const testing::TestParamInfo<InstrumentLayer> &info) { return std::string(info.param.what); });



// The control window (the application's menu where the desktop has no
// tray) comes up where no window of the application's own covers it, on a
// first start and while an alarm is up, whatever the window manager's own
// placing: once the window manager and the application are done with their
// windows coming up, no window of ours stacked above it overlaps its frame,
// the frame lies inside the work area, and the sailor's click on its face
// reaches it (gives it the keyboard). A first start (the agreement asked
// for and accepted) has the built-in "Default" instrument window, kept on
// top at the screen's top-left corner; the other rows seed the same window
// and a depth alarm that is up from the start (its window centred on the
// screen, down into the bottom corners of a smaller screen with a panel), or
// instrument windows kept on top in both bottom corners. One start per row.
struct ControlSpot {
    const char *what;
    const char *wm;
    const char *size;     // the screen
    int panel;            // rows a panel keeps along the screen's bottom edge (0: none)
    bool first_start;     // an empty HOME, else a seeded configuration
    std::string frames;   // the seeded instrument windows
    bool alarm;           // the seeded depth alarm is up from the start
    std::vector<const char *> ours;  // the windows of ours that come up besides it
};
void PrintTo(const ControlSpot &c, std::ostream *os) { *os << c.what; }

// The built-in instrument window of a first start, as its defaults have it.
const std::string kDefaultInstrument = "<CFrameSet><CDialFrame name=\"Default\" geometry=\"0:0:430:190:0:0\" "
                                       "ontop=\"yes\"/></CFrameSet>";
// Kept on top in the screen's bottom-right and bottom-left corners.
const std::string kLowCornerInstruments =
    "<CFrameSet><CDialFrame name=\"Wind\" geometry=\"880:560:400:240:0:0\" ontop=\"yes\"/>"
    "<CDialFrame name=\"Depth\" geometry=\"0:560:400:240:0:0\" ontop=\"yes\"/></CFrameSet>";
const char *kDefault = "Vantrel - Default [0]";

const ControlSpot kControlSpots[] = {
    {"first_start_under_openbox", "openbox", "1280x800", 0, true, "", false, {kDefault}},
    {"first_start_under_mutter", "mutter", "1280x800", 0, true, "", false, {kDefault}},
    {"first_start_under_metacity", "metacity", "1280x800", 0, true, "", false, {kDefault}},
    {"an_alarm_under_openbox", "openbox", "1280x800", 0, false, kDefaultInstrument, true, {kDefault, "Alarms"}},
    {"an_alarm_under_mutter", "mutter", "1280x800", 0, false, kDefaultInstrument, true, {kDefault, "Alarms"}},
    {"an_alarm_under_metacity", "metacity", "1280x800", 0, false, kDefaultInstrument, true, {kDefault, "Alarms"}},
    // The centred alarm window reaches down into the bottom corners here.
    {"an_alarm_on_a_smaller_screen_with_a_panel_under_openbox", "openbox", "1024x800", 64, false,
     kDefaultInstrument, true, {kDefault, "Alarms"}},
    {"an_alarm_on_a_smaller_screen_with_a_panel_under_mutter", "mutter", "1024x800", 64, false, kDefaultInstrument,
     true, {kDefault, "Alarms"}},
    {"instruments_in_the_low_corners_under_openbox", "openbox", "1280x800", 0, false, kLowCornerInstruments, false,
     {"Vantrel - Wind [0]", "Vantrel - Depth [1]"}},
    {"instruments_in_the_low_corners_under_mutter", "mutter", "1280x800", 0, false, kLowCornerInstruments, false,
     {"Vantrel - Wind [0]", "Vantrel - Depth [1]"}},
};

class TheControlWindow : public AlarmWindowApp, public testing::WithParamInterface<ControlSpot> {};

TEST_P(TheControlWindow, ComesUpWhereNoWindowOfOursCoversIt) {
    const ControlSpot &c = GetParam();
    if (!c.first_start) {
        if (c.alarm) {
            seedDepthAlarmAndFeed(c.frames);
            depth_ = 1;
        } else {
            seed("", 0, c.frames);
        }
    }
    vt_test::ManagedDisplay x(c.size, c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::pair<int, int> size = screen.screenSize();
    Screen::Rect area;
    if (c.panel) {
        screen.bottomPanel(c.panel);
        int polls = 0;
        ASSERT_TRUE(vt_test::wait_for([&] {
            area = screen.workArea();
            if (area.h != size.second - c.panel && ++polls % 100 == 0) screen.panelAgain();
            return area.h == size.second - c.panel;
        })) << "the window manager keeps the panel's room: work area " << area.x << "," << area.y << " " << area.w
            << "x" << area.h;
    }
    // What the application does as its windows come up it has done when a
    // later step of its script runs, and what it asked of the window manager
    // then has reached the X server when a still later step runs.
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + wait("up") + ";windows;" + wait("sent") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    EXPECT_EQ(c.first_start, app.out().find("vantrel-test: dialog") != std::string::npos)
        << "the agreement asked for on a first start only\n"
        << app.out();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        if (!(control = screen.find("Vantrel"))) return false;
        for (const char *title : c.ours)
            if (!screen.find(title)) return false;
        return true;
    })) << "the control window and " << c.ours.size() << " of ours on the screen\n"
        << app.out() << app.err();
    go("up");
    ASSERT_TRUE(app.waitOutput("vantrel-test: windows")) << app.out();
    go("sent");
    ASSERT_TRUE(vt_test::wait_for([&] {
        const std::string o = app.out();
        return o.find("vantrel-test: windows") != o.rfind("vantrel-test: windows") || app.exited();
    })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    area = screen.workArea();
    const Screen::Rect f = screen.frame(control);
    auto text = [](const Screen::Rect &r) {
        return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
    };
    screen.shot(std::string("control_window_") + c.what + ".png");
    EXPECT_TRUE(f.w > 0 && f.x >= area.x && f.y >= area.y && f.x + f.w <= area.x + area.w &&
                f.y + f.h <= area.y + area.h)
        << "the control window's frame " << text(f) << " outside the work area " << text(area);
    // Every window of ours above it (every titled window but the panel's is
    // ours) leaves its frame free.
    const int level = screen.level(control);
    int others = 0;
    bool covered = false;
    for (Window w : screen.stacking()) {
        const std::string title = screen.title(w);
        if (w == control || title.empty() || !screen.viewable(w)) continue;
        others++;
        const Screen::Rect o = screen.frame(w);
        const bool overlap = o.x < f.x + f.w && f.x < o.x + o.w && o.y < f.y + f.h && f.y < o.y + o.h;
        covered = covered || (overlap && screen.level(w) > level);
        EXPECT_FALSE(overlap && screen.level(w) > level)
            << title << " (" << text(o) << ", at " << screen.level(w) << ") covers the control window (" << text(f)
            << ", at " << level << ")";
    }
    EXPECT_EQ((int)c.ours.size(), others) << "windows of ours on the screen";
    if (!covered) {
        // The sailor's click on its face, left of its Menu button, reaches it.
        const std::pair<int, int> o = screen.origin(control);
        clickAt(x, o.first + 12, o.second + screen.size(control).second / 2);
        EXPECT_TRUE(vt_test::wait_for([&] { return screen.active() == control; }))
            << "the click on the control window went to " << screen.title(screen.active());
    }
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheControlWindow, testing::ValuesIn(kControlSpots),
                         [](const testing::TestParamInfo<ControlSpot> &info) { return std::string(info.param.what); });

// The control window's first show comes late on a busy machine: after a
// window the sailor asked for has come up and taken the keyboard (the alarm
// window opened by its command, a click into its Minimum Depth field). The
// control window then comes up as a window nobody asked for does: the
// keyboard stays where the sailor works, and the keys typed there land in
// the field, until the sailor's click on the control window gives it the
// keyboard. The start is complete ("ready") only once the control window is
// on the screen. The test holds the control window's first show until the
// alarm window has the keyboard.
struct LateControl {
    const char *what;
    const char *wm;
};
void PrintTo(const LateControl &c, std::ostream *os) { *os << c.what; }

const LateControl kLateControls[] = {{"under_openbox", "openbox"}, {"under_mutter", "mutter"}};

class TheControlWindowComingUpLate : public AlarmWindowApp, public testing::WithParamInterface<LateControl> {};

TEST_P(TheControlWindowComingUpLate, LeavesTheKeyboardWithTheWindowTheSailorWorksIn) {
    const LateControl &c = GetParam();
    seed();
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string script =
        "cmd:5016;tabs:11800;" + wait("tabbed") + ";size:11808;" + wait("typed") + ";value:11808";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_CONTROL_GATE=" + home + "/control",
                   "VANTREL_TEST_SCRIPT=" + script});
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.active() == alarms;
    })) << app.out() << app.err();
    ASSERT_TRUE(app.waitOutput("vantrel-test: tabs 11800 ")) << app.out();
    clickIntoSettingsField(x, screen, app, alarms, 11808, [&] { go("tabbed"); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(screen.quiet(alarms));
    ASSERT_EQ(alarms, screen.active());
    EXPECT_EQ(0u, screen.find("Vantrel")) << "the control window is held";
    EXPECT_EQ(std::string::npos, app.out().find("vantrel-test: ready"))
        << "ready before the control window came up\n"
        << app.out();
    go("control");
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.out() << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    screen.shot(std::string("control_window_late_") + c.what + ".png");
    EXPECT_EQ(alarms, screen.active()) << "the keyboard went to " << screen.title(screen.active());
    x.run("xdotool key --delay 40 ctrl+a BackSpace 2 period 5 Return");
    go("typed");
    ASSERT_TRUE(app.waitOutput("vantrel-test: value 11808")) << app.out();
    EXPECT_EQ("11808 \"2.5\"", reported(app.out(), "value")) << "the keys reached the field";
    // The sailor's click on its face, left of its Menu button, gives it the keyboard.
    const std::pair<int, int> face = screen.origin(control);
    clickAt(x, face.first + 12, face.second + screen.size(control).second / 2);
    EXPECT_TRUE(vt_test::wait_for([&] { return screen.active() == control; }))
        << "the click on the control window went to " << screen.title(screen.active());
    quit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheControlWindowComingUpLate, testing::ValuesIn(kLateControls),
                         [](const testing::TestParamInfo<LateControl> &info) { return std::string(info.param.what); });

// The keyboard is with a window of ours, never with none, once the start is
// complete with an ordinary instrument window, and after the sailor opened
// the alarm window with its key and put it away again with the same key:
// after such a start, and after a start whose control window came up late,
// while the alarm window the sailor had opened had the keyboard (the
// control window then holds the keyboard off, and is the one window of ours
// left). The keys of the window that has it work: Ctrl+Q in the control
// window quits, Ctrl+W in the instrument window closes it. A window
// manager may give the start's windows no keyboard, as openbox does; mutter
// gives the instrument window the keyboard at the start, and again once the
// alarm window is put away, so that only its row with a late control window
// is here.
struct KeyboardAfter {
    const char *what;
    const char *wm;
    bool hide;          // the alarm window opened and put away by its key
    bool late_control;  // the control window's first show held until the alarm window has the keyboard
};
void PrintTo(const KeyboardAfter &c, std::ostream *os) { *os << c.what; }

const KeyboardAfter kKeyboardAfter[] = {
    {"a_start_under_openbox", "openbox", false, false},
    {"the_alarm_window_put_away_by_its_key_under_openbox", "openbox", true, false},
    {"the_alarm_window_put_away_by_its_key_under_metacity", "metacity", true, false},
    {"the_alarm_window_put_away_by_its_key_after_a_late_control_window_under_openbox", "openbox", true, true},
    {"the_alarm_window_put_away_by_its_key_after_a_late_control_window_under_mutter", "mutter", true, true},
    {"the_alarm_window_put_away_by_its_key_after_a_late_control_window_under_metacity", "metacity", true, true},
};

class TheKeyboardAfter : public AlarmWindowApp, public testing::WithParamInterface<KeyboardAfter> {};

TEST_P(TheKeyboardAfter, IsWithAWindowOfOursWhoseKeysWork) {
    const KeyboardAfter &c = GetParam();
    // Without instrument windows, the control window is the only window of
    // ours once the alarm window is put away.
    seed("", 0, c.late_control ? "" : kOrdinaryInstrument);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    std::vector<std::string> env = {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept"};
    if (c.late_control) {
        env.push_back("VANTREL_TEST_CONTROL_GATE=" + home + "/control");
        env.push_back("VANTREL_TEST_SCRIPT=cmd:5016");
    }
    App app(home, env);
    Window alarms = 0;
    if (c.late_control) {
        ASSERT_TRUE(vt_test::wait_for([&] {
            alarms = screen.find("Alarms");
            return alarms && screen.active() == alarms && screen.hasKeyboard(alarms);
        })) << app.out() << app.err();
        go("control");
    }
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.out() << app.err();
    Window control = 0, dial = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        control = screen.find("Vantrel");
        dial = c.late_control ? 0 : screen.find(kWind);
        return control && (c.late_control || dial);
    })) << app.out() << app.err();
    if (c.hide) {
        if (c.late_control) {
            ASSERT_TRUE(screen.quiet(control));
            ASSERT_TRUE(screen.hasKeyboard(alarms)) << "the late control window took the keyboard: "
                                                    << screen.keyboardText() << " (the alarm window " << alarms << ")";
        } else {
            x.run("xdotool key shift+alt+a");
            ASSERT_TRUE(vt_test::wait_for([&] {
                alarms = screen.find("Alarms");
                return alarms && screen.active() == alarms && screen.hasKeyboard(alarms);
            })) << "the alarm window's key brings it up with the keyboard; " << screen.keyboardText() << "\n"
                << app.out() << app.err();
        }
        x.run("xdotool key shift+alt+a");
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; })) << "its key puts it away";
    }
    auto ours = [&] { return screen.hasKeyboard(control) || (dial && screen.hasKeyboard(dial)); };
    const bool with = vt_test::wait_for(ours);
    if (!with) screen.shot(std::string("keyboard_after_") + c.what + ".png");
    ASSERT_TRUE(with) << "the keyboard with no window of ours: " << screen.keyboardText() << " (the control window "
                      << control << ", the instrument window " << dial << ")";
    // Where it stays once the window manager and the application are done.
    ASSERT_TRUE(screen.quiet(control));
    ASSERT_TRUE(ours()) << "the keyboard went on to " << screen.keyboardText();
    if (screen.hasKeyboard(control)) {
        x.run("xdotool key ctrl+q");
        EXPECT_EQ(0, app.wait()) << "Ctrl+Q in the control window quits\n" << app.err();
        EXPECT_EQ(app.err().find("ERROR: AddressSanitizer"), std::string::npos) << app.err();
        EXPECT_EQ(app.err().find("runtime error:"), std::string::npos) << app.err();
    } else {
        x.run("xdotool key ctrl+w");
        EXPECT_TRUE(vt_test::wait_for([&] { return screen.find(kWind) == 0; }))
            << "Ctrl+W in the instrument window closes it";
        quit(app);
    }
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheKeyboardAfter, testing::ValuesIn(kKeyboardAfter),
                         [](const testing::TestParamInfo<KeyboardAfter> &info) { return std::string(info.param.what); });

// The desktops as the window manager has them, on a connection of its own:
// the one the sailor looks at, each window's, and a pager's switch to
// another; and the keys typed into a window of another program.
class Desktops {
public:
    static const unsigned long kEvery = 0xFFFFFFFF;
    explicit Desktops(const std::string &display) : dpy_(XOpenDisplay(display.c_str())) {
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~Desktops() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    // The desktop the sailor looks at (counted from 0); -1 when none is said.
    long current() { return cardinal(DefaultRootWindow(dpy_), "_NET_CURRENT_DESKTOP"); }
    // The desktop the window manager has the window on (kEvery: all); -1 when none.
    long of(Window w) { return cardinal(w, "_NET_WM_DESKTOP"); }
    // The windows the window manager manages, as it lists them (xfwm4 lists
    // their stacking only once it has two).
    std::vector<Window> clients() {
        std::vector<Window> out;
        Atom actual;
        int format;
        unsigned long n = 0, rest = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "_NET_CLIENT_LIST", False), 0, 4096,
                               False, XA_WINDOW, &actual, &format, &n, &rest, &data) == Success &&
            data && format == 32)
            out.assign(reinterpret_cast<unsigned long *>(data), reinterpret_cast<unsigned long *>(data) + n);
        if (data) XFree(data);
        return out;
    }
    // Whether the window is on the desktop the sailor looks at, as the
    // window manager has it: on that desktop or on every one.
    bool here(Window w) {
        const long desk = of(w), now = current();
        return now >= 0 && (desk == now || desk == static_cast<long>(kEvery));
    }
    // A pager's request for the desktop, with the time of the sailor's pick.
    void switchTo(long desk, Time time) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = DefaultRootWindow(dpy_);
        e.xclient.message_type = XInternAtom(dpy_, "_NET_CURRENT_DESKTOP", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = desk;
        e.xclient.data.l[1] = static_cast<long>(time);
        XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(dpy_);
    }
    // From now on the keys the X server gives the window are counted.
    void countKeysOf(Window w) {
        keys_of_ = w;
        XSelectInput(dpy_, w, KeyPressMask);
        XSync(dpy_, False);
    }
    // The presses of that key the window has been given so far.
    int keysGiven(KeySym key) {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == KeyPress && e.xkey.window == keys_of_) given_[XLookupKeysym(&e.xkey, 0)]++;
        }
        return given_[key];
    }

private:
    long cardinal(Window w, const char *name) {
        Atom actual;
        int format;
        unsigned long n = 0, rest = 0;
        unsigned char *data = nullptr;
        long value = -1;
        if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 1, False, XA_CARDINAL, &actual, &format,
                               &n, &rest, &data) == Success &&
            data && format == 32 && n == 1)
            value = static_cast<long>(*reinterpret_cast<unsigned long *>(data) & 0xFFFFFFFF);
        if (data) XFree(data);
        return value;
    }
    Display *dpy_;
    Window keys_of_ = 0;
    std::map<KeySym, int> given_;
};

// The alarm window left open on the first desktop; the sailor works on the
// second, in another program's window, which has the keyboard.
// - An alarm brings the alarm window to the second desktop (or to every
//   one), above every window on the screen as the X server stacks them,
//   and the sailor stays there: the keyboard stays in his window, where a
//   key he types lands.
// - The alarm still sounding, the sailor goes on to the third desktop: the
//   alarm window is on the screen there too, without the keyboard, which
//   is not left in his window behind on the second desktop either: a key
//   he types there lands in no window. Back on the second desktop, his
//   keys land in his window again.
// - Its hot key, pressed there instead of an alarm, brings it to the second
//   desktop above every window with the keyboard: Ctrl+W, typed next,
//   closes it.
// Under every window manager named.
struct OnAnotherDesktop {
    const char *what;
    const char *wm;
    const char *act;  // "alarm", "alarm_then_desktop_3", "hot_key"
};
void PrintTo(const OnAnotherDesktop &c, std::ostream *os) { *os << c.what; }

const OnAnotherDesktop kOnAnotherDesktop[] = {
    {"an_alarm_under_openbox", "openbox", "alarm"},
    {"an_alarm_under_metacity", "metacity", "alarm"},
    {"an_alarm_under_mutter", "mutter", "alarm"},
    {"an_alarm_under_xfwm4", "xfwm4", "alarm"},
    {"an_alarm_then_a_third_desktop_under_openbox", "openbox", "alarm_then_desktop_3"},
    {"an_alarm_then_a_third_desktop_under_metacity", "metacity", "alarm_then_desktop_3"},
    {"an_alarm_then_a_third_desktop_under_mutter", "mutter", "alarm_then_desktop_3"},
    {"an_alarm_then_a_third_desktop_under_xfwm4", "xfwm4", "alarm_then_desktop_3"},
    {"its_hot_key_under_openbox", "openbox", "hot_key"},
    {"its_hot_key_under_metacity", "metacity", "hot_key"},
    {"its_hot_key_under_mutter", "mutter", "hot_key"},
    {"its_hot_key_under_xfwm4", "xfwm4", "hot_key"},
};

class TheAlarmWindowLeftOnAnotherDesktop : public AlarmWindowApp,
                                           public testing::WithParamInterface<OnAnotherDesktop> {};

TEST_P(TheAlarmWindowLeftOnAnotherDesktop, ComesToTheSailorsDesktop) {
    const OnAnotherDesktop &c = GetParam();
    const std::string act = c.act;
    const bool hot_key = act == "hot_key";
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    Desktops desktops(x.name);
    ASSERT_TRUE(desktops.ok());
    // The alarm comes and goes before the sailor leaves the first desktop.
    const std::string script = hot_key ? wait("up") + ";focused"
                                       : std::string("alarmstate:1:1;") + wait("deep") + ";alarmstate:1:0";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + script + ";" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        for (Window w : desktops.clients())
            if (screen.title(w) == "Vantrel" && screen.viewable(w)) control = w;
        return control != 0;
    })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    ASSERT_EQ(0, desktops.current());
    Window alarms = 0;
    if (hot_key) {
        x.run("xdotool key shift+alt+a");
        ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.find("Alarms")) != 0 && screen.hasKeyboard(alarms); }))
            << app.out() << app.err();
    } else {
        depth_ = 1;
        ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.find("Alarms")) != 0 && screen.above(alarms); }))
            << app.out() << app.err();
        ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 1")) << app.out() << app.err();
        depth_ = 10;
        go("deep");
        ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 0")) << app.out() << app.err();
    }
    ASSERT_TRUE(screen.quiet(alarms));
    ASSERT_TRUE(screen.viewable(alarms)) << "the alarm window is left open";
    // The sailor goes to the second desktop, as he picks it in a pager, and
    // works there in another program's window.
    desktops.switchTo(1, screen.now());
    ASSERT_TRUE(vt_test::wait_for([&] { return desktops.current() == 1 && desktops.of(alarms) == 0; }))
        << "desktop " << desktops.current() << ", the alarm window on " << desktops.of(alarms);
    const Window other = screen.plainWindow("Another program", 60, 60, 700, 500);
    auto where = [&] {
        return "the sailor on desktop " + std::to_string(desktops.current()) + ", the alarm window on " +
               std::to_string(desktops.of(alarms)) + (screen.viewable(alarms) ? ", viewable" : ", not viewable") +
               ", under " + screen.framesText(screen.framesAbove(alarms)) + "; " + screen.keyboardText() +
               " (the alarm window " + std::to_string(alarms) + ", the other program's " + std::to_string(other) +
               ", the active window " + std::to_string(screen.active()) + ")";
    };
    // His click gives it the keyboard (a window manager need not give it to
    // a window mapped without the time of an act).
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(other); }));
    ASSERT_TRUE(screen.quiet(other));
    clickAt(x, 400, 300);
    screen.userActed(other);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == other && screen.hasKeyboard(other); }))
        << "his click gives the other program's window the keyboard: " << where() << "\n"
        << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(other));
    desktops.countKeysOf(other);
    // The window on the sailor's desktop, on the screen, above every window.
    auto upHere = [&] {
        return desktops.here(alarms) && screen.mappedByTheManager(alarms) && screen.framesAbove(alarms).empty();
    };
    if (hot_key) {
        x.run("xdotool key shift+alt+a");
        const bool up = vt_test::wait_for([&] { return upHere() && screen.hasKeyboard(alarms); });
        if (!up) screen.shot(std::string("alarm_desktop_") + c.what + ".png");
        ASSERT_TRUE(up) << "its key brings it to the sailor's desktop with the keyboard: " << where() << "\n"
                        << app.out() << app.err();
        ASSERT_TRUE(screen.quiet(alarms));
        EXPECT_EQ(1, desktops.current()) << "the sailor was taken to another desktop";
        EXPECT_TRUE(upHere() && screen.hasKeyboard(alarms)) << where();
        go("up");
        ASSERT_TRUE(app.waitOutput("vantrel-test: focused")) << app.out() << app.err();
        EXPECT_NE(std::string::npos, reported(app.out(), "focused").find("\"Alarms\"")) << app.out();
        // Its keys work: Ctrl+W closes it.
        x.run("xdotool key ctrl+w");
        EXPECT_TRUE(vt_test::wait_for([&] { return !screen.viewable(alarms); })) << "Ctrl+W closes it: " << where();
        EXPECT_EQ(0, desktops.keysGiven(XK_w)) << "the typed key reached the other program";
        checkedThenQuit(app);
        stopFeed();
        return;
    }
    depth_ = 1;
    const bool up = vt_test::wait_for(upHere);
    if (!up) screen.shot(std::string("alarm_desktop_") + c.what + ".png");
    ASSERT_TRUE(up) << "the alarm brings the window to the sailor's desktop above every window: " << where() << "\n"
                    << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_EQ(1, desktops.current()) << "the sailor was taken to another desktop";
    EXPECT_TRUE(upHere()) << where();
    EXPECT_EQ(other, screen.active()) << "the alarm leaves the keyboard where it was: " << where();
    EXPECT_TRUE(screen.hasKeyboard(other)) << "the alarm leaves the keyboard where it was: " << where();
    x.run("xdotool key x");
    EXPECT_TRUE(vt_test::wait_for([&] { return desktops.keysGiven(XK_x) == 1; }))
        << "the key the sailor typed did not land in his window: " << where();
    if (act == "alarm_then_desktop_3") {
        // The alarm still sounds: he goes on to the third desktop.
        desktops.switchTo(2, screen.now());
        const bool there = vt_test::wait_for([&] { return desktops.current() == 2 && upHere(); });
        if (!there) screen.shot(std::string("alarm_desktop_") + c.what + ".png");
        ASSERT_TRUE(there) << "the sounding alarm's window is on the third desktop too: " << where() << "\n"
                           << app.out() << app.err();
        ASSERT_TRUE(screen.quiet(alarms));
        EXPECT_EQ(2, desktops.current()) << "the sailor was taken to another desktop";
        EXPECT_TRUE(upHere()) << where();
        // His window stays behind on the second desktop: the keyboard is
        // not left there, out of sight, nor given to the alarm window.
        EXPECT_EQ(0u, screen.keyboardsWindow()) << "the keyboard is with no window: " << where();
        x.run("xdotool key x");
        EXPECT_EQ(1, desktops.keysGiven(XK_x)) << "a key typed on the third desktop landed in his window: " << where();
        EXPECT_FALSE(screen.hasKeyboard(alarms)) << where();
        // Back on the second desktop his keys land in his window.
        desktops.switchTo(1, screen.now());
        const bool back = vt_test::wait_for([&] { return desktops.current() == 1 && screen.hasKeyboard(other); });
        EXPECT_TRUE(back) << "back on his desktop the keyboard is in his window: " << where();
        ASSERT_TRUE(screen.quiet(alarms));
        x.run("xdotool key x");
        EXPECT_EQ(2, desktops.keysGiven(XK_x)) << "his key did not land in his window: " << where();
    }
    checkedThenQuit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowLeftOnAnotherDesktop, testing::ValuesIn(kOnAnotherDesktop),
                         [](const testing::TestParamInfo<OnAnotherDesktop> &i) { return std::string(i.param.what); });


// The sailor presses the settings window's key, then the alarm window's (or
// the other way round), while the application is held up (a starved
// machine): nothing seems to happen. Once it goes on, both windows come up,
// in the order pressed: the window asked for last ends on top of every
// window, as the X server stacks them, with the keyboard, and a key typed
// next works in it (Ctrl+W closes it, the other staying up). Also with the
// application and the window manager stopped for part of every second once
// it goes on: each window comes up once the window manager has done the one
// before, however long that takes.
struct TwoKeysHeld {
    const char *what;
    const char *wm;
    const char *first, *last;  // the keys, in the order pressed
    // Once it goes on, the application and the window manager are stopped
    // for part of every second, as on a starved machine.
    bool stalled = false;
};
void PrintTo(const TwoKeysHeld &c, std::ostream *os) { *os << c.what; }

const TwoKeysHeld kTwoKeysHeld[] = {
    {"settings_then_alarms_under_openbox", "openbox", "c", "a"},
    {"alarms_then_settings_under_openbox", "openbox", "a", "c"},
    {"settings_then_alarms_under_metacity", "metacity", "c", "a"},
    {"alarms_then_settings_under_metacity", "metacity", "a", "c"},
    {"settings_then_alarms_under_mutter", "mutter", "c", "a"},
    {"alarms_then_settings_under_mutter", "mutter", "a", "c"},
    {"settings_then_alarms_under_xfwm4", "xfwm4", "c", "a"},
    {"alarms_then_settings_under_xfwm4", "xfwm4", "a", "c"},
    {"settings_then_alarms_stalled_under_openbox", "openbox", "c", "a", true},
    {"alarms_then_settings_stalled_under_openbox", "openbox", "a", "c", true},
    {"settings_then_alarms_stalled_under_xfwm4", "xfwm4", "c", "a", true},
    {"alarms_then_settings_stalled_under_xfwm4", "xfwm4", "a", "c", true},
    {"settings_then_alarms_stalled_under_metacity", "metacity", "c", "a", true},
    {"alarms_then_settings_stalled_under_metacity", "metacity", "a", "c", true},
    {"settings_then_alarms_stalled_under_mutter", "mutter", "c", "a", true},
    {"alarms_then_settings_stalled_under_mutter", "mutter", "a", "c", true},
};

class TwoHotKeysWhileHeld : public AlarmWindowApp, public testing::WithParamInterface<TwoKeysHeld> {};

TEST_P(TwoHotKeysWhileHeld, TheWindowAskedForLastEndsOnTopWithTheKeyboard) {
    const TwoKeysHeld &c = GetParam();
    seed();
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    auto titleOf = [](const char *key) { return std::string(key) == "a" ? "Alarms" : "Vantrel Configuration"; };
    const std::string last_title = titleOf(c.last), first_title = titleOf(c.first);
    // Both presses reach the X server while the application is stopped.
    app.signal(SIGSTOP);
    x.run(std::string("xdotool key shift+alt+") + c.first);
    x.run(std::string("xdotool key shift+alt+") + c.last);
    app.signal(SIGCONT);
    std::unique_ptr<Stalls> stalls;
    if (c.stalled) stalls = std::make_unique<Stalls>(std::vector<pid_t>{app.pid(), x.managerPid()});
    Window last = 0, first = 0;
    auto onTopWithTheKeyboard = [&] {
        last = screen.find(last_title);
        first = screen.find(first_title);
        return last && first && screen.active() == last && screen.hasKeyboard(last) && screen.framesAbove(last).empty();
    };
    const bool up = vt_test::wait_for(onTopWithTheKeyboard);
    auto state = [&] {
        return std::string("the keyboard with \"") + screen.title(screen.active()) + "\", " + screen.keyboardText() +
               "; above " + last_title + ": " + (last ? screen.framesText(screen.framesAbove(last)) : "(not up)") +
               (first ? "" : "; " + first_title + " not up");
    };
    if (!up) screen.shot(std::string("two_keys_") + c.what + ".png");
    ASSERT_TRUE(up) << last_title << ", asked for last, on top with the keyboard: " << state() << "\n"
                    << app.out() << app.err();
    // So it stays once the window manager and the application have
    // answered all that came before.
    ASSERT_TRUE(screen.quiet(last));
    ASSERT_TRUE(onTopWithTheKeyboard()) << state();
    EXPECT_FALSE(screen.framesAbove(first).empty()) << first_title << " above " << last_title;
    // Each came up with the time of its own press, as the window manager
    // orders them (not both with the later one's).
    const unsigned long first_time = screen.userTime(first), last_time = screen.userTime(last);
    EXPECT_TRUE(first_time != 0 && last_time != 0 && first_time < last_time)
        << first_title << " came up with the time " << first_time << ", " << last_title << " with " << last_time;
    // A window manager's offer of the keyboard to the window asked for
    // first, made late, after the other has it (mutter makes one as it
    // shows that window, when it shows both late), leaves it where it is.
    screen.offerKeyboard(first, screen.now());
    ASSERT_TRUE(screen.quiet(last));
    EXPECT_TRUE(onTopWithTheKeyboard()) << "a late offer of the keyboard to " << first_title << " took it: " << state();
    x.run("xdotool key ctrl+w");
    EXPECT_TRUE(vt_test::wait_for([&] { return screen.find(last_title) == 0; }))
        << "Ctrl+W typed next closes " << last_title << ": " << state();
    EXPECT_NE(0u, screen.find(first_title)) << first_title << " stays up";
    // The keyboard goes back to the window he asked for before: the
    // settings window; the alarm window, which takes it only at his act on
    // it at that moment, holds it off, and the window he used before the
    // two keys (the control window) gets it.
    const Window back = std::string(c.first) == "c" ? first : control;
    EXPECT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(back); }))
        << "once " << last_title << " is closed the keyboard is not in " << screen.title(back) << ": " << state();
    // So it stays. mutter, handling the close late, offers the keyboard
    // first to the alarm window, on top, which holds it off: the keyboard is
    // with no window until its next choice, a moment later, which the
    // questions of quiet() do not wait for.
    ASSERT_TRUE(screen.quiet(back));
    vt_test::wait_for([&] { return screen.keyboardsWindow() != 0; });
    EXPECT_TRUE(screen.hasKeyboard(back)) << state();
    stalls.reset();
    checkedThenQuit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TwoHotKeysWhileHeld, testing::ValuesIn(kTwoKeysHeld),
                         [](const testing::TestParamInfo<TwoKeysHeld> &i) { return std::string(i.param.what); });

// The sailor presses the settings window's key, then the alarm window's,
// while the application is held up: both come up, the alarm window on top
// with the keyboard. He closes it, and the settings window has the keyboard
// again, as the window manager sets it at once, whether the application
// answers in time or not: held up right after the close (stopped here), it
// answers mutter's offer of the keyboard to the settings window late, and
// mutter, having waited a moment for the answer, gives the keyboard to
// another window (the control window).
TEST_F(AlarmWindowApp, TheWindowAskedForBeforeHasTheKeyboardAgainAtOnceAsTheAlarmWindowCloses) {
    seed();
    vt_test::ManagedDisplay x("1280x800", "mutter");
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with mutter";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + wait("close") + ";close:Alarms+signal:" + std::to_string(SIGSTOP) + ";" +
                       wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    app.signal(SIGSTOP);
    x.run("xdotool key shift+alt+c");
    x.run("xdotool key shift+alt+a");
    app.signal(SIGCONT);
    Window settings = 0, alarms = 0;
    auto alarmsOnTop = [&] {
        settings = screen.find("Vantrel Configuration");
        alarms = screen.find("Alarms");
        return settings && alarms && screen.hasKeyboard(alarms) && screen.framesAbove(alarms).empty();
    };
    auto state = [&] {
        const Window k = screen.keyboardsWindow();
        return "the keyboard with " + (k ? "\"" + screen.title(k) + "\"" : std::string("no window")) + ", " +
               screen.keyboardText();
    };
    ASSERT_TRUE(vt_test::wait_for(alarmsOnTop)) << "Alarms on top with the keyboard: " << state();
    ASSERT_TRUE(screen.quiet(alarms));
    ASSERT_TRUE(alarmsOnTop()) << state();
    // Closed, and the application stopped right after.
    go("close");
    ASSERT_TRUE(app.waitOutput("vantrel-test: signal ")) << app.out();
    const bool chosen = vt_test::wait_for([&] {
        const Window k = screen.keyboardsWindow();
        return screen.find("Alarms") == 0 && k != 0 && k != alarms;
    });
    const Window chose = screen.keyboardsWindow();
    const std::string then = state();
    app.signal(SIGCONT);
    ASSERT_TRUE(chosen) << "Alarms closed and the keyboard with a window: " << then;
    EXPECT_EQ(settings, chose) << "with the application held up, the keyboard went elsewhere: " << then;
    // So it stays once the application has gone on.
    ASSERT_TRUE(screen.quiet(settings));
    EXPECT_TRUE(screen.hasKeyboard(settings)) << state();
    checkedThenQuit(app);
}

// The sailor presses the settings window's key, then clicks into another
// program's window (a chart across the screen) and goes on there, then
// presses the alarm window's key, while the application is held up. Once it
// goes on, the windows end as they would have, had each come up at his
// press: the alarm window on top with the keyboard, and the chart, which he
// chose after asking for the settings window, above that one. The alarm
// window does not wait for the settings window to come above the chart
// (the application's wait for the window manager to act on a key set to an
// hour). Under the window managers that order the requests by their time
// (openbox and xfwm4 bring a window asked for above every other one
// whatever its time).
class AnActBetweenTwoHotKeysWhileHeld : public AlarmWindowApp, public testing::WithParamInterface<const char *> {};

TEST_P(AnActBetweenTwoHotKeysWhileHeld, EachWindowComesUpAsAtItsPress) {
    const std::string wm = GetParam();
    seed();
    vt_test::ManagedDisplay x("1280x800", wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_HOTKEY_WAIT_MS=3600000",
                   "VANTREL_TEST_SCRIPT=" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    const Window chart = screen.plainWindow("Chart", 0, 0, 1280, 760);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == chart && screen.hasKeyboard(chart); }))
        << "the chart with the keyboard, not " << screen.title(screen.active());
    ASSERT_TRUE(screen.quiet(control));
    app.signal(SIGSTOP);
    x.run("xdotool key shift+alt+c");
    const Screen::Rect f = screen.frame(chart);
    clickAt(x, f.x + f.w / 2, f.y + f.h / 2);
    screen.userActed(chart);
    x.run("xdotool key shift+alt+a");
    app.signal(SIGCONT);
    Window alarms = 0, settings = 0;
    auto state = [&] {
        return std::string("the keyboard with \"") + screen.title(screen.active()) + "\", " + screen.keyboardText() +
               "; above Alarms: " + (alarms ? screen.framesText(screen.framesAbove(alarms)) : "(not up)") +
               "; above the settings window: " + (settings ? screen.framesText(screen.framesAbove(settings)) : "(not up)");
    };
    auto up = [&] {
        alarms = screen.find("Alarms");
        settings = screen.find("Vantrel Configuration");
        return alarms && settings && screen.mappedByTheManager(settings) && screen.active() == alarms &&
               screen.hasKeyboard(alarms) && screen.framesAbove(alarms).empty();
    };
    const bool both = vt_test::wait_for(up);
    if (!both) screen.shot("act_between_two_keys_" + wm + ".png");
    ASSERT_TRUE(both) << "Alarms, asked for last, on top with the keyboard: " << state() << "\n" << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_TRUE(up()) << state();
    const std::vector<Window> over = screen.framesAbove(settings);
    if (std::find(over.begin(), over.end(), screen.topLevelOf(chart)) == over.end())
        screen.shot("act_between_two_keys_" + wm + ".png");
    EXPECT_NE(over.end(), std::find(over.begin(), over.end(), screen.topLevelOf(chart)))
        << "the chart, chosen after the settings window was asked for, under it: " << state();
    checkedThenQuit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AnActBetweenTwoHotKeysWhileHeld,
                         testing::Values("metacity", "mutter"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string("under_") + i.param; });

// Another program's window (a terminal) kept above other windows, as its
// user may keep it, has the keyboard when an alarm brings the alarm window
// up above it. Then the sailor does something in the terminal that brings
// no window up (a Tab typed for the shell's completion; a click into the
// terminal's own menu, which the window manager does not see), and later the
// terminal raises itself, its program's doing: the alarm window comes back
// above it on the X server and stays there, and the keyboard stays in the
// terminal, where a key typed goes. An act that brings a window up ends
// that: a click on another program's floating window brings it above the
// alarm window, and a click into the terminal (openbox and mutter raise a
// window at every click into it) brings the terminal there; that window
// stays above the alarm window, also when the terminal raises itself
// afterwards.
struct ActAboveTheAlarm {
    const char *what;
    const char *wm;
    const char *act;  // "key:<keys>"; "click:terminal", "click:menu" (its menu), "click:another" (another program's window)
    bool brings_up;   // the act brings the window clicked above the alarm window
};
void PrintTo(const ActAboveTheAlarm &c, std::ostream *os) { *os << c.what; }

const ActAboveTheAlarm kActsAboveTheAlarm[] = {
    {"a_tab_typed_into_it", "openbox", "key:Tab", false},
    {"a_click_into_its_menu", "openbox", "click:menu", false},
    {"a_click_into_it_raising_it", "openbox", "click:terminal", true},
    {"a_click_on_another_window", "openbox", "click:another", true},
    {"a_tab_typed_into_it_under_mutter", "mutter", "key:Tab", false},
    {"a_click_into_its_menu_under_mutter", "mutter", "click:menu", false},
    {"a_click_into_it_raising_it_under_mutter", "mutter", "click:terminal", true},
    {"a_click_on_another_window_under_mutter", "mutter", "click:another", true},
    {"a_tab_typed_into_it_under_metacity", "metacity", "key:Tab", false},
};

// A point of the frame `f` clear of the frame `over`, some way in from its
// edges; {-1, -1} when there is none.
std::pair<int, int> clearPoint(const Screen::Rect &f, const Screen::Rect &over) {
    const int inset = 20;
    for (int y = f.y + f.h - inset; y > f.y + inset; y -= 10)
        for (int x = f.x + inset; x < f.x + f.w - inset; x += 10)
            if (x < over.x || x >= over.x + over.w || y < over.y || y >= over.y + over.h) return {x, y};
    return {-1, -1};
}

// Another program raises its own window, as a program asks the X server
// (the window manager carries the request out).
void raiseOwnWindow(const std::string &display, Window w) {
    Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return;
    XRaiseWindow(dpy, w);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// Whether a key typed now reaches the window: the keys its program gets.
bool keyReaches(vt_test::ManagedDisplay &x, Window w) {
    Display *dpy = XOpenDisplay(x.name.c_str());
    if (!dpy) return false;
    XSelectInput(dpy, w, KeyPressMask);
    XSync(dpy, False);
    x.run("xdotool key x");
    const bool got = vt_test::wait_for([&] {
        XEvent e;
        return XCheckTypedWindowEvent(dpy, w, KeyPress, &e) != False;
    });
    XCloseDisplay(dpy);
    return got;
}

class TheAlarmWindowAboveAKeptAboveWindow : public AlarmWindowApp,
                                            public testing::WithParamInterface<ActAboveTheAlarm> {};

TEST_P(TheAlarmWindowAboveAKeptAboveWindow, StaysAboveItUntilTheSailorBringsAWindowUp) {
    const ActAboveTheAlarm &c = GetParam();
    const std::string act = c.act;
    seedDepthAlarmAndFeed(kHiddenOnTopInstrument);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    // Another program's floating window at the right, then the terminal
    // at the left; the alarm window comes up in the screen's middle, over
    // part of each.
    Window another = 0;
    if (act == "click:another") {
        another = screen.plainWindow("Another program", 780, 420, 460, 340, true);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(another); }));
    }
    const Window terminal = screen.plainWindow("Terminal", 40, 40, 700, 500, true);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(terminal) && screen.above(terminal); }));
    ASSERT_TRUE(screen.quiet(control));
    clickAt(x, 60, 300);
    screen.userActed(terminal);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == terminal && screen.hasKeyboard(terminal); }))
        << "the terminal has not the keyboard: " << screen.keyboardText();
    ASSERT_TRUE(screen.quiet(control));
    depth_ = 1;
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.above(alarms) && screen.framesAbove(alarms).empty();
    })) << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    ASSERT_TRUE(screen.framesAbove(alarms).empty()) << "above the alarm window: "
                                                    << screen.framesText(screen.framesAbove(alarms));
    ASSERT_TRUE(screen.hasKeyboard(terminal)) << "the alarm leaves the keyboard in the terminal: "
                                              << screen.keyboardText();
    const Window alarm_frame = screen.topLevelOf(alarms);
    // The sailor's act.
    Window brought = 0;
    if (act.rfind("key:", 0) == 0) {
        x.run("xdotool key " + act.substr(4));
    } else if (act == "click:menu") {
        // The terminal's menu, open on it: a window no window manager
        // manages, which takes the pointer for itself while it is open, as
        // a program's menu does.
        x.run("xdotool mousemove 120 260");
        Display *program = XOpenDisplay(x.name.c_str());
        ASSERT_TRUE(program);
        XSetWindowAttributes set{};
        set.override_redirect = True;
        const Window menu = XCreateWindow(program, DefaultRootWindow(program), 60, 200, 150, 120, 0, CopyFromParent,
                                          InputOutput, CopyFromParent, CWOverrideRedirect, &set);
        XMapRaised(program, menu);
        XSync(program, False);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(menu) && screen.underPointer() == menu; }));
        bool grabbed = false;
        ASSERT_TRUE(vt_test::wait_for([&] {
            grabbed = XGrabPointer(program, menu, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                                   GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
            return grabbed;
        }));
        x.run("xdotool click 1");
        ASSERT_TRUE(screen.quiet(alarms));
        // The menu closes with its item's click, as a menu does.
        XCloseDisplay(program);
    } else {
        const Window target = act == "click:another" ? another : terminal;
        const std::pair<int, int> at = clearPoint(screen.frame(target), screen.frame(alarms));
        ASSERT_GE(at.first, 0) << "no place of the window clear of the alarm window";
        x.run("xdotool mousemove " + std::to_string(at.first) + " " + std::to_string(at.second));
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.underPointer() == screen.topLevelOf(target); }));
        x.run("xdotool click 1");
        if (c.brings_up) brought = target;
    }
    ASSERT_TRUE(screen.quiet(alarms));
    if (brought) {
        const bool up = vt_test::wait_for([&] {
            const std::vector<Window> over = screen.framesAbove(alarms);
            return std::find(over.begin(), over.end(), screen.topLevelOf(brought)) != over.end() &&
                   screen.hasKeyboard(brought);
        });
        if (!up) screen.shot(std::string("alarm_kept_above_") + c.what + ".png");
        ASSERT_TRUE(up) << "the window clicked is not above the alarm window with the keyboard; above it: "
                        << screen.framesText(screen.framesAbove(alarms)) << ", " << screen.keyboardText();
    }
    // The terminal raises itself, its program's doing: the window manager
    // restacks its frame.
    // (Already at the top, it is not restacked.)
    const bool terminal_on_top = screen.topOfTheServersStack() == screen.topLevelOf(terminal);
    ServerOrder order(x.name, screen.topLevelOf(terminal));
    ASSERT_TRUE(order.ok()) << "no XInput 2 on " << x.name;
    raiseOwnWindow(x.name, terminal);
    ASSERT_TRUE(screen.settled());
    order.read();
    ASSERT_TRUE(terminal_on_top || order.movedBeforePress())
        << "the window manager did not raise the terminal at its request";
    if (brought) {
        ASSERT_TRUE(screen.quiet(alarms));
        const std::vector<Window> over = screen.framesAbove(alarms);
        EXPECT_NE(over.end(), std::find(over.begin(), over.end(), screen.topLevelOf(brought)))
            << "the alarm window came back above the window the sailor brought up; above it: "
            << screen.framesText(over);
        EXPECT_NE(alarm_frame, screen.topOfTheServersStack()) << "the alarm window came back to the top";
        EXPECT_TRUE(screen.hasKeyboard(brought)) << screen.keyboardText();
    } else {
        const bool back = vt_test::wait_for([&] { return screen.framesAbove(alarms).empty(); });
        if (!back) screen.shot(std::string("alarm_kept_above_") + c.what + ".png");
        ASSERT_TRUE(back) << "the alarm window stays covered by " << screen.framesText(screen.framesAbove(alarms));
        ASSERT_TRUE(screen.quiet(alarms));
        EXPECT_TRUE(screen.framesAbove(alarms).empty())
            << "the alarm window covered again by " << screen.framesText(screen.framesAbove(alarms));
        EXPECT_EQ(alarm_frame, screen.topOfTheServersStack()) << "the alarm window is not at the top of the stack";
        EXPECT_EQ(terminal, screen.active()) << "the keyboard left the terminal";
        EXPECT_TRUE(screen.hasKeyboard(terminal)) << "the keyboard left the terminal: " << screen.keyboardText();
        EXPECT_TRUE(keyReaches(x, terminal)) << "a key typed does not reach the terminal";
    }
    EXPECT_FALSE(screen.hasKeyboard(alarms)) << "the alarm window took the keyboard";
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowAboveAKeptAboveWindow, testing::ValuesIn(kActsAboveTheAlarm),
                         [](const testing::TestParamInfo<ActAboveTheAlarm> &info) {
                             return std::string(info.param.what);
                         });

// The window manager goes while the application waits for its answer to
// the question asked after the sailor's act (a key typed into a terminal
// kept above other windows, with the alarm window above it): stopped, then
// killed, and a window manager started again, as after a crash. The
// question is never answered. At the next alarm the alarm window comes up
// above the terminal, and when the terminal raises itself, its program's
// doing, the alarm window comes back above it on the X server, as at any
// alarm, without the keyboard. Under each window manager: mutter and
// metacity take the windows on anew from what the windows say, the alarm
// window's time of the sailor's last act in it among that.
struct ManagerGone {
    const char *what;
    const char *wm;
    bool stalled;  // the application held stopped for part of every second
};
void PrintTo(const ManagerGone &c, std::ostream *os) { *os << c.what; }

const ManagerGone kManagersGone[] = {
    {"openbox", "openbox", false},
    {"openbox_stalled", "openbox", true},
    {"xfwm4", "xfwm4", false},
    {"xfwm4_stalled", "xfwm4", true},
    {"metacity", "metacity", false},
    {"metacity_stalled", "metacity", true},
    {"mutter", "mutter", false},
    {"mutter_stalled", "mutter", true},
};

class AWindowManagerGoneWhileAsked : public AlarmWindowApp, public testing::WithParamInterface<ManagerGone> {};

TEST_P(AWindowManagerGoneWhileAsked, TheNextAlarmStillComesAboveAKeptAboveWindow) {
    const ManagerGone &c = GetParam();
    seedDepthAlarmAndFeed(kHiddenOnTopInstrument);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=alarmstate:1:1;alarmstate:1:0;alarmstate:1:1;" + wait("checked") +
                       ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    std::unique_ptr<Stalls> stutter;
    if (c.stalled) stutter = std::make_unique<Stalls>(std::vector<pid_t>{app.pid()});
    const Window terminal = screen.plainWindow("Terminal", 40, 40, 700, 500, true);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(terminal) && screen.above(terminal); }));
    ASSERT_TRUE(screen.quiet(control));
    clickAt(x, 60, 300);
    screen.userActed(terminal);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == terminal && screen.hasKeyboard(terminal); }))
        << "the terminal has not the keyboard: " << screen.keyboardText();
    ASSERT_TRUE(screen.quiet(control));
    depth_ = 1;
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.above(alarms) && screen.framesAbove(alarms).empty();
    })) << app.out() << app.err();
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 1")) << app.out();
    ASSERT_TRUE(screen.quiet(alarms));
    ASSERT_TRUE(screen.hasKeyboard(terminal)) << screen.keyboardText();
    // The window manager stops; the sailor types a Tab into the terminal,
    // and the application asks its question after it.
    RootMessagesSeen questions(x.name, "_NET_REQUEST_FRAME_EXTENTS");
    ASSERT_TRUE(questions.ok());
    const pid_t wm = x.managerPid();
    ASSERT_EQ(0, kill(wm, SIGSTOP));
    const int before = questions.count();
    x.run("xdotool key Tab");
    ASSERT_TRUE(vt_test::wait_for([&] { return questions.count() > before; }))
        << "the application asked the window manager nothing after the sailor's act";
    // Gone unanswered; another window manager takes the screen on.
    ASSERT_TRUE(x.restartManager()) << "no window manager again";
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(alarms) && screen.viewable(terminal); }));
    ASSERT_TRUE(screen.quiet(alarms));
    // The alarm ends; then the next alarm.
    depth_ = 10;
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 0")) << app.out();
    ASSERT_TRUE(screen.quiet(alarms));
    depth_ = 1;
    ASSERT_TRUE(vt_test::wait_for([&] {
        const std::string out = app.out();
        return out.find("vantrel-test: alarm 1 1") != out.rfind("vantrel-test: alarm 1 1");
    })) << app.out();
    ASSERT_TRUE(screen.quiet(alarms));
    // The terminal raises itself, its program's doing.
    raiseOwnWindow(x.name, terminal);
    ASSERT_TRUE(screen.settled());
    const bool back = vt_test::wait_for([&] { return screen.framesAbove(alarms).empty(); });
    if (!back) screen.shot(std::string("alarm_manager_gone_") + c.what + ".png");
    ASSERT_TRUE(back) << "the alarm window stays covered by " << screen.framesText(screen.framesAbove(alarms));
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_TRUE(screen.framesAbove(alarms).empty())
        << "the alarm window covered again by " << screen.framesText(screen.framesAbove(alarms));
    EXPECT_EQ(screen.topLevelOf(alarms), screen.topOfTheServersStack()) << "the alarm window is not at the top";
    EXPECT_FALSE(screen.hasKeyboard(alarms)) << "the alarm window took the keyboard";
    stutter.reset();
    checkedThenQuit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AWindowManagerGoneWhileAsked, testing::ValuesIn(kManagersGone),
                         [](const testing::TestParamInfo<ManagerGone> &info) { return std::string(info.param.what); });

// The keyboard is never left with no window while a window of ours that
// takes it is on the screen: once the window that had it is gone (closed,
// put away, iconised) and the window manager gives it to no window, or
// gives none at the start, one of ours takes it: an instrument window or
// the control window. On a desktop with a task bar and a system tray (the
// application's icon there, no control window) under openbox and xfwm4,
// and under metacity with the control window. The X server has the focus
// in that window, which the window manager has on the screen, and a key
// typed there works there: Ctrl+Q in the control window quits, Ctrl+W
// closes an instrument window. The alarm window that an alarm brought up
// never takes it so, not even once the window the sailor worked in has
// gone and it is the only one of ours left: the keyboard stays with no
// window, and a Ctrl+W typed next closes nothing.
struct NoWindowLeft {
    const char *what;
    const char *wm;
    bool tray;          // a task bar with a system tray
    bool instrument;    // an ordinary instrument window from the start
    const char *alarm;  // the alarm window: "key" (by its key, with the keyboard), "alarm_first" (by
                        // itself, an alarm, before `open`), "alarm" (by itself after `open`), or none
    const char *open;   // the window the sailor works in: "key:<keys>", "cmd:<n>" (the menu's
                        // command), "instrument" (a click into it), "other" (another program's), or none
    const char *title;  // that window's title
    const char *gone;   // the sailor's act that takes the keyboard's window away: "key:<keys>",
                        // "close" (the alarm window's close box), "iconify" (its iconify button),
                        // "other" (the other program's window closes), or none (the start)
    const char *takes;  // the window of ours that has the keyboard then; none: no window has it (the alarm
                        // window is the only one of ours left, and it takes the keyboard only at the
                        // sailor's own act on it)
};
void PrintTo(const NoWindowLeft &c, std::ostream *os) { *os << c.what; }

const char *kAbout = "About Vantrel";

const NoWindowLeft kNoWindowLeft[] = {
    {"a_start_with_an_ordinary_instrument_window_under_openbox_with_a_tray", "openbox", true, true, nullptr, nullptr,
     nullptr, nullptr, kWind},
    {"the_alarm_window_put_away_by_its_key_under_openbox_with_a_tray", "openbox", true, true, "key", nullptr, nullptr,
     "key:shift+alt+a", kWind},
    {"the_alarm_window_closed_by_its_close_box_under_openbox_with_a_tray", "openbox", true, true, "key", nullptr,
     nullptr, "close", kWind},
    {"the_alarm_window_iconised_under_openbox_with_a_tray", "openbox", true, true, "key", nullptr, nullptr, "iconify",
     kWind},
    {"settings_closed_over_an_alarm_under_openbox_with_a_tray", "openbox", true, true, "alarm_first",
     "key:shift+alt+c", kSettings, "key:ctrl+w", kWind},
    {"about_closed_over_an_alarm_under_openbox_with_a_tray", "openbox", true, true, "alarm_first", "cmd:5014", kAbout,
     "key:Escape", kWind},
    {"the_terminal_closed_over_an_alarm_under_openbox_with_a_tray", "openbox", true, true, "alarm_first", "cmd:5017",
     kTerminal, "key:ctrl+w", kWind},
    {"an_instrument_window_closed_by_its_key_beside_an_alarm_under_xfwm4_with_a_tray", "xfwm4", true, true, "alarm",
     "instrument", kWind, "key:ctrl+w", nullptr},
    {"about_closed_by_escape_beside_an_alarm_under_xfwm4_with_a_tray", "xfwm4", true, false, "alarm", "cmd:5014",
     kAbout, "key:Escape", nullptr},
    {"the_terminal_closed_by_its_key_beside_an_alarm_under_xfwm4_with_a_tray", "xfwm4", true, false, "alarm",
     "cmd:5017", kTerminal, "key:ctrl+w", nullptr},
    {"an_instrument_window_closed_by_its_key_beside_an_alarm_under_openbox_with_a_tray", "openbox", true, true,
     "alarm", "instrument", kWind, "key:ctrl+w", nullptr},
    {"about_closed_by_escape_beside_an_alarm_under_openbox_with_a_tray", "openbox", true, false, "alarm", "cmd:5014",
     kAbout, "key:Escape", nullptr},
    {"the_terminal_closed_by_its_key_beside_an_alarm_under_openbox_with_a_tray", "openbox", true, false, "alarm",
     "cmd:5017", kTerminal, "key:ctrl+w", nullptr},
    {"another_programs_window_closed_beside_an_alarm_under_metacity", "metacity", false, false, "alarm", "other",
     "Another program", "other", "Vantrel"},
};

class TheKeyboardWithNoWindow : public AlarmWindowApp, public testing::WithParamInterface<NoWindowLeft> {};

TEST_P(TheKeyboardWithNoWindow, GoesToAWindowOfOursWhoseKeysWork) {
    const NoWindowLeft &c = GetParam();
    const std::string alarm = c.alarm ? c.alarm : "", open = c.open ? c.open : "", gone = c.gone ? c.gone : "";
    const std::string frames = c.instrument ? kOrdinaryInstrument : "";
    if (alarm.compare(0, 5, "alarm") == 0) seedDepthAlarmAndFeed(frames);
    else seed("", 0, frames);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    if (c.tray) {
        ASSERT_TRUE(x.startPanel()) << "no task bar with a tray under " << c.wm;
    }
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const bool by_command = open.compare(0, 4, "cmd:") == 0;
    std::vector<std::string> env = {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept"};
    if (by_command) env.push_back("VANTREL_TEST_SCRIPT=" + wait("open") + ";" + open);
    App app(home, env);
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.out() << app.err();
    // The start is complete: the control window is up where there is no tray.
    Window control = screen.find("Vantrel"), dial = 0;
    EXPECT_EQ(c.tray, control == 0) << "a control window beside the tray, or none without it";
    if (c.instrument) {
        // Once it has its size (it may come up before it has it).
        ASSERT_TRUE(vt_test::wait_for([&] {
            dial = screen.find(kWind);
            return dial && screen.frame(dial).w > 100;
        })) << app.out() << app.err();
    }
    // A window of ours on the screen, to know when the application has
    // handled what came before; none may be up yet on a desktop with a tray.
    Window alarms = 0;
    auto ownUp = [&] { return dial ? dial : control ? control : alarms; };
    auto quiet = [&] { return ownUp() ? screen.quiet(ownUp()) : screen.settled(); };
    ASSERT_TRUE(quiet());
    // An alarm brings the alarm window up by itself, above every window.
    auto alarmComesUp = [&] {
        depth_ = 1;
        ASSERT_TRUE(vt_test::wait_for([&] {
            alarms = screen.find("Alarms");
            return alarms && screen.above(alarms) && screen.stacking().back() == alarms;
        })) << app.out() << app.err();
        ASSERT_TRUE(screen.quiet(alarms));
    };
    if (alarm == "alarm_first") {
        alarmComesUp();
        if (HasFatalFailure()) return;
    }
    if (alarm == "key") {
        x.run("xdotool key shift+alt+a");
        ASSERT_TRUE(vt_test::wait_for([&] {
            alarms = screen.find("Alarms");
            return alarms && screen.active() == alarms && screen.hasKeyboard(alarms);
        })) << "the alarm window's key brings it up with the keyboard; " << screen.keyboardText() << "\n"
            << app.out() << app.err();
        ASSERT_TRUE(screen.quiet(alarms));
    }
    Window worked = 0;
    if (open == "instrument") {
        // An instrument window has no title bar: the click is on its face.
        const Screen::Rect f = screen.frame(dial);
        clickAt(x, f.x + f.w / 2, f.y + f.h / 2);
    } else if (open == "other") {
        const Screen::Rect r = clearOf(screen, control);
        const Window other = screen.plainWindow(c.title, r.x, r.y, r.w, r.h);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(other); }));
        ASSERT_TRUE(screen.quiet(other));
        clickAt(x, r.x + r.w / 2, r.y + r.h / 2);
        screen.userActed(other);
    } else if (by_command) {
        go("open");
    } else if (!open.empty()) {
        actOn(x, screen, open);
    }
    if (!open.empty()) {
        ASSERT_TRUE(vt_test::wait_for([&] {
            worked = screen.find(c.title);
            return worked && screen.active() == worked && screen.hasKeyboard(worked);
        })) << c.title << " has not the keyboard: " << screen.keyboardText() << "\n"
            << app.out() << app.err();
        ASSERT_TRUE(screen.quiet(worked));
    }
    if (alarm == "alarm") {
        alarmComesUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(screen.hasKeyboard(worked) && !screen.hasKeyboard(alarms))
            << "the alarm took the keyboard from " << c.title << ": " << screen.keyboardText() << " (" << c.title
            << " " << worked << ", the alarm window " << alarms << ")";
    }
    // The window with the keyboard goes.
    Window went = worked ? worked : alarms;
    if (gone.compare(0, 4, "key:") == 0) {
        x.run("xdotool key " + gone.substr(4));
    } else if (gone == "close") {
        screen.close(alarms);
    } else if (gone == "iconify") {
        const std::pair<int, int> button = screen.iconifyButton(alarms);
        ASSERT_GE(button.first, 0) << "no iconify button on the alarm window's title bar";
        clickAt(x, button.first, button.second);
    } else if (gone == "other") {
        screen.unmap(worked);
    }
    if (went) {
        ASSERT_TRUE(vt_test::wait_for([&] { return !screen.viewable(went); })) << gone << " left it on the screen";
        ASSERT_TRUE(quiet());
    }
    if (!c.takes) {
        // Once the window manager and the application are done: with no
        // program's window, the alarm window on the screen without it.
        ASSERT_TRUE(screen.quiet(alarms));
        const Window k = screen.keyboardsWindow();
        if (k) screen.shot(std::string("no_window_") + c.what + ".png");
        EXPECT_EQ(0u, k) << "the keyboard went to \"" << screen.title(k) << "\": " << screen.keyboardText()
                         << " (the alarm window " << alarms << ")";
        EXPECT_TRUE(screen.mappedByTheManager(alarms)) << "the alarm window left the screen";
        x.run("xdotool key ctrl+w");
        ASSERT_TRUE(screen.quiet(alarms));
        EXPECT_TRUE(screen.mappedByTheManager(alarms)) << "Ctrl+W typed next closed the alarm window";
        quit(app);
        stopFeed();
        return;
    }
    Window ours = 0;
    auto taken = [&] {
        ours = screen.find(c.takes);
        return ours && screen.mappedByTheManager(ours) && screen.hasKeyboard(ours);
    };
    const bool with = vt_test::wait_for(taken);
    if (!with) screen.shot(std::string("no_window_") + c.what + ".png");
    ASSERT_TRUE(with) << "the keyboard is not with " << c.takes << ": " << screen.keyboardText() << " ("
                      << c.takes << " " << ours << ")";
    // Where it stays once the window manager and the application are done.
    ASSERT_TRUE(screen.quiet(ours));
    ASSERT_TRUE(taken()) << "the keyboard went on: " << screen.keyboardText();
    if (ours == control) {
        x.run("xdotool key ctrl+q");
        EXPECT_EQ(0, app.wait()) << "Ctrl+Q in the control window quits\n" << app.err();
        EXPECT_EQ(app.err().find("ERROR: AddressSanitizer"), std::string::npos) << app.err();
        EXPECT_EQ(app.err().find("runtime error:"), std::string::npos) << app.err();
    } else {
        x.run("xdotool key ctrl+w");
        EXPECT_TRUE(vt_test::wait_for([&] { return !screen.viewable(ours); }))
            << "Ctrl+W in " << c.takes << " closes it";
        quit(app);
    }
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheKeyboardWithNoWindow, testing::ValuesIn(kNoWindowLeft),
                         [](const testing::TestParamInfo<NoWindowLeft> &info) { return std::string(info.param.what); });

// A 7-inch boat display: a screen of 1024 x 600 with a task bar 30 px high
// along its top or bottom edge, where the work area is lower than the alarm
// window's laid-out height with its frame. The window comes up wholly inside
// the work area, title bar included, at every showing: first by an alarm, by
// the next alarm after the sailor put it away with its key, and by its key.
// It takes the work area's height then, and every control it has shows: the
// notebook and the Stay On Top box inside the client area, apart; on the
// Alarms page each group's status text and Dismiss button, and on the
// Settings page (the sailor clicks its tab at the last showing) every field,
// choice, box and button, inside the page, which the notebook shows whole,
// none over another. The application's client size is the one the X server
// has. On a larger screen the window keeps its laid-out size. One start per
// row.
struct SmallScreen {
    const char *what;
    const char *wm;
    const char *size;  // the screen
    bool top;          // the task bar along the top edge, else the bottom one
    bool fits;         // the work area holds the window at its laid-out size
};
void PrintTo(const SmallScreen &c, std::ostream *os) { *os << c.what; }

const SmallScreen kSmallScreens[] = {
    {"a_panel_at_the_bottom_under_openbox", "openbox", "1024x600", false, false},
    {"a_panel_at_the_top_under_openbox", "openbox", "1024x600", true, false},
    {"a_panel_at_the_bottom_under_xfwm4", "xfwm4", "1024x600", false, false},
    {"a_panel_at_the_top_under_xfwm4", "xfwm4", "1024x600", true, false},
    {"a_panel_at_the_bottom_under_mutter", "mutter", "1024x600", false, false},
    {"a_panel_at_the_top_under_metacity", "metacity", "1024x600", true, false},
    {"a_larger_screen_with_a_panel_at_the_top_under_xfwm4", "xfwm4", "1280x800", true, true},
    {"a_larger_screen_with_a_panel_at_the_bottom_under_openbox", "openbox", "1280x800", false, true},
};

// The ids of the alarm window's notebook, its pages and its Stay On Top box,
// and of the controls of its Settings page.
const int kAlarmNotebook = 11800, kAlarmsPage = 11801, kSettingsPage = 11802, kStayOnTop = 11824;
const int kSettingsControls[] = {11803, 11804, 11805, 11806, 11850, 11807, 11808, 11809, 11810, 11812, 11851,
                                 11814, 11815, 11816, 11857, 11858, 11859, 11819, 11817, 11818, 11836, 11837,
                                 11838, 11839, 11844, 11840, 11841, 11842, 11843, 11860, 11856};

std::string rectText(const Screen::Rect &r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}
Screen::Rect rectOf(const Placed &p) { return Screen::Rect{p.x, p.y, p.w, p.h}; }
bool rectInside(const Screen::Rect &in, const Screen::Rect &out) {
    return in.w > 0 && in.h > 0 && in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w &&
           in.y + in.h <= out.y + out.h;
}
bool rectsApart(const Screen::Rect &a, const Screen::Rect &b) {
    return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
}

// The controls the application reported in `out`, named, each inside the
// page and none over another.
void shownOnPage(const std::string &out, const Screen::Rect &page,
                 const std::vector<std::pair<std::string, int>> &controls) {
    std::vector<Screen::Rect> at;
    for (const auto &c : controls) {
        const Placed p = placed(out, c.second);
        ASSERT_TRUE(p.found) << c.first << " not reported\n" << out;
        at.push_back(rectOf(p));
        EXPECT_TRUE(rectInside(at.back(), page))
            << c.first << " " << rectText(at.back()) << " outside the page " << rectText(page);
    }
    for (size_t i = 0; i < at.size(); i++)
        for (size_t j = i + 1; j < at.size(); j++)
            EXPECT_TRUE(rectsApart(at[i], at[j])) << controls[i].first << " " << rectText(at[i]) << " over "
                                                  << controls[j].first << " " << rectText(at[j]);
}

class TheAlarmWindowOnASmallScreen : public AlarmWindowApp, public testing::WithParamInterface<SmallScreen> {};

TEST_P(TheAlarmWindowOnASmallScreen, ComesUpInsideTheWorkAreaWithEveryControlShown) {
    const SmallScreen &c = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x(c.size, c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    ASSERT_TRUE(x.startPanel(c.top)) << "no task bar";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    // Measured once the window has drawn itself after the test looks: every
    // size the application asked for laid out.
    const std::string laidOut = "laidout:" + std::to_string(kAlarmFrame) + ";";
    const std::string measure = laidOut + sizes() + "+size:" + std::to_string(kAlarmNotebook) + "+size:" +
                                std::to_string(kAlarmsPage) + "+size:" + std::to_string(kStayOnTop);
    std::string settings =
        laidOut + "page:" + std::to_string(kAlarmNotebook) + "+size:" + std::to_string(kSettingsPage);
    for (int id : kSettingsControls) settings += "+size:" + std::to_string(id);
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + wait("first") + ";" + measure + ";" + wait("deep") + ";alarmstate:1:0;" +
                       wait("again") + ";" + measure + ";" + wait("key") + ";" + measure + ";tabs:" +
                       std::to_string(kAlarmNotebook) + ";" + wait("settings") + ";" + settings + ";" +
                       wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    const std::string last = "vantrel-test: size " + std::to_string(kStayOnTop) + " ";
    auto reports = [&] {
        const std::string o = app.out();
        int n = 0;
        for (size_t at = o.find(last); at != std::string::npos; at = o.find(last, at + 1)) n++;
        return n;
    };
    Window alarms = 0;
    Screen::Rect book;
    // The window as the sailor sees it once the window manager and the
    // application are done with its coming up.
    auto check = [&](int turn, const std::string &showing) {
        SCOPED_TRACE(showing);
        ASSERT_TRUE(vt_test::wait_for([&] {
            alarms = screen.find("Alarms");
            return alarms && screen.framed(alarms);
        })) << "the alarm window on the screen\n"
            << app.out() << app.err();
        ASSERT_TRUE(screen.quiet(alarms));
        go(turn == 1 ? "first" : turn == 2 ? "again" : "key");
        ASSERT_TRUE(vt_test::wait_for([&] { return reports() >= turn || app.exited(); })) << app.out();
        ASSERT_EQ(turn, reports()) << app.out() << app.err();
        ASSERT_TRUE(screen.quiet(alarms));
        const std::string out = app.out();
        const Screen::Rect f = screen.frame(alarms), area = screen.workArea();
        const std::pair<int, int> client = screen.size(alarms);
        screen.shot(std::string("alarm_small_screen_") + c.what + "_" + std::to_string(turn) + ".png");
        EXPECT_TRUE(rectInside(f, area)) << "the frame " << rectText(f) << " outside the work area "
                                         << rectText(area);
        const Placed window = placed(out, kAlarmFrame);
        ASSERT_TRUE(window.found) << out;
        EXPECT_EQ(client, std::make_pair(window.w, window.h)) << "the application's client size is the X server's";
        if (c.fits) {
            EXPECT_EQ(std::make_pair(window.fit_w, window.fit_h), client) << "at its laid-out size";
        } else {
            EXPECT_EQ(area.h, f.h) << "the work area's height";
            EXPECT_EQ(window.fit_w, client.first) << "at its laid-out width";
        }
        const Screen::Rect all{0, 0, window.w, window.h};
        const Placed notebook = placed(out, kAlarmNotebook), page = placed(out, kAlarmsPage),
                     ontop = placed(out, kStayOnTop);
        ASSERT_TRUE(notebook.found && page.found && ontop.found) << out;
        book = rectOf(notebook);
        EXPECT_TRUE(rectInside(book, all)) << "the notebook " << rectText(book) << " outside " << rectText(all);
        EXPECT_TRUE(rectInside(rectOf(ontop), all))
            << "the Stay On Top box " << rectText(rectOf(ontop)) << " outside " << rectText(all);
        EXPECT_TRUE(rectsApart(rectOf(ontop), book))
            << "the Stay On Top box " << rectText(rectOf(ontop)) << " over the notebook " << rectText(book);
        EXPECT_TRUE(rectInside(rectOf(page), book))
            << "the Alarms page " << rectText(rectOf(page)) << " outside the notebook " << rectText(book);
        std::vector<std::pair<std::string, int>> controls;
        for (const Group &g : kGroups) {
            controls.push_back({std::string(g.name) + " status", g.status});
            controls.push_back({std::string(g.name) + " Dismiss", g.dismiss});
        }
        shownOnPage(out, rectOf(page), controls);
    };
    // The only window on the screen, up by an alarm, it has not the
    // keyboard: the sailor's click on its title bar gives it; its key,
    // pressed once the application has seen that, puts it away.
    auto putAway = [&] {
        ASSERT_TRUE(screen.quiet(alarms));
        const std::pair<int, int> bar = titleBarOf(screen, alarms);
        clickAt(x, bar.first, bar.second);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == alarms && screen.hasKeyboard(alarms); }))
            << "the alarm window has the keyboard: " << screen.keyboardText();
        ASSERT_TRUE(screen.quiet(alarms));
        x.run("xdotool key shift+alt+a");
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; })) << "its key puts it away";
    };
    depth_ = 1;
    check(1, "the first showing, by an alarm");
    if (HasFatalFailure()) return;
    putAway();
    if (HasFatalFailure()) return;
    depth_ = 10;
    go("deep");
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 0")) << app.out();
    depth_ = 1;
    check(2, "shown by the next alarm after its key put it away");
    if (HasFatalFailure()) return;
    putAway();
    if (HasFatalFailure()) return;
    x.run("xdotool key shift+alt+a");
    check(3, "shown by its key");
    if (HasFatalFailure()) return;
    // The sailor clicks the Settings tab.
    ASSERT_TRUE(app.waitOutput("vantrel-test: tabs " + std::to_string(kAlarmNotebook) + " ")) << app.out();
    const std::vector<int> tabs = numbers(app.out(), "tabs");
    ASSERT_EQ(9u, tabs.size()) << app.out();  // the id, then two tabs
    const std::pair<int, int> o = screen.origin(alarms);
    clickAt(x, o.first + tabs[5] + tabs[7] / 2, o.second + tabs[6] + tabs[8] / 2);
    go("settings");
    const std::string measured = "vantrel-test: size " + std::to_string(kSettingsControls[30]) + " ";
    ASSERT_TRUE(app.waitOutput(measured)) << app.out();
    ASSERT_TRUE(screen.quiet(alarms));
    screen.shot(std::string("alarm_small_screen_") + c.what + "_settings.png");
    const std::string out = app.out();
    EXPECT_EQ(std::to_string(kAlarmNotebook) + " 1", reported(out, "page")) << "the Settings page shows";
    const Placed page = placed(out, kSettingsPage);
    ASSERT_TRUE(page.found) << out;
    EXPECT_TRUE(rectInside(rectOf(page), book))
        << "the Settings page " << rectText(rectOf(page)) << " outside the notebook " << rectText(book);
    std::vector<std::pair<std::string, int>> controls;
    for (int id : kSettingsControls) controls.push_back({"control " + std::to_string(id), id});
    shownOnPage(out, rectOf(page), controls);
    checkedThenQuit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowOnASmallScreen, testing::ValuesIn(kSmallScreens),
                         [](const testing::TestParamInfo<SmallScreen> &info) { return std::string(info.param.what); });

// The key presses and releases that reach a window, in the X server's order,
// from the moment this is made, on a connection of its own; with their times.
class KeysInto {
public:
    KeysInto(const std::string &display, Window w) : dpy_(XOpenDisplay(display.c_str())), w_(w) {
        if (!dpy_) return;
        XSelectInput(dpy_, w_, KeyPressMask | KeyReleaseMask);
        XSync(dpy_, False);
    }
    ~KeysInto() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    // The keyboard to the window, as a program does where no window
    // manager gives it.
    void focus() {
        XSetInputFocus(dpy_, w_, RevertToParent, CurrentTime);
        XSync(dpy_, False);
    }
    // Takes in what the X server has done up to now.
    void read() {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == KeyPress) presses.push_back(e.xkey.time);
            else if (e.type == KeyRelease) releases.push_back(e.xkey.time);
        }
    }
    std::vector<Time> presses, releases;

private:
    Display *dpy_;
    Window w_;
};

// With no window manager on the screen, the sailor's program has the
// keyboard (it set the focus itself, as programs do where no window manager
// gives it); an alarm brings the alarm window up above it, and the keyboard
// stays where it was: his keys go on reaching his program, none the alarm
// window. With the application running freely and held up for part of every
// second.
class AnAlarmWithNoWindowManager : public AlarmWindowApp, public testing::WithParamInterface<bool> {};

TEST_P(AnAlarmWithNoWindowManager, LeavesTheKeyboardWithTheSailorsProgram) {
    seedDepthAlarmAndFeed(kHiddenOnTopInstrument);
    vt_test::ManagedDisplay x("1280x800", "openbox", false);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.findUnframed("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.answered(control));
    std::unique_ptr<Stalls> stalls;
    if (GetParam()) stalls = std::make_unique<Stalls>(std::vector<pid_t>{app.pid()});
    const Window terminal = screen.plainWindow("Terminal", 40, 40, 700, 500);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(terminal); }));
    KeysInto keys(x.name, terminal);
    ASSERT_TRUE(keys.ok());
    keys.focus();
    ASSERT_TRUE(screen.hasKeyboard(terminal)) << screen.keyboardText();
    depth_ = 1;
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.findUnframed("Alarms")) && screen.viewable(alarms); }))
        << app.out() << app.err();
    // Whatever the application does as the window comes up it has done once
    // it has answered twice over.
    ASSERT_TRUE(screen.answered(alarms));
    ASSERT_TRUE(screen.answered(alarms));
    const bool kept = screen.hasKeyboard(terminal);
    if (!kept) screen.shot(GetParam() ? "alarm_no_manager_held.png" : "alarm_no_manager.png");
    EXPECT_TRUE(kept) << "the alarm window took the keyboard: " << screen.keyboardText() << " (the alarm window "
                      << alarms << ")";
    // His next keys reach his program.
    x.run("xdotool key --delay 40 Tab space");
    EXPECT_TRUE(vt_test::wait_for([&] {
        keys.read();
        return keys.presses.size() >= 2 && keys.releases.size() >= 2;
    })) << "his keys did not reach his program: " << keys.presses.size() << " presses";
    stalls.reset();
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AnAlarmWithNoWindowManager, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "held" : "running_freely");
                         });

// An alarm brings the alarm window up, and turns it to its Alarms page,
// without asking the window manager to activate it: a window manager may
// grant such a request, and gives it the keyboard at once where it is
// gone. The first alarm, and the alarm come again while the window stays up.
// The sailor, using the alarm window (brought up with its key), turns the
// anchor alarm on and opens the anchor dialog with its Set button on the
// Settings page, and closes it
// with Escape: the keyboard is back in the alarm window, whose own dialog
// it was, and the key he types next works there (Ctrl+W closes it). Under
// each window manager.
class TheAnchorDialog : public AlarmWindowApp, public testing::WithParamInterface<const char *> {};

TEST_P(TheAnchorDialog, GivesTheKeyboardBackToTheAlarmWindowAsItCloses) {
    const char *wm = GetParam();
    seed();
    vt_test::ManagedDisplay x("1280x800", wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const std::string script =
        wait("up") + ";tabs:11800;" + wait("tabbed") + ";size:11814;size:11859;" + wait("checked") + ";windows";
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + script});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    auto state = [&] {
        const Window k = screen.keyboardsWindow();
        return "the keyboard with " + (k ? "\"" + screen.title(k) + "\"" : std::string("no window")) + ", " +
               screen.keyboardText();
    };
    x.run("xdotool key shift+alt+a");
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.hasKeyboard(alarms);
    })) << "its key brings the alarm window up with the keyboard: " << state();
    go("up");
    ASSERT_TRUE(app.waitOutput("vantrel-test: tabs 11800 ")) << app.out();
    const std::vector<int> tabs = numbers(app.out(), "tabs");
    ASSERT_EQ(9u, tabs.size()) << app.out();  // the id, then two tabs
    const std::pair<int, int> o = screen.origin(alarms);
    clickAt(x, o.first + tabs[5] + tabs[7] / 2, o.second + tabs[6] + tabs[8] / 2);
    go("tabbed");
    ASSERT_TRUE(app.waitOutput("vantrel-test: size 11859 ")) << app.out();
    const auto on = middleOf(screen, alarms, app.out(), 11814);
    clickAt(x, on.first, on.second);
    const auto set = middleOf(screen, alarms, app.out(), 11859);
    clickAt(x, set.first, set.second);
    Window dialog = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        dialog = screen.find("Anchor Position");
        return dialog && screen.hasKeyboard(dialog);
    })) << "the Set button opens the anchor dialog with the keyboard: " << state() << "\n" << app.out();
    x.run("xdotool key Escape");
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Anchor Position") == 0; })) << "Escape closes it";
    EXPECT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(alarms); }))
        << "the dialog closed, the keyboard is not back in the alarm window: " << state();
    // So it stays (a window manager's next choice, made a moment later, may
    // come after its answers to the questions of quiet()).
    ASSERT_TRUE(screen.quiet(alarms));
    vt_test::wait_for([&] { return screen.keyboardsWindow() != 0; });
    EXPECT_TRUE(screen.hasKeyboard(alarms)) << state();
    x.run("xdotool key ctrl+w");
    EXPECT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; }))
        << "Ctrl+W typed next closes the alarm window: " << state();
    checkedThenQuit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAnchorDialog, testing::Values("openbox", "xfwm4", "metacity", "mutter"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

TEST_F(AlarmWindowApp, AnAlarmAsksNoWindowManagerToActivateTheAlarmWindow) {
    seedDepthAlarmAndFeed(kHiddenOnTopInstrument);
    vt_test::ManagedDisplay x("1280x800", "openbox");
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=alarmstate:1:1;alarmstate:1:0;" + wait("again") + ";alarmstate:1:1;page:11800"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    RootMessagesSeen requests(x.name, "_NET_ACTIVE_WINDOW");
    ASSERT_TRUE(requests.ok());
    depth_ = 1;
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.find("Alarms")) && screen.viewable(alarms); }))
        << app.out() << app.err();
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 1")) << app.out();
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_EQ(0, requests.count(alarms, 1)) << "the alarm window asked to be activated as it came up";
    depth_ = 10;
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 0")) << app.out();
    go("again");
    depth_ = 1;
    ASSERT_TRUE(app.waitOutput("vantrel-test: page 11800")) << app.out();
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_EQ(0, requests.count(alarms, 1)) << "the alarm window asked to be activated, as it came up or as the alarm came again";
    quit(app);
    stopFeed();
}

// A key held down on a test's display, as a typing tool holds it while a
// busy machine keeps its release back, for longer than any repeat delay a
// window manager sets (mutter's 500 ms, the X server's own 660 ms) in the X
// server's time: the window with the keyboard gets one press and one
// release, under every window manager and without one. Mutter, left to
// GNOME's keyboard setting, turns the server's key repeat on over the
// display's; the display's settings file keeps it off.
struct HeldUnder {
    const char *what;
    const char *wm;
    bool manager;
};

void PrintTo(const HeldUnder &c, std::ostream *os) { *os << c.what; }

class AKeyHeldDown : public AlarmWindowApp, public testing::WithParamInterface<HeldUnder> {};

TEST_P(AKeyHeldDown, TypesItsCharacterOnce) {
    const HeldUnder &c = GetParam();
    vt_test::ManagedDisplay x("1280x800", c.wm, c.manager);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.what;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const Window w = screen.plainWindow("Keys", 200, 200, 400, 300);
    KeysInto keys(x.name, w);
    ASSERT_TRUE(keys.ok());
    if (!c.manager) keys.focus();
    else {
        // His click gives it the keyboard (openbox gives a window mapped
        // while it starts none).
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(w); }));
        clickAt(x, 400, 350);
    }
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(w); })) << screen.keyboardText();
    x.run("xdotool keydown 2");
    ASSERT_TRUE(vt_test::wait_for([&] {
        keys.read();
        return !keys.presses.empty();
    }));
    const Time down = keys.presses[0];
    const Time held = 1000;
    // Held past the delay in the X server's time, however slowly the
    // machine gets there.
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.now() - down >= held; }));
    x.run("xdotool keyup 2");
    // The release of the key let go (a repeating key's releases come before).
    ASSERT_TRUE(vt_test::wait_for([&] {
        keys.read();
        return !keys.releases.empty() && keys.releases.back() - down >= held;
    }));
    EXPECT_EQ(1u, keys.presses.size()) << "the key typed itself again";
    EXPECT_EQ(1u, keys.releases.size());
}

const HeldUnder kHeldUnder[] = {
    {"without_a_window_manager", "openbox", false}, {"under_openbox", "openbox", true},
    {"under_xfwm4", "xfwm4", true},                 {"under_metacity", "metacity", true},
    {"under_mutter", "mutter", true},
};

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AKeyHeldDown, testing::ValuesIn(kHeldUnder),
                         [](const testing::TestParamInfo<HeldUnder> &i) { return std::string(i.param.what); });

// A test's keys typed on a display whose keys repeat themselves: the test
// fails at once, saying so, and nothing is typed; with repeat off again the
// keys reach the window.
TEST_F(AlarmWindowApp, TypingOnADisplayWhoseKeysRepeatFailsAtOnce) {
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    const Window w = screen.plainWindow("Keys", 200, 200, 400, 300);
    KeysInto keys(x.name, w);
    ASSERT_TRUE(keys.ok());
    // His click gives it the keyboard (openbox gives a window mapped while
    // it starts none).
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(w); }));
    clickAt(x, 400, 350);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(w); })) << screen.keyboardText();
    keys.read();
    keys.presses.clear();
    keys.releases.clear();
    Display *other = XOpenDisplay(x.name.c_str());
    ASSERT_NE(nullptr, other);
    XAutoRepeatOn(other);
    XSync(other, False);
    try {
        x.run("xdotool key x");
        ADD_FAILURE() << "typed on a display whose keys repeat";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("key repeat is on"), std::string::npos) << e.what();
    }
    XAutoRepeatOff(other);
    XSync(other, False);
    x.run("xdotool key y");
    ASSERT_TRUE(vt_test::wait_for([&] {
        keys.read();
        return !keys.releases.empty();
    }));
    XCloseDisplay(other);
    // Only y's press came: x was never typed.
    EXPECT_EQ(1u, keys.presses.size());
}


// The depth alarm first brings the alarm window up while the window manager
// is held (a busy machine), the sailor on the second desktop. The window
// asks to be on every desktop as it is mapped: its hints at the map say so
// (what the window manager reads as it takes the window on), not a request
// after the map that the window manager may carry out later or cross with
// the map. Once the window manager goes on, it takes the window on there:
// the window is mapped once, on every desktop, the sailor still on his, and
// on the screen on the third desktop when he goes there.
struct HeldAtTheFirstMap {
    const char *what;
    const char *wm;
};
void PrintTo(const HeldAtTheFirstMap &c, std::ostream *os) { *os << c.what; }

class TheAlarmWindowFirstMappedWhileTheWindowManagerIsHeld
    : public AlarmWindowApp,
      public testing::WithParamInterface<HeldAtTheFirstMap> {};

TEST_P(TheAlarmWindowFirstMappedWhileTheWindowManagerIsHeld, IsTakenOnOnEveryDesktopAtItsMap) {
    const HeldAtTheFirstMap &c = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    Desktops desks(x.name);
    ASSERT_TRUE(screen.ok() && desks.ok());
    // The sailor picks the second desktop; asked again while the window
    // manager has not carried it out (one that has only just started may
    // not listen for it yet).
    ASSERT_TRUE(vt_test::wait_for([&] {
        desks.switchTo(1, screen.now());
        return vt_test::happens_within(1000, [&] { return desks.current() == 1; });
    }));
    // "focused" runs after a round trip through the X server: every request
    // the application made before (the window's hints, its map) has been
    // carried out by then.
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + wait("held") + ";alarmstate:1:1;focused;" + wait("checked") + ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.findNotTakenOn("Alarms")) != 0; }))
        << app.out() << app.err();
    MapsOf maps(x.name, alarms);
    ASSERT_TRUE(maps.ok());
    const pid_t wm = x.managerPid();
    ASSERT_EQ(0, kill(wm, SIGSTOP));
    // Going on however the test ends: a stopped process would not end.
    const std::unique_ptr<const pid_t, void (*)(const pid_t *)> resume(&wm, [](const pid_t *p) { kill(*p, SIGCONT); });
    depth_ = 1;
    go("held");
    ASSERT_TRUE(app.waitOutput("vantrel-test: focused")) << app.out() << app.err();
    EXPECT_EQ(static_cast<long>(Desktops::kEvery), desks.of(alarms))
        << "the window's hints at its map ask for every desktop";
    ASSERT_EQ(0, kill(wm, SIGCONT));
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == alarms && screen.framed(alarms); }))
        << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    maps.read();
    EXPECT_EQ(1, maps.maps) << "the window came on the screen more than once";
    EXPECT_EQ(0, maps.unmaps) << "the window went off the screen";
    EXPECT_EQ(static_cast<long>(Desktops::kEvery), desks.of(alarms)) << "on every desktop";
    EXPECT_EQ(1, desks.current()) << "the sailor was moved to another desktop";
    desks.switchTo(2, screen.now());
    ASSERT_TRUE(vt_test::wait_for([&] { return desks.current() == 2; }));
    // Once the window manager is done with the switch.
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_EQ(alarms, screen.find("Alarms")) << "the alarm window is on the screen on the third desktop";
    checkedThenQuit(app);
    stopFeed();
}

const HeldAtTheFirstMap kHeldAtTheFirstMap[] = {
    {"under_openbox", "openbox"},
    {"under_metacity", "metacity"},
    {"under_mutter", "mutter"},
    {"under_xfwm4", "xfwm4"},
};

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowFirstMappedWhileTheWindowManagerIsHeld,
                         testing::ValuesIn(kHeldAtTheFirstMap),
                         [](const testing::TestParamInfo<HeldAtTheFirstMap> &i) { return std::string(i.param.what); });

// The size of a window when it was first mapped, as the X server gives it,
// from the moment this is made, on a connection of its own.
class SizeAtMap {
public:
    SizeAtMap(const std::string &display, Window w) : dpy_(XOpenDisplay(display.c_str())), w_(w) {
        if (!dpy_) return;
        XSelectInput(dpy_, w_, StructureNotifyMask);
        XSync(dpy_, False);
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy_, w_, &a)) now_ = {a.width, a.height};
    }
    ~SizeAtMap() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    // Takes in what the X server has done up to now.
    void read() {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == w_) {
                now_ = {e.xconfigure.width, e.xconfigure.height};
            } else if (e.type == MapNotify && e.xmap.window == w_ && !mapped) {
                mapped = true;
                size = now_;
            }
        }
    }
    bool mapped = false;
    std::pair<int, int> size{0, 0};

private:
    Display *dpy_;
    Window w_;
    std::pair<int, int> now_{0, 0};
};

// On a low screen with a panel, the depth alarm first brings the alarm
// window up while the window manager is held (a busy machine). The
// decorations the window manager puts around it were known long before
// (asked of it as the window was made): once the window manager goes on,
// it maps the window at a height whose frame the work area holds, and the
// frame is inside the work area once the window manager is done.
struct FirstOnALowScreen {
    const char *what;
    const char *wm;
    bool top;  // the task bar along the top edge, else the bottom one
};
void PrintTo(const FirstOnALowScreen &c, std::ostream *os) { *os << c.what; }

class TheAlarmWindowFirstShownOnALowScreen : public AlarmWindowApp,
                                             public testing::WithParamInterface<FirstOnALowScreen> {};

TEST_P(TheAlarmWindowFirstShownOnALowScreen, IsMappedInsideTheWorkArea) {
    const FirstOnALowScreen &c = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x("1024x600", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    ASSERT_TRUE(x.startPanel(c.top)) << "no task bar";
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    // "focused" runs after a round trip through the X server: every request
    // the application made before has been carried out by then.
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=focused;" + wait("held") + ";alarmstate:1:1;focused;" + wait("checked") +
                       ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    auto focusedLines = [&] {
        int n = 0;
        const std::string out = app.out();
        for (size_t at = out.find("vantrel-test: focused"); at != std::string::npos;
             at = out.find("vantrel-test: focused", at + 1))
            n++;
        return n;
    };
    // What the application asked of the window manager as it started (the
    // alarm window's decorations among it) the window manager has answered
    // before it is held.
    ASSERT_TRUE(vt_test::wait_for([&] { return focusedLines() == 1; })) << app.out() << app.err();
    ASSERT_TRUE(screen.settled());
    const pid_t wm = x.managerPid();
    ASSERT_EQ(0, kill(wm, SIGSTOP));
    // Going on however the test ends: a stopped process would not end.
    const std::unique_ptr<const pid_t, void (*)(const pid_t *)> resume(&wm, [](const pid_t *p) { kill(*p, SIGCONT); });
    depth_ = 1;
    go("held");
    ASSERT_TRUE(vt_test::wait_for([&] { return focusedLines() == 2; })) << app.out() << app.err();
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (alarms = screen.findNotTakenOn("Alarms")) != 0; }))
        << app.out() << app.err();
    SizeAtMap first(x.name, alarms);
    ASSERT_TRUE(first.ok());
    ASSERT_EQ(0, kill(wm, SIGCONT));
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == alarms && screen.framed(alarms); }))
        << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    first.read();
    ASSERT_TRUE(first.mapped);
    const Screen::Rect f = screen.frame(alarms), area = screen.workArea();
    const int decorations = f.h - screen.size(alarms).second;
    EXPECT_LE(first.size.second + decorations, area.h)
        << "mapped " << first.size.first << "x" << first.size.second << " with " << decorations
        << " pixels of decorations, in a work area " << rectText(area);
    EXPECT_TRUE(rectInside(f, area)) << "the frame " << rectText(f) << " outside the work area " << rectText(area);
    checkedThenQuit(app);
    stopFeed();
}

const FirstOnALowScreen kFirstOnALowScreen[] = {
    {"a_panel_at_the_bottom_under_openbox", "openbox", false},
    {"a_panel_at_the_top_under_xfwm4", "xfwm4", true},
    {"a_panel_at_the_top_under_metacity", "metacity", true},
    {"a_panel_at_the_bottom_under_mutter", "mutter", false},
};

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowFirstShownOnALowScreen, testing::ValuesIn(kFirstOnALowScreen),
                         [](const testing::TestParamInfo<FirstOnALowScreen> &i) { return std::string(i.param.what); });

// The sailor types in another program when an alarm brings the alarm window
// up above it without the keyboard; he leaves it waiting there, sounding,
// or clicks it (it takes the keyboard) and then back into his program: it
// waits above his program without the keyboard all the same. Its hot key,
// or the Alarms item of the control window's menu, then brings it up on top
// with the keyboard: a key typed next lands in it, not in his program; its
// hot key again, with the keyboard in it, puts it away (the menu's Alarms
// does so too, but the click that opens the control window's menu gives
// that window the keyboard first). Under every window
// manager named, idle and with the application and the window manager
// stopped for part of every second.
struct WaitingAlarm {
    const char *what;
    const char *wm;
    bool clicked;     // clicked, then back into his program
    const char *act;  // "key:<keys>", "menu:<n>"
    bool stalled;
    // The last press of its key held down until the window is away, as a
    // sailor's press lasts: the key's grab takes the keyboard from the
    // window meanwhile as the toolkit sees it, not as the X server has it.
    bool held_down = false;
};
void PrintTo(const WaitingAlarm &c, std::ostream *os) { *os << c.what; }

const WaitingAlarm kWaitingAlarms[] = {
    {"its_hot_key_after_a_click_back_under_openbox", "openbox", true, "key:shift+alt+a", false},
    {"its_hot_key_after_a_click_back_stalled_under_openbox", "openbox", true, "key:shift+alt+a", true},
    {"the_menus_alarms_after_a_click_back_under_openbox", "openbox", true, "menu:3", false},
    {"its_hot_key_after_the_alarm_stalled_under_openbox", "openbox", false, "key:shift+alt+a", true},
    {"its_hot_key_after_a_click_back_under_xfwm4", "xfwm4", true, "key:shift+alt+a", false},
    {"its_hot_key_after_a_click_back_stalled_under_xfwm4", "xfwm4", true, "key:shift+alt+a", true},
    {"its_hot_key_after_the_alarm_stalled_under_xfwm4", "xfwm4", false, "key:shift+alt+a", true},
    {"its_hot_key_after_a_click_back_under_metacity", "metacity", true, "key:shift+alt+a", false},
    {"its_hot_key_after_a_click_back_stalled_under_metacity", "metacity", true, "key:shift+alt+a", true},
    {"the_menus_alarms_after_a_click_back_under_metacity", "metacity", true, "menu:3", false},
    {"its_hot_key_after_the_alarm_stalled_under_metacity", "metacity", false, "key:shift+alt+a", true},
    {"its_hot_key_after_a_click_back_under_mutter", "mutter", true, "key:shift+alt+a", false},
    {"its_hot_key_after_a_click_back_stalled_under_mutter", "mutter", true, "key:shift+alt+a", true},
    {"the_menus_alarms_after_a_click_back_under_mutter", "mutter", true, "menu:3", false},
    {"its_hot_key_after_the_alarm_stalled_under_mutter", "mutter", false, "key:shift+alt+a", true},
    {"its_hot_key_held_down_after_a_click_back_under_openbox", "openbox", true, "key:shift+alt+a", false, true},
    {"its_hot_key_held_down_after_a_click_back_stalled_under_openbox", "openbox", true, "key:shift+alt+a", true, true},
    {"its_hot_key_held_down_after_a_click_back_under_xfwm4", "xfwm4", true, "key:shift+alt+a", false, true},
    {"its_hot_key_held_down_after_a_click_back_stalled_under_xfwm4", "xfwm4", true, "key:shift+alt+a", true, true},
    {"its_hot_key_held_down_after_a_click_back_under_metacity", "metacity", true, "key:shift+alt+a", false, true},
    {"its_hot_key_held_down_after_a_click_back_stalled_under_metacity", "metacity", true, "key:shift+alt+a", true,
     true},
    {"its_hot_key_held_down_after_a_click_back_under_mutter", "mutter", true, "key:shift+alt+a", false, true},
    {"its_hot_key_held_down_after_a_click_back_stalled_under_mutter", "mutter", true, "key:shift+alt+a", true, true},
};

class TheAlarmWindowWaitingWithoutTheKeyboard : public AlarmWindowApp,
                                                public testing::WithParamInterface<WaitingAlarm> {};

TEST_P(TheAlarmWindowWaitingWithoutTheKeyboard, ComesUpWithTheKeyboardAtItsKeyAndGoesAtTheNext) {
    const WaitingAlarm &c = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    Desktops keys(x.name);
    ASSERT_TRUE(keys.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window other = 0, alarms = 0;
    upWhileTypingElsewhere(x, screen, app, {}, &other, &alarms, &depth_);
    if (HasFatalFailure()) return;
    if (c.clicked) {
        // A click on its title bar, and another where the window manager
        // has answered it without giving the window the keyboard, as the
        // sailor clicks again.
        for (int i = 0; i < 3 && !screen.hasKeyboard(alarms); i++) {
            const std::pair<int, int> bar = titleBarOf(screen, alarms);
            clickAt(x, bar.first, bar.second);
            ASSERT_TRUE(screen.quiet(alarms));
        }
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(alarms); }))
            << "a click on its title bar gives it the keyboard: " << screen.keyboardText();
        ASSERT_TRUE(screen.quiet(alarms));
        // Back on his program's title bar, clear of the alarm window.
        std::pair<int, int> back = titleBarOf(screen, other);
        const Screen::Rect af = screen.frame(alarms);
        if (back.first >= af.x && back.first < af.x + af.w && back.second >= af.y && back.second < af.y + af.h)
            back = clearPoint(screen.frame(other), af);
        ASSERT_GE(back.first, 0) << "the alarm window covers the other program";
        for (int i = 0; i < 3 && !(screen.active() == other && screen.hasKeyboard(other)); i++) {
            clickAt(x, back.first, back.second);
            ASSERT_TRUE(screen.quiet(alarms));
        }
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.active() == other && screen.hasKeyboard(other); }))
            << "the click back gives his program the keyboard: " << screen.keyboardText();
        screen.userActed(other);
        ASSERT_TRUE(screen.quiet(alarms));
    }
    ASSERT_TRUE(screen.viewable(alarms) && !screen.hasKeyboard(alarms))
        << "the alarm window waits on the screen without the keyboard: " << screen.keyboardText();
    if (std::string(c.act).compare(0, 5, "menu:") == 0) {
        // The control window's face clear of the alarm window, where the
        // window manager placed them over each other: the sailor drags the
        // alarm window aside.
        const Window control = screen.find("Vantrel");
        const Screen::Rect cf = screen.frame(control), af = screen.frame(alarms);
        if (cf.x < af.x + af.w && af.x < cf.x + cf.w && cf.y < af.y + af.h && af.y < cf.y + cf.h) {
            const int to = cf.x + cf.w / 2 < screen.screenSize().first / 2 ? cf.x + cf.w + 20 : cf.x - af.w - 20;
            x.run("xdotool windowmove " + std::to_string(alarms) + " " + std::to_string(std::max(0, to)) + " " +
                  std::to_string(af.y));
            // Once the window manager has moved it (its answer to a ping
            // may come first).
            ASSERT_TRUE(vt_test::wait_for([&] {
                const Screen::Rect now = screen.frame(alarms);
                return !(cf.x < now.x + now.w && now.x < cf.x + cf.w && cf.y < now.y + now.h && now.y < cf.y + cf.h);
            })) << "the alarm window moved clear of the control window";
            ASSERT_TRUE(screen.quiet(alarms));
        }
    }
    keys.countKeysOf(other);
    std::unique_ptr<Stalls> stalls;
    if (c.stalled) stalls = std::make_unique<Stalls>(std::vector<pid_t>{app.pid(), x.managerPid()});
    auto state = [&] {
        return std::string("the keyboard with \"") + screen.title(screen.active()) + "\", " + screen.keyboardText() +
               "; above the alarm window: " + screen.framesText(screen.framesAbove(alarms)) + " (the alarm window " +
               std::to_string(alarms) + ", the other program's " + std::to_string(other) + ")";
    };
    actOn(x, screen, c.act);
    const bool up = vt_test::wait_for([&] {
        return screen.viewable(alarms) && screen.active() == alarms && screen.hasKeyboard(alarms) &&
               screen.framesAbove(alarms).empty();
    });
    if (!up) screen.shot(std::string("alarm_waiting_") + c.what + ".png");
    ASSERT_TRUE(up) << c.act << " brings the alarm window up on top with the keyboard: " << state() << "\n"
                    << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    ASSERT_TRUE(screen.hasKeyboard(alarms)) << state();
    x.run("xdotool key x");
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_EQ(0, keys.keysGiven(XK_x)) << "the key typed next landed in the other program: " << state();
    // Its key, with the keyboard in it: put away (held down: while it is).
    x.run(std::string("xdotool ") + (c.held_down ? "keydown" : "key") + " shift+alt+a");
    const bool away = vt_test::wait_for([&] { return screen.find("Alarms") == 0; });
    if (!away) screen.shot(std::string("alarm_waiting_again_") + c.what + ".png");
    EXPECT_TRUE(away) << "its key puts the alarm window away: " << state();
    if (c.held_down) x.run("xdotool keyup shift+alt+a");
    stalls.reset();
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheAlarmWindowWaitingWithoutTheKeyboard, testing::ValuesIn(kWaitingAlarms),
                         [](const testing::TestParamInfo<WaitingAlarm> &i) { return std::string(i.param.what); });

// Instrument window 0 is put away and the alarm window, opened by its hot
// key, has the keyboard. The instrument window's hot key brings it up on
// top of every window, as the X server stacks them, with the keyboard;
// pressed with the alarm window's key while the application is held up (a
// starved machine), the keys are carried out in the order pressed, the
// window asked for last ending on top with the keyboard: the alarm window's
// key then 0 puts the alarm window away and brings window 0 up; 0 then the
// alarm window's key brings both up, the alarm window on top, where Ctrl+W
// typed next closes it. Under every window manager named, idle and with the
// application and the window manager stopped for part of every second.
struct InstrumentKeys {
    const char *what;
    const char *wm;
    const char *keys;  // the hot keys pressed: "0" alone, "a0" or "0a" while the application is held up
    bool stalled;
};
void PrintTo(const InstrumentKeys &c, std::ostream *os) { *os << c.what; }

const InstrumentKeys kInstrumentKeys[] = {
    {"its_hot_key_under_openbox", "openbox", "0", false},
    {"its_hot_key_stalled_under_openbox", "openbox", "0", true},
    {"alarms_then_instrument_held_under_openbox", "openbox", "a0", true},
    {"instrument_then_alarms_held_under_openbox", "openbox", "0a", true},
    {"its_hot_key_under_xfwm4", "xfwm4", "0", false},
    {"its_hot_key_stalled_under_xfwm4", "xfwm4", "0", true},
    {"alarms_then_instrument_held_under_xfwm4", "xfwm4", "a0", true},
    {"instrument_then_alarms_held_under_xfwm4", "xfwm4", "0a", true},
    {"its_hot_key_under_metacity", "metacity", "0", false},
    {"its_hot_key_stalled_under_metacity", "metacity", "0", true},
    {"alarms_then_instrument_held_under_metacity", "metacity", "a0", true},
    {"instrument_then_alarms_held_under_metacity", "metacity", "0a", true},
    {"its_hot_key_under_mutter", "mutter", "0", false},
    {"its_hot_key_stalled_under_mutter", "mutter", "0", true},
    {"alarms_then_instrument_held_under_mutter", "mutter", "a0", true},
    {"instrument_then_alarms_held_under_mutter", "mutter", "0a", true},
};

class AnInstrumentWindowsHotKey : public AlarmWindowApp, public testing::WithParamInterface<InstrumentKeys> {};

TEST_P(AnInstrumentWindowsHotKey, BringsItUpOnTopWithTheKeyboardInTheOrderPressed) {
    const InstrumentKeys &c = GetParam();
    const std::string keys = c.keys;
    seed("", 0, kHiddenOnTopInstrument);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0, alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    ASSERT_EQ(0u, screen.find(kWind)) << "the instrument window is put away";
    x.run("xdotool key shift+alt+a");
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.active() == alarms && screen.hasKeyboard(alarms);
    })) << "the alarm window by its hot key, with the keyboard: " << screen.keyboardText() << "\n"
        << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    std::unique_ptr<Stalls> stalls;
    const bool held = keys.size() > 1;
    if (held) {
        // Both presses reach the X server while the application is stopped.
        app.signal(SIGSTOP);
        for (char k : keys) x.run(std::string("xdotool key shift+alt+") + k);
        app.signal(SIGCONT);
    }
    if (c.stalled) stalls = std::make_unique<Stalls>(std::vector<pid_t>{app.pid(), x.managerPid()});
    if (!held) x.run("xdotool key shift+alt+0");
    const bool alarms_last = keys.back() == 'a';
    Window dial = 0;
    auto upWithTheKeyboard = [&](Window w) {
        return w && screen.active() == w && screen.hasKeyboard(w) && screen.framesAbove(w).empty();
    };
    auto done = [&] {
        dial = screen.find(kWind);
        const Window alarm_now = screen.find("Alarms");
        if (alarms_last) return dial != 0 && upWithTheKeyboard(alarm_now);
        return upWithTheKeyboard(dial) && (keys == "0" ? alarm_now != 0 : alarm_now == 0);
    };
    auto state = [&] {
        const Window last = alarms_last ? screen.find("Alarms") : dial;
        return std::string("the keyboard with \"") + screen.title(screen.active()) + "\", " + screen.keyboardText() +
               "; the instrument window " + (dial ? "up" : "not up") + ", the alarm window " +
               (screen.find("Alarms") ? "up" : "not up") + "; above the window asked for last: " +
               (last ? screen.framesText(screen.framesAbove(last)) : "(not up)");
    };
    const bool up = vt_test::wait_for(done);
    if (!up) screen.shot(std::string("instrument_key_") + c.what + ".png");
    ASSERT_TRUE(up) << "the window asked for last on top with the keyboard: " << state() << "\n"
                    << app.out() << app.err();
    // So it stays once the window manager and the application have
    // answered all that came before.
    ASSERT_TRUE(screen.quiet(control));
    ASSERT_TRUE(done()) << state();
    if (alarms_last) {
        EXPECT_FALSE(screen.framesAbove(dial).empty()) << "the instrument window above the alarm window";
        x.run("xdotool key ctrl+w");
        EXPECT_TRUE(vt_test::wait_for([&] { return screen.find("Alarms") == 0; }))
            << "Ctrl+W typed next closes the alarm window: " << state();
        EXPECT_NE(0u, screen.find(kWind)) << "the instrument window stays up";
    }
    stalls.reset();
    quit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AnInstrumentWindowsHotKey, testing::ValuesIn(kInstrumentKeys),
                         [](const testing::TestParamInfo<InstrumentKeys> &i) { return std::string(i.param.what); });

// The sailor presses the alarm window's key, then instrument window 0's,
// while the application is held up, and the window manager is gone (it
// crashed): the alarm window never comes up as a window manager shows it.
// The next key goes on all the same once the application has waited its
// most for the one before (here made short through the test hook), and
// window 0 comes on the screen: no key of his is kept waiting for good.
// With the application running freely and held up for part of every
// second.
struct KeyAfterNoManager {
    const char *what;
    const char *wm;
    bool stalled;
};
void PrintTo(const KeyAfterNoManager &c, std::ostream *os) { *os << c.what; }

const KeyAfterNoManager kKeysAfterNoManager[] = {
    {"openbox_gone", "openbox", false},
    {"openbox_gone_stalled", "openbox", true},
    {"mutter_gone", "mutter", false},
    {"mutter_gone_stalled", "mutter", true},
};

class TheNextQueuedHotKey : public AlarmWindowApp, public testing::WithParamInterface<KeyAfterNoManager> {};

TEST_P(TheNextQueuedHotKey, GoesOnWhenTheWindowBeforeItNeverComesUp) {
    const KeyAfterNoManager &c = GetParam();
    seed("", 0, kHiddenOnTopInstrument);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_HOTKEY_WAIT_MS=1500"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    Window control = 0;
    ASSERT_TRUE(vt_test::wait_for([&] { return (control = screen.find("Vantrel")) != 0; })) << app.out();
    ASSERT_TRUE(screen.quiet(control));
    ASSERT_EQ(0u, screen.find(kWind)) << "the instrument window is put away";
    // The window manager ends at once, as one that crashes does; none
    // takes its place.
    ASSERT_EQ(0, kill(-x.managerPid(), SIGKILL));
    Display *dpy = XOpenDisplay(x.name.c_str());
    ASSERT_TRUE(dpy);
    const Atom wm_s0 = XInternAtom(dpy, "WM_S0", False);
    ASSERT_TRUE(vt_test::wait_for([&] { return XGetSelectionOwner(dpy, wm_s0) == None; }));
    // The keyboard follows the pointer, as the X server has it with no
    // window manager (the one gone may have left it with no window, where
    // every key is lost).
    XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    // A window of the application's by its title, shown on the screen
    // (with no window manager, a child of the root itself).
    auto shown = [&](const std::string &title) {
        Window root = 0, parent = 0, *kids = nullptr, found = 0;
        unsigned n = 0;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n))
            for (unsigned i = 0; i < n; i++) {
                if (screen.viewable(kids[i]) && screen.title(kids[i]) == title) found = kids[i];
                Window r2 = 0, p2 = 0, *inner = nullptr;
                unsigned m = 0;
                if (!found && XQueryTree(dpy, kids[i], &r2, &p2, &inner, &m))
                    for (unsigned j = 0; j < m; j++)
                        if (screen.viewable(inner[j]) && screen.title(inner[j]) == title) found = inner[j];
                if (inner) XFree(inner);
            }
        if (kids) XFree(kids);
        return found;
    };
    // Both presses reach the X server while the application is stopped.
    app.signal(SIGSTOP);
    x.run("xdotool key shift+alt+a");
    x.run("xdotool key shift+alt+0");
    app.signal(SIGCONT);
    std::unique_ptr<Stalls> stalls;
    if (c.stalled) stalls = std::make_unique<Stalls>(std::vector<pid_t>{app.pid()});
    const bool up = vt_test::wait_for([&] { return shown(kWind) != 0; });
    if (!up) screen.shot(std::string("queued_key_no_manager_") + c.what + ".png");
    EXPECT_TRUE(up) << "the instrument window's key, pressed after the alarm window's, never acted: "
                    << "the alarm window " << (shown("Alarms") ? "on the screen" : "not on the screen") << "\n"
                    << app.out() << app.err();
    EXPECT_NE(0u, shown("Alarms")) << "the alarm window's key, pressed first, did not show it";
    stalls.reset();
    XCloseDisplay(dpy);
    quit(app);
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheNextQueuedHotKey, testing::ValuesIn(kKeysAfterNoManager),
                         [](const testing::TestParamInfo<KeyAfterNoManager> &i) { return std::string(i.param.what); });

// The sailor's keys land only in a window he sees and chose, as he goes
// between desktops and clicks beside the windows, with the application
// running freely and held up for part of every second:
// - glance: he types in his shell (another program's window) on the first
//   desktop; an alarm brings the alarm window up on every desktop without
//   the keyboard. He goes to the second desktop, where the alarm window is
//   the only window: no window has the keyboard there (not the alarm
//   window, not his shell left behind), and a key he types lands nowhere.
//   Back on the first desktop his keys land in his shell again: Tab and
//   three Spaces, as into a shell, reach it and dismiss no alarm. Three
//   times over.
// - empty_desktop: an instrument window has the keyboard; he goes to an
//   empty desktop: no window out of his sight has the keyboard (mutter
//   keeps the frames of the first desktop's windows mapped a while). Back
//   on the first desktop it has the keyboard again. Several times over.
// - empty_desktop_stopped: as empty_desktop, with the application stopped
//   while he goes there and back (the first time from his click on the
//   instrument window on): it learns of all at once, and finds the window
//   manager's choice on the first desktop (metacity's may be another window
//   of ours); the instrument window he typed in has the keyboard.
// - used: as glance, but first he goes to the alarm window himself (a click
//   on its title bar, or its key) and back into his shell: it holds the
//   keyboard off again, and no window manager's offer at his glance gives
//   it back, there or back on his desktop.
// - quick_glance: as used, but the application is stopped
//   from his click back into his shell till he is on the second desktop:
//   the window manager, which the window did not tell yet that it holds the
//   keyboard off, gives it the keyboard there; it gives it up at once, as
//   it takes it only at his act. Back on his desktop his keys land in his
//   shell.
// - shell_ends: he types in his chart, then in his shell; he goes to the
//   alarm window himself and back into his shell, whose program then ends:
//   the keyboard goes back to his chart, not to the alarm window, and Tab
//   Tab Tab Space land there.
// - background: with an instrument window and the sounding alarm window on
//   the screen, he clicks from his shell onto the desktop's background: the
//   window manager gives the keyboard to no window, and it stays so; a
//   Ctrl+W meant for his shell closes neither window of ours. Twice over,
//   the second time just back from a glance at another desktop.
// - settings_closed: he goes to the alarm window himself and back into his
//   shell; from there he opens the settings window by its key and closes it
//   again (Ctrl+W): the keyboard goes back to his shell, the window he came
//   from, not to a window of ours, and Tab Tab Tab Space land there.
struct WhereHeLooks {
    const char *what;
    const char *wm;
    bool tray;         // a task bar with a system tray
    const char *act;   // "glance", "used", "quick_glance", "shell_ends", "empty_desktop", "background", "settings_closed"
    bool held;         // the application held up for part of every second
    const char *used = nullptr;  // how he goes to the alarm window first: "title" (its title bar), "key"
};
void PrintTo(const WhereHeLooks &c, std::ostream *os) { *os << c.what; }

const WhereHeLooks kWhereHeLooks[] = {
    {"a_glance_at_another_desktop_under_openbox_with_a_tray", "openbox", true, "glance", false},
    {"a_glance_at_another_desktop_under_xfwm4", "xfwm4", false, "glance", false},
    {"a_glance_at_another_desktop_under_metacity", "metacity", false, "glance", false},
    {"a_glance_at_another_desktop_under_mutter", "mutter", false, "glance", false},
    {"a_glance_at_another_desktop_held_under_openbox_with_a_tray", "openbox", true, "glance", true},
    {"a_glance_at_another_desktop_held_under_xfwm4", "xfwm4", false, "glance", true},
    {"a_glance_at_another_desktop_held_under_metacity", "metacity", false, "glance", true},
    {"a_glance_at_another_desktop_held_under_mutter", "mutter", false, "glance", true},
    {"an_empty_desktop_from_an_instrument_window_under_openbox_with_a_tray", "openbox", true, "empty_desktop", false},
    {"an_empty_desktop_from_an_instrument_window_under_xfwm4", "xfwm4", false, "empty_desktop", false},
    {"an_empty_desktop_from_an_instrument_window_under_metacity", "metacity", false, "empty_desktop", false},
    {"an_empty_desktop_from_an_instrument_window_under_mutter", "mutter", false, "empty_desktop", false},
    {"an_empty_desktop_from_an_instrument_window_held_under_openbox_with_a_tray", "openbox", true, "empty_desktop",
     true},
    {"an_empty_desktop_from_an_instrument_window_held_under_xfwm4", "xfwm4", false, "empty_desktop", true},
    {"an_empty_desktop_from_an_instrument_window_held_under_metacity", "metacity", false, "empty_desktop", true},
    {"an_empty_desktop_from_an_instrument_window_held_under_mutter", "mutter", false, "empty_desktop", true},
    {"an_empty_desktop_and_back_while_stopped_under_metacity", "metacity", false, "empty_desktop_stopped", false},
    {"an_empty_desktop_and_back_while_stopped_under_mutter", "mutter", false, "empty_desktop_stopped", false},
    {"a_click_on_the_background_under_openbox_with_a_tray", "openbox", true, "background", false},
    {"a_click_on_the_background_held_under_openbox_with_a_tray", "openbox", true, "background", true},
    {"a_glance_after_its_title_bar_under_openbox_with_a_tray", "openbox", true, "used", false, "title"},
    {"a_glance_after_its_title_bar_under_xfwm4", "xfwm4", false, "used", false, "title"},
    {"a_glance_after_its_title_bar_under_metacity", "metacity", false, "used", false, "title"},
    {"a_glance_after_its_key_under_metacity", "metacity", false, "used", false, "key"},
    {"a_glance_after_its_key_under_mutter", "mutter", false, "used", false, "key"},
    {"a_glance_after_its_key_held_under_metacity", "metacity", false, "used", true, "key"},
    {"a_glance_after_its_key_held_under_mutter", "mutter", false, "used", true, "key"},
    {"a_quick_glance_after_its_title_bar_under_metacity", "metacity", false, "quick_glance", false, "title"},
    {"a_quick_glance_after_its_key_under_mutter", "mutter", false, "quick_glance", false, "key"},
    {"his_shell_ending_after_its_title_bar_under_openbox_with_a_tray", "openbox", true, "shell_ends", false, "title"},
    {"his_shell_ending_after_its_key_under_xfwm4", "xfwm4", false, "shell_ends", false, "key"},
    {"his_shell_ending_after_its_key_under_metacity", "metacity", false, "shell_ends", false, "key"},
    {"his_shell_ending_after_its_key_under_mutter", "mutter", false, "shell_ends", false, "key"},
    {"his_shell_ending_after_its_key_held_under_openbox_with_a_tray", "openbox", true, "shell_ends", true, "key"},
    {"his_shell_ending_after_its_key_held_under_mutter", "mutter", false, "shell_ends", true, "key"},
    {"settings_closed_after_its_key_under_openbox_with_a_tray", "openbox", true, "settings_closed", false, "key"},
    {"settings_closed_after_its_key_under_xfwm4", "xfwm4", false, "settings_closed", false, "key"},
    {"settings_closed_after_its_key_under_metacity", "metacity", false, "settings_closed", false, "key"},
    {"settings_closed_after_its_key_under_mutter", "mutter", false, "settings_closed", false, "key"},
    {"settings_closed_after_its_key_held_under_mutter", "mutter", false, "settings_closed", true, "key"},
};

class TheSailorsKeys : public AlarmWindowApp, public testing::WithParamInterface<WhereHeLooks> {};

TEST_P(TheSailorsKeys, LandOnlyInAWindowHeSeesAndChose) {
    const WhereHeLooks &c = GetParam();
    // Stopped: the application does not run while he goes to the empty
    // desktop and back; it sees both at once.
    const bool stopped = std::string(c.act) == "empty_desktop_stopped";
    const std::string act = stopped ? "empty_desktop" : c.act;
    const bool alarm = act != "empty_desktop", instrument = act != "glance";
    if (alarm) seedDepthAlarmAndFeed(instrument ? kOrdinaryInstrument : "");
    else seed("", 0, kOrdinaryInstrument);
    vt_test::ManagedDisplay x("1280x800", c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    if (c.tray) {
        ASSERT_TRUE(x.startPanel()) << "no task bar with a tray under " << c.wm;
    }
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    Desktops desktops(x.name);
    ASSERT_TRUE(desktops.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + wait("checked") + ";alarms;windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.out() << app.err();
    Window control = 0, dial = 0;
    if (!c.tray) {
        // Among the managed windows (xfwm4 lists their stacking only from
        // two on).
        ASSERT_TRUE(vt_test::wait_for([&] {
            for (Window w : desktops.clients())
                if (screen.title(w) == "Vantrel" && screen.viewable(w)) control = w;
            return control != 0;
        })) << app.out();
    }
    if (instrument) {
        // Once it has its size (it may come up before it has it).
        ASSERT_TRUE(vt_test::wait_for([&] {
            dial = screen.find(kWind);
            return dial && screen.frame(dial).w > 100;
        })) << app.out() << app.err();
    }
    // A window of ours the application answers pings for, on the screen
    // or not (the alarm window once it is up, where there is no other).
    Window ours = dial ? dial : control;
    auto quiet = [&] { return ours ? screen.quiet(ours) : screen.settled(); };
    ASSERT_TRUE(quiet());
    ASSERT_EQ(0, desktops.current());
    // Whether the program's window is where the sailor looks, as the window
    // manager has it.
    auto inSight = [&](Window w) { return desktops.here(w) && screen.mappedByTheManager(w); };
    // Where the keyboard is once the window manager and the application are
    // done with what came before: in a window in sight, or in none.
    auto settledKeyboard = [&] {
        EXPECT_TRUE(vt_test::wait_for([&] {
            const Window k = screen.keyboardsWindow();
            return k == 0 || inSight(k);
        })) << "the keyboard stays in a window out of sight: " << screen.keyboardText();
        EXPECT_TRUE(quiet() && quiet());
        return screen.keyboardsWindow();
    };
    std::unique_ptr<Stalls> held;
    if (c.held) held = std::make_unique<Stalls>(std::vector<pid_t>{app.pid()});
    Window alarms = 0;
    auto where = [&] {
        const Window k = screen.keyboardsWindow();
        return "the sailor on desktop " + std::to_string(desktops.current()) + ", the keyboard in \"" +
               (k ? screen.title(k) : std::string("no window")) + "\" (" + screen.keyboardText() + ")" +
               (k ? ", on desktop " + std::to_string(desktops.of(k)) +
                        (screen.mappedByTheManager(k) ? ", shown" : ", not shown")
                  : std::string());
    };

    if (act == "empty_desktop") {
        // He types in the instrument window: his click on its face (at the
        // start the window manager may have given the control window the
        // keyboard, as it came up after).
        // Stopped, the first time from this click on: the application
        // learns of it only with his glance.
        const Screen::Rect face = screen.frame(dial);
        if (stopped) app.signal(SIGSTOP);
        clickAt(x, face.x + face.w / 2, face.y + face.h / 2);
        for (int turn = 1; turn <= 8; turn++) {
            SCOPED_TRACE("turn " + std::to_string(turn));
            // The instrument window has the keyboard: at the start, and back
            // on its desktop each time.
            ASSERT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(dial); }))
                << "the instrument window has the keyboard on its desktop: " << where();
            if (!stopped || turn > 1) {
                ASSERT_TRUE(screen.quiet(dial));
                if (stopped) app.signal(SIGSTOP);
            }
            desktops.switchTo(1, screen.now());
            ASSERT_TRUE(vt_test::wait_for([&] { return desktops.current() == 1; }));
            if (!stopped) {
                const Window k = settledKeyboard();
                if (k && !inSight(k)) screen.shot(std::string("keys_") + c.what + ".png");
                ASSERT_TRUE(k == 0 || inSight(k)) << "a window out of his sight has the keyboard: " << where();
            }
            desktops.switchTo(0, screen.now());
            ASSERT_TRUE(vt_test::wait_for([&] { return desktops.current() == 0 && inSight(dial); })) << where();
            if (stopped) app.signal(SIGCONT);
            ASSERT_TRUE(screen.quiet(dial));
        }
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(dial); }))
            << "the instrument window has the keyboard back on its desktop: " << where();
        held.reset();
        checkedThenQuit(app);
        return;
    }

    // His chart, where he typed before his shell.
    Window chart = 0;
    if (act == "shell_ends") {
        chart = screen.plainWindow("His chart", 20, 560, 260, 140);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(chart); }));
        ASSERT_TRUE(quiet());
        clickAt(x, 150, 630);
        screen.userActed(chart);
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(chart); })) << where();
    }
    // His shell, with the keyboard at his click.
    const Window shell = screen.plainWindow("His shell", 20, 40, 260, 140);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.viewable(shell); }));
    ASSERT_TRUE(quiet());
    clickAt(x, 150, 110);
    screen.userActed(shell);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(shell); })) << where();
    desktops.countKeysOf(shell);
    // The alarm: its window up on every desktop without the keyboard.
    depth_ = 1;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.above(alarms) && inSight(alarms) && desktops.of(alarms) == Desktops::kEvery;
    })) << app.out() << app.err();
    if (!ours) ours = alarms;
    ASSERT_TRUE(screen.quiet(alarms));
    ASSERT_TRUE(screen.hasKeyboard(shell)) << "the alarm took the keyboard from his shell: " << where();
    int spaces = 0, xs = 0;

    if (c.used) {
        // He goes to the alarm window himself...
        if (std::string(c.used) == "key") {
            x.run("xdotool key shift+alt+a");
        } else {
            // The pointer on its title bar first, then his click.
            const std::pair<int, int> bar = titleBarOf(screen, alarms);
            x.run("xdotool mousemove " + std::to_string(bar.first) + " " + std::to_string(bar.second));
            ASSERT_TRUE(vt_test::wait_for([&] { return screen.underPointer() == screen.topLevelOf(alarms); }));
            ASSERT_TRUE(screen.quiet(alarms));
            x.run("xdotool click 1");
        }
        const bool there = vt_test::wait_for([&] { return screen.hasKeyboard(alarms); });
        if (!there) screen.shot(std::string("keys_") + c.what + ".png");
        ASSERT_TRUE(there) << "he went to the alarm window: " << where();
        ASSERT_TRUE(screen.quiet(alarms));
        // ... and back into his shell, once the window manager is done with
        // his click (xfwm4 holds the pointer a while for a second click on a
        // title bar).
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.pointerFree(); }));
        if (act == "quick_glance") app.signal(SIGSTOP);
        clickAt(x, 150, 110);
        const bool back = vt_test::wait_for([&] { return screen.hasKeyboard(shell); });
        if (!back) screen.shot(std::string("keys_") + c.what + ".png");
        ASSERT_TRUE(back) << "back in his shell: " << where();
        if (act != "quick_glance") {
            ASSERT_TRUE(screen.quiet(alarms));
        }
    }

    if (act == "quick_glance") {
        desktops.switchTo(1, screen.now());
        ASSERT_TRUE(vt_test::wait_for([&] { return desktops.current() == 1 && inSight(alarms); })) << where();
        app.signal(SIGCONT);
        // No window has the keyboard there once the application has caught
        // up (it may give it up late, held up by the window manager's
        // offer), and it stays so.
        const bool off = vt_test::wait_for([&] { return screen.keyboardsWindow() == 0 && quiet(); });
        if (!off) screen.shot(std::string("keys_") + c.what + ".png");
        ASSERT_TRUE(off) << "the alarm window kept the keyboard the window manager gave it: " << where();
        EXPECT_EQ(0u, settledKeyboard()) << where();
        x.run("xdotool key Tab space");
        desktops.switchTo(0, screen.now());
        const bool home = vt_test::wait_for([&] { return desktops.current() == 0 && screen.hasKeyboard(shell); });
        if (!home) screen.shot(std::string("keys_") + c.what + ".png");
        ASSERT_TRUE(home) << "back on his desktop the keyboard is in his shell: " << where();
        ASSERT_TRUE(screen.quiet(alarms));
        x.run("xdotool key Tab space space space");
        EXPECT_TRUE(vt_test::wait_for([&] { return desktops.keysGiven(XK_space) == 3; }))
            << "his Spaces did not land in his shell: " << where();
    } else if (act == "settings_closed") {
        // The settings window by its key, up with the keyboard; closed again.
        x.run("xdotool key shift+alt+c");
        Window settings = 0;
        ASSERT_TRUE(vt_test::wait_for([&] {
            settings = screen.find(kSettings);
            return settings && screen.hasKeyboard(settings);
        })) << "the settings window is not up with the keyboard: " << where();
        ASSERT_TRUE(screen.quiet(settings));
        x.run("xdotool key ctrl+w");
        ASSERT_TRUE(vt_test::wait_for([&] { return screen.find(kSettings) == 0; })) << "Ctrl+W closes it";
        const bool back = vt_test::wait_for([&] { return screen.hasKeyboard(shell); });
        if (!back) screen.shot(std::string("keys_") + c.what + ".png");
        EXPECT_FALSE(screen.hasKeyboard(alarms)) << "the alarm window took the keyboard: " << where();
        ASSERT_TRUE(back) << "the keyboard goes back to his shell, the window he came from: " << where();
        ASSERT_TRUE(screen.quiet(alarms));
        ASSERT_TRUE(screen.hasKeyboard(shell)) << where();
        x.run("xdotool key Tab Tab Tab space");
        EXPECT_TRUE(vt_test::wait_for([&] { return desktops.keysGiven(XK_space) == 1; }))
            << "his Space did not land in his shell: " << where();
    } else if (act == "shell_ends") {
        // His shell's program ends: its window goes.
        screen.destroy(shell);
        const bool back = vt_test::wait_for([&] { return screen.hasKeyboard(chart); });
        if (!back) screen.shot(std::string("keys_") + c.what + ".png");
        EXPECT_FALSE(screen.hasKeyboard(alarms)) << "the alarm window took the keyboard: " << where();
        ASSERT_TRUE(back) << "the keyboard goes back to his chart, the window he used before: " << where();
        ASSERT_TRUE(screen.quiet(alarms));
        desktops.countKeysOf(chart);
        x.run("xdotool key Tab Tab Tab space");
        EXPECT_TRUE(vt_test::wait_for([&] { return desktops.keysGiven(XK_space) == 1; }))
            << "his Space did not land in his chart: " << where();
    } else if (act == "glance" || act == "used") {
        for (int turn = 1; turn <= 3; turn++) {
            SCOPED_TRACE("turn " + std::to_string(turn));
            desktops.switchTo(1, screen.now());
            ASSERT_TRUE(vt_test::wait_for([&] { return desktops.current() == 1 && inSight(alarms); })) << where();
            const Window k = settledKeyboard();
            if (k) screen.shot(std::string("keys_") + c.what + ".png");
            EXPECT_EQ(0u, k) << "on a desktop where the alarm window is the only window, no window has the "
                                "keyboard: "
                             << where();
            x.run("xdotool key x");
            EXPECT_EQ(xs, desktops.keysGiven(XK_x)) << "a key typed there landed in his shell, out of sight";
            xs = desktops.keysGiven(XK_x);
            desktops.switchTo(0, screen.now());
            const bool back =
                vt_test::wait_for([&] { return desktops.current() == 0 && screen.hasKeyboard(shell); });
            if (!back) screen.shot(std::string("keys_") + c.what + ".png");
            ASSERT_TRUE(back) << "back on his desktop the keyboard is in his shell: " << where();
            ASSERT_TRUE(screen.quiet(alarms));
            ASSERT_TRUE(screen.hasKeyboard(shell)) << where();
            // The sounding alarm's window stays in his sight: his shell,
            // given the keyboard back, is not raised over it.
            const std::vector<Window> over = screen.framesAbove(alarms);
            EXPECT_TRUE(std::find(over.begin(), over.end(), screen.topLevelOf(shell)) == over.end())
                << "his shell covers the sounding alarm's window: " << screen.framesText(over);
            x.run("xdotool key Tab space space space");
            spaces += 3;
            EXPECT_EQ(spaces, desktops.keysGiven(XK_space)) << "his Spaces did not land in his shell: " << where();
            spaces = desktops.keysGiven(XK_space);
        }
    } else {
        // A spot of the desktop's background: no window under the pointer
        // there.
        std::pair<int, int> spot{-1, -1};
        for (const std::pair<int, int> &p :
             std::vector<std::pair<int, int>>{{1240, 40}, {40, 720}, {1240, 720}, {640, 40}, {150, 400}}) {
            x.run("xdotool mousemove " + std::to_string(p.first) + " " + std::to_string(p.second));
            if (screen.underPointer() == 0) {
                spot = p;
                break;
            }
        }
        ASSERT_GE(spot.first, 0) << "no spot of the background clear of every window";
        for (int turn = 1; turn <= 2; turn++) {
            SCOPED_TRACE("turn " + std::to_string(turn));
            clickAt(x, 150, 110);
            ASSERT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(shell); })) << where();
            ASSERT_TRUE(screen.quiet(alarms));
            if (turn == 2) {
                // A glance at another desktop first: back, his shell has the
                // keyboard again, and his click beside the windows is his
                // first act there.
                desktops.switchTo(1, screen.now());
                ASSERT_TRUE(vt_test::wait_for([&] { return desktops.current() == 1; }));
                ASSERT_TRUE(screen.quiet(alarms));
                desktops.switchTo(0, screen.now());
                ASSERT_TRUE(vt_test::wait_for([&] { return desktops.current() == 0 && screen.hasKeyboard(shell); }))
                    << where();
                ASSERT_TRUE(screen.quiet(alarms));
            }
            clickAt(x, spot.first, spot.second);
            const Window k = settledKeyboard();
            if (k) screen.shot(std::string("keys_") + c.what + ".png");
            EXPECT_EQ(0u, k) << "after his click beside the windows the keyboard went on to a window: " << where();
            x.run("xdotool key ctrl+w");
            ASSERT_TRUE(screen.quiet(alarms));
            ASSERT_TRUE(inSight(dial)) << "a Ctrl+W meant for his shell closed the instrument window";
            ASSERT_TRUE(inSight(alarms)) << "a Ctrl+W meant for his shell closed the alarm window";
        }
    }
    held.reset();
    // No alarm acknowledged by a key of his.
    go("checked");
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarms")) << app.out();
    const std::vector<int> flags = numbers(app.out(), "alarms");
    ASSERT_EQ(6u, flags.size()) << app.out();
    const char *names[] = {"arrival", "depth", "anchor", "XTE", "CPA", "data"};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(0, flags[i] & 0xC) << names[i] << " alarm acknowledged by a typed key (flags " << flags[i] << ")";
    }
    EXPECT_TRUE(flags[1] & 0x2) << "the depth alarm sounds on (flags " << flags[1] << ")";
    ASSERT_TRUE(app.waitOutput("vantrel-test: windows")) << app.out();
    quit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, TheSailorsKeys, testing::ValuesIn(kWhereHeLooks),
                         [](const testing::TestParamInfo<WhereHeLooks> &info) { return std::string(info.param.what); });

// A window manager that starts again while an alarm sounds. The depth alarm
// sounds and ends, its window left open on the first desktop above another
// program's window, which has the keyboard; the window manager dies (killed,
// as one that crashes); the depth alarm comes again while none runs; then a
// window manager starts again and takes the windows on anew. As the X server
// has it then, the sailor sees the alarm window on every desktop (on the
// second one too, where he goes next), above every window on the screen,
// without the keyboard, and its frame where it stood before the window
// manager died, inside the work area: not moved down by the new window
// manager's title bar. On a small screen (1024x600) with a task bar and a
// system tray, or a larger one; also with the application held up for part
// of every second. With no window manager the whole screen is the work
// area, and the window, brought up meanwhile, may grow past the small
// screen's work area: once one has come it takes the room it has again.
// metacity on the larger screen only: taking the task bar on again, it
// gives the whole screen for the work area once more for a while.
struct ManagerAgain {
    const char *what;
    const char *wm;
    const char *size;  // the screen
    bool tray;         // a task bar with a system tray along the bottom edge
    bool stalled;      // the application held up for part of every second
};
void PrintTo(const ManagerAgain &c, std::ostream *os) { *os << c.what; }

const ManagerAgain kManagersAgain[] = {
    {"openbox_with_a_tray", "openbox", "1024x600", true, false},
    {"xfwm4_with_a_tray", "xfwm4", "1024x600", true, false},
    {"metacity_with_a_tray", "metacity", "1280x800", true, false},
    {"mutter", "mutter", "1280x800", false, false},
    {"openbox", "openbox", "1280x800", false, false},
    {"metacity", "metacity", "1280x800", false, false},
    {"openbox_with_a_tray_stalled", "openbox", "1024x600", true, true},
    {"xfwm4_with_a_tray_stalled", "xfwm4", "1024x600", true, true},
    {"mutter_stalled", "mutter", "1280x800", false, true},
    {"mutter_with_a_tray_small", "mutter", "1024x600", true, false},
};

class AWindowManagerStartedAgain : public AlarmWindowApp, public testing::WithParamInterface<ManagerAgain> {};

TEST_P(AWindowManagerStartedAgain, FindsTheSoundingAlarmsWindowOnEveryDesktopOnTopWhereItStood) {
    const ManagerAgain &c = GetParam();
    seedDepthAlarmAndFeed();
    vt_test::ManagedDisplay x(c.size, c.wm);
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with " << c.wm;
    if (c.tray) {
        ASSERT_TRUE(x.startPanel()) << "no task bar with a tray under " << c.wm;
    }
    Screen screen(x.name);
    ASSERT_TRUE(screen.ok());
    Desktops desktops(x.name);
    ASSERT_TRUE(desktops.ok());
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=alarmstate:1:1;alarmstate:1:0;alarmstate:1:1;" + wait("checked") +
                       ";windows"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.out() << app.err();
    // Another program's window, with the keyboard at the sailor's click.
    const Window other = screen.plainWindow("Another program", 30, 30, 600, 400);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.mappedByTheManager(other); }));
    ASSERT_TRUE(screen.settled());
    clickAt(x, 200, 200);
    screen.userActed(other);
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.hasKeyboard(other); })) << screen.keyboardText();
    std::unique_ptr<Stalls> held;
    if (c.stalled) held = std::make_unique<Stalls>(std::vector<pid_t>{app.pid()});
    // The alarm sounds, and ends: its window stays open on the first desktop.
    depth_ = 1;
    Window alarms = 0;
    ASSERT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.framed(alarms) && screen.above(alarms) && desktops.of(alarms) == Desktops::kEvery;
    })) << app.out() << app.err();
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 1")) << app.out();
    depth_ = 10;
    ASSERT_TRUE(app.waitOutput("vantrel-test: alarm 1 0")) << app.out();
    ASSERT_TRUE(vt_test::wait_for([&] { return desktops.of(alarms) == 0; }))
        << "the ended alarm's window on desktop " << desktops.of(alarms);
    ASSERT_TRUE(screen.quiet(alarms));
    ASSERT_TRUE(screen.mappedByTheManager(alarms) && screen.framesAbove(alarms).empty())
        << "under " << screen.framesText(screen.framesAbove(alarms));
    const Screen::Rect before = screen.frame(alarms);
    const Screen::Rect area_before = screen.workArea();
    ASSERT_TRUE(rectInside(before, area_before))
        << "the frame " << rectText(before) << " outside the work area " << rectText(area_before);
    // The window manager dies; the alarm comes again while none runs.
    ASSERT_TRUE(x.stopManager()) << c.wm << " still runs";
    ASSERT_TRUE(vt_test::wait_for([&] { return screen.findUnframed("Alarms") == alarms; }))
        << "the alarm window is not left on the screen";
    depth_ = 1;
    ASSERT_TRUE(vt_test::wait_for([&] {
        const std::string out = app.out();
        return out.find("vantrel-test: alarm 1 1") != out.rfind("vantrel-test: alarm 1 1");
    })) << app.out();
    ASSERT_TRUE(screen.answered(alarms));
    // A window manager starts again.
    ASSERT_TRUE(x.startManager()) << "no " << c.wm << " again";
    auto where = [&] {
        const Screen::Rect f = screen.frame(alarms);
        return "the alarm window on desktop " + std::to_string(desktops.of(alarms)) + " (the sailor on " +
               std::to_string(desktops.current()) + "), " +
               (screen.mappedByTheManager(alarms) ? "shown" : "not shown") + (screen.above(alarms) ? ", kept above" : "") +
               ", under " + screen.framesText(screen.framesAbove(alarms)) + ", covered by " +
               screen.framesText(screen.framesOver(alarms)) + ", its frame " + rectText(f) +
               " (before " + rectText(before) + "), the work area " + rectText(screen.workArea()) + "; " +
               screen.keyboardText();
    };
    // Where the frame is to stand: where it stood, inside the work area the
    // new window manager gives, at the size it has now (the room it takes
    // may differ by the decorations as the window manager announces them).
    // Waited for in the work area before, which the window manager gives
    // once it has taken the task bar on: it may first give the whole screen
    // (and metacity again for a while after).
    auto inPlace = [&](bool area_as_before) {
        const Screen::Rect f = screen.frame(alarms), area = screen.workArea();
        if (area_as_before && (area.x != area_before.x || area.y != area_before.y || area.w != area_before.w ||
                               area.h != area_before.h))
            return false;
        Screen::Rect want = f;
        want.x = before.x;
        want.y = before.y;
        want.x = std::max(area.x, std::min(want.x, area.x + area.w - want.w));
        want.y = std::max(area.y, std::min(want.y, area.y + area.h - want.h));
        return screen.framed(alarms) && f.x == want.x && f.y == want.y && rectInside(f, area);
    };
    // Nothing over it as the sailor sees it: a task bar beside it that the
    // window manager stacks above it for a moment, as it takes the task bar
    // on (metacity), hides none of it.
    auto upEverywhere = [&](bool area_as_before) {
        return screen.find("Alarms") == alarms && screen.mappedByTheManager(alarms) && screen.above(alarms) &&
               desktops.of(alarms) == Desktops::kEvery && screen.framesOver(alarms).empty() && inPlace(area_as_before);
    };
    const bool up = vt_test::wait_for([&] { return upEverywhere(true); });
    if (!up) screen.shot(std::string("alarm_manager_again_") + c.what + ".png");
    ASSERT_TRUE(up) << "once the window manager has started again: " << where() << "\n" << app.out() << app.err();
    ASSERT_TRUE(screen.quiet(alarms));
    screen.shot(std::string("alarm_manager_again_") + c.what + ".png");
    EXPECT_TRUE(upEverywhere(false)) << where();
    EXPECT_FALSE(screen.hasKeyboard(alarms)) << "the alarm window took the keyboard: " << where();
    // The sailor goes to the second desktop: the window is there too.
    desktops.switchTo(1, screen.now());
    const bool there = vt_test::wait_for([&] {
        return desktops.current() == 1 && screen.mappedByTheManager(alarms) && screen.framesAbove(alarms).empty();
    });
    if (!there) screen.shot(std::string("alarm_manager_again_") + c.what + "_desktop_2.png");
    ASSERT_TRUE(there) << "on the second desktop: " << where();
    ASSERT_TRUE(screen.quiet(alarms));
    EXPECT_TRUE(screen.viewable(alarms) && inPlace(false)) << where();
    EXPECT_FALSE(screen.hasKeyboard(alarms)) << "the alarm window took the keyboard: " << where();
    held.reset();
    checkedThenQuit(app);
    stopFeed();
}

INSTANTIATE_TEST_SUITE_P(AlarmWindowApp, AWindowManagerStartedAgain, testing::ValuesIn(kManagersAgain),
                         [](const testing::TestParamInfo<ManagerAgain> &info) { return std::string(info.param.what); });

} // namespace
