// The alarm window on the test run's display, driven by made-up alarm records
// of the global ship record, with a recording fake of the sound layer.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "comm/alarmframe.h"
#include "comm/alarmicons.h"
#include "comm/commglobal.h"
#include "comm/commtest.h"
#include "comm/winshow.h"
#include "gps/shipnav.h"
#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/s57icons.h"
#include "s57/units.h"
#include "tests/comm/alarm_test_util.h"
#include "tests/comm/gui_test_util.h"
#include "tests/comm/shot_test_util.h"
#include "tests/comm/wx_test_env.h"
#include "tests/gps/port_test_util.h"
#include "tests/support/mutex_wait.h"

namespace {

using alarm_test::sounds;
using alarm_test::sound_paths;

int g_saves = 0;
int countSave() { return ++g_saves; }

class AlarmFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { alarm_test::suiteUp(); }
    static void TearDownTestSuite() { alarm_test::suiteDown(); }

    void SetUp() override
    {
        nmea_conf_st &c = commGlobal.conf;
        c.alarm_flags = 0;
        c.arrival_dist = 185.2;
        c.arrival_unit = DIST_NM;
        c.xte_dist = 100;
        c.xte_unit = DIST_M;
        c.anchor_radius = 30;
        c.anchor_unit = DIST_M;
        c.anchor_lon = SHIP_NO_VALUE;
        c.anchor_lat = SHIP_NO_VALUE;
        c.min_depth = 3;
        c.draught = 1.8;
        c.sounder_offset = 0.5;
        c.depth_alarm_unit = DEPTH_M;
        c.dim_bow = c.dim_stern = 5;
        c.dim_port = c.dim_stbd = 1.5;
        c.dim_unit = DIST_M;
        c.cpa_dist = 926;
        c.cpa_unit = DIST_NM;
        c.cpa_time = 600;
        c.cpa_ignore_mmsi = 0xFFFFFFFFu;
        c.pos_format = 2;
        ship_st &s = commGlobal.ship;
        for (ship_alarm_st *a : records()) memset(a, 0, sizeof *a);
        s.flags = 0;
        commGlobal.palette_index = 0;
        commGlobal.save_config = countSave;
        g_saves = 0;
        sounds.clear();
        sound_paths.clear();
        frame = new alarmFrame(nullptr, ID_ALARM_FRAME, "Alarms");
        ASSERT_EQ(0, frame->InitSoundPath("/res"));
    }

    void TearDown() override
    {
        frame->Destroy();
        vt_test::pump();
        commGlobal.save_config = nullptr;
    }

    static std::vector<ship_alarm_st *> records()
    {
        ship_st &s = commGlobal.ship;
        return {&s.alarm_arrival, &s.alarm_depth, &s.alarm_anchor, &s.alarm_xte, &s.alarm_cpa, &s.alarm_data};
    }

    // The GUI timer's step: the alarm window with the ship mutex held.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            ShipLockGuard g(&commGlobal.ship);
            frame->processAlarms(&commGlobal.ship);
        }
    }

    // The engine raises (or clears) an alarm and may write a new text.
    static void event(ship_alarm_st &a, bool raised, const char *text = nullptr)
    {
        a.flags = raised ? 0x2 : 0;
        a.event_seq++;
        if (text) {
            strncpy(a.text, text, sizeof a.text - 1);
            a.text_seq++;
        }
    }

    template <class T>
    T *ctl(int id)
    {
        T *w = wxDynamicCast(frame->FindWindow(id), T);
        EXPECT_NE(nullptr, w) << id;
        return w;
    }

    // The AlarmIcons slot whose bitmap a light shows, -1 when none.
    int lightSlot(int id)
    {
        wxBitmap shown = ctl<wxStaticBitmap>(id)->GetBitmap();
        for (int i = 1; i < ALARM_ICON_SLOTS; i++)
            if (AlarmIcons[i] && shown.IsSameAs(*AlarmIcons[i])) return i;
        return -1;
    }

    std::string text(int id) { return ctl<wxTextCtrl>(id)->GetValue().utf8_string(); }
    // A text put in, and the entry ended (as leaving the field does).
    void type(int id, const char *s)
    {
        ctl<wxTextCtrl>(id)->SetValue(wxString::FromUTF8(s));
        frame->CommitLimTexts();
    }
    // A control's event with the new selection or check state, as a click
    // would send it.
    template <class T>
    void send(int id, wxEventType type, int value)
    {
        T *c = ctl<T>(id);
        wxCommandEvent ev(type, id);
        ev.SetInt(value);
        ev.SetEventObject(c);
        c->HandleWindowEvent(ev);
    }
    void choose(int id, int sel)
    {
        ctl<wxChoice>(id)->SetSelection(sel);
        send<wxChoice>(id, wxEVT_CHOICE, sel);
    }
    void tickBox(int id, bool on)
    {
        ctl<wxCheckBox>(id)->SetValue(on);
        send<wxCheckBox>(id, wxEVT_CHECKBOX, on);
    }
    void click(int id) { send<wxButton>(id, wxEVT_BUTTON, 0); }
    int page() { return ctl<wxNotebook>(ID_ALARM_NOTEBOOK)->GetSelection(); }

    alarmFrame *frame = nullptr;
};

using Sounds = std::vector<std::string>;

TEST_F(AlarmFrameTest, CreatedHiddenWithAllLightsOffAndSoundsFromTheResourceFolder)
{
    EXPECT_FALSE(frame->IsShown());
    EXPECT_TRUE(frame->ready);
    EXPECT_EQ((std::vector<std::string>{"/res/audio/vt_alarm.wav", "/res/audio/vt_chime.wav"}), sound_paths);
    const int lights[] = {ID_ARRIVAL_LIGHT, ID_DEPTH_LIGHT, ID_ANCHOR_LIGHT, ID_XTE_LIGHT, ID_CPA_LIGHT, ID_DATA_LIGHT};
    const int off[] = {AI_ARRIVAL_OFF, AI_DEPTH_OFF, AI_ANCHOR_OFF, AI_XTE_OFF, AI_CPA_OFF, AI_DATA_OFF};
    for (int k = 0; k < 6; k++) EXPECT_EQ(off[k], lightSlot(lights[k])) << k;
    EXPECT_EQ(Sounds{}, sounds);
    EXPECT_EQ(-1, frame->InitSoundPath(nullptr));
    EXPECT_FALSE(ctl<wxCheckBox>(ID_ALARM_ONTOP)->GetValue());

    // A window that was never created ignores ticks.
    alarmFrame bare;
    event(commGlobal.ship.alarm_depth, true, "shallow");
    ShipLockGuard g(&commGlobal.ship);
    bare.processAlarms(&commGlobal.ship);
    EXPECT_EQ(0u, bare.eventSeq[ALARM_DEPTH]);
    EXPECT_EQ(0u, bare.textSeq[ALARM_DEPTH]);
}

