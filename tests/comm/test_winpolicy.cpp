// The window rules, without a display: how a window comes up for each way it
// is brought up and each state of the screen, when a window that floats only
// to come above the application's own goes back, and which offers of the
// keyboard are the sailor's click.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "comm/winpolicy.h"

namespace {

struct PlanCase {
    const char *what;
    win_way_t way;
    bool floats_itself, own_floats, active;
    win_plan_st want;
};
void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.what; }

//                floats raise  keyboard hold
const PlanCase kPlans[] = {
    // Asked for: always at the top with the keyboard; floating of its own or
    // only while the application's own floating windows are on the screen.
    {"settings_with_nothing_of_ours_floating", WIN_ASKED, false, false, false, {false, true, true, false}},
    {"settings_over_a_floating_window_of_ours", WIN_ASKED, false, true, false, {true, true, true, false}},
    {"settings_asked_again_while_active", WIN_ASKED, false, false, true, {false, true, true, false}},
    {"terminal_floats_of_its_own", WIN_ASKED, true, false, false, {true, true, true, false}},
    {"alarm_window_by_its_hot_key", WIN_ASKED, true, true, false, {true, true, true, false}},
    // Up by an alarm: above every window, the keyboard left where it is.
    {"alarm_while_the_sailor_types_elsewhere", WIN_ALARM, true, false, false, {true, true, false, true}},
    {"alarm_while_it_has_the_keyboard", WIN_ALARM, true, false, true, {true, true, false, false}},
    {"alarm_with_its_on_top_box_cleared", WIN_ALARM, false, true, false, {true, true, false, true}},
};

class WinPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(WinPlan, SaysTheLayerBeforeTheRaiseAndWhoGetsTheKeyboard) {
    const PlanCase &c = GetParam();
    const win_plan_st got = winPlan(c.way, c.floats_itself, c.own_floats, c.active);
    EXPECT_EQ(c.want.floats, got.floats);
    EXPECT_EQ(c.want.raise, got.raise);
    EXPECT_EQ(c.want.keyboard, got.keyboard);
    EXPECT_EQ(c.want.hold, got.hold);
    EXPECT_FALSE(got.keyboard && got.hold) << "a window both takes and holds off the keyboard";
}

INSTANTIATE_TEST_SUITE_P(Ways, WinPlan, testing::ValuesIn(kPlans),
                         [](const testing::TestParamInfo<PlanCase> &i) { return std::string(i.param.what); });

TEST(WinSinks, OnlyAWindowFloatingToComeAboveOursGoesBackOnceNoneOfOursFloats) {
    EXPECT_TRUE(winSinks(true, false, false));   // the settings window, the alarm window closed
    EXPECT_FALSE(winSinks(true, false, true));   // another of ours still floats
    EXPECT_FALSE(winSinks(true, true, false));   // it floats of its own: the terminal
    EXPECT_FALSE(winSinks(false, false, false)); // ordinary already
}

TEST(WinOffer, IsAClickOnlyForAPressOfTheFirstThreeButtonsAtItsTime) {
    win_presses_st presses;
    EXPECT_FALSE(winOfferIsClick(&presses, 1000)) << "no press yet";
    winPressSeen(&presses, 1, 1000);
    winPressSeen(&presses, 3, 1200);
    EXPECT_TRUE(winOfferIsClick(&presses, 1000));
    EXPECT_TRUE(winOfferIsClick(&presses, 1200));
    EXPECT_FALSE(winOfferIsClick(&presses, 1100)) << "an offer for another event (a key, a window mapped)";
    // The wheel's buttons, up and down, left and right, are no click.
    for (unsigned wheel = 4; wheel <= 7; wheel++) winPressSeen(&presses, wheel, 2000 + wheel);
    for (unsigned wheel = 4; wheel <= 7; wheel++) EXPECT_FALSE(winOfferIsClick(&presses, 2000 + wheel)) << wheel;
    // An offer without a time (a window closed elsewhere) is never one.
    winPressSeen(&presses, 2, 0);
    EXPECT_FALSE(winOfferIsClick(&presses, 0));
    EXPECT_FALSE(winOfferIsClick(nullptr, 1000));
}

} // namespace
