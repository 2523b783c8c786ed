// Instrument panes and windows: a pane holds a grid of 4 rows of up to 5
// instruments laid out by box sizers; a window holds one pane, offers the
// popup menu, hides instead of closing and remembers its normal geometry.
// The list of windows lives in commGlobal (dial_frames, dial_frame_count);
// the operations on it are the free functions below. Everything runs on the
// GUI thread.
#pragma once
#include <mxml.h>

#include <cstdint>
#include <string>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

class baseDial;
struct nmea_conf_st;
struct ship_st;

enum {
    DIAL_ROWS = 4,
    DIAL_COLS = 5,
    ID_DIAL_ONTOP = 1000,
    ID_DIAL_TRANSPARENT = 1001,
    ID_DIAL_CONFIG = 1002,
    ID_DIAL_ALARMS = 1003,
    ID_DIAL_CYCLE = 1004,
    ID_DIAL_HINT = 5105,
    DIAL_OPACITY_TRANSPARENT = 200
};

// The title of a pane without instruments.
#define DIAL_HINT_TEXT "Ctrl+click to open configuration and add instruments to this panel."
#define DIAL_DEFAULT_NAME "Instruments"

class dialPane : public wxPanel {
public:
    dialPane();
    dialPane(wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style);

    void setConfig(nmea_conf_st *c) { conf = c; }
    // Puts instrument `index` of the catalogue into the cell, or empties it
    // for -1. 0; -1 for a cell outside the grid or an instrument that cannot
    // be made.
    int setDial(int index, int row, int col);
    // Every instrument looks at the ship record (the GUI tick hands it a
    // copy taken under the ship mutex, commTickViews).
    void processData(ship_st *ship);
    // Destroys the row's instruments; -1 for a row outside 0..3.
    int clearDialRow(int row);
    // Destroys all instruments and shows the hint; 0.
    int clearDials();
    void setEmptyText();
    void clearEmptyText();
    // The DialRow and Dial children of one CDialFrame element; nothing for NULL.
    void confSave(mxml_node_t *frame);
    // Fills the pane from one CDialFrame element; nothing unless it is an element.
    void confLoad(mxml_node_t *frame);

    void OnMouse(wxMouseEvent &event);
    void OnChar(wxKeyEvent &event);
    // The hint breaks anew into lines that fit the new width.
    void OnSize(wxSizeEvent &event);

    baseDial *grid[DIAL_COLS][DIAL_ROWS] = {};  // [column][row]; NULL = empty
    baseDial *active[DIAL_ROWS * DIAL_COLS] = {};
    nmea_conf_st *conf = nullptr;
    int32_t active_count = 0;
    wxBoxSizer *main_sizer = nullptr;
    wxBoxSizer *row_sizers[DIAL_ROWS] = {};
    wxStaticText *empty_text = nullptr;

private:
    void removeActive(baseDial *dial);
    void layoutRow(int row);
    void wrapEmptyText();
    wxDECLARE_DYNAMIC_CLASS(dialPane);
    wxDECLARE_EVENT_TABLE();
};

class dialFrame : public wxFrame {
public:
    dialFrame(wxWindow *parent, int id, const wxString &name, int index, const wxPoint &pos, const wxSize &size,
              long style);

    void setOnTop(bool on);
    void setTransparent(bool on);
    // The popup menu with the current check marks; the caller deletes it.
    wxMenu *makePopupMenu() const;
    void OnClick(wxMouseEvent &event);
    void OnMouse(wxMouseEvent &event);
    void OnOnTop(wxCommandEvent &event);
    void OnTransparent(wxCommandEvent &event);
    void OnConfig(wxCommandEvent &event);
    void OnAlarms(wxCommandEvent &event);
    void OnCycle(wxCommandEvent &event);
    void OnChar(wxKeyEvent &event);
    void OnCancel(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);
    void OnSize(wxSizeEvent &event);
    // Stores the current size and position unless the window is maximised.
    void keepGeometry();

    wxString name;
    wxString display_name;
    dialPane *pane = nullptr;
    bool transparent = false;
    bool on_top = false;
    int32_t geom_width = -1, geom_height = -1, geom_x = -1, geom_y = -1;
    bool cycle = false;
    bool cycle_front = false;
    bool show_at_start = false;
    // Loaded maximised and not yet seen maximised (see OnSize).
    bool maximise_pending = false;
    // Loaded with a position and not yet shown there (see OnSize).
    bool place_pending = false;

private:
    wxDECLARE_CLASS(dialFrame);
    wxDECLARE_EVENT_TABLE();
};

// The style of every instrument window: no minimise box, no taskbar entry.
long dialFrameStyle();
// "name [index]".
wxString dialDisplayName(const wxString &name, int index);

// The window list.
void dialAddFrame();
void dialDeleteFrame(int i);
void dialRenameFrame(int i, const wxString &name);
// Hands the windows' display names to the chart-plotter link.
void dialUpdateList();
void dialShowInitial();
// Show or hide window i (shown: off top and hidden; else on top and shown).
void dialToggleFrame(int i);
// One step of window cycling among the windows with their cycle flag.
void dialCycleFrames();
// Restores window i when iconised and shows it.
void dialRestoreFrame(int i);
// Every pane looks at the ship record (the GUI tick hands it a copy taken
// under the ship mutex, commTickViews).
void dialProcessAll(ship_st *ship);

// One line on window i for test scripts: name, state, screen rectangle and
// each instrument with the text of its digit lines.
std::string dialDescribe(int i);

// CFrameSet of the configuration file. 0, -1 (see the definitions).
int dialConfSave(mxml_node_t *frameset);
int dialConfLoad(mxml_node_t *frameset);
