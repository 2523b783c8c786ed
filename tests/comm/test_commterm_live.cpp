// The NMEA terminal on the real road of a line: a UDP port of the running
// engine, the dispatcher, the GUI callback, the event frame and the terminal
// opened by its command; Pause, and the end of forwarding when it closes.
// Writes terminal-live.png into the build tree.
#include "wx_test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <wx/tglbtn.h>

#include "../gps/port_test_util.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commterm.h"
#include "comm/commtest.h"
#include "tests/comm/engine_test_util.h"
#include "gps/cportmgr.h"
#include "gps/nmea_config.h"
#include "gps/nmead.h"
#include "gps/nmeaout.h"
#include "util/xmlutil.h"

using vt_test::pump;
using vt_test::pump_until;

namespace {

// Runs the engine with one UDP input port on the loopback address and follows NMEA lines from the
// datagram to the text, colours and counters of the terminal window. The fixture loads the port
// from a small XML, starts the engine thread and opens the sending socket; the test then sends
// lines and pumps GUI events until a counter moves. Two counters pace it: the terminal's
// shown_count where a line should appear, and the dispatcher's event count where none should. Both
// sides meet in commGlobal, which SetUp fills in a fixed order.
uint64_t dispatched() {
    nmea_disp_stats_st s{};
    nmeaDispStats(&s);
    return s.events;
}

class LiveTerminal : public testing::Test {
protected:
    void SetUp() override {
        comm_global_st &g = commGlobal;
        vt_test::engine_init();
        // A failed ASSERT inside engine_init only leaves that helper, so the failure has to be
        // looked for here.
        if (HasFatalFailure()) return;
        udp = vt_test::free_port(SOCK_DGRAM);
        char xml[1024];
        snprintf(xml, sizeof xml,
                 "<CVantrel><CNmea><CPortManager ver=\"0\">"
                 "<CPort id=\"1\" start=\"on\" dir=\"in\" type=\"udp\"><name>Instruments UDP</name>"
                 "<parameters addr=\"127.0.0.1\" port=\"%d\"/></CPort>"
                 "</CPortManager></CNmea></CVantrel>",
                 udp);
        mxml_node_t *top = vt::mxmlLoadStringTop(xml);
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(nmeaLoadConfig(vt::mxmlFindElementOrSelf(top, "CNmea"), &g.portmgr, &g.conf), 0);
        mxmlDelete(top);
        g.event_frame = new commEventFrame();
        g.self = &g.conf;
        // The event frame exists and self points at the configuration before the engine thread
        // starts.
        ASSERT_EQ(nmeaStart(&thread, &g.self), 0);
        // Stays false when the start fails, and TearDown then passes no thread to engine_free.
        running = true;
        // A datagram sent before the port listens would be lost without a retry, so sending waits
        // for the running state.
        ASSERT_TRUE(pump_until([&] { return commMgrGetState(&g.portmgr, 1) == PORT_STATE_RUNNING; }));
        sock = socket(AF_INET, SOCK_DGRAM, 0);
    }
    // Runs even after SetUp stopped at a failed ASSERT, hence the checks for a socket, a frame and
    // a started thread. The pump lets the events of Finish be handled before the engine's data is
    // freed.
    void TearDown() override {
        comm_global_st &g = commGlobal;
        if (sock >= 0) close(sock);
        if (g.event_frame) g.event_frame->Finish();
        pump();
        vt_test::engine_free(running ? &thread : nullptr);
    }
    void send(const std::string &line) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)udp);
        ASSERT_EQ(sendto(sock, line.data(), line.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
                  (ssize_t)line.size());
    }
    // Sends a line and waits until the dispatcher has taken it.
    void sendHandled(const std::string &line) {
        // Read before sending: taken afterwards, the count might already include this line and the
        // wait would not end.
        uint64_t before = dispatched();
        send(line);
        ASSERT_TRUE(pump_until([&] { return dispatched() > before; }));
        pump();
    }
    // The command is only posted, so events are pumped until the terminal is found and on screen.
    // The result can be nullptr, which the test checks after both calls.
    commTerm *openTerminal() {
        commEventFrame::PostCommand(ID_COMM_CONSOLE);
        commTerm *t = nullptr;
        pump_until([&] {
            t = commTermFind(commGlobal.event_frame);
            return t && t->IsShownOnScreen();
        });
        return t;
    }

    int udp = 0;
    int sock = -1;
    pthread_t thread{};
    bool running = false;
};

const std::vector<std::string> kLines = {
    vt_test::nmea("GPRMC,123519,A,5412.345,N,01023.456,E,6.4,084.4,130626,003.1,W"),
    vt_test::nmea("SDDPT,7.5,0.5,"),
    vt_test::nmea("IIMWV,045.0,R,12.6,N,A"),
    vt_test::nmea("HCHDG,083.0,,,3.1,W"),
    vt_test::nmea("IIVHW,,T,,M,6.1,N,11.3,K"),
    vt_test::nmea("GPGGA,123519,5412.345,N,01023.456,E,1,08,0.9,12.4,M,41.2,M,,"),
};

} // namespace

