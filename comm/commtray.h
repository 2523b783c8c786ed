// The tray menu: the application's menu of About, Configure, Alarms, NMEA
// Terminal, one entry per instrument window and Quit, from a tray icon where
// the desktop has a system tray, else from a small control window, so that
// the application can always be reached and quit.
#pragma once
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <chrono>

class commEventFrame;
class commTrayWindow;

enum { ID_TRAY_WINDOW = 11050 };

class commTrayIcon : public wxTaskBarIcon {
public:
    commTrayIcon();
    ~commTrayIcon() override;
    // A new menu each time it opens; the caller owns it.
    wxMenu *CreatePopupMenu() override;
    // Shows it so that a quit closes it first (commPopupMenu).
    bool PopupMenu(wxMenu *menu) override;

    void OnQuit(wxCommandEvent &event);
    void OnAbout(wxCommandEvent &event);
    void OnConfig(wxCommandEvent &event);
    void OnAlarms(wxCommandEvent &event);
    void OnShowConsole(wxCommandEvent &event);
    void OnShowDials(wxCommandEvent &event);

    // The control window that stands in for a missing system tray, or NULL.
    commTrayWindow *window = nullptr;

private:
    wxDECLARE_EVENT_TABLE();
};

// Offers the tray menu where the desktop has no system tray: the
// application's icon and a "Menu" button (or a right click) that opens it.
// Closing it quits the application.
class commTrayWindow : public wxFrame {
public:
    explicit commTrayWindow(wxWindow *parent);
    void ShowMenu();
    // Shows the window at an idle time once the start is done: outside a
    // modal dialog, the instrument windows of the start laid out; placed in
    // a corner of the work area that none of the application's own windows
    // covers (commTrayCreate binds it).
    void OnIdleToComeUp(wxIdleEvent &event);

protected:
    // The window's place is the application's own, which window managers
    // keep: the size hints carry the user-position mark.
    void DoSetSizeHints(int minW, int minH, int maxW, int maxH, int incW, int incH) override;

private:
    void OnMenu(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);

    wxWindow *menuButton_ = nullptr;
    bool waiting_ = false;
    std::chrono::steady_clock::time_point waitStart_;
};

// The menu's items: About, Configure, Alarms, NMEA Terminal, a separator,
// "&i - name" (5018 + i) per instrument window, a separator after those, Quit.
wxMenu *commTrayBuildMenu();
// Runs a command of the tray menu: 5006 quits, 5014 to 5017 are posted to the
// event frame, 5018 + i restores instrument window i; nothing without an
// event frame.
void commTrayCommand(wxCommandEvent &event);

// The tray icon (when the desktop has a tray) or the control window; on the
// GUI thread. The event frame owns the result and removes it with
// commTrayDestroy.
commTrayIcon *commTrayCreate(commEventFrame *frame);
void commTrayDestroy(commTrayIcon *tray);
// A test's hold on the control window's first show: the window does not come
// up while `held` says so (NULL: no hold). On the GUI thread.
void commTrayHoldFirstShow(bool (*held)());

// The application's icon, drawn at size x size pixels.
wxBitmap commTrayIconBitmap(int size);

