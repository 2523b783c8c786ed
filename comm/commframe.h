// The hidden event frame that receives the engine's events, the menu
// commands and the hot keys on the GUI thread; the 200 ms GUI timer; and the
// two callbacks through which the engine's threads reach the GUI.
#pragma once
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <vector>

#include "gps/cevent.h"
#include "gps/errlog.h"
#include "gps/shipcom.h"

class alarmFrame;

// Window ids of the shell's windows and commands.
enum {
    ID_COMM_QUIT = 5006,
    ID_COMM_ABOUT = 5014,
    ID_COMM_CONFIG = 5015,
    ID_COMM_ALARMS = 5016,
    ID_COMM_CONSOLE = 5017,
    ID_COMM_DIALS = 5018,      // 5018 + i: restore instrument window i (to 5029)
    ID_COMM_DIALS_LAST = 5029,
    ID_COMM_UIEVENT = 5030,    // 5030 + code: an engine UI-event code (to 5066)
    ID_COMM_UIEVENT_LAST = 5066,
    ID_COMM_CLOSE = 5101,      // Ctrl+W in the shell's windows
    ID_ABOUT_DIALOG = 11000,
    ID_LICENSE_DIALOG = 11100,
    ID_ALARM_FRAME = 11830,
    ID_CONFIG_FRAME = 11900,
    ID_PORT_LIST = 11905,
    ID_DIAL_EDITOR = 11906,
    ID_TERMINAL = 19000
};

// UI-event codes of the engine's ui_event_cb.
enum {
    UI_EVT_CONFIG = 1,
    UI_EVT_ALARMS = 2,
    UI_EVT_TERMINAL = 3,
    UI_EVT_DIAL_FIRST = 4,   // 4 + i: show or hide instrument window i
    UI_EVT_DIAL_LAST = 34,
    UI_EVT_ANCHOR = 35
};

// The settings window and its port editors are ordinary windows that float
// only to come up above the application's own floating windows (the alarm
// window, instrument windows, the terminal, About): a window above a
// floating one has to float too.
// Whether one of those floating windows is on the screen now.
bool commOwnWindowFloats();
// Makes the settings window and its port editors ordinary again once none
// of them is; call when one is hidden, closed or no longer floats.
void commSinkWindowsAbove();
// Calls commSinkWindowsAbove whenever the window is hidden (closed).
void commSinkWindowsAboveWhenHidden(wxWindow *window);
// The window comes up as one the sailor asked for: at the top, with the
// keyboard, floating when it floats of its own (floats_itself) or else only
// while one of the application's own floating windows is on the screen.
void commShowAsked(wxWindow *window, bool floats_itself);

class nmeaTimer : public wxTimer {
public:
    nmeaTimer();  // starts at once: 200 ms, continuous
    ~nmeaTimer() override;
    void Notify() override;
    int32_t ais_ticks;
    int32_t cycle_count;
    ship_view_st *view;  // the copy of the ship record the windows draw from (owned)
    bool in_views;       // the windows are processing the copy
    std::vector<err_port_seen_st> port_states;  // each port as the tick before saw it
};

// The tick's part for the alarm window (NULL: none) and the instrument
// panes: under the ship mutex only a copy of the record is taken into
// `view`; they process the copy after the release, so the engine's threads
// never wait for a drawing. When the copy cannot be made they process the
// record itself under the mutex. Returns how long the ship mutex was held,
// in nanoseconds.
int64_t commTickViews(ship_st *ship, ship_view_st *view, alarmFrame *alarms);

class commEventFrame : public wxFrame {
public:
    commEventFrame();  // a real frame that is never shown
    ~commEventFrame() override;

