// A window test program started without a usable X display: it says that it
// needs one (and how to get one) and ends with a failure status of its own,
// not by a signal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/comm/app_test_util.h"

namespace {

struct NoDisplayCase {
    const char *what;
    const char *display;   // DISPLAY for the run ("" for none)
    const char *says;      // what the message tells of the display
};

class WindowTestWithoutDisplay : public testing::TestWithParam<NoDisplayCase> {
protected:
    void SetUp() override { home = vt_test::mkdtemp_dir(); ASSERT_FALSE(home.empty()); }
    void TearDown() override { vt_test::rm_tree(home); }
    std::string home;
};

TEST_P(WindowTestWithoutDisplay, SaysItNeedsOneAndFails) {
    const NoDisplayCase &c = GetParam();
    vt_test::App run(home,
                     {std::string("DISPLAY=") + c.display, "WAYLAND_DISPLAY=", "GTEST_FILTER=AlarmLight.ContactSheet"},
                     VT_WINDOW_TEST_EXE);
    int status = run.wait(30000);
    ASSERT_GE(status, 0) << "still running";
    std::string out = run.out() + run.err();
    EXPECT_NE(status, 0) << out;
    EXPECT_LT(status, 128) << "ended by signal " << status - 128 << "\n" << out;
    EXPECT_NE(out.find("window tests need an X display"), std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("xvfb-run"), std::string::npos) << out;
    // No test ran, and none is reported skipped (a test runner counts
    // those as passed).
    EXPECT_EQ(out.find("[       OK ]"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

// DISPLAY unset, and a display number no X server of this machine serves.
INSTANTIATE_TEST_SUITE_P(Runs, WindowTestWithoutDisplay,
                         testing::Values(NoDisplayCase{"unset", "", "DISPLAY is not set"},
                                         NoDisplayCase{"silent", ":4093", "\":4093\" does not answer"}),
                         [](const testing::TestParamInfo<NoDisplayCase> &i) { return std::string(i.param.what); });

} // namespace
