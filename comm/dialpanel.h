// What the three instrument renderer panels share: their cached image of the
// panel's size, its way to the screen, and passing clicks and keys on to the
// instrument window.
#pragma once
#include <cairo.h>

#include <wx/event.h>
#include <wx/window.h>

// Replaces *surface by a new ARGB32 image of the window's client size, or by
// NULL when that size has no area.
void dialNewSurface(wxWindow *window, cairo_surface_t **surface);
// True when the image exists and has the window's client size.
bool dialSurfaceFits(const wxWindow *window, cairo_surface_t *surface);
// The paint handler's copy of the cached image to the screen (a paint
// device context must be made inside the window's paint handler: this
// makes it).
void dialPaintSurface(wxWindow *window, cairo_surface_t *surface);
// After a drawing into the cached image: asks for a paint of the window.
void dialShowDrawing(wxWindow *window);
// Lets a mouse or key event travel on to up to 4 levels of parent windows.
void dialPassOn(wxEvent &event);
