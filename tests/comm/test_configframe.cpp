// The settings window on a private X server (it registers the global hot
// keys): opened by command 5015 once, remembering its page, saving the
// configuration when it closes by the close box or Ctrl+W; the View and Data
// controls write their fields, the notices and questions come before the
// change, the autopilot notice is accepted once; screenshots of each page.
#include "own_xserver.h"
#include "gui_test_util.h"
#include "wx_test_env.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "comm/alarmframe.h"
#include "comm/commconfig.h"
#include "comm/commdialogs.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commhotkeys.h"
#include "comm/configframe.h"
#include "comm/dialframe.h"
#include "gps/nmead.h"
#include "s57/palette.h"
#include "tests/comm/alarm_test_util.h"
#include "tests/comm/comm_test_util.h"
#include "tests/gps/port_test_util.h"
#include "ui/ui_data.h"

using vt_test::pump;
using vt_test::pump_for;
using vt_test::pump_until;

namespace {

// Answers every modal dialog without showing it, and keeps what was asked.
class Answers : public wxModalDialogHook {
public:
    // Registration lasts as long as the object does, so a test declares one as a local and dialogs
    // behave normally again once it goes out of scope.
    explicit Answers(std::function<int(wxDialog *)> answer) : answer_(std::move(answer)) { Register(); }
    ~Answers() override { Unregister(); }
    // For a dialog that is not a message box, caption holds the window title, text stays empty and
    // style stays 0.
    struct Asked {
        std::string caption, text;
        long style;
    };
    std::vector<Asked> asked;

protected:
    // wxWidgets calls this from ShowModal before the dialog appears. A result other than wxID_NONE
    // becomes the return value of ShowModal and the dialog is not shown, so the test does not
    // block waiting for a user. The request is recorded before the callback runs.
    int Enter(wxDialog *dlg) override {
        Asked a{dlg->GetTitle().utf8_string(), "", 0};
        if (auto *box = dynamic_cast<wxMessageDialogBase *>(dlg)) {
            a.caption = box->GetCaption().utf8_string();
            a.text = box->GetMessage().utf8_string();
            a.style = box->GetMessageDialogStyle();
        }
        asked.push_back(a);
        return answer_(dlg);
    }
    // The base class requires this method. It has nothing to undo, since a dialog answered in
    // Enter is not shown.
    void Exit(wxDialog *) override {}

private:
    // Returns the button id that the code which opened the dialog will see. It runs while that
    // code is still waiting, so a test can use it to sample state at the moment of the question.
    std::function<int(wxDialog *)> answer_;
};

// Kept at file scope because saveToDir takes no arguments and has no other way to learn the
// current test's directory.
std::string g_dir;
int g_saves = 0;
// Counts the call before writing, so g_saves tells how many saves were requested whether or not
// the write succeeded.
int saveToDir() {
    g_saves++;
    return commConfigSave(g_dir.c_str());
}

// Each test gets zeroed global state, a fresh directory for the saved file and a new event frame.
// The helpers below drive the settings window through the events a user would cause, and the tests
// then read commGlobal directly.
class Settings : public testing::Test {
protected:
    static void SetUpTestSuite() { alarm_test::resourcesUp(); }
    static void TearDownTestSuite() { alarm_test::resourcesDown(); }

    void SetUp() override {
        comm_global_st &g = commGlobal;
        // Must come before the init calls below, which build on the zeroed structure. Without it,
        // flags and pointers from the previous test would leak into the next one.
        memset(static_cast<void *>(&g), 0, sizeof g);
        nmeaInit(&g.portmgr, &g.conf);
        shipInit(&g.ship, &g.conf);
        // Matches palette_index, which the memset has just set to 0.
        g.palette = PalettesVTR.pal[0];
        // Five ticks make a second, so this is a period of 5 seconds.
        g.cycle_ticks = 25;
        g_dir = vt_test::mkdtemp_dir();
        // A failure here skips the test body, but TearDown still runs, with event_frame still null
        // from the memset.
        ASSERT_FALSE(g_dir.empty());
        g_saves = 0;
        g.save_config = saveToDir;
        // This static member outlives the windows, so a page remembered by an earlier test would
        // otherwise decide where the next one opens.
        configFrame::lastBookSelection = 0;
        frame = new commEventFrame();
        g.event_frame = frame;
    }
    void TearDown() override {
        commHotKeysFree(false);
        comm_global_st &g = commGlobal;
        // Cleared before the windows are finished, so nothing closing from here on can save
        // through this pointer into the directory about to be removed.
        g.save_config = nullptr;
        // Null when SetUp stopped before creating the frame.
        if (g.event_frame) g.event_frame->Finish();
        // wxWidgets deletes top-level windows from the event loop, not inside the call that closes
        // them. Waiting for the list to empty keeps windows from outliving the port and ship state
        // freed below.
        pump_until([] { return wxTopLevelWindows.empty(); });
        nmeaCleanup(&g.portmgr, &g.conf);
        shipFree(&g.ship);
        vt_test::rm_tree(g_dir);
    }

