// The tracker of modal loops on the quit path, the quit's saves and its last
// guard.
#include "comm/commquit.h"
#include "comm/commquit_test_seams.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "gps/errlog.h"
#include "gps/shipnav.h"
#include "util/rc_thread.h"

namespace {

// The modal dialogs and popup menus running now, innermost last: each runs
// an event loop of its own. A quit is never carried out inside one of their
// loops: the windows it destroys would be deleted under the dialog or menu
// and under the code waiting for its answer. Once a quit has been asked for,
// no new modal dialog is shown (it answers Cancel at once) and no popup menu
// opens.
class ModalLoops;
extern ModalLoops *g_loops;

class ModalLoops : public wxModalDialogHook {
public:
    // One of the two is set.
    struct Loop {
        wxDialog *dialog;
        wxMenu *menu;
    };
    const Loop *innermost() const { return open_.empty() ? nullptr : &open_.back(); }
    void destroyed(wxDialog *dlg) {
        forget(dlg, nullptr);
        bound_.erase(dlg);
    }
    void menuOpened(wxMenu *menu) { open_.push_back({nullptr, menu}); }
    void menuClosed(wxMenu *menu) { forget(nullptr, menu); }
    // The next step of a quit runs from the loop the dialog or menu that
    // has just ended returns to.
    static void continueQuit() {
        commEventFrame *frame = commGlobal.event_frame;
        if (frame && frame->QuitRequested()) frame->CallAfter(&commEventFrame::ContinueQuit);
    }

protected:
    int Enter(wxDialog *dlg) override {
        commEventFrame *frame = commGlobal.event_frame;
        if (frame && frame->QuitRequested()) return wxID_CANCEL;
        open_.push_back({dlg, nullptr});
        // A hook called after this one may answer the dialog without showing
        // it, and then no Exit comes: the entry goes with the dialog itself
        // (a dialog kept for reuse is watched once; the tracker may be gone
        // by the time the dialog goes).
        if (bound_.insert(dlg).second)
            dlg->Bind(wxEVT_DESTROY, [dlg](wxWindowDestroyEvent &e) {
                if (e.GetEventObject() == dlg && g_loops) g_loops->destroyed(dlg);
                e.Skip();
            });
        return wxID_NONE;
    }
    void Exit(wxDialog *dlg) override {
        forget(dlg, nullptr);
        continueQuit();
    }

private:
    void forget(wxDialog *dlg, wxMenu *menu) {
        auto it = std::find_if(open_.rbegin(), open_.rend(),
                               [&](const Loop &l) { return dlg ? l.dialog == dlg : l.menu == menu; });
        if (it != open_.rend()) open_.erase(std::next(it).base());
    }

    std::vector<Loop> open_;
    std::set<wxDialog *> bound_;  // dialogs whose destruction is watched
};

ModalLoops *g_loops = nullptr;

// Ends a running modal dialog with its negative answer. A message box is a
// native dialog that runs its own loop and knows no EndModal.
void endModalDialog(wxDialog *dlg) {
    if (auto *msg = dynamic_cast<wxMessageDialog *>(dlg)) {
        if (GtkWidget *w = static_cast<GtkWidget *>(msg->GetHandle()))
            if (GTK_IS_DIALOG(w))
                gtk_dialog_response(GTK_DIALOG(w), (msg->GetMessageDialogStyle() & wxYES_NO) &&
                                                           !(msg->GetMessageDialogStyle() & wxCANCEL)
                                                       ? GTK_RESPONSE_NO
                                                       : GTK_RESPONSE_CANCEL);
        return;
    }
    if (dlg->IsModal()) dlg->EndModal(wxID_CANCEL);
}

// Closes a popup menu as Escape would: its loop ends once the menu is hidden.
void endPopupMenu(wxMenu *menu) {
    if (menu->m_menu) gtk_menu_popdown(GTK_MENU(menu->m_menu));
}

} // namespace

bool commPopupMenu(wxMenu *menu, const std::function<bool()> &show) {
    if (!menu) return false;
    ModalLoops *tracker = g_loops;
    if (!tracker) return show();
    commEventFrame *frame = commGlobal.event_frame;
    if (frame && frame->QuitRequested()) return false;
    tracker->menuOpened(menu);
    bool shown = show();
    if (g_loops) g_loops->menuClosed(menu);
    ModalLoops::continueQuit();
    return shown;
}

