// The three renderer panels in real windows on the test display: what they
// keep, when they draw, and what reaches the screen. The screen is read back,
// so each test program has an X server of its own: windows of other test
// programs cannot cover the one compared.
#include "own_xserver.h"

#include <gtest/gtest.h>

#include <memory>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include "comm/analogdial.h"
#include "comm/basedial.h"
#include "comm/digidial.h"
#include "comm/satdial.h"
#include "dial_test_util.h"
#include "gps/shipcom.h"
#include "gui_test_util.h"

namespace {

using vt_test::pump;
using vt_test::pump_until;

nmea_conf_st *conf() { return &commGlobal.conf; }

// A frame whose only child, the dial, fills its client area.
struct Panels : ::testing::Test {
    wxFrame *frame = nullptr;
    void SetUp() override {
        dial_look(PAL_VTR_DAY, 0, 1);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        frame = new wxFrame(nullptr, wxID_ANY, "dials", wxPoint(20, 20), wxSize(340, 240));
    }
    void TearDown() override {
        frame->Destroy();
        pump();
    }
    template <class D>
    D *add(int w, int h) {
        D *dial = new D(frame, wxID_ANY, wxDefaultPosition, wxSize(w, h), wxNO_BORDER, conf());
        frame->SetClientSize(w, h);
        return dial;
    }
    void show() {
        frame->Show();
        frame->Raise();
        ASSERT_TRUE(pump_until([&] { return frame->IsShownOnScreen(); }));
    }
    // Waits until the screen shows the surface; writes the screen to `png`.
    // Other tests' windows share the display: the frame is raised above them
    // while it waits (an uncovered part is painted again from the cache).
    void expect_on_screen(wxWindow *dial, cairo_surface_t **surface, const char *png) {
        int bad = -1;
        bool ok = pump_until([&] {
            frame->Raise();
            return screen_matches(screen_of(dial), *surface, &bad);
        });
        screen_of(dial).SaveFile(png, wxBITMAP_TYPE_PNG);
        EXPECT_TRUE(ok) << bad << " pixels differ from the cached image; see " << png;
    }
};

// The same drawing offscreen.
std::unique_ptr<test_image> digital_offscreen(int w, int h, digiline_st line, const char *title) {
    auto img = std::make_unique<test_image>(w, h);
    digiDialRender(img->cr, w, h, &line, 1, title, commGlobal.palette, commGlobal.digit_weight);
    return img;
}

bool surface_is(cairo_surface_t *s, const test_image &want) { return want.same_as(s); }

TEST_F(Panels, DigitalOnScreen) {
    digiDial *dial = add<digiDial>(320, 200);
    show();
    // A fresh dial shows four unlit digits and no title.
    auto blank = digital_offscreen(320, 200, make_line("    "), nullptr);
    EXPECT_TRUE(pump_until([&] { return surface_is(dial->surface, *blank); }));
    digiline_st line = make_line("12.5", "KTS");
    dial->drawDigital(&line, 1, "SOG", false);
    EXPECT_TRUE(dial->drawn);
    EXPECT_TRUE(surface_is(dial->surface, *digital_offscreen(320, 200, line, "SOG")));
    expect_on_screen(dial, &dial->surface, "window_digital.png");
}

TEST_F(Panels, DigitalKeepsWhatItGetsWhileHidden) {
    digiDial *dial = add<digiDial>(320, 200);
    digiline_st line = make_line("7.3", "KTS");
    dial->drawDigital(&line, 1, "STW", false);
    EXPECT_FALSE(dial->drawn);
    line = make_line("8.1", "KTS");
    dial->drawDigital(&line, 1, nullptr, false); // a NULL title keeps the stored one
    EXPECT_STREQ(dial->title, "STW");
    show();
    auto want = digital_offscreen(320, 200, make_line("8.1", "KTS"), "STW");
    EXPECT_TRUE(pump_until([&] { return dial->drawn && surface_is(dial->surface, *want); }));
    expect_on_screen(dial, &dial->surface, "window_digital_after_show.png");
}

TEST_F(Panels, DigitalFollowsTheColourSettingsAtThePaint) {
    digiDial *dial = add<digiDial>(320, 200);
    show();
    digiline_st line = make_line("--x-", "KTS");
    dial->drawDigital(&line, 1, "SOG", false);
    for (int p : {PAL_VTR_NIGHT, PAL_VTR_NIGHTRED, PAL_VTR_DAYWHITE}) {
        dial_look(p, DF_NO_UNLIT_SEGMENTS, 3);
        dial->Refresh(false);
        auto want = digital_offscreen(320, 200, line, "SOG");
        EXPECT_TRUE(pump_until([&] { return surface_is(dial->surface, *want); })) << p;
        EXPECT_EQ(dial->palette_index, p);
        EXPECT_EQ(dial->digit_weight, 3);
    }
    expect_on_screen(dial, &dial->surface, "window_digital_daywhite.png");
}

// A line that cannot be laid out replaces the old reading with dashes.
TEST_F(Panels, DigitalRefusedLineDoesNotLeaveTheOldReading) {
    digiDial *dial = add<digiDial>(320, 200);
    show();
    digiline_st good = make_line("45.6", "KTS"), bad = make_line("1234567890123", "KTS");
    dial->drawDigital(&good, 1, "SOG", false);
    dial->drawDigital(&bad, 1, nullptr, false);
    EXPECT_TRUE(surface_is(dial->surface, *digital_offscreen(320, 200, make_line("------------", "KTS"), "SOG")));
}

TEST_F(Panels, ClicksAndKeysReachTheWindow) {
    digiDial *dial = add<digiDial>(320, 200);
    int clicks = 0, keys = 0;
    frame->Bind(wxEVT_RIGHT_DOWN, [&](wxMouseEvent &) { clicks++; });
    frame->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent &) { keys++; });
    wxMouseEvent click(wxEVT_RIGHT_DOWN);
    click.SetEventObject(dial);
    dial->GetEventHandler()->ProcessEvent(click);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.SetEventObject(dial);
    dial->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(keys, 1);
}