TEST_F(LiveTerminal, LinesFromAPortReachTheTerminalUntilItCloses) {
    commTerm *term = openTerminal();
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term->GetTitle(), "Vantrel - NMEA Terminal");
    EXPECT_TRUE(mxWindowIsOnTop(term));
    EXPECT_TRUE(nmeaFlagsGet(&commGlobal.conf) & NMEA_CONF_FORWARD_LINES);
    // A second command finds the same terminal.
    commEventFrame::PostCommand(ID_COMM_CONSOLE);
    // The pointer is compared only after the pump has given the posted command its chance to run.
    pump();
    EXPECT_EQ(commTermFind(commGlobal.event_frame), term);

    int want = 0;
    for (int round = 0; round < 3; round++) {
        for (const std::string &l : kLines) send(l);
        want += (int)kLines.size();
        // Waiting for the six received lines before generating one fixes the order in the text.
        // The awaited counts are 6 and 7, then 13 and 14, then 20 and 21.
        ASSERT_TRUE(pump_until([&] { return term->shown_count == want; })) << term->shown_count;
        // A generated sentence in between, as the autopilot output makes it.
        std::string apb = vt_test::nmea("GPAPB,A,A,0.10,R,N,V,V,011,M,DEST,011,M,011,M");
        ASSERT_EQ(nmeaGenSendEvent(apb.c_str(), (int)apb.size()), 0);
        want++;
        ASSERT_TRUE(pump_until([&] { return term->shown_count == want; })) << term->shown_count;
    }
    wxString value = term->text->GetValue();
    EXPECT_NE(value.Find("$GPAPB,A,A,0.10,R,N"), wxNOT_FOUND);
    EXPECT_NE(value.Find("$SDDPT,7.5,0.5,*"), wxNOT_FOUND);
    // Received lines green, the generated one cyan.
    auto colourOf = [&](const wxString &start) {
        // The search includes the newline, so it matches only at the start of a line, and at + 1
        // steps over it to the "$". A sentence at the very top of the text has no newline before
        // it; GPRMC is then found from a later round. When nothing is found the invalid colour
        // makes the comparison fail.
        wxTextAttr attr;
        int at = value.Find("\n" + start);
        if (at == wxNOT_FOUND || !term->text->GetStyle(at + 1, attr)) return wxColour();
        return attr.GetTextColour();
    };
    EXPECT_EQ(colourOf("$GPRMC"), wxColour(0, 255, 0));
    EXPECT_EQ(colourOf("$GPAPB"), wxColour(0, 255, 255));
    EXPECT_TRUE(commTestScreenshot(term, "terminal-live.png"));

    // Pause: the engine hands nothing over; released, lines come again.
    auto toggle = [&](bool down) {
        // SetValue changes the button without sending an event, so the click is built by hand with
        // the new state in its int.
        term->pause->SetValue(down);
        wxCommandEvent click(wxEVT_TOGGLEBUTTON, ID_TERM_PAUSE);
        click.SetInt(down);
        term->pause->GetEventHandler()->ProcessEvent(click);
    };
    toggle(true);
    // A paused terminal gives no count to wait for, so the dispatcher's count shows that the line
    // has been through.
    sendHandled(vt_test::nmea("SDDPT,9.9,0.5,"));
    EXPECT_EQ(term->shown_count, want);
    toggle(false);
    send(vt_test::nmea("SDDPT,3.3,0.5,"));
    // One more than before the pause, 22 and not 23: the line sent during the pause is not caught
    // up on release.
    ASSERT_TRUE(pump_until([&] { return term->shown_count == want + 1; }));
    EXPECT_EQ(term->text->GetValue().Find("9.9"), wxNOT_FOUND);

    // Closed, the terminal no longer asks for lines: nothing more is posted.
    term->Close();
    // From here term may point at a destroyed window, so it is not used again until openTerminal
    // gives a new one.
    ASSERT_TRUE(pump_until([&] { return commTermFind(commGlobal.event_frame) == nullptr; }));
    pump();
    EXPECT_FALSE(nmeaFlagsGet(&commGlobal.conf) & NMEA_CONF_FORWARD_LINES);
    comm_event_stats_st before{}, after{};
    commEventStats(&before);
    // Each line is waited for, so equal counts cannot come from lines still on their way to the
    // dispatcher.
    for (const std::string &l : kLines) sendHandled(l);
    commEventStats(&after);
    EXPECT_EQ(after.posted, before.posted);

    // The next command makes a fresh terminal that shows lines again.
    term = openTerminal();
    ASSERT_NE(term, nullptr);
    // Nothing carries over from the closed terminal: the 22 lines counted there are gone and Pause
    // is released.
    EXPECT_EQ(term->shown_count, 0);
    EXPECT_EQ(term->port_filter, -1);
    EXPECT_FALSE(term->pause->GetValue());
    send(kLines[0]);
    EXPECT_TRUE(pump_until([&] { return term->shown_count == 1; }));
}
