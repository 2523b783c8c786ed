/*
 * Builds a small modal form with a loopback box and a flow-control choice, and moves their values
 * to and from a record the caller owns. Create makes the window and its controls; SetConf must
 * come after it, because it looks the controls up by id to fill them. OK copies the controls back
 * through GetConf before the modal loop ends, while Cancel ends it with the record untouched.
 */
#include "comm/advsio.h"

#include "comm/mxutil.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(advSioDialog, wxDialog);

wxBEGIN_EVENT_TABLE(advSioDialog, wxDialog)
    EVT_BUTTON(wxID_OK, advSioDialog::OnOkClick)
    EVT_BUTTON(wxID_CANCEL, advSioDialog::OnCancelClick)
wxEND_EVENT_TABLE()

advSioDialog::advSioDialog() { Init(); }

advSioDialog::advSioDialog(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                           const wxSize &size, long style) {
    Init();
    Create(parent, id, caption, pos, size, style);
}

// With no record bound, OK still closes the dialog but writes nothing.
void advSioDialog::Init() { conf = nullptr; }

bool advSioDialog::Create(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &pos,
                          const wxSize &size, long style) {
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
    CreateControls();
    // Needs the sizer CreateControls installs; the window is sized to its contents first, so that
    // centring uses the final size.
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    mxWindowKeepInWorkArea(this);
    return true;
}

void advSioDialog::CreateControls() {
    auto *top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto *caution = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Caution")), wxHORIZONTAL);
    top->Add(caution, 0, wxEXPAND | wxALL, 5);
    caution->Add(new wxStaticText(this, wxID_STATIC,
                                  _("Users are strongly advised not to modify\nthese advanced serial port settings.")),
                 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);

    auto *settings = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Settings")), wxVERTICAL);
    top->Add(settings, 0, wxEXPAND | wxALL, 5);
    settings->Add(new wxCheckBox(this, ID_ADVSIO_LOOPBACK, _("Loopback (requires Input and Mux Out)")), 0, wxALL, 5);
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    settings->Add(row, 0, 0, 0);
    row->Add(new wxStaticText(this, wxID_STATIC, _("Flow control:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The position in this list is the stored fc value, so reordering the items would change what
    // existing settings mean.
    wxString items[] = {_("None"), _("RTS/CTS"), _("DTR/DSR")};
    auto *fc = new wxChoice(this, ID_ADVSIO_FC, wxDefaultPosition, wxDefaultSize, 3, items);
    fc->SetSelection(0);
    row->Add(fc, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxEXPAND | wxALL, 5);
    // The stretching spacer takes the spare width and pushes both buttons to the right.
    buttons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// The pointer is kept, not a copy, so the record must stay alive until the dialog has closed.
void advSioDialog::SetConf(sioadv_conf_st *c) {
    if (!c) return;
    conf = c;
    if (auto *box = dynamic_cast<wxCheckBox *>(FindWindow(ID_ADVSIO_LOOPBACK))) box->SetValue(c->loopback != 0);
    if (auto *fc = dynamic_cast<wxChoice *>(FindWindow(ID_ADVSIO_FC)))
        fc->SetSelection(c->fc == 1 || c->fc == 2 ? c->fc : 0);
}

// No selection (-1) or a missing choice is stored as 0: a record that came with fc 3 shows "None",
// and OK then writes 0.
void advSioDialog::GetConf() {
    if (!conf) return;
    auto *box = dynamic_cast<wxCheckBox *>(FindWindow(ID_ADVSIO_LOOPBACK));
    auto *fc = dynamic_cast<wxChoice *>(FindWindow(ID_ADVSIO_FC));
    conf->loopback = box && box->GetValue() ? 1 : 0;
    int sel = fc ? fc->GetSelection() : 0;
    conf->fc = sel == 1 || sel == 2 ? sel : 0;
}

void advSioDialog::OnOkClick(wxCommandEvent &) {
    GetConf();
    EndModal(wxID_OK);
}

void advSioDialog::OnCancelClick(wxCommandEvent &) { EndModal(wxID_CANCEL); }
