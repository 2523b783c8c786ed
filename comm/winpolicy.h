// The rules for the application's windows, apart from the display: the layer
// a window comes up in, whether it is raised and takes the keyboard, and when
// the window manager's offer of the keyboard is the sailor's click. The
// display's side (X11 and the toolkit) is comm/winshow.h, which asks these.
#pragma once
#include <cstdint>

// The ways a window comes up.
enum win_way_t {
    WIN_ASKED,  // the sailor asked for it: a hot key, a menu item, a button
    WIN_ALARM,  // an alarm brought it up by itself
};

// What a window does as it comes up.
struct win_plan_st {
    bool floats;    // its layer: kept above ordinary windows; decided before it is raised
    bool raise;     // brought above the other windows of its layer
    bool keyboard;  // takes the keyboard now
    bool hold;      // refuses the keyboard until the sailor's click on it gives it
};

// floats_itself: the window floats of its own (its on-top setting);
// own_floats: another window of the application floats on the screen;
// active: the window has the keyboard already.
// Asked for, a window comes up at the top with the keyboard, floating when
// it floats of its own or when one of the application's own windows floats
// (nothing else could come up above that). An alarm brings the window above
// every window, floating, and leaves the keyboard where it is: a key meant
// for another window never reaches it.
win_plan_st winPlan(win_way_t way, bool floats_itself, bool own_floats, bool active);

// Whether a window that floats only to come above the application's own
// floating windows (floats, but not of its own) goes back to the ordinary
// layer: once none of those is on the screen.
bool winSinks(bool floats, bool floats_itself, bool own_floats);

// The last presses of the pointer's first three buttons (left, middle,
// right), by their server times; the wheel's buttons (4-7) are no click.
struct win_presses_st {
    static const int kKept = 8;
    uint32_t time[kKept] = {};
    int next = 0;
};
void winPressSeen(win_presses_st *presses, unsigned button, uint32_t time);

// The window manager offers a window the keyboard for the event at `time`:
// for a click on the window, as for any window, but also for reasons of its
// own (a window closed elsewhere, a window mapped). Only an offer for a
// press of one of the first three buttons at that time is the sailor's click.
bool winOfferIsClick(const win_presses_st *presses, uint32_t time);