    // Sends the menu command straight to the event frame, then looks the window up with Find, so
    // it returns the existing window as well as a new one. The result is null when the command
    // produced no window, which is why callers assert on it.
    configFrame *open() {
        wxCommandEvent cmd(wxEVT_MENU, ID_COMM_CONFIG);
        frame->GetEventHandler()->ProcessEvent(cmd);
        configFrame *f = configFrame::Find(frame);
        if (f) pump_until([f] { return f->IsShownOnScreen(); });
        return f;
    }
    // The pointer must not be used after this call. Find returning null marks the window as gone
    // for the shell, and the last pump handles events still waiting.
    void closeAndWait(configFrame *f) {
        f->Close();
        pump_until([this] { return configFrame::Find(frame) == nullptr; });
        pump();
    }
    // Walks the children itself because Find returns a single window and could not reveal a
    // duplicate.
    int settingsWindows() const {
        int n = 0;
        for (wxWindow *w : frame->GetChildren())
            if (w->GetId() == ID_CONFIG_FRAME && wxDynamicCast(w, configFrame)) n++;
        return n;
    }
    static wxNotebook *book(configFrame *f) { return wxDynamicCast(f->FindWindow(ID_CONF_BOOK), wxNotebook); }
    // Searches below the notebook, on hidden pages too, so a test need not select a page first.
    // The result is null when the id is missing or belongs to another class.
    template <class T> static T *ctl(configFrame *f, int id) {
        return wxDynamicCast(book(f)->FindWindow(id), T);
    }
    // What the user does: the control changes, then its event goes out.
    template <class T, class Event = wxCommandEvent>
    static void act(configFrame *f, int id, wxEventType type, int value) {
        // The assertion leaves this helper only. The calling test carries on, with the failure
        // recorded under the control's id.
        T *c = ctl<T>(f, id);
        ASSERT_NE(c, nullptr) << id;
        if constexpr (std::is_same_v<T, wxChoice>) {
            // An index outside the list leaves the selection alone, but the event below still
            // carries it. Tests use this to check how a handler treats a bad index, such as 7 for
            // the distance unit.
            if (value >= 0 && value < (int)c->GetCount()) c->SetSelection(value);
        } else if constexpr (!std::is_same_v<T, wxButton>) {
            // Setting the value from code sends no command event, so the one built below is what
            // makes the handler run.
            c->SetValue(value);
        }
        Event e(type, id);
        e.SetEventObject(c);
        e.SetInt(value);
        // Handlers have run by the time this returns, so a test can check the written field on its
        // next line.
        c->GetEventHandler()->ProcessEvent(e);
    }
    static void choose(configFrame *f, int id, int item) { act<wxChoice>(f, id, wxEVT_CHOICE, item); }
    static void tick(configFrame *f, int id, bool on) { act<wxCheckBox>(f, id, wxEVT_CHECKBOX, on); }
    static void slide(configFrame *f, int id, int value) { act<wxSlider>(f, id, wxEVT_SLIDER, value); }
    static void spin(configFrame *f, int id, int value) {
        // A handler for wxEVT_SPINCTRL receives a wxSpinEvent, so the default wxCommandEvent would
        // be the wrong type here.
        act<wxSpinCtrl, wxSpinEvent>(f, id, wxEVT_SPINCTRL, value);
    }
    static void press(configFrame *f, int id) { act<wxButton>(f, id, wxEVT_BUTTON, 0); }
    // Reads the flag word anew on each call, so it can be used before, during and after a change.
    static uint32_t nf() { return nmeaFlagsGet(&commGlobal.conf); }
    std::string savedFile() const { return g_dir + "/" COMM_CONF_FILE; }

    // Not deleted by the fixture: TearDown ends it through Finish, and wxWidgets then destroys the
    // window.
    commEventFrame *frame = nullptr;
};

// Covers the life of the window: a second command finds the first window, closing stores the page
// and hiding does not, and a command straight after a close still works.
TEST_F(Settings, OneWindowOnPortsThatRemembersItsPageWhenClosed) {
    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    // The second command must return the same pointer, which shows that it reused the window.
    EXPECT_EQ(open(), f);
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_TRUE(f->IsShown());
    EXPECT_EQ(f->GetTitle(), "Vantrel Configuration");
    EXPECT_EQ(f->GetParent(), frame);
    EXPECT_FALSE(f->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(mxWindowIsOnTop(f)) << "brought forward, not floating";

    wxNotebook *nb = book(f);
    ASSERT_NE(nb, nullptr);
    // Fatal, because the loop below indexes four pages.
    ASSERT_EQ(nb->GetPageCount(), 4u);
    const char *titles[4] = {"Ports", "Instruments", "View", "Data"};
    const int pages[4] = {ID_CONF_PORTS_PAGE, ID_CONF_DIALS_PAGE, ID_CONF_VIEW_PAGE, ID_CONF_DATA_PAGE};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(nb->GetPageText(i), titles[i]);
        EXPECT_EQ(nb->GetPage(i)->GetId(), pages[i]);
    }
    EXPECT_EQ(nb->GetSelection(), 0);
    // The port list and the layout editor sit on their pages under their ids.
    ASSERT_NE(nb->GetPage(0)->FindWindow(ID_PORT_LIST), nullptr);
    ASSERT_NE(nb->GetPage(1)->FindWindow(ID_DIAL_EDITOR), nullptr);
    // A width above zero shows that the list was laid out and not merely created.
    EXPECT_GT(nb->GetPage(0)->FindWindow(ID_PORT_LIST)->GetSize().x, 0);

    // Showing a shown window keeps its page; hiding stores nothing.
    nb->SetSelection(3);
    f->Show(true);
    EXPECT_EQ(nb->GetSelection(), 3);
    f->Show(false);
    // Page 3 is selected at this point, so a stored 0 proves that hiding did not record it.
    EXPECT_EQ(configFrame::lastBookSelection, 0);
    f->Show(true);
    EXPECT_EQ(nb->GetSelection(), 0) << "shown again: the remembered page";

    nb->SetSelection(2);
    // Closing is what records the page, here 2.
    closeAndWait(f);
    EXPECT_EQ(settingsWindows(), 0);
    configFrame *again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(book(again)->GetSelection(), 2) << "reopened on View";
    EXPECT_EQ(settingsWindows(), 1);

    // The command right after a close, before the closed window is deleted,
    // still gives a window.
    again->Close();
    configFrame *third = open();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, again);
    EXPECT_TRUE(third->IsShown());
}

