// Fixture of the shell's window tests without the engine: an event frame of
// the test's own whose menu commands are recorded in order; the frame and its
// windows (the instrument windows among them) go afterwards.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "tests/comm/wx_test_env.h"

namespace vt_test {

class EventFrameTest : public testing::Test {
protected:
    void SetUp() override {
        commGlobal.event_frame = frame = new commEventFrame();
        frame->Bind(wxEVT_MENU, [this](wxCommandEvent &ev) {
            commands.push_back(ev.GetId());
            ev.Skip();
        });
    }
    void TearDown() override {
        // The instrument windows are children of the event frame.
        for (int i = 0; i < COMM_MAX_DIAL_FRAMES; i++) commGlobal.dial_frames[i] = nullptr;
        commGlobal.dial_frame_count = 0;
        if (commGlobal.event_frame) commGlobal.event_frame->Finish();
        pump_until([] { return wxTopLevelWindows.empty(); });
    }

    commEventFrame *frame = nullptr;
    std::vector<int> commands;  // the commands that reach the event frame
};

} // namespace vt_test
