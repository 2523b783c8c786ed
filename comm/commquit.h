// The last guard of a quit. Once the quit path has saved the configuration,
// the process is to end within a few seconds. A loop that the quit cannot
// end (one the modal-dialog tracker does not know) would keep it alive with
// the configuration folder locked: when the guard's interval passes before
// the main loop has ended, its action runs on the guard's own thread, and
// that action ends the process.
#pragma once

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