void commModalTrackerStart() {
    if (!g_loops) {
        g_loops = new ModalLoops;
        g_loops->Register();
    }
}

void commModalTrackerStop() {
    if (g_loops) {
        g_loops->Unregister();
        delete g_loops;
        g_loops = nullptr;
    }
}

bool commModalTrackerEndInnermost() {
    const ModalLoops::Loop *loop = g_loops ? g_loops->innermost() : nullptr;
    if (!loop) return false;
    if (loop->dialog) endModalDialog(loop->dialog);
    else endPopupMenu(loop->menu);
    return true;
}

// ---------------------------------------------------------------- saves

namespace {
std::atomic<void (*)(commQuitSave &)> g_end_hook{nullptr};
}

commQuitSave::commQuitSave(const char *what, Saver save) : what_(what), save_(save) {}

commQuitSave::Saver commQuitSave::SetSaver(Saver save) {
    std::lock_guard<std::mutex> lock(mutex_);
    Saver old = save_;
    save_ = save;
    return old;
}

bool commQuitSave::Run() {
    Saver save;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        save = save_;
    }
    return save ? save() : true;
}

void *commQuitSave::RunAside(void *arg) {
    auto *save = static_cast<commQuitSave *>(arg);
    save->Done(save->Run());
    return nullptr;
}

commQuitSave::State commQuitSave::Make(int ms) {
    if (Take()) Done(Run());
    return Wait(ms);
}

commQuitSave::State commQuitSave::MakeAside(int ms) {
    if (Take()) {
        pthread_t thread;
        int rc = thr_create(&thread, RunAside, this);
        if (rc == 0) {
            thr_detach(&thread);
        } else {
            std::string line = std::string("no thread for the save of ") + what_ + " (" + strerror(rc) +
                               "): it is made without one";
            errLogLine(line.c_str());
            Done(Run());
        }
    }
    return Wait(ms);
}

bool commQuitSave::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != PENDING) return false;
    state_ = RUNNING;
    return true;
}

void commQuitSave::Done(bool saved) {
    // The waiters are told under the lock: a waiter returns only once it has
    // the lock again, and from then on this thread no longer touches the
    // record, which the waiter may free, or leave to exit's destructors.
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = saved ? SAVED : FAILED;
    if (auto hook = g_end_hook.load()) hook(*this);
    changed_.notify_all();
}

commQuitSave::State commQuitSave::Wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ended = [this] { return state_ != PENDING && state_ != RUNNING; };
    waiting_++;
    if (ms < 0) changed_.wait(lock, ended);
    else changed_.wait_for(lock, std::chrono::milliseconds(ms), ended);
    waiting_--;
    return state_;
}

commQuitSave::State commQuitSave::GiveUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == PENDING) state_ = GIVEN_UP;
    return state_;
}

commQuitSave::State commQuitSave::Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

int commQuitSaveWaiting(commQuitSave &save) {
    std::lock_guard<std::mutex> lock(save.mutex_);
    return save.waiting_;
}

bool commQuitSaveEndSeen(commQuitSave &save) {
    std::unique_lock<std::mutex> lock(save.mutex_, std::try_to_lock);
    return lock.owns_lock() && save.state_ != commQuitSave::PENDING && save.state_ != commQuitSave::RUNNING;
}

void commQuitSaveSetEndHook(void (*hook)(commQuitSave &save)) { g_end_hook.store(hook); }

void commQuitSave::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = PENDING;
}

namespace {

bool saveSettings() {
    comm_global_st &g = commGlobal;
    if (!g.save_config) return true;
    bool saved = g.save_config() == 0;
    g.save_config = nullptr;
    return saved;
}

bool saveOdometer() {
    comm_global_st &g = commGlobal;
    errno = 0;
    if (shipOdoSave(&g.ship) == 0 || !g.ship.odo_path) return true;
    int err = errno;
    std::string line = std::string("cannot save the odometer to ") + g.ship.odo_path + ": " +
                       (err ? strerror(err) : "write failed");
    errLogLine(line.c_str());
    return false;
}

} // namespace

