// A window test program started without a usable X display: it says that it
// needs one (and how to get one) and ends with a failure status of its own,
// not by a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/comm/app_test_util.h"

namespace {

struct NoDisplayCase {
    const char *what;
    const char *display;   // DISPLAY for the run ("" for none)
    const char *says;      // what the message tells of the display
};

// A run of a table's case in a temporary HOME of its own.
template <class Case>
class InTempHome : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { home = vt_test::mkdtemp_dir(); ASSERT_FALSE(home.empty()); }
    void TearDown() override { vt_test::rm_tree(home); }
    std::string home;
};

using WindowTestWithoutDisplay = InTempHome<NoDisplayCase>;

TEST_P(WindowTestWithoutDisplay, SaysItNeedsOneAndFails) {
    const NoDisplayCase &c = GetParam();
    vt_test::App run(home,
                     {std::string("DISPLAY=") + c.display, "WAYLAND_DISPLAY=", "GTEST_FILTER=AlarmLight.ContactSheet"},
                     VT_WINDOW_TEST_EXE);
    int status = run.wait();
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

// A run that ends early says how it ended, by exit status or by signal, and
// the end of what it wrote with the files that keep it: what a failing
// application test prints.
struct EndingCase {
    const char *what;
    const char *script;  // the program: a shell script
    int status;          // App::wait()'s status
    const char *how;
};

using RunEnding = InTempHome<EndingCase>;

TEST_P(RunEnding, SaysHowAndKeepsTheOutput) {
    const EndingCase &c = GetParam();
    std::string exe = home + "/ends-early";
    ASSERT_TRUE(vt_test::write_file(exe, std::string("#!/bin/sh\n") + c.script));
    ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
    vt_test::App run(home, {}, exe);
    ASSERT_EQ(run.wait(), c.status) << run.report(run.how());
    EXPECT_EQ(run.how(), c.how);
    std::string report = run.report(run.how());
    EXPECT_NE(report.find("ends-early (process " + std::to_string(run.pid()) + ") " + c.how + "; its output:\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(home + "/stdout-"), std::string::npos) << report;
    EXPECT_NE(report.find(home + "/stderr-"), std::string::npos) << report;
    EXPECT_NE(report.find("to standard output\n"), std::string::npos) << report;
    EXPECT_NE(report.find("to standard error\n"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunEnding,
    testing::Values(EndingCase{"status", "echo to standard output; echo to standard error >&2; exit 3\n", 3,
                               "exited with status 3"},
                    EndingCase{"abort", "echo to standard output; echo to standard error >&2; kill -ABRT $$\n",
                               128 + SIGABRT, "killed by signal SIGABRT (Aborted)"},
                    EndingCase{"segv", "echo to standard output; echo to standard error >&2; kill -SEGV $$\n",
                               128 + SIGSEGV, "killed by signal SIGSEGV (Segmentation fault)"}),
    [](const testing::TestParamInfo<EndingCase> &i) { return std::string(i.param.what); });

// The end of a long output is kept, with its size.
TEST(OutputTail, KeepsTheEndOfALongOutput) {
    std::string home = vt_test::mkdtemp_dir();
    ASSERT_FALSE(home.empty());
    std::string text;
    for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(vt_test::write_file(home + "/out", text));
    std::string tail = vt_test::output_tail(home + "/out", 100);
    EXPECT_EQ(tail, "---- " + home + "/out (last 100 of " + std::to_string(text.size()) + " bytes) ----\n" +
                        text.substr(text.size() - 100));
    EXPECT_EQ(vt_test::output_tail(home + "/missing"), "---- " + home + "/missing: cannot be read ----\n");
    vt_test::rm_tree(home);
}

// A child of the test program itself runs only while no other thread does,
// with its standard error in the file named; with another thread running it
// is refused and said, and nothing of it runs.
TEST(RunInChild, RunsAloneOrNotAtAll) {
    std::string home = vt_test::mkdtemp_dir();
    ASSERT_FALSE(home.empty());
    const std::string err = home + "/child.err", ran = home + "/ran";
    auto child = [&] {
        fprintf(stderr, "child says\n");
        fflush(stderr);
        vt_test::write_file(ran, "yes");
        return 7;
    };
    std::atomic<bool> quit{false};
    std::thread other([&] {
        while (!quit.load()) std::this_thread::yield();
    });
    std::string why;
    EXPECT_EQ(vt_test::run_in_child(err, child, &why, true), -1);
    EXPECT_NE(why.find("still runs 2 threads"), std::string::npos) << why;
    EXPECT_FALSE(vt_test::file_exists(ran));
    quit = true;
    other.join();
    why.clear();
    int status = vt_test::run_in_child(err, child, &why);
    EXPECT_EQ(vt_test::how_ended(status), "exited with status 7") << why;
    EXPECT_EQ(vt_test::read_file(err), "child says\n");
    EXPECT_EQ(vt_test::read_file(ran), "yes");
    vt_test::rm_tree(home);
}

} // namespace
