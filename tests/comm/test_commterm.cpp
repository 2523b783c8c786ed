// The NMEA terminal: colours by direction and port, the text of lines and
// NMEA 2000 frames, the 49-line window, Pause, the port choice, its command,
// and live lines from the engine through the event frame.
#include "wx_test_env.h"
#include "event_frame_util.h"

#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/choice.h>
#include <wx/tglbtn.h>

#include "../gps/port_test_util.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commterm.h"
#include "comm/commtest.h"
#include "gps/cportmgr.h"
#include "gps/nmea_config.h"
#include "gps/nmead.h"
#include "gps/nmeaout.h"
#include "util/xmlutil.h"

using vt_test::pump;
using vt_test::pump_until;

namespace {

const wxColour kGreen(0, 255, 0), kCyan(0, 255, 255), kRed(255, 0, 0), kWhite(255, 255, 255);

// An event record owned by the test.
struct Ev {
    comm_event_st e{};
    Ev(uint32_t type, int source, uint32_t written, const std::string &bytes) {
        e.type = type;
        e.source = source;
        e.ports_written = written;
        evtBufSet(&e.data, bytes.data(), bytes.size());
    }
    ~Ev() { evtBufFree(&e.data); }
};

uint32_t forwarding() { return nmeaFlagsGet(&commGlobal.conf) & NMEA_CONF_FORWARD_LINES; }

class Terminal : public testing::Test {
protected:
    void SetUp() override {
        nmeaFlagsSet(&commGlobal.conf, NMEA_CONF_FORWARD_LINES, 0);
        parent = new wxFrame(nullptr, wxID_ANY, "parent");
        term = new commTerm(parent, ID_TERMINAL, "Vantrel - NMEA Terminal", wxDefaultPosition, wxSize(700, 400));
        term->Show();
        ASSERT_TRUE(pump_until([&] { return term->IsShownOnScreen(); }));
    }
    void TearDown() override {
        parent->Destroy();
        pump();
    }
    // The colour of the last line, or an invalid colour when the control is empty.
    wxColour lastColour() {
        wxString v = term->text->GetValue();
        int nl = v.Find('\n', true);
        if (nl == wxNOT_FOUND) return wxColour();
        wxTextAttr attr;
        if (!term->text->GetStyle(nl + 1, attr)) return wxColour();
        return attr.GetTextColour();
    }
    wxString lastLine() { return term->text->GetValue().AfterLast('\n'); }

    wxFrame *parent = nullptr;
    commTerm *term = nullptr;
};

} // namespace

TEST_F(Terminal, ColourFollowsDirectionPortAndFilter) {
    struct Case {
        const char *what;
        int filter;
        uint32_t type;
        int source;
        uint32_t written;
        wxColour colour;  // invalid: not shown
    } cases[] = {
        {"all: received", -1, EVT_RX, 1, 0x4, kGreen},
        {"all: generated APB", -1, EVT_GEN, -1, 0x4, kCyan},
        {"all: neither", -1, 0, 1, 0, wxColour()},
        {"2: received on 2, sent elsewhere", 2, EVT_RX, 2, 0x8, kGreen},
        {"2: received on 2, looped back to 2", 2, EVT_RX, 2, 0x4, kWhite},
        {"2: received on 1, sent to 2", 2, EVT_RX, 1, 0x4, kRed},
        {"2: generated, sent to 2", 2, EVT_GEN, -1, 0x4, kCyan},
        {"2: received on 1, not sent to 2", 2, EVT_RX, 1, 0x8, wxColour()},
        {"2: generated, not sent to 2", 2, EVT_GEN, -1, 0x8, wxColour()},
        {"40: received on 40", 40, EVT_RX, 40, 0xFFFFFFFF, kGreen},
        {"40: received on 1", 40, EVT_RX, 1, 0xFFFFFFFF, wxColour()},
        {"40: generated", 40, EVT_GEN, -1, 0xFFFFFFFF, wxColour()},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        term->port_filter = c.filter;
        std::string text = "$GPXXX," + std::to_string(n++);
        Ev ev(c.type, c.source, c.written, text + "\r\n");
        wxString before = term->text->GetValue();
        term->AppendLine(&ev.e);
        if (!c.colour.IsOk()) {
            EXPECT_EQ(term->text->GetValue(), before);
            continue;
        }
        EXPECT_EQ(lastLine(), wxString(text));
        EXPECT_EQ(lastColour(), c.colour);
        EXPECT_EQ(term->last_colour, c.colour);
    }
}

