// The agreement dialog and the about box.
#include "comm/commdialogs.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "comm/mxutil.h"
#include "ui/ui_data.h"
#include "util/netutil.h"

// Ends the process without returning. _exit runs no atexit handlers and no static destructors and
// flushes no stdio buffers, so the network cleanup and the flush of all output streams have to be
// done by hand before it.
void commEarlyExit(int status) {
    net_cleanup();
    fflush(nullptr);
    _exit(status);
}

// Unpacks a zlib stream whose plain length is known beforehand. *out is emptied first, so after
// false it holds nothing, whatever it held before.
bool commUncompressText(const unsigned char *data, long comp_len, long plain_len, std::string *out) {
    out->clear();
    if (!data || comp_len < 1 || plain_len < 1) return false;
    // plain_len only sizes the buffer, with 12 bytes to spare: for 1000 the buffer has 1012 bytes,
    // and a stream that unpacks to 990 is accepted and gives a string of 990. One that needs more
    // than 1012 makes uncompress fail.
    std::string buf((size_t)plain_len + 12, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written, which the
    // resize below relies on.
    uLongf n = (uLongf)buf.size();
    if (uncompress(reinterpret_cast<Bytef *>(&buf[0]), &n, data, (uLong)comp_len) != Z_OK) return false;
    buf.resize(n);
    *out = std::move(buf);
    return true;
}

// The dialogs' common creation: command events stay in the dialog, the
// controls are laid out, the dialog fits them and is centred on its parent
// (on the screen for the hidden event frame).
template <class Dialog>
static bool createDialog(Dialog *dlg, wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                         const wxSize &size, long style) {
    dlg->SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // The qualified call reaches the base class directly. The dialogs' own Create calls this
    // template, so an unqualified call would recurse without end.
    if (!dlg->wxDialog::Create(parent, id, caption, pos, size, style)) return false;
    dlg->CreateControls();
    // CreateControls installs the sizer, so fitting can only come after it, and centring needs the
    // fitted size.
    if (dlg->GetSizer()) dlg->GetSizer()->SetSizeHints(dlg);
    dlg->Centre(wxBOTH);
    mxWindowKeepInWorkArea(dlg);
    return true;
}

// ---------------------------------------------------------------- licenseDialog

wxBEGIN_EVENT_TABLE(licenseDialog, wxDialog)
    EVT_CLOSE(licenseDialog::OnCloseWindow)
    EVT_CHAR(licenseDialog::OnChar)
    EVT_BUTTON(ID_LICENSE_ACCEPT, licenseDialog::OnLicenseAcceptClick)
    EVT_BUTTON(ID_LICENSE_DECLINE, licenseDialog::OnLicenseDeclineClick)
wxEND_EVENT_TABLE()

licenseDialog::licenseDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                             const wxSize &size, long style) {
    Create(parent, id, caption, pos, size, style);
}

bool licenseDialog::Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                           const wxSize &size, long style) {
    return createDialog(this, parent, id, caption, pos, size, style);
}

