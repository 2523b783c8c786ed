// Typing into the alarm settings with real key presses (xdotool, another X
// client, as a person's keyboard would be) on a private X server: a refused
// keystroke leaves the field as the user sees it, a decimal comma becomes the
// decimal point, and every field stores the number the user meant.
#include "own_xserver.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <clocale>
#include <cmath>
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
    // it the keyboard focus and types the text key by key; '<' is the left
    // arrow key. Waits until the field shows `expect` (or the keys stopped
    // changing it) and returns what it shows.
    std::string typeInto(int id, const std::string &typed, const std::string &expect)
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
        size_t at = 0;
        while (at <= typed.size()) {
            size_t left = typed.find('<', at);
            std::string part = typed.substr(at, left == std::string::npos ? std::string::npos : left - at);
            if (!part.empty()) {
                EXPECT_EQ(0, system(("xdotool type --delay 20 -- '" + part + "'").c_str()));
            }
            if (left == std::string::npos) break;
            EXPECT_EQ(0, system("xdotool key --delay 20 Left"));
            at = left + 1;
        }
        wxString last;
        int still = 0;
        vt_test::pump_until(
            [&] {
                wxString now = t->GetValue();
                if (now.utf8_string() == expect) return true;
                still = now == last ? still + 1 : 0;
                last = now;
                return still > 200;
            },
            3000);
        vt_test::pump();
        return t->GetValue().utf8_string();
    }

    alarmFrame *frame = nullptr;
    std::string xid;
};

// Every number field, in feet and in metres, in the C and a comma-decimal
// locale: a decimal comma is taken as the decimal point whatever the size of
// the number.
TEST_F(AlarmTyping, DecimalCommaStoresTheNumberMeantInEveryField)
{
    nmea_conf_st &c = commGlobal.conf;
    struct Field {
        const char *name;
        int id;
        int32_t nmea_conf_st::*unit;
        bool depth;  // depth units, else distance units
        double nmea_conf_st::*stored;
    };
    const Field fields[] = {
        {"Arrival distance", ID_LIM_ARRIVAL_DIST, &nmea_conf_st::arrival_unit, false, &nmea_conf_st::arrival_dist},
        {"XTE distance", ID_LIM_XTE_DIST, &nmea_conf_st::xte_unit, false, &nmea_conf_st::xte_dist},
        {"Anchor radius", ID_LIM_ANCHOR_DIST, &nmea_conf_st::anchor_unit, false, &nmea_conf_st::anchor_radius},
        {"Minimal CPA", ID_LIM_CPA, &nmea_conf_st::cpa_unit, false, &nmea_conf_st::cpa_dist},
        {"Minimum depth", ID_LIM_MINDEPTH, &nmea_conf_st::depth_alarm_unit, true, &nmea_conf_st::min_depth},
        {"Draught", ID_LIM_DRAFT, &nmea_conf_st::depth_alarm_unit, true, &nmea_conf_st::draught},
        {"Transducer offset", ID_LIM_SNDOFFT, &nmea_conf_st::depth_alarm_unit, true, &nmea_conf_st::sounder_offset},
        {"To bow", ID_LIM_BOW, &nmea_conf_st::dim_unit, false, &nmea_conf_st::dim_bow},
        {"To stern", ID_LIM_STERN, &nmea_conf_st::dim_unit, false, &nmea_conf_st::dim_stern},
        {"To port", ID_LIM_PORT, &nmea_conf_st::dim_unit, false, &nmea_conf_st::dim_port},
        {"To stbd.", ID_LIM_STBD, &nmea_conf_st::dim_unit, false, &nmea_conf_st::dim_stbd},
    };
    struct Typed {
        const char *keys;
        double value;  // in the field's unit
        const char *shown;
    };
    const Typed typed[] = {
        {"25,5", 25.5, "25.5"}, {"12,5", 12.5, "12.5"}, {"10,5", 10.5, "10.5"},
        {"99,9", 99.9, "99.9"}, {"1,5", 1.5, "1.5"},    {"0,3", 0.3, "0.3"},
    };
    const double ft = 0.3048;
    for (const char *locale : {"C", "de_DE.UTF-8"}) {
        if (!setlocale(LC_ALL, locale)) {
            ADD_FAILURE() << locale << " not installed";
            continue;
        }
        for (const Field &f : fields) {
            for (bool feet : {true, false}) {
                c.*f.unit = f.depth ? (feet ? (int)DEPTH_FT : (int)DEPTH_M) : (feet ? (int)DIST_FT : (int)DIST_M);
                for (const Typed &k : typed) {
                    SCOPED_TRACE(std::string(locale) + ", " + f.name + (feet ? " (ft)" : " (m)") + " typed " + k.keys);
                    EXPECT_EQ(k.shown, typeInto(f.id, k.keys, k.shown));
                    const double metres = k.value * (feet ? ft : 1.0);
                    // The unit conversions' own factors may differ in the fifth digit.
                    EXPECT_NEAR(metres, c.*f.stored, 1e-4 * metres);
                }
            }
        }
    }
    setlocale(LC_ALL, "C");
}

// Other refused keys: the text before the key stays, and so does the
// insertion point, also in the middle of the text; a separator that would
// make no number goes nowhere.
TEST_F(AlarmTyping, ARefusedKeystrokeLeavesTextAndInsertionPoint)
{
    nmea_conf_st &c = commGlobal.conf;
    struct Case {
        const char *field;
        int id;
        double nmea_conf_st::*stored;
        const char *typed;  // '<' is the left arrow key
        double metres;      // the stored value
        const char *shown;  // the field's text afterwards
    };
    const double nm = 1852;
    const Case cases[] = {
        {"Arrival distance", ID_LIM_ARRIVAL_DIST, &nmea_conf_st::arrival_dist, "2x5", 25 * nm, "25"},
        {"To stbd.", ID_LIM_STBD, &nmea_conf_st::dim_stbd, "1a2", 12, "12"},
        {"XTE distance", ID_LIM_XTE_DIST, &nmea_conf_st::xte_dist, "25<x1", 215 * nm, "215"},
        {"Minimal CPA", ID_LIM_CPA, &nmea_conf_st::cpa_dist, "25<<,", 0.25 * nm, ".25"},
        {"Anchor radius", ID_LIM_ANCHOR_DIST, &nmea_conf_st::anchor_radius, ",5", 0.5, "0.5"},
        {"Anchor radius", ID_LIM_ANCHOR_DIST, &nmea_conf_st::anchor_radius, "2,5,5", 2.55, "2.55"},
        {"Draught", ID_LIM_DRAFT, &nmea_conf_st::draught, "-,5", -0.5, "-0.5"},
        {"Transducer offset", ID_LIM_SNDOFFT, &nmea_conf_st::sounder_offset, "-1,5", 1.5, "1.5"},
        {"To bow", ID_LIM_BOW, &nmea_conf_st::dim_bow, "10000", 1000, "1000"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.field) + " typed " + k.typed);
        EXPECT_EQ(k.shown, typeInto(k.id, k.typed, k.shown));
        EXPECT_NEAR(k.metres, c.*k.stored, 1e-4 * std::fabs(k.metres));
    }
    SCOPED_TRACE("Ignore MMSI");
    EXPECT_EQ("123456789", typeInto(ID_LIM_IGNORE_MMSI, "12345678x9", "123456789"));
    EXPECT_EQ(123456789u, c.cpa_ignore_mmsi);
    EXPECT_EQ("211234567", typeInto(ID_LIM_IGNORE_MMSI, "21,1234567", "211234567"));
    EXPECT_EQ(211234567u, c.cpa_ignore_mmsi);
}

} // namespace
