// The quit path's knowledge of the event loops that run inside the main
// one, and its last guard.
#pragma once
#include <functional>

class wxMenu;

// The tracker of modal dialogs and popup menus: a quit never runs inside
// their loops, it ends them first, innermost first.
// Registers the tracker (once; after the test hooks, so that it sees a
// dialog first).
void commModalTrackerStart();
// Unregisters and forgets it (the quit path's Finish).
void commModalTrackerStop();
// Ends the innermost running modal dialog (Cancel; No for a Yes/No message
// box) or popup menu; false when none runs. Once its loop has returned, a
// requested quit goes on from the loop it returns to.
bool commModalTrackerEndInnermost();

// Runs a popup menu through `show`, which returns once the menu has closed
// (the toolkit runs an event loop of its own meanwhile). A quit asked for
// while the menu is open closes it first and goes on once `show` has
// returned, as with a modal dialog; once a quit has been asked for, no menu
// opens (false). Returns what `show` returned.
bool commPopupMenu(wxMenu *menu, const std::function<bool()> &show);

// The last guard of a quit. Once the quit path has saved the configuration,
// the process is to end within a few seconds. A loop that the quit cannot
// end (one the modal-dialog tracker does not know) would keep it alive with
// the configuration folder locked: when the guard's interval passes before
// the main loop has ended, its action runs on the guard's own thread, and
// that action ends the process.

enum { COMM_QUIT_GUARD_MS = 5000 };

// The action (NULL: none, the guard is never armed) and the interval in
// milliseconds (COMM_QUIT_GUARD_MS unless set; values below 1 count as 1).
void commQuitGuardSetAction(void (*expire)(void));
void commQuitGuardSetInterval(int ms);
// Starts the interval (the quit has saved); a second call while armed does
// nothing. Without an action nothing starts.
void commQuitGuardArm();
// The main loop has ended: the action will not run. When the action is
// running already, this waits for it (it ends the process).
void commQuitGuardDisarm();
