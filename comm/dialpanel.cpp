// Cached images of the instrument panels and their way to the screen.
#include "comm/dialpanel.h"

#include <memory>

#include <wx/dcclient.h>

#include "comm/mxutil.h"

void dialNewSurface(wxWindow *window, cairo_surface_t **surface) {
    if (*surface) cairo_surface_destroy(*surface);
    *surface = nullptr;
    wxSize size = window->GetClientSize();
    if (size.x <= 0 || size.y <= 0) return;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.x, size.y);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    *surface = s;
}

bool dialSurfaceFits(const wxWindow *window, cairo_surface_t *surface) {
    if (!surface) return false;
    wxSize size = window->GetClientSize();
    return cairo_image_surface_get_width(surface) == size.x && cairo_image_surface_get_height(surface) == size.y;
}

// wxGTK 3 paints through cairo: the paint device context hands out the
// context GTK gave for this paint, and the image goes to it unconverted.
// Elsewhere the image becomes a bitmap first.
void dialPaintSurface(wxWindow *window, cairo_surface_t *surface) {
    wxPaintDC dc(window);
    bool covers = dialSurfaceFits(window, surface);
    if (!covers) dc.Clear();
    if (!surface) return;
    cairo_surface_flush(surface);
    cairo_t *cr = nullptr;
#ifdef __WXGTK3__
    cr = static_cast<cairo_t *>(dc.GetHandle());
#endif
    if (cr) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    std::unique_ptr<wxBitmap> bitmap(CairoSurface2Bitmap(surface, false));
    if (bitmap) dc.DrawBitmap(*bitmap, 0, 0, false);
}

void dialShowDrawing(wxWindow *window) { window->Refresh(false); }

void dialPassOn(wxEvent &event) {
    event.ResumePropagation(4);
    event.Skip();
}
