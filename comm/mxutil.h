// Helpers the application's windows share: the X11 backend, putting a
// window or a stored window rectangle back on the screen, the resource and
// configuration directories, message-box texts, and turning cairo image
// surfaces and embedded images into wxBitmaps.
#pragma once
#include <cairo.h>
#include <sys/types.h>

#include <functional>

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/listctrl.h>
#include <wx/string.h>
#include <wx/window.h>

// Keeping a window above the other applications' windows, and how windows
// come up: the window policy.
#include "comm/winshow.h"

struct icon_set_st;

// Windows.
// Makes the toolkit use its X11 backend (XWayland on a Wayland desktop):
// keep-above, window positions and global hot keys are X11 mechanisms. Call
// before the toolkit starts: it also starts the windows' watch on the window
// manager (comm/winshow.h), which must see the display's events first.
void mxSelectX11Backend(void);
// Moves the top-level window so that its frame, decorations included, lies
// inside the work area of the display it is on (the nearest one), as far as
// it fits: a window larger than the area keeps its top-left corner inside.
// centreOnScreen: the frame centred on that display first. A window not yet
// shown is placed again when it first comes up, by its frame as the window
// manager has made and placed it, and again whenever the window manager
// tells more of that frame (it frames the window or announces its
// decorations only after the window is on the screen), until it was placed
// by a frame the window manager had made; a window the user has moved by
// then stays where he put it. The place is the toolkit's too: a window
// hidden and shown again comes back there.
void mxWindowKeepInWorkArea(wxWindow *window, bool centreOnScreen = false);
// The size a top-level window's client area may have for its frame to lie
// inside the work area of the display it is on: the work area's size less
// the window's decorations, as the window manager announced them for the
// window (_NET_FRAME_EXTENTS: once it has framed the window, or answered a
// request for them), else as the toolkit knows them (nothing before either
// knows them). The decorations last announced hold while the window is
// withdrawn. wxDefaultSize where no work area is known.
wxSize mxWindowRoomInWorkArea(wxWindow *window);
// Gives a top-level window's client area the size given. A window that a
// window manager shows in a frame lying inside the work area keeps its frame
// inside: grown, the frame moves in as far as it fits.
void mxWindowResizeInWorkArea(wxWindow *window, const wxSize &client);
// Asks the window manager for the decorations it will put around the
// top-level window (_NET_REQUEST_FRAME_EXTENTS), before the window first
// comes up: the answer comes as the window's _NET_FRAME_EXTENTS (a property
// change the window sees; the toolkit follows it).
void mxWindowAskForDecorations(wxWindow *window);
// The rule it follows: the rectangle moved inside the area as far as it
// fits; one wider or higher than the area keeps its left or top edge on the
// area's.
wxRect mxRectInArea(const wxRect &rect, const wxRect &area);
// Where mxWindowKeepInWorkArea puts a frame: on the display nearest its
// middle, centred there when asked, inside that display's work area.
wxRect mxFrameInWorkArea(const wxRect &frame, bool centreOnScreen);
// Whether mxWindowKeepInWorkArea still places the window by its frame (it
// has not yet come up where it goes): its rectangle is then no measure of
// where it will stand.
bool mxWindowStillPlaced(wxWindow *window);
// A window's place: from its frame (decorations included, as far as known),
// its decorations (the frame's size less the window's) and the work area of
// the display it is on, the frame it is to have.
using mx_place_fn = std::function<wxRect(const wxRect &frame, const wxSize &decorations, const wxRect &area)>;
// Places a top-level window not yet shown where `place` says: at once, by
// its frame as the toolkit knows it, as the position the window asks for
// (mxWindowMarkUserPosition makes it one every window manager keeps), and
// again, once, when it first comes up, by its frame as the window manager has
// made it.
void mxWindowPlaceInWorkArea(wxWindow *window, mx_place_fn place);
// Marks the position of a top-level window as the user's own (X11's
// USPosition), not only the program's: window managers keep such a window
// where it is put, where some place a window with a program's position anew.
// wxGTK sets a window's size hints (its minimum and maximum sizes) anew at
// every change, without the mark: call it after each (DoSetSizeHints), for
// a window that has size hints and no resize increments.
void mxWindowMarkUserPosition(wxWindow *window);

// Moves a stored rectangle back onto the screen (width x height of the
// default screen); (-1,-1,-1,-1) and NULL are left alone.
void mxCheckWindowPosition(wxRect *rect);
// The same against a given screen size.
void mxCheckWindowPositionOn(wxRect *rect, int screen_w, int screen_h);
// UTF-8 text with every line feed replaced by a blank.
wxString mxMsgText(const char *utf8);
// Redraws items first .. first + count - 1 (only first for count 0).
void mxListCtrlRefreshItems(wxListCtrl *list, long first, long count);
// Asks the clipboard for its text without waiting for the program that
// holds it: done runs later on the GUI thread with the text, unless the
// window is gone by then or the clipboard holds no text.
void mxRequestClipboardText(wxWindow *window, std::function<void(const wxString &text)> done);

// Paths.
// From argv[0]: the executable's directory into *base (a final "/MacOS"
// becomes "/Resources"), the executable's path into *exe; either may be
// NULL. The strings are malloc'ed; the caller frees them.
void setAppBasePath(const wchar_t *argv0, char **base, char **exe);
// The configuration directory $HOME/.Orrelby (HOME unset: the password
// entry's home, else "."), made with mode 0755 when missing (*made, when
// given: true when this call made it). *err (may be NULL): 0, or why the
// folder is not there to use: the error of its making (EACCES for a HOME that
// may not be written), ENOTDIR when the name is no folder, or the error of
// looking it up. malloc'ed (the path also when *err is set); NULL when memory
// is short.
char *setConfPath(bool *made = nullptr, int *err = nullptr);
// Tests: the step that makes the folder, in place of mkdir(2) (NULL: mkdir
// again), so that another start's folder can appear just before it.
void setConfPathSetMkdir(int (*mk)(const char *path, mode_t mode));

// Bitmaps: each returns a new bitmap the caller deletes, or NULL.
// The whole ARGB32 surface, with alpha (32-bit) or without (24-bit).
wxBitmap *CairoSurface2Bitmap(cairo_surface_t *surface, bool alpha);
// Uncompresses zlib data holding png_len bytes of PNG and decodes it.
wxBitmap *PNGData2Bitmap(const unsigned char *data, long comp_len, long png_len, bool alpha = true);
// One icon of an icon set, alone or with an overlay icon painted over it.
wxBitmap *S57Icon2Bitmap(icon_set_st *set, int id, bool alpha);
wxBitmap *S57IconCombine2Bitmap(icon_set_st *set, int id, int overlay, bool alpha);
// A sub-rectangle, with alpha; NULL when it does not lie on the surface.
wxBitmap *CairoSurface2BitmapArea(cairo_surface_t *surface, int x, int y, int width, int height);
