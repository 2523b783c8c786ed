// The application's one watch on the X server's root window: a connection
// of its own, opened once and read on the GUI thread, that sees the
// sailor's presses of keys and buttons anywhere on the screen (whoever grabs
// them), every window mapped, unmapped or restacked, the focus coming to the
// root, the window manager's word on the root (the active window, the
// desktop the sailor looks at) and a task bar's requests. Each event goes,
// in the X server's order, to the watches that asked for them: the
// keyboard's watch, the alarm window's raise, a task bar's pick. It also
// asks the window manager the one question it answers after all it had to
// handle before, and sends requests to it.
#pragma once
#include <cstdint>
#include <vector>

#include "comm/winpolicy.h"

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

// One event of the root's, as the watches are told it.
struct win_root_event_st {
    const XEvent *event;  // as the X server sent it; a raw press's data fetched
    bool press;           // a press of a key or a pointer button (not a release)
    bool act;             // one of the sailor's acts on a window (winPressSeen, winKeySeen)
};

// A watch is told each event (e), and, with NULL, that every event read so
// far has been told: it may look at the X server then (a round trip reads
// further events in, which come next).
typedef void (*win_root_watch_t)(const win_root_event_st *e, void *data);

// Opens the watch on the toolkit's display, once; false when there is none.
bool winRootStart(void);
// The watch's connection; NULL before it has started.
Display *winRootDisplay(void);
// Adds a watch (the watch starts with it).
void winRootWatch(win_root_watch_t watch, void *data);
// Adds the events of `mask` to those the watch's connection is sent of the
// window: watches that look at the same window keep each other's.
void winRootSelect(unsigned long window, long mask);
// A property of 32-bit items of a window (the root, say) as the X server
// has it now, read on the watch's connection: at most `most` items of the
// type `type`; empty when the window has none of that type.
std::vector<unsigned long> winRootProperty(unsigned long window, unsigned long name, unsigned long type, long most);
// The events the X server has sent the watch by now are told, here and now
// (not inside the telling of one).
void winRootCatchUp(void);
// Whether the X server has sent the watch a press or release of a key or a
// pointer button that it has not told yet (it reads in all sent by now): a
// look at the X server made before this call may already show what the
// sailor did then, which the watches are told only next.
bool winRootInputWaiting(void);
// Whether the X server has sent the watch, by now, an event it has not told
// yet that is a press of a key or a pointer button, or one `change` takes: a
// look at the X server made since the last telling may have read a state
// from before it and one from after.
bool winRootChangeWaiting(bool (*change)(const XEvent &e));
// The sailor's acts seen so far, in the X server's order.
const win_acts_st *winRootActs(void);
// Those of them that are presses (a pointer button, the switch's Tab): not
// the release of the key that holds a switch, which also ends the hot key
// that asked for a window.
const win_acts_st *winRootPressedActs(void);

// The question to the window manager: the frame extents of a window of the
// watch's own, never mapped. It answers after everything it had to handle
// before it: `answer` is then called with the server time of its answer, or
// with 0 where none will come: at once when the window manager asked goes
// or another announces itself, after kWinRootAnswerMs where none runs or
// the one running does not say it knows the question. One that says it
// does is waited for as long as a slow machine takes it, up to
// kWinRootKnownAnswerMs (a window manager that loses it).
// Questions out at once are answered in the order asked: an answer to one
// answers those asked before it too.
typedef void (*win_root_answer_t)(uint32_t time, void *data);
void winRootAsk(win_root_answer_t answer, void *data);
const unsigned kWinRootAnswerMs = 2000;
const unsigned kWinRootKnownAnswerMs = 60000;
// The wait for a window manager that does not say it knows the question
// (kWinRootAnswerMs unless set; a test's).
void winRootSetAnswerWait(unsigned ms);

// A request to the window manager about the window, sent to the root window
// of the connection as the window manager's standards say (a client message
// of 32-bit items).
void winRootMessage(Display *dpy, unsigned long window, const char *type, long l0 = 0, long l1 = 0, long l2 = 0,
                    long l3 = 0, long l4 = 0);
