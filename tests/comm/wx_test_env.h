// A wxWidgets application for window tests: started once per test program
// on the display the test run provides, ended after the last test.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/window.h>

#include <clocale>

namespace wxtest {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static char name[] = "vt_test";
        static char *argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
        ASSERT_TRUE(wxTheApp->CallOnInit());
        setlocale(LC_NUMERIC, "C");
    }
    void TearDown() override
    {
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
};

// Runs pending events (paint, size, idle) until none is left.
inline void pump()
{
    for (int i = 0; i < 10; i++) {
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
    }
}

}  // namespace wxtest

// One environment per test program.
#define WX_TEST_ENVIRONMENT()                                                              \
    static ::testing::Environment *const wx_test_env_ =                                   \
        ::testing::AddGlobalTestEnvironment(new wxtest::WxEnvironment)