TEST_F(AlarmFrameTest, RaisedAlarmShowsTheWindowBlinksAndLoopsUntilCleared)
{
    commGlobal.conf.alarm_flags = 0x8;
    ctl<wxNotebook>(ID_ALARM_NOTEBOOK)->ChangeSelection(1);
    event(commGlobal.ship.alarm_depth, true, "Depth 1.2 m");
    tick();
    EXPECT_EQ(AI_DEPTH_ON1, lightSlot(ID_DEPTH_LIGHT));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(0, page());
    EXPECT_TRUE(ctl<wxCheckBox>(ID_ALARM_ONTOP)->GetValue());
    EXPECT_EQ("Depth 1.2 m", ctl<wxStaticText>(ID_DEPTH_STATUS)->GetLabel().utf8_string());
    EXPECT_EQ(Sounds{"alarm:loop"}, sounds);

    tick(4);
    EXPECT_EQ(AI_DEPTH_ON1, lightSlot(ID_DEPTH_LIGHT));
    tick();
    EXPECT_EQ(AI_DEPTH_ON2, lightSlot(ID_DEPTH_LIGHT));
    tick(5);
    EXPECT_EQ(AI_DEPTH_ON1, lightSlot(ID_DEPTH_LIGHT));

    // A second alarm joins the loop that plays; a new event of a raised
    // record restarts its blinking from phase 1.
    commGlobal.conf.alarm_flags |= 0x4;
    event(commGlobal.ship.alarm_anchor, true);
    tick(3);
    event(commGlobal.ship.alarm_anchor, true);
    tick(5);
    EXPECT_EQ(AI_ANCHOR_ON1, lightSlot(ID_ANCHOR_LIGHT));
    tick();
    EXPECT_EQ(AI_ANCHOR_ON2, lightSlot(ID_ANCHOR_LIGHT));
    EXPECT_EQ(Sounds{"alarm:loop"}, sounds);

    // A new text alone changes only the status.
    strcpy(commGlobal.ship.alarm_depth.text, "Depth 1.1 m");
    commGlobal.ship.alarm_depth.text_seq++;
    tick();
    EXPECT_EQ("Depth 1.1 m", ctl<wxStaticText>(ID_DEPTH_STATUS)->GetLabel().utf8_string());
    EXPECT_NE(AI_DEPTH_OFF, lightSlot(ID_DEPTH_LIGHT));

    // The loop stops with the last blinking light.
    event(commGlobal.ship.alarm_depth, false);
    tick();
    EXPECT_EQ(AI_DEPTH_OFF, lightSlot(ID_DEPTH_LIGHT));
    EXPECT_EQ(0, frame->blinks[ALARM_DEPTH].count);
    EXPECT_EQ(Sounds{"alarm:loop"}, sounds);
    event(commGlobal.ship.alarm_anchor, false);
    tick();
    EXPECT_EQ(AI_ANCHOR_OFF, lightSlot(ID_ANCHOR_LIGHT));
    EXPECT_EQ((Sounds{"alarm:loop", "alarm:stop"}), sounds);
    EXPECT_FALSE(frame->alarmPlaying);
    EXPECT_EQ(0u, frame->soundRequests);
}

TEST_F(AlarmFrameTest, NotificationChimesOnceAndWaitsForARunningLoop)
{
    commGlobal.conf.alarm_flags = 0x81;
    event(commGlobal.ship.alarm_arrival, true, "Arrived at WP1");
    tick();
    EXPECT_EQ(AI_ARRIVAL_NOTIFY, lightSlot(ID_ARRIVAL_LIGHT));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(Sounds{"chime:once"}, sounds);
    tick(12);   // a notify light does not blink
    EXPECT_EQ(AI_ARRIVAL_NOTIFY, lightSlot(ID_ARRIVAL_LIGHT));
    // The next arrival chimes again.
    event(commGlobal.ship.alarm_arrival, true);
    tick();
    EXPECT_EQ((Sounds{"chime:once", "chime:once"}), sounds);

    // During a loop the chime waits until the loop has stopped.
    sounds.clear();
    commGlobal.conf.alarm_flags = 0x81 | 0x2;
    event(commGlobal.ship.alarm_xte, true);
    tick();
    event(commGlobal.ship.alarm_arrival, true);
    tick();
    EXPECT_EQ(Sounds{"alarm:loop"}, sounds);
    event(commGlobal.ship.alarm_xte, false);
    tick();
    EXPECT_EQ((Sounds{"alarm:loop", "alarm:stop", "chime:once"}), sounds);

    // ... and never sounds when its own light went off first.
    sounds.clear();
    event(commGlobal.ship.alarm_xte, true);
    tick();
    event(commGlobal.ship.alarm_arrival, true);
    tick();
    event(commGlobal.ship.alarm_arrival, false);
    tick();
    event(commGlobal.ship.alarm_xte, false);
    tick();
    EXPECT_EQ((Sounds{"alarm:loop", "alarm:stop"}), sounds);

    // Lost data as a chime has its own notify light.
    sounds.clear();
    commGlobal.conf.alarm_flags = 0x820;
    event(commGlobal.ship.alarm_data, true);
    tick();
    EXPECT_EQ(AI_DATA_NOTIFY, lightSlot(ID_DATA_LIGHT));
    EXPECT_EQ(Sounds{"chime:once"}, sounds);
}

// The sailor opens the alarm window by its key and closes it by the same key
// before the application has handled the event of its map (both presses
// wait while the machine is busy elsewhere). The toolkit, handling that
// event after the close, takes the closed window for shown. What comes next
// (the key again, or an alarm) must still bring the window up on the X
// server.
class AlarmFrameOpenedAndClosedQuickly : public AlarmFrameTest, public testing::WithParamInterface<bool> {};

