// The tray menu: the application's menu of About, Configure, Alarms, NMEA
// Terminal, one entry per instrument window and Quit, from a tray icon where
// the desktop has a system tray, else from a small control window, so that
// the application can always be reached and quit.
#pragma once
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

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

private:
    void OnMenu(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);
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

// The application's icon, drawn at size x size pixels.
wxBitmap commTrayIconBitmap(int size);

