// The rules for the application's windows, apart from the display.
#include "comm/winpolicy.h"

// Turns the way a window is asked for, and its present state, into a plan: hide it, or show it
// with or without the keyboard. Separately, the sailor's presses and switch keys go by time into a
// ring the caller holds, and a later offer of the keyboard counts as his only if its time equals
// one kept there. The last function picks which window the watch in winkeeper.cpp gives the
// keyboard.
win_plan_st winPlan(win_way_t way, const win_now_st &now) {
    win_plan_st plan{};
    if (way == WIN_ALARM) {
        plan.floats = true;
        plan.keyboard = false;
        plan.hold = !now.active;
        return plan;
    }
    if (way == WIN_UNASKED) {
        plan.floats = now.floats_itself;
        plan.keyboard = false;
        plan.hold = !now.active;
        plan.yields = true;
        return plan;
    }
    // A toggled window that is shown but held gets the keyboard instead of being hidden.
    const bool done_there = way == WIN_REACHED ? now.shown && now.active : now.shown && !now.held;
    if ((way == WIN_TOGGLED || way == WIN_REACHED) && done_there) {
        plan.hide = true;
        return plan;
    }
    plan.floats = now.floats_itself || now.own_floats;
    plan.keyboard = true;
    plan.hold = false;
    return plan;
}

bool winSinks(bool floats, bool floats_itself, bool own_floats) { return floats && !floats_itself && !own_floats; }

namespace {

// Once the ring is full, the oldest time is overwritten.
void actSeen(win_acts_st *acts, uint32_t time) {
    if (!acts || time == 0) return;
    acts->time[acts->next] = time;
    acts->next = (acts->next + 1) % win_acts_st::kKept;
}

// X key symbols of the keys of a window manager's switch.
const uint32_t kTab = 0xff09, kLeftTab = 0xfe20;
bool holdsTheSwitch(uint32_t keysym) {
    return keysym >= 0xffe7 && keysym <= 0xffec;  // Meta_L/R, Alt_L/R, Super_L/R
}

} // namespace

void winPressSeen(win_acts_st *acts, unsigned button, uint32_t time) {
    if (button >= 1 && button <= 3) actSeen(acts, time);
}

// Tab counts when pressed, the modifiers when released: Alt+Tab records the Tab press and the
// letting go of Alt.
void winKeySeen(win_acts_st *acts, uint32_t keysym, bool pressed, uint32_t time) {
    if (pressed ? (keysym == kTab || keysym == kLeftTab) : holdsTheSwitch(keysym)) actSeen(acts, time);
}

bool winOfferIsSailors(const win_acts_st *acts, uint32_t time, uint32_t since) {
    if (!acts || time == 0) return false;
    // The signed difference survives the clock's wrap: 5 against 0xfffffffb gives 10, so later.
    if (since != 0 && static_cast<int32_t>(time - since) <= 0) return false;
    for (uint32_t t : acts->time)
        if (t == time) return true;
    return false;
}

uint32_t winLastAct(const win_acts_st *acts) {
    // Kept in the order the X server made them.
    return acts ? acts->time[(acts->next + win_acts_st::kKept - 1) % win_acts_st::kKept] : 0;
}

uint32_t winLaterTime(uint32_t a, uint32_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    // Later by less than half the clock's range, as X compares its times.
    return static_cast<int32_t>(b - a) > 0 ? b : a;
}

// The lowest kind wins, so the enum's order is the preference; on a tie, the first listed.
int winTakesTheKeyboard(const win_left_st *windows, int count) {
    int best = -1;
    for (int i = 0; i < count; i++)
        if (windows[i].on_screen && windows[i].kind != WIN_ALARM_WINDOW &&
            (best < 0 || windows[i].kind < windows[best].kind))
            best = i;
    return best;
}
