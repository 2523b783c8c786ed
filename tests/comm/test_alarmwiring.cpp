// The alarm window in the running shell: made by the event frame at start-up,
// driven by the 200 ms GUI tick through the engine's own alarm check, and
// reloaded when the engine drops the anchor (UI event 35).
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "comm/alarmframe.h"
#include "comm/alarmicons.h"
#include "comm/commconfig.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "gps/nmead.h"
#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/s57icons.h"
#include "tests/comm/alarm_test_util.h"
#include "tests/comm/comm_test_util.h"
#include "tests/comm/engine_test_util.h"
#include "tests/comm/wx_test_env.h"
#include "tests/gps/port_test_util.h"

namespace {

using alarm_test::fix;
using alarm_test::sounds;

TEST(AlarmWiring, TheShellMakesTheWindowAndTheTickDrivesIt)
{
    alarm_test::resourcesUp();

    comm_global_st &g = commGlobal;
    memset(static_cast<void *>(&g), 0, sizeof g);
    ASSERT_NO_FATAL_FAILURE(vt_test::engine_init());
    g.base_path = strdup(VT_APP_DIR);
    g.conf.alarm_flags = 0x4;
    g.conf.anchor_lon = g.conf.anchor_lat = -1000.0;
    g.conf.anchor_radius = 20;
    g.conf.anchor_unit = 4;
    g.conf.pos_format = 1;
    g.event_frame = new commEventFrame();
    g.event_frame->Init();

    // Made hidden below the event frame, with its sounds.
    alarmFrame *alarms = g.alarm_frame;
    ASSERT_NE(nullptr, alarms);
    EXPECT_EQ(alarms, wxWindow::FindWindowById(ID_ALARM_FRAME, g.event_frame));
    EXPECT_EQ(g.event_frame, alarms->GetParent());
    EXPECT_FALSE(alarms->IsShown());
    ASSERT_TRUE(alarms->alarmSound && alarms->chimeSound);

    // The engine drops the anchor at the first fresh position and says so;
    // the window shows the new position.
    fix(10.0, 54.0);
    wxTextCtrl *lat = wxDynamicCast(alarms->FindWindow(ID_LIM_ANCHOR_LAT), wxTextCtrl);
    ASSERT_TRUE(vt_test::pump_until([&] { return !lat->GetValue().empty(); }));
    EXPECT_EQ(54.0, g.conf.anchor_lat);
    EXPECT_TRUE(alarms->settingsChanged);

    // Drifting 100 m away raises the alarm: shown, blinking, sounding.
    fix(10.0, 54.0009);
    ASSERT_TRUE(vt_test::pump_until([&] { return alarms->IsShown(); }));
    EXPECT_EQ(2, alarms->blinks[ALARM_ANCHOR].count);
    EXPECT_EQ(std::vector<std::string>{"alarm:loop"}, sounds);

    // Dismissed: the engine acknowledges, the light goes off, the loop stops.
    wxCommandEvent click(wxEVT_BUTTON, ID_ANCHOR_DISMISS);
    alarms->FindWindow(ID_ANCHOR_DISMISS)->HandleWindowEvent(click);
    ASSERT_TRUE(vt_test::pump_until([&] { return alarms->blinks[ALARM_ANCHOR].count == 0; }));
    EXPECT_EQ((std::vector<std::string>{"alarm:loop", "alarm:stop"}), sounds);
    EXPECT_EQ(0x8u, g.ship.alarm_anchor.flags & 0xE);

    g.event_frame->Finish();
    vt_test::pump_until([] { return wxTopLevelWindows.empty(); });
    vt_test::engine_free(nullptr);
    free(g.base_path);
    alarm_test::resourcesDown();
}

// A value still being typed into the alarm settings when the application
// quits is the value the quit saves.
TEST(AlarmWiring, TheQuitSavesTheValueBeingTyped)
{
    alarm_test::resourcesUp();
    comm_global_st &g = commGlobal;
    memset(static_cast<void *>(&g), 0, sizeof g);
    ASSERT_NO_FATAL_FAILURE(vt_test::engine_init());
    g.base_path = strdup(VT_APP_DIR);
    static std::string dir;
    dir = vt_test::mkdtemp_dir();
    ASSERT_FALSE(dir.empty());
    g.save_config = [] { return commConfigSave(dir.c_str()); };
    g.conf.xte_unit = 1;  // nautical miles
    g.conf.xte_dist = 0.5 * 1852;
    g.event_frame = new commEventFrame();
    g.event_frame->Init();
    alarmFrame *alarms = g.alarm_frame;
    ASSERT_NE(nullptr, alarms);
    alarms->Show();
    wxDynamicCast(alarms->FindWindow(ID_ALARM_NOTEBOOK), wxNotebook)->SetSelection(1);
    wxTextCtrl *xte = wxDynamicCast(alarms->FindWindow(ID_LIM_XTE_DIST), wxTextCtrl);
    ASSERT_NE(nullptr, xte);
    EXPECT_EQ("0.50", xte->GetValue().utf8_string());
    xte->SetValue("0.4");
    EXPECT_EQ(0.5 * 1852, g.conf.xte_dist) << "the entry has not ended";

    g.event_frame->Finish();
    EXPECT_NEAR(0.4 * 1852, g.conf.xte_dist, 1e-6);
    const std::string saved = vt_test::saved_key(dir + "/" COMM_CONF_FILE, "LXTD");
    ASSERT_NE("(none)", saved);
    ASSERT_NE("(unparsable)", saved);
    EXPECT_NEAR(0.4 * 1852, strtod(saved.c_str(), nullptr), 5e-5);

    vt_test::pump_until([] { return wxTopLevelWindows.empty(); });
    vt_test::engine_free(nullptr);
    free(g.base_path);
    vt_test::rm_tree(dir);
    alarm_test::resourcesDown();
}

}  // namespace
