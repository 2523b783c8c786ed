// Hooks for driving the application from test scripts, active only when
// their environment variables are set (nothing happens otherwise):
//
//   VANTREL_TEST_DIALOG=accept|decline|show  every modal dialog prints
//       'vantrel-test: dialog "<title>"' on standard output; the agreement
//       is then answered (after a close request, which it must ignore), or
//       left for a person with "show". A message box prints its text too,
//       'vantrel-test: message "<text>"', and is answered OK at once
//       (left for a person with "show").
//   VANTREL_TEST_SHOTS=DIR   a screenshot of each modal dialog, DIR/dialog-<id>.png;
//       only together with VANTREL_TEST_DIALOG, which installs the dialog hook
//   VANTREL_TEST_SCRIPT="step;step;..."  steps run one per 250 ms after
//       start-up: cmd:N (post menu command N), click:ID (click the button
//       or check box with that window id), select:ID:N (choose item N of
//       that choice or list), signal:N (the process sends itself signal N,
//       printing the shown windows then), windows (print the shown top-level
//       windows), ontop (print those of them kept above ordinary windows),
//       laidout:ID (once the window of that control has drawn a frame begun
//       after the step came due, every size asked of the toolkit laid out
//       by then, print 'laidout ID'),
//       shot:FILE (screenshot of the newest shown window), close
//       (close the newest shown window as its close box does), size:ID
//       (where the control or window with that id lies and its size; a
//       window's client size and the size its layout asks for; a text's
//       lines), dials (one
//       line per instrument window), forward (lines to the GUI), stats, quit,
//       menu:dial:I | menu:control | menu:tray (open that popup menu as a
//       right click on instrument window I, the control window's Menu button
//       or the tray icon does), menu:stuck (a popup menu whose loop ignores
//       the request to close and goes on running events), menu:hung (the
//       same, but it runs no event once the quit has been asked for),
//       menuwait (wait until a popup menu is on screen, then print 'menu
//       open'), menuitems (print where each item of the open popup menu
//       lies on the screen, 'menuitem X Y W H "<label>"'), pick:LABEL
//       (choose the open popup menu's item of that label, as a click
//       does), wait:FILE (wait until the file exists, at most
//       two minutes), guard:MS[:CONFIG_MS[:ODOMETER_MS]] (the quit's last
//       guard waits MS milliseconds, then up to CONFIG_MS for the
//       configuration's save and ODOMETER_MS for the odometer's; ODOMETER_MS
//       is CONFIG_MS unless given), odo:stuck (the odometer's writer is held
//       in a save that never ends; prints 'odometer save held'),
//       threads:none (from then on no thread made through thr_create can
//       be made, as at the user's thread limit), loop (print
//       'loop', then run an event loop that nothing ends), gui:held (print
//       'gui held', then hold the GUI thread: it runs no event any more).
//       Actions joined by '+' form one step.
//
//   VANTREL_TEST_CONTROL_GATE=FILE  the control window (where the desktop
//       has no system tray) comes up only once FILE exists.
//
//   VANTREL_TEST_HOTKEY_WAIT_MS=MS  a hot key pressed with others waits at
//       most MS for the window manager to act on the key before it.
//
//   VANTREL_TEST_ANSWER_MS=MS  the root watch waits at most MS for the
//       answer of a window manager that does not say it knows its question.
//
// 'vantrel-test: ready' is printed when start-up has finished and any hook is
// set: with the control window mapped, where there is one.
#pragma once
#include <wx/image.h>
#include <wx/window.h>

void commTestInstallDialogHook();
void commTestStart();
// VANTREL_TEST_THREADS=none  from the engine's start on, no thread made
// through thr_create can be made (as threads:none): the engine cannot start.
void commTestInstallThreadLimit();
// VANTREL_TEST_LOCK_GATE=FIFO  between the open of the lock file and its
// lock, 'vantrel-test: lock opened' is printed and start-up waits until a
// byte (or the end) comes through FIFO: another process may take the lock
// meanwhile.
void commTestInstallLockStep();
// A PNG of the window as it draws itself, whatever covers it on the
// screen; true when written. The first one turns the toolkit's animations
// off for the rest of the run, so that pictures show settled states.
bool commTestScreenshot(wxWindow *window, const wxString &path);
// The window's own drawing (an invalid image for a window not yet realized).
wxImage commTestWindowImage(wxWindow *window);