commQuitSave &commQuitConfigSave() {
    static commQuitSave save("the settings", saveSettings);
    return save;
}

commQuitSave &commQuitOdometerSave() {
    static commQuitSave save("the odometer", saveOdometer);
    return save;
}

commQuitSave::State commQuitEndSaveOdometer() { return commQuitOdometerSave().Make(-1); }

// ---------------------------------------------------------------- last guard

namespace {

std::mutex g_guard_mutex;
std::condition_variable g_guard_wake;
void (*g_expire)(void) = nullptr;
int g_interval_ms = COMM_QUIT_GUARD_MS;
int g_config_wait_ms = COMM_QUIT_GUARD_SAVE_MS;
int g_odometer_wait_ms = COMM_QUIT_GUARD_SAVE_MS;
bool g_armed = false;
// A quit has been asked for since the last stand-down, from g_asked_at on
// (the earliest start asked for); the guard's thread could not be made and
// that has been said.
bool g_asked = false;
std::chrono::steady_clock::time_point g_asked_at;
bool g_unguarded_said = false;

void disarm();

// The guard's thread, made through thr_create (the test seam of thread
// creation applies); one still running when the process ends through exit()
// is stood down and waited for.
struct GuardThread {
    pthread_t thread{};
    bool running = false;  // made and not yet joined; under g_guard_mutex
    std::chrono::steady_clock::time_point deadline;
    ~GuardThread() { disarm(); }
} g_guard;

// The guard's thread. The action runs without the guard's mutex: it may wait
// for the GUI thread, which takes that mutex to set the guard up; a stand-down
// that comes while it runs waits for the process to end.
// The deadline may come forward while it waits (an earlier start).
void *watch(void *) {
    void (*expire)(void);
    {
        std::unique_lock<std::mutex> lock(g_guard_mutex);
        for (;;) {
            if (!g_armed) return nullptr;
            const auto deadline = g_guard.deadline;
            if (std::chrono::steady_clock::now() >= deadline) break;
            g_guard_wake.wait_until(lock, deadline);
        }
        expire = g_expire;
    }
    if (expire) expire();
    return nullptr;
}

void disarm() {
    bool running;
    pthread_t thread;
    {
        std::lock_guard<std::mutex> lock(g_guard_mutex);
        g_armed = false;
        g_asked = false;
        g_unguarded_said = false;
        running = g_guard.running;
        thread = g_guard.thread;
        g_guard_wake.notify_all();
    }
    if (!running) return;
    pthread_join(thread, nullptr);
    std::lock_guard<std::mutex> lock(g_guard_mutex);
    g_guard.running = false;
}

} // namespace

void commQuitGuardSetAction(void (*expire)(void)) {
    std::lock_guard<std::mutex> lock(g_guard_mutex);
    g_expire = expire;
}

void commQuitGuardSetInterval(int ms) {
    std::lock_guard<std::mutex> lock(g_guard_mutex);
    g_interval_ms = ms < 1 ? 1 : ms;
}

void commQuitGuardSetSaveWaits(int config_ms, int odometer_ms) {
    std::lock_guard<std::mutex> lock(g_guard_mutex);
    g_config_wait_ms = config_ms < 1 ? 1 : config_ms;
    g_odometer_wait_ms = odometer_ms < 1 ? 1 : odometer_ms;
}

void commQuitGuardSaveWaits(int *config_ms, int *odometer_ms) {
    std::lock_guard<std::mutex> lock(g_guard_mutex);
    if (config_ms) *config_ms = g_config_wait_ms;
    if (odometer_ms) *odometer_ms = g_odometer_wait_ms;
}

void commQuitGuardArm() { commQuitGuardArmFrom(std::chrono::steady_clock::now()); }

void commQuitGuardArmFrom(std::chrono::steady_clock::time_point start) {
    int rc;
    {
        std::lock_guard<std::mutex> lock(g_guard_mutex);
        if (!g_expire) return;
        if (!g_asked || start < g_asked_at) g_asked_at = start;
        g_asked = true;
        g_guard.deadline = g_asked_at + std::chrono::milliseconds(g_interval_ms);
        if (g_armed) {
            g_guard_wake.notify_all();  // the deadline may have come forward
            return;
        }
        if (g_guard.running) return;
        g_armed = true;
        rc = thr_create(&g_guard.thread, watch, nullptr);
        if (rc == 0) {
            g_guard.running = true;
            return;
        }
        g_armed = false;
        if (g_unguarded_said) return;
        g_unguarded_said = true;
    }
    // The quit itself is what matters: it goes on, unguarded.
    std::string line = std::string("cannot start the quit's last guard (") + strerror(rc) +
                       "): the quit goes on without it";
    errLogLine(line.c_str());
}