void licenseDialog::CreateControls() {
    auto *top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto *panel = new wxPanel(this, ID_LICENSE_PANEL, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
    top->Add(panel, 1, wxEXPAND);
    auto *col = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(col);

    auto *head = new wxBoxSizer(wxHORIZONTAL);
    col->Add(head, 0, wxEXPAND | wxALL, 5);
    // The bitmap returned is ours to delete. wxBitmap shares its data by reference count, so the
    // control keeps the picture after the delete. Without a picture the control is still created,
    // but hidden, so that setImage can find it and show it later.
    wxBitmap *pic = PNGData2Bitmap(ob_eula_png_data, ob_eula_png_data_len, ob_eula_png_data_size, true);
    auto *picture = new wxStaticBitmap(panel, ID_LICENSE_PICTURE, pic ? *pic : wxNullBitmap);
    delete pic;
    head->Add(picture, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    if (!picture->GetBitmap().IsOk()) picture->Hide();
    auto *texts = new wxBoxSizer(wxVERTICAL);
    head->Add(texts, 1, wxALIGN_CENTER_VERTICAL);
    auto *heading = new wxStaticText(panel, ID_LICENSE_HEADING, _("Thank you for choosing a Orrelby product!"));
    wxFont bold = heading->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    heading->SetFont(bold);
    texts->Add(heading, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto *intro = new wxStaticText(panel, ID_LICENSE_INTRO,
                                   _("Please read the following license agreement carefully.\n"
                                     "Press Accept to agree to its terms; Decline closes the application."),
                                   wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    texts->Add(intro, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // With proportion 1 the text takes all spare height of the column; 250 is its starting height,
    // and -1 leaves the width to the control.
    auto *text = new wxTextCtrl(panel, ID_LICENSE_TEXT, wxEmptyString, wxDefaultPosition, wxSize(-1, 250),
                                wxTE_MULTILINE | wxTE_READONLY);
    col->Add(text, 1, wxEXPAND | wxALL, 5);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    col->Add(buttons, 0, wxEXPAND | wxALL, 5);
    buttons->Add(new wxButton(panel, ID_LICENSE_ACCEPT, _("Accept")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->AddStretchSpacer(1);
    buttons->Add(new wxButton(panel, ID_LICENSE_DECLINE, _("Decline")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Fills the agreement text from its packed form. When that cannot be unpacked the whole process
// ends with status 1, so the dialog is not shown without its text.
void licenseDialog::setText(const unsigned char *data, long comp_len, long plain_len) {
    std::string text;
    if (!commUncompressText(data, comp_len, plain_len, &text)) commEarlyExit(1);
    if (auto *ctrl = wxDynamicCast(FindWindow(ID_LICENSE_TEXT), wxTextCtrl))
        ctrl->ChangeValue(wxString::FromUTF8(text.data(), text.size()));
}

// Replaces both texts above the agreement; NULL gives an empty label, not the built-in wording.
void licenseDialog::setLabels(const char *heading, const char *intro) {
    if (auto *h = wxDynamicCast(FindWindow(ID_LICENSE_HEADING), wxStaticText))
        h->SetLabel(wxString::FromUTF8(heading ? heading : ""));
    if (auto *i = wxDynamicCast(FindWindow(ID_LICENSE_INTRO), wxStaticText))
        i->SetLabel(wxString::FromUTF8(intro ? intro : ""));
    // The sizer holding these controls belongs to the panel, so it is the panel that must be laid
    // out anew for the changed label sizes.
    if (wxWindow *panel = FindWindow(ID_LICENSE_PANEL)) panel->Layout();
    Refresh();
}

// Shows a copy of the bitmap, which stays the caller's; NULL hides the picture, and the layout
// then gives its room to the texts.
void licenseDialog::setImage(wxBitmap *bitmap) {
    auto *pic = wxDynamicCast(FindWindow(ID_LICENSE_PICTURE), wxStaticBitmap);
    if (!pic) return;
    if (bitmap) {
        pic->SetBitmap(*bitmap);
        pic->Show();
    } else {
        pic->Hide();
    }
    if (wxWindow *panel = FindWindow(ID_LICENSE_PANEL)) panel->Layout();
    Refresh();
}

// Only the two buttons end the dialog.
void licenseDialog::OnCloseWindow(wxCloseEvent &) {}
// Skip is not called, so a key event that arrives here gets no further handling.
void licenseDialog::OnChar(wxKeyEvent &) {}
// The button's own id becomes the result of ShowModal, so the caller tells acceptance from refusal
// by comparing with these ids.
void licenseDialog::OnLicenseAcceptClick(wxCommandEvent &) { EndModal(ID_LICENSE_ACCEPT); }
void licenseDialog::OnLicenseDeclineClick(wxCommandEvent &) { EndModal(ID_LICENSE_DECLINE); }

// ---------------------------------------------------------------- aboutDialog

wxBEGIN_EVENT_TABLE(aboutDialog, wxDialog)
    EVT_BUTTON(ID_ABOUT_OK, aboutDialog::OnOkClick)
wxEND_EVENT_TABLE()

aboutDialog::aboutDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                         const wxSize &size, long style) {
    Create(parent, id, caption, pos, size, style);
}

bool aboutDialog::Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                         const wxSize &size, long style) {
    return createDialog(this, parent, id, caption, pos, size, style);
}

void aboutDialog::CreateControls() {
    auto *top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxEXPAND | wxALL, 5);
    row->Add(new wxStaticBitmap(this, ID_ABOUT_PICTURE, wxBitmap(ob_about_xpm)), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The text stays empty until setData. With wxST_NO_AUTORESIZE a new label does not resize the
    // control, so setData does the sizing itself.
    row->Add(new wxStaticText(this, ID_ABOUT_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxST_NO_AUTORESIZE),
             1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    // This row takes the spare height, and the spacer the spare width, which keeps the button at
    // the bottom right.
    top->Add(buttons, 1, wxEXPAND | wxALL, 5);
    buttons->AddStretchSpacer(1);
    buttons->Add(new wxButton(this, ID_ABOUT_OK, _("&OK")), 0, wxALIGN_BOTTOM | wxALL, 5);
}

// A NULL title keeps the caption given at creation; the other arguments count as empty when NULL.
void aboutDialog::setData(const char *greeting, const char *product, const char *version, const char *title) {
    if (title) SetTitle(wxString::FromUTF8(title));
    wxString text;
    text << wxString::FromUTF8(greeting ? greeting : "") << "\n"
         << "Contact us with questions or product issues:\n"
         << "https://vantrel.example.org/support\n"
         << "\n"
         << wxString::FromUTF8(product ? product : "") << ", Version: " << wxString::FromUTF8(version ? version : "")
         << "\n"
         << "OS: " << wxGetOsDescription() << "\n"
         << "Vantrel is made by Orrelby. All rights reserved.\n\n";
    if (auto *t = wxDynamicCast(FindWindow(ID_ABOUT_TEXT), wxStaticText)) {
        t->SetLabel(text);
        // Drops the cached size of the former label; GetBestSize could otherwise return that one.
        t->InvalidateBestSize();
        // The minimum size is what the dialog's sizer reckons with, so it must be set before
        // SetSizeHints below. Where the font gives no text width, no minimum is set.
        t->SetMinSize(t->GetTextExtent("M").x > 0 ? t->GetBestSize() : wxDefaultSize);
    }
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Layout();
    Refresh();
}

// Destroy deletes the dialog and no modal loop is ended, so it has to be created with new and
// shown modeless; pointers to it are invalid afterwards.
void aboutDialog::OnOkClick(wxCommandEvent &) { Destroy(); }
