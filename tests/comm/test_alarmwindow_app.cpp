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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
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
    // The managed window with this title, 0 when none is mapped.
    Window find(const std::string &title) {
        for (Window w : stacking())
            if (this->title(w) == title && viewable(w)) return w;
        return 0;
    }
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

private:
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
// float only for that: once the alarm window is closed they are ordinary
// windows again.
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
    const std::string script = c.before + "cmd:5016;" + wait("shown") + ";" + c.open + ";" + wait("checked") +
                               ";cmd:5016;windows";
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
// 3 m, when the feed's depth falls to 1 m.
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
    EXPECT_TRUE(vt_test::wait_for([&] {
        alarms = screen.find("Alarms");
        return alarms && screen.above(alarms) && screen.level(alarms) > screen.level(settings);
    })) << app.out() << app.err();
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

// The middle of control `id` of `window`, on the screen, from the "size"
// line the application reported for it.
std::pair<int, int> middleOf(Screen &screen, Window window, const std::string &out, int id) {
    const Placed p = placed(out, id);
    const std::pair<int, int> o = screen.origin(window);
    return {o.first + p.x + p.w / 2, o.second + p.y + p.h / 2};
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
    const std::vector<int> tabs = numbers(app.out(), "tabs");
    ASSERT_EQ(9u, tabs.size()) << app.out();
    const std::pair<int, int> o = screen.origin(alarms);
    clickAt(x, o.first + tabs[5] + tabs[7] / 2, o.second + tabs[6] + tabs[8] / 2);
    go("tabbed");
    ASSERT_TRUE(app.waitOutput("vantrel-test: size 11810 ")) << app.out();
    // The vessel's draught, half typed when the alarm comes up.
    const auto field = middleOf(screen, alarms, app.out(), 11810);
    clickAt(x, field.first, field.second);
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
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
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

} // namespace
