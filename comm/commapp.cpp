// Start-up and shut-down of the application.
#include "comm/commapp.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <wx/stdpaths.h>

#include "comm/alarmicons.h"
#include "comm/commconfig.h"
#include "comm/commdialogs.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commhotkeys.h"
#include "comm/commtest.h"
#include "comm/dialframe.h"
#include "comm/mxutil.h"
#include "gps/nmea_config.h"
#include "gps/nmead.h"
#include "gps/shipnav.h"
#include "gps/uictl.h"
#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/s57icons.h"
#include "ui/ui_data.h"
#include "util/netutil.h"
#include "util/rc_log.h"
#include "util/strutil.h"

namespace {

commApp *commAppPtr = nullptr;
// Set once start-up has finished: from then on a stop signal quits in order.
std::atomic<bool> g_started{false};

// Before start-up has finished (the agreement may be on screen) a stop
// signal ends the process at once, saving nothing; the raw handler does only
// what is safe there.
void earlySignal(int sig) { _exit(128 + sig); }

// After start-up: called by the toolkit from its event loop, not from the
// raw signal handler, so posting the quit command is safe.
void quitSignal(int) { commEventFrame::PostCommand(ID_COMM_QUIT); }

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

} // namespace

int appSaveConfig(void) { return commAppPtr ? commAppPtr->saveConfig() : 0; }

commApp::~commApp() {
    free(conf_path);
    if (commAppPtr == this) commAppPtr = nullptr;
}

int commApp::loadConfig() { return commConfigLoad(conf_path); }

int commApp::saveConfig() { return commConfigSave(conf_path); }

bool commApp::OnInit() {
    if (!wxApp::OnInit()) return false;
    commAppPtr = this;
    rc_log_init();

    comm_global_st &g = commGlobal;
    memset(static_cast<void *>(&g), 0, sizeof g);
    g.save_config = appSaveConfig;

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
    aisMgrInit(g.ais, &g.conf);

    if (PaletteVTRInit() != 0 || FontsInit(g.base_path) != 0) {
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
    g.save_config = appSaveConfig;

    g.event_frame = new commEventFrame();
    g.event_frame->InitTrayIcon();
    SetTopWindow(g.event_frame);

    conf_path = setConfPath();
    commConfigSetFrameSetIO(dialConfLoad, dialConfSave);
    loadConfig();
    dialUpdateList();
    shipUpdateConf(&g.ship, &g.conf);
    commMgrSHCOMDefault(&g.portmgr, &g.conf);

    commTestInstallDialogHook();
    if (!eulaAccepted()) {
        auto *dlg = new licenseDialog(g.event_frame, ID_LICENSE_DIALOG, _("Software License Agreement"),
                                      wxDefaultPosition, wxSize(400, 600), wxCAPTION);
        dlg->setText(eulavtr_data, eulavtr_data_len, eulavtr_data_size);
        dlg->CentreOnScreen(wxBOTH);
        if (dlg->ShowModal() != ID_LICENSE_ACCEPT) commEarlyExit(0);
        dlg->Destroy();
        g.display_flags |= DF_EULA_ACCEPTED;
        free(g.eula_version);
        g.eula_version = strdup(COMM_APP_VERSION);
    }
    dialShowInitial();

    if (conf_path) {
        std::string odo = std::string(conf_path) + "/" + COMM_ODO_FILE;
        shipOdoLoad(&g.ship, odo.c_str());
    }
    g.event_frame->Init();
    commHotKeysInit();

    g.self = &g.conf;
    pthread_t dispatcher;
    if (nmeaStart(&dispatcher, &g.self) == 0) pthread_detach(dispatcher);

    for (int s : {SIGTERM, SIGINT, SIGHUP}) SetSignalHandler(s, quitSignal);
    g_started.store(true);
    commTestStart();
    return true;
}

int commApp::OnExit() {
    comm_global_st &g = commGlobal;
    shipOdoSave(&g.ship);
    nmeaCleanup(&g.portmgr, &g.conf);
    // The dispatcher uses the AIS manager and the ship record until it has
    // ended; one that did not end keeps them until the process ends.
    if (nmeaDispatcherEnded()) {
        if (g.ais) {
            aisMgrFree(g.ais);
            free(g.ais);
            g.ais = nullptr;
        }
        shipFree(&g.ship);
    }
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
    return wxEntry(argc, argv);
}
