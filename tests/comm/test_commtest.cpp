// The test screenshots of the application: a window's own drawing, whatever
// covers it on the shared screen, in the state its widgets are in, and
// nothing for a window not on screen.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "comm/commtest.h"
#include "tests/comm/shot_test_util.h"
#include "tests/comm/wx_test_env.h"

namespace {

// A frame filled with one colour, at the top left of the screen.
wxFrame *colourFrame(const wxColour &c, long style = wxDEFAULT_FRAME_STYLE) {
    auto *f = new wxFrame(nullptr, wxID_ANY, "shot", wxPoint(0, 0), wxSize(300, 200), style);
    auto *p = new wxPanel(f);
    p->SetBackgroundColour(c);
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(p, 1, wxEXPAND);
    f->SetSizer(sizer);
    return f;
}

int pixelsOf(const wxImage &img, const wxColour &c) {
    int n = 0;
    for (int y = 0; y < img.GetHeight(); y++)
        for (int x = 0; x < img.GetWidth(); x++) n += vt_test::pixel_is(img, x, y, c.Red(), c.Green(), c.Blue(), 0);
    return n;
}

TEST(TestScreenshot, ShowsTheWindowNotWhatCoversIt) {
    wxFrame *under = colourFrame(wxColour(200, 30, 30));
    wxFrame *over = colourFrame(wxColour(30, 30, 200), wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP);
    under->Show();
    over->Show();
    over->Raise();
    ASSERT_TRUE(vt_test::pump_until([&] { return under->IsShownOnScreen() && over->IsShownOnScreen(); }));
    vt_test::pump();
    ASSERT_EQ(under->GetScreenRect(), over->GetScreenRect());

    EXPECT_TRUE(commTestScreenshot(under, "test_screenshot_under.png"));
    wxImage shot = vt_test::read_png("test_screenshot_under.png");
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(under->GetSize(), shot.GetSize());
    EXPECT_EQ(shot.GetWidth() * shot.GetHeight(), pixelsOf(shot, wxColour(200, 30, 30)));
    EXPECT_EQ(0, pixelsOf(shot, wxColour(30, 30, 200)));
    under->Destroy();
    over->Destroy();
    vt_test::pump();
}

TEST(TestScreenshot, ALayoutAskedForIsDoneBeforeTheDrawing) {
    wxFrame *f = colourFrame(wxColour(30, 160, 30));
    f->Show();
    ASSERT_TRUE(vt_test::pump_until([&] { return f->IsShownOnScreen(); }));
    vt_test::pump();
    // A new control, not yet laid out.
    auto *button = new wxButton(f->GetChildren().front(), wxID_ANY, "Late", wxPoint(10, 10));
    f->GetSizer()->Layout();
    wxImage img = commTestWindowImage(f);
    ASSERT_TRUE(img.IsOk());
    EXPECT_EQ(f->GetSize(), img.GetSize());
    EXPECT_GT(vt_test::dark_pixels(img, vt_test::rect_in_shot(f, button)), 10) << "the button's label";
    f->Destroy();
    vt_test::pump();
}

// A box just ticked and a control just disabled look as they will when
// settled, not as a step of the theme's transition to it.
TEST(TestScreenshot, ShowsAChangeAtOnce) {
    wxFrame *f = colourFrame(wxColour(230, 230, 230));
    wxWindow *page = f->GetChildren().front();
    auto *box = new wxCheckBox(page, wxID_ANY, "Autodetect", wxPoint(10, 10));
    auto *button = new wxButton(page, wxID_ANY, "Advanced", wxPoint(10, 60));
    f->Show();
    ASSERT_TRUE(vt_test::pump_until([&] { return f->IsShownOnScreen(); }));
    auto differing = [](const wxImage &a, const wxImage &b, const wxRect &r) {
        int n = 0;
        for (int y = r.y; y < r.GetBottom() + 1; y++)
            for (int x = r.x; x < r.GetRight() + 1; x++)
                n += !vt_test::pixel_is(a, x, y, b.GetRed(x, y), b.GetGreen(x, y), b.GetBlue(x, y), 0);
        return n;
    };
    auto same_controls = [&](const wxImage &a, const wxImage &b) {
        return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
               differing(a, b, vt_test::rect_in_shot(f, box)) == 0 &&
               differing(a, b, vt_test::rect_in_shot(f, button)) == 0;
    };
    // Before: drawn, the same in two pictures one after the other.
    wxImage before;
    vt_test::pump_until([&] {
        wxImage last = before;
        before = commTestWindowImage(f);
        return same_controls(last, before);
    });
    box->SetValue(true);
    button->Disable();
    wxImage at_once = commTestWindowImage(f);
    // Settled: the window comes to the picture taken at once (a picture of a
    // step of a transition would never come back).
    wxImage settled;
    vt_test::pump_until([&] {
        settled = commTestWindowImage(f);
        return same_controls(at_once, settled);
    });
    ASSERT_TRUE(before.IsOk() && at_once.IsOk() && settled.IsOk());
    for (wxWindow *w : {(wxWindow *)box, (wxWindow *)button}) {
        wxRect r = vt_test::rect_in_shot(f, w);
        EXPECT_GT(differing(before, settled, r), 10) << "the change shows";
        EXPECT_EQ(0, differing(at_once, settled, r));
    }
    f->Destroy();
    vt_test::pump();
}

TEST(TestScreenshot, NothingOfAWindowNotOnScreen) {
    wxFrame *f = colourFrame(wxColour(30, 160, 30));
    EXPECT_FALSE(commTestWindowImage(f).IsOk());
    EXPECT_FALSE(commTestScreenshot(f, "test_screenshot_hidden.png"));
    EXPECT_FALSE(vt_test::read_png("test_screenshot_hidden.png").IsOk());
    EXPECT_FALSE(commTestScreenshot(nullptr, "test_screenshot_none.png"));
    f->Destroy();
    vt_test::pump();
}

} // namespace
