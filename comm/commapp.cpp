// Start-up and shut-down of the application.
#include "comm/commapp.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include "comm/alarmframe.h"
#include "comm/alarmicons.h"
#include "comm/commconfig.h"
#include "comm/commdialogs.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commquit.h"
#include "comm/commhotkeys.h"
#include "comm/commtest.h"
#include "comm/commtray.h"
#include "comm/dialframe.h"
#include "comm/mxutil.h"
#include "comm/winkeeper.h"
#include "gps/errlog.h"
#include "gps/nmea_config.h"
#include "gps/nmead.h"
#include "gps/shipnav.h"
#include "gps/uictl.h"
#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/s57icons.h"
#include "ui/ui_data.h"
#include "util/netutil.h"
#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/strutil.h"

namespace {

commApp *commAppPtr = nullptr;
// The process's exit status when start-up or the quit path decided it:
// another instance holds the configuration, or the save at quit failed.
// The quit's last guard reads it on its own thread.
std::atomic<int> g_exit_status{-1};
// The lock on the configuration folder, held for the process's life.
int g_lock_fd = -1;
// Set once start-up has finished: from then on a stop signal quits in order.
std::atomic<bool> g_started{false};
// Why there is no configuration folder this run (it could not be made or is
// no folder); said once at start-up, shown again when a save is refused.
std::string g_folder_problem;

// What this start made before the agreement was accepted: the configuration
// folder and the lock file, armed only once the lock is held (a start that
// lost the lock made nothing that is its own to remove). A start that ends
// before then (Decline, a stop signal, a failed start-up) removes them again,
// so that nothing on the computer is changed. Plain buffers: the early
// signal handler reads them.
char g_made_lock[PATH_MAX];
char g_made_dir[PATH_MAX];
volatile sig_atomic_t g_undo_armed = 0;

// Safe in a signal handler.
void undoFirstStart() {
    if (!g_undo_armed) return;
    g_undo_armed = 0;
    if (g_made_lock[0]) unlink(g_made_lock);
    if (g_made_dir[0]) rmdir(g_made_dir);
}

void armUndo(const char *dir, bool made_dir, bool made_lock) {
    g_made_dir[0] = g_made_lock[0] = 0;
    if (!dir || (!made_dir && !made_lock)) return;
    std::string lock = std::string(dir) + "/" + COMM_LOCK_FILE;
    if (lock.size() >= sizeof g_made_lock) return;
    if (made_lock) snprintf(g_made_lock, sizeof g_made_lock, "%s", lock.c_str());
    if (made_dir) snprintf(g_made_dir, sizeof g_made_dir, "%s", dir);
    g_undo_armed = 1;
}

// Before start-up has finished (the agreement may be on screen) a stop
// signal ends the process at once, saving nothing; the raw handler does only
// what is safe there.
void earlySignal(int sig) {
    undoFirstStart();
    _exit(128 + sig);
}

// After start-up: called on the stop signals' watch thread, which has armed
// the quit's last guard from the signal's arrival (or, without that thread,
// by the toolkit from its event loop), never from the raw signal handler, so
// posting the quit command is safe.
void quitSignal(int) { commEventFrame::PostCommand(ID_COMM_QUIT); }

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void installEarlySignals() {
    struct sigaction sa{};
    sa.sa_handler = earlySignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

// Where the executable lies: the system's own record of it, so that a start
// through PATH (argv[0] without a directory) still finds the resources.
std::wstring executablePath(int argc, wxChar **argv) {
    wxString exe = wxStandardPaths::Get().GetExecutablePath();
    if (!exe.empty() && exe[0] == '/') return exe.ToStdWstring();
    return argc > 0 ? wxString(argv[0]).ToStdWstring() : std::wstring();
}

bool eulaAccepted() {
    const comm_global_st &g = commGlobal;
    return (g.display_flags & DF_EULA_ACCEPTED) && g.eula_version &&
           strcasecmp(g.eula_version, COMM_APP_VERSION) == 0;
}

// A message box over whatever is on screen; a test run reports it instead.
void showProblem(const std::string &text) {
    wxMessageBox(wxString::FromUTF8(text.c_str()), "Vantrel", wxOK | wxICON_ERROR);
}

// Releases the engine's records: waits for the dispatcher (when it ran), then
// frees the AIS manager and the ship record, which it uses until it has
// ended; one that did not end keeps them until the process ends.
void releaseEngine() {
    comm_global_st &g = commGlobal;
    nmeaCleanup(&g.portmgr, &g.conf);
    if (!nmeaDispatcherEnded()) return;
    if (g.ais) {
        aisMgrFree(g.ais);
        free(g.ais);
        g.ais = nullptr;
    }
    shipFree(&g.ship);
}

// The quit has not ended within the guard's interval (see commquit.h). Runs
// on the guard's thread while the GUI thread may be held in a loop the quit
// cannot end, or in a save that does not end. The configuration is saved on
// the GUI thread alone (the windows change it there): when the quit has not
// saved it yet, the GUI thread is asked to, from whatever loop it runs, and
// waited for a bounded time; a GUI thread that does not answer leaves the
// file as it was (a save is written beside it and renamed over it, so a file
// is whole or untouched). The odometer is then saved, on a thread of its own
// when the quit has not begun it (on the guard's own when no thread can be
// made), and waited for a bounded time. Its line
// says afterwards what was saved, and the process ends with the status the
// quit would have had (1 when a save failed or did not end).
void quitGuardExpired() {
    int config_ms = 0, odometer_ms = 0;
    commQuitGuardSaveWaits(&config_ms, &odometer_ms);
    commQuitSave &config = commQuitConfigSave();
    if (config.Get() == commQuitSave::PENDING) commEventFrame::PostSaveForQuit();
    commQuitSave::State settings = config.Wait(config_ms);
    if (settings == commQuitSave::PENDING) settings = config.GiveUp();
    commQuitSave::State odometer = commQuitOdometerSave().MakeAside(odometer_ms);

    std::string line = "the quit has not ended in time: ";
    if (settings == commQuitSave::FAILED) line += "the settings are not saved, ";
    else if (settings != commQuitSave::SAVED) line += "the settings could not be saved in time, ";
    if (odometer == commQuitSave::SAVED) line += "the odometer is saved";
    else if (odometer == commQuitSave::FAILED) line += "the odometer is not saved";
    else line += "the odometer's save did not end in time";
    line += " and the process ends";
    errLogLine(line.c_str());
    int status = g_exit_status.load();
    if (settings != commQuitSave::SAVED || odometer != commQuitSave::SAVED) status = 1;
    fflush(nullptr);
    _exit(status >= 0 ? status : 0);
}

// The application's windows for the keyboard that no window has, by what
// they are to the sailor; none once the quit has begun.
std::vector<win_own_st> windowsForTheKeyboard() {
    std::vector<win_own_st> ours;
    const comm_global_st &g = commGlobal;
    if (!g.event_frame || g.event_frame->Finishing() || g.event_frame->QuitRequested()) return ours;
    for (wxWindow *w : wxTopLevelWindows) {
        if (w == g.event_frame || w->IsBeingDeleted() || wxPendingDelete.Member(w)) continue;
        win_kind_t kind = WIN_OTHER;
        if (auto *dialog = dynamic_cast<wxDialog *>(w); dialog && dialog->IsModal()) kind = WIN_MODAL;
        else if (dynamic_cast<dialFrame *>(w)) kind = WIN_INSTRUMENT;
        else if (g.tray && w == g.tray->window) kind = WIN_CONTROL;
        else if (w == g.alarm_frame) kind = WIN_ALARM_WINDOW;
        ours.push_back({w, kind});
    }
    return ours;
}

} // namespace

int appSaveConfig(void) { return commAppPtr ? commAppPtr->saveConfig() : 0; }

commApp::~commApp() {
    free(conf_path);
    if (commAppPtr == this) commAppPtr = nullptr;
}

int commApp::loadConfig() { return commConfigLoad(conf_path); }

int commApp::saveConfig() {
    int rc = commConfigSave(conf_path);
    if (rc == 0) return 0;
    // The reason is on standard error already. On the quit path the process
    // ends with a non-zero status; while the windows are up the user is told.
    const comm_global_st &g = commGlobal;
    if (!g.event_frame || g.event_frame->Finishing() || g.event_frame->QuitRequested()) g_exit_status = 1;
    else if (!conf_path) showProblem(g_folder_problem);
    else showProblem(commConfigProblem().empty() ? "The configuration could not be saved." : commConfigProblem());
    return rc;
}

bool commApp::OnInit() {
    if (!wxApp::OnInit()) return false;
    commAppPtr = this;
    rc_log_init();
    errLogInstall("vantrel", RC_LOG_ERR | RC_LOG_WARN);

    comm_global_st &g = commGlobal;
    memset(static_cast<void *>(&g), 0, sizeof g);
    g.save_config = appSaveConfig;

    // A folder that cannot be made (a HOME that may not be written) is said
    // once with its reason; the run has no folder: the built-in default
    // configuration, no lock, nothing saved.
    bool made_dir = false, made_lock = false;
    int dir_err = 0;
    conf_path = setConfPath(&made_dir, &dir_err);
    if (conf_path && dir_err) {
        struct stat st;
        g_folder_problem = std::string("the configuration folder ") + conf_path +
                           (lstat(conf_path, &st) != 0 ? " cannot be made (" : " cannot be used (") +
                           strerror(dir_err) + "); Vantrel runs with its defaults and saves nothing";
        errLogLine(g_folder_problem.c_str());
        free(conf_path);
        conf_path = nullptr;
    }
    // One instance per configuration folder, before anything is started or
    // read: a second start ends without touching any file, the lock file and
    // the folder that another start holds included.
    commTestInstallLockStep();
    int lock = conf_path ? commConfigLock(conf_path, &g_lock_fd, &made_lock) : 0;
    if (lock == 0) armUndo(conf_path, made_dir, made_lock);
    if (lock == RC_EBUSY) {
        std::string text = std::string("Vantrel is already running (configuration folder ") + conf_path + ")";
        errLogLine(text.c_str());
        commTestInstallDialogHook();
        showProblem(text + ".");
        g_exit_status = 1;
        return false;
    }
    if (lock != 0) errLogLine((commConfigProblem() + "; a second Vantrel is not kept out").c_str());

    std::wstring exe = executablePath(argc, argv);
    setAppBasePath(exe.empty() ? nullptr : exe.c_str(), &g.base_path, nullptr);
    if (!g.base_path) {
        RC_LOG(RC_LOG_ERR, "Unable to determine own path\n");
        return false;
    }
    net_init();

    nmeaInit(&g.portmgr, &g.conf);
    shipInit(&g.ship, &g.conf);
    g.ais = static_cast<ais_mgr_st *>(calloc(1, sizeof(ais_mgr_st)));
    if (!g.ais) {
        RC_LOG(RC_LOG_ERR, "out of memory for the AIS table\n");
        releaseEngine();
        net_cleanup();
        return false;
    }
    aisMgrInit(g.ais, &g.conf);

    if (PaletteVTRInit() != 0 || FontsInit(g.base_path) != 0) {
        FontsFree();
        PaletteVTRFree();
        releaseEngine();
        net_cleanup();
        return false;
    }
    S57IconsInitVTR();
    AlarmIconsInit();

    nmeaConfStartupDefaults(&g.conf);
    nmeaSetCallbacks(&g.conf, commSendNMEAEvent, commSendUIEvent);
    g.palette = PalettesVTR.pal[0];
    g.palette_index = 0;
    g.digit_weight = 1;
    g.display_flags = 0;
    g.hotkey_mods = 0;
    g.cycle_ticks = 25;

    g.event_frame = new commEventFrame();
    g.event_frame->InitTrayIcon();
    SetTopWindow(g.event_frame);

    commConfigSetFrameSetIO(dialConfLoad, dialConfSave);
    // A file that exists but cannot be read is no first start: the agreement
    // it records cannot be checked, and nothing of this run is saved over it.
    bool unreadable = loadConfig() == RC_ENOTAVAIL;
    std::string problem = conf_path ? commConfigProblem() : g_folder_problem;
    dialUpdateList();
    shipUpdateConf(&g.ship, &g.conf);
    commMgrSHCOMDefault(&g.portmgr, &g.conf);

    commTestInstallDialogHook();
    if (!unreadable && !eulaAccepted()) {
        auto *dlg = new licenseDialog(g.event_frame, ID_LICENSE_DIALOG, _("Software License Agreement"),
                                      wxDefaultPosition, wxSize(400, 600), wxCAPTION);
        dlg->setText(eulavtr_data, eulavtr_data_len, eulavtr_data_size);
        dlg->CentreOnScreen(wxBOTH);
        mxWindowKeepInWorkArea(dlg);
        if (dlg->ShowModal() != ID_LICENSE_ACCEPT) {
            undoFirstStart();
            commEarlyExit(0);
        }
        dlg->Destroy();
        g.display_flags |= DF_EULA_ACCEPTED;
        free(g.eula_version);
        g.eula_version = strdup(COMM_APP_VERSION);
    }
    // Accepted now or before: what this start made stays, and the leftovers
    // of saves that a crash cut short go (never before: a Decline changes
    // nothing).
    g_undo_armed = 0;
    if (g_lock_fd >= 0) commConfigRemoveTemporaries(conf_path);
    // From the start's windows on, the keyboard is never left with no window.
    winKeepTheKeyboard(windowsForTheKeyboard);
    dialShowInitial();

    if (conf_path) {
        std::string odo = std::string(conf_path) + "/" + COMM_ODO_FILE;
        shipOdoLoad(&g.ship, odo.c_str());
    }
    g.event_frame->Init();
    commHotKeysInit();

    g.self = &g.conf;
    commTestInstallThreadLimit();
    pthread_t dispatcher;
    int started = nmeaStart(&dispatcher, &g.self);
    if (started == 0) {
        pthread_detach(dispatcher);
    } else {
        // The windows, the settings and their save at quit work without it.
        std::string line = std::string("cannot start the engine (") +
                           (started > 0 ? strerror(started) : "invalid start") + "): no port runs";
        errLogLine(line.c_str());
    }

    commQuitGuardSetAction(quitGuardExpired);
    // A stop signal's quit is guarded from the signal's arrival, however long
    // the GUI thread, which carries the quit out, takes to come to it.
    int watched = commQuitSignalsStart(kStopSignals, sizeof kStopSignals / sizeof kStopSignals[0], quitSignal);
    if (watched != 0) {
        std::string line = std::string("cannot watch the stop signals (") + strerror(watched) +
                           "): a signal's quit is guarded from the moment the windows handle it";
        errLogLine(line.c_str());
        for (int s : kStopSignals) SetSignalHandler(s, quitSignal);
    }
    g_started.store(true);
    commTestStart();
    // What the load had to say, once the event loop runs.
    if (!problem.empty()) CallAfter([problem] { showProblem(problem); });
    return true;
}

int commApp::OnExit() {
    // The quit's last guard stays armed through the odometer's save and the
    // release: it stands down when the process ends (commAppMain). A save the
    // guard has begun is waited for: it reads the ship record freed below.
    if (commQuitEndSaveOdometer() != commQuitSave::SAVED) g_exit_status = 1;
    releaseEngine();
    FontsFree();
    AlarmIconsFree();
    S57IconsFreeVTR();
    PaletteVTRFree();
    net_cleanup();
    commHotKeysFree(false);
    return wxApp::OnExit();
}

int commAppMain(int argc, char **argv) {
    installEarlySignals();
    signal(SIGPIPE, SIG_IGN);
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        fprintf(stderr,
                "vantrel: no X display (DISPLAY is not set); the engine runs without windows as "
                "build/tools/vt_engine\n");
        return 1;
    }
    mxSelectX11Backend();
    int rc = wxEntry(argc, argv);
    // The process ends: the signals' watch ends, then the quit's last guard
    // stands down (when it has begun its action, that action ends the
    // process).
    commQuitSignalsStop();
    commQuitGuardDisarm();
    // A start-up that failed before the agreement was accepted.
    undoFirstStart();
    int status = g_exit_status.load();
    return status >= 0 ? status : rc;
}
