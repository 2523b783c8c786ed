// Hooks for driving the application from test scripts, active only when
// their environment variables are set (nothing happens otherwise):
//
//   VANTREL_TEST_DIALOG=accept|decline|show  every modal dialog prints
//       'vantrel-test: dialog "<title>"' on standard output; the agreement
//       is then answered (after a close request, which it must ignore), or
//       left for a person with "show".
//   VANTREL_TEST_SHOTS=DIR   a screenshot of each modal dialog, DIR/dialog-<id>.png
//   VANTREL_TEST_SCRIPT="step;step;..."  steps run one per 250 ms after
//       start-up: cmd:N (post menu command N), click:ID (click the button
//       or check box with that window id), select:ID:N (choose item N of
//       that choice or list), signal:N (the process sends itself signal N,
//       printing the shown windows then), windows (print the shown top-level windows), shot:FILE (screenshot of the newest shown
//       window), dials (one line per instrument window), forward (lines
//       to the GUI), stats, quit. Actions joined by '+' form one step.
//
// 'vantrel-test: ready' is printed when start-up has finished and any hook is set.
#pragma once
#include <wx/window.h>

void commTestInstallDialogHook();
void commTestStart();
// A PNG of the window as it is on screen; true when written.
bool commTestScreenshot(wxWindow *window, const wxString &path);
