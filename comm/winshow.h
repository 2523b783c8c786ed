// How the application's windows come up on the X display: the one place
// where a window's layer (floating above ordinary windows or not), its
// raising and its keyboard are handed to the window manager. The rules are
// comm/winpolicy.h; this is the thin layer that carries them out with the
// toolkit and X11.
#pragma once
#include <wx/window.h>

#include "comm/winpolicy.h"

class wxTopLevelWindow;
typedef struct _GtkWidget GtkWidget;

// Starts the watch on the window manager's offers of the keyboard (and on
// the pointer's button presses they answer). Call before the toolkit opens
// its display: the toolkit's own handling of the offers comes after it.
void winPolicyStart(void);

// The window's top-level window comes up as the plan says: its layer first
// (before it is mapped or raised), then shown (restored when iconised),
// raised, and given the keyboard or made to hold it off. A window that holds
// the keyboard off takes it at the sailor's click on it (its title bar, its
// borders or inside it), as the window manager reports, and at nothing else:
// not the wheel, not a click on a menu or another window lying over it, not
// a window closed elsewhere.
void winComeUp(wxWindow *window, const win_plan_st &plan);

// Keeps the window's top-level window above ordinary windows (on) or makes it
// ordinary again (off), as its layer from now on, at every showing; it is not
// raised and the keyboard stays where it is. Nothing for NULL.
void mxWindowSetOnTop(wxWindow *window, bool on);
// The layer last set for the window's top-level window (false when never set
// and not made on top).
bool mxWindowIsOnTop(wxWindow *window);
// Whether the window is shown (not iconised) and kept above ordinary
// windows: only a window that floats too can come up above it.
bool mxWindowFloatsOnScreen(wxWindow *window);
// The window's top-level window, and its GtkWindow; NULL when none.
wxTopLevelWindow *winTopLevelOf(wxWindow *window);
GtkWidget *winGtkWindowOf(wxTopLevelWindow *tlw);
// Whether the window's top-level window has the keyboard.
bool winIsActive(wxWindow *window);

// The control of its top-level window that takes the keyboard when a click
// on the window's frame gives the window the keyboard and no control of it
// holds the focus: keys then work as in a window opened by its command.
void winSetRestingControl(wxWindow *control);
// A window that has not the focus forgets the control that would take the
// keyboard when it gets the focus: the user's click chooses it.
void mxWindowForgetFocusControl(wxWindow *window);