TEST_P(AlarmFrameOpenedAndClosedQuickly, ComesUpAtTheNextKeyOrAlarm)
{
    const bool byAlarm = GetParam();
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    GtkWidget *widget = static_cast<GtkWidget *>(frame->GetHandle());
    auto mapState = [&] {
        XWindowAttributes a{};
        GdkWindow *gdk = gtk_widget_get_window(widget);
        return gdk && XGetWindowAttributes(dpy, GDK_WINDOW_XID(gdk), &a) ? a.map_state : IsUnmapped;
    };
    auto key = [&] { winComeUp(frame, winPlan(WIN_TOGGLED, winNow(frame, true, false))); };

    // Opened and closed with no event handled between; then every event the
    // X server sent meanwhile is handled.
    key();
    key();
    XSync(dpy, False);
    vt_test::pump();
    ASSERT_NE(IsViewable, mapState()) << "closed again";

    if (byAlarm) {
        commGlobal.conf.alarm_flags = 0x8;
        event(commGlobal.ship.alarm_depth, true, "Depth 1.2 m");
        tick();
        EXPECT_EQ(AI_DEPTH_ON1, lightSlot(ID_DEPTH_LIGHT));
    } else {
        key();
    }
    XSync(dpy, False);
    EXPECT_TRUE(vt_test::pump_until([&] { return mapState() == IsViewable; })) << "the window comes up";
    EXPECT_TRUE(frame->IsShown());
}

INSTANTIATE_TEST_SUITE_P(Next, AlarmFrameOpenedAndClosedQuickly, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "an_alarm" : "the_key"; });

TEST_F(AlarmFrameTest, RaisedWhileSwitchedOffChangesNothing)
{
    commGlobal.conf.alarm_flags = 0;
    event(commGlobal.ship.alarm_depth, true);
    tick();
    EXPECT_EQ(AI_DEPTH_OFF, lightSlot(ID_DEPTH_LIGHT));
    EXPECT_FALSE(frame->IsShown());
    EXPECT_EQ(Sounds{}, sounds);
    EXPECT_EQ(commGlobal.ship.alarm_depth.event_seq, frame->eventSeq[ALARM_DEPTH]);
    // Switching it on later does not light it; the next event does.
    commGlobal.conf.alarm_flags = 0x8;
    tick(6);
    EXPECT_EQ(AI_DEPTH_OFF, lightSlot(ID_DEPTH_LIGHT));
    event(commGlobal.ship.alarm_depth, true);
    tick();
    EXPECT_EQ(AI_DEPTH_ON1, lightSlot(ID_DEPTH_LIGHT));
}

TEST_F(AlarmFrameTest, DismissIsTakenByTheEngineAndTurnsTheLightOff)
{
    commGlobal.conf.alarm_flags = 0x10;
    event(commGlobal.ship.alarm_cpa, true, "Target 211000001");
    tick();
    ASSERT_EQ(AI_CPA_ON1, lightSlot(ID_CPA_LIGHT));
    click(ID_CPA_DISMISS);
    EXPECT_EQ(0x6u, commGlobal.ship.alarm_cpa.flags);
    EXPECT_EQ(0u, commGlobal.ship.alarm_depth.flags);
    {
        ShipLockGuard g(&commGlobal.ship);
        shipAlarmCheck(&commGlobal.ship);
        frame->processAlarms(&commGlobal.ship);
    }
    EXPECT_EQ(0x8u, commGlobal.ship.alarm_cpa.flags);
    EXPECT_EQ(AI_CPA_OFF, lightSlot(ID_CPA_LIGHT));
    EXPECT_EQ((Sounds{"alarm:loop", "alarm:stop"}), sounds);
}

TEST_F(AlarmFrameTest, ClosingSavesOnlyAfterASettingsChangeAndOnce)
{
    frame->Show();
    frame->Close();
    EXPECT_FALSE(frame->IsShown());
    EXPECT_EQ(0, g_saves);
    // A unit choice alone marks nothing.
    choose(ID_LIM_ARRIVAL_UNITS, 3);
    EXPECT_FALSE(frame->settingsChanged);
    type(ID_LIM_ARRIVAL_DIST, "200");
    EXPECT_TRUE(frame->settingsChanged);
    frame->Show();
    frame->Close();
    frame->Close();
    EXPECT_EQ(1, g_saves);
    EXPECT_FALSE(frame->settingsChanged);
    EXPECT_FALSE(frame->IsBeingDeleted());
    // Ctrl+W is the close command.
    type(ID_LIM_XTE_DIST, "50");
    wxCommandEvent cmd(wxEVT_MENU, ID_COMM_CLOSE);
    frame->HandleWindowEvent(cmd);
    EXPECT_EQ(2, g_saves);
}

