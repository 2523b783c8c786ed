// The rules for the application's windows, apart from the display.
#include "comm/winpolicy.h"

win_plan_st winPlan(win_way_t way, bool floats_itself, bool own_floats, bool active) {
    win_plan_st plan{};
    plan.raise = true;
    if (way == WIN_ALARM) {
        plan.floats = true;
        plan.keyboard = false;
        plan.hold = !active;
        return plan;
    }
    plan.floats = floats_itself || own_floats;
    plan.keyboard = true;
    plan.hold = false;
    return plan;
}

bool winSinks(bool floats, bool floats_itself, bool own_floats) { return floats && !floats_itself && !own_floats; }

void winPressSeen(win_presses_st *presses, unsigned button, uint32_t time) {
    if (!presses || button < 1 || button > 3 || time == 0) return;
    presses->time[presses->next] = time;
    presses->next = (presses->next + 1) % win_presses_st::kKept;
}

bool winOfferIsClick(const win_presses_st *presses, uint32_t time) {
    if (!presses || time == 0) return false;
    for (uint32_t t : presses->time)
        if (t == time) return true;
    return false;
}
