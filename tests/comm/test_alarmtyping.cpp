// Typing into the alarm settings with real key presses (xdotool, another X
// client, as a person's keyboard would be) on a private X server: a field
// rewritten from its stored value after a refused keystroke keeps the
// insertion point where the user was typing, so the next digits land after
// what was typed, never in front of it.
#include "own_xserver.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "comm/alarmframe.h"
#include "comm/commglobal.h"
#include "gps/shipnav.h"
#include "s57/units.h"
#include "tests/comm/alarm_test_util.h"
#include "tests/comm/wx_test_env.h"

namespace {

class AlarmTyping : public ::testing::Test {
protected:
    static void SetUpTestSuite() { alarm_test::suiteUp(); }
    static void TearDownTestSuite() { alarm_test::suiteDown(); }
    void SetUp() override
    {
        nmea_conf_st &c = commGlobal.conf;
        c.arrival_unit = DIST_NM;
        c.xte_unit = DIST_NM;
        c.anchor_unit = DIST_M;
        c.depth_alarm_unit = DEPTH_M;
        c.dim_unit = DIST_M;
        c.cpa_unit = DIST_NM;
        c.sounder_offset = 0.5;
        c.cpa_ignore_mmsi = 0xFFFFFFFFu;
        frame = new alarmFrame(nullptr, ID_ALARM_FRAME, "Alarms");
        frame->Show();
        wxDynamicCast(frame->FindWindow(ID_ALARM_NOTEBOOK), wxNotebook)->SetSelection(1);
        ASSERT_TRUE(vt_test::pump_until([&] { return frame->IsShownOnScreen(); }));
        vt_test::pump();
        // No window manager on this server: the window takes the focus itself.
        GdkWindow *gw = gtk_widget_get_window(GTK_WIDGET(frame->GetHandle()));
        ASSERT_NE(nullptr, gw);
        xid = std::to_string(gdk_x11_window_get_xid(gw));
    }
    void TearDown() override
    {
        frame->Destroy();
        vt_test::pump();
    }

    // Empties the field (its handler stores what an empty text means), gives
    // it the keyboard focus and types the text key by key.
    std::string typeInto(int id, const std::string &typed)
    {
        auto *t = wxDynamicCast(frame->FindWindow(id), wxTextCtrl);
        EXPECT_NE(nullptr, t);
        if (!t) return "";
        t->SetValue("");
        t->SetFocus();
        EXPECT_EQ(0, system(("xdotool windowfocus --sync " + xid).c_str()));
        vt_test::pump_until([&] { return t->HasFocus(); });
        vt_test::pump();
        EXPECT_TRUE(t->HasFocus());
        EXPECT_EQ(0, system(("xdotool type --delay 40 '" + typed + "'").c_str()));
        // Every key has come once the text holds as many characters as typed
        // or the keys stopped changing it.
        wxString last;
        int still = 0;
        vt_test::pump_until(
            [&] {
                wxString now = t->GetValue();
                still = now == last ? still + 1 : 0;
                last = now;
                return still > 20;
            },
            3000);
        return t->GetValue().utf8_string();
    }

    alarmFrame *frame = nullptr;
    std::string xid;
};

TEST_F(AlarmTyping, ARefusedKeystrokeKeepsTheInsertionPointWhereTheUserTyped)
{
    nmea_conf_st &c = commGlobal.conf;
    struct Case {
        const char *field;
        int id;
        int *unit;  // nullptr: the field's unit stays
        int unit_value;
        double nmea_conf_st::*stored;
        const char *typed;
        double metres;      // the stored value
        const char *shown;  // the field's text afterwards
    };
    const double ft = 0.3048, nm = 1852;
    const Case cases[] = {
        // A comma is refused: the text becomes the stored value and the next
        // digit follows the decimal point that the rewrite brought.
        {"Minimum Depth (ft)", ID_LIM_MINDEPTH, &c.depth_alarm_unit, DEPTH_FT, &nmea_conf_st::min_depth, "1,5",
         1.5 * ft, "1.500"},
        {"Minimum Depth (m)", ID_LIM_MINDEPTH, &c.depth_alarm_unit, DEPTH_M, &nmea_conf_st::min_depth, "1,5", 1.5,
         "1.500"},
        {"Draught", ID_LIM_DRAFT, nullptr, 0, &nmea_conf_st::draught, "2,1", 2.1, "2.10"},
        {"Transducer offset", ID_LIM_SNDOFFT, nullptr, 0, &nmea_conf_st::sounder_offset, "0,5", 0.5, "0.500"},
        {"XTE Distance (nm)", ID_LIM_XTE_DIST, nullptr, 0, &nmea_conf_st::xte_dist, "0,3", 0.3 * nm, "0.300"},
        {"Arrival distance (nm)", ID_LIM_ARRIVAL_DIST, nullptr, 0, &nmea_conf_st::arrival_dist, "2x5", 2.5 * nm,
         "2.50"},
        {"CPA (nm)", ID_LIM_CPA, nullptr, 0, &nmea_conf_st::cpa_dist, "0,5", 0.5 * nm, "0.500"},
        // 10 and more show no decimals: the comma goes, the digits stay in
        // the order typed.
        {"Anchor radius (m)", ID_LIM_ANCHOR_DIST, nullptr, 0, &nmea_conf_st::anchor_radius, "25,5", 255, "255"},
        {"To bow (m)", ID_LIM_BOW, nullptr, 0, &nmea_conf_st::dim_bow, "12,5", 125, "125"},
        {"To stbd. (m)", ID_LIM_STBD, nullptr, 0, &nmea_conf_st::dim_stbd, "1a2", 1.2, "1.200"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.field) + " typed " + k.typed);
        // The entries and the rewrites read the unit from the configuration.
        if (k.unit) *k.unit = k.unit_value;
        std::string shown = typeInto(k.id, k.typed);
        // The unit conversions' own factors may differ in the fifth digit.
        EXPECT_NEAR(k.metres, c.*k.stored, 1e-4 * k.metres);
        EXPECT_EQ(k.shown, shown);
    }
    // The MMSI field pads a refused text to nine digits: typing goes on at
    // the end.
    SCOPED_TRACE("Ignore MMSI");
    EXPECT_EQ("0123456789", typeInto(ID_LIM_IGNORE_MMSI, "12345678x9"));
    EXPECT_EQ(123456789u, c.cpa_ignore_mmsi);
}

} // namespace
