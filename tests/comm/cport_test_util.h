// The port windows' tests: the real engine (port manager, dispatcher, GUI
// callbacks into the event frame) with ports on files of a temporary folder,
// a stand-in settings window (id 11900) hosting the port list, and the
// message boxes recorded instead of shown.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "../gps/port_test_util.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commtest.h"
#include "comm/cportadd.h"
#include "comm/cportlist.h"
#include <wx/choicebk.h>
#include <wx/textctrl.h>
#include "gps/cportmgr.h"
#include "gps/nmead.h"
#include "tests/comm/comm_test_util.h"
#include "tests/comm/engine_test_util.h"
#include "tests/comm/modal_test_util.h"
#include "tests/comm/wx_test_env.h"

namespace vt_test {

struct shown_message {
    std::string text, caption;
    long style;
};

class PortWindows : public testing::Test {
protected:
    void SetUp() override {
        comm_global_st &g = commGlobal;
        engine_init();
        if (HasFatalFailure()) return;
        ASSERT_EQ(commMgrSHCOMDefault(&g.portmgr, &g.conf), 0);
        // The link stays off: tests start what they need.
        commMgrGetPort(&g.portmgr, 0)->flags |= CPORT_F_STARTOFF;
        g.event_frame = new commEventFrame();
        g.self = &g.conf;
        ASSERT_EQ(nmeaStart(&thread, &g.self), 0);
        running = true;
        dir = mkdtemp_dir();
        ASSERT_FALSE(dir.empty());
        cportSetMessageHook([this](const wxString &text, const wxString &caption, long style, wxWindow *) {
            messages.push_back({text.utf8_string(), caption.utf8_string(), style});
            return answer;
        });
    }
    void TearDown() override {
        comm_global_st &g = commGlobal;
        cportSetMessageHook(nullptr);
        if (g.timer) {
            g.timer->Stop();
            delete g.timer;
            g.timer = nullptr;
        }
        if (settings) settings->Destroy();
        pump();
        if (g.event_frame) g.event_frame->Finish();
        pump();
        engine_free(running ? &thread : nullptr);
        rm_tree(dir);
    }

    comm_mgr_st *mgr() { return &commGlobal.portmgr; }

    // Adds an Off port (start-off) to the first free slot from 1; its slot.
    int addPort(uint32_t flags, const char *name, const std::string &path = "", int msg_sec = 0) {
        auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->flags = flags | CPORT_F_STARTOFF;
        if (name) p->name = strdup(name);
        if (!path.empty()) p->path = strdup(path.c_str());
        p->msg_sec = msg_sec;
        if (commMgrAddPort(mgr(), p) != 0) {
            commPortFree(p);
            ADD_FAILURE() << "port refused";
            return -1;
        }
        return p->index;
    }
    // An input file of NMEA lines (played in a loop by a file-input port).
    std::string inputFile(int lines = 50) {
        std::string text;
        for (int i = 0; i < lines; i++) text += nmea("SDDPT,7.5,0.5,") + "\r\n";
        std::string path = dir + "/in.nmea";
        EXPECT_TRUE(write_file(path, text));
        return path;
    }
    int fileInput(const char *name, int msg_sec = 20) {
        return addPort(CPORT_T_FILE | CPORT_F_IN | CPORT_F_LOOP, name, inputFile(), msg_sec);
    }

    // The settings window stand-in with the port list on it.
    comPortManager *openList() {
        settings = new wxFrame(commGlobal.event_frame, ID_CONFIG_FRAME, "Vantrel Configuration");
        auto *sizer = new wxBoxSizer(wxVERTICAL);
        list = new comPortManager(settings, ID_CPORT_PANEL);
        sizer->Add(list, 1, wxEXPAND);
        settings->SetSizerAndFit(sizer);
        settings->Show();
        pump();
        return list;
    }
    wxListCtrl *rows() { return dynamic_cast<wxListCtrl *>(list->FindWindow(ID_CPORT_LIST)); }
    std::string cell(long row, int col) { return rows()->GetItemText(row, col).utf8_string(); }
    long rowOf(int slot) {
        for (long r = 0; r < rows()->GetItemCount(); r++)
            if (list->GetPortID(r) == slot) return r;
        return -1;
    }
    void select(int slot) {
        long r = rowOf(slot);
        ASSERT_GE(r, 0);
        rows()->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        pump();
    }
    std::string onOff() {
        return dynamic_cast<wxButton *>(list->FindWindow(ID_CPORT_ONOFF))->GetLabel().utf8_string();
    }
    // The open port editors of the settings window.
    std::vector<commPortAdd *> editors() {
        std::vector<commPortAdd *> out;
        if (settings)
            for (wxWindow *w : settings->GetChildren())
                if (auto *e = dynamic_cast<commPortAdd *>(w))
                    if (!e->IsBeingDeleted()) out.push_back(e);
        return out;
    }
    int state(int slot) { return commMgrGetState(mgr(), slot); }
    // A screenshot of the window's own drawing once it has handled what is
    // pending (layout, refresh).
    bool shot(wxWindow *win, const char *file) {
        win->Refresh();
        pump();
        return commTestScreenshot(win, file);
    }

    pthread_t thread{};
    bool running = false;
    std::string dir;
    wxFrame *settings = nullptr;
    comPortManager *list = nullptr;
    std::vector<shown_message> messages;
    int answer = wxYES;
};

} // namespace vt_test
