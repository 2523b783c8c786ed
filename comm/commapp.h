// The application object: start-up in order, the agreement, the start of the
// engine's dispatcher, and the release after the event loop has ended.
#pragma once
#include <wx/app.h>

class commApp : public wxApp {
public:
    ~commApp() override;
    bool OnInit() override;
    int OnExit() override;
    int loadConfig();
    int saveConfig();

    char *conf_path = nullptr;  // the configuration directory (owned)
};

wxDECLARE_APP(commApp);

// The save hook of the global context: saveConfig of the running
// application object, 0 without one.
int appSaveConfig(void);

// The process entry: X11 backend, display check, then the toolkit's entry.
int commAppMain(int argc, char **argv);