TEST_F(AlarmFrameTest, ValueSettersAndEntries)
{
    nmea_conf_st &c = commGlobal.conf;
    // 1852 m in all five units.
    const char *shown[] = {"1.00", "1.15", "1.85", "1852", "6076"};
    c.arrival_dist = 1852;
    for (int sel = 0; sel < 5; sel++) {
        choose(ID_LIM_ARRIVAL_UNITS, sel);
        EXPECT_EQ(sel + 1, c.arrival_unit);
        EXPECT_EQ(shown[sel], text(ID_LIM_ARRIVAL_DIST)) << sel;
        EXPECT_EQ(1852, c.arrival_dist);
    }
    choose(ID_LIM_ARRIVAL_UNITS, 3);
    c.arrival_dist = 1.999;
    frame->SetArrivalDist();
    EXPECT_EQ("2.00", text(ID_LIM_ARRIVAL_DIST));

    struct Entry {
        int id;
        const char *typed;
        double nmea_conf_st::*field;
        double before, after;
        const char *text_after;   // NULL: as typed
        uint32_t change_bit;
    };
    c.arrival_dist = 100;
    c.anchor_radius = 30;
    c.cpa_dist = 926;
    const Entry entries[] = {
        {ID_LIM_ARRIVAL_DIST, "1,5", &nmea_conf_st::arrival_dist, 100, 100, "100", 0x400},   // comma refused
        {ID_LIM_ARRIVAL_DIST, "250.0", &nmea_conf_st::arrival_dist, 100, 250, nullptr, 0x400},
        // A refused text gives way to the text the field had, which still
        // reads as the stored value. A blank at either end is refused.
        {ID_LIM_ARRIVAL_DIST, "250 ", &nmea_conf_st::arrival_dist, 250, 250, "250.0", 0x400},
        {ID_LIM_ARRIVAL_DIST, " 250", &nmea_conf_st::arrival_dist, 250, 250, "250.0", 0x400},
        {ID_LIM_ARRIVAL_DIST, "-", &nmea_conf_st::arrival_dist, 250, 250, "250.0", 0x400},   // no negative to come
        {ID_LIM_ARRIVAL_DIST, "-5", &nmea_conf_st::arrival_dist, 250, 250, "250.0", 0x400},  // negative refused
        {ID_LIM_ARRIVAL_DIST, "inf", &nmea_conf_st::arrival_dist, 250, 250, "250.0", 0x400},
        {ID_LIM_ARRIVAL_DIST, "1e3", &nmea_conf_st::arrival_dist, 250, 250, "250.0", 0x400},
        {ID_LIM_ANCHOR_DIST, "-5", &nmea_conf_st::anchor_radius, 30, 30, "30", 0x100},      // negative refused
        {ID_LIM_ANCHOR_DIST, "45", &nmea_conf_st::anchor_radius, 30, 45, nullptr, 0x100},
        {ID_LIM_CPA, "-1", &nmea_conf_st::cpa_dist, 926, 926, "0.50", 0x200},
        {ID_LIM_CPA, "1", &nmea_conf_st::cpa_dist, 926, 1852, nullptr, 0x200},
        {ID_LIM_XTE_DIST, "-3", &nmea_conf_st::xte_dist, 100, 100, "100", 0},
        {ID_LIM_MINDEPTH, "-2", &nmea_conf_st::min_depth, 3, 3, "3.0", 0},                   // no negative depth
        {ID_LIM_DRAFT, "x", &nmea_conf_st::draught, 1.8, 1.8, "1.80", 0},
        {ID_LIM_BOW, "1000.1", &nmea_conf_st::dim_bow, 5, 5, "5.0", 0x200},
        {ID_LIM_BOW, "1000", &nmea_conf_st::dim_bow, 5, 1000, nullptr, 0x200},
        {ID_LIM_SNDOFFT, "2", &nmea_conf_st::sounder_offset, 0.5, 2, nullptr, 0},          // "Waterline"
        // The sign is the choice's: a sign in the text is refused.
        {ID_LIM_SNDOFFT, "-2", &nmea_conf_st::sounder_offset, 2, 2, "2", 0},
        {ID_LIM_SNDOFFT, "-", &nmea_conf_st::sounder_offset, 2, 2, "2", 0},
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.typed);
        ASSERT_EQ(e.before, c.*e.field);
        commGlobal.ship.flags = 0;
        frame->settingsChanged = false;
        type(e.id, e.typed);
        EXPECT_DOUBLE_EQ(e.after, c.*e.field);
        EXPECT_EQ(e.text_after ? e.text_after : e.typed, text(e.id));
        // A refused text stores nothing, and marks nothing changed.
        EXPECT_EQ(e.after != e.before ? e.change_bit : 0u, commGlobal.ship.flags);
        EXPECT_EQ(e.after != e.before, frame->settingsChanged);
    }
    // "Keel" turns the stored offset negative without touching the text.
    choose(ID_LIM_SNDOFFT_FROM, 0);
    EXPECT_EQ(-2, c.sounder_offset);
    EXPECT_EQ("2", text(ID_LIM_SNDOFFT));

    // TCPA 15 minutes stores 900 s.
    commGlobal.ship.flags = 0;
    wxSpinCtrl *spin = ctl<wxSpinCtrl>(ID_LIM_TCPA);
    EXPECT_EQ(10, spin->GetValue());
    spin->SetValue(15);
    wxSpinEvent sev(wxEVT_SPINCTRL, ID_LIM_TCPA);
    sev.SetPosition(15);
    sev.SetEventObject(spin);
    spin->HandleWindowEvent(sev);
    EXPECT_EQ(900, c.cpa_time);
    EXPECT_EQ(0x200u, commGlobal.ship.flags);

    // MMSI: digits beyond the largest MMSI are refused; the field keeps its
    // text.
    type(ID_LIM_IGNORE_MMSI, " 211234567 ");
    EXPECT_EQ(211234567u, c.cpa_ignore_mmsi);
    EXPECT_EQ(" 211234567 ", text(ID_LIM_IGNORE_MMSI));
    type(ID_LIM_IGNORE_MMSI, "4294967296");
    EXPECT_EQ(211234567u, c.cpa_ignore_mmsi);
    EXPECT_EQ(" 211234567 ", text(ID_LIM_IGNORE_MMSI));
    c.cpa_ignore_mmsi = 123;
    type(ID_LIM_IGNORE_MMSI, "12a");
    EXPECT_EQ(123u, c.cpa_ignore_mmsi);
    EXPECT_EQ("000000123", text(ID_LIM_IGNORE_MMSI));
    // An emptied field ignores no vessel.
    type(ID_LIM_IGNORE_MMSI, "");
    EXPECT_EQ(0xFFFFFFFFu, c.cpa_ignore_mmsi);
    EXPECT_EQ("", text(ID_LIM_IGNORE_MMSI));
}

TEST_F(AlarmFrameTest, ChoicesWriteOnlyTheirFlagBits)
{
    nmea_conf_st &c = commGlobal.conf;
    c.alarm_flags = 0x1000;
    struct {
        int id, sel;
        uint32_t flags;
        uint32_t ship_bit;
    } const steps[] = {
        {ID_LIM_ARRIVAL_NOTIFY, 0, 0x1081, 0},     {ID_LIM_ARRIVAL_NOTIFY, 1, 0x1001, 0},
        {ID_LIM_ARRIVAL_NEXT, 1, 0x1101, 0},       {ID_LIM_ARRIVAL_NEXT, 2, 0x1201, 0},
        {ID_LIM_ARRIVAL_MODE, 1, 0x1601, 0x400},   {ID_LIM_DATA_ALARM, 1, 0x1E21, 0},
        {ID_LIM_DATA_ALARM, 2, 0x1621, 0},         {ID_LIM_ARRIVAL_NEXT, 0, 0x1421, 0},
        {ID_LIM_ARRIVAL_MODE, 0, 0x1021, 0x400},   {ID_LIM_ARRIVAL_NOTIFY, 2, 0x1020, 0},
        {ID_LIM_DATA_ALARM, 0, 0x1000, 0},
    };
    for (const auto &s : steps) {
        commGlobal.ship.flags = 0;
        choose(s.id, s.sel);
        EXPECT_EQ(s.flags, c.alarm_flags) << s.id << " " << s.sel;
        EXPECT_EQ(s.ship_bit, commGlobal.ship.flags) << s.id;
    }
    choose(ID_LIM_ARRIVAL_MODE, 1);
    EXPECT_EQ(0x1u, commGlobal.ship.nav_options & 0x1);
    tickBox(ID_LIM_DEPTH_ALARM, true);
    tickBox(ID_LIM_XTE_ALARM, true);
    tickBox(ID_LIM_CPA_ALARM, true);
    EXPECT_EQ(0x141Au, c.alarm_flags);
    tickBox(ID_LIM_XTE_ALARM, false);
    EXPECT_EQ(0x1418u, c.alarm_flags);
}

