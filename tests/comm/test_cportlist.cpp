// The port list on the real port manager: rows by slot, Delete's refusals
// and confirmation, Start/Stop followed through the engine's state events
// (the stop only asked, never waited for), Configure, and a screenshot.
#include "tests/comm/cport_test_util.h"

#include "comm/configframe.h"
#include "s57/palette.h"


using vt_test::pump;
using vt_test::pump_until;

namespace {

class PortList : public vt_test::PortWindows {};

TEST_F(PortList, RowsFollowTheOccupiedSlots) {
    ASSERT_EQ(addPort(CPORT_T_UDP | CPORT_F_IN, "Instruments"), 1);
    ASSERT_EQ(addPort(CPORT_T_TCP, "gone"), 2);
    ASSERT_EQ(addPort(CPORT_T_FILE, nullptr, dir + "/out.nmea"), 3);
    ASSERT_EQ(commMgrDeletePort(mgr(), 2), 0);
    openList();
    ASSERT_EQ(rows()->GetItemCount(), 3);
    const char *want[3][4] = {{"0", "Skerrow", "Skerrow", "Off"},
                              {"1", "Net Server", "Instruments", "Off"},
                              {"3", "File Output", "Port 3", "Off"}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(cell(r, c), want[r][c]) << r << "," << c;
    EXPECT_EQ(rows()->GetColumnCount(), 4);
    EXPECT_EQ(rows()->GetColumnWidth(2), 180);

    // The selection survives a refresh by slot, also when rows above go.
    select(3);
    ASSERT_EQ(commMgrDeletePort(mgr(), 1), 0);
    list->RefreshPorts();
    ASSERT_EQ(rows()->GetItemCount(), 2);
    EXPECT_EQ(rows()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1);
    EXPECT_TRUE(shot(settings, "port-list.png"));
}

TEST_F(PortList, TypeTexts) {
    struct { uint32_t flags; const char *text; } cases[] = {
        {CPORT_T_SERIAL, "Serial"},          {CPORT_T_TCP, "Net Server"},  {CPORT_T_UDP | 1, "Net Server"},
        {CPORT_T_FILE | 1, "File Input"},    {CPORT_T_FILE, "File Output"}, {CPORT_T_SHCOM, "Skerrow"},
        {CPORT_T_TCPCLIENT, "Net Client"},   {CPORT_T_UDPCLIENT, "Net Client"}, {0x30, "-"}, {0, "-"}};
    for (auto &c : cases) EXPECT_STREQ(cportTypeText(c.flags), c.text) << std::hex << c.flags;
}

TEST_F(PortList, DeleteRefusesTheLinkAndRunningPortsAndAsksForTheRest) {
    int in = fileInput("Replay");
    int out = addPort(CPORT_T_FILE, "Log", dir + "/log.nmea");
    openList();
    // Nothing selected: nothing happens.
    vt_test::click(list, ID_CPORT_DELETE);
    // The chart-plotter link: silently nothing.
    select(0);
    vt_test::click(list, ID_CPORT_DELETE);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(commMgrGetPort(mgr(), 0), nullptr);

    ASSERT_EQ(commMgrPortStart(mgr(), in), 0);
    ASSERT_TRUE(pump_until([&] { return cell(rowOf(in), 3) == "Running"; }));
    select(in);
    vt_test::click(list, ID_CPORT_DELETE);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Please turn off port before deletion.");
    EXPECT_EQ(messages[0].caption, "Port Manager Notice");
    EXPECT_TRUE(messages[0].style & wxICON_EXCLAMATION);
    EXPECT_NE(commMgrGetPort(mgr(), in), nullptr);

    // An Off port: asked; No keeps it, Yes removes it and leaves no selection.
    select(out);
    answer = wxNO;
    vt_test::click(list, ID_CPORT_DELETE);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "Confirm deletion of port?");
    EXPECT_EQ(messages[1].caption, "Confirm");
    EXPECT_NE(commMgrGetPort(mgr(), out), nullptr);
    answer = wxYES;
    vt_test::click(list, ID_CPORT_DELETE);
    EXPECT_EQ(commMgrGetPort(mgr(), out), nullptr);
    EXPECT_EQ(rowOf(out), -1);
    EXPECT_EQ(rows()->GetSelectedItemCount(), 0);
}

TEST_F(PortList, StartAndStopFollowTheStateEvents) {
    int in = fileInput("Replay");
    openList();
    select(in);
    EXPECT_EQ(onOff(), "Start");
    vt_test::click(list, ID_CPORT_ONOFF);
    ASSERT_TRUE(pump_until([&] { return cell(rowOf(in), 3) == "Running" && onOff() == "Stop"; }))
        << cell(rowOf(in), 3) << " " << onOff();
    EXPECT_EQ(rows()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), rowOf(in));