// Analog dial.

bool hull_shown(analogDial *dial) {
    double W = dial->width, H = dial->height;
    double hx = W / 2 + 0.35 * W + 0.55 * W * std::cos(200 * M_PI / 180);
    double hy = H / 2 + 0.03 * W + 0.55 * W * std::sin(200 * M_PI / 180);
    return px_near(pixel_at(dial->image, (int)hx, (int)hy), blend(VTR_COL_BOAT), 2);
}

TEST_F(Panels, AnalogRebuildsTheFaceWhenTheHullComesOrGoes) {
    analogDial *dial = add<analogDial>(300, 300);
    show();
    digiline_st line = make_line("12", "Deg");
    dial->drawAnalog(12, 0, &line, "AWA", false, false);
    ASSERT_TRUE(dial->drawn);
    EXPECT_FALSE(hull_shown(dial));
    dial->drawAnalog(14, AD_MODE_HULL, &line, nullptr, false, false);
    EXPECT_TRUE(hull_shown(dial)) << "the face was not rebuilt for the boat outline";
    expect_on_screen(dial, &dial->image, "window_analog.png");
    commGlobal.display_flags = DF_NO_SHIP_OUTLINE;
    dial->Refresh(false);
    EXPECT_TRUE(pump_until([&] { return !hull_shown(dial); }));
    commGlobal.display_flags = 0;
    dial->drawAnalog(16, 0, &line, nullptr, false, false);
    EXPECT_FALSE(hull_shown(dial));
}

TEST_F(Panels, AnalogDrawsOnlyWhatChanged) {
    analogDial *dial = add<analogDial>(300, 300);
    show();
    dial->drawAnalog(30, 0, nullptr, "HDG", false, false);
    ASSERT_TRUE(dial->drawn);
    test_image before(300, 300);
    cairo_set_source_surface(before.cr, dial->image, 0, 0);
    cairo_paint(before.cr);
    dial->drawAnalog(30, 0, nullptr, nullptr, false, false); // same value, no line
    EXPECT_FALSE(dial->drawn);
    EXPECT_TRUE(surface_is(dial->image, before));
    digiline_st line = make_line("30");
    dial->drawAnalog(30, 0, &line, nullptr, false, false); // a line always draws
    EXPECT_TRUE(dial->drawn);
    EXPECT_FALSE(surface_is(dial->image, before));
    EXPECT_STREQ(dial->title, "HDG");
}

// Satellite view.