TEST_F(Settings, CloseBoxAndCtrlWBothRewriteTheConfigurationFile) {
    // g_saves is not reset between the rounds, so the expected counts run on: 0 then 1 for the
    // close box, 1 then 2 for the key.
    for (bool by_key : {false, true}) {
        SCOPED_TRACE(by_key ? "Ctrl+W" : "close box");
        // With the old file gone, the value read at the end of the round must have been written in
        // that round.
        unlink(savedFile().c_str());
        configFrame *f = open();
        ASSERT_NE(f, nullptr);
        choose(f, ID_CCONF_PALETTE, by_key ? 3 : 1);
        // Picking a colour scheme does not save by itself. The count rises when the window closes.
        EXPECT_EQ(g_saves, by_key ? 1 : 0);
        if (by_key) {
            ASSERT_NE(f->GetAcceleratorTable(), nullptr);
            wxKeyEvent key(wxEVT_KEY_DOWN);
            key.m_keyCode = 'W';
            key.m_controlDown = true;
            // The table is asked directly which command Ctrl+W stands for, and that command is
            // then sent as a menu event. This tests the key binding without depending on keyboard
            // focus.
            int cmd = f->GetAcceleratorTable()->GetCommand(key);
            EXPECT_EQ(cmd, ID_COMM_CLOSE);
            wxCommandEvent menu(wxEVT_MENU, cmd);
            f->GetEventHandler()->ProcessEvent(menu);
            pump_until([this] { return configFrame::Find(frame) == nullptr; });
        } else {
            closeAndWait(f);
        }
        EXPECT_EQ(configFrame::Find(frame), nullptr);
        EXPECT_EQ(g_saves, by_key ? 2 : 1);
        // The file holds the palette index, not the list position: item 1 is saved as 3 and item 3
        // as 2.
        EXPECT_EQ(vt_test::saved_key(savedFile(), "PA"), by_key ? "2" : "3");
    }
}

// A control's setting and the field it lands in.
struct Case {
    // Printed when a check fails, to tell apart rows that share a control.
    const char *what;
    int id;
    // A list position for a choice, a position for a slider, and 0 or 1 for a check box.
    int value;
    // A function and not a stored value, because the field has to be read after the control's
    // event has been handled.
    std::function<int32_t()> field;
    // The stored code often differs from the list position. Depth item 0, Feet, is stored as 2,
    // and item 1, Meters, as 1.
    int32_t expected;
};

