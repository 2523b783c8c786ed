// The window rules, without a display: how a window comes up for each way it
// is brought up and each state of the screen, when a window that floats only
// to come above the application's own goes back, and which offers of the
// keyboard are the sailor's act.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "comm/winpolicy.h"

namespace {

struct PlanCase {
    const char *what;
    win_way_t way;
    win_now_st now;  // floats_itself, own_floats, shown, active, held
    win_plan_st want;
};
void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.what; }

//                                                                   hide   floats keyboard hold
const PlanCase kPlans[] = {
    // Asked for: always at the top with the keyboard; floating of its own or
    // only while the application's own floating windows are on the screen.
    {"settings_with_nothing_of_ours_floating", WIN_ASKED, {false, false, false, false, false}, {false, false, true, false}},
    {"settings_over_a_floating_window_of_ours", WIN_ASKED, {false, true, false, false, false}, {false, true, true, false}},
    {"settings_asked_again_while_active", WIN_ASKED, {false, false, true, true, false}, {false, false, true, false}},
    {"terminal_floats_of_its_own", WIN_ASKED, {true, false, false, false, false}, {false, true, true, false}},
    // The alarm window's hot key or menu item: shown when hidden, put away
    // only when it has the keyboard, and brought up with the keyboard
    // wherever it is on the screen without it: an alarm brought it up, or
    // the sailor clicked it and then back into his terminal (it holds the
    // keyboard off no more), or the keyboard went from it some other way.
    {"alarm_window_hidden_by_its_hot_key", WIN_REACHED, {true, true, false, false, false}, {false, true, true, false}},
    {"alarm_window_with_the_keyboard_by_its_hot_key", WIN_REACHED, {true, false, true, true, false}, {true, false, false, false}},
    {"alarm_window_shown_behind_by_its_hot_key", WIN_REACHED, {true, false, true, false, false}, {false, true, true, false}},
    {"alarm_window_up_by_an_alarm_by_its_hot_key", WIN_REACHED, {true, false, true, false, true}, {false, true, true, false}},
    {"alarm_window_waiting_above_after_a_click_back", WIN_REACHED, {true, true, true, false, false}, {false, true, true, false}},
    {"alarm_window_with_the_keyboard_while_held", WIN_REACHED, {true, false, true, true, true}, {true, false, false, false}},
    // An instrument window's hot key: put away when on the screen, else up
    // on top with the keyboard, as asked for.
    {"instrument_window_hidden_by_its_hot_key", WIN_TOGGLED, {true, false, false, false, false}, {false, true, true, false}},
    {"instrument_window_hidden_while_ours_float", WIN_TOGGLED, {true, true, false, false, false}, {false, true, true, false}},
    {"instrument_window_shown_without_the_keyboard", WIN_TOGGLED, {true, false, true, false, false}, {true, false, false, false}},
    {"instrument_window_shown_with_the_keyboard", WIN_TOGGLED, {true, false, true, true, false}, {true, false, false, false}},
    {"instrument_window_holding_the_keyboard_off", WIN_TOGGLED, {true, false, true, false, true}, {false, true, true, false}},
    // Up by an alarm: above every window, the keyboard left where it is.
    {"alarm_while_the_sailor_types_elsewhere", WIN_ALARM, {true, false, false, false, false}, {false, true, false, true}},
    {"alarm_while_it_has_the_keyboard", WIN_ALARM, {true, false, true, true, false}, {false, true, false, false}},
    {"alarm_with_its_on_top_box_cleared", WIN_ALARM, {false, true, true, false, true}, {false, true, false, true}},
    // Of the application's own (the control window's first show, after a
    // window the sailor works in): in its own layer, the keyboard left where
    // it is.
    {"control_window_after_a_window_asked_for", WIN_UNASKED, {false, false, false, false, false}, {false, false, false, true}},
    {"control_window_while_ours_float", WIN_UNASKED, {false, true, false, false, false}, {false, false, false, true}},
    {"own_floating_window_unasked", WIN_UNASKED, {true, false, false, false, false}, {false, true, false, true}},
    {"unasked_while_it_has_the_keyboard", WIN_UNASKED, {false, false, true, true, false}, {false, false, false, false}},
};

class WinPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(WinPlan, SaysTheLayerBeforeTheRaiseAndWhoGetsTheKeyboard) {
    const PlanCase &c = GetParam();
    const win_plan_st got = winPlan(c.way, c.now);
    EXPECT_EQ(c.want.hide, got.hide);
    if (!got.hide) {
        EXPECT_EQ(c.want.floats, got.floats);
    }
    EXPECT_EQ(c.want.keyboard, got.keyboard);
    EXPECT_EQ(c.want.hold, got.hold);
    EXPECT_FALSE(got.keyboard && got.hold) << "a window both takes and holds off the keyboard";
    EXPECT_FALSE(got.hide && (got.keyboard || got.hold)) << "a window put away takes the keyboard";
}

INSTANTIATE_TEST_SUITE_P(Ways, WinPlan, testing::ValuesIn(kPlans),
                         [](const testing::TestParamInfo<PlanCase> &i) { return std::string(i.param.what); });

// Only a window of the application's own (the control window) holds the
// keyboard off merely while another window has it; one an alarm brought up
// takes it only at the sailor's act on it, whoever has it.
TEST(WinPlan, OnlyAWindowUpOfTheApplicationsOwnTakesTheKeyboardNoWindowHas) {
    for (const PlanCase &c : kPlans) {
        const win_plan_st got = winPlan(c.way, c.now);
        EXPECT_EQ(c.way == WIN_UNASKED, got.yields) << c.what;
    }
}

