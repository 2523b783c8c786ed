// The keyboard is never left with no window: while a window of the
// application's is on the screen and the X server has the keyboard's focus
// on no window, one of the application's windows takes it.
#pragma once
#include <vector>

#include "comm/winpolicy.h"

class wxWindow;

// A window of the application's and what it is to the sailor.
struct win_own_st {
    wxWindow *window;
    win_kind_t kind;
};

// Starts the watch (once the toolkit has its display). A window manager that
// finds no window to give the keyboard when the window that had it goes
// (closed, put away, iconised, the program ended), or that gives none to a
// window coming up, keeps the X focus on none, the root window or a window
// of its own; the application then gives it to one of its windows on the
// screen, the first by winTakesTheKeyboard of those `ours` lists (called at
// each look). It looks at every change of the root window's children (a
// window mapped or unmapped), of the active window the window
// manager names, and at the focus coming to the root window, once the
// window manager has handled what came before: it answers a question of the
// application's after them. A window that takes the keyboard so takes it
// with the server's time of that answer, never while a window has it, and
// not while a window the sailor asked for is still to take it.
void winKeepTheKeyboard(std::vector<win_own_st> (*ours)(void));