TEST_F(AlarmFrameTest, AnchorBoxSetEntryAndReload)
{
    nmea_conf_st &c = commGlobal.conf;
    c.anchor_lon = 10.25;
    c.anchor_lat = 54.5;
    wxWindow *set = frame->FindWindow(ID_LIM_ANCHOR_SET);
    frame->SetAnchorPos();
    EXPECT_EQ("", text(ID_LIM_ANCHOR_LAT));
    EXPECT_FALSE(set->IsEnabled());

    // Ticking forgets the position (the engine drops the anchor later).
    tickBox(ID_LIM_ANCHOR_ALARM, true);
    EXPECT_EQ(0x4u, c.alarm_flags & 0x4);
    EXPECT_EQ(SHIP_NO_VALUE, c.anchor_lat);
    EXPECT_EQ(0x100u, commGlobal.ship.flags & 0x100);
    EXPECT_EQ("", text(ID_LIM_ANCHOR_LAT));
    EXPECT_TRUE(set->IsEnabled());
    EXPECT_EQ("0\xC2\xB0" "00.000'N  0\xC2\xB0" "00.000'E", frame->anchorProposal().utf8_string());

    // "Set": a text the parser refuses changes nothing.
    frame->settingsChanged = false;
    commGlobal.ship.flags = 0;
    EXPECT_FALSE(frame->applyAnchorText("somewhere"));
    EXPECT_EQ(SHIP_NO_VALUE, c.anchor_lat);
    EXPECT_FALSE(frame->settingsChanged);
    EXPECT_EQ(0u, commGlobal.ship.flags);
    EXPECT_TRUE(frame->applyAnchorText("54.5 10.25"));
    EXPECT_EQ(54.5, c.anchor_lat);
    EXPECT_EQ(10.25, c.anchor_lon);
    EXPECT_EQ(0x100u, commGlobal.ship.flags);
    EXPECT_TRUE(frame->settingsChanged);
    EXPECT_EQ("54\xC2\xB0" "30.000'N", text(ID_LIM_ANCHOR_LAT));
    EXPECT_EQ("10\xC2\xB0" "15.000'E", text(ID_LIM_ANCHOR_LON));

    // Clearing empties the fields; the position stays.
    tickBox(ID_LIM_ANCHOR_ALARM, false);
    EXPECT_EQ("", text(ID_LIM_ANCHOR_LAT));
    EXPECT_EQ(54.5, c.anchor_lat);

    // The chart plotter set it: updateAnchor reloads box, radius and position.
    c.alarm_flags |= 0x4;
    c.anchor_radius = 60;
    frame->settingsChanged = false;
    frame->updateAnchor();
    EXPECT_TRUE(ctl<wxCheckBox>(ID_LIM_ANCHOR_ALARM)->GetValue());
    EXPECT_EQ("60", text(ID_LIM_ANCHOR_DIST));
    EXPECT_EQ("54\xC2\xB0" "30.000'N", text(ID_LIM_ANCHOR_LAT));
    EXPECT_TRUE(frame->settingsChanged);
    // A radius being typed meanwhile stays, and takes effect when its entry
    // ends.
    ctl<wxTextCtrl>(ID_LIM_ANCHOR_DIST)->SetValue("45");
    c.anchor_radius = 80;
    frame->updateAnchor();
    EXPECT_EQ("45", text(ID_LIM_ANCHOR_DIST));
    EXPECT_EQ(80, c.anchor_radius);
    frame->CommitLimTexts();
    EXPECT_EQ(45, c.anchor_radius);
    EXPECT_EQ("45", text(ID_LIM_ANCHOR_DIST));
}

// The writes the dispatcher reads under the ship mutex wait for it: while
// another thread holds it, each action comes to the mutex and waits there,
// and no value it writes changes until the holder lets the mutex go.
TEST_F(AlarmFrameTest, SharedFieldWritesTakeTheShipMutex)
{
    const nmea_conf_st &c = commGlobal.conf;
    const std::vector<std::function<void()>> actions = {
        [&] { tickBox(ID_LIM_DEPTH_ALARM, true); },
        [&] { choose(ID_LIM_DATA_ALARM, 2); },
        [&] { type(ID_LIM_DRAFT, "2.5"); },
        [&] { type(ID_LIM_SNDOFFT, "1.5"); },
        [&] { choose(ID_LIM_SNDOFFT_FROM, 0); },
        [&] { type(ID_LIM_ARRIVAL_DIST, "0.2"); },
    };
    auto values = [&] { return std::make_tuple(c.alarm_flags, c.draught, c.sounder_offset, c.arrival_dist); };
    const pid_t gui = vt_test::thread_id();
    for (size_t i = 0; i < actions.size(); i++) {
        SCOPED_TRACE("action " + std::to_string(i));
        std::atomic<bool> held{false}, returned{false};
        bool waited = false, returned_while_held = false;
        const auto before = values();
        auto while_held = before;
        std::thread holder([&] {
            ShipLockGuard g(&commGlobal.ship);
            held = true;
            waited = vt_test::wait_for(
                [&] { return returned.load() || vt_test::waits_on_mutex(gui, &commGlobal.ship.lock); });
            returned_while_held = returned.load();
            while_held = values();
        });
        while (!held) std::this_thread::yield();
        actions[i]();
        returned = true;
        holder.join();
        EXPECT_TRUE(waited);
        EXPECT_FALSE(returned_while_held) << "the action ended without waiting for the ship mutex";
        EXPECT_TRUE(before == while_held) << "the action wrote while another thread held the ship mutex";
        EXPECT_FALSE(before == values()) << "the action wrote nothing";
    }
    EXPECT_EQ(0x28u, commGlobal.conf.alarm_flags);
    EXPECT_EQ(2.5, commGlobal.conf.draught);
    EXPECT_EQ(-1.5, commGlobal.conf.sounder_offset);
}

