// The port editor: one page per kind of port in a choice book; "Add" hands a
// new port to the port manager, "Apply" writes an existing one, stopping and
// restarting it under a progress dialog when it runs.
#pragma once
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>

#include "comm/advsio.h"

class wxBookCtrlEvent;
class wxProgressDialog;
struct comm_port_st;
class commPortAdd;

enum {
    ID_CPORTADD = 11600,
    ID_CPA_NAME = 11601,
    ID_CPA_ADD = 11602,
    ID_CPA_BOOK = 11605,
    // Serial
    ID_CPA_SIO_PANEL = 11610,
    ID_CPA_SIO_PORT = 11611,
    ID_CPA_SIO_IN = 11612,
    ID_CPA_SIO_MUX = 11613,
    ID_CPA_SIO_NMEA = 11607,
    ID_CPA_SIO_SPEED = 11614,
    ID_CPA_SIO_RETRY = 11615,
    ID_CPA_SIO_IDLE = 11616,
    ID_CPA_SIO_START = 11617,
    ID_CPA_SIO_DETECT = 11629,
    ID_CPA_SIO_ADVANCED = 11633,
    ID_CPA_SIO_DATATYPE = 11635,
    // Network server
    ID_CPA_NETS_PANEL = 11710,
    ID_CPA_NETS_ADDR = 11711,
    ID_CPA_NETS_PORT = 11712,
    ID_CPA_NETS_IN = 11713,
    ID_CPA_NETS_MUX = 11714,
    ID_CPA_NETS_NMEA = 11608,
    ID_CPA_NETS_PROTO = 11715,
    ID_CPA_NETS_START = 11716,
    // Network client
    ID_CPA_NETC_PANEL = 11619,
    ID_CPA_NETC_ADDR = 11620,
    ID_CPA_NETC_PORT = 11621,
    ID_CPA_NETC_IN = 11622,
    ID_CPA_NETC_MUX = 11623,
    ID_CPA_NETC_NMEA = 11628,
    ID_CPA_NETC_START = 11625,
    ID_CPA_NETC_RETRY = 11626,
    ID_CPA_NETC_CONNECT = 11627,
    ID_CPA_NETC_PROTO = 11632,
    ID_CPA_NETC_SEASMART = 11634,
    // File input
    ID_CPA_FIN_PANEL = 11810,
    ID_CPA_FIN_FILE = 11811,
    ID_CPA_FIN_SELECT = 11812,
    ID_CPA_FIN_RATE = 11813,
    ID_CPA_FIN_LOOP = 11814,
    ID_CPA_FIN_START = 11815,
    // File output
    ID_CPA_FOUT_PANEL = 11910,
    ID_CPA_FOUT_FILE = 11911,
    ID_CPA_FOUT_SELECT = 11912,
    ID_CPA_FOUT_LINES = 11913,
    ID_CPA_FOUT_DURATION = 11914,
    ID_CPA_FOUT_OVERWRITE = 11915,
    ID_CPA_FOUT_FLUSH = 11916,
    ID_CPA_FOUT_START = 11917,
    ID_CPA_FOUT_MUX = 11630,
    ID_CPA_FOUT_NMEA = 11631,
    // Chart-plotter link
    ID_CPA_SHCOM_PANEL = 11603,
    ID_CPA_SHCOM_ADDR = 11604,
    ID_CPA_SHCOM_PORT = 11606,
    ID_CPA_SHCOM_PROTO = 11609,
    ID_CPA_SHCOM_START = 11618
};

// Pages of the book, in order.
enum { CPA_PAGE_SERIAL, CPA_PAGE_NETSERVER, CPA_PAGE_NETCLIENT, CPA_PAGE_FILEIN, CPA_PAGE_FILEOUT, CPA_PAGE_SHCOM };

class RestartTimer : public wxTimer {
public:
    explicit RestartTimer(commPortAdd *e) : editor(e) {}
    void Notify() override;
    commPortAdd *editor;
};

class commPortAdd : public wxFrame {
    wxDECLARE_CLASS(commPortAdd);
    wxDECLARE_EVENT_TABLE();

public:
    commPortAdd(wxWindow *parent, wxWindowID id = ID_CPORTADD, const wxString &title = "Add Port",
                const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                long style = wxCAPTION | wxCLOSE_BOX | wxFRAME_FLOAT_ON_PARENT);
    ~commPortAdd() override;

    bool Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos, const wxSize &size,
                long style);
    void Init();
    void CreateControls();

    void newPort();
    void getPortData(comm_port_st *port);
    void setPortData(comm_port_st *port);
    bool verifyPortData();
    void setComPorts();
    void UpdateSIODetect();
    void UpdateNetServer();
    void UpdateNetClient();
    void DelayModify();
    void RestartTimerNotify();
    // The port manager is about to free this record: the editor lets go of
    // it, so a later Apply reports an internal error instead of writing it.
    void forgetPort(const comm_port_st *port);
    // The application quits: a running restart sequence ends at once, its
    // progress dialog with it; the edited data is not written.
    void abandonRestart();

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString &) { return wxNullBitmap; }
    wxIcon GetIconResource(const wxString &) { return wxNullIcon; }

    void OnCloseWindow(wxCloseEvent &event);
    void OnCportbookPageChanging(wxBookCtrlEvent &event);
    void OnSioDetectClick(wxCommandEvent &event);
    void OnSioAdvancedClick(wxCommandEvent &event);
    void OnNetProtoSelected(wxCommandEvent &event);
    void OnNetcProtoSelected(wxCommandEvent &event);
    void OnFileINSelectClick(wxCommandEvent &event);
    void OnFileOUTSelectClick(wxCommandEvent &event);
    void OnCancelClick(wxCommandEvent &event);
    void OnAddClick(wxCommandEvent &event);

    bool editMode;
    comm_port_st *editPort;
    sioadv_conf_st sioConf;
    RestartTimer *restartTimer;
    int64_t restartStart;      // monotonic milliseconds at which the progress dialog opened
    int32_t restartPhase;      // 1 stopping, 2 restarting, 0 finished
    wxProgressDialog *progressDialog;
    int32_t progressValue;

    // The monotonic clock of the restart limit, in milliseconds (tests set their own).
    static int64_t (*clockMs)();

private:
    void endRestart();
    void fail(const char *text, const char *caption);
};

enum { CPA_RESTART_LIMIT_MS = 20000, CPA_RESTART_TICK_MS = 200 };