TEST_F(Settings, EveryControlWritesItsFieldAndShowsItAgainWhenReopened) {
    comm_global_st &g = commGlobal;
    // Turns a pointer to a member of the configuration into a reader for that field.
    auto conf = [](int32_t nmea_conf_st::*f) { return [f] { return commGlobal.conf.*f; }; };
    // Yields the masked bit itself, so a set flag compares equal to its own constant and a clear
    // one to 0.
    auto flag = [](uint32_t bit) { return [bit] { return (int32_t)(commGlobal.display_flags & bit); }; };
    // Row order matters where a control appears more than once, because the last row decides what
    // the reopened window must show. Speed ends on Knots and the colour scheme on Day (White), and
    // later checks rely on both.
    const std::vector<Case> choices = {
        {"Depth Feet", ID_CUNITS_DEPTH, 0, conf(&nmea_conf_st::depth_unit), 2},
        {"Depth Meters", ID_CUNITS_DEPTH, 1, conf(&nmea_conf_st::depth_unit), 1},
        {"Height Feet", ID_CUNITS_HEIGHT, 0, conf(&nmea_conf_st::height_unit), 5},
        {"Height Meters", ID_CUNITS_HEIGHT, 1, conf(&nmea_conf_st::height_unit), 4},
        {"Distance Kilometers", ID_CUNITS_DISTANCE, 2, conf(&nmea_conf_st::dist_unit), 3},
        {"Speed MPH", ID_CUNITS_SPEED, 1, conf(&nmea_conf_st::speed_unit), 2},
        {"Speed Km/h", ID_CUNITS_SPEED, 2, conf(&nmea_conf_st::speed_unit), 1},
        {"Speed M/sec", ID_CUNITS_SPEED, 3, conf(&nmea_conf_st::speed_unit), 4},
        {"Speed Knots", ID_CUNITS_SPEED, 0, conf(&nmea_conf_st::speed_unit), 3},
        {"Position DMS", ID_CUNITS_LL, 2, conf(&nmea_conf_st::pos_format), 3},
        {"Clock 24HR", ID_CUNITS_CLOCK, 1, conf(&nmea_conf_st::clock_format), 2},
        {"Temp Fahrenheit", ID_CUNITS_TEMP, 0, conf(&nmea_conf_st::temp_unit), 2},
        {"Course Magnetic", ID_CUNITS_COMPASS, 1, conf(&nmea_conf_st::course_ref), 2},
        {"Night (Blue)", ID_CCONF_PALETTE, 2, [] { return commGlobal.palette_index; }, 1},
        {"Night (Red)", ID_CCONF_PALETTE, 3, [] { return commGlobal.palette_index; }, 2},
        {"Day (White)", ID_CCONF_PALETTE, 1, [] { return commGlobal.palette_index; }, 3},
        {"Hot keys Ctrl+Alt", ID_CCONF_KEYMODS, 3, [] { return commGlobal.hotkey_mods; }, 3},
        {"Time from OS", ID_CDATA_CLOCKSOURCE, 1, [] { return (int32_t)(nf() & OPT_TIME_FROM_NMEA); }, 0},
        {"Waypoints incl. GC", ID_NMEAOUT_WPT, 1, [] { return (int32_t)(nf() & 0x30); }, 0x10},
    };
    const std::vector<Case> sliders = {
        {"Digit weight", ID_CCONF_DWEIGHT, 2, [] { return commGlobal.digit_weight; }, 2},
        {"Course damping max", ID_DAMPEN_COG, 6, conf(&nmea_conf_st::damp_course), 6},
        {"Heading damping", ID_DAMPEN_HDG, 3, conf(&nmea_conf_st::damp_heading), 3},
        {"Wind damping off", ID_DAMPEN_WIND, 0, conf(&nmea_conf_st::damp_wind), 0},
    };
    // The first three flags mean "do not", so clearing the box sets the bit. The last two are set
    // by ticking.
    const std::vector<Case> boxes = {
        {"LCD bars off", ID_CCONF_DDBARS, 0, flag(DF_NO_UNLIT_SEGMENTS), DF_NO_UNLIT_SEGMENTS},
        {"Ship outline off", ID_CCONF_ADSHIP, 0, flag(DF_NO_SHIP_OUTLINE), DF_NO_SHIP_OUTLINE},
        {"Blinking colon off", ID_CCONF_DDBLINK, 0, flag(DF_NO_COLON_BLINK), DF_NO_COLON_BLINK},
        {"Cycle on", ID_CCONF_CYCLE, 1, flag(DF_CYCLE_WINDOWS), DF_CYCLE_WINDOWS},
        {"Send route on", ID_NMEAOUT_WPL, 1, [] { return (int32_t)(nf() & OPT_SEND_ROUTE); }, OPT_SEND_ROUTE},
    };
    // Two rows expect 0, wind damping off and time from the OS. Starting both fields away from 0
    // makes those checks prove a change.
    g.conf.damp_wind = 4;
    nmeaFlagsSet(&g.conf, OPT_TIME_FROM_NMEA, 1);

    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    for (const Case &c : choices) {
        choose(f, c.id, c.value);
        EXPECT_EQ(c.field(), c.expected) << c.what;
    }
    // The last scheme picked was item 1, which sets index 3.
    EXPECT_EQ(g.palette, PalettesVTR.pal[3]) << "the palette follows its index";
    for (const Case &c : sliders) {
        slide(f, c.id, c.value);
        EXPECT_EQ(c.field(), c.expected) << c.what;
    }
    for (const Case &c : boxes) {
        tick(f, c.id, c.value != 0);
        EXPECT_EQ(c.field(), c.expected) << c.what;
    }
    spin(f, ID_CCONF_CYCLE_SEC, 7);
    // 7 seconds at five ticks a second gives 35.
    EXPECT_EQ(g.cycle_ticks, 35);
    // Items outside a list: distance and speed keep their code.
    choose(f, ID_CUNITS_DISTANCE, 7);
    // Still 3 from the Kilometers row, since the handler ignored position 7.
    EXPECT_EQ(g.conf.dist_unit, 3);
    choose(f, ID_CUNITS_SPEED, -1);
    EXPECT_EQ(g.conf.speed_unit, 3);
    // The controls go away with the window, so whatever the next one shows must have been kept
    // outside them.
    closeAndWait(f);

    // The new window shows what was set.
    f = open();
    ASSERT_NE(f, nullptr);
    for (const Case &c : choices) {
        // The last pick of each control is the one shown.
        int shown = ctl<wxChoice>(f, c.id)->GetSelection();
        // Scans all rows and keeps the last value for this id. For speed the picks are 1, 2, 3 and
        // 0, so each of the four speed rows expects 0.
        int last = -1;
        for (const Case &d : choices)
            if (d.id == c.id) last = d.value;
        EXPECT_EQ(shown, last) << c.what;
    }
    EXPECT_EQ(ctl<wxChoice>(f, ID_CCONF_PALETTE)->GetStringSelection(), "Day (White)");
    EXPECT_EQ(ctl<wxChoice>(f, ID_CUNITS_SPEED)->GetStringSelection(), "Knots");
    for (const Case &c : sliders) EXPECT_EQ(ctl<wxSlider>(f, c.id)->GetValue(), c.value) << c.what;
    for (const Case &c : boxes) EXPECT_EQ(ctl<wxCheckBox>(f, c.id)->GetValue(), c.value != 0) << c.what;
    EXPECT_EQ(ctl<wxSpinCtrl>(f, ID_CCONF_CYCLE_SEC)->GetValue(), 7);
    EXPECT_FALSE(ctl<wxChoice>(f, ID_NMEAOUT_WPT)->IsEnabled()) << "no autopilot output";
    EXPECT_EQ(ctl<wxChoice>(f, ID_NMEAOUT_WPT)->GetSelection(), 1) << "disabled, still showing the mode";
}