TEST_F(AlarmFrameTest, InfoIconsShowTheRingAndFallBackToTheFirstScheme)
{
    auto pixels = [&](int id) {
        wxImage img = ctl<wxStaticBitmap>(id)->GetBitmap().ConvertToImage();
        EXPECT_EQ(56, img.GetWidth());
        return std::string(reinterpret_cast<const char *>(img.GetData()), img.GetWidth() * img.GetHeight() * 3);
    };
    std::string plain = pixels(ID_DEPTH_ICON);
    tickBox(ID_LIM_DEPTH_ALARM, true);
    std::string ringed = pixels(ID_DEPTH_ICON);
    EXPECT_NE(plain, ringed);
    commGlobal.palette_index = 2;
    frame->SetInfoIcons();
    EXPECT_NE(ringed, pixels(ID_DEPTH_ICON));
    commGlobal.palette_index = 7;
    frame->SetInfoIcons();
    EXPECT_EQ(ringed, pixels(ID_DEPTH_ICON));
}

// Pictures of the window for a person to look at (the window's own drawing),
// checked for what they show.
TEST_F(AlarmFrameTest, Screenshot)
{
    commGlobal.conf.alarm_flags = 0x8 | 0x4 | 0x81;
    event(commGlobal.ship.alarm_depth, true, "Depth 1.2 m below 3.0 m");
    event(commGlobal.ship.alarm_anchor, true, "Anchor drag 45 m");
    event(commGlobal.ship.alarm_arrival, true, "Arrived at WP003");
    frame->SetInfoIcons();
    frame->Move(0, 0);
    tick(5);
    ASSERT_TRUE(vt_test::pump_until([&] { return frame->IsShownOnScreen(); }));
    EXPECT_TRUE(ctl<wxCheckBox>(ID_ALARM_ONTOP)->GetValue());
    // Give the toolkit time to lay out and draw.
    auto settle = [] { vt_test::pump_for(300); };
    settle();
    EXPECT_TRUE(commTestScreenshot(frame, "alarm_window.png"));

    // The picture is the whole window: each light as the window holds it,
    // lit red for the raised alarms, orange for the arrival notice, grey for
    // the quiet ones, and the texts of the raised ones beside them.
    wxImage shot = vt_test::read_png("alarm_window.png");
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(frame->GetSize(), shot.GetSize());
    struct { int light, status; int r, g, b; const char *text; } rows[] = {
        {ID_ARRIVAL_LIGHT, ID_ARRIVAL_STATUS, 230, 153, 51, "Arrived at WP003"},
        {ID_DEPTH_LIGHT, ID_DEPTH_STATUS, 255, 0, 0, "Depth 1.2 m below 3.0 m"},
        {ID_ANCHOR_LIGHT, ID_ANCHOR_STATUS, 255, 0, 0, "Anchor drag 45 m"},
        {ID_XTE_LIGHT, ID_XTE_STATUS, 153, 153, 153, ""},
        {ID_CPA_LIGHT, ID_CPA_STATUS, 153, 153, 153, ""},
        {ID_DATA_LIGHT, ID_DATA_STATUS, 153, 153, 153, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.light);
        auto *light = ctl<wxStaticBitmap>(row.light);
        wxImage lit = light->GetBitmap().ConvertToImage();
        ASSERT_TRUE(lit.IsOk());
        wxRect at = vt_test::rect_in_shot(frame, light);
        wxPoint corner(at.x + (at.width - lit.GetWidth()) / 2, at.y + (at.height - lit.GetHeight()) / 2);
        EXPECT_EQ(0, vt_test::pixels_unlike(shot, corner, lit)) << "the light at " << corner.x << "," << corner.y;
        // The field left of the label.
        EXPECT_TRUE(vt_test::pixel_is(shot, corner.x + lit.GetWidth() / 10, corner.y + lit.GetHeight() * 16 / 100,
                                      row.r, row.g, row.b));
        auto *status = ctl<wxStaticText>(row.status);
        EXPECT_EQ(row.text, status->GetLabel().Strip(wxString::both).utf8_string());
        int ink = vt_test::dark_pixels(shot, vt_test::rect_in_shot(frame, status));
        if (*row.text) {
            EXPECT_GT(ink, 50) << row.text;
        } else {
            EXPECT_EQ(0, ink);
        }
    }
}

TEST_F(AlarmFrameTest, ScreenshotOfTheSettingsPage)
{
    ctl<wxNotebook>(ID_ALARM_NOTEBOOK)->SetSelection(1);
    frame->Move(1440 - frame->GetSize().x, 900 - frame->GetSize().y);
    frame->Show();
    ASSERT_TRUE(vt_test::pump_until([&] { return frame->IsShownOnScreen(); }));
    vt_test::pump_for(300);
    EXPECT_TRUE(commTestScreenshot(frame, "alarm_settings.png"));

    // The picture is the whole window on its settings page: the limits of
    // the record stand in their fields, and no alarm light shows.
    wxImage shot = vt_test::read_png("alarm_settings.png");
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(frame->GetSize(), shot.GetSize());
    EXPECT_EQ(1, page());
    struct { int id; const char *text; } fields[] = {
        {ID_LIM_ARRIVAL_DIST, "0.10"}, {ID_LIM_MINDEPTH, "3.0"}, {ID_LIM_DRAFT, "1.80"},
        {ID_LIM_SNDOFFT, "0.50"},      {ID_LIM_ANCHOR_DIST, "30"}, {ID_LIM_XTE_DIST, "100"},
        {ID_LIM_CPA, "0.50"},          {ID_LIM_BOW, "5.0"},      {ID_LIM_STBD, "1.50"},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(f.text, text(f.id));
        EXPECT_TRUE(ctl<wxTextCtrl>(f.id)->IsShownOnScreen());
        EXPECT_GT(vt_test::dark_pixels(shot, vt_test::rect_in_shot(frame, ctl<wxWindow>(f.id))), 20);
    }
    for (int id : {ID_ARRIVAL_LIGHT, ID_DEPTH_LIGHT, ID_DATA_LIGHT}) {
        auto *light = ctl<wxStaticBitmap>(id);
        EXPECT_FALSE(light->IsShownOnScreen());
        wxImage lit = light->GetBitmap().ConvertToImage();
        wxRect at = vt_test::rect_in_shot(frame, light);
        wxPoint corner(at.x + (at.width - lit.GetWidth()) / 2, at.y + (at.height - lit.GetHeight()) / 2);
        EXPECT_GT(vt_test::pixels_unlike(shot, corner, lit), lit.GetWidth() * lit.GetHeight() / 2) << id;
    }
}

