// Window tests: one wxApp for the test program on the display the test run
// provides (a virtual X server), event pumping with a deadline, and what a
// window shows on the screen.
#pragma once
#include <gtest/gtest.h>

#include <cairo.h>
#include <chrono>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Starts the toolkit once for the whole test program.
struct wx_environment : ::testing::Environment {
    wxEventLoop *loop = nullptr;
    wxEventLoopActivator *active = nullptr;
    void SetUp() override {
        static char name[] = "vt_test";
        static char *argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display for the window tests";
        wxInitAllImageHandlers();
        loop = new wxEventLoop;
        active = new wxEventLoopActivator(loop);
    }
    void TearDown() override {
        delete active;
        delete loop;
        wxEntryCleanup();
    }
};

// Runs the toolkit's events until cond() holds; false when `ms` passed first.
template <class F>
bool pump_until(F cond, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    wxEventLoopBase *loop = wxEventLoopBase::GetActive();
    for (;;) {
        while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        if (cond()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        wxMilliSleep(2);
    }
}

// Lets the toolkit settle: every pending event handled.
inline void pump() {
    pump_until([] { return !wxEventLoopBase::GetActive()->Pending(); }, 1000);
}

// What the X server shows of the window's client area (read from the root
// window: the test display has no window manager and nothing on top).
inline wxImage screen_of(wxWindow *win) {
    wxSize size = win->GetClientSize();
    wxPoint at = win->ClientToScreen(wxPoint(0, 0));
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) return wxImage();
    XImage *xi = XGetImage(dpy, DefaultRootWindow(dpy), at.x, at.y, size.x, size.y, AllPlanes, ZPixmap);
    wxImage img;
    if (xi) {
        img.Create(size.x, size.y);
        for (int y = 0; y < size.y; y++)
            for (int x = 0; x < size.x; x++) {
                unsigned long p = XGetPixel(xi, x, y);
                img.SetRGB(x, y, (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
            }
        XDestroyImage(xi);
    }
    XCloseDisplay(dpy);
    return img;
}

// True when the screen image equals the opaque ARGB32 surface within `tol`
// per channel; `bad` gets the count of differing pixels.
inline bool screen_matches(const wxImage &img, cairo_surface_t *s, int *bad = nullptr, int tol = 1) {
    if (!s || !img.IsOk()) return false;
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (img.GetWidth() != w || img.GetHeight() != h) return false;
    const unsigned char *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s), n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v = *(const uint32_t *)(data + (size_t)y * stride + (size_t)x * 4);
            int r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
            if (std::abs(r - img.GetRed(x, y)) > tol || std::abs(g - img.GetGreen(x, y)) > tol ||
                std::abs(b - img.GetBlue(x, y)) > tol)
                n++;
        }
    if (bad) *bad = n;
    return n == 0;
}