// Starts from stored values that no control can show exactly, and checks that filling the controls
// neither asks a question nor writes the substitute back.
TEST_F(Settings, LoadedFromTheConfigurationWithoutRunningAnyHandler) {
    comm_global_st &g = commGlobal;
    g.conf.depth_unit = 7;    // no item: the first
    g.conf.pos_format = 9;    // no item: the middle one
    g.conf.speed_unit = 4;
    g.palette_index = 2;
    g.hotkey_mods = 9;        // no pair: Shift+Alt
    g.cycle_ticks = 700 * 5;  // above the spin control's range
    g.display_flags = DF_NO_UNLIT_SEGMENTS | DF_CYCLE_WINDOWS;
    nmeaFlagsSet(&g.conf, OPT_TRUEWIND_SOG | OPT_WPT_FIXED | OPT_SEND_AUTOPILOT, 1);
    // Any notice raised while loading would be recorded here instead of blocking the test.
    Answers answers([](wxDialog *) { return wxID_OK; });

    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ctl<wxChoice>(f, ID_CUNITS_DEPTH)->GetSelection(), 0);
    EXPECT_EQ(ctl<wxChoice>(f, ID_CUNITS_LL)->GetSelection(), 1);
    EXPECT_EQ(ctl<wxChoice>(f, ID_CUNITS_SPEED)->GetStringSelection(), "M/sec");
    EXPECT_EQ(ctl<wxChoice>(f, ID_CCONF_PALETTE)->GetStringSelection(), "Night (Red)");
    EXPECT_EQ(ctl<wxChoice>(f, ID_CCONF_KEYMODS)->GetCount(), 6u);
    EXPECT_EQ(ctl<wxChoice>(f, ID_CCONF_KEYMODS)->GetStringSelection(), "Shift+Alt");
    // 3500 ticks are 700 seconds, and the control stops at 600.
    EXPECT_EQ(ctl<wxSpinCtrl>(f, ID_CCONF_CYCLE_SEC)->GetValue(), 600);
    EXPECT_FALSE(ctl<wxCheckBox>(f, ID_CCONF_DDBARS)->GetValue());
    // Ticked because its "do not" bit is absent from display_flags, whereas the LCD bars bit is
    // present.
    EXPECT_TRUE(ctl<wxCheckBox>(f, ID_CCONF_ADSHIP)->GetValue());
    EXPECT_TRUE(ctl<wxCheckBox>(f, ID_CCONF_CYCLE)->GetValue());
    EXPECT_EQ(ctl<wxChoice>(f, ID_CDATA_TRUEWIND)->GetStringSelection(), "SOG/COG");
    EXPECT_EQ(ctl<wxChoice>(f, ID_NMEAOUT_WPT)->GetStringSelection(), "Fixed Waypoint");
    EXPECT_TRUE(ctl<wxCheckBox>(f, ID_NMEAOUT_AP)->GetValue());
    EXPECT_TRUE(ctl<wxChoice>(f, ID_NMEAOUT_WPT)->IsEnabled());
    // Nothing asked, nothing changed: the long period stays until changed.
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(g.cycle_ticks, 3500);
    EXPECT_EQ(g.hotkey_mods, 9);
    // The autopilot box came up ticked from the flags, but that does not count as accepting the
    // notice.
    EXPECT_EQ(g.display_flags & DF_AP_ACCEPTED, 0u);
    closeAndWait(f);
    // The file stores seconds: 3500 ticks divided by 5. The 600 shown by the control was not
    // written back.
    EXPECT_EQ(vt_test::saved_key(savedFile(), "CPS"), "700");
}

TEST_F(Settings, TrueWindKeepsOneBitAndSogCogTellsFirst) {
    // A runtime bit of the engine in the same word stays as it is.
    nmeaFlagsSet(&commGlobal.conf, OPT_TRUEWIND_SOG_HDG | OPT_TRUEWIND_SOG | NMEA_CONF_FORWARD_LINES, 1);
    uint32_t at_notice = 0;
    Answers answers([&](wxDialog *) {
        // Samples the flags while the notice is open, which reveals whether the change came before
        // or after it.
        at_notice = nf();
        return wxID_OK;
    });
    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    // Item 0 comes just before item 2 on purpose: the wind bits are then 0 when the SOG/COG notice
    // opens, and the at_notice check below depends on that.
    const struct {
        int item;
        uint32_t bits;
    } cases[] = {{3, OPT_TRUEWIND_EXTERNAL}, {1, OPT_TRUEWIND_SOG_HDG}, {0, 0}, {2, OPT_TRUEWIND_SOG},
                 {3, OPT_TRUEWIND_EXTERNAL}};
    for (const auto &c : cases) {
        choose(f, ID_CDATA_TRUEWIND, c.item);
        // The mask covers the three wind bits together, so a bit left over from the previous mode
        // fails the comparison.
        EXPECT_EQ(nf() & 0x304, c.bits) << c.item;
        EXPECT_TRUE(nf() & NMEA_CONF_FORWARD_LINES);
    }
    ASSERT_EQ(answers.asked.size(), 1u) << "only SOG/COG tells";
    EXPECT_EQ(answers.asked[0].caption, "Wind Calculation Notice");
    EXPECT_EQ(answers.asked[0].text, mxMsgText("When using this option, \"true\" wind calculation does not use "
                                               "vessel heading.\nIf your vessel course over ground differs from "
                                               "its heading, calculated \"true\" wind will be inaccurate.")
                                         .utf8_string());
    EXPECT_TRUE(answers.asked[0].style & wxICON_INFORMATION);
    EXPECT_EQ(at_notice & 0x304, 0u) << "the bits change after the notice";
    // Picked again while already the mode: told again.
    choose(f, ID_CDATA_TRUEWIND, 2);
    choose(f, ID_CDATA_TRUEWIND, 2);
    // One notice from the loop and two from the repeated picks.
    EXPECT_EQ(answers.asked.size(), 3u);
    choose(f, ID_CDATA_TRUEWIND, 3);
    closeAndWait(f);
    f = open();
    EXPECT_EQ(ctl<wxChoice>(f, ID_CDATA_TRUEWIND)->GetStringSelection(), "External Data");
}

// The two naming bits, 0x10 and 0x20, are expected one at a time or not at all. Picking item 2
// must show its notice while the old mode is still stored.
TEST_F(Settings, FixedWaypointTellsFirstAndNamingBitsExcludeEachOther) {
    uint32_t at_notice = 0;
    Answers answers([&](wxDialog *) {
        at_notice = nf();
        return wxID_OK;
    });
    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    choose(f, ID_NMEAOUT_WPT, 1);
    EXPECT_EQ(nf() & 0x30, 0x10u);
    choose(f, ID_NMEAOUT_WPT, 2);
    EXPECT_EQ(nf() & 0x30, 0x20u);
    // Item 1 gave no notice, so this one belongs to item 2.
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].caption, "AP Output Notice");
    EXPECT_EQ(answers.asked[0].text.find('\n'), std::string::npos);
    // The previous mode was still in place while the notice was open.
    EXPECT_EQ(at_notice & 0x30, 0x10u);
    choose(f, ID_NMEAOUT_WPT, 0);
    EXPECT_EQ(nf() & 0x30, 0u);
}

