// How the application's windows come up on the X display: the one place
// where a window's layer (floating above ordinary windows or not), its
// raising and its keyboard are handed to the window manager. The rules are
// comm/winpolicy.h; this is the thin layer that carries them out with the
// toolkit and X11.
#pragma once
#include <wx/window.h>

#include <cstdint>
#include <vector>

#include "comm/winpolicy.h"

class wxTopLevelWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDisplay GdkDisplay;
typedef union _XEvent XEvent;

// Starts the watch on the window manager's offers of the keyboard (and on
// the pointer's button presses they answer). Call before the toolkit opens
// its display: the toolkit's own handling of the offers comes after it.
void winPolicyStart(void);

// The window's top-level window comes up as the plan says: put away, or its
// layer first (before it is mapped or raised), then shown (restored when
// iconised), raised, and given the keyboard, with the time of the sailor's
// last act (winSailorsLastAct), or made to hold it off. A window that holds
// the keyboard off takes it at the sailor's act on it, as the window manager
// reports: a click on it (its title bar, its borders or inside it), the
// window manager's switch to it (Alt+Tab), a task bar's or pager's request
// for it; and at nothing else: not the wheel, not a click on a menu or
// another window lying over it, not a key typed into another window, not a
// window closed elsewhere. One that holds it off only while another window
// has it (plan.yields) takes the window manager's offer while none has it.
// A window put away that the window manager is still withdrawing comes up
// once it has (5 s later at most), as last asked; meanwhile winNow has it
// as it is to come up. A window shown anew with the keyboard is asked for
// once more when the window manager shows it without the keyboard or under
// another window, unless the sailor has acted or another window has been
// asked for since. A window that floats
// and comes up without the keyboard (an alarm brought it up) ends above
// every window on the screen, as the X server stacks them, the
// application's own dialogs included: it is raised again whenever the
// window manager leaves a window above it, until the sailor's act brings
// another window up.
void winComeUp(wxWindow *window, const win_plan_st &plan);
// The window holds the keyboard off from now on, as one that came up
// without it: it takes it again at the sailor's act on it (winComeUp).
// yields: it holds it off only while another window has it, and takes the
// window manager's offer made while none in the sailor's sight has it (the
// window over it went away); a window of the application's that has the
// keyboard and is hidden hands it on to this one, the window manager
// setting it there.
void winHoldTheKeyboardOff(wxWindow *window, bool yields);
// The window takes the keyboard only at the sailor's act on it at that
// moment: from the moment the keyboard leaves it for another window (or for
// none), it holds it off again (winHoldTheKeyboardOff), so that no offer of
// the window manager's gives it back, and keys meant elsewhere never reach
// it. A dialog of its own that takes the keyboard leaves it as it was.
void winHoldTheKeyboardOffOnceLeft(wxWindow *window);
// A change of the X focus as the toolkit's connection reports it for a
// window of the application's (a core or an XInput 2 event): the window, the
// focus coming in or going out, the X detail of where from or to, and the
// server's time (0: the event has none). True only for a focus that comes
// to the window or leaves it: not one that moves within it or to the
// pointer's window, nor a grab's (a menu, the window manager's switch).
struct win_focus_st {
    unsigned long window;
    bool in;
    int detail;
    uint32_t time;
};
bool winFocusMoved(const XEvent *e, win_focus_st *moved);
// The window's state for winPlan: shown, with the keyboard (as the X server
// has it), holding the keyboard off.
win_now_st winNow(wxWindow *window, bool floats_itself, bool own_floats);
// Whether the window manager has the window on the screen, no other
// window over it, and the X server has the keyboard in it.
bool winUpWithTheKeyboard(wxWindow *window);
// Whether a window has the keyboard, as the X server has it: its focus is
// on a window the window manager manages (of any program, the application's
// own included), a window inside one or the frame around one, and that
// window is in the sailor's sight (winInSight); not on none, the root, or a
// window of the window manager's own, where it keeps the focus while no
// window has it. A window out of his sight that the window manager left the
// focus with has it for nothing: a key typed there lands where he cannot
// see it.
bool winKeyboardWithAWindow(void);
// The program's window (one the window manager manages, of any program)
// that the X server has the keyboard's focus in, on a window inside it or
// on the frame around it, in sight or not; 0 when none.
unsigned long winKeyboardsWindow(void);
// Whether the program's window (one the window manager manages) is where
// the sailor looks: the window manager shows it (it and its frame are
// viewable, its WM_STATE Normal) on the desktop he looks at or on every
// desktop. A window manager that says no desktops (none on the root window
// or on the window) has every window it shows on his. The one test of
// every watch of the application's: mutter keeps the frame of a window left
// behind on another desktop mapped, and marks it iconic only later.
bool winInSight(GdkDisplay *display, unsigned long client);
// Whether the window manager has the program's window on the desktop the
// sailor looks at, or on every desktop; true when it says no desktops
// (none on the root window or on the window). The one desktop check.
bool winOnTheSailorsDesktop(GdkDisplay *display, unsigned long window);
// The desktop the sailor looks at, as the X server has it now; -1 when the
// window manager names none.
long winSailorsDesktop(GdkDisplay *display);

