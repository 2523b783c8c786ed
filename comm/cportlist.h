// The port list of the settings window's "Ports" page: one row per occupied
// slot of the port manager (slot, kind, name, live state) with Add, Delete,
// Configure and Start/Stop.
#pragma once
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/panel.h>

#include <cstdint>
#include <functional>

class wxListEvent;
struct comm_port_st;

enum {
    ID_CPORT_PANEL = 11905,
    ID_CPORT_LIST = 11501,
    ID_CPORT_ADD = 11502,
    ID_CPORT_ONOFF = 11503,
    ID_CPORT_DELETE = 11504,
    ID_CPORT_CONFIG = 11505
};

class comPortManager : public wxPanel {
    wxDECLARE_DYNAMIC_CLASS(comPortManager);
    wxDECLARE_EVENT_TABLE();

public:
    comPortManager();
    comPortManager(wxWindow *parent, wxWindowID id = ID_CPORT_PANEL, const wxPoint &pos = wxDefaultPosition,
                   const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    bool Create(wxWindow *parent, wxWindowID id = ID_CPORT_PANEL, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    void Init();
    void CreateControls();
    void InitList();

    // Rebuilds every row from the port manager; the selected port stays selected.
    void RefreshPorts();
    // The slot index a row shows.
    int GetPortID(long row);
    // "Start" or "Stop" on button 11503 from the state of the row's port.
    void SetONOFFButton(long row);

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString &) { return wxNullBitmap; }
    wxIcon GetIconResource(const wxString &) { return wxNullIcon; }

    void OnCportListSelected(wxListEvent &event);
    void OnCportListItemActivated(wxListEvent &event);
    void OnCportAddClick(wxCommandEvent &event);
    void OnCportDeleteClick(wxCommandEvent &event);
    void OnCportConfigClick(wxCommandEvent &event);
    void OnCportOnoffClick(wxCommandEvent &event);

    // The settings window: parent of the port editors and of the message boxes.
    wxWindow *settingsWindow;

private:
    long selectedRow() const;
    wxWindow *ownerWindow();
};

// The type text of a port's flags ("Serial", "Net Server", ..., "-").
const char *cportTypeText(uint32_t flags);

// Message boxes of the port list and the port editor go through this call;
// tests put their own answerer in its place (an empty function restores
// wxMessageBox).
using cport_message_fn = std::function<int(const wxString &text, const wxString &caption, long style, wxWindow *parent)>;
void cportSetMessageHook(cport_message_fn fn);
int cportMessage(const wxString &text, const wxString &caption, long style, wxWindow *parent);