    void Init();
    void InitTrayIcon();
    void ToggleDialFrame(int i);
    void CycleFrames();
    void OnHotKey(int id);
    // The quit command: the quit's last guard is armed (commquit.h), every
    // modal dialog and popup menu of the application is ended first
    // (innermost first, each once its loop has returned), then Finish.
    void RequestQuit();
    bool QuitRequested() const { return quit_requested_; }
    // The next step of a requested quit: ends the innermost modal dialog or
    // popup menu, or when none runs, Finish.
    void ContinueQuit();
    void Finish();
    // The quit path's save of the configuration through save_config, made
    // once (commQuitConfigSave): by Finish, or before it when the quit's
    // last guard asks for it while a loop holds the quit. GUI thread.
    void SaveForQuit();
    // Has the GUI thread run SaveForQuit from whatever loop it runs (any
    // thread); -1 once the frame has gone.
    static int PostSaveForQuit();
    // Queues a menu command on the event frame (any thread); -1 without one.
    static int PostCommand(int id);
    // True from the start of the quit path on.
    bool Finishing() const { return finished_; }
    // The monotonic clock, in milliseconds, by which batches are spaced;
    // tests put their own in its place.
    static int64_t (*clockMs)();

    // The engine's events gathered by commSendNMEAEvent, handed on in their
    // order at most once per COMM_DRAIN_MS; lines go to the terminal, which
    // then shows what is to be seen of them in one update.
    void DrainEngineEvents();
    void OnClose(wxCloseEvent &event);
    void OnQuit(wxCommandEvent &event);
    void OnAbout(wxCommandEvent &event);
    void OnConfig(wxCommandEvent &event);
    void OnAlarms(wxCommandEvent &event);
    void OnShowConsole(wxCommandEvent &event);
    void OnShowDials(wxCommandEvent &event);
    void OnUIEvent(wxCommandEvent &event);

private:
    friend int commSendNMEAEvent(comm_event_st *e);
    void OnEngineWake(wxThreadEvent &event);
    void OnDrainTimer(wxTimerEvent &event);
    // Hands the waiting batch on when COMM_DRAIN_MS have passed since the
    // last one; otherwise the drain timer brings it when they have.
    void DrainWhenDue();
    void RefreshPortList();
    // Takes the waiting copies out of the list, and the number of port-state
    // changes that came with them (under the post gate).
    std::vector<comm_event_st *> TakePending(uint32_t *states = nullptr);
    void FreePending();

    bool finished_ = false;
    // Copies waiting for the GUI thread, oldest first, the port-state changes
    // waiting (the port list reads the states themselves, so a change needs
    // no copy and no memory), and whether a wake-up is on its way; all under
    // the post gate.
    std::vector<comm_event_st *> pending_;
    uint32_t pending_states_ = 0;
    bool wake_posted_ = false;
    wxTimer drain_timer_;
    int64_t last_drain_ms_ = 0;  // by clockMs
    bool quit_requested_ = false;
    wxDECLARE_EVENT_TABLE();
};

// The engine's callbacks (any thread): post only, never touch a window.
int commSendNMEAEvent(comm_event_st *e);
int commSendUIEvent(int code);

// Line events (received or generated) posted and not yet handled or dropped
// are bounded by this many; port-state events always pass. At most one
// wake-up per batch travels through the toolkit's queue, and a batch is
// handed on at most once per COMM_DRAIN_MS: the terminal is repainted at most
// ten times a second, each time laying out its whole text anew. The bound
// covers some 250 ms of a flood of 50,000 lines a second, so a GUI thread
// held up for a moment by another window loses no line.
enum { COMM_MAX_LINES_IN_FLIGHT = 12288, COMM_DRAIN_MS = 100 };

struct comm_event_stats_st {
    uint64_t posted;         // engine events queued for the GUI
    uint64_t dropped_lines;  // line events refused by the in-flight bound; events not copied for want of memory
    uint64_t handled;        // events handed on by the GUI thread (in batches)
    uint64_t ticks;          // GUI ticks
    uint64_t drains;         // batches handed on by the GUI thread
    uint64_t state_batches;  // batches with port-state changes: one port list refresh each
    int32_t lines_in_flight;
};
void commEventStats(comm_event_stats_st *out);
