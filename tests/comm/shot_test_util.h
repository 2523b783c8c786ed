// Checks of the pictures window tests write for a person to look at: the
// PNG read back as written, where a control lies in it, and what its pixels
// hold there.
#pragma once
#include <wx/image.h>
#include <wx/log.h>
#include <wx/window.h>

#include <cstdlib>

namespace vt_test {

// The PNG as written; an invalid image when there is none.
inline wxImage read_png(const char *path) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxLogNull quiet;
    wxImage img;
    img.LoadFile(path, wxBITMAP_TYPE_PNG);
    return img;
}

// Where `child` lies in the picture of its top-level window `top`.
inline wxRect rect_in_shot(wxWindow *top, wxWindow *child) {
    wxRect r = child->GetScreenRect();
    r.Offset(-top->GetScreenPosition());
    return r;
}

// Pixels of `r` (inside the picture) darker than `level` in every channel:
// text, lines and frames on a light window.
inline int dark_pixels(const wxImage &img, wxRect r, int level = 100) {
    r.Intersect(wxRect(0, 0, img.GetWidth(), img.GetHeight()));
    int n = 0;
    for (int y = r.y; y < r.GetBottom() + 1; y++)
        for (int x = r.x; x < r.GetRight() + 1; x++)
            n += img.GetRed(x, y) < level && img.GetGreen(x, y) < level && img.GetBlue(x, y) < level;
    return n;
}

// True when the picture's pixel at (x, y) has colour (r, g, b) within `tol`.
inline bool pixel_is(const wxImage &img, int x, int y, int r, int g, int b, int tol = 2) {
    if (x < 0 || y < 0 || x >= img.GetWidth() || y >= img.GetHeight()) return false;
    return std::abs(img.GetRed(x, y) - r) <= tol && std::abs(img.GetGreen(x, y) - g) <= tol &&
           std::abs(img.GetBlue(x, y) - b) <= tol;
}

// Pixels of `part` (its opaque ones) that the picture does not show at `at`
// within `tol`, counting those outside the picture.
inline int pixels_unlike(const wxImage &img, wxPoint at, const wxImage &part, int tol = 2) {
    int n = 0;
    for (int y = 0; y < part.GetHeight(); y++)
        for (int x = 0; x < part.GetWidth(); x++) {
            if (part.HasAlpha() && part.GetAlpha(x, y) < 255) continue;
            n += !pixel_is(img, at.x + x, at.y + y, part.GetRed(x, y), part.GetGreen(x, y), part.GetBlue(x, y), tol);
        }
    return n;
}

} // namespace vt_test