// Whatever the screen and the window's hold: the alarm window's key or menu
// item puts it away exactly when it is on the screen with the keyboard, and
// otherwise brings it up floating with the keyboard; an instrument window's
// key puts its window away exactly when it is on the screen and does not
// hold the keyboard off.
TEST(WinPlan, TheAlarmWindowIsPutAwayOnlyWithTheKeyboardAnInstrumentWindowWheneverOnTheScreen) {
    for (int bits = 0; bits < 32; bits++) {
        const win_now_st now{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
        const std::string what = "floats_itself " + std::to_string(now.floats_itself) + " own_floats " +
                                 std::to_string(now.own_floats) + " shown " + std::to_string(now.shown) +
                                 " active " + std::to_string(now.active) + " held " + std::to_string(now.held);
        const win_plan_st reached = winPlan(WIN_REACHED, now);
        EXPECT_EQ(now.shown && now.active, reached.hide) << what;
        if (!reached.hide) {
            EXPECT_TRUE(reached.keyboard) << what;
            EXPECT_FALSE(reached.hold) << what;
            EXPECT_EQ(now.floats_itself || now.own_floats, reached.floats) << what;
        }
        const win_plan_st toggled = winPlan(WIN_TOGGLED, now);
        EXPECT_EQ(now.shown && !now.held, toggled.hide) << what;
        if (!toggled.hide) {
            EXPECT_TRUE(toggled.keyboard && !toggled.hold) << what;
        }
    }
}

TEST(WinSinks, OnlyAWindowFloatingToComeAboveOursGoesBackOnceNoneOfOursFloats) {
    EXPECT_TRUE(winSinks(true, false, false));   // the settings window, the alarm window closed
    EXPECT_FALSE(winSinks(true, false, true));   // another of ours still floats
    EXPECT_FALSE(winSinks(true, true, false));   // it floats of its own: the terminal
    EXPECT_FALSE(winSinks(false, false, false)); // ordinary already
}

TEST(WinOffer, IsTheSailorsOnlyForAPressOfTheFirstThreeButtonsOrASwitchKeyAtItsTime) {
    win_acts_st acts;
    EXPECT_FALSE(winOfferIsSailors(&acts, 1000)) << "no act yet";
    winPressSeen(&acts, 1, 1000);
    winPressSeen(&acts, 3, 1200);
    EXPECT_TRUE(winOfferIsSailors(&acts, 1000));
    EXPECT_TRUE(winOfferIsSailors(&acts, 1200));
    EXPECT_FALSE(winOfferIsSailors(&acts, 1100)) << "an offer for another event (a window mapped)";
    // The wheel's buttons, up and down, left and right, are no click.
    for (unsigned wheel = 4; wheel <= 7; wheel++) winPressSeen(&acts, wheel, 2000 + wheel);
    for (unsigned wheel = 4; wheel <= 7; wheel++) EXPECT_FALSE(winOfferIsSailors(&acts, 2000 + wheel)) << wheel;
    // An offer without a time (a window closed elsewhere) is never one.
    winPressSeen(&acts, 2, 0);
    EXPECT_FALSE(winOfferIsSailors(&acts, 0));
    EXPECT_FALSE(winOfferIsSailors(nullptr, 1000));
}

TEST(WinOffer, IsTheSailorsOnlyForAnActAfterTheWindowBeganToHoldTheKeyboardOff) {
    win_acts_st acts;
    EXPECT_EQ(0u, winLastAct(&acts)) << "no act yet";
    winPressSeen(&acts, 1, 1000);  // a click into the settings window
    EXPECT_EQ(1000u, winLastAct(&acts));
    const uint32_t held_after = winLastAct(&acts);  // the alarm window comes up without the keyboard
    EXPECT_FALSE(winOfferIsSailors(&acts, 1000, held_after)) << "the toolkit's request with the click's time";
    winPressSeen(&acts, 4, 1100);  // the wheel is no act
    EXPECT_EQ(1000u, winLastAct(&acts));
    winPressSeen(&acts, 1, 1200);  // a click on the alarm window
    EXPECT_TRUE(winOfferIsSailors(&acts, 1200, held_after));
    EXPECT_EQ(1200u, winLastAct(&acts));
    EXPECT_TRUE(winOfferIsSailors(&acts, 1000)) << "no hold: any act";
    // Across the 32-bit clock's wrap.
    win_acts_st wrap;
    winPressSeen(&wrap, 1, 0xfffffff0u);
    winPressSeen(&wrap, 1, 5);
    EXPECT_EQ(5u, winLastAct(&wrap));
    EXPECT_TRUE(winOfferIsSailors(&wrap, 5, 0xfffffff0u));
    EXPECT_FALSE(winOfferIsSailors(&wrap, 0xfffffff0u, 5));
    EXPECT_EQ(0u, winLastAct(nullptr));
}

TEST(WinOffer, OfTheWindowManagersSwitchIsTheSailorsButNotAKeyTypedElsewhere) {
    struct Key {
        const char *what;
        uint32_t keysym;
        bool pressed, act;
    };
    const Key keys[] = {
        {"Tab pressed (Alt+Tab, Super+Tab)", 0xff09, true, true},
        {"Shift+Tab pressed (Alt+Shift+Tab)", 0xfe20, true, true},
        {"Alt released, ending the switch", 0xffe9, false, true},
        {"right Alt released", 0xffea, false, true},
        {"Super released", 0xffeb, false, true},
        {"Meta released", 0xffe7, false, true},
        {"Alt pressed", 0xffe9, true, false},
        {"Tab released", 0xff09, false, false},
        {"a letter typed", 'a', true, false},
        {"Return typed", 0xff0d, true, false},
        {"Ctrl released (after Ctrl+W in another window)", 0xffe3, false, false},
        {"Escape pressed", 0xff1b, true, false},
    };
    uint32_t time = 5000;
    for (const Key &k : keys) {
        win_acts_st acts;
        winKeySeen(&acts, k.keysym, k.pressed, ++time);
        EXPECT_EQ(k.act, winOfferIsSailors(&acts, time)) << k.what;
    }
}

TEST(WinLaterTime, ComparesServerTimesAcrossTheirWrapAndTakesNoTimeForNone) {
    EXPECT_EQ(2000u, winLaterTime(1000, 2000));
    EXPECT_EQ(2000u, winLaterTime(2000, 1000));
    EXPECT_EQ(1000u, winLaterTime(0, 1000));
    EXPECT_EQ(1000u, winLaterTime(1000, 0));
    EXPECT_EQ(0u, winLaterTime(0, 0));
    // Just after the 32-bit clock wrapped is later than just before it.
    EXPECT_EQ(5u, winLaterTime(0xfffffff0u, 5));
    EXPECT_EQ(5u, winLaterTime(5, 0xfffffff0u));
}

// The keyboard that no window has goes to the first window of ours on the
// screen by its kind: a modal dialog, an instrument window, the control
// window, another window of ours; never to the alarm window, even where it
// is the one window of ours left on the screen: it stays with none.
struct LeftCase {
    const char *what;
    std::vector<win_left_st> windows;
    int takes;  // the index; -1: none
};
void PrintTo(const LeftCase &c, std::ostream *os) { *os << c.what; }

const LeftCase kLeft[] = {
    {"nothing_of_ours", {}, -1},
    {"nothing_of_ours_on_the_screen",
     {{WIN_INSTRUMENT, false}, {WIN_CONTROL, false}, {WIN_OTHER, false}, {WIN_ALARM_WINDOW, false}}, -1},
    {"an_instrument_window_before_the_alarm_window", {{WIN_ALARM_WINDOW, true}, {WIN_INSTRUMENT, true}}, 1},
    {"the_control_window_before_the_alarm_window", {{WIN_ALARM_WINDOW, true}, {WIN_CONTROL, true}}, 1},
    {"an_instrument_window_before_the_control_window", {{WIN_CONTROL, true}, {WIN_INSTRUMENT, true}}, 1},
    {"the_settings_before_the_alarm_window", {{WIN_ALARM_WINDOW, true}, {WIN_OTHER, true}}, 1},
    {"the_control_window_before_the_settings", {{WIN_OTHER, true}, {WIN_CONTROL, true}}, 1},
    {"the_alarm_window_the_only_one_left",
     {{WIN_INSTRUMENT, false}, {WIN_CONTROL, false}, {WIN_ALARM_WINDOW, true}}, -1},
    {"the_alarm_window_alone", {{WIN_ALARM_WINDOW, true}}, -1},
    {"a_modal_dialog_before_the_alarm_window", {{WIN_ALARM_WINDOW, true}, {WIN_MODAL, true}}, 1},
    {"an_iconised_instrument_window_is_passed_over", {{WIN_INSTRUMENT, false}, {WIN_CONTROL, true}}, 1},
    {"the_first_listed_of_a_kind", {{WIN_INSTRUMENT, false}, {WIN_INSTRUMENT, true}, {WIN_INSTRUMENT, true}}, 1},
    {"a_modal_dialog_before_every_other", {{WIN_INSTRUMENT, true}, {WIN_CONTROL, true}, {WIN_MODAL, true}}, 2},
};

class WinTakesTheKeyboard : public testing::TestWithParam<LeftCase> {};

TEST_P(WinTakesTheKeyboard, GoesToTheFirstOfOursOnTheScreenByItsKind) {
    const LeftCase &c = GetParam();
    EXPECT_EQ(c.takes, winTakesTheKeyboard(c.windows.data(), static_cast<int>(c.windows.size())));
}

INSTANTIATE_TEST_SUITE_P(Left, WinTakesTheKeyboard, testing::ValuesIn(kLeft),
                         [](const testing::TestParamInfo<LeftCase> &i) { return std::string(i.param.what); });

} // namespace