// Every text the engine writes into an alarm record (at most 31 bytes of the
// 32-byte field) is shown whole at the window's own size: broken at blanks
// into lines that each fit the status control, clear of the Dismiss button.
// The table holds every fixed text and the longest forms of the composed
// ones (route point with the widest name, CPA target by MMSI or by name, the
// longest bearing and distance forms).
struct StatusTexts {
    ship_alarm_st ship_st::*record;
    int status, dismiss;
    std::vector<const char *> texts;
};

const StatusTexts kStatusTexts[] = {
    {&ship_st::alarm_arrival, ID_ARRIVAL_STATUS, ID_ARRIVAL_DISMISS,
     {"No position data", "No current route", "Following route", "Enroute to waypt. WWWWWWWWWWWWW",
      "Arrived at GC pt. MMMMMMMMMMMMM", "Enroute to point 65535", "Arrived at waypt. Harbour entry"}},
    {&ship_st::alarm_depth, ID_DEPTH_STATUS, ID_DEPTH_DISMISS,
     {"Have depth data (DBS)", "Have depth data (DBT)", "Have depth data (DBK)", "No depth data",
      "Shallow depth limit reached"}},
    {&ship_st::alarm_anchor, ID_ANCHOR_STATUS, ID_ANCHOR_DISMISS,
     {"No position data", "Anchor alarm not set", "Anchor alarm set", "Moved outside guard circle"}},
    {&ship_st::alarm_xte, ID_XTE_STATUS, ID_XTE_DISMISS,
     {"No XTE data", "XTE exceeded limit", "XTE within defined limits"}},
    {&ship_st::alarm_cpa, ID_CPA_STATUS, ID_CPA_DISMISS,
     {"No position data", "No AIS vessels", "CPA alarm not set", "CPA alarm set.", "CPA too close - multiple ships",
      "[211000001] at 045\xC2\xB0T , 0.50NM", "[999999999] at 359\xC2\xB0M , 1215ft",
      "[999999999] at 359\xC2\xB0M , 18.5Mi", "\"WWWWWWWWWWW\" at 359\xC2\xB0M  0.50NM",
      "\"WWWWWWWWWWWWW\" at 359\xC2\xB0M  12Km", "\"MAERSK MC-KI\" at 359\xC2\xB0M  900m",
      "\"A&B MARINE\" at 359\xC2\xB0M  0.50NM",
      "\"\xC3\x86\xC3\x86\xC3\x86\xC3\x86\xC3\x86\xC3\x86\" at 359\xC2\xB0M  12Km"}},
    {&ship_st::alarm_data, ID_DATA_STATUS, ID_DATA_DISMISS,
     {"No data", "Data available", "Pos, data data lost", "Depth data lost", "Position data lost"}},
};

// The status text of one group shown whole: every line within the control,
// all lines within its height, clear of the Dismiss button and the page.
void checkStatusShown(wxWindow *frame, const StatusTexts &c, const char *text)
{
    auto ctl = [&](int id) { return frame->FindWindow(id); };
    SCOPED_TRACE(text);
    wxStaticText *status = wxDynamicCast(ctl(c.status), wxStaticText);
    ASSERT_NE(nullptr, status);
    wxWindow *dismiss = ctl(c.dismiss);
    ASSERT_NE(nullptr, dismiss);
    // As it stands on the screen: an '&' is shown, not taken for a mnemonic.
    wxString shown = status->GetLabelText();
    // Broken at blanks, or inside a word wider than a line: nothing lost.
    wxString joined = shown, want = wxString::FromUTF8(text);
    joined.Replace("\n", "");
    joined.Replace(" ", "");
    want.Replace(" ", "");
    EXPECT_EQ(want, joined) << "shown: " << shown;
    wxSize room = status->GetClientSize();
    int lines = 0;
    for (const wxString &line : wxSplit(shown, '\n', '\0')) {
        EXPECT_LE(status->GetTextExtent(line).x, room.x) << "\"" << line << "\" is cut";
        lines++;
    }
    wxClientDC dc(status);
    dc.SetFont(status->GetFont());
    EXPECT_LE(dc.GetMultiLineTextExtent(shown).y, room.y) << lines << " lines in " << room.y << " px";
    EXPECT_FALSE(status->GetRect().Intersects(dismiss->GetRect())) << "under the Dismiss button";
    wxRect page(wxPoint(0, 0), status->GetParent()->GetClientSize());
    EXPECT_TRUE(page.Contains(status->GetRect())) << "beyond the page";
}

