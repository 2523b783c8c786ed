// Window tests of the instrument panels: what the X display shows of a
// window, compared with a panel's cached image. The toolkit and the event
// pumping come from wx_test_env.h.
#pragma once
#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdint>
#include <cstdlib>

#include <wx/image.h>
#include <wx/window.h>

#include "wx_test_env.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// What the X server shows of a rectangle of the screen (read from the root
// window: the test display has no window manager).
inline wxImage screen_area(wxPoint at, wxSize size) {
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

// What the X server shows of the window's client area.
inline wxImage screen_of(wxWindow *win) {
    return screen_area(win->ClientToScreen(wxPoint(0, 0)), win->GetClientSize());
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