TEST_F(Settings, SendAutopilotAsksOnceAcceptSetsBothBitsDeclineChangesNothing) {
    comm_global_st &g = commGlobal;
    // Captured by reference below, so changing it later changes the reply to the next notice.
    int answer = ID_LICENSE_DECLINE;
    std::string text, parent_ok;
    // The text and parent are copied out here, while the dialog is certain to exist.
    Answers answers([&](wxDialog *dlg) {
        auto *t = wxDynamicCast(dlg->FindWindow(ID_LICENSE_TEXT), wxTextCtrl);
        text = t ? t->GetValue().utf8_string() : "";
        parent_ok = dlg->GetParent() == frame ? "event frame" : "other";
        return answer;
    });
    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    wxChoice *wpt = ctl<wxChoice>(f, ID_NMEAOUT_WPT);
    EXPECT_FALSE(wpt->IsEnabled());

    // The complete flag word, so that declining can be checked against every bit and not just the
    // autopilot one.
    uint32_t before = nf();
    tick(f, ID_NMEAOUT_AP, true);
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].caption, "Software License Agreement");
    EXPECT_EQ(parent_ok, "event frame");
    std::string expected;
    // Unpacked from the built-in data, so the dialog must show the whole notice, unaltered.
    ASSERT_TRUE(commUncompressText(ap_disc_data, ap_disc_data_len, ap_disc_data_size, &expected));
    EXPECT_EQ(text, expected);
    // Declined: unticked, nothing else changed.
    EXPECT_FALSE(ctl<wxCheckBox>(f, ID_NMEAOUT_AP)->GetValue());
    EXPECT_EQ(nf(), before);
    EXPECT_EQ(g.display_flags & DF_AP_ACCEPTED, 0u);
    EXPECT_FALSE(wpt->IsEnabled());

    answer = ID_LICENSE_ACCEPT;
    // A refusal is not remembered, so this tick asks again and brings the count to 2.
    tick(f, ID_NMEAOUT_AP, true);
    EXPECT_EQ(answers.asked.size(), 2u);
    EXPECT_TRUE(ctl<wxCheckBox>(f, ID_NMEAOUT_AP)->GetValue());
    EXPECT_EQ(g.display_flags & DF_AP_ACCEPTED, DF_AP_ACCEPTED);
    EXPECT_EQ(nf() & OPT_SEND_AUTOPILOT, OPT_SEND_AUTOPILOT);
    EXPECT_TRUE(wpt->IsEnabled());

    // Accepted for good: no more questions either way.
    tick(f, ID_NMEAOUT_AP, false);
    EXPECT_EQ(nf() & OPT_SEND_AUTOPILOT, 0u);
    EXPECT_FALSE(wpt->IsEnabled());
    tick(f, ID_NMEAOUT_AP, true);
    EXPECT_TRUE(wpt->IsEnabled());
    EXPECT_EQ(answers.asked.size(), 2u);
    closeAndWait(f);
    // Acceptance must reach the file, or the question would return after a restart. stoul throws
    // when the key is missing or not a number, which also fails the test.
    EXPECT_EQ(std::stoul(vt_test::saved_key(savedFile(), "CF")) & DF_AP_ACCEPTED, DF_AP_ACCEPTED);
}

// A file with the autopilot output on but the notice never accepted: the
// box shows ticked; declining the notice on the first click switches the
// output off as well, so the box and the engine agree.
TEST_F(Settings, DecliningWithTheOutputOnFromTheFileSwitchesItOff) {
    // The naming mode is set along with the output, to show that declining leaves it alone.
    nmeaFlagsSet(&commGlobal.conf, OPT_SEND_AUTOPILOT | OPT_WPT_ALL_GC, 1);
    Answers answers([](wxDialog *) { return ID_LICENSE_DECLINE; });
    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(ctl<wxCheckBox>(f, ID_NMEAOUT_AP)->GetValue());
    EXPECT_TRUE(ctl<wxChoice>(f, ID_NMEAOUT_WPT)->IsEnabled());
    // Even a click that switches the output off brings up the notice, because acceptance has not
    // been recorded yet.
    tick(f, ID_NMEAOUT_AP, false);
    EXPECT_EQ(answers.asked.size(), 1u);
    EXPECT_FALSE(ctl<wxCheckBox>(f, ID_NMEAOUT_AP)->GetValue());
    EXPECT_EQ(nf() & OPT_SEND_AUTOPILOT, 0u) << "APB and RMB are no longer sent";
    EXPECT_FALSE(ctl<wxChoice>(f, ID_NMEAOUT_WPT)->IsEnabled());
    EXPECT_EQ(nf() & OPT_WPT_ALL_GC, OPT_WPT_ALL_GC) << "the naming mode stays";
    EXPECT_EQ(commGlobal.display_flags & DF_AP_ACCEPTED, 0u);
}

// The notice is built in as packed data with its unpacked length. Both are compared with the
// source text, so editing the text without regenerating the data fails here.
TEST_F(Settings, TheNoticeTextIsOurSourceText) {
    // The source tree comes from the build, so the test holds however the compiler names this file.
    std::string source = vt_test::read_file(std::string(VT_SOURCE_ROOT) + "/ui/ap_notice.txt");
    ASSERT_FALSE(source.empty());
    std::string text;
    ASSERT_TRUE(commUncompressText(ap_disc_data, ap_disc_data_len, ap_disc_data_size, &text));
    EXPECT_EQ(text, source);
    EXPECT_EQ((long)source.size(), ap_disc_data_size);
}

