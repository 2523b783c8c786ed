// Driving modal dialogs and buttons from window tests.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include "tests/comm/wx_test_env.h"

namespace vt_test {

// Runs a step on a modal dialog once it is on screen.
class ModalDriver : public wxModalDialogHook {
public:
    explicit ModalDriver(std::function<void(wxDialog *)> step) : step_(std::move(step)) { Register(); }
    ~ModalDriver() override { Unregister(); }

protected:
    int Enter(wxDialog *dlg) override {
        dlg->CallAfter([this, dlg] { waitAndRun(dlg); });
        return wxID_NONE;
    }
    void Exit(wxDialog *) override {}

private:
    void waitAndRun(wxDialog *dlg) {
        if (!pump_until([dlg] { return dlg->IsShownOnScreen(); })) ADD_FAILURE() << "dialog not shown";
        pump();
        step_(dlg);
    }
    std::function<void(wxDialog *)> step_;
};

// A click on button id of the window, as the button sends it.
inline void click(wxWindow *win, int id) {
    wxCommandEvent e(wxEVT_BUTTON, id);
    e.SetEventObject(win->FindWindow(id));
    win->GetEventHandler()->ProcessEvent(e);
}

} // namespace vt_test
