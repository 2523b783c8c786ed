// The hidden event frame, the GUI timer and the engine's callbacks.
#include "comm/commframe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <vector>

#include "comm/alarmframe.h"
#include "comm/commdialogs.h"
#include "comm/commglobal.h"
#include "comm/commquit.h"
#include "comm/commterm.h"
#include "comm/cportlist.h"
#include "comm/commtray.h"
#include "comm/configframe.h"
#include "comm/cportadd.h"
#include "comm/dialframe.h"
#include "comm/mxutil.h"
#include "gps/ais_cpa.h"
#include "gps/errlog.h"
#include "gps/nmead.h"

// Tells the GUI thread that engine events wait in the event frame's list.
wxDEFINE_EVENT(wxEVT_COMM_WAKE, wxThreadEvent);

namespace {

// Guards the check of event_frame and the post against the quit path that
// clears it. Lock order: the ship mutex before this one (the tick calls the
// UI callback holding the ship mutex); nothing takes the ship mutex while
// holding it.
std::mutex g_post_gate;

std::atomic<int32_t> g_lines_in_flight{0};
std::atomic<uint64_t> g_posted{0};
std::atomic<uint64_t> g_dropped_lines{0};
std::atomic<uint64_t> g_handled{0};
std::atomic<uint64_t> g_ticks{0};
std::atomic<uint64_t> g_drains{0};
std::atomic<uint64_t> g_state_batches{0};

bool isLine(const comm_event_st *e) { return (e->type & EVT_STATE) == 0; }

} // namespace

// ---------------------------------------------------------------- callbacks