TEST_F(Settings, OdometerResetAsksAndZeroesUnderTheShipMutex) {
    int answer = wxID_NO;
    // Starts as true so that the check below also fails if the question was never asked.
    bool held_while_asking = true;
    Answers answers([&](wxDialog *) {
        // Holding the ship mutex while a dialog waits would block any other thread that needs the
        // ship data until the user answered.
        held_while_asking = shipLockHeld(&commGlobal.ship);
        return answer;
    });
    commGlobal.ship.odometer = 1234.5;
    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    press(f, ID_ODO_RESET);
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].caption, "Odometer Reset");
    EXPECT_EQ(answers.asked[0].text, "Confirm Odometer Reset?");
    EXPECT_TRUE(answers.asked[0].style & wxYES_NO);
    EXPECT_FALSE(held_while_asking);
    // Answering No leaves the value exactly as it was.
    EXPECT_EQ(commGlobal.ship.odometer, 1234.5);
    answer = wxID_YES;
    press(f, ID_ODO_RESET);
    EXPECT_EQ(commGlobal.ship.odometer, 0.0);
    // The lock taken for the reset has been released again.
    EXPECT_FALSE(shipLockHeld(&commGlobal.ship));
}

// xdotool's names of the six modifier pairs, in list order.
const char *const kPairs[6] = {"shift+alt", "shift+ctrl", "shift+super", "alt+ctrl", "ctrl+super", "alt+super"};

TEST_F(Settings, EachModifierPairReRegistersTheTwelveHotKeys) {
    commHotKeysInit();
    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    for (int pair = 0; pair < 6; pair++) {
        choose(f, ID_CCONF_KEYMODS, pair);
        EXPECT_EQ(commGlobal.hotkey_mods, pair);
        // Checked right after the pick, so registration has to happen inside the choice handler.
        for (int k = 0; k < COMM_HOTKEYS; k++) EXPECT_TRUE(commHotKeyRegistered(k)) << pair << " " << k;
        // Hot key A (the alarm window) with the new pair reaches the shell.
        uint64_t before = commHotKeyPresses(10);
        std::string cmd = std::string("xdotool key ") + kPairs[pair] + "+a";
        ASSERT_EQ(system(cmd.c_str()), 0);
        // The press arrives through the event loop, so it has to be waited for.
        EXPECT_TRUE(pump_until([&] { return commHotKeyPresses(10) > before; })) << kPairs[pair];
    }

    // Picking the pair in use registers again: a key another client held at
    // the first pick is taken at the second, after the client let it go.
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    KeyCode five = XKeysymToKeycode(other, XK_5);
    // Moves the application off pair 3 and then drops its grabs, which leaves that combination
    // free for the other client to take.
    choose(f, ID_CCONF_KEYMODS, 0);
    commHotKeysFree(false);
    XGrabKey(other, five, commHotKeyModMask(3), DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests. Without the sync, the application might try its own grab before the
    // server had seen this one.
    XSync(other, False);
    choose(f, ID_CCONF_KEYMODS, 3);
    // Hot key 5 is the digit 5, which the other client holds with this pair.
    EXPECT_FALSE(commHotKeyRegistered(5));
    XUngrabKey(other, five, commHotKeyModMask(3), DefaultRootWindow(other));
    XSync(other, False);
    // The pair has not changed since the last pick, so a handler that skipped equal values would
    // leave the key unregistered.
    choose(f, ID_CCONF_KEYMODS, 3);
    EXPECT_TRUE(commHotKeyRegistered(5));
    XCloseDisplay(other);

    // An index beyond the six pairs changes nothing.
    choose(f, ID_CCONF_KEYMODS, 6);
    EXPECT_EQ(commGlobal.hotkey_mods, 3);
    for (int k = 0; k < COMM_HOTKEYS; k++) EXPECT_TRUE(commHotKeyRegistered(k)) << k;
}

TEST_F(Settings, LookChangesRepaintTheInstrumentWindows) {
    dialAddFrame();
    // Fatal, because the next line takes the first entry of the array.
    ASSERT_EQ(commGlobal.dial_frame_count, 1);
    dialFrame *panel = commGlobal.dial_frames[0];
    ASSERT_TRUE(pump_until([panel] { return panel->IsShownOnScreen(); }));
    int paints = 0;
    panel->pane->Bind(wxEVT_PAINT, [&](wxPaintEvent &e) {
        paints++;
        // Skip passes the event on to the pane's own handler, so the window is still drawn while
        // paints are counted.
        e.Skip();
    });
    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    pump();
    const struct {
        const char *what;
        std::function<void()> act;
    } looks[] = {{"scheme", [&] { choose(f, ID_CCONF_PALETTE, 3); }},
                 {"digit weight", [&] { slide(f, ID_CCONF_DWEIGHT, 3); }},
                 {"LCD bars", [&] { tick(f, ID_CCONF_DDBARS, false); }},
                 {"ship outline", [&] { tick(f, ID_CCONF_ADSHIP, false); }}};
    for (const auto &l : looks) {
        // Lets repaints that are already queued finish, so that the count below rises because of
        // this change.
        pump();
        int before = paints;
        l.act();
        EXPECT_TRUE(pump_until([&] { return paints > before; })) << l.what;
    }
}

// The alarm window follows the colour scheme and the position format; its
// controls are looked up from the alarm window (ids repeat across windows).
TEST_F(Settings, SchemeAndPositionFormatReachTheAlarmWindow) {
    comm_global_st &g = commGlobal;
    g.conf.pos_format = 1;
    g.conf.anchor_lat = 54.5;
    g.conf.anchor_lon = 10.25;
    g.conf.alarm_flags = 0x4;  // the anchor alarm on: its position is shown
    auto *alarms = new alarmFrame(frame, ID_ALARM_FRAME, "Alarms");
    // Returns the raw pixels of an icon, three bytes each, so two drawings can be compared as
    // strings. An empty string means there was no icon.
    auto icon = [alarms] {
        auto *b = wxDynamicCast(alarms->FindWindow(ID_DEPTH_ICON), wxStaticBitmap);
        wxImage img = b ? b->GetBitmap().ConvertToImage() : wxImage();
        return img.IsOk() ? std::string(reinterpret_cast<const char *>(img.GetData()),
                                        (size_t)img.GetWidth() * img.GetHeight() * 3)
                          : std::string();
    };
    auto lat = [alarms] {
        auto *t = wxDynamicCast(alarms->FindWindow(ID_LIM_ANCHOR_LAT), wxTextCtrl);
        return t ? t->GetValue().utf8_string() : std::string("(none)");
    };
    std::string day = icon(), decimal = lat();
    // Without this, a missing icon would make the later inequality check meaningless.
    ASSERT_FALSE(day.empty());
    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    choose(f, ID_CCONF_PALETTE, 3);
    EXPECT_NE(icon(), day) << "info icons drawn in the night scheme";
    choose(f, ID_CUNITS_LL, 1);
    EXPECT_EQ(g.conf.pos_format, 2);
    EXPECT_NE(lat(), decimal);
    // 54.5 degrees is 54 degrees 30 minutes, so the new format has to contain 30.
    EXPECT_NE(lat().find("30"), std::string::npos) << lat();
}

TEST_F(Settings, ScreenshotsOfEveryPage) {
    // Values other than zero, so the pictures show the controls away from their first positions.
    commGlobal.conf.speed_unit = 3;
    commGlobal.conf.damp_course = 2;
    commGlobal.conf.damp_wind = 5;
    const char *names[4] = {"settings_ports.png", "settings_instruments.png", "settings_view.png",
                            "settings_data.png"};
    // Saving PNG needs this handler. The check avoids adding a second one when an earlier test has
    // already done so, and wxWidgets takes ownership of it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    for (int page = 0; page < 4; page++) {
        // Each page in a window of its own, opened on it.
        configFrame::lastBookSelection = page;
        configFrame *f = open();
        ASSERT_NE(f, nullptr);
        f->Move(0, 0);
        EXPECT_EQ(book(f)->GetSelection(), page);
        // The screen is read back: give the toolkit time to draw.
        pump_for(400);
        // Read from the X server itself: a toolkit screen copy can lag behind.
        wxImage shot = screen_of(f);
        ASSERT_TRUE(shot.IsOk());
        // The name has no directory, so the picture lands in the working directory of the test
        // run.
        EXPECT_TRUE(shot.SaveFile(names[page], wxBITMAP_TYPE_PNG)) << names[page];
        closeAndWait(f);
    }
}