    // Stop does not wait for the port's thread; the state events bring Off
    // and "Start". (The port's stop may take the patience; the click did not.)
    auto t0 = std::chrono::steady_clock::now();
    vt_test::click(list, ID_CPORT_ONOFF);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(vt_test::patience_ms()));
    ASSERT_TRUE(pump_until([&] { return cell(rowOf(in), 3) == "Off" && onOff() == "Start"; }));

    // Started again straight away: the ended thread is collected, the start is not refused.
    vt_test::click(list, ID_CPORT_ONOFF);
    ASSERT_TRUE(pump_until([&] { return state(in) == PORT_STATE_RUNNING && onOff() == "Stop"; }));
    vt_test::click(list, ID_CPORT_ONOFF);
    ASSERT_TRUE(pump_until([&] { return state(in) == PORT_STATE_OFF && onOff() == "Start"; }));
}

TEST_F(PortList, StartLabelOnAPortThatIsNotOffDoesNothing) {
    int in = fileInput("Replay");
    openList();
    select(in);
    ASSERT_EQ(commMgrPortStart(mgr(), in), 0);
    ASSERT_TRUE(pump_until([&] { return state(in) == PORT_STATE_RUNNING && onOff() == "Stop"; }));
    // The label is "Start" again (as if the row was not re-selected): no action.
    dynamic_cast<wxButton *>(list->FindWindow(ID_CPORT_ONOFF))->SetLabel("Start");
    vt_test::click(list, ID_CPORT_ONOFF);
    pump();
    EXPECT_EQ(state(in), PORT_STATE_RUNNING);
}

TEST_F(PortList, ConfigureAndDoubleClickOpenTheEditorOnThePort) {
    int in = fileInput(nullptr, 25);
    openList();
    vt_test::click(list, ID_CPORT_CONFIG);  // nothing selected
    EXPECT_TRUE(editors().empty());
    select(in);
    wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, ID_CPORT_LIST);
    activate.m_itemIndex = rowOf(in);
    rows()->GetEventHandler()->ProcessEvent(activate);
    EXPECT_TRUE(editors().empty());  // queued, as a click would be
    ASSERT_TRUE(pump_until([&] { return editors().size() == 1; }));
    commPortAdd *e = editors()[0];
    EXPECT_EQ(e->editPort, commMgrGetPort(mgr(), in));
    EXPECT_EQ(e->GetTitle(), "Add Port");
    EXPECT_EQ(dynamic_cast<wxTextCtrl *>(e->FindWindow(ID_CPA_NAME))->GetValue(), wxString::Format("Port %d", in));
    EXPECT_EQ(dynamic_cast<wxButton *>(e->FindWindow(ID_CPA_ADD))->GetLabel(), "Apply");

    // Slot 0 opens on the chart-plotter link page; several editors stay open.
    select(0);
    vt_test::click(list, ID_CPORT_CONFIG);
    ASSERT_EQ(editors().size(), 2u);
    auto *book = dynamic_cast<wxChoicebook *>(editors()[1]->FindWindow(ID_CPA_BOOK));
    EXPECT_EQ(book->GetCurrentPage()->GetId(), ID_CPA_SHCOM_PANEL);
    EXPECT_FALSE(editors()[1]->FindWindow(ID_CPA_SHCOM_PROTO)->IsEnabled());
    EXPECT_EQ(dynamic_cast<wxTextCtrl *>(editors()[1]->FindWindow(ID_CPA_SHCOM_PORT))->GetValue(), "12344");
    EXPECT_EQ(dynamic_cast<wxTextCtrl *>(editors()[1]->FindWindow(ID_CPA_SHCOM_ADDR))->GetValue(), "127.0.0.1");
    for (commPortAdd *ed : editors()) ed->Close();
    pump();
}

TEST_F(PortList, TheSettingsWindowsPortsPageHostsTheList) {
    int slot = fileInput("Replay");
    commGlobal.palette = PalettesVTR.pal[0];
    commGlobal.cycle_ticks = 25;
    commEventFrame::PostCommand(ID_COMM_CONFIG);
    configFrame *cf = nullptr;
    ASSERT_TRUE(pump_until([&] { return (cf = configFrame::Find(commGlobal.event_frame)) && cf->IsShown(); }));
    list = dynamic_cast<comPortManager *>(wxWindow::FindWindowById(ID_PORT_LIST, commGlobal.event_frame));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->settingsWindow, cf);
    EXPECT_EQ(rows()->GetItemCount(), 2);
    // State events reach the hosted list; its editors belong to the settings window.
    ASSERT_EQ(commMgrPortStart(mgr(), slot), 0);
    EXPECT_TRUE(pump_until([&] { return cell(rowOf(slot), 3) == "Running"; }));
    vt_test::click(list, ID_CPORT_ADD);
    commPortAdd *e = nullptr;
    for (wxWindow *w : cf->GetChildren())
        if (auto *ed = dynamic_cast<commPortAdd *>(w)) e = ed;
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->editMode);
    e->Close();
    cf->Close();
    pump();
}

} // namespace
