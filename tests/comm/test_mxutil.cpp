// Window, path and bitmap helpers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <wx/frame.h>
#include <wx/rawbmp.h>
#include <wx/settings.h>

#include "comm/mxutil.h"
// A server of this program's own: a test here takes the window manager's
// place on it, which no other test program may meet.
#include "tests/comm/own_xserver.h"
#include "tests/comm/wx_test_env.h"
#include "tests/support/temp_path.h"
#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/s57icons.h"
#include "ui/ui_data.h"

// Xlib's macros (None, Bool, Status) after the test helpers, which include gtest.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

std::string makeTempDir() { return vt_test::make_temp_dir("vt_mxutil_"); }

TEST(MxCheckWindowPosition, KeepsStoredRectanglesOnA1440x900Screen) {
    struct Case {
        wxRect in, out;
    } cases[] = {
        {{5000, -300, 2, 200}, {0, 10, 5, 200}},
        {{100, 100, 400, 5000}, {100, 100, 400, 900}},
        {{-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {{100, 100, 400, 200}, {100, 100, 400, 200}},
        {{-500, 50, 400, 200}, {0, 50, 400, 200}},
        {{-300, 50, 400, 200}, {-300, 50, 400, 200}},
        {{10, 950, 4400, 3}, {10, 10, 1440, 5}},
        {{2147483000, 0, 2147483000, 100}, {0, 0, 1440, 100}},
    };
    for (auto &c : cases) {
        wxRect r = c.in;
        mxCheckWindowPositionOn(&r, 1440, 900);
        EXPECT_EQ(r, c.out) << c.in.x << "," << c.in.y << "," << c.in.width << "," << c.in.height;
    }
    mxCheckWindowPositionOn(nullptr, 1440, 900);
    // The screen of the test run is 1440 x 900 as well.
    if (wxSystemSettings::GetMetric(wxSYS_SCREEN_X) == 1440 && wxSystemSettings::GetMetric(wxSYS_SCREEN_Y) == 900) {
        wxRect r(5000, -300, 2, 200);
        mxCheckWindowPosition(&r);
        EXPECT_EQ(r, wxRect(0, 10, 5, 200));
    }
}

// A window's frame against the work area: on a 1440 x 900 screen with a
// 40-pixel panel along the top and 60 along the bottom the area is
// (0,40) 1440 x 800, its last row 839 and its last column 1439.
TEST(MxRectInArea, MovesTheFrameInsideAsFarAsItFits) {
    const wxRect area(0, 40, 1440, 800);
    struct Case {
        const char *what;
        wxRect in, out;
    } cases[] = {
        {"inside", {100, 100, 400, 300}, {100, 100, 400, 300}},
        {"on the right and bottom edges", {1040, 540, 400, 300}, {1040, 540, 400, 300}},
        {"on the top and left edges", {0, 40, 400, 300}, {0, 40, 400, 300}},
        {"one pixel over the right edge", {1041, 100, 400, 300}, {1040, 100, 400, 300}},
        {"one pixel over the bottom edge", {100, 541, 400, 300}, {100, 540, 400, 300}},
        {"over the bottom panel", {300, 700, 400, 300}, {300, 540, 400, 300}},
        {"below the screen", {300, 1000, 400, 300}, {300, 540, 400, 300}},
        {"under the top panel", {300, 10, 400, 300}, {300, 40, 400, 300}},
        {"left of the screen, over the right edge below", {-50, 600, 400, 300}, {0, 540, 400, 300}},
        {"past the right edge", {1400, 100, 400, 300}, {1040, 100, 400, 300}},
        {"higher than the area", {300, 300, 400, 1000}, {300, 40, 400, 1000}},
        {"wider and higher, below the bottom", {-200, 900, 1600, 900}, {0, 40, 1600, 900}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.out, mxRectInArea(c.in, area)) << c.what;
    }
    // An area that starts off the origin on both axes, as one monitor of two.
    EXPECT_EQ(wxRect(1440, 0, 300, 200), mxRectInArea(wxRect(1300, -20, 300, 200), wxRect(1440, 0, 1280, 1024)));
    EXPECT_EQ(wxRect(2420, 824, 300, 200), mxRectInArea(wxRect(2500, 900, 300, 200), wxRect(1440, 0, 1280, 1024)));
}

TEST(MxMsgText, LineFeedsBecomeBlanks) {
    EXPECT_EQ(mxMsgText("Port busy\nTry again"), wxString("Port busy Try again"));
    EXPECT_EQ(mxMsgText("Grad \xC2\xB0\n"), wxString::FromUTF8("Grad \xC2\xB0 "));
    EXPECT_EQ(mxMsgText(nullptr), wxString());
}

TEST(SetAppBasePath, ResourceDirectoryFromTheExecutablePath) {
    char *cwd = getcwd(nullptr, 0);
    std::string here = cwd;
    free(cwd);
    struct Case {
        const wchar_t *argv0;
        std::string base, exe;
    } cases[] = {
        {L"/Applications/X.app/Contents/MacOS/X", "/Applications/X.app/Contents/Resources",
         "/Applications/X.app/Contents/MacOS/X"},
        {L"/opt/X.app/Contents/macos/X", "/opt/X.app/Contents/Resources", "/opt/X.app/Contents/macos/X"},
        {L"/usr/local/bin/tool", "/usr/local/bin", "/usr/local/bin/tool"},
        {L"./tool", here, here + "/tool"},
        {L"../x", here + "/..", here + "/../x"},
        {L"tool", "tool", "tool"},
        {L"dir\\tool", "dir", "dir\\tool"},
    };
    for (auto &c : cases) {
        char *base = nullptr, *exe = nullptr;
        setAppBasePath(c.argv0, &base, &exe);
        ASSERT_NE(base, nullptr);
        ASSERT_NE(exe, nullptr);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(exe, c.exe);
        free(base);
        free(exe);
    }
    char *base = reinterpret_cast<char *>(1);
    setAppBasePath(nullptr, &base, nullptr);
    EXPECT_EQ(base, reinterpret_cast<char *>(1));
    setAppBasePath(L"/a/b", nullptr, nullptr);
}

TEST(SetConfPath, MadeBelowHomeWithMode0755) {
    std::string home = makeTempDir();
    const char *old = getenv("HOME");
    std::string saved = old ? old : "";
    setenv("HOME", home.c_str(), 1);
    char *p = setConfPath();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), home + "/.Orrelby");
    struct stat st;
    ASSERT_EQ(stat(p, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    free(p);
    // Without HOME: the password entry's home directory.
    unsetenv("HOME");
    p = setConfPath();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::string(p).size() > 9 && std::string(p).compare(std::string(p).size() - 9, 9, "/.Orrelby") == 0);
    free(p);
    if (old) setenv("HOME", saved.c_str(), 1);
    rmdir((home + "/.Orrelby").c_str());
    rmdir(home.c_str());
}

// Why the folder is not there to use: a name that is no folder, a HOME that
// is a file; a folder that is there, or a link to one, is used as it is.
TEST(SetConfPath, SaysWhyTheFolderIsNotThere) {
    std::string base = makeTempDir();
    const char *old = getenv("HOME");
    std::string saved = old ? old : "";
    struct Case {
        const char *what;
        void (*make)(const std::string &home);
        const char *home_suffix;
        int err;
        bool made;
        int (*mk)(const char *, mode_t) = nullptr;  // the making step (mkdir)
    } cases[] = {
        {"missing", [](const std::string &) {}, "", 0, true},
        {"a folder", [](const std::string &h) { mkdir((h + "/.Orrelby").c_str(), 0700); }, "", 0, false},
        {"a link to a folder", [](const std::string &h) {
             mkdir((h + "/real").c_str(), 0755);
             (void)!symlink("real", (h + "/.Orrelby").c_str());
         }, "", 0, false},
        {"a file", [](const std::string &h) { close(open((h + "/.Orrelby").c_str(), O_CREAT | O_WRONLY, 0644)); }, "",
         ENOTDIR, false},
        {"HOME a file", [](const std::string &h) { close(open((h + "/file").c_str(), O_CREAT | O_WRONLY, 0644)); },
         "/file", ENOTDIR, false},
        {"a dangling link", [](const std::string &h) { (void)!symlink("nowhere", (h + "/.Orrelby").c_str()); }, "",
         EEXIST, false},
        // Another start makes it between the look and the making: its folder
        // is as good as one that was there; a file it left is not.
        {"a folder made by another start meanwhile", [](const std::string &) {}, "", 0, false,
         [](const char *path, mode_t mode) {
             mkdir(path, 0700);
             return mkdir(path, mode);
         }},
        {"a file made meanwhile", [](const std::string &) {}, "", ENOTDIR, false,
         [](const char *path, mode_t mode) {
             close(open(path, O_CREAT | O_WRONLY, 0644));
             return mkdir(path, mode);
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string home = base + "/" + std::to_string(n++);
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        c.make(home);
        setenv("HOME", (home + c.home_suffix).c_str(), 1);
        bool made = !c.made;
        int err = -1;
        setConfPathSetMkdir(c.mk);
        char *p = setConfPath(&made, &err);
        setConfPathSetMkdir(nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p), home + c.home_suffix + "/.Orrelby");
        EXPECT_EQ(err, c.err) << strerror(err);
        EXPECT_EQ(made, c.made);
        free(p);
    }
    if (old) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
}

// A 2 x 2 ARGB32 surface: opaque red, half-transparent green (premultiplied
// 0x80 of 0x80 gives full green), transparent, and a quarter-alpha grey.
cairo_surface_t *fourPixels() {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
    cairo_surface_flush(s);
    auto *d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    reinterpret_cast<uint32_t *>(d)[0] = 0xFFFF0000;
    reinterpret_cast<uint32_t *>(d)[1] = 0x80008000;
    reinterpret_cast<uint32_t *>(d + stride)[0] = 0x00000000;
    reinterpret_cast<uint32_t *>(d + stride)[1] = 0x40202020;
    cairo_surface_mark_dirty(s);
    return s;
}

struct Px {
    int r, g, b, a;
    bool operator==(const Px &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream &operator<<(std::ostream &os, const Px &p) {
    return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

Px pixelOf(wxBitmap &bmp, int x, int y) {
    wxImage img = bmp.ConvertToImage();
    return {img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y), img.HasAlpha() ? img.GetAlpha(x, y) : 255};
}

TEST(CairoSurface2Bitmap, AlphaIsUnpremultipliedForTheToolkit) {
    cairo_surface_t *s = fourPixels();
    wxBitmap *bmp = CairoSurface2Bitmap(s, true);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->GetWidth(), 2);
    EXPECT_EQ(bmp->GetHeight(), 2);
    EXPECT_EQ(bmp->GetDepth(), 32);
    EXPECT_EQ(pixelOf(*bmp, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(*bmp, 1, 0), (Px{0, 255, 0, 128}));
    EXPECT_EQ(pixelOf(*bmp, 0, 1).a, 0);
    EXPECT_EQ(pixelOf(*bmp, 1, 1), (Px{128, 128, 128, 64}));
    delete bmp;

    bmp = CairoSurface2Bitmap(s, false);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->GetDepth(), 24);
    EXPECT_EQ(pixelOf(*bmp, 0, 0), (Px{255, 0, 0, 255}));
    // Without alpha the stored (premultiplied) components are taken as they are.
    EXPECT_EQ(pixelOf(*bmp, 1, 0), (Px{0, 128, 0, 255}));
    delete bmp;
    cairo_surface_destroy(s);

    EXPECT_EQ(CairoSurface2Bitmap(nullptr, true), nullptr);
    cairo_surface_t *err = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
    EXPECT_EQ(CairoSurface2Bitmap(err, true), nullptr);
    cairo_surface_destroy(err);
}

TEST(CairoSurface2BitmapArea, RectanglesUpToTheRightAndBottomEdges) {
    cairo_surface_t *s = fourPixels();
    struct Case {
        int x, y, w, h;
        bool ok;
    } cases[] = {
        {0, 0, 2, 2, true},  {1, 1, 1, 1, true},  {1, 0, 1, 2, true},   {0, 0, 3, 1, false},
        {1, 1, 2, 1, false}, {-1, 0, 1, 1, false}, {0, -1, 1, 1, false}, {0, 0, 0, 1, false},
    };
    for (auto &c : cases) {
        wxBitmap *bmp = CairoSurface2BitmapArea(s, c.x, c.y, c.w, c.h);
        EXPECT_EQ(bmp != nullptr, c.ok) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        if (bmp && c.x == 1 && c.y == 1) {
            EXPECT_EQ(pixelOf(*bmp, 0, 0), (Px{128, 128, 128, 64}));
        }
        delete bmp;
    }
    EXPECT_EQ(CairoSurface2BitmapArea(nullptr, 0, 0, 1, 1), nullptr);
    cairo_surface_destroy(s);
}

TEST(PNGData2Bitmap, EmbeddedPictureAndDamagedData) {
    unsigned char byte = 0x78;
    EXPECT_EQ(PNGData2Bitmap(&byte, 0, 10), nullptr);
    EXPECT_EQ(PNGData2Bitmap(nullptr, 10, 10), nullptr);
    EXPECT_EQ(PNGData2Bitmap(ob_eula_png_data, ob_eula_png_data_len, 0), nullptr);
    EXPECT_EQ(PNGData2Bitmap(ob_eula_png_data, ob_eula_png_data_len / 2, ob_eula_png_data_size), nullptr);
    wxBitmap *bmp = PNGData2Bitmap(ob_eula_png_data, ob_eula_png_data_len, ob_eula_png_data_size);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->GetWidth(), 101);
    EXPECT_EQ(bmp->GetHeight(), 101);
    EXPECT_TRUE(bmp->HasAlpha());
    EXPECT_EQ(pixelOf(*bmp, 0, 0).a, 0);     // outside the round badge
    EXPECT_EQ(pixelOf(*bmp, 50, 50).a, 255); // its centre
    delete bmp;
}

TEST(S57Icon2Bitmap, InfoIconsAloneAndWithTheirRing) {
    ASSERT_EQ(PaletteVTRInit(), 0);
    ASSERT_EQ(FontsInit(VT_APP_DIR), 0);
    ASSERT_EQ(S57IconsInitVTR(), 0);
    EXPECT_EQ(S57Icon2Bitmap(nullptr, 1, true), nullptr);
    EXPECT_EQ(S57Icon2Bitmap(VTRIcons[0], 0, true), nullptr);
    wxBitmap *alone = S57Icon2Bitmap(VTRIcons[0], 2, true);
    wxBitmap *ringed = S57IconCombine2Bitmap(VTRIcons[0], 2, 1, true);
    ASSERT_NE(alone, nullptr);
    ASSERT_NE(ringed, nullptr);
    EXPECT_EQ(alone->GetWidth(), 56);
    EXPECT_EQ(alone->GetHeight(), 56);
    EXPECT_EQ(pixelOf(*alone, 28, 28).a, 255);
    // The ring changes pixels that the badge alone leaves as they are.
    wxImage a = alone->ConvertToImage(), b = ringed->ConvertToImage();
    int differ = 0;
    for (int y = 0; y < 56; y++)
        for (int x = 0; x < 56; x++)
            differ += a.GetAlpha(x, y) != b.GetAlpha(x, y) || a.GetRed(x, y) != b.GetRed(x, y);
    EXPECT_GT(differ, 20);
    delete alone;
    delete ringed;
    S57IconsFreeVTR();
    FontsFree();
}

// What the window manager is told of a window's layer, as a window manager
// sees it: the requests to change a mapped window's state sent to the root
// window, and the state an unmapped window is mapped with. The display of
// the test run has no window manager: nothing answers or changes them.
class LayerSeen {
public:
    LayerSeen() : dpy_(XOpenDisplay(nullptr)) {
        if (!dpy_) return;
        XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
        XSync(dpy_, False);
        state_ = XInternAtom(dpy_, "_NET_WM_STATE", False);
        above_ = XInternAtom(dpy_, "_NET_WM_STATE_ABOVE", False);
    }
    ~LayerSeen() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    // The next request about the window's keep-above state, the toolkit's
    // events running until it comes: 1 to add it, 0 to remove it, -1 when
    // none came.
    int nextRequest(Window w) {
        int action = -1;
        vt_test::pump_until([&] {
            while (action < 0 && XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type == ClientMessage && e.xclient.window == w && e.xclient.message_type == state_ &&
                    e.xclient.format == 32 &&
                    (static_cast<Atom>(e.xclient.data.l[1]) == above_ ||
                     static_cast<Atom>(e.xclient.data.l[2]) == above_))
                    action = static_cast<int>(e.xclient.data.l[0]);
            }
            return action >= 0;
        });
        return action;
    }
    // Whether the X server shows the window (mapped), or not.
    bool viewable(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
    }
    // Whether the window's own state (what it was mapped with) keeps it above.
    bool statesAbove(Window w) {
        Atom type;
        int format;
        unsigned long n = 0, rest = 0;
        unsigned char *data = nullptr;
        bool above = false;
        if (XGetWindowProperty(dpy_, w, state_, 0, 64, False, XA_ATOM, &type, &format, &n, &rest, &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < n; i++) above |= reinterpret_cast<unsigned long *>(data)[i] == above_;
        if (data) XFree(data);
        return above;
    }

private:
    Display *dpy_;
    Atom state_ = 0, above_ = 0;
};

// A frame destroyed however the test ends.
struct FrameGone {
    wxFrame *frame;
    ~FrameGone() {
        frame->Destroy();
        vt_test::pump();
    }
};

GdkWindow *gdkWindowOf(wxWindow *frame) {
    return gtk_widget_get_window(static_cast<GtkWidget *>(frame->GetHandle()));
}

Window xidOf(wxWindow *frame) {
    GdkWindow *gdk = gdkWindowOf(frame);
    return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

// The frame shown or hidden, once the X server has done it and the toolkit
// has handled what the server said of it: a map the toolkit hears of only
// after a later hide shows the frame again for the toolkit.
bool shownAsAsked(LayerSeen &seen, wxFrame *frame, bool show) {
    frame->Show(show);
    if (!vt_test::pump_until([&] { return xidOf(frame) && seen.viewable(xidOf(frame)) == show; })) return false;
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
    vt_test::pump();
    return true;
}

// Each call asks the window manager for the layer, the same one again too (a
// window manager drops the state of a window it withdraws, whatever the
// toolkit believes), for the top-level window of the one it is given.
TEST(MxWindowSetOnTop, KeepAboveFollowsTheCallsAndTheTopLevelWindowCarriesIt) {
    LayerSeen seen;
    ASSERT_TRUE(seen.ok());
    auto *frame = new wxFrame(nullptr, wxID_ANY, "on top");
    FrameGone gone{frame};
    auto *child = new wxWindow(frame, wxID_ANY);
    ASSERT_TRUE(shownAsAsked(seen, frame, true));
    const Window xid = xidOf(frame);
    EXPECT_FALSE(mxWindowIsOnTop(frame));
    mxWindowSetOnTop(child, true);
    EXPECT_TRUE(mxWindowIsOnTop(frame));
    EXPECT_TRUE(frame->HasFlag(wxSTAY_ON_TOP));
    ASSERT_EQ(1, seen.nextRequest(xid)) << "keep above asked for";
    mxWindowSetOnTop(frame, true);
    EXPECT_TRUE(mxWindowIsOnTop(child));
    ASSERT_EQ(1, seen.nextRequest(xid)) << "keep above asked for again";
    mxWindowSetOnTop(frame, false);
    EXPECT_FALSE(mxWindowIsOnTop(frame));
    ASSERT_EQ(0, seen.nextRequest(xid)) << "keep above ended";
    mxWindowSetOnTop(nullptr, true);
    EXPECT_FALSE(mxWindowIsOnTop(nullptr));
}

// A window not on the screen is mapped with the layer it was given meanwhile:
// kept above once set on top before it was first shown, ordinary once set
// off top while hidden.
TEST(MxWindowSetOnTop, AWindowNotOnTheScreenIsMappedWithItsLayer) {
    LayerSeen seen;
    ASSERT_TRUE(seen.ok());
    auto *frame = new wxFrame(nullptr, wxID_ANY, "on top when shown");
    FrameGone gone{frame};
    mxWindowSetOnTop(frame, true);
    ASSERT_TRUE(shownAsAsked(seen, frame, true));
    const Window xid = xidOf(frame);
    EXPECT_TRUE(seen.statesAbove(xid)) << "mapped kept above";
    ASSERT_TRUE(shownAsAsked(seen, frame, false));
    mxWindowSetOnTop(frame, false);
    ASSERT_TRUE(shownAsAsked(seen, frame, true));
    EXPECT_FALSE(seen.statesAbove(xid)) << "mapped kept above after it was set off top";
    EXPECT_FALSE(mxWindowIsOnTop(frame));
}

// A window manager that starts after the application takes on its mapped
// window: it puts the window into a frame window of its own, made unmapped at
// the screen's corner, then moves that frame where the window stood and maps
// it. Here the test is that window manager. A window centred again by its
// frame is centred by the frame on the screen: the frame at the corner is no
// move of the user's (after which the window would stay where it stands).
TEST(MxWindowKeepInWorkArea, AWindowFramedAfterItsMapIsCentredByItsFrameOnTheScreen) {
    struct Manager {
        Display *dpy = XOpenDisplay(nullptr);
        ~Manager() {
            if (dpy) XCloseDisplay(dpy);
        }
    } wm;
    ASSERT_TRUE(wm.dpy);
    LayerSeen seen;
    ASSERT_TRUE(seen.ok());
    auto *frame = new wxFrame(nullptr, wxID_ANY, "centred once framed", wxDefaultPosition, wxSize(300, 200));
    FrameGone gone{frame};
    mxWindowKeepInWorkArea(frame, true);
    ASSERT_TRUE(shownAsAsked(seen, frame, true));
    const Window xid = xidOf(frame);
    // Where the window stands, nothing around it yet.
    auto geometry = [&](int *x, int *y, unsigned *w, unsigned *h) {
        Window root = 0;
        unsigned border = 0, depth = 0;
        return XGetGeometry(wm.dpy, xid, &root, x, y, w, h, &border, &depth) != 0;
    };
    int x = 0, y = 0;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(geometry(&x, &y, &w, &h));
    const int title = 20;
    const Window box = XCreateSimpleWindow(wm.dpy, DefaultRootWindow(wm.dpy), 0, 0, w, h + title, 0, 0, 0);
    XReparentWindow(wm.dpy, xid, box, 0, title);
    XSync(wm.dpy, False);
    // The application hears of its window's new parent (and of its map
    // there) while the frame is still unmapped at the corner.
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
    vt_test::pump();
    XMoveWindow(wm.dpy, box, x, y);
    XMapWindow(wm.dpy, box);
    XSync(wm.dpy, False);
    // Nothing answers the window's requests here: a move it asks for moves
    // it inside the frame, to where it wants the frame's corner.
    int nowX = 0, nowY = 0;
    EXPECT_TRUE(vt_test::pump_until([&] {
        unsigned nowW = 0, nowH = 0;
        return geometry(&nowX, &nowY, &nowW, &nowH) && nowX == x && nowY == y - title / 2;
    })) << "asked for the frame at " << nowX << "," << nowY << ", not " << x << "," << y - title / 2;
}

// A window manager late with a withdrawal drops the window's state (its
// layer among them) after the toolkit has set it for the window's next map,
// and takes the window on without it. Here the test is that window manager:
// it is asked to map the window, drops the state, maps it. The window, on the
// screen without its layer, asks for it again.
TEST(MxWindowSetOnTop, AWindowMappedWithoutItsLayerAsksForItAgain) {
    LayerSeen seen;
    ASSERT_TRUE(seen.ok());
    struct Manager {
        Display *dpy = XOpenDisplay(nullptr);
        ~Manager() {
            if (dpy) XCloseDisplay(dpy);
        }
    } wm;
    ASSERT_TRUE(wm.dpy);
    auto *frame = new wxFrame(nullptr, wxID_ANY, "its layer dropped");
    FrameGone gone{frame};
    mxWindowSetOnTop(frame, true);
    gtk_widget_realize(static_cast<GtkWidget *>(frame->GetHandle()));
    const Window xid = xidOf(frame);
    ASSERT_NE(0u, xid);
    // Maps asked for on the root window come to the manager.
    XSelectInput(wm.dpy, DefaultRootWindow(wm.dpy), SubstructureRedirectMask);
    XSync(wm.dpy, False);
    frame->Show();
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
    bool asked = false;
    ASSERT_TRUE(vt_test::pump_until([&] {
        while (!asked && XPending(wm.dpy)) {
            XEvent e;
            XNextEvent(wm.dpy, &e);
            asked = e.type == MapRequest && e.xmaprequest.window == xid;
        }
        return asked;
    })) << "the window's map asked of the manager";
    EXPECT_TRUE(seen.statesAbove(xid)) << "mapped with its layer asked for";
    XDeleteProperty(wm.dpy, xid, XInternAtom(wm.dpy, "_NET_WM_STATE", False));
    XMapWindow(wm.dpy, xid);
    XSync(wm.dpy, False);
    EXPECT_EQ(1, seen.nextRequest(xid)) << "keep above asked for again once on the screen";
}

} // namespace
