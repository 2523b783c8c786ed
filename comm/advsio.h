// The advanced serial dialog: loopback and flow control of a serial port,
// edited on the port editor's own copy and written back only on "OK".
#pragma once
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/dialog.h>

#include <cstdint>

// The port editor's advanced serial settings.
struct sioadv_conf_st {
    int32_t fc;       // flow control: 0 none, 1 RTS/CTS, 2 DTR/DSR
    int32_t loopback; // 0 or 1 (the port's flag 0x8)
};

enum {
    ID_ADVSIO_DIALOG = 11100,
    ID_ADVSIO_LOOPBACK = 11102,
    ID_ADVSIO_FC = 11103
};

class advSioDialog : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(advSioDialog);
    wxDECLARE_EVENT_TABLE();

public:
    advSioDialog();
    advSioDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos = wxDefaultPosition,
                 const wxSize &size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);

    bool Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
    void Init();
    void CreateControls();

    // Binds the record and shows its values; NULL does nothing.
    void SetConf(sioadv_conf_st *conf);
    // Writes the controls into the bound record (nothing when none).
    void GetConf();

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString &) { return wxNullBitmap; }
    wxIcon GetIconResource(const wxString &) { return wxNullIcon; }

    void OnOkClick(wxCommandEvent &event);
    void OnCancelClick(wxCommandEvent &event);

    sioadv_conf_st *conf;
};