// Each engine line is copied into the event frame's list; a port-state
// change is only counted, as the port list reads the states themselves, so
// none is ever lost for want of memory. Only the first event of a batch
// posts a wake-up, so a flood costs the GUI thread one event per batch
// instead of one per line.
int commSendNMEAEvent(comm_event_st *e) {
    if (!e) return -1;
    std::lock_guard<std::mutex> gate(g_post_gate);
    commEventFrame *frame = commGlobal.event_frame;
    if (!frame) return -1;
    if (isLine(e)) {
        // A flood of lines must not pile up for the GUI.
        if (g_lines_in_flight.load(std::memory_order_relaxed) >= COMM_MAX_LINES_IN_FLIGHT) {
            g_dropped_lines.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        comm_event_st *copy = evtCopy(e);
        if (!copy) {
            g_dropped_lines.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        // This runs on an engine thread, where nothing may throw: without the
        // memory for the list the copy is dropped and counted.
        try {
            frame->pending_.push_back(copy);
        } catch (const std::bad_alloc &) {
            evtFree(copy);
            g_dropped_lines.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        g_lines_in_flight.fetch_add(1, std::memory_order_relaxed);
    } else {
        frame->pending_states_++;
    }
    g_posted.fetch_add(1, std::memory_order_relaxed);
    if (!frame->wake_posted_) {
        // The mark is set only once the wake-up is on its way; when it could
        // not be queued, the next event tries again.
        try {
            frame->GetEventHandler()->QueueEvent(new wxThreadEvent(wxEVT_COMM_WAKE));
            frame->wake_posted_ = true;
        } catch (const std::bad_alloc &) {
        }
    }
    return 0;
}

int commEventFrame::PostCommand(int id) {
    std::lock_guard<std::mutex> gate(g_post_gate);
    commEventFrame *frame = commGlobal.event_frame;
    if (!frame) return -1;
    // Called from the chart-plotter link's thread too: a command that finds
    // no memory is refused, not thrown.
    try {
        frame->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, id));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

int commSendUIEvent(int code) { return commEventFrame::PostCommand(ID_COMM_UIEVENT + code); }

void commEventStats(comm_event_stats_st *out) {
    if (!out) return;
    out->posted = g_posted.load();
    out->dropped_lines = g_dropped_lines.load();
    out->handled = g_handled.load();
    out->ticks = g_ticks.load();
    out->drains = g_drains.load();
    out->state_batches = g_state_batches.load();
    out->lines_in_flight = g_lines_in_flight.load();
}

// ---------------------------------------------------------------- floating windows

namespace {

// The settings window, its port editors, and an instrument window that is
// not kept on top: asked for, they float only to come above ours.
bool floatsOnlyToComeAbove(wxWindow *w) {
    if (w->GetId() == ID_CONFIG_FRAME || w->GetId() == ID_CPORTADD) return true;
    auto *dial = dynamic_cast<dialFrame *>(w);
    return dial && !dial->on_top;
}

} // namespace

bool commOwnWindowFloats() {
    for (wxWindow *w : wxTopLevelWindows)
        if (!floatsOnlyToComeAbove(w) && !wxPendingDelete.Member(w) && mxWindowFloatsOnScreen(w)) return true;
    return false;
}

void commSinkWindowsAbove() {
    const bool own = commOwnWindowFloats();
    for (wxWindow *w : wxTopLevelWindows)
        if (floatsOnlyToComeAbove(w) && winSinks(mxWindowIsOnTop(w), false, own)) mxWindowSetOnTop(w, false);
}

void commShowAsked(wxWindow *window, bool floats_itself) {
    winComeUp(window, winPlan(WIN_ASKED, winNow(window, floats_itself, commOwnWindowFloats())));
}

void commSinkWindowsAboveWhenHidden(wxWindow *window) {
    window->Bind(wxEVT_SHOW, [](wxShowEvent &event) {
        event.Skip();
        if (!event.IsShown()) commSinkWindowsAbove();
    });
}

// ---------------------------------------------------------------- nmeaTimer

nmeaTimer::nmeaTimer() : ais_ticks(0), cycle_count(0), view(new ship_view_st), in_views(false) {
    shipViewInit(view);
    Start(200, wxTIMER_CONTINUOUS);
}

nmeaTimer::~nmeaTimer() {
    shipViewFree(view);
    delete view;
}

int64_t commTickViews(ship_st *ship, ship_view_st *view, alarmFrame *alarms) {
    using clock = std::chrono::steady_clock;
    ShipLockGuard lock(ship);
    clock::time_point t0 = clock::now();
    if (shipViewTake(view, ship) != 0) {
        // No memory for the copy: read the record itself, as it stands.
        if (alarms) alarms->processAlarms(ship);
        dialProcessAll(ship);
        lock.unlock();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t0).count();
    }
    lock.unlock();
    int64_t held = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t0).count();
    if (alarms) alarms->processAlarms(&view->ship, view->alarm_flags);
    dialProcessAll(&view->ship);
    return held;
}

void nmeaTimer::Notify() {
    comm_global_st &g = commGlobal;
    ais_mgr_st *ais = g.ais;
    if (g.display_flags & DF_CYCLE_WINDOWS) {
        if (++cycle_count >= g.cycle_ticks) {
            cycle_count = 0;
            if (g.event_frame) g.event_frame->CycleFrames();
        }
    }
    nmeaOnTimer(&g.conf);
    // A port that failed without a line of its own is named once.
    errLogFailedPorts(&g.portmgr, port_states);
    if (++ais_ticks == 5) {
        aisOnTimer(&g.conf, &g.ship, ais);
        ais_ticks = 0;
    }
    // A window that ran the event loop inside its drawing could bring a
    // tick back here: the copy it is drawing from stays as it is.
    if (!in_views) {
        in_views = true;
        commTickViews(&g.ship, view, g.alarm_frame);
        in_views = false;
    }
    g_ticks.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- commEventFrame

wxBEGIN_EVENT_TABLE(commEventFrame, wxFrame)
    EVT_CLOSE(commEventFrame::OnClose)
    EVT_MENU(ID_COMM_QUIT, commEventFrame::OnQuit)
    EVT_MENU(ID_COMM_ABOUT, commEventFrame::OnAbout)
    EVT_MENU(ID_COMM_CONFIG, commEventFrame::OnConfig)
    EVT_MENU(ID_COMM_ALARMS, commEventFrame::OnAlarms)
    EVT_MENU(ID_COMM_CONSOLE, commEventFrame::OnShowConsole)
    EVT_MENU_RANGE(ID_COMM_DIALS, ID_COMM_DIALS_LAST, commEventFrame::OnShowDials)
    EVT_MENU_RANGE(ID_COMM_UIEVENT, ID_COMM_UIEVENT_LAST, commEventFrame::OnUIEvent)
wxEND_EVENT_TABLE()

int64_t (*commEventFrame::clockMs)() = commSteadyMs;

commEventFrame::commEventFrame()
    : wxFrame(nullptr, wxID_ANY, "Vantrel", wxDefaultPosition, wxSize(1, 1), wxFRAME_NO_TASKBAR) {
    Bind(wxEVT_COMM_WAKE, &commEventFrame::OnEngineWake, this);
    drain_timer_.SetOwner(this);
    Bind(wxEVT_TIMER, &commEventFrame::OnDrainTimer, this, drain_timer_.GetId());
    // The quit of this frame has not saved the configuration yet.
    commQuitConfigSave().Reset();
}

commEventFrame::~commEventFrame() {
    drain_timer_.Stop();
    FreePending();
    commTrayDestroy(commGlobal.tray);
    commGlobal.tray = nullptr;
}

void commEventFrame::Init() {
    // Registered after the test hooks, so that it sees a dialog first.
    commModalTrackerStart();
    commGlobal.timer = new nmeaTimer();
    commGlobal.alarm_frame = new alarmFrame(this, ID_ALARM_FRAME, _("Alarms"));
    commGlobal.alarm_frame->InitSoundPath(commGlobal.base_path);
}

void commEventFrame::InitTrayIcon() { commGlobal.tray = commTrayCreate(this); }

void commEventFrame::RefreshPortList() {
    // Port-state changes refresh the port list while the settings window is open.
    if (auto *ports = wxDynamicCast(wxWindow::FindWindowById(ID_PORT_LIST, this), comPortManager))
        ports->RefreshPorts();
}

void commEventFrame::OnEngineWake(wxThreadEvent &) { DrainWhenDue(); }

// A timer may fire a little early: the spacing holds by the clock.
void commEventFrame::OnDrainTimer(wxTimerEvent &) { DrainWhenDue(); }

void commEventFrame::DrainWhenDue() {
    int64_t wait = COMM_DRAIN_MS - (clockMs() - last_drain_ms_);
    if (wait <= 0) DrainEngineEvents();
    else if (!drain_timer_.IsRunning()) drain_timer_.StartOnce(static_cast<int>(std::min<int64_t>(wait, COMM_DRAIN_MS)));
}

std::vector<comm_event_st *> commEventFrame::TakePending(uint32_t *states) {
    std::vector<comm_event_st *> batch;
    std::lock_guard<std::mutex> gate(g_post_gate);
    batch.swap(pending_);
    if (states) *states = pending_states_;
    pending_states_ = 0;
    wake_posted_ = false;
    return batch;
}

void commEventFrame::DrainEngineEvents() {
    uint32_t states = 0;
    std::vector<comm_event_st *> batch = TakePending(&states);
    last_drain_ms_ = clockMs();
    drain_timer_.Stop();
    if (batch.empty() && !states) return;
    g_drains.fetch_add(1, std::memory_order_relaxed);
    commTerm *term = commTermFind(this);
    for (comm_event_st *p : batch) {
        uint32_t type = p->type;
        g_lines_in_flight.fetch_sub(1, std::memory_order_relaxed);
        g_handled.fetch_add(1, std::memory_order_relaxed);
        if ((type & (EVT_RX | EVT_GEN)) && term) {
            term->QueueLine(p);  // the terminal keeps or frees it
            p = nullptr;
        }
        if (p) evtFree(p);
    }
    if (term) term->FlushLines();
    if (states) {
        // The list shows every port's state as it is now: once is enough
        // for all the changes of the batch, however many ports started.
        g_handled.fetch_add(states, std::memory_order_relaxed);
        g_state_batches.fetch_add(1, std::memory_order_relaxed);
        RefreshPortList();
    }
}

void commEventFrame::FreePending() {
    for (comm_event_st *p : TakePending()) {
        g_lines_in_flight.fetch_sub(1, std::memory_order_relaxed);
        evtFree(p);
    }
}

void commEventFrame::OnUIEvent(wxCommandEvent &event) {
    int code = event.GetId() - ID_COMM_UIEVENT;
    switch (code) {
    case UI_EVT_CONFIG: PostCommand(ID_COMM_CONFIG); break;
    case UI_EVT_ALARMS: PostCommand(ID_COMM_ALARMS); break;
    case UI_EVT_TERMINAL: PostCommand(ID_COMM_CONSOLE); break;
    case UI_EVT_ANCHOR:
        if (auto *alarms = wxDynamicCast(wxWindow::FindWindowById(ID_ALARM_FRAME, this), alarmFrame)) alarms->updateAnchor();
        break;
    default:
        if (code >= UI_EVT_DIAL_FIRST && code <= UI_EVT_DIAL_LAST) ToggleDialFrame(code - UI_EVT_DIAL_FIRST);
        break;
    }
}

void commEventFrame::OnHotKey(int id) {
    if (id >= 0 && id <= 9) ToggleDialFrame(id);
    else if (id == 10) PostCommand(ID_COMM_ALARMS);
    else if (id == 11) PostCommand(ID_COMM_CONFIG);
}

void commEventFrame::ToggleDialFrame(int i) {
    dialToggleFrame(i);
}

void commEventFrame::CycleFrames() {
    dialCycleFrames();
}

void commEventFrame::OnShowDials(wxCommandEvent &event) {
    int i = event.GetId() - ID_COMM_DIALS;
    dialRestoreFrame(i);
}

void commEventFrame::OnShowConsole(wxCommandEvent &) {
    commTerm *term = commTermFind(this);
    if (!term) {
        term = new commTerm(this, ID_TERMINAL, "Vantrel - NMEA Terminal", wxDefaultPosition, wxSize(700, 400));
        // Placed here, in the middle of the screen's free area: left to the
        // window manager it may end below the screen's edge.
        term->CentreOnScreen(wxBOTH);
        mxWindowKeepInWorkArea(term);
        commSinkWindowsAboveWhenHidden(term);
    }
    // It floats of its own; restored when iconised.
    commShowAsked(term, true);
}

void commEventFrame::OnConfig(wxCommandEvent &) {
    configFrame *conf = configFrame::Find(this);
    if (!conf) conf = new configFrame(this, ID_CONFIG_FRAME, _("Vantrel Configuration"));
    // To the front with the focus. It floats only while one of the
    // application's own windows floats: nothing else comes up above that.
    // The layer is decided before the window comes up or is raised.
    commShowAsked(conf, false);
}

void commEventFrame::OnAlarms(wxCommandEvent &) {
    wxWindow *w = wxWindow::FindWindowById(ID_ALARM_FRAME, this);
    if (!w) return;
    // Put away when it has the keyboard (the sailor is done there); else,
    // wherever it is on the screen without the keyboard (an alarm brought it
    // up, or he clicked back into another window since), it comes up
    // floating, with the focus: he reaches for it to act on the alarm.
    const win_plan_st plan = winPlan(WIN_REACHED, winNow(w, true, commOwnWindowFloats()));
    if (!plan.hide)
        if (auto *alarms = wxDynamicCast(w, alarmFrame)) alarms->SetOnTop(true, false);
    winComeUp(w, plan);
}

void commEventFrame::OnAbout(wxCommandEvent &) {
    auto *dlg = new aboutDialog(this, ID_ABOUT_DIALOG, "About Vantrel", wxDefaultPosition, wxSize(600, 200),
                                wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dlg->setData("Thank you for choosing Vantrel!", "Vantrel NMEA Processor", "1.9.6", "About Vantrel");
    dlg->CentreOnScreen(wxBOTH);
    mxWindowKeepInWorkArea(dlg);
    commSinkWindowsAboveWhenHidden(dlg);
    commShowAsked(dlg, true);
}

void commEventFrame::OnQuit(wxCommandEvent &) { RequestQuit(); }

void commEventFrame::OnClose(wxCloseEvent &) { RequestQuit(); }

void commEventFrame::RequestQuit() {
    if (finished_) return;
    if (!quit_requested_) {
        quit_requested_ = true;
        // From here on the process ends within a few seconds, whatever loop
        // may hold the quit.
        commQuitGuardArm();
    }
    ContinueQuit();
}

void commEventFrame::ContinueQuit() {
    if (finished_ || !quit_requested_) return;
    // The innermost modal dialog or popup menu goes first; its end brings
    // the next step.
    if (commModalTrackerEndInnermost()) return;
    // The port editor's progress dialog runs no loop of its own: its restart
    // sequence, which would go on updating it, ends here.
    for (wxWindow *w : wxTopLevelWindows)
        if (auto *editor = dynamic_cast<commPortAdd *>(w)) editor->abandonRestart();
    Finish();
}

void commEventFrame::SaveForQuit() { commQuitConfigSave().Make(0); }

int commEventFrame::PostSaveForQuit() {
    std::lock_guard<std::mutex> gate(g_post_gate);
    commEventFrame *frame = commGlobal.event_frame;
    if (!frame) return -1;
    try {
        frame->CallAfter(&commEventFrame::SaveForQuit);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

void commEventFrame::Finish() {
    if (finished_) return;
    finished_ = true;
    comm_global_st &g = commGlobal;
    commModalTrackerStop();
    g.alarm_frame = nullptr;
    SaveForQuit();
    nmeaRequestExit(&g.conf, 1);
    nmeaSetCallbacks(&g.conf, nullptr, nullptr);
    if (g.timer) {
        g.timer->Stop();
        delete g.timer;
        g.timer = nullptr;
    }
    {
        std::lock_guard<std::mutex> gate(g_post_gate);
        g.event_frame = nullptr;
    }
    // Nothing posts any more: what still waits is dropped with the frame.
    drain_timer_.Stop();
    FreePending();
    Destroy();
}
