// The settings window: a frame with a notebook of four pages, "Ports" (the
// port list), "Instruments" (the panel layout editor), "View" (units, colour
// scheme, look of the instrument windows, cycling, hot-key modifiers) and
// "Data" (time source, true wind, odometer, NMEA output, dampening). Every
// control writes commGlobal the moment it changes; closing the window saves
// the whole configuration through commGlobal.save_config. Controls are found
// by their ids below the frame; the frame keeps no data of its own.
#pragma once
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/bitmap.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>

#include <cstdint>

enum {
    ID_CONF_PANEL = 11933,
    ID_CONF_BOOK = 11901,
    ID_CONF_PORTS_PAGE = 11902,
    ID_CONF_DIALS_PAGE = 11903,
    ID_CONF_VIEW_PAGE = 11935,
    ID_CONF_DATA_PAGE = 11904,
    // View page.
    ID_CUNITS_DEPTH = 11907,
    ID_CUNITS_HEIGHT = 11908,
    ID_CUNITS_DISTANCE = 11909,
    ID_CUNITS_SPEED = 11918,
    ID_CUNITS_LL = 11919,
    ID_CUNITS_CLOCK = 11920,
    ID_CUNITS_TEMP = 11929,
    ID_CUNITS_COMPASS = 11927,
    ID_CCONF_PALETTE = 11921,
    ID_CCONF_DWEIGHT = 11941,
    ID_CCONF_DDBARS = 11922,
    ID_CCONF_ADSHIP = 11934,
    ID_CCONF_DDBLINK = 11923,
    ID_CCONF_CYCLE = 11938,
    ID_CCONF_CYCLE_SEC = 11939,
    ID_CCONF_KEYMODS = 11930,
    // Data page.
    ID_CDATA_CLOCKSOURCE = 11924,
    ID_CDATA_TRUEWIND = 11928,
    ID_ODO_RESET = 11925,
    ID_NMEAOUT_AP = 11937,
    ID_NMEAOUT_WPT = 11936,
    ID_NMEAOUT_WPL = 11940,
    ID_DAMPEN_COG = 11926,
    ID_DAMPEN_HDG = 11931,
    ID_DAMPEN_WIND = 11932
};

// Option bits of nmea_conf_st::flags that the Data page sets and clears
// (always through nmeaFlagsSet: the engine changes runtime bits of the same
// word from its threads).
enum : uint32_t {
    OPT_TIME_FROM_NMEA = 0x1,     // the ship's time comes from NMEA data
    OPT_TRUEWIND_SOG_HDG = 0x4,   // true wind from SOG, COG and heading
    OPT_WPT_ALL_GC = 0x10,        // named waypoint may be a great-circle point
    OPT_WPT_FIXED = 0x20,         // named waypoint is always "WPT000"
    OPT_SEND_AUTOPILOT = 0x40,    // compose and send APB and RMB
    OPT_SEND_ROUTE = 0x80,        // send the active route as RTE and WPL
    OPT_TRUEWIND_SOG = 0x100,     // true wind from SOG and COG, no heading
    OPT_TRUEWIND_EXTERNAL = 0x200 // no calculation: received true wind only
};

class configFrame : public wxFrame {
public:
    configFrame();
    configFrame(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    bool Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    void Init();
    void CreateControls();
    void InitData();

    bool Show(bool show = true) override;
    void SetOnTop(bool on);
    // Every instrument window repaints in full.
    void RefreshDialFrames();

    // The settings window below parent (id 11900) that is not on its way
    // out, or NULL.
    static configFrame *Find(wxWindow *parent);

    wxBitmap GetBitmapResource(const wxString &name);
    wxIcon GetIconResource(const wxString &name);
    static bool ShowToolTips();

    // The page shown when a settings window is next shown: 0 Ports,
    // 1 Instruments, 2 View, 3 Data. Kept for the run of the process.
    static int lastBookSelection;

    void OnCloseWindow(wxCloseEvent &event);
    void OnConfbookPageChanged(wxNotebookEvent &event);
    void OnCancel(wxCommandEvent &event);

    void OnCunitsDepthSelected(wxCommandEvent &event);
    void OnCunitsHeightSelected(wxCommandEvent &event);
    void OnCunitsDistanceSelected(wxCommandEvent &event);
    void OnCunitsSpeedSelected(wxCommandEvent &event);
    void OnCunitsLlSelected(wxCommandEvent &event);
    void OnCunitsClockSelected(wxCommandEvent &event);
    void OnCunitsTempSelected(wxCommandEvent &event);
    void OnCunitsCompassSelected(wxCommandEvent &event);
    void OnCconfPaletteSelected(wxCommandEvent &event);
    void OnCconfDweightUpdated(wxCommandEvent &event);
    void OnCconfDdbarsClick(wxCommandEvent &event);
    void OnCconfAdshipClick(wxCommandEvent &event);
    void OnCconfDdblinkClick(wxCommandEvent &event);
    void OnCconfCycleClick(wxCommandEvent &event);
    void OnCconfCycleSecUpdated(wxSpinEvent &event);
    void OnCconfKeymodsSelected(wxCommandEvent &event);

    void OnCdataClocksourceSelected(wxCommandEvent &event);
    void OnCdataTruewindsogSelected(wxCommandEvent &event);
    void OnOdoResetClick(wxCommandEvent &event);
    void OnNmeaoutApClick(wxCommandEvent &event);
    void OnNmeaoutWptSelected(wxCommandEvent &event);
    void OnNmeaoutWplClick(wxCommandEvent &event);
    void OnDampenCogUpdated(wxCommandEvent &event);
    void OnDampenHdgUpdated(wxCommandEvent &event);
    void OnDampenWindUpdated(wxCommandEvent &event);

private:
    wxNotebook *book() const;
    wxWindow *control(int id) const;
    void CreateViewPage(wxNotebook *book);
    void CreateDataPage(wxNotebook *book);
    // The layout editor's list and grid follow the instrument windows; the
    // "Instruments" page holds a plain panel until the editor exists.
    void RefreshLayoutEditor(bool list, bool table);

    wxDECLARE_CLASS(configFrame);
    wxDECLARE_EVENT_TABLE();
};

// The value maps between the View page's list items and the stored codes.
// Item index -> code written, and code -> item shown.
int confUnitCode(int choice_id, int item);
int confUnitItem(int choice_id, int code);
// Colour-scheme item <-> palette index (Day, Night, NightRed, DayWhite).
int confPaletteIndex(int item);
int confPaletteItem(int index);
// The true-wind item shown for an option word, and the waypoint-naming item.
int confTrueWindItem(uint32_t flags);
int confWaypointItem(uint32_t flags);