std::unique_ptr<test_image> sat_offscreen(int w, int h, const sat_st *sats, int n) {
    auto img = std::make_unique<test_image>(w, h);
    satDialRender(img->cr, w, h, sats, n, commGlobal.palette);
    return img;
}

TEST_F(Panels, SatelliteRedrawsChangedListsOnly) {
    satDial *dial = add<satDial>(330, 160);
    show();
    sat_st sats[3] = {make_sat(5, 90, 10, 40, 1), make_sat(17, 200, 45, 30, 1), make_sat(24, 330, 70, 22, 1)};
    dial->drawSat(sats, 3, false);
    ASSERT_TRUE(dial->drawn);
    EXPECT_TRUE(surface_is(dial->surface, *sat_offscreen(330, 160, sats, 3)));
    expect_on_screen(dial, &dial->surface, "window_satellite.png");
    for (auto &s : sats) s.cycle = 2;
    dial->drawSat(sats, 3, false);
    EXPECT_FALSE(dial->drawn) << "a new cycle alone redrew the view";
    sats[1].snr = 31;
    dial->drawSat(sats, 3, false);
    EXPECT_TRUE(dial->drawn);
    EXPECT_TRUE(surface_is(dial->surface, *sat_offscreen(330, 160, sats, 3)));
    dial->drawSat(sats, 0, false); // empty: plot without squares or bars
    EXPECT_TRUE(surface_is(dial->surface, *sat_offscreen(330, 160, sats, 0)));
}

// After a resize the size handler draws at the new size at once.
TEST_F(Panels, SatelliteResizeDrawsAtTheNewSize) {
    satDial *dial = add<satDial>(330, 160);
    show();
    sat_st sats[2] = {make_sat(5, 90, 10, 40), make_sat(17, 200, 45, 30)};
    dial->drawSat(sats, 2, false);
    dial->SetSize(400, 200); // the size event is handled at once
    EXPECT_EQ(cairo_image_surface_get_width(dial->surface), 400);
    EXPECT_EQ(dial->width, 400);
    EXPECT_TRUE(surface_is(dial->surface, *sat_offscreen(400, 200, sats, 2)));
}

// The creation contract, with a small instrument of the test's own.
class dialTEST : public digiDial, public baseDial {
  public:
    dialTEST(wxWindow *parent, int id, nmea_conf_st *c)
        : digiDial(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER, c) {
        digiline_st l = make_line("--x-", "KTS");
        drawDigital(&l, 1, "TEST", false);
    }
    static baseDial *create_new(wxWindow *parent, int id, nmea_conf_st *c, int index, int width,
                                const char *name, const char *info) {
        return dialCreate<dialTEST>(parent, id, c, index, width, name, info);
    }
    void processData(ship_st *) override {}
    wxPanel *getPanel() override { return this; }
};

TEST_F(Panels, CreationContract) {
    static const char name[] = "TEST", info[] = "A test instrument";
    baseDial *d = dialTEST::create_new(frame, 4711, conf(), 7, 2, name, info);
    EXPECT_EQ(d->index, 7);
    EXPECT_EQ(d->width, 2);
    EXPECT_EQ(d->name, name);
    EXPECT_EQ(d->info, info);
    wxPanel *panel = d->getPanel();
    EXPECT_EQ(panel, static_cast<wxPanel *>(static_cast<dialTEST *>(d)));
    EXPECT_EQ(panel->GetParent(), frame);
    EXPECT_EQ(panel->GetId(), 4711);
    EXPECT_EQ(panel->GetName(), "panel");
    EXPECT_TRUE(panel->IsKindOf(wxCLASSINFO(digiDial)));
    EXPECT_STREQ(static_cast<dialTEST *>(d)->title, "TEST");
    panel->Destroy();
    EXPECT_TRUE(frame->GetChildren().IsEmpty());
}

// The renderers can be made by class name (no window until created).
TEST_F(Panels, DynamicClasses) {
    for (const char *cls : {"digiDial", "analogDial", "satDial"}) {
        wxObject *o = wxCreateDynamicObject(cls);
        ASSERT_NE(o, nullptr) << cls;
        EXPECT_TRUE(o->IsKindOf(wxCLASSINFO(wxPanel)));
        delete o;
    }
}

} // namespace
