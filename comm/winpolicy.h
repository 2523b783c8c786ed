// The rules for the application's windows, apart from the display: the layer
// a window comes up in, whether it takes the keyboard or is put away, and
// which offers of the keyboard from the window manager are the sailor's own
// act on a window. The display's side (X11 and the toolkit) is
// comm/winshow.h, which asks these.
#pragma once
#include <cstdint>

// The ways a window comes up.
enum win_way_t {
    WIN_ASKED,    // the sailor asked for it: a hot key, a menu item, a button
    WIN_TOGGLED,  // the sailor's key that shows the window or puts it away (an instrument window's)
    WIN_REACHED,  // the sailor's key or menu item for the window he reaches for to act on it, or puts
                  // away once he is done there (the alarm window's)
    WIN_ALARM,    // an alarm brought it up by itself
    WIN_UNASKED,  // the application brought it up of its own, for no alarm
};

// The window and the screen as they are when it is to come up.
struct win_now_st {
    bool floats_itself;  // the window floats of its own (its on-top setting)
    bool own_floats;     // another window of the application floats on the screen
    bool shown;          // the window is on the screen
    bool active;         // it has the keyboard, as the X server has it
    bool held;           // it holds the keyboard off until the sailor's act on it
};

// What a window does. It comes up raised above the windows of its layer,
// unless it is put away (hide).
struct win_plan_st {
    bool hide;      // put away instead
    bool floats;    // its layer: kept above ordinary windows; decided before it is raised
    bool keyboard;  // takes the keyboard now, with the time of the sailor's act
    bool hold;      // refuses the keyboard until the sailor's act on it gives it
    // Holds it off only while another window has it: offered the keyboard
    // by the window manager while no window has it, it takes it.
    bool yields = false;
};

// Asked for, a window comes up at the top with the keyboard, floating when
// it floats of its own or when one of the application's own windows floats
// (nothing else could come up above that). Toggled, a window on the screen
// is put away, unless it holds the keyboard off (an alarm or the
// application brought it up): that one comes up as asked for; a window off
// the screen comes up as asked for. Reached for, a window comes up as asked
// for wherever it is on the screen without the keyboard (under the window
// he types in, or above it, waiting: the sailor reaches for it to act on
// it), and is put away only when it has the keyboard (he is done there).
// An alarm brings the window above every window, floating, and
// leaves the keyboard where it is: a key meant for another window never
// reaches it. Brought up of the application's own, a window comes up in its
// own layer and leaves the keyboard where it is too, but only while a window
// has it: it takes the keyboard that the window manager offers it while none
// has it, so that the keyboard is not left with no window.
win_plan_st winPlan(win_way_t way, const win_now_st &now);

// Whether a window that floats only to come above the application's own
// floating windows (floats, but not of its own) goes back to the ordinary
// layer: once none of those is on the screen.
bool winSinks(bool floats, bool floats_itself, bool own_floats);

// The sailor's acts that a window manager answers with an offer of the
// keyboard, by their server times: presses of the pointer's first three
// buttons (left, middle, right; the wheel's buttons 4-7 are no act), and the
// keys of the window manager's switch between windows (Alt+Tab and the like:
// a press of Tab, a release of the Alt, Meta or Super key that holds it).
struct win_acts_st {
    static const int kKept = 8;
    uint32_t time[kKept] = {};
    int next = 0;
};
void winPressSeen(win_acts_st *acts, unsigned button, uint32_t time);
// keysym: the X key symbol of the key's first level; pressed or released.
void winKeySeen(win_acts_st *acts, uint32_t keysym, bool pressed, uint32_t time);

// The window manager offers a window the keyboard for the event at `time`:
// for the sailor's click on the window or the switch to it, as for any
// window, but also for reasons of its own (a window closed elsewhere, a
// window mapped), and for a request to activate the window made with the
// time of an act of the sailor's on another window (the toolkit's own, for
// a window one of whose controls it gives the focus). Only an offer for one
// of the sailor's acts at that time, and later than `since` (the latest act
// known when the window was made to hold the keyboard off; 0: any), is the
// sailor's own.
bool winOfferIsSailors(const win_acts_st *acts, uint32_t time, uint32_t since = 0);
// The time of the latest act kept; 0 when none.
uint32_t winLastAct(const win_acts_st *acts);

// The time of an act: the later of two server times (which wrap around);
// 0 (no time) counts as none.
uint32_t winLaterTime(uint32_t a, uint32_t b);

// The application's windows, by what they are to the sailor, in the order
// they take the keyboard that no window has: a modal dialog first (the
// other windows take no key while it is up), then an instrument window, the
// control window, any other window of the application's (the settings, the
// terminal, About). The alarm window never takes it so: it takes the
// keyboard only at the sailor's own act on it, and keys meant for another
// window (his shell's Tab and Space) would press its Dismiss buttons.
enum win_kind_t {
    WIN_MODAL,
    WIN_INSTRUMENT,
    WIN_CONTROL,
    WIN_OTHER,
    WIN_ALARM_WINDOW,
};

// One of the application's windows as it stands when no window has the
// keyboard.
struct win_left_st {
    win_kind_t kind;
    bool on_screen;  // the window manager has it on the screen the sailor looks at
};

// Which of the windows takes the keyboard that no window has (their index):
// the first on the screen of the kind that comes first, never the alarm
// window; -1 when none is on the screen (the keyboard stays with none).
int winTakesTheKeyboard(const win_left_st *windows, int count);

// How often the application gives a window the keyboard that no window has
// between two of the sailor's acts: a window manager that takes it back each
// time (to a window of its own) keeps it then.
const int kWinMostTakesBetweenActs = 3;
