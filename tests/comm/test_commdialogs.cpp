// The agreement dialog ends only through its buttons and shows the whole
// text; the about box's text; screenshots of both for a person to look at.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "comm/commdialogs.h"
#include "comm/commtest.h"
#include "tests/comm/modal_test_util.h"
#include "tests/comm/wx_test_env.h"
#include "ui/ui_data.h"

namespace {

using vt_test::click;
using vt_test::ModalDriver;

// The dialog comes back hidden and on the heap, so each caller has to end it with Destroy(), not
// delete. The text is set before centring.
licenseDialog *newAgreement() {
    auto *dlg = new licenseDialog(nullptr, 11100, "Software License Agreement", wxDefaultPosition, wxSize(400, 600),
                                  wxCAPTION);
    dlg->setText(eulavtr_data, eulavtr_data_len, eulavtr_data_size);
    dlg->CentreOnScreen(wxBOTH);
    return dlg;
}

TEST(LicenseDialog, OnlyAcceptOrDeclineEndIt) {
    for (int button : {ID_LICENSE_ACCEPT, ID_LICENSE_DECLINE}) {
        // Each button gets a dialog of its own, because one run of ShowModal() ends with one
        // button.
        licenseDialog *dlg = newAgreement();
        bool still_modal = false;
        // The callback has to be in place before ShowModal(), which blocks until the dialog ends;
        // it runs from inside that modal loop.
        ModalDriver driver([&](wxDialog *d) {
            d->Close();  // the close box
            wxKeyEvent key(wxEVT_CHAR);
            key.m_keyCode = WXK_ESCAPE;
            d->GetEventHandler()->ProcessEvent(key);
            wxKeyEvent enter(wxEVT_CHAR);
            enter.m_keyCode = WXK_RETURN;
            d->GetEventHandler()->ProcessEvent(enter);
            // An end that was only queued by the three attempts above gets its chance to happen
            // here, before the modal state is read.
            vt_test::pump();
            still_modal = d->IsModal();
            // One picture is enough, so the Decline pass takes none.
            if (button == ID_LICENSE_ACCEPT) {
                EXPECT_TRUE(commTestScreenshot(d, "agreement_dialog.png"));
            }
            click(d, button);
        });
        EXPECT_EQ(dlg->ShowModal(), button);
        // The flag starts out false, so this also fails if the callback never ran.
        EXPECT_TRUE(still_modal);
        // Destroy() on a top-level window only queues the deletion; the pump after it lets the
        // deletion happen before the next dialog is made.
        dlg->Destroy();
        vt_test::pump();
    }
}

TEST(LicenseDialog, ShowsTheWholeTextAndTheLabels) {
    licenseDialog *dlg = newAgreement();
    auto *text = wxDynamicCast(dlg->FindWindow(ID_LICENSE_TEXT), wxTextCtrl);
    ASSERT_NE(text, nullptr);
    std::string plain;
    ASSERT_TRUE(commUncompressText(eulavtr_data, eulavtr_data_len, eulavtr_data_size, &plain));
    // The size stored with the data is that of the uncompressed text in bytes, with no terminating
    // zero counted.
    EXPECT_EQ((long)plain.size(), eulavtr_data_size);
    EXPECT_EQ(text->GetValue().utf8_string(), plain);
    EXPECT_FALSE(text->IsEditable());
    // The control and this test unpack with the same data, so a known phrase shows that the result
    // is the real text and not just equal on both sides.
    EXPECT_NE(plain.find("END-USER SOFTWARE LICENSE AGREEMENT"), std::string::npos);
    EXPECT_NE(dlg->FindWindow(ID_LICENSE_PICTURE), nullptr);
    // A null label is allowed and leaves its field empty.
    dlg->setLabels("Thank you for choosing Vantrel", nullptr);
    EXPECT_EQ(wxDynamicCast(dlg->FindWindow(ID_LICENSE_HEADING), wxStaticText)->GetLabel(), "Thank you for choosing Vantrel");
    EXPECT_EQ(wxDynamicCast(dlg->FindWindow(ID_LICENSE_INTRO), wxStaticText)->GetLabel(), "");
    // The autopilot notice is embedded the same way.
    std::string notice;
    ASSERT_TRUE(commUncompressText(ap_disc_data, ap_disc_data_len, ap_disc_data_size, &notice));
    // A second setText replaces the first text instead of adding to it, and the control found
    // earlier stays in use.
    dlg->setText(ap_disc_data, ap_disc_data_len, ap_disc_data_size);
    EXPECT_EQ(text->GetValue().utf8_string(), notice);
    dlg->Destroy();
    vt_test::pump();
}

TEST(LicenseDialog, DamagedTextDataIsRefused) {
    // The old content shows that a refused call empties the output string.
    std::string out = "old";
    EXPECT_FALSE(commUncompressText(nullptr, 10, 10, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(commUncompressText(eulavtr_data, 0, eulavtr_data_size, &out));
    EXPECT_FALSE(commUncompressText(eulavtr_data, eulavtr_data_len, 0, &out));
    // Here the compressed data stops halfway; in the next call it is whole but unpacks to twice
    // the stated size.
    EXPECT_FALSE(commUncompressText(eulavtr_data, eulavtr_data_len / 2, eulavtr_data_size, &out));
    EXPECT_FALSE(commUncompressText(eulavtr_data, eulavtr_data_len, eulavtr_data_size / 2, &out));
}

TEST(AboutDialog, TextNamesVersionAndOperatingSystem) {
    auto *dlg = new aboutDialog(nullptr, 11000, "x", wxDefaultPosition, wxSize(600, 200),
                                wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP);
    dlg->setData("Thank you for choosing Vantrel!", "Vantrel NMEA Processor", "1.9.6", "About Vantrel");
    EXPECT_EQ(dlg->GetTitle(), "About Vantrel");
    wxString text = wxDynamicCast(dlg->FindWindow(ID_ABOUT_TEXT), wxStaticText)->GetLabel();
    EXPECT_TRUE(text.StartsWith("Thank you for choosing Vantrel!\nContact us with questions or product issues:\n"));
    EXPECT_NE(text.Find("Vantrel NMEA Processor, Version: 1.9.6\n"), wxNOT_FOUND);
    // The expected line is built at run time, since it differs from machine to machine.
    EXPECT_NE(text.Find("OS: " + wxGetOsDescription() + "\n"), wxNOT_FOUND);
    EXPECT_TRUE(text.EndsWith("\n\n"));
    wxBitmap pic = wxDynamicCast(dlg->FindWindow(ID_ABOUT_PICTURE), wxStaticBitmap)->GetBitmap();
    EXPECT_EQ(pic.GetWidth(), 155);
    EXPECT_EQ(pic.GetHeight(), 230);
    // The text fits: the box grew to show it beside the picture.
    EXPECT_GT(dlg->GetSize().x, 155 + dlg->FindWindow(ID_ABOUT_TEXT)->GetBestSize().x);
    dlg->CentreOnScreen(wxBOTH);
    // Show() returns at once, unlike ShowModal(), so the test has to wait for the window before it
    // takes the picture.
    dlg->Show();
    ASSERT_TRUE(vt_test::pump_until([dlg] { return dlg->IsShownOnScreen(); }));
    vt_test::pump();
    EXPECT_TRUE(commTestScreenshot(dlg, "about_dialog.png"));
    click(dlg, ID_ABOUT_OK);
    // OK alone must get rid of the box: nothing here calls Destroy(), and dlg must not be used
    // after the click.
    EXPECT_TRUE(vt_test::pump_until([] { return wxTopLevelWindows.empty(); }));
}

} // namespace
