// The agreement dialog (modal, Accept or Decline) and the about box.
#pragma once
#include <wx/dialog.h>

#include <string>

enum {
    ID_LICENSE_TEXT = 11101,
    ID_LICENSE_ACCEPT = 11102,
    ID_LICENSE_DECLINE = 11103,
    ID_LICENSE_HEADING = 11104,
    ID_LICENSE_INTRO = 11105,
    ID_LICENSE_PANEL = 11106,
    ID_LICENSE_PICTURE = 11107,
    ID_ABOUT_TEXT = 11001,
    ID_ABOUT_PICTURE = 5105,
    ID_ABOUT_OK = 5100
};

class wxBitmap;

class licenseDialog : public wxDialog {
public:
    licenseDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                  const wxSize &size, long style);
    bool Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                const wxSize &size, long style);
    void CreateControls();
    // Uncompresses the zlib text (comp_len bytes giving plain_len bytes) into
    // the text control; damaged data ends the process with status 1.
    void setText(const unsigned char *data, long comp_len, long plain_len);
    void setLabels(const char *heading, const char *intro);
    void setImage(wxBitmap *bitmap);

    void OnCloseWindow(wxCloseEvent &event);
    void OnChar(wxKeyEvent &event);
    void OnLicenseAcceptClick(wxCommandEvent &event);
    void OnLicenseDeclineClick(wxCommandEvent &event);

private:
    wxDECLARE_EVENT_TABLE();
};

class aboutDialog : public wxDialog {
public:
    aboutDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                const wxSize &size, long style);
    bool Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                const wxSize &size, long style);
    void CreateControls();
    void setData(const char *greeting, const char *product, const char *version, const char *title);
    void OnOkClick(wxCommandEvent &event);

private:
    wxDECLARE_EVENT_TABLE();
};

// The agreement's uncompressed text, or an empty string when the data is
// damaged (NULL, a length below 1, or a failed uncompress).
bool commUncompressText(const unsigned char *data, long comp_len, long plain_len, std::string *out);
// Ends the process at once with this status: the network set-up is released,
// nothing is saved.
[[noreturn]] void commEarlyExit(int status);