// The settings window and the alarm window open in the middle of the screen,
// not on their parent, the hidden event frame in the corner (no window
// manager here to place them).
TEST_F(Settings, SettingsAndAlarmWindowsOpenCentredOnTheScreen) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    const wxRect screen = wxGetClientDisplayRect();
    auto saveScreen = [&](const char *png) {
        EXPECT_TRUE(screen_area(screen.GetPosition(), screen.GetSize()).SaveFile(png, wxBITMAP_TYPE_PNG)) << png;
    };
    // Compares centres in halves of a pixel and allows one pixel of difference, because an odd
    // remainder cannot be split evenly. A window 601 wide on a screen of 1024 sits at 211, with
    // its centre at 511.5 instead of 512.
    auto centred = [&](wxFrame *w) {
        wxRect r = w->GetScreenRect();
        return std::fabs(r.x + r.width / 2.0 - (screen.x + screen.width / 2.0)) <= 1.0 &&
               std::fabs(r.y + r.height / 2.0 - (screen.y + screen.height / 2.0)) <= 1.0;
    };
    auto expectCentred = [&](wxFrame *w) {
        // Gives the window time to reach its place. The checks below then repeat the comparison,
        // so a failure prints the actual position.
        pump_until([&] { return centred(w); });
        wxRect r = w->GetScreenRect();
        EXPECT_NEAR(r.x + r.width / 2.0, screen.x + screen.width / 2.0, 1.0) << w->GetTitle() << " at " << r.x;
        EXPECT_NEAR(r.y + r.height / 2.0, screen.y + screen.height / 2.0, 1.0) << w->GetTitle() << " at " << r.y;
        // A window larger than the screen could be centred and still stick out at the edges.
        EXPECT_TRUE(screen.Contains(r)) << w->GetTitle();
    };
    // As the shell makes the alarm window at start-up, and shows it by its command.
    auto *alarms = new alarmFrame(frame, ID_ALARM_FRAME, _("Alarms"));
    wxCommandEvent show(wxEVT_MENU, ID_COMM_ALARMS);
    frame->GetEventHandler()->ProcessEvent(show);
    ASSERT_TRUE(pump_until([&] { return alarms->IsShownOnScreen(); }));
    expectCentred(alarms);
    saveScreen("screen_alarm_window.png");
    // Hidden so that it does not appear in the picture of the settings window.
    alarms->Hide();

    configFrame *f = open();
    ASSERT_NE(f, nullptr);
    expectCentred(f);
    saveScreen("screen_settings_window.png");
    // Closed and opened again: still in the middle.
    closeAndWait(f);
    f = open();
    ASSERT_NE(f, nullptr);
    expectCentred(f);
}

} // namespace
