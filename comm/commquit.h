// The quit path's knowledge of the event loops that run inside the main
// one, its saves, and its last guard.
#pragma once
#include <chrono>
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

// One save of the quit path (the settings', the odometer's), made at most
// once: by the quit path itself or, when the quit has not ended in time, at
// the last guard's call. Whoever comes second waits for the one under way.
// Any thread.
class commQuitSave {
public:
    enum State { PENDING, RUNNING, SAVED, FAILED, GIVEN_UP };
    // What makes the save: true when it is saved. `what` names it in a line.
    typedef bool (*Saver)(void);
    explicit commQuitSave(const char *what = "the save", Saver save = nullptr);
    // The maker from now on (NULL: there is nothing to save); the old one.
    Saver SetSaver(Saver save);
    // Makes the save on the calling thread when it is pending. When another
    // has taken it already, waits up to ms (below 0: without bound) for that
    // one to end: a save under way may use what the caller is about to free.
    // The state then.
    State Make(int ms);
    // Makes the save on a thread of its own and waits up to ms for it (the
    // last guard, which must not be held by it for long); waits the same for
    // one under way. When no thread can be made, that is said and the save
    // is made on the calling thread all the same.
    State MakeAside(int ms);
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
    friend int commQuitSaveWaiting(commQuitSave &save);  // commquit_test_seams.h
    friend bool commQuitSaveEndSeen(commQuitSave &save);

    bool Run();
    static void *RunAside(void *save);

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = PENDING;
    int waiting_ = 0;
    const char *what_;
    Saver save_;
};

// The quit's two saves, each made once in the form above.
// The settings, through the global context's save hook (cleared then, so
// that nothing saves them after the quit; a failure is said and sets the
// process's status there); made on the GUI thread alone, where the windows
// change them (commEventFrame::SaveForQuit, Finish).
commQuitSave &commQuitConfigSave();
// The odometer, from the ship record of the global context; a failure is
// said. Made at the end of the quit (commApp::OnExit), which waits for a
// save the last guard has begun, or by the guard.
commQuitSave &commQuitOdometerSave();
// The end of the quit's save of the odometer (commApp::OnExit, before the
// ship record is freed): made here unless the last guard has begun it; that
// one is waited for without bound, as it reads the record. The state then.
commQuitSave::State commQuitEndSaveOdometer();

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
// Starts the interval (the quit has been asked for) now. Without an action
// nothing starts. When its thread cannot be made, that is said once (until
// the stand-down) and the quit goes on without a guard; a later call tries
// again.
void commQuitGuardArm();
// The same with the interval counted from `start` (a stop signal's arrival).
// Of several calls before the stand-down the earliest start counts: a later
// one changes nothing, an earlier one brings the end of the interval forward.
void commQuitGuardArmFrom(std::chrono::steady_clock::time_point start);
// Stands the guard down (the process ends): the action will not run. When
// the action is running already, this waits for it (it ends the process).
void commQuitGuardDisarm();

// The stop signals' watch. A quit asked for by a signal must not wait for the
// GUI thread, which may be starved or held: the raw handler of each signal
// of `sigs` only notes the moment the signal came and writes it to a pipe
// (nothing else, all of it safe in a signal handler); a thread of its own
// reads it, arms the last guard from that moment and then calls `quit` with
// the signal (which asks the GUI thread to quit). 0, or the reason the pipe,
// the thread or a handler could not be made: the signals are then left as
// they were. A second start while the watch runs is refused (EBUSY); the
// guard's action is set before.
int commQuitSignalsStart(const int *sigs, int n, void (*quit)(int sig));
// Ends the watch's thread (the process ends); a signal that comes afterwards
// is caught and changes nothing.
void commQuitSignalsStop();
