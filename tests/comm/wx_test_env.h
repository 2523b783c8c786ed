// The toolkit for window tests: started once per test program on the X
// display the test run provides (scripts/test.sh runs ctest under xvfb-run).
// Without a display the program says so and fails, running no test.
#pragma once
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "comm/mxutil.h"
#include "tests/gps/wait_util.h"

namespace vt_test {

class WxEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "vt_test";
        static char *argv[] = {name, nullptr};
        mxSelectX11Backend();
        // The desktop's accessibility and session buses are no part of a
        // window test: the display may name buses that are gone, and a bus
        // the toolkit started would outlive the program.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vt-no-session-bus", 1);
        // A failed toolkit assertion fails the test instead of opening a dialog.
        wxSetAssertHandler([](const wxString &file, int line, const wxString &func, const wxString &cond,
                              const wxString &msg) {
            ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " in " << func.utf8_string() << " at "
                          << file.utf8_string() << ":" << line << ": " << msg.utf8_string();
        });
        // An X server resets when its last client leaves, and a connection
        // made while it resets fails: one held open across the toolkit's start
        // keeps a server that a test program before this one left idle from
        // resetting under it.
        Display *held = wait_for_display();
        wxApp::SetInstance(new wxApp());
        // The toolkit's own reason for a failed start reaches standard error.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        bool started = wxEntryStart(argc, argv);
        if (held) XCloseDisplay(held);
        if (!started) {
            wxLog::FlushActive();
            // The program ends here with a failure: a test runner would take
            // tests that did not run for skipped ones.
            const char *display = getenv("DISPLAY");
            fprintf(stderr, "window tests need an X display, and %s: run them under xvfb-run (xvfb-run -a ctest)\n",
                    display && *display ? ("\"" + std::string(display) + "\" does not answer").c_str()
                                        : "DISPLAY is not set");
            fflush(stdout);
            std::exit(1);
        }
        ASSERT_TRUE(wxTheApp->CallOnInit());
        // One event loop is active for the whole program, as the
        // application's main loop is. Without it every wxYield makes a loop
        // of its own, and a progress dialog makes one that it deletes with
        // itself, possibly while a yield is still running on it.
        loop_ = new wxGUIEventLoop();
        wxEventLoopBase::SetActive(loop_);
    }
    void TearDown() override {
        wxEventLoopBase::SetActive(nullptr);
        delete loop_;
        loop_ = nullptr;
        wxTheApp->OnExit();
        wxEntryCleanup();
    }

private:
    // A display that does not answer at once (a busy server, or one in its
    // reset) is tried again for a while; the connection is returned open.
    static Display *wait_for_display() {
        const char *display = getenv("DISPLAY");
        if (!display || !*display) return nullptr;
        // Not the test's patience: a display nobody serves must be said in
        // time (a busy server answers late, it does not refuse; only one in
        // its reset refuses for a moment).
        for (int tries = 0; tries < 100; tries++) {
            if (Display *d = XOpenDisplay(display)) return d;
            usleep(100 * 1000);
        }
        return nullptr;
    }
    wxEventLoopBase *loop_ = nullptr;
};

inline testing::Environment *const wx_env = testing::AddGlobalTestEnvironment(new WxEnvironment);

namespace detail {
// Runs the toolkit's events until cond holds (true) or end comes (false).
inline bool pump_until_time(std::chrono::steady_clock::time_point end, const std::function<bool()> &cond) {
    for (;;) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        if (cond()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        wxMilliSleep(2);
    }
}
} // namespace detail

// Runs the toolkit's events until cond holds or the test's patience is out.
inline bool pump_until(const std::function<bool()> &cond) {
    return detail::pump_until_time(patience_end(), cond);
}

// Whether cond comes to hold while the toolkit's events run for a short step
// of ms. Only for checks that something does NOT happen (a slow machine never
// makes it come true wrongly); each use says why.
inline bool pump_happens_within(int ms, const std::function<bool()> &cond) {
    return detail::pump_until_time(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), cond);
}

// Runs the toolkit's events for ms: only where a test lets a screen settle
// before it takes a picture or looks at a layout, never to wait for a
// condition (that is pump_until's).
inline void pump_for(int ms) {
    pump_happens_within(ms, [] { return false; });
}

inline void pump() {
    for (int i = 0; i < 3; i++) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
    }
}

} // namespace vt_test