TEST_F(Terminal, TextOfFramesAndLines) {
    // A frame of 300 bytes is shown whole.
    std::string big(300, '\0');
    for (int i = 0; i < 300; i++) big[i] = static_cast<char>(i * 7);
    std::string bigHex;
    char hex[3];
    for (unsigned char b : big) {
        snprintf(hex, sizeof hex, "%02X", b);
        bigHex += hex;
    }
    struct Case {
        const char *what;
        uint32_t type;
        std::string bytes;
        int len;           // payload length when shorter than the bytes (-1: all)
        const char *shown; // NULL: nothing shown
    } cases[] = {
        {"frame 01 AB", EVT_RX | EVT_N2K, std::string("\x01\xAB", 2), -1, "AS[01AB]"},
        {"x NUL y CR LF", EVT_RX, std::string("x\0y\r\n", 5), -1, "x y"},
        {"ends at its length", EVT_RX, "ABC\r\nXYZ", 5, "ABC"},
        {"trailing CR LF run", EVT_RX, "$A\r\r\n\n", -1, "$A"},
        {"only CR LF", EVT_RX, "\r\n", -1, nullptr},
        {"empty", EVT_RX, "", -1, nullptr},
        {"latin-1 byte", EVT_RX, "deg\xB0\r\n", -1, "deg\xC2\xB0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Ev ev(c.type, 1, 0, c.bytes);
        if (c.len >= 0) ev.e.data.len = static_cast<uint16_t>(c.len);
        wxString before = term->text->GetValue();
        term->AppendLine(&ev.e);
        if (!c.shown) {
            EXPECT_EQ(term->text->GetValue(), before);
            continue;
        }
        EXPECT_EQ(lastLine(), wxString::FromUTF8(c.shown));
    }
    Ev frame(EVT_RX | EVT_N2K, 1, 0, big);
    term->AppendLine(&frame.e);
    EXPECT_EQ(bigHex.size(), 600u);
    EXPECT_EQ(lastLine(), "AS[" + wxString(bigHex) + "]");
    // The NUL bytes of a text line were blanked in the event itself.
    Ev nul(EVT_RX, 1, 0, std::string("a\0b\n", 4));
    term->AppendLine(&nul.e);
    EXPECT_EQ(0, memcmp(nul.e.data.data, "a b\n", 4));
    term->AppendLine(nullptr);
}

TEST_F(Terminal, SixtyLinesLeaveTheLastFortyNine) {
    for (int i = 1; i <= 60; i++) {
        Ev ev(EVT_RX, 1, 0, "$L," + std::to_string(i) + "\r\n");
        term->AppendLine(&ev.e);
        ASSERT_LE(term->shown_count, 49);
    }
    EXPECT_EQ(term->shown_count, 49);
    EXPECT_EQ(term->shown_lines.size(), 49u);
    wxString want;
    for (int i = 12; i <= 60; i++) want += wxString::Format("\n$L,%d", i);
    EXPECT_EQ(term->text->GetValue(), want);
}

TEST_F(Terminal, PauseAndAHiddenWindowDropLines) {
    EXPECT_TRUE(forwarding());
    auto toggle = [&](bool down) {
        term->pause->SetValue(down);
        wxCommandEvent click(wxEVT_TOGGLEBUTTON, ID_TERM_PAUSE);
        click.SetInt(down);
        click.SetEventObject(term->pause);
        term->pause->GetEventHandler()->ProcessEvent(click);
    };
    toggle(true);
    EXPECT_FALSE(forwarding());
    toggle(false);
    EXPECT_TRUE(forwarding());

    term->Hide();
    Ev ev(EVT_RX, 1, 0, "$HIDDEN\r\n");
    term->AppendLine(&ev.e);
    term->Show();
    ASSERT_TRUE(pump_until([&] { return term->IsShownOnScreen(); }));
    EXPECT_EQ(term->shown_count, 0);
    EXPECT_EQ(term->text->GetValue(), "");
    // A filter change applies to the next lines only.
    Ev a(EVT_RX, 1, 0, "$A\r\n");
    term->AppendLine(&a.e);
    term->port_filter = 3;
    EXPECT_EQ(term->text->GetValue(), "\n$A");
}

namespace {

// What a terminal's control shows: its text, and per line the colour of its
// first and of its last character.
struct Shown {
    wxString text;
    std::vector<std::pair<wxColour, wxColour>> colours;
    bool operator==(const Shown &o) const { return text == o.text && colours == o.colours; }
};

Shown shownBy(commTerm *t) {
    Shown s;
    s.text = t->text->GetValue();
    long start = 0;
    while (start < (long)s.text.length()) {
        long end = s.text.find('\n', start + 1);
        if (end == (long)wxString::npos) end = (long)s.text.length();
        wxTextAttr first, last;
        t->text->GetStyle(start + 1, first);
        t->text->GetStyle(end - 1, last);
        s.colours.emplace_back(first.GetTextColour(), last.GetTextColour());
        start = end;
    }
    return s;
}

std::string describe(const Shown &s) {
    std::string out = s.text.utf8_string();
    for (auto &c : s.colours) out += " | " + c.first.GetAsString(wxC2S_HTML_SYNTAX).utf8_string();
    return out;
}

// One step of a traffic script: a line, a filter change, Pause.
struct Step {
    enum Kind { LINE, FILTER, PAUSE } kind;
    uint32_t type = 0;
    int source = 0;
    uint32_t written = 0;
    std::string bytes;
    int value = 0;  // FILTER: the filter; PAUSE: pressed or released
};

// Traffic of three ports with every kind of line, in a fixed pseudo-random
// order: received, generated, NMEA 2000, neither; lines multiplexed to some
// ports, looped back, blank, NUL bytes; the filter moving between all and
// ports 1, 2 and 40; Pause pressed and released.
std::vector<Step> trafficScript(int lines) {
    std::vector<Step> out;
    uint32_t r = 12345;
    auto next = [&r](uint32_t n) {
        r = r * 1103515245u + 12345u;
        return (r >> 8) % n;
    };
    for (int i = 0; i < lines; i++) {
        static const int filters[] = {-1, 1, 2, 40};
        if (i % 97 == 40) out.push_back({Step::FILTER, 0, 0, 0, "", filters[next(4)]});
        if (i % 151 == 70) out.push_back({Step::PAUSE, 0, 0, 0, "", 1});
        if (i % 151 == 90) out.push_back({Step::PAUSE, 0, 0, 0, "", 0});
        Step s{Step::LINE, 0, 0, 0, "", 0};
        uint32_t kind = next(10);
        s.type = kind < 6 ? EVT_RX : kind < 8 ? EVT_GEN : kind < 9 ? EVT_RX | EVT_N2K : 0;
        s.source = s.type & EVT_GEN ? -1 : (int)next(3) + 1;
        s.written = next(16);  // ports 0 to 3
        uint32_t text = next(20);
        if (s.type & EVT_N2K) s.bytes = std::string("\x01\xAB\x00", 3) + std::to_string(i);
        else if (text == 0) s.bytes = "\r\n";
        else if (text == 1) s.bytes = std::string("$NUL\0,") + std::to_string(i) + "\r\n";
        else s.bytes = "$GPXX" + std::to_string(next(5)) + "," + std::to_string(i) + "*00\r\n";
        out.push_back(s);
    }
    return out;
}

class TwoTerminals : public testing::Test {
protected:
    void SetUp() override {
        parent = new wxFrame(nullptr, wxID_ANY, "parent");
        for (commTerm *&t : {std::ref(single), std::ref(gathered)}) {
            t = new commTerm(parent, ID_TERMINAL, "Vantrel - NMEA Terminal", wxDefaultPosition, wxSize(700, 400));
            t->Show();
        }
        ASSERT_TRUE(pump_until([&] { return single->IsShownOnScreen() && gathered->IsShownOnScreen(); }));
    }
    void TearDown() override {
        parent->Destroy();
        pump();
    }
    void setPause(bool down) {
        for (commTerm *t : {single, gathered}) {
            t->pause->SetValue(down);
            wxCommandEvent click(wxEVT_TOGGLEBUTTON, ID_TERM_PAUSE);
            click.SetInt(down);
            t->pause->GetEventHandler()->ProcessEvent(click);
        }
    }
    wxFrame *parent = nullptr;
    commTerm *single = nullptr;    // fed line by line through AppendLine
    commTerm *gathered = nullptr;  // fed through QueueLine, flushed now and then
};

} // namespace

// Whatever the number of lines between two flushes, the gathered terminal
// shows what the line-by-line one shows: text, colours, count.
TEST_F(TwoTerminals, GatheredLinesShowWhatLineByLineShows) {
    const std::vector<Step> script = trafficScript(600);
    for (int every : {1, 2, 7, 48, 49, 50, 51, 160, 10000}) {
        SCOPED_TRACE("flush every " + std::to_string(every) + " lines");
        int since = 0, flushes = 0;
        auto compare = [&] {
            gathered->FlushLines();
            flushes++;
            Shown a = shownBy(single), b = shownBy(gathered);
            ASSERT_TRUE(a == b) << "after flush " << flushes << "\nline by line: " << describe(a)
                                << "\ngathered: " << describe(b);
            EXPECT_EQ(gathered->shown_count, single->shown_count);
            EXPECT_EQ(gathered->shown_lines, single->shown_lines);
            EXPECT_EQ(gathered->last_colour, single->last_colour);
            EXPECT_EQ(gathered->text->GetDefaultStyle().GetTextColour(), single->text->GetDefaultStyle().GetTextColour());
            EXPECT_TRUE(gathered->queued_lines.empty());
        };
        for (const Step &s : script) {
            switch (s.kind) {
            case Step::FILTER: single->port_filter = gathered->port_filter = s.value; break;
            case Step::PAUSE: setPause(s.value); break;
            case Step::LINE:
                // The engine hands lines over only while forwarding is on.
                if (!forwarding()) break;
                Ev one(s.type, s.source, s.written, s.bytes), other(s.type, s.source, s.written, s.bytes);
                single->AppendLine(&one.e);
                gathered->QueueLine(evtCopy(&other.e));
                ASSERT_LE(gathered->queued_lines.size(), 49u);
                if (++since == every) {
                    since = 0;
                    ASSERT_NO_FATAL_FAILURE(compare());
                }
                break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(compare());
        EXPECT_EQ(single->shown_count, 49);
    }
    // The script left no colour unused.
    std::set<std::string> colours;
    for (auto &c : shownBy(single).colours) colours.insert(c.first.GetAsString(wxC2S_HTML_SYNTAX).utf8_string());
    EXPECT_GE(colours.size(), 2u);
}

// A line gathered while the window is hidden, or refused by the filter, or
// empty, is never shown; a flush with nothing gathered changes nothing.
TEST_F(Terminal, GatheringDropsWhatLineByLineDrops) {
    Ev a(EVT_RX, 1, 0, "$A\r\n");
    term->QueueLine(evtCopy(&a.e));
    term->FlushLines();
    EXPECT_EQ(term->text->GetValue(), "\n$A");
    term->FlushLines();
    EXPECT_EQ(term->text->GetValue(), "\n$A");
    Ev empty(EVT_RX, 1, 0, "\r\n"), neither(0, 1, 0, "$N\r\n");
    term->QueueLine(evtCopy(&empty.e));
    term->QueueLine(evtCopy(&neither.e));
    term->QueueLine(nullptr);
    EXPECT_TRUE(term->queued_lines.empty());
    term->Hide();
    Ev hidden(EVT_RX, 1, 0, "$HIDDEN\r\n");
    term->QueueLine(evtCopy(&hidden.e));
    EXPECT_TRUE(term->queued_lines.empty());
    term->Show();
    ASSERT_TRUE(pump_until([&] { return term->IsShownOnScreen(); }));
    term->FlushLines();
    EXPECT_EQ(term->text->GetValue(), "\n$A");
    // Gathered and not yet flushed when the window closes: freed with it.
    term->QueueLine(evtCopy(&a.e));
    EXPECT_EQ(term->queued_lines.size(), 1u);
}

namespace {

class BatchedEvents : public vt_test::EventFrameTest {};

} // namespace

// Lines that the engine hands over while the GUI thread is busy wait in the
// event frame's list behind one wake-up; the GUI thread then takes them all
// at once, in their order, and the terminal shows what one by one would.
TEST_F(BatchedEvents, LinesPostedWhileTheGuiIsBusyArriveInOneBatchInOrder) {
    commEventFrame::PostCommand(ID_COMM_CONSOLE);
    commTerm *term = nullptr;
    ASSERT_TRUE(pump_until([&] {
        term = commTermFind(frame);
        return term && term->IsShownOnScreen();
    }));
    auto *other = new wxFrame(nullptr, wxID_ANY, "reference");
    auto *single = new commTerm(other, ID_TERMINAL, "reference", wxDefaultPosition, wxSize(700, 400));
    single->Show();
    ASSERT_TRUE(pump_until([&] { return single->IsShownOnScreen(); }));

    std::vector<std::unique_ptr<Ev>> events;
    for (int i = 0; i < 300; i++) {
        if (i % 50 == 25) events.push_back(std::make_unique<Ev>(EVT_STATE, 1, 0, ""));
        bool gen = i % 7 == 3;
        events.push_back(std::make_unique<Ev>(gen ? EVT_GEN : EVT_RX, gen ? -1 : 1, 0, "$L," + std::to_string(i) + "\r\n"));
    }
    comm_event_stats_st before{}, after{};
    commEventStats(&before);
    std::thread dispatcher([&] {
        for (auto &ev : events) EXPECT_EQ(commSendNMEAEvent(&ev->e), 0);
    });
    dispatcher.join();
    commEventStats(&after);
    EXPECT_EQ(after.posted - before.posted, events.size());
    EXPECT_EQ(after.lines_in_flight - before.lines_in_flight, 300);
    EXPECT_EQ(term->shown_count, 0);  // nothing reaches the window before the GUI thread runs
    ASSERT_TRUE(pump_until([&] {
        commEventStats(&after);
        return after.handled - before.handled == events.size();
    }));
    EXPECT_EQ(after.drains - before.drains, 1u);
    EXPECT_EQ(after.lines_in_flight, before.lines_in_flight);
    for (auto &ev : events)
        if (!(ev->e.type & EVT_STATE)) single->AppendLine(&ev->e);
    Shown a = shownBy(single), b = shownBy(term);
    EXPECT_TRUE(a == b) << "line by line: " << describe(a) << "\nbatched: " << describe(b);
    EXPECT_EQ(term->shown_count, 49);
    EXPECT_TRUE(term->text->GetValue().EndsWith("\n$L,298\n$L,299"));
    other->Destroy();
}

// Closing the terminal ends line forwarding; a new terminal starts it again.
TEST_F(Terminal, ForwardingEndsWithTheTerminal) {
    EXPECT_TRUE(forwarding());
    wxCommandEvent close(wxEVT_MENU, ID_COMM_CLOSE);  // Ctrl+W
    term->GetEventHandler()->ProcessEvent(close);
    EXPECT_EQ(commTermFind(parent), nullptr);
    pump_until([&] { return parent->GetChildren().empty(); });
    EXPECT_TRUE(parent->GetChildren().empty());
    EXPECT_FALSE(forwarding());
    term = new commTerm(parent, ID_TERMINAL, "again");
    EXPECT_TRUE(forwarding());
    EXPECT_EQ(commTermFind(parent), term);
}

TEST(TerminalPorts, ChoiceListsOccupiedSlotsAndSetsTheFilter) {
    comm_global_st &g = commGlobal;
    ASSERT_EQ(commMgrInit(&g.portmgr, &g.conf), 0);
    const char *xml =
        "<CVantrel><CNmea><CPortManager ver=\"0\">"
        "<CPort id=\"1\" start=\"off\" dir=\"in\" type=\"udp\"><name>Wind UDP</name>"
        "<parameters addr=\"127.0.0.1\" port=\"10110\"/></CPort>"
        "<CPort id=\"3\" start=\"off\" dir=\"in\" type=\"udp\">"
        "<parameters addr=\"127.0.0.1\" port=\"10111\"/></CPort>"
        "</CPortManager></CNmea></CVantrel>";
    mxml_node_t *top = vt::mxmlLoadStringTop(xml);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(commMgrLoad(vt::mxmlFindElementOrSelf(top, "CPortManager"), &g.portmgr, &g.conf), 0);
    mxmlDelete(top);
    // An unnamed port is listed by its slot.
    if (comm_port_st *p = commMgrGetPort(&g.portmgr, 3)) {
        free(p->name);
        p->name = nullptr;
    }
    auto *parent = new wxFrame(nullptr, wxID_ANY, "parent");
    auto *term = new commTerm(parent, ID_TERMINAL, "t");
    wxArrayString items = term->port_choice->GetStrings();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], "<all>");
    EXPECT_EQ(items[1], "Wind UDP");
    EXPECT_EQ(items[2], "Port 3");
    EXPECT_EQ(term->port_choice->GetSelection(), 0);
    auto choose = [&](int item) {
        term->port_choice->SetSelection(item);
        wxCommandEvent ev(wxEVT_CHOICE, ID_TERM_PORT);
        ev.SetInt(item);
        term->port_choice->GetEventHandler()->ProcessEvent(ev);
        return term->port_filter;
    };
    EXPECT_EQ(choose(2), 3);
    EXPECT_EQ(choose(1), 1);
    EXPECT_EQ(choose(0), -1);
    parent->Destroy();
    pump();
    commMgrFree(&g.portmgr);
}
