// The quit path's knowledge of the event loops that run inside the main
// one, its saves, and its last guard.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>

class wxMenu;

// The tracker of the loops that modal dialogs and popup menus run: a quit
// never runs inside their loops, it ends them first, innermost first.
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

// One save of the quit path (the configuration's, the odometer's), made at
// most once: by the quit path itself or, when the quit has not ended in
// time, at the last guard's call. The guard waits for it a bounded time.
// Any thread.
class commQuitSave {
public:
    enum State { PENDING, RUNNING, SAVED, FAILED, GIVEN_UP };
    // PENDING becomes RUNNING: true when the caller is to make the save and
    // then calls Done; false when it is taken or given up already.
    bool Take();
    void Done(bool saved);
    // Waits up to ms (below 0: without bound) while the save is pending or
    // running; the state then.
    State Wait(int ms);
    // A save still pending is never made (GIVEN_UP); the state then.
    State GiveUp();
    State Get();
    // Pending again: a new quit path (a new event frame).
    void Reset();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = PENDING;
};

// The quit path's save of the configuration (commEventFrame::SaveForQuit).
commQuitSave &commQuitConfigSave();

// The last guard of a quit. From the moment the quit is asked for, the
// process is to end within a few seconds. A loop that the quit cannot end
// (one the tracker does not know, or a popup menu that does not close when
// asked) would keep it alive with the configuration folder locked, and so
// would a save that does not end: when the guard's interval passes before
// the process has stood it down, its action runs on the guard's own thread,
// and that action ends the process.

enum { COMM_QUIT_GUARD_MS = 5000, COMM_QUIT_GUARD_SAVE_MS = 5000 };

// The action (NULL: none, the guard is never armed) and the interval in
// milliseconds (COMM_QUIT_GUARD_MS unless set; values below 1 count as 1).
void commQuitGuardSetAction(void (*expire)(void));
void commQuitGuardSetInterval(int ms);
// How long the action waits for the configuration's save (made on the GUI
// thread) and for the odometer's: COMM_QUIT_GUARD_SAVE_MS each unless set;
// values below 1 count as 1.
void commQuitGuardSetSaveWaits(int config_ms, int odometer_ms);
void commQuitGuardSaveWaits(int *config_ms, int *odometer_ms);
// Starts the interval (the quit has been asked for); a second call while
// armed does nothing. Without an action nothing starts.
void commQuitGuardArm();
// Stands the guard down (the process ends): the action will not run. When
// the action is running already, this waits for it (it ends the process).
void commQuitGuardDisarm();
