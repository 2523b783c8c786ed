// The port editor: its controls copied into zeroed records and checked (a
// table of cases), edit mode on real ports (Apply on an Off port, the
// stop-and-restart of a running one while the GUI tick goes on, the 20 s
// limit on the editor's clock, a port deleted while its editor is open), the
// advanced serial dialog, and a screenshot of the editor.
#include "tests/comm/cport_test_util.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/choicebk.h>
#include <wx/combobox.h>
#include <wx/progdlg.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <arpa/inet.h>

#include <chrono>
#include <functional>

#include "comm/advsio.h"

using vt_test::click;
using vt_test::pump;
using vt_test::pump_until;

namespace {

// Fills the port editor's controls by window ID, calls its methods or clicks its buttons, and
// checks the resulting comm_port_st and the captured messages. The table test copies one page at a
// time into a zeroed record, without adding a port. The later tests work on records held by the
// port manager and compare them before and after Add or Apply. Editors close through the event
// loop, so a test pumps until closed() no longer finds the window. The messages vector keeps
// growing during a test, so a check on its size covers everything shown since the last clear().
void text(wxWindow *e, int id, const char *t) {
    if (auto *c = dynamic_cast<wxTextCtrl *>(e->FindWindow(id))) c->ChangeValue(t);
    else if (auto *c = dynamic_cast<wxComboBox *>(e->FindWindow(id))) c->ChangeValue(t);
    else ADD_FAILURE() << "no text control " << id;
}
// wxCheckBox::SetValue sends no event, and neither do ChangeValue above and SetSelection below.
// The editor's handlers therefore don't run, and a test that depends on them calls the Update
// method itself.
void tick(wxWindow *e, int id, bool on) { dynamic_cast<wxCheckBox *>(e->FindWindow(id))->SetValue(on); }
void pick(wxWindow *e, int id, int sel) { dynamic_cast<wxChoice *>(e->FindWindow(id))->SetSelection(sel); }
// Unlike wxChoice, SetSelection on a wxChoicebook does send page-changing events, so the editor
// can veto it. The edit mode test relies on that.
wxChoicebook *book(wxWindow *e) { return dynamic_cast<wxChoicebook *>(e->FindWindow(ID_CPA_BOOK)); }

// These texts are compared whole, so a change of wording in the editor has to be made here too.
// The first two are expected on the server page. The next two belong to the client page, where
// SeaSmart can take the place of an address and port.
const char *kQuad = "Invalid IP address value. Enter valid IP address in quad-dotted notation.";
const char *kPort = "Invalid network port value. Enter port value between 1 and 65535.";
const char *kCAddr = "Invalid IP address value. Enter valid IP address in quad-dotted notation or turn on SeaSmart "
                     "autodetection.";
const char *kCPort = "Invalid network port value. Enter port value between 1 and 65535 or turn on SeaSmart "
                     "autodetection.";
const char *kBroadcast = "Invalid IP address value. Broadcast IP address can only be used with UDP protocol.";
const char *kSerial =
    "Invalid serial port value. Select or enter valid serial port, or turn on port autodetection.";

// Adds two ways of opening an editor to the shared window fixture: newEditor for add mode and
// editorOn for edit mode. Both make sure that the port list is open first.
class PortEditor : public vt_test::PortWindows {
protected:
    // newPort() puts the editor in add mode with its default values, where editorOn loads a record
    // instead. The pointer is good only until the window is destroyed, which can happen in a later
    // pump.
    commPortAdd *newEditor() {
        if (!list) openList();
        auto *e = new commPortAdd(settings, ID_CPORTADD, "Add Port");
        e->newPort();
        e->Show();
        pump();
        return e;
    }
    // The slot must hold a port. The editor keeps a pointer to the manager's own record, not to a
    // copy, so later changes to the slot concern the editor as well.
    commPortAdd *editorOn(int slot) {
        if (!list) openList();
        auto *e = new commPortAdd(settings, ID_CPORTADD, "Add Port");
        e->getPortData(commMgrGetPort(mgr(), slot));
        e->Show();
        pump();
        return e;
    }
    // Only compares addresses and never follows e, so it can still be asked after the window has
    // been deleted.
    bool closed(commPortAdd *e) {
        for (commPortAdd *o : editors())
            if (o == e) return false;
        return true;
    }
};

// One row of the table test. An empty fill leaves the page as newPort() set it up. The last three
// fields are compared only for accepted rows, so refused rows leave them out.
struct field_case {
    const char *what;
    int page;
    std::function<void(wxWindow *)> fill;
    const char *message;  // nullptr: accepted
    uint32_t flags = 0;
    uint32_t addr = 0;    // network byte order
    int port = 0;
};

TEST_F(PortEditor, ControlsToAZeroedRecord) {
    // The flag sets that the pages combine. In the accepted network rows, given marks an explicit
    // address and port. With autodetection CPORT_F_AUTODETECT stands in its place, and addr and
    // port stay 0.
    const uint32_t in = CPORT_F_IN, mux = CPORT_F_MUXOUT, off = CPORT_F_STARTOFF, given = CPORT_F_ADDR;
    // All bits are set, so the value is the same in either byte order and needs no htonl.
    const uint32_t bcast = 0xFFFFFFFFu;
    // The inner lambda captures the pointer by value and runs long after this call has returned.
    // That works because the rows pass string literals. The protocol is left alone, so accepted
    // rows expect UDP.
    auto serverPort = [](const char *t) { return [t](wxWindow *e) { text(e, ID_CPA_NETS_PORT, t); }; };
    // Each row gets a fresh editor and states only what differs from the defaults. Reading a port
    // stops at the first character that is not a digit: "12ab" gives 12, while "ab" and an empty
    // field have no number and are refused like 0 and 65536.
    std::vector<field_case> cases = {
        {"server as shown", CPA_PAGE_NETSERVER, nullptr, nullptr, in | CPORT_T_UDP | given, 0, 11083},
        {"server TCP", CPA_PAGE_NETSERVER, [](wxWindow *e) { pick(e, ID_CPA_NETS_PROTO, 0); }, nullptr,
         in | CPORT_T_TCP | given, 0, 11083},
        // The field holds 5 characters: one blank fits beside 8080.
        {"port with a blank before", CPA_PAGE_NETSERVER, serverPort(" 8080"), nullptr, in | CPORT_T_UDP | given, 0, 8080},
        {"port with a blank after", CPA_PAGE_NETSERVER, serverPort("8080 "), nullptr, in | CPORT_T_UDP | given, 0, 8080},
        {"port with letters after", CPA_PAGE_NETSERVER, serverPort("12ab"), nullptr, in | CPORT_T_UDP | given, 0, 12},
        {"port 0", CPA_PAGE_NETSERVER, serverPort("0"), kPort},
        {"port 65536", CPA_PAGE_NETSERVER, serverPort("65536"), kPort},
        {"port letters", CPA_PAGE_NETSERVER, serverPort("ab"), kPort},
        {"port empty", CPA_PAGE_NETSERVER, serverPort(""), kPort},
        {"server broadcast", CPA_PAGE_NETSERVER, [](wxWindow *e) { text(e, ID_CPA_NETS_ADDR, "255.255.255.255"); },
         kQuad},
        {"server no address", CPA_PAGE_NETSERVER, [](wxWindow *e) { text(e, ID_CPA_NETS_ADDR, " "); }, kQuad},
        {"client as shown", CPA_PAGE_NETCLIENT, nullptr, kCAddr},
        {"client SeaSmart", CPA_PAGE_NETCLIENT, [](wxWindow *e) { tick(e, ID_CPA_NETC_SEASMART, true); }, nullptr,
         in | mux | off | CPORT_T_TCPCLIENT | CPORT_F_AUTODETECT, 0, 0},
        {"client bad port", CPA_PAGE_NETCLIENT,
         [](wxWindow *e) {
             // A usable address is needed to get as far as the port check, because the untouched
             // client page is already refused for its address.
             text(e, ID_CPA_NETC_ADDR, "10.0.0.1");
             text(e, ID_CPA_NETC_PORT, "0");
         },
         kCPort},
        {"client broadcast TCP", CPA_PAGE_NETCLIENT,
         [](wxWindow *e) {
             text(e, ID_CPA_NETC_ADDR, "255.255.255.255");
             text(e, ID_CPA_NETC_PORT, "2000");
         },
         kBroadcast},
        {"client broadcast UDP", CPA_PAGE_NETCLIENT,
         [](wxWindow *e) {
             text(e, ID_CPA_NETC_ADDR, "255.255.255.255");
             text(e, ID_CPA_NETC_PORT, "2000");
             // Selection 1 is UDP. It is the only difference from the refused row above, which
             // shows that the protocol alone decides whether a broadcast address may be used.
             pick(e, ID_CPA_NETC_PROTO, 1);
         },
         nullptr, in | mux | off | CPORT_T_UDPCLIENT | given, bcast, 2000},
        {"client broadcast TCP SeaSmart", CPA_PAGE_NETCLIENT,
         [](wxWindow *e) {
             text(e, ID_CPA_NETC_ADDR, "255.255.255.255");
             // With SeaSmart on, the typed address no longer matters. The broadcast address that
             // TCP refuses above is accepted here, and the record's address stays 0.
             tick(e, ID_CPA_NETC_SEASMART, true);
         },
         nullptr, in | mux | off | CPORT_T_TCPCLIENT | CPORT_F_AUTODETECT, 0, 0},
        {"client address", CPA_PAGE_NETCLIENT,
         [](wxWindow *e) {
             text(e, ID_CPA_NETC_ADDR, " 10.0.0.1 ");
             text(e, ID_CPA_NETC_PORT, "2000");
         },
         nullptr, in | mux | off | CPORT_T_TCPCLIENT | given, htonl(0x0A000001), 2000},
        {"serial without device", CPA_PAGE_SERIAL, nullptr, kSerial},
        {"serial autodetect", CPA_PAGE_SERIAL, [](wxWindow *e) { tick(e, ID_CPA_SIO_DETECT, true); }, nullptr,
         in | CPORT_T_SERIAL | CPORT_F_AUTODETECT, 0, 0},
        {"file input without name", CPA_PAGE_FILEIN, nullptr, nullptr, in | off | CPORT_T_FILE, 0, 0},
        {"file output", CPA_PAGE_FILEOUT, nullptr, nullptr, mux | off | CPORT_T_FILE, 0, 0},
    };
    for (const field_case &c : cases) {
        SCOPED_TRACE(c.what);
        commPortAdd *e = newEditor();
        // The selected page decides which controls are checked and which port type goes into the
        // record, so it has to be chosen before verifyPortData runs.
        book(e)->SetSelection(c.page);
        if (c.fill) c.fill(e);
        // Messages from earlier rows would otherwise be counted in this one.
        messages.clear();
        bool ok = e->verifyPortData();
        EXPECT_EQ(ok, c.message == nullptr);
        if (c.message) {
            // An ASSERT, because the lines below read messages[0]. A refused row stops here and
            // never reaches setPortData.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(messages[0].caption, "Port Setttings Error");
            EXPECT_TRUE(messages[0].style & wxICON_ERROR);
        } else {
            EXPECT_TRUE(messages.empty());
            // Starting from zero means that every bit found below was set by setPortData, and that
            // a field it leaves alone reads as 0 or null.
            comm_port_st rec{};
            e->setPortData(&rec);
            EXPECT_EQ(rec.flags, c.flags) << std::hex << rec.flags << " " << c.flags;
            EXPECT_EQ(rec.addr, c.addr);
            EXPECT_EQ(rec.port, c.port);
            // An empty name box must give an empty string, not a null pointer.
            ASSERT_NE(rec.name, nullptr);
            EXPECT_STREQ(rec.name, "");
            // The only accepted serial row uses autodetection. The record still gets the speed and
            // the timeouts shown on the page, together with an empty path.
            if (c.page == CPA_PAGE_SERIAL) {
                EXPECT_STREQ(rec.path, "");
                EXPECT_EQ(rec.speed, 4800);
                EXPECT_EQ(rec.retry_delay, 20);
                EXPECT_EQ(rec.nodata_timeout, 30);
            }
            if (c.page == CPA_PAGE_FILEIN) {
                EXPECT_EQ(rec.msg_sec, 10);
            }
            // The strings in the record are heap copies that belong to the caller, here the test.
            // free accepts null, so a page that leaves path unset needs no special case.
            free(rec.name);
            free(rec.path);
        }
        // Destroy on a top-level window only schedules its deletion. The pump carries it out
        // before the next row opens another editor.
        e->Destroy();
        pump();
    }
}

TEST_F(PortEditor, EnablingRules) {
    commPortAdd *e = newEditor();
    auto enabled = [&](int id) { return e->FindWindow(id)->IsEnabled(); };
    EXPECT_EQ(book(e)->GetPageCount(), 5u);  // no chart-plotter link page when adding
    tick(e, ID_CPA_SIO_DETECT, true);
    e->UpdateSIODetect();
    // The OR is false only when all three controls are disabled, so a single enabled one fails the
    // check.
    EXPECT_FALSE(enabled(ID_CPA_SIO_PORT) || enabled(ID_CPA_SIO_SPEED) || enabled(ID_CPA_SIO_DATATYPE));
    e->UpdateNetServer();  // UDP as shown
    EXPECT_FALSE(enabled(ID_CPA_NETS_MUX) || enabled(ID_CPA_NETS_NMEA));
    // Switching the client to UDP is expected to disable its input, SeaSmart and connect boxes.
    // The selection stays on UDP for the record read below.
    pick(e, ID_CPA_NETC_PROTO, 1);
    e->UpdateNetClient();
    EXPECT_FALSE(enabled(ID_CPA_NETC_IN) || enabled(ID_CPA_NETC_SEASMART) || enabled(ID_CPA_NETC_CONNECT));
    // A disabled box is still read.
    book(e)->SetSelection(CPA_PAGE_NETCLIENT);
    text(e, ID_CPA_NETC_ADDR, "10.0.0.2");
    text(e, ID_CPA_NETC_PORT, "5000");
    comm_port_st rec{};
    e->setPortData(&rec);
    // The input box was disabled by the switch to UDP but is still ticked, so its flag must reach
    // the record.
    EXPECT_TRUE(rec.flags & CPORT_F_IN);
    free(rec.name);
    // In add mode the page can change freely.
    EXPECT_EQ(book(e)->SetSelection(CPA_PAGE_FILEIN), CPA_PAGE_NETCLIENT);
    EXPECT_EQ(book(e)->GetSelection(), CPA_PAGE_FILEIN);

    book(e)->SetSelection(CPA_PAGE_SERIAL);
    EXPECT_TRUE(shot(e, "port-editor-serial.png"));
    e->Destroy();
}

TEST_F(PortEditor, AddHandsTheRecordToThePortManager) {
    commPortAdd *e = newEditor();
    book(e)->SetSelection(CPA_PAGE_FILEIN);
    text(e, ID_CPA_NAME, "Replay");
    text(e, ID_CPA_FIN_FILE, inputFile().c_str());
    // The file pages start with this box unticked, which sets CPORT_F_STARTOFF. Ticking it makes
    // the new port start as soon as it has been added.
    tick(e, ID_CPA_FIN_START, true);
    click(e, ID_CPA_ADD);
    ASSERT_TRUE(pump_until([&] { return closed(e); }));
    // Slot 0 belongs to the chart-plotter link, so the first port added gets slot 1.
    comm_port_st *p = commMgrGetPort(mgr(), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "Replay");
    EXPECT_TRUE(pump_until([&] { return state(1) == PORT_STATE_RUNNING; }));
    // The engine's state and the list's text are awaited separately, since the row changes only
    // after a state event has been handled on the GUI thread.
    EXPECT_TRUE(pump_until([&] { return rowOf(1) >= 0 && cell(rowOf(1), 3) == "Running"; }));

    // Start-off: added, not started. A refused record: message, nothing added.
    e = newEditor();
    book(e)->SetSelection(CPA_PAGE_FILEOUT);
    text(e, ID_CPA_FOUT_FILE, (dir + "/out.nmea").c_str());
    click(e, ID_CPA_ADD);
    ASSERT_TRUE(pump_until([&] { return closed(e); }));
    EXPECT_EQ(state(2), PORT_STATE_OFF);
    e = newEditor();
    book(e)->SetSelection(CPA_PAGE_FILEOUT);  // no file name: the engine refuses it
    click(e, ID_CPA_ADD);
    // The editor closes even though the record was refused, so the user has to open a new one to
    // try again.
    ASSERT_TRUE(pump_until([&] { return closed(e); }));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Failed to add port.");
    EXPECT_EQ(messages[0].caption, "Add Port Error");
    // The link in slot 0 and the two ports accepted above. The refused record took no slot.
    EXPECT_EQ(commMgrGetNumPorts(mgr()), 3);
}

TEST_F(PortEditor, ApplyOnAnOffPortWritesAtOnce) {
    int slot = addPort(CPORT_T_FILE, nullptr, dir + "/log.nmea");
    // The spin box shows whole units of 60: 90 / 60 gives 1. Apply writes 1 * 60 = 60, so the
    // remainder is lost even when nobody touches the box.
    commMgrGetPort(mgr(), slot)->max_duration = 90;
    commPortAdd *e = editorOn(slot);
    EXPECT_EQ(dynamic_cast<wxTextCtrl *>(e->FindWindow(ID_CPA_NAME))->GetValue(), wxString::Format("Port %d", slot));
    EXPECT_EQ(dynamic_cast<wxSpinCtrl *>(e->FindWindow(ID_CPA_FOUT_DURATION))->GetValue(), 1);
    EXPECT_FALSE(book(e)->GetChoiceCtrl()->IsEnabled());
    // Page changes are vetoed in edit mode.
    book(e)->SetSelection(CPA_PAGE_SERIAL);
    EXPECT_EQ(book(e)->GetSelection(), CPA_PAGE_FILEOUT);
    tick(e, ID_CPA_FOUT_START, true);
    text(e, ID_CPA_NAME, "Log");
    click(e, ID_CPA_ADD);
    // Read without pumping first, because on an Off port Apply writes the record inside the click
    // itself. Only the closing of the window needs the event loop.
    comm_port_st *p = commMgrGetPort(mgr(), slot);
    EXPECT_EQ(p->max_duration, 60);
    EXPECT_STREQ(p->name, "Log");
    EXPECT_FALSE(p->flags & CPORT_F_STARTOFF);
    ASSERT_TRUE(pump_until([&] { return closed(e); }));
    // Ticking the start box changes the stored flag only. Apply does not start a port that was
    // Off.
    EXPECT_EQ(state(slot), PORT_STATE_OFF);
    EXPECT_EQ(cell(rowOf(slot), 2), "Log");  // closing refreshed the list
    EXPECT_TRUE(messages.empty());
}

TEST_F(PortEditor, ApplyOnARunningPortRestartsItWhileTheGuiTickRuns) {
    int slot = fileInput("Replay", 20);
    ASSERT_EQ(commMgrPortStart(mgr(), slot), 0);
    ASSERT_TRUE(pump_until([&] { return state(slot) == PORT_STATE_RUNNING; }));
    commGlobal.timer = new nmeaTimer();
    commPortAdd *e = editorOn(slot);
    EXPECT_EQ(dynamic_cast<wxSpinCtrl *>(e->FindWindow(ID_CPA_FIN_RATE))->GetValue(), 20);
    dynamic_cast<wxSpinCtrl *>(e->FindWindow(ID_CPA_FIN_RATE))->SetValue(50);

    // The restart's limit has a test of its own: here the editor's clock
    // stands still, so that a slow machine makes the restart slower, never
    // too late.
    struct StillClock {
        // The initializer saves the real clock before the constructor body replaces it. The
        // destructor puts it back on every way out of the test, including an ASSERT that returns
        // early. With the clock fixed at 1000 the elapsed time is always 0.
        int64_t (*saved)() = commPortAdd::clockMs;
        StillClock() { commPortAdd::clockMs = [] { return int64_t(1000); }; }
        ~StillClock() { commPortAdd::clockMs = saved; }
    } still;

    comm_event_stats_st before{}, after{};
    // The counters run on from earlier activity, so only the difference between the two snapshots
    // says anything about this restart.
    commEventStats(&before);
    auto t0 = std::chrono::steady_clock::now();
    click(e, ID_CPA_ADD);
    // The GUI thread does not wait for the port's thread: the restart is
    // still in its first phase (the time only bounds a click that waited).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(vt_test::patience_ms()));
    EXPECT_EQ(e->restartPhase, 1);
    ASSERT_NE(e->progressDialog, nullptr);
    EXPECT_EQ(e->progressDialog->GetTitle(), "Restarting Port");
    EXPECT_EQ(commMgrGetPort(mgr(), slot)->msg_sec, 20);  // not written while it runs
    ASSERT_TRUE(pump_until([&] { return closed(e); }));
    commEventStats(&after);
    EXPECT_GE(after.ticks, before.ticks + 2);  // the restart timer ticked at least twice, so did the GUI tick
    EXPECT_TRUE(messages.empty());
    // The new rate can be written only between the stop and the new start, so finding 50 here
    // shows that the editor went through the Off state before it closed.
    EXPECT_EQ(commMgrGetPort(mgr(), slot)->msg_sec, 50);
    // The editor may close before the port's thread has reported Running, hence another wait.
    EXPECT_TRUE(pump_until([&] { return state(slot) == PORT_STATE_RUNNING; }));
    EXPECT_TRUE(pump_until([&] { return cell(rowOf(slot), 3) == "Running"; }));
}

TEST_F(PortEditor, TheTwentySecondLimitRunsOnTheEditorsClock) {
    using namespace std::chrono;
    int64_t steady = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // A clock that counts from 1970 would be decades away from steady_clock, which on Linux counts
    // from boot. Ten seconds leaves ample room for a slow machine.
    EXPECT_LT(std::abs(commPortAdd::clockMs() - steady), 10000);  // monotonic by default

    int slot = fileInput("Replay", 20);
    ASSERT_EQ(commMgrPortStart(mgr(), slot), 0);
    ASSERT_TRUE(pump_until([&] { return state(slot) == PORT_STATE_RUNNING; }));
    commPortAdd *e = editorOn(slot);
    dynamic_cast<wxSpinCtrl *>(e->FindWindow(ID_CPA_FIN_RATE))->SetValue(50);
    // A sequence that never sees Off: driven tick by tick on a set clock.
    static int64_t now = 0;
    auto *saved = commPortAdd::clockMs;
    // A lambda without captures converts to the plain function pointer that clockMs is. A
    // capturing one would not, which is why now is static.
    commPortAdd::clockMs = [] { return now; };
    // Sets up the waiting phase by hand without asking the port to stop. The port keeps running,
    // so no tick can find it Off.
    e->restartPhase = 1;
    e->restartStart = now = 1000;
    // The elapsed time is now one millisecond short of the limit: the tick must go on waiting and
    // only move the progress bar by one.
    now += CPA_RESTART_LIMIT_MS - 1;
    e->RestartTimerNotify();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(e->progressValue, 1);
    // Elapsed time equal to the limit already counts as too late.
    now += 1;
    e->RestartTimerNotify();
    // Put back before the ASSERT below, which would leave the test on failure with the false clock
    // still in place.
    commPortAdd::clockMs = saved;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Unable to stop port - changes will be lost.");
    EXPECT_EQ(messages[0].caption, "Edit Port Error");
    ASSERT_TRUE(pump_until([&] { return closed(e); }));
    // The rate of 50 was never written. The port is still running because this test never asked it
    // to stop.
    EXPECT_EQ(commMgrGetPort(mgr(), slot)->msg_sec, 20);
    EXPECT_EQ(state(slot), PORT_STATE_RUNNING);
}

TEST_F(PortEditor, DeletingAPortLeavesItsEditorsWithoutTheRecord) {
    int slot = addPort(CPORT_T_FILE, "Log", dir + "/log.nmea");
    openList();
    commPortAdd *first = editorOn(slot);
    // Two editors on one record, because deletion has to clear the pointer in every open editor
    // and not just in the first one found.
    commPortAdd *second = editorOn(slot);
    select(slot);
    click(list, ID_CPORT_DELETE);
    ASSERT_EQ(commMgrGetPort(mgr(), slot), nullptr);
    EXPECT_EQ(first->editPort, nullptr);
    EXPECT_EQ(second->editPort, nullptr);
    // A new port takes the freed slot; Apply must not write into it.
    int again = addPort(CPORT_T_FILE, "New", dir + "/new.nmea");
    // The rest of the test means something only if the new port gets the same slot, where an
    // editor that looked its port up by slot would write into the wrong one.
    ASSERT_EQ(again, slot);
    // Delete's confirmation question was captured as well. Clearing it leaves only Apply's message
    // to be counted.
    messages.clear();
    text(first, ID_CPA_NAME, "Changed");
    click(first, ID_CPA_ADD);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Internal error - changes will be lost.");
    EXPECT_EQ(messages[0].caption, "Edit Port Error");
    EXPECT_TRUE(pump_until([&] { return closed(first); }));
    // The stale editor had "Changed" in its name box, and none of it may reach the new port.
    EXPECT_STREQ(commMgrGetPort(mgr(), slot)->name, "New");
    second->Close();
    pump();
}

TEST_F(PortEditor, AdvancedSerialDialog) {
    int slot = addPort(CPORT_T_SERIAL | CPORT_F_IN, "GPS", "/dev/null");
    comm_port_st *p = commMgrGetPort(mgr(), slot);
    // Neither value is among the dialog's choices. This shows what the editor does with settings
    // that it cannot display: 7 appears as "None" and 4000 as 4800.
    p->fc = 7;
    p->speed = 4000;
    commPortAdd *e = editorOn(slot);
    // sioConf is the editor's working copy and takes the record's value as it is. The fallback to
    // "None" happens only in the dialog's control.
    EXPECT_EQ(e->sioConf.fc, 7);
    EXPECT_EQ(dynamic_cast<wxChoice *>(e->FindWindow(ID_CPA_SIO_SPEED))->GetStringSelection(), "4800");

    auto controls = [](wxDialog *d) {
        return std::make_pair(dynamic_cast<wxCheckBox *>(d->FindWindow(ID_ADVSIO_LOOPBACK)),
                              dynamic_cast<wxChoice *>(d->FindWindow(ID_ADVSIO_FC)));
    };
    // Stays -1 if the driver never gets a dialog, so the check for 0 below also proves that the
    // dialog appeared.
    int shown_fc = -1;
    {
        // Cancel after changing both: nothing written.
        vt_test::ModalDriver driver([&](wxDialog *d) {
            auto [loop, fc] = controls(d);
            shown_fc = fc->GetSelection();
            EXPECT_EQ(d->GetTitle(), "Advanced Settings");
            loop->SetValue(true);
            fc->SetSelection(2);
            click(d, wxID_CANCEL);
        });
        // This click returns only after the modal dialog has ended. The driver therefore has to
        // exist beforehand, and its lambda works the dialog from inside the click.
        click(e, ID_CPA_SIO_ADVANCED);
    }
    EXPECT_EQ(shown_fc, 0);  // 7 shows "None"
    EXPECT_EQ(e->sioConf.fc, 7);
    EXPECT_EQ(e->sioConf.loopback, 0);
    {
        // OK without changes stores "None" as 0.
        vt_test::ModalDriver driver([&](wxDialog *d) { click(d, wxID_OK); });
        click(e, ID_CPA_SIO_ADVANCED);
    }
    EXPECT_EQ(e->sioConf.fc, 0);
    {
        vt_test::ModalDriver driver([&](wxDialog *d) {
            auto [loop, fc] = controls(d);
            loop->SetValue(true);
            fc->SetSelection(1);
            click(d, wxID_OK);
        });
        click(e, ID_CPA_SIO_ADVANCED);
    }
    EXPECT_EQ(e->sioConf.fc, 1);
    EXPECT_EQ(e->sioConf.loopback, 1);
    EXPECT_EQ(p->fc, 7);  // the port changes only on Apply
    EXPECT_FALSE(p->flags & CPORT_F_LOOPBACK);
    // The record is written inside the click, and it is updated in place, so p can still be used
    // afterwards.
    click(e, ID_CPA_ADD);
    EXPECT_EQ(p->fc, 1);
    EXPECT_TRUE(p->flags & CPORT_F_LOOPBACK);
    // The fallback speed shown in the editor replaces the 4000 that the record held.
    EXPECT_EQ(p->speed, 4800);
    EXPECT_STREQ(p->path, "/dev/null");
    EXPECT_TRUE(messages.empty());
    pump();
}

// Tests the dialog without an editor. SetConf copies a record into the controls and remembers it,
// and GetConf copies the controls back into that record. With null bound, GetConf must do nothing.
TEST(AdvSioDialog, NoRecordBound) {
    advSioDialog dlg(nullptr, ID_ADVSIO_DIALOG, "Advanced Settings");
    dlg.SetConf(nullptr);
    EXPECT_EQ(dlg.conf, nullptr);
    dlg.GetConf();  // nothing to write
    // The fields are in the order fc, loopback: the third flow control choice, with loopback on.
    sioadv_conf_st c{2, 1};
    dlg.SetConf(&c);
    EXPECT_EQ(dynamic_cast<wxChoice *>(dlg.FindWindow(ID_ADVSIO_FC))->GetSelection(), 2);
    EXPECT_TRUE(dynamic_cast<wxCheckBox *>(dlg.FindWindow(ID_ADVSIO_LOOPBACK))->GetValue());
    dlg.GetConf();
    EXPECT_EQ(c.fc, 2);
    EXPECT_EQ(c.loopback, 1);
}

} // namespace