// The window, shown and mapped by the window manager, takes the keyboard
// that no window has, now: the X focus, set with the server time `time`
// (none: the server's time now) unless the sailor's last act is late
// enough for it. A window that held the keyboard off takes it from then
// on, with its resting control, as at the sailor's click on it. True when
// the X server has the focus in it then.
bool winTakeTheKeyboard(wxWindow *window, uint32_t time);
// How many times a window of the application's has been brought up with the
// keyboard (asked for) so far: one asked for since a look at the keyboard
// may not have it yet.
unsigned winAskedCount(void);
// Whether a window brought up with the keyboard waits to come up: for the
// window manager to finish withdrawing it, or, asked for last with no act of
// the sailor's since, to be shown by the window manager.
bool winAskedWaiting(void);
// `done` is called where winAskedWaiting said a window asked for was still
// to be shown, once the watch of its coming up ends.
void winOnArrivalDone(void (*done)(void));

// An act of the sailor's at this server time that the toolkit does not see
// as an event of the application's windows: a global hot key.
void winSailorActed(uint32_t time);
// The time of the sailor's last act for the application: a key or button
// pressed in its windows, or one said by winSailorActed.
uint32_t winSailorsLastAct(void);

// Puts the window's top-level window on every desktop (on), at every
// showing, so that it is on the one the sailor looks at wherever he goes;
// or back on one desktop (off), the one he looks at. A window that comes up
// (winComeUp) otherwise comes to the desktop he looks at: it is never left
// on another, out of his sight. A window manager that comes (started again,
// or replacing the one that ran) while the window is on every desktop and
// shown has it asked for again once it has taken the windows on: on every
// desktop, in its layer (floating, it is raised above every window as one
// an alarm brought up: winComeUp), and its frame where it stood before the window manager
// went, inside the new work area. Nothing for NULL.
void winOnEveryDesktop(wxWindow *window, bool on);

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

// The window manager's state of the X window (its WM_STATE): WithdrawnState,
// NormalState or IconicState as the X server has it now; -1 when the window
// has none (the window manager has not taken it on, or it is gone).
int winWmState(GdkDisplay *display, unsigned long window);
// Whether the window manager's state of the X window (its _NET_WM_STATE)
// holds the state named ("_NET_WM_STATE_HIDDEN", ...), as the X server has
// it now.
bool winHasNetState(GdkDisplay *display, unsigned long window, const char *state);
// Whether a window manager runs on the display's screen: one owns the
// screen's WM_Sn selection.
bool winManagerRuns(GdkDisplay *display, int screen);
// A property of 32-bit items of an X window (its type named: "CARDINAL",
// "ATOM", "WINDOW", ...) as the X server has it now, at most `most` items;
// empty when the window has none of that type, or is gone.
std::vector<unsigned long> winXProperty(GdkDisplay *display, unsigned long window, const char *name,
                                        const char *type, long most);