TEST_F(AlarmFrameTest, EveryStatusTextIsShownWholeAtTheWindowsSize)
{
    auto check = [&](const StatusTexts &c, const char *text) { checkStatusShown(frame, c, text); };
    const wxSize laidOut = frame->GetSize();
    // Texts written while the window is hidden (from the start), and all
    // that follows from them done while it is still hidden, as in the
    // application: they break anew when it is shown and its pages get their
    // size, and the window opens at its laid-out size.
    for (const StatusTexts &c : kStatusTexts) {
        ASSERT_LE(strlen(c.texts[3 % c.texts.size()]), sizeof(ship_alarm_st::text) - 1);
        event(commGlobal.ship.*c.record, false, c.texts[3 % c.texts.size()]);
    }
    tick();
    vt_test::pump_for(200);
    EXPECT_EQ(laidOut, frame->GetSize()) << "grew while hidden";
    frame->Show();
    ASSERT_TRUE(vt_test::pump_until([&] { return frame->IsShownOnScreen(); }));
    vt_test::pump_for(200);
    EXPECT_EQ(laidOut, frame->GetSize());
    for (const StatusTexts &c : kStatusTexts) check(c, c.texts[3 % c.texts.size()]);
    // At this width no text needs more than two lines: a width a status row
    // has for a moment while the window is first laid out leaves no row
    // (nor the window) taller than its text.
    for (const StatusTexts &c : kStatusTexts) {
        wxStaticText *status = ctl<wxStaticText>(c.status);
        EXPECT_LE(status->GetSize().y, 3 * status->GetCharHeight()) << "a status row grew for nothing";
    }
    for (const StatusTexts &c : kStatusTexts)
        for (const char *text : c.texts) {
            ASSERT_LE(strlen(text), sizeof(ship_alarm_st::text) - 1) << text << ": longer than a record holds";
            event(commGlobal.ship.*c.record, false, text);
            tick();
            check(c, text);
        }
    // Pictures: every text in turn, six at a time, two turns side by side in
    // each picture, each drawn by the window itself.
    size_t rounds = 0;
    for (const StatusTexts &c : kStatusTexts) rounds = std::max(rounds, c.texts.size());
    frame->Move(0, 0);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage sheet;
    for (size_t r = 0; r < rounds; r++) {
        auto textOf = [r](const StatusTexts &c) { return c.texts[c.texts.size() - 1 - r % c.texts.size()]; };
        for (const StatusTexts &c : kStatusTexts) event(commGlobal.ship.*c.record, false, textOf(c));
        tick();
        vt_test::pump_for(200);
        for (const StatusTexts &c : kStatusTexts) check(c, textOf(c));
        wxImage shot = commTestWindowImage(frame);
        ASSERT_TRUE(shot.IsOk());
        if (r % 2 == 0) sheet = wxImage(2 * shot.GetWidth(), shot.GetHeight());
        sheet.Paste(shot, (int)(r % 2) * shot.GetWidth(), 0);
        if (r % 2 == 1 || r + 1 == rounds) {
            EXPECT_TRUE(sheet.SaveFile(wxString::Format("alarm_status_texts_%d.png", (int)(r / 2)), wxBITMAP_TYPE_PNG));
        }
    }
}

// At the window's narrowest (its minimum size) every text is still shown
// whole; a picture of the longest texts at that size.
TEST_F(AlarmFrameTest, AtItsNarrowestEveryStatusTextIsShownWhole)
{
    frame->Show();
    ASSERT_TRUE(vt_test::pump_until([&] { return frame->IsShownOnScreen(); }));
    const wxSize least = frame->GetMinSize();
    ASSERT_GT(least.x, 0);
    frame->SetSize(least);
    frame->Move(0, 0);
    ASSERT_TRUE(vt_test::pump_until([&] { return frame->GetSize() == least; })) << frame->GetSize().x;
    vt_test::pump_for(200);
    size_t rounds = 0;
    for (const StatusTexts &c : kStatusTexts) rounds = std::max(rounds, c.texts.size());
    for (size_t r = 0; r < rounds; r++)
        for (const StatusTexts &c : kStatusTexts) {
            const char *text = c.texts[r % c.texts.size()];
            event(commGlobal.ship.*c.record, false, text);
            tick();
            vt_test::pump();
            checkStatusShown(frame, c, text);
        }
    // The longest text of each group, for a look.
    for (const StatusTexts &c : kStatusTexts) {
        const char *widest = c.texts[0];
        wxStaticText *status = ctl<wxStaticText>(c.status);
        for (const char *text : c.texts)
            if (status->GetTextExtent(wxString::FromUTF8(text)).x > status->GetTextExtent(wxString::FromUTF8(widest)).x)
                widest = text;
        event(commGlobal.ship.*c.record, false, widest);
    }
    tick();
    // A text of the record's size that needs three lines at this width:
    // "W", a word that fills a line, "W". The row grows to show it whole.
    const StatusTexts &cpa = kStatusTexts[4];
    wxStaticText *status = ctl<wxStaticText>(cpa.status);
    const int room = status->GetClientSize().x;
    std::string fill = "W";
    while (status->GetTextExtent(fill + "W").x <= room) fill += "W";
    const std::string three = "W " + fill + " W";
    ASSERT_LT(three.size(), sizeof(ship_alarm_st::text)) << "a line holds " << fill.size() << " W";
    const int rows = status->GetSize().y;
    event(commGlobal.ship.*cpa.record, false, three.c_str());
    tick();
    ASSERT_TRUE(vt_test::pump_until([&] { return status->GetSize().y > rows; })) << "the row did not grow";
    EXPECT_EQ(2, status->GetLabel().Freq('\n')) << status->GetLabel();
    checkStatusShown(frame, cpa, three.c_str());
    EXPECT_GT(status->GetSize().y, rows);
    for (const StatusTexts &c : kStatusTexts)
        if (&c != &cpa) checkStatusShown(frame, c, (commGlobal.ship.*c.record).text);
    vt_test::pump_for(200);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage shot = commTestWindowImage(frame);
    ASSERT_TRUE(shot.IsOk());
    EXPECT_TRUE(shot.SaveFile("alarm_status_texts_narrowest.png", wxBITMAP_TYPE_PNG));

    // A text of one line again moves nothing while the window is shown.
    // Closed, the row shrinks back: opened again, the window has its
    // laid-out size and the row is as high as it was at first.
    const int grownRow = status->GetSize().y;
    EXPECT_EQ(least, frame->GetSize()) << "the pages' spare room takes the third line";
    event(commGlobal.ship.*cpa.record, false, "No AIS vessels");
    tick();
    vt_test::pump_for(200);
    EXPECT_EQ(least, frame->GetSize());
    EXPECT_EQ(grownRow, status->GetSize().y) << "the row jumped while shown";
    frame->Close();
    ASSERT_TRUE(vt_test::pump_until([&] { return !frame->IsShownOnScreen(); }));
    frame->Show();
    ASSERT_TRUE(vt_test::pump_until([&] { return frame->IsShownOnScreen(); }));
    vt_test::pump_for(200);
    EXPECT_EQ(least, frame->GetSize());
    EXPECT_EQ(rows, status->GetSize().y);
    checkStatusShown(frame, cpa, "No AIS vessels");
}

}  // namespace