void commQuitGuardDisarm() { disarm(); }

bool commQuitGuardStart(std::chrono::steady_clock::time_point *start) {
    std::lock_guard<std::mutex> lock(g_guard_mutex);
    if (g_asked && start) *start = g_asked_at;
    return g_asked;
}

// ---------------------------------------------------------------- stop signals

namespace {

// What the raw handler hands over: the signal (0: the watch ends) and the
// moment it came.
struct SignalNote {
    int sig;
    struct timespec at;
};

// Made once, kept for the process's life: a handler may run at any time.
// The writing end does not block (a full pipe holds quits enough).
int g_sig_pipe[2] = {-1, -1};
void (*g_sig_quit)(int) = nullptr;
std::mutex g_sig_mutex;  // Start and Stop
pthread_t g_sig_thread{};
bool g_sig_running = false;
std::atomic<bool> g_sig_stopping{false};

// The raw handler: a clock read and a write, both safe in a signal handler.
void noteSignal(int sig) {
    const int saved = errno;
    SignalNote note{sig, {}};
    clock_gettime(CLOCK_MONOTONIC, &note.at);
    ssize_t put = write(g_sig_pipe[1], &note, sizeof note);
    (void)put;
    errno = saved;
}

// The moment a note gives, on the guard's clock.
std::chrono::steady_clock::time_point arrival(const struct timespec &at) {
    struct timespec now;
    const auto steady_now = std::chrono::steady_clock::now();
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ago = std::chrono::seconds(now.tv_sec - at.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - at.tv_nsec);
    return steady_now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::max(ago, decltype(ago)::zero()));
}

void *watchSignals(void *) {
    for (;;) {
        SignalNote note;
        ssize_t got = read(g_sig_pipe[0], &note, sizeof note);
        if (got < 0 && errno == EINTR) continue;
        if (got != (ssize_t)sizeof note || g_sig_stopping.load()) return nullptr;
        if (note.sig == 0) continue;
        commQuitGuardArmFrom(arrival(note.at));
        if (g_sig_quit) g_sig_quit(note.sig);
    }
}

// Under g_sig_mutex.
void stopWatchLocked() {
    if (!g_sig_running) return;
    g_sig_stopping.store(true);
    // A full pipe wakes the thread as well as this note would.
    SignalNote note{0, {}};
    ssize_t put = write(g_sig_pipe[1], &note, sizeof note);
    (void)put;
    pthread_join(g_sig_thread, nullptr);
    g_sig_running = false;
}

} // namespace

int commQuitSignalsStart(const int *sigs, int n, void (*quit)(int sig)) {
    std::lock_guard<std::mutex> lock(g_sig_mutex);
    if (g_sig_running) return EBUSY;
    if (g_sig_pipe[0] < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return errno;
        if (fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
            int err = errno;
            close(fds[0]);
            close(fds[1]);
            return err;
        }
        g_sig_pipe[0] = fds[0];
        g_sig_pipe[1] = fds[1];
    }
    g_sig_quit = quit;
    g_sig_stopping.store(false);
    int rc = thr_create(&g_sig_thread, watchSignals, nullptr);
    if (rc != 0) return rc;
    g_sig_running = true;
    struct sigaction sa{};
    sa.sa_handler = noteSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    std::vector<struct sigaction> old(n > 0 ? n : 0);
    for (int k = 0; k < n; k++) {
        if (sigaction(sigs[k], &sa, &old[k]) == 0) continue;
        int err = errno;
        // The ones set already go back to what they were, and the watch ends.
        while (k-- > 0) sigaction(sigs[k], &old[k], nullptr);
        stopWatchLocked();
        return err;
    }
    return 0;
}

void commQuitSignalsStop() {
    std::lock_guard<std::mutex> lock(g_sig_mutex);
    stopWatchLocked();
}
