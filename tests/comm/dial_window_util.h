// Fixture of the instrument-window tests: the global context with the
// engine's records, the colour settings and fonts, and an event frame as the
// parent of the windows; every window and the frame are gone afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/basedial.h"

#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/dialframe.h"
#include "dial_test_util.h"
#include "gps/nmead.h"
#include "tests/comm/wx_test_env.h"

class DialWindowTest : public testing::Test {
protected:
    void SetUp() override {
        comm_global_st &g = commGlobal;
        memset(static_cast<void *>(&g), 0, sizeof g);
        nmeaInit(&g.portmgr, &g.conf);
        shipInit(&g.ship, &g.conf);
        dial_look();
        g.event_frame = new commEventFrame();
    }
    void TearDown() override {
        comm_global_st &g = commGlobal;
        while (g.dial_frame_count > 0) dialDeleteFrame(0);
        g.event_frame->Destroy();
        g.event_frame = nullptr;
        vt_test::pump_until([] { return wxTopLevelWindows.empty(); });
        nmeaCleanup(&g.portmgr, &g.conf);
        shipFree(&g.ship);
    }
    static dialFrame *frame(int i) { return commGlobal.dial_frames[i]; }
};

// The instruments of a pane row by name, "POS,SOG,,," (empty cells empty).
inline std::string rowNames(dialPane *p, int row) {
    std::string s;
    for (int c = 0; c < DIAL_COLS; c++) s += std::string(c ? "," : "") + (p->grid[c][row] ? p->grid[c][row]->name : "");
    return s;
}
