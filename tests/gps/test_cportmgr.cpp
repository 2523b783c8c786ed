// Port manager: slots, thread start and stop, and the CPortManager element.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gps/cevent.h"
#include "gps/cportmgr.h"
#include "gps/errlog.h"
#include "gps/nmea_conf.h"
#include "child_status_util.h"
#include "port_kinds_util.h"
#include "tests/comm/comm_test_util.h"
#include "port_test_util.h"
#include "util/rc_err.h"
#include "util/rc_thread.h"
#include "tests/support/temp_path.h"
#include "util/xmlutil.h"

using vt_test::wait_for;

namespace {

// Entries of a directory (-1 when it cannot be read).
int dir_entries(const char *path)
{
    int n = 0;
    DIR *d = opendir(path);
    if (!d) return -1;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

int task_count() { return vt_test::threads_now(); }

// The thread count a test starts from. A thread that an earlier test joined
// can still be listed for a moment while the kernel lets it go, and would
// leave the count one short later on: wait until only the main thread is
// left, which is where every test of this program starts.
int baseline_task_count()
{
    EXPECT_TRUE(wait_for([] { return task_count() == 1; })) << "a thread of an earlier test still runs";
    return task_count();
}

// Open descriptors of the process (less the one that reads them).
int open_fds() { return dir_entries("/proc/self/fd") - 1; }

struct Mgr : ::testing::Test {
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    void SetUp() override
    {
        vt_test::central_queue_init();
        mxmlSetWrapMargin(0);
        ASSERT_EQ(0, commMgrInit(&mgr, &conf));
        // a port's stop may take the patience on a slow machine
        commMgrSetStopWait(vt_test::patience_ms() / 1000);
    }
    void TearDown() override
    {
        for (int i = 0; i < commMgrGetNumPorts(&mgr); i++) commMgrPortStop(&mgr, i);
        commMgrFree(&mgr);
        commMgrSetStopWait(0);
        portSetCheckInterval(0);
        vt_test::drain_events();
    }

    // Loads a CPortManager element from text.
    int load(const std::string &xml)
    {
        mxml_node_t *top = vt::mxmlLoadStringTop(xml.c_str());
        EXPECT_NE(nullptr, top) << xml;
        if (!top) return -100;
        mxml_node_t *el = vt::mxmlFindElementOrSelf(top, "CPortManager");
        int rc = commMgrLoad(el, &mgr, &conf);
        mxmlDelete(top);
        return rc;
    }

    // Saves into a fresh element and returns its text (one line).
    std::string save(int *rc_out = nullptr)
    {
        mxml_node_t *el = mxmlNewElement(MXML_NO_PARENT, "CPortManager");
        int rc = commMgrSave(el, &mgr, &conf);
        if (rc_out) *rc_out = rc;
        char *text = mxmlSaveAllocString(el, MXML_NO_CALLBACK);
        std::string s = text ? text : "";
        free(text);
        mxmlDelete(el);
        return s;
    }

    comm_port_st *new_port(uint32_t flags)
    {
        auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        p->flags = flags;
        return p;
    }

    // A UDP sender to the discard port: it starts without any listening
    // socket and only sends what its output queue gets.
    int add_udp_sender()
    {
        comm_port_st *p = new_port(CPORT_T_UDPCLIENT | CPORT_F_MUXOUT | CPORT_F_ADDR);
        p->addr = htonl(INADDR_LOOPBACK);
        p->port = 9;
        EXPECT_EQ(0, commMgrAddPort(&mgr, p));
        return p->index;
    }
};

// index:name of every occupied slot.
std::string occupied(comm_mgr_st *mgr)
{
    std::string s;
    for (int i = 0; i < commMgrGetNumPorts(mgr); i++)
        if (comm_port_st *p = commMgrGetPort(mgr, i)) s += std::to_string(i) + ":" + (p->name ? p->name : "?") + " ";
    return s;
}

std::string slots(comm_mgr_st *mgr)
{
    std::string s;
    for (int i = 0; i < commMgrGetNumPorts(mgr); i++) {
        comm_port_st *p = commMgrGetPort(mgr, i);
        if (!s.empty()) s += ' ';
        std::string name = p ? (p->name ? p->name : "?") : "-";
        s += name.find(' ') == std::string::npos ? name : "\"" + name + "\"";
    }
    return s;
}

// ---------------------------------------------------------------------------
// Loading and saving

struct load_case {
    const char *what;
    const char *xml;      // CPort elements inside <CPortManager ver="3">
    const char *slots;    // names per slot, "-" for an empty one
    const char *saved;    // fragments that the saved text holds, in order, '|' between
    const char *absent;   // a fragment that it must not hold (or NULL)
};

const load_case load_cases[] = {
    {"ids 1 2 3 without a chart-plotter port",
     "<CPort id='1' type='tcp'><name>a</name></CPort><CPort id='2' type='udp'><name>b</name></CPort>"
     "<CPort id='3' type='tcpclient'><name>c</name><parameters addr='10.0.0.5'/></CPort>",
     "- a b c -", "<CPort id=\"1\"|<CPort id=\"2\"|<CPort id=\"3\"", nullptr},
    {"a serial port with id 0 moves everything up one slot",
     "<CPort id='0' type='serial'><name>s</name><path>/dev/ttyS0</path><parameters/></CPort>"
     "<CPort id='1' type='tcp'><name>t</name></CPort>",
     "- s t", "<CPort id=\"1\" start=\"on\" dir=\"in\" type=\"serial\"|<CPort id=\"2\"", nullptr},
    {"a chart-plotter port with id 0 keeps slot 0",
     "<CPort id='0' type='shcom'><name>plotter</name><parameters addr='127.0.0.1' port='12000'/></CPort>",
     "plotter -", "type=\"shcom\"|addr=\"127.0.0.1\" port=\"12000\"", nullptr},
    {"the first of two ports with one id runs, the second is kept as it came",
     "<CPort id='1' type='tcp'><name>first</name></CPort><CPort id='1' type='udp'><name>second</name></CPort>",
     "- first -", "<name>first</name>|<CPort id=\"1\" type=\"udp\"><name>second</name></CPort>", nullptr},
    {"a port without type is not run but kept as it came",
     "<CPort id='1'><name>x</name></CPort><CPort id='2' type='tcp'><name>y</name></CPort>", "- - y -",
     "<CPort id=\"2\"|<CPort id=\"1\"><name>x</name></CPort>", nullptr},
    {"a file port that reads and writes is not run but kept as it came",
     "<CPort id='1' type='file' dir='in,outmux'><name>f</name><path>/tmp/x</path></CPort>", "- - -",
     "<CPort id=\"1\" type=\"file\" dir=\"in,outmux\"><name>f</name><path>/tmp/x</path></CPort>", nullptr},
    {"dir out becomes Mux Out",
     "<CPort id='1' type='tcp' dir='out'><name>o</name></CPort>", "- o -", "dir=\"outmux\"", "dir=\"in"},
    {"a serial port with maxq 200 is saved without it",
     "<CPort id='1' type='serial' dir='outmux'><name>s</name><path>/dev/x</path><parameters maxq='200'/></CPort>",
     "- s -", "fc=\"none\"", "maxq"},
    {"an input-only serial port is saved without maxq",
     "<CPort id='1' type='serial'><name>s</name><path>/dev/x</path><parameters maxq='50'/></CPort>", "- s -",
     "nodata_timeout=\"60\"", "maxq"},
    {"an output serial port keeps its maxq",
     "<CPort id='1' type='serial' dir='outgen'><name>s</name><path>/dev/x</path><parameters maxq='50' "
     "fc='dtr' speed='38400'/></CPort>",
     "- s -", "dir=\"outgen\"|speed=\"38400\"|maxq=\"50\" fc=\"dtr\"", nullptr},
    {"a serial port with an empty path and autodetect loads",
     "<CPort id='1' type='serial'><name>auto</name><path></path><parameters autodetect='yes'/></CPort>",
     "- auto -", "<path />|autodetect=\"yes\"|speed=\"4800\"", nullptr},
    {"the same port without autodetect is not run but kept",
     "<CPort id='1' type='serial'><name>s</name><path></path><parameters autodetect='no'/></CPort>", "- - -",
     "<CPort id=\"1\" type=\"serial\"><name>s</name><path /><parameters autodetect=\"no\" /></CPort>", nullptr},
    {"a file port with an empty path is not run but kept",
     "<CPort id='1' type='file'><name>f</name><path></path></CPort>", "- - -",
     "<CPort id=\"1\" type=\"file\"><name>f</name><path /></CPort>", nullptr},
    {"ids below 0 and above 1023 are not run but kept with their ids",
     "<CPort id='-1' type='tcp'><name>neg</name></CPort><CPort id='1024' type='tcp'><name>big</name></CPort>"
     "<CPort id='2' type='tcp'><name>two</name></CPort>",
     "- - two -",
     "<CPort id=\"2\"|<CPort id=\"-1\" type=\"tcp\"><name>neg</name></CPort>"
     "<CPort id=\"1024\" type=\"tcp\"><name>big</name></CPort>",
     nullptr},
    {"ports without an id all load, into free slots",
     "<CPort type='tcp'><name>a</name></CPort><CPort type='udp'><name>b</name></CPort>"
     "<CPort type='tcpclient'><name>c</name><parameters addr='10.0.0.5'/></CPort>",
     "- a b c", "<CPort id=\"1\"|<name>a</name>|<CPort id=\"2\"|<name>b</name>|<CPort id=\"3\"|<name>c</name>",
     nullptr},
    {"a port without an id does not push out one with an id",
     "<CPort id='1' type='tcp'><name>one</name></CPort><CPort type='udp'><name>free</name></CPort>",
     "- one free", "<CPort id=\"1\"|<name>one</name>|<CPort id=\"2\"|<name>free</name>", nullptr},
    {"a port without an id ahead of ports with ids takes the first slot they leave free",
     "<CPort type='udp'><name>free</name></CPort><CPort id='1' type='tcp'><name>one</name></CPort>"
     "<CPort id='3' type='tcp'><name>three</name></CPort>",
     "- one free three -", "<CPort id=\"1\"|<name>one</name>|<CPort id=\"2\"|<name>free</name>|<CPort id=\"3\"",
     nullptr},
    {"a port without an id leaves the chart-plotter link with id 0 in slot 0",
     "<CPort id='0' type='shcom'><name>plotter</name><parameters addr='127.0.0.1' port='12000'/></CPort>"
     "<CPort type='tcp'><name>free</name></CPort><CPort id='2' type='udp'><name>two</name></CPort>",
     "plotter free two -",
     "<CPort id=\"0\"|type=\"shcom\"|port=\"12000\"|<CPort id=\"1\"|<name>free</name>|<CPort id=\"2\"|<name>two</name>",
     "12344"},
    {"a chart-plotter link with id 5 is the file's link: no default one is added beside it",
     "<CPort id='1' type='tcp'><name>one</name></CPort>"
     "<CPort id='5' type='shcom'><name>plotter</name><parameters addr='127.0.0.1' port='12000'/></CPort>",
     "- one - - - plotter -", "<CPort id=\"1\"|<CPort id=\"5\"|type=\"shcom\"|port=\"12000\"",
     "12344"},
    {"a chart-plotter link without an id takes slot 0",
     "<CPort id='1' type='tcp'><name>one</name></CPort><CPort type='shcom'><name>plotter</name></CPort>",
     "plotter one -", "<CPort id=\"0\"|type=\"shcom\"|<CPort id=\"1\"|<name>one</name>", nullptr},
    {"a serial port with id 0 moves the others up, but not the link with id 0",
     "<CPort id='0' type='shcom'><name>plotter</name></CPort>"
     "<CPort id='0' type='serial'><name>s</name><path>/dev/ttyS0</path><parameters/></CPort>"
     "<CPort id='1' type='tcp'><name>t</name></CPort>",
     "plotter s t", "<CPort id=\"0\"|type=\"shcom\"|<CPort id=\"1\"|type=\"serial\"|<CPort id=\"2\"", nullptr},
    {"blanks of names and paths stay as they were",
     "<CPort id='1' type='file' dir='outmux'><name>  Log  one </name><path>logs/a  b.log</path></CPort>",
     "- \"  Log  one \" -", "<name>  Log  one </name><path>logs/a  b.log</path>", nullptr},
    {"out-of-range numbers fall back to the defaults; port numbers that are none are saved back as they came",
     "<CPort id='1' type='tcpclient'><name>c</name><parameters addr='10.1.1.1' port='70000' retry_delay='-4' "
     "connect_timeout='x'/></CPort>"
     "<CPort id='2' type='udp'><name>u</name><parameters port='-5'/></CPort>"
     "<CPort id='3' type='file' dir='outmux'><name>f</name><path>/tmp/o</path><parameters maxq='-3' "
     "max_lines='-1'/></CPort>",
     "- c u f -",
     "port=\"70000\" retry_delay=\"10\" connect_timeout=\"10\"|addr=\"0.0.0.0\" port=\"-5\"|max_lines=\"0\"",
     "maxq"},
    {"an address that is none is kept and saved back as it came",
     "<CPort id='1' type='tcpclient'><name>c</name><parameters addr='gateway.local' port='2000'/></CPort>",
     "- c -", "addr=\"gateway.local\" port=\"2000\"", "255.255.255.255"},
    {"a port of an unknown type is kept and saved back whole",
     "<CPort id='1' type='can' dir='in'><name>bus</name><parameters bitrate='250000'/></CPort>", "- bus -",
     "<CPort id=\"1\" type=\"can\" dir=\"in\"><name>bus</name><parameters bitrate=\"250000\" /></CPort>",
     nullptr},
    {"a UDP receiver without the input bit is saved whole",
     "<CPort id='1' type='udp' dir='outmux'><name>u</name><parameters port='2001'/></CPort>", "- u -",
     "dir=\"outmux\" type=\"udp\"|port=\"2001\"", nullptr},
    {"file ports keep their options",
     "<CPort id='1' type='file' start='off'><name>in</name><path>/tmp/log.txt</path><parameters loop='Yes' "
     "msg_sec='7' dproto='actisense'/></CPort>"
     "<CPort id='2' type='file' dir='outmux'><name>out</name><path>/tmp/rec.txt</path><parameters "
     "max_lines='100' max_duration='60' over='yes' flush='yes' maxq='300'/></CPort>",
     "- in out -",
     "start=\"off\" dir=\"in\" type=\"file\"|<path>/tmp/log.txt</path>|dproto=\"actisense\" loop=\"yes\" "
     "msg_sec=\"7\"|max_lines=\"100\" max_duration=\"60\" over=\"yes\" flush=\"yes\" maxq=\"300\"",
     nullptr},
};

class LoadSave : public Mgr, public ::testing::WithParamInterface<load_case> {};

TEST_P(LoadSave, LoadThenSave)
{
    const load_case &c = GetParam();
    ASSERT_EQ(0, load(std::string("<CPortManager ver='3'>") + c.xml + "</CPortManager>")) << c.what;
    EXPECT_EQ(c.slots, slots(&mgr)) << c.what;
    int rc = -100;
    std::string saved = save(&rc);
    EXPECT_EQ(0, rc) << c.what;
    EXPECT_NE(std::string::npos, saved.find("<CPortManager ver=\"3\"")) << saved;
    size_t at = 0;
    std::string frags = c.saved;
    for (size_t start = 0; start <= frags.size();) {
        size_t bar = frags.find('|', start);
        std::string f = frags.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!f.empty()) {
            size_t pos = saved.find(f, at);
            EXPECT_NE(std::string::npos, pos) << c.what << ": \"" << f << "\" in " << saved;
            if (pos != std::string::npos) at = pos + f.size();
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (c.absent) {
        EXPECT_EQ(std::string::npos, saved.find(c.absent)) << c.what << ": " << saved;
    }

    // What was saved loads into the same slots.
    comm_mgr_st again{};
    ASSERT_EQ(0, commMgrInit(&again, &conf));
    mxml_node_t *top = vt::mxmlLoadStringTop(saved.c_str());
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(0, commMgrLoad(vt::mxmlFindElementOrSelf(top, "CPortManager"), &again, &conf));
    EXPECT_EQ(occupied(&mgr), occupied(&again)) << saved;
    mxmlDelete(top);
    commMgrFree(&again);

    // Completed as the shell does, the manager holds one chart-plotter link:
    // the file's, or the default one in slot 0 when the file had none.
    ASSERT_EQ(0, commMgrSHCOMDefault(&mgr, &conf));
    int links = 0;
    for (int i = 0; i < commMgrGetNumPorts(&mgr); i++)
        if (comm_port_st *p = commMgrGetPort(&mgr, i)) links += (commPortGetFlags(p) & CPORT_TYPE_MASK) == CPORT_T_SHCOM;
    EXPECT_EQ(1, links) << c.what << ": " << slots(&mgr);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadSave, ::testing::ValuesIn(load_cases));

// A port that runs with the default number in place of one that is none
// saves the file's text back until it is given another number (as the port
// editor gives it).
TEST_F(Mgr, APortNumberThatIsNoneIsSavedBackUntilThePortGetsAnother)
{
    ASSERT_EQ(0, load("<CPortManager ver='0'><CPort id='1' type='tcp'><name>t</name>"
                      "<parameters port='abc'/></CPort></CPortManager>"));
    comm_port_st *p = commMgrGetPort(&mgr, 1);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(10183, p->port);
    EXPECT_NE(std::string::npos, save().find("port=\"abc\"")) << save();
    p->port = 2000;
    const std::string saved = save();
    EXPECT_NE(std::string::npos, saved.find("port=\"2000\"")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("abc")) << saved;
}

// The "port" of every kind of network port: a number from 1 to 65535 is the
// port's and says nothing; any other text (0 as well) is said in one line
// that names the slot, the text and what the port does instead, the port
// runs with its default, and the save writes the file's text back. A port
// with a good number in the same file is neither said nor changed.
struct network_kind {
    const char *type;
    const char *params;  // attributes beside "port"
    int32_t fallback;    // the port number used instead of one that is none
    const char *instead; // the end of the line that says it
};

void PrintTo(const network_kind &k, std::ostream *os) { *os << k.type << (*k.params ? " " : "") << k.params; }

const network_kind network_kinds[] = {
    {"tcp", "", 10183, "it uses 10183"},
    {"udp", "", 10183, "it uses 10183"},
    {"tcpclient", "addr='127.0.0.1'", 10183, "it uses 10183"},
    {"tcpclient", "addr='127.0.0.1' autodetect='yes'", 0, "autodetection looks for one"},
    {"udpclient", "addr='127.0.0.1'", 10183, "it uses 10183"},
    {"shcom", "addr='127.0.0.1'", 12344, "it uses 12344"},
};

// A "port" text and the number it is (0: none).
struct port_text {
    const char *text;
    int32_t number;
};

void PrintTo(const port_text &t, std::ostream *os) { *os << "port=\"" << t.text << "\""; }

const port_text port_texts[] = {{"0", 0},  {"70000", 0}, {"-1", 0},    {"abc", 0},
                                {"", 0},   {"1", 1},     {"65535", 65535}};

class PortNumber : public Mgr, public ::testing::WithParamInterface<std::tuple<network_kind, port_text>> {};

TEST_P(PortNumber, IsSaidAndSavedBackWhenItIsNone)
{
    const network_kind &k = std::get<0>(GetParam());
    const port_text &t = std::get<1>(GetParam());
    const std::string text = t.text;
    vt_test::log_capture logs;
    // The port in slot 3, the second in the file, after one with a good number.
    ASSERT_EQ(0, load(std::string("<CPortManager ver='0'>") +
                      "<CPort id='1' type='udp'><name>good</name><parameters port='2000'/></CPort>" +
                      "<CPort id='3' type='" + k.type + "'><name>p</name><parameters " + k.params + " port='" +
                      text + "'/></CPort></CPortManager>"));
    comm_port_st *p = commMgrGetPort(&mgr, 3);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(t.number ? t.number : k.fallback, p->port);
    ASSERT_NE(nullptr, commMgrGetPort(&mgr, 1));
    EXPECT_EQ(2000, commMgrGetPort(&mgr, 1)->port);

    std::vector<std::string> said;
    for (const std::string &l : logs.snapshot())
        if (l.find("port number") != std::string::npos) said.push_back(l);
    std::vector<std::string> want;
    if (!t.number) want.push_back("CPort: port 3 has no valid port number \"" + text + "\"; " + k.instead + "\n");
    EXPECT_EQ(want, said);

    const std::string saved = save();
    const size_t one = saved.find("<CPort id=\"1\""), three = saved.find("<CPort id=\"3\"");
    ASSERT_NE(std::string::npos, one) << saved;
    ASSERT_NE(std::string::npos, three) << saved;
    ASSERT_LT(one, three) << saved;
    EXPECT_NE(std::string::npos, saved.substr(one, three - one).find(" port=\"2000\"")) << saved;
    EXPECT_NE(std::string::npos, saved.find(" port=\"" + text + "\"", three)) << saved;
}

INSTANTIATE_TEST_SUITE_P(EveryNetworkKind, PortNumber,
                         ::testing::Combine(::testing::ValuesIn(network_kinds), ::testing::ValuesIn(port_texts)));

TEST_F(Mgr, LoadNeedsVer)
{
    EXPECT_EQ(RC_EMALFORMED, load("<CPortManager><CPort id='1' type='tcp'/></CPortManager>"));
    EXPECT_EQ(0, commMgrGetNumPorts(&mgr));
}

TEST_F(Mgr, SlotCountFollowsTheLargestIdAndTheDefaultFillsSlotZero)
{
    ASSERT_EQ(0, load("<CPortManager ver='0'><CPort id='1' type='tcp'/><CPort id='2' type='udp'/>"
                      "<CPort id='3' type='tcp'/></CPortManager>"));
    EXPECT_EQ(5, commMgrGetNumPorts(&mgr));
    EXPECT_EQ(nullptr, commMgrGetPort(&mgr, 0));
    ASSERT_EQ(0, commMgrSHCOMDefault(&mgr, &conf));
    comm_port_st *p = commMgrGetPort(&mgr, 0);
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("Skerrow", p->name);
    EXPECT_EQ(12344, p->port);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), p->addr);
    EXPECT_EQ(0, commMgrSHCOMDefault(&mgr, &conf));  // occupied: left alone
    EXPECT_EQ(p, commMgrGetPort(&mgr, 0));
}

TEST_F(Mgr, BuiltInDefaultConfigurationRoundTrips)
{
    ASSERT_EQ(0, load("<CPortManager ver=\"0\">     <CPort id=\"1\" start=\"on\" dir=\"in\" type=\"serial\">"
                      "           <name>Default Serial</name>          <path></path>          <parameters "
                      "autodetect=\"yes\" />     </CPort>  </CPortManager>"));
    ASSERT_EQ(0, commMgrSHCOMDefault(&mgr, &conf));
    comm_port_st *s = commMgrGetPort(&mgr, 1);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(nullptr, s->path);
    EXPECT_EQ(4800, s->speed);
    std::string saved = save();
    EXPECT_NE(std::string::npos, saved.find("<CPortManager ver=\"0\"><CPort id=\"0\" start=\"on\" type=\"shcom\">"
                                            "<name>Skerrow</name><parameters addr=\"127.0.0.1\" port=\"12344\" />"
                                            "</CPort><CPort id=\"1\" start=\"on\" dir=\"in\" type=\"serial\">"
                                            "<name>Default Serial</name><path />"))
        << saved;
}

// A port that no slot up to 1023 can take is not loaded, is logged and is
// kept as it stands; what is saved then loads into the same slots and saves
// the same again.
struct full_case {
    const char *what;
    std::string xml;     // CPort elements
    const char *refused; // the element kept as it stands
    const char *reason;
};

std::string numbered_tcp_ports(int from, int to)
{
    std::string xml;
    for (int i = from; i <= to; i++)
        xml += "<CPort id='" + std::to_string(i) + "' type='tcp'><name>p" + std::to_string(i) + "</name></CPort>";
    return xml;
}

TEST_F(Mgr, NoPortIsPlacedAboveTheLastIdTheLoaderTakes)
{
    const full_case cases[] = {
        {"id 0 moves id 1023 up",
         "<CPort id='0' type='tcp'><name>zero</name></CPort><CPort id='1022' type='tcp'><name>near</name></CPort>"
         "<CPort id='1023' type='tcp'><name>last</name></CPort>",
         "<CPort id=\"1023\" type=\"tcp\"><name>last</name></CPort>",
         "(id \"1023\", type tcp, name \"last\") not loaded: the ids move up by one"},
        {"every id from 1 to 1023 is taken and a port without an id comes",
         numbered_tcp_ports(1, 1023) + "<CPort type='udp'><name>extra</name></CPort>",
         "<CPort type=\"udp\"><name>extra</name></CPort>",
         "(id none, type udp, name \"extra\") not loaded: no free port id is left"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string saved[2], slots_of[2];
        std::string xml = "<CPortManager ver='0'>" + c.xml + "</CPortManager>";
        for (int round = 0; round < 2; round++) {
            // One manager at a time: each port holds descriptors.
            comm_mgr_st m{};
            ASSERT_EQ(0, commMgrInit(&m, &conf));
            vt_test::log_capture logs;
            mxml_node_t *top = vt::mxmlLoadStringTop(xml.c_str());
            EXPECT_NE(nullptr, top);
            EXPECT_EQ(0, commMgrLoad(vt::mxmlFindElementOrSelf(top, "CPortManager"), &m, &conf));
            mxmlDelete(top);
            EXPECT_LE(commMgrGetNumPorts(&m), COMM_MGR_MAX_ID + 1);
            EXPECT_EQ(1, m.norphans);
            auto errors = logs.with_prefix("CPort: port ");
            EXPECT_EQ(1u, errors.size());
            if (!errors.empty()) {
                EXPECT_NE(std::string::npos, errors[0].find(round == 0 ? c.reason : "not loaded:")) << errors[0];
                EXPECT_NE(std::string::npos, errors[0].find("kept in the configuration as it is")) << errors[0];
            }
            slots_of[round] = occupied(&m);
            mxml_node_t *el = mxmlNewElement(MXML_NO_PARENT, "CPortManager");
            EXPECT_EQ(0, commMgrSave(el, &m, &conf));
            char *text = mxmlSaveAllocString(el, MXML_NO_CALLBACK);
            saved[round] = text ? text : "";
            free(text);
            mxmlDelete(el);
            commMgrFree(&m);
            EXPECT_NE(std::string::npos, saved[round].find(c.refused)) << c.refused;
            EXPECT_EQ(std::string::npos, saved[round].find("id=\"1024\""));
            xml = saved[round];
        }
        EXPECT_EQ(slots_of[0], slots_of[1]);
        EXPECT_EQ(saved[0], saved[1]);
    }
}

// A link the file holds but that cannot be loaded is still the file's link:
// no default one is added, and the file keeps its single link.
TEST_F(Mgr, ALinkThatIsNotLoadedIsNotJoinedByADefaultOne)
{
    vt_test::log_capture logs;
    ASSERT_EQ(0, load("<CPortManager ver='0'><CPort id='1' type='tcp'><name>one</name></CPort>"
                      "<CPort id='1' type='shcom'><name>plotter</name><parameters port='12000'/></CPort>"
                      "</CPortManager>"));
    ASSERT_EQ(0, commMgrSHCOMDefault(&mgr, &conf));
    EXPECT_EQ(nullptr, commMgrGetPort(&mgr, 0));
    std::string saved = save();
    size_t first = saved.find("type=\"shcom\"");
    ASSERT_NE(std::string::npos, first) << saved;
    EXPECT_EQ(std::string::npos, saved.find("type=\"shcom\"", first + 1)) << saved;
    EXPECT_NE(std::string::npos, saved.find("<name>plotter</name><parameters port=\"12000\" />")) << saved;
}

TEST_F(Mgr, SaveWritesEveryPortItCanAndReportsTheFirstError)
{
    int a = add_udp_sender();
    int b = add_udp_sender();
    int c = add_udp_sender();
    // Slot b's record no longer has a valid type.
    comm_port_st *pb = commMgrGetPort(&mgr, b);
    pb->flags = (pb->flags & ~uint32_t(CPORT_TYPE_MASK)) | 0x30;
    int rc = 0;
    std::string saved = save(&rc);
    EXPECT_EQ(RC_EINVAL, rc);
    EXPECT_NE(std::string::npos, saved.find("<CPort id=\"" + std::to_string(a) + "\"")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("<CPort id=\"" + std::to_string(b) + "\"")) << saved;
    EXPECT_NE(std::string::npos, saved.find("<CPort id=\"" + std::to_string(c) + "\"")) << saved;
    pb->flags = (pb->flags & ~uint32_t(CPORT_TYPE_MASK)) | CPORT_T_UDPCLIENT;
}

// ---------------------------------------------------------------------------
// Slots

TEST_F(Mgr, AddAndDeleteFollowTheSlotRules)
{
    ASSERT_EQ(0, commMgrSHCOMDefault(&mgr, &conf));
    int a = add_udp_sender(), b = add_udp_sender(), c = add_udp_sender();
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
    EXPECT_EQ(3, c);
    EXPECT_EQ(RC_EREFUSED, commMgrDeletePort(&mgr, 0));
    EXPECT_EQ(0, commMgrDeletePort(&mgr, 2));
    EXPECT_EQ(RC_ENOTAVAIL, commMgrDeletePort(&mgr, 2));
    EXPECT_EQ(0, commMgrGetState(&mgr, 2));
    EXPECT_EQ(RC_EINVAL, commMgrGetState(&mgr, 99));
    EXPECT_EQ(2, add_udp_sender());

    ASSERT_EQ(0, commMgrPortStart(&mgr, 1));
    ASSERT_TRUE(wait_for([&] { return commMgrGetState(&mgr, 1) == PORT_STATE_RUNNING; }));
    EXPECT_EQ(RC_EBUSY, commMgrDeletePort(&mgr, 1));
    EXPECT_EQ(0, commMgrPortStop(&mgr, 1));
    EXPECT_EQ(PORT_STATE_OFF, uint32_t(commMgrGetState(&mgr, 1)));
    EXPECT_EQ(0, commMgrDeletePort(&mgr, 1));

    // A record commPortInit refuses stays the caller's.
    comm_port_st *bad = new_port(CPORT_T_FILE | CPORT_F_IN);
    EXPECT_EQ(RC_ENOTAVAIL, commMgrAddPort(&mgr, bad));
    commPortFree(bad);
}

TEST_F(Mgr, PortWriteNeedsAnOutputDirection)
{
    comm_port_st *in = new_port(CPORT_T_TCP | CPORT_F_IN);
    ASSERT_EQ(0, commMgrAddPort(&mgr, in));
    int out = add_udp_sender();
    commMgrGetPort(&mgr, out)->out_queue->max_events = 2;
    comm_event_st *ev = evtGetFree();
    ev->type = EVT_RX;
    ASSERT_EQ(0, evtBufSet(&ev->data, "$GPGLL\r\n", 8));
    EXPECT_EQ(RC_ENOTAVAIL, commMgrPortWrite(&mgr, in->index, ev));
    EXPECT_EQ(0, commMgrPortWrite(&mgr, out, ev));
    EXPECT_EQ(0, commMgrPortWrite(&mgr, out, ev));
    EXPECT_EQ(RC_EFULL, commMgrPortWrite(&mgr, out, ev));
    EXPECT_EQ(RC_EINVAL, commMgrPortWrite(&mgr, 50, ev));
    evtReleaseFree(ev);
}

// ---------------------------------------------------------------------------
// Threads

TEST_F(Mgr, StartingAPortTwiceGivesOneThread)
{
    int i = add_udp_sender();
    int before = baseline_task_count();
    ASSERT_EQ(0, commMgrPortStart(&mgr, i));
    ASSERT_EQ(0, commMgrPortStart(&mgr, i));
    // And from several threads at once.
    std::vector<std::thread> ts;
    for (int k = 0; k < 8; k++) ts.emplace_back([&] { commMgrPortStart(&mgr, i); });
    for (auto &t : ts) t.join();
    ASSERT_TRUE(wait_for([&] { return commMgrGetState(&mgr, i) == PORT_STATE_RUNNING; }));
    EXPECT_EQ(before + 1, task_count());
    EXPECT_TRUE(commPortThreadStarted(commMgrGetPort(&mgr, i)));

    EXPECT_EQ(0, commMgrPortStop(&mgr, i));
    EXPECT_FALSE(commPortThreadStarted(commMgrGetPort(&mgr, i)));
    EXPECT_TRUE(wait_for([&] { return task_count() == before; }));
    EXPECT_EQ(0, commMgrPortStop(&mgr, i));  // nothing left to stop

    // Stopped, it starts again.
    ASSERT_EQ(0, commMgrPortStart(&mgr, i));
    ASSERT_TRUE(wait_for([&] { return commMgrGetState(&mgr, i) == PORT_STATE_RUNNING; }));
    EXPECT_EQ(0, commMgrPortStop(&mgr, i));
}

// The slot accessors check their caller: the owner (the thread that set the
// manager up) and a thread that holds the manager's lock read the slots;
// any other thread ends the program with a message that names the call. In
// the address-sanitizer build the slot array itself is out of bounds while
// no one holds the lock.
TEST_F(Mgr, ASlotAccessorCalledWithoutTheLockEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int i = add_udp_sender();
    comm_event_st *ev = evtGetFree();
    ASSERT_NE(nullptr, ev);
    ev->type = EVT_RX;
    ASSERT_EQ(0, evtBufSet(&ev->data, "$GPGLL\r\n", 8));
    struct Case {
        const char *name;
        std::function<void()> call;
    } cases[] = {
        {"commMgrGetNumPorts", [&] { EXPECT_EQ(i + 1, commMgrGetNumPorts(&mgr)); }},
        {"commMgrGetPort", [&] { EXPECT_NE(nullptr, commMgrGetPort(&mgr, i)); }},
        {"commMgrGetState", [&] { EXPECT_EQ(int(PORT_STATE_OFF), commMgrGetState(&mgr, i)); }},
        {"commMgrPortWrite", [&] { EXPECT_EQ(0, commMgrPortWrite(&mgr, i, ev)); }},
    };
    auto elsewhere = [&](const std::function<void()> &call, bool locked) {
        std::thread t([&] {
            if (!locked) return call();
            CommMgrLock g(&mgr);
            call();
        });
        t.join();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.call();              // the owner, without the lock
        elsewhere(c.call, true);
        EXPECT_DEATH(elsewhere(c.call, false), std::string(c.name) + " without the manager's lock");
    }
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_DEATH(elsewhere([&] { EXPECT_NE(nullptr, *static_cast<comm_port_st *volatile *>(&mgr.ports[i])); }, false),
                 "use-after-poison");
#endif
    evtReleaseFree(ev);
}

// A stop that finds the port's thread claimed by another stop waits for that
// stop's result, looking at the slot under the manager's lock (the claimer
// may collect the thread and the port be deleted meanwhile). Here the test
// holds the port's lock, which the thread needs to say it is Off: it cannot
// end, so a stop with a short wait gives up (-13) while the claimer waits
// on; once the thread ends, every stop says 0, the port is Off with no
// thread left, and it can be deleted.
TEST_F(Mgr, AStopThatFindsTheThreadClaimedWaitsForTheClaimersResult)
{
    int i = add_udp_sender();
    ASSERT_EQ(0, commMgrPortStart(&mgr, i));
    ASSERT_TRUE(wait_for([&] { return commMgrGetState(&mgr, i) == PORT_STATE_RUNNING; }));
    comm_port_st *p = commMgrGetPort(&mgr, i);
    auto claimed = [&] { return (__atomic_load_n(&p->run_flags, __ATOMIC_ACQUIRE) & CPORT_RUN_COLLECTING) != 0; };

    commMgrSetStopWait(vt_test::patience_ms() / 1000);
    pthread_mutex_lock(&p->lock);
    std::atomic<int> first{1}, third{1};
    std::thread claimer([&] { first = commMgrPortStop(&mgr, i); });
    bool was_claimed = wait_for(claimed);
    commMgrSetStopWait(1);
    int second = was_claimed ? commMgrPortStop(&mgr, i) : 0;
    commMgrSetStopWait(vt_test::patience_ms() / 1000);
    std::thread late([&] { third = commMgrPortStop(&mgr, i); });
    pthread_mutex_unlock(&p->lock);
    claimer.join();
    late.join();

    ASSERT_TRUE(was_claimed);
    EXPECT_EQ(RC_ESTOPTIME, second);
    EXPECT_EQ(0, first.load());
    EXPECT_EQ(0, third.load());
    EXPECT_FALSE(commPortThreadStarted(p));
    EXPECT_EQ(PORT_STATE_OFF, uint32_t(commMgrGetState(&mgr, i)));
    EXPECT_EQ(0, commMgrDeletePort(&mgr, i));
    EXPECT_EQ(nullptr, commMgrGetPort(&mgr, i));
}

// Every kind of port, caught in the wait it spends its time in (running,
// connecting, detecting, or in a retry delay of ten minutes), stops on
// request without sitting its wait out, and can be deleted afterwards. Every
// wait the runner makes on its own account lasts ten minutes too, so that
// only the stop request itself can end it: the bound is generous and still
// tells a woken wait from one that ran out. Stop times are measured by
// bench_port_stop.
TEST_F(Mgr, EveryKindOfPortStopsInTheMiddleOfItsWait)
{
    vt_test::port_zoo zoo;
    ASSERT_TRUE(zoo.ok());
    commMgrSetStopWait(vt_test::patience_ms() / 1000);
    portSetCheckInterval(vt_test::port_zoo::kLongWait * 1000);
    std::vector<int> idx(vt_test::PK_COUNT, -1);
    for (int k = 0; k < vt_test::PK_COUNT; k++) {
        comm_port_st *p = zoo.make(k);
        ASSERT_EQ(0, commMgrAddPort(&mgr, p)) << vt_test::port_kind(k).name;
        idx[k] = p->index;
        ASSERT_EQ(0, commMgrPortStart(&mgr, idx[k])) << vt_test::port_kind(k).name;
    }
    for (int k = 0; k < vt_test::PK_COUNT; k++) {
        SCOPED_TRACE(vt_test::port_kind(k).name);
        uint32_t want = vt_test::port_kind(k).state;
        ASSERT_TRUE(wait_for([&] { return (uint32_t)commMgrGetState(&mgr, idx[k]) == want; }))
            << commPortState2Name(commMgrGetState(&mgr, idx[k]));
    }
    for (int k = 0; k < vt_test::PK_COUNT; k++) {
        SCOPED_TRACE(vt_test::port_kind(k).name);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(0, commMgrPortStop(&mgr, idx[k]));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(ms, vt_test::patience_ms()); // its delays and windows last longer
        EXPECT_EQ(PORT_STATE_OFF, (uint32_t)commMgrGetState(&mgr, idx[k]));
        EXPECT_FALSE(commPortThreadStarted(commMgrGetPort(&mgr, idx[k])));
        EXPECT_EQ(0, commMgrDeletePort(&mgr, idx[k]));
    }
    portSetCheckInterval(0);
}

// A stop asked at once after the start, before the new thread has run or
// while it sets up, ends it all the same: waits of ten minutes leave only
// the stop request to end them.
TEST_F(Mgr, AStopRightAfterTheStartEndsEveryKindOfPort)
{
    vt_test::port_zoo zoo;
    ASSERT_TRUE(zoo.ok());
    commMgrSetStopWait(vt_test::patience_ms() / 1000);
    portSetCheckInterval(vt_test::port_zoo::kLongWait * 1000);
    for (int k = 0; k < vt_test::PK_COUNT; k++) {
        SCOPED_TRACE(vt_test::port_kind(k).name);
        comm_port_st *p = zoo.make(k);
        ASSERT_EQ(0, commMgrAddPort(&mgr, p));
        for (int round = 0; round < 3; round++) {
            ASSERT_EQ(0, commMgrPortStart(&mgr, p->index));
            auto t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(0, commMgrPortStop(&mgr, p->index)) << round;
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(vt_test::patience_ms())) << round;
            EXPECT_FALSE(commPortThreadStarted(p)) << round;
            EXPECT_EQ(-1, commPortStopFd(p)) << round;
        }
        EXPECT_EQ(0, commMgrDeletePort(&mgr, p->index));
    }
    portSetCheckInterval(0);
}

// The port's threads, as they are made and as they are joined.
std::mutex g_threads_mu;
std::vector<pthread_t> g_made, g_joined;

int make_noted(pthread_t *thr, thr_fun_t fun, void *arg)
{
    int rc = pthread_create(thr, nullptr, fun, arg);
    std::lock_guard<std::mutex> g(g_threads_mu);
    if (rc == 0) g_made.push_back(*thr);
    return rc;
}

int join_noted(pthread_t *thr)
{
    {
        std::lock_guard<std::mutex> g(g_threads_mu);
        g_joined.push_back(*thr);
    }
    return pthread_join(*thr, nullptr);
}

// Played to its end, a file port goes Off by itself; its thread is joined
// before the next start, and before the port is deleted.
TEST_F(Mgr, APortThatEndedByItselfIsCollectedAndStartsAgain)
{
    g_made.clear();
    g_joined.clear();
    thr_create_fn old_make = thr_set_create(make_noted);
    thr_destroy_fn old_join = thr_set_destroy(join_noted);
    const std::string dir = vt_test::make_temp_dir("vt_mgr_");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/in.txt";
    FILE *f = fopen(path.c_str(), "w");
    fputs("$GPGLL,1\r\n$GPGLL,2\r\n", f);
    fclose(f);
    comm_port_st *p = new_port(CPORT_T_FILE | CPORT_F_IN);
    p->path = strdup(path.c_str());
    p->msg_sec = 100;
    ASSERT_EQ(0, commMgrAddPort(&mgr, p));
    int before = baseline_task_count();
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(0, commMgrPortStart(&mgr, p->index));
        // Played to its end, the port goes Off by itself.
        ASSERT_TRUE(wait_for([&] {
            return commPortGetState(p) == PORT_STATE_OFF && task_count() == before;
        })) << round;
        EXPECT_TRUE(commPortThreadStarted(p));  // not yet collected
    }
    EXPECT_EQ(0, commMgrDeletePort(&mgr, p->index));
    thr_set_create(old_make);
    thr_set_destroy(old_join);
    std::lock_guard<std::mutex> g(g_threads_mu);
    ASSERT_EQ(2u, g_made.size());
    ASSERT_EQ(2u, g_joined.size()) << "a thread of the deleted port was not joined";
    for (size_t i = 0; i < 2; i++) EXPECT_TRUE(pthread_equal(g_made[i], g_joined[i])) << i;
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// The stop waits longer than the patience here: a thread that never said its
// end would hold it that long, one that said it is collected at once.
TEST_F(Mgr, AThreadWithoutARunnerStillReportsItsEnd)
{
    commMgrSetStopWait(vt_test::beyond_patience_ms() / 1000);
    // A file port with no direction has no runner.
    comm_port_st *p = new_port(CPORT_T_FILE);
    p->path = strdup("/nonexistent/x");
    ASSERT_EQ(0, commMgrAddPort(&mgr, p));
    vt_test::log_capture logs;
    ASSERT_EQ(0, commMgrPortStart(&mgr, p->index));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, commMgrPortStop(&mgr, p->index));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(vt_test::patience_ms()));
    EXPECT_EQ(PORT_STATE_OFF, commPortGetState(p));
    EXPECT_FALSE(commPortThreadStarted(p));
    EXPECT_TRUE(logs.has("CPort: unsupported port type\n"));
}

TEST_F(Mgr, PortsThatCannotRunAreRefusedAtStart)
{
    ASSERT_EQ(0, load("<CPortManager ver='0'>"
                      "<CPort id='1' type='can'><name>bus</name></CPort>"
                      "<CPort id='2' type='udpclient'><name>u</name><parameters addr='no-such-host' port='9'/></CPort>"
                      "</CPortManager>"));
    int before = baseline_task_count();
    for (int i : {1, 2}) {
        EXPECT_EQ(RC_EREFUSED, commMgrPortStart(&mgr, i));
        EXPECT_EQ(PORT_STATE_FAILED, uint32_t(commMgrGetState(&mgr, i)));
        EXPECT_FALSE(commPortThreadStarted(commMgrGetPort(&mgr, i)));
    }
    EXPECT_EQ(before, task_count());
    EXPECT_EQ(htonl(INADDR_NONE), commMgrGetPort(&mgr, 2)->addr);

    // Given a real address, the port runs.
    commMgrGetPort(&mgr, 2)->addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, commMgrPortStart(&mgr, 2));
    ASSERT_TRUE(wait_for([&] { return commMgrGetState(&mgr, 2) == PORT_STATE_RUNNING; }));
    EXPECT_EQ(0, commMgrPortStop(&mgr, 2));
    // A refused port that never ran can be deleted.
    EXPECT_EQ(0, commMgrDeletePort(&mgr, 1));
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Ports that cannot be loaded are reported and kept

TEST_F(Mgr, FiveThousandPortsAreAllSavedBackAndEachUnloadedOneIsLogged)
{
    std::string xml = "<CPortManager ver='0'>";
    for (int i = 1; i <= 5000; i++)
        xml += "<CPort id='" + std::to_string(i) + "' type='udp'><name>p" + std::to_string(i) +
               "</name><parameters port='" + std::to_string(20000 + i) + "'/></CPort>";
    xml += "</CPortManager>";
    vt_test::log_capture logs;
    ASSERT_EQ(0, load(xml));
    int loaded = 0;
    for (int i = 0; i < commMgrGetNumPorts(&mgr); i++) loaded += commMgrGetPort(&mgr, i) != nullptr;
    EXPECT_EQ(COMM_MGR_MAX_ID, loaded);  // ids 1 .. 1023
    auto errors = logs.with_prefix("CPort: port ");
    ASSERT_EQ(size_t(5000 - COMM_MGR_MAX_ID), errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("(id \"1024\", type udp, name \"p1024\") not loaded: its id is not "
                                                "a number from 0 to 1023"))
        << errors[0];

    std::string saved = save();
    int cports = 0;
    for (size_t at = 0; (at = saved.find("<CPort ", at)) != std::string::npos; at++) cports++;
    EXPECT_EQ(5000, cports);
    EXPECT_NE(std::string::npos, saved.find("<CPort id=\"5000\" type=\"udp\"><name>p5000</name>"
                                            "<parameters port=\"25000\" /></CPort>"));
    // and so does a load of what was saved
    comm_mgr_st again{};
    ASSERT_EQ(0, commMgrInit(&again, &conf));
    mxml_node_t *top = vt::mxmlLoadStringTop(saved.c_str());
    ASSERT_EQ(0, commMgrLoad(vt::mxmlFindElementOrSelf(top, "CPortManager"), &again, &conf));
    EXPECT_EQ(5000 - COMM_MGR_MAX_ID, again.norphans);
    mxmlDelete(top);
    commMgrFree(&again);
}

// Lowers the soft limit of open files for the life of the object, as a
// desktop shell's `ulimit -n` does.
struct fd_limit {
    rlimit old{};
    bool ok = false;
    explicit fd_limit(rlim_t soft)
    {
        if (getrlimit(RLIMIT_NOFILE, &old) != 0) return;
        rlimit lim = old;
        if (lim.rlim_cur > soft) lim.rlim_cur = soft;
        ok = setrlimit(RLIMIT_NOFILE, &lim) == 0;
    }
    ~fd_limit()
    {
        if (ok) setrlimit(RLIMIT_NOFILE, &old);
    }
};

// Every id a configuration may hold, under a desktop's limit of 1024 open
// files: each port loads, the load costs no descriptor, a started port holds
// its own only while its thread runs, and the whole is saved.
TEST_F(Mgr, EveryIdLoadsAndSavesUnderADesktopsLimitOfOpenFiles)
{
    fd_limit limit(1024);
    ASSERT_TRUE(limit.ok);
    std::string xml = "<CPortManager ver='0'>";
    for (int i = 1; i <= COMM_MGR_MAX_ID; i++)
        xml += "<CPort id='" + std::to_string(i) + "' type='udpclient' dir='outmux'><name>p" + std::to_string(i) +
               "</name><parameters addr='127.0.0.1' port='9'/></CPort>";
    xml += "</CPortManager>";
    vt_test::log_capture logs;
    int fds_before = open_fds();
    ASSERT_EQ(0, load(xml));
    EXPECT_EQ(fds_before, open_fds());
    EXPECT_TRUE(logs.with_prefix("CPort: port ").empty()) << logs.with_prefix("CPort: port ")[0];
    int loaded = 0;
    for (int i = 1; i <= COMM_MGR_MAX_ID; i++) loaded += commMgrGetPort(&mgr, i) != nullptr;
    EXPECT_EQ(COMM_MGR_MAX_ID, loaded);

    // a running port holds descriptors; stopped, it gives every one back
    comm_port_st *p = commMgrGetPort(&mgr, 7);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(-1, commPortStopFd(p));
    ASSERT_EQ(0, commMgrPortStart(&mgr, 7));
    ASSERT_TRUE(wait_for([&] { return commMgrGetState(&mgr, 7) == PORT_STATE_RUNNING; }));
    EXPECT_LT(fds_before, open_fds());
    EXPECT_EQ(0, commMgrPortStop(&mgr, 7));
    EXPECT_EQ(fds_before, open_fds());
    EXPECT_EQ(-1, commPortStopFd(p));

    int rc = -100;
    std::string saved = save(&rc);
    EXPECT_EQ(0, rc);
    int cports = 0;
    for (size_t at = 0; (at = saved.find("<CPort ", at)) != std::string::npos; at++) cports++;
    EXPECT_EQ(COMM_MGR_MAX_ID, cports);
    EXPECT_NE(std::string::npos, saved.find("<CPort id=\"1023\" start=\"on\" dir=\"outmux\" type=\"udpclient\"><name>p1023<"))
        << saved.substr(saved.size() > 400 ? saved.size() - 400 : 0);
}

// A descriptor that cannot be made refuses the start with the system's
// reason, and the port stays as it was: it starts once descriptors are free.
TEST_F(Mgr, AStopDescriptorThatCannotBeMadeIsSaidWithItsReason)
{
    int i = add_udp_sender();
    vt_test::log_capture logs;
    std::vector<int> hog;
    {
        fd_limit limit(64);
        ASSERT_TRUE(limit.ok);
        for (;;) {
            int fd = dup(0);
            if (fd < 0) break;
            hog.push_back(fd);
        }
        EXPECT_EQ(RC_EREFUSED, commMgrPortStart(&mgr, i));
        for (int fd : hog) close(fd);
    }
    auto errors = logs.with_prefix("CPort: port " + std::to_string(i) + " \"\" not started: ");
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("cannot make its stop descriptor: Too many open files")) << errors[0];
    EXPECT_EQ(PORT_STATE_FAILED, uint32_t(commMgrGetState(&mgr, i)));
    EXPECT_FALSE(commPortThreadStarted(commMgrGetPort(&mgr, i)));
    ASSERT_EQ(0, commMgrPortStart(&mgr, i));
    ASSERT_TRUE(wait_for([&] { return commMgrGetState(&mgr, i) == PORT_STATE_RUNNING; }));
    EXPECT_EQ(0, commMgrPortStop(&mgr, i));
}

// A thread that cannot be made keeps no descriptor: the stop descriptor,
// made for it just before, is closed again; the start is refused and said,
// and the port starts once threads can be made.
TEST_F(Mgr, APortWhoseThreadCannotBeMadeKeepsNoDescriptor)
{
    int i = add_udp_sender();
    static comm_port_st *port;
    static int made_fd, asked;
    port = commMgrGetPort(&mgr, i);
    made_fd = -1;
    asked = 0;
    vt_test::log_capture logs;
    int fds_before = open_fds();
    thr_create_fn old = thr_set_create([](pthread_t *, thr_fun_t, void *) {
        asked++;
        made_fd = commPortStopFd(port);
        return EAGAIN;
    });
    int rc = commMgrPortStart(&mgr, i);
    thr_set_create(old);
    EXPECT_EQ(RC_EREFUSED, rc);
    EXPECT_EQ(1, asked);
    ASSERT_GE(made_fd, 0) << "the stop descriptor is made before the thread";
    EXPECT_EQ(-1, commPortStopFd(port));
    errno = 0;
    EXPECT_EQ(-1, fcntl(made_fd, F_GETFD)) << "descriptor " << made_fd << " is still open";
    EXPECT_EQ(EBADF, errno);
    EXPECT_EQ(fds_before, open_fds());
    EXPECT_FALSE(commPortThreadStarted(port));
    EXPECT_EQ(1u, logs.with_prefix("CPort: port " + std::to_string(i) + ": cannot create its thread").size());
    ASSERT_EQ(0, commMgrPortStart(&mgr, i));
    ASSERT_TRUE(wait_for([&] { return commMgrGetState(&mgr, i) == PORT_STATE_RUNNING; }));
    EXPECT_EQ(0, commMgrPortStop(&mgr, i));
    EXPECT_EQ(fds_before, open_fds());
}

// Every kind of port that opens something (a socket, a file, a device, a
// pipe), started in a child process that has no descriptor to spare once
// the port's stop descriptor is made: each says one error line that names
// the port and ends with the system's reason. The chart-plotter link with
// one to spare has its socket but no wake-up pipe.
TEST_F(Mgr, EveryKindOfPortThatCannotHaveADescriptorSaysSoOnce)
{
    vt_test::port_zoo zoo;
    ASSERT_TRUE(zoo.ok());
    commMgrSetStopWait(vt_test::patience_ms() / 1000);
    portSetCheckInterval(vt_test::port_zoo::kLongWait * 1000);
    std::string dir = vt_test::mkdtemp_dir();
    ASSERT_FALSE(dir.empty());
    struct Case {
        int kind;
        int spare;        // descriptors left after the stop descriptor
        const char *says; // what the line holds
    };
    using namespace vt_test;
    const Case cases[] = {
        {PK_TCP_SERVER, 0, "TCP Server: error creating socket"},
        {PK_TCP_SERVER_OUT, 0, "TCP Server: error creating socket"},
        {PK_TCP_CLIENT, 0, "TCP Client: error creating socket"},
        {PK_TCP_CLIENT_CONNECT, 0, "TCP Client: error creating socket"},
        {PK_TCP_CLIENT_WAIT, 0, "TCP Client: error creating socket"},
        {PK_TCP_CLIENT_LOCATE, 0, "SeaSmart locator: error creating broadcast socket"},
        {PK_UDP_IN, 0, "CPort: UDP receiver cannot create its socket"},
        {PK_UDP_OUT, 0, "UDP Client: error creating socket"},
        {PK_FILE_IN, 0, "CPort: cannot open "},
        {PK_FILE_IN_PIPE, 0, "CPort: cannot open "},
        {PK_FILE_OUT, 0, "CPort: cannot create "},
        {PK_SERIAL, 0, "SIO: Unable to open serial port "},
        {PK_SERIAL_4800, 0, "SIO: Unable to open serial port "},
        {PK_SERIAL_WAIT, 0, "SIO: Unable to open serial port "},
        {PK_SERIAL_DETECT, 0, "SIO: autodetection cannot open "},
        {PK_LINK, 0, "Chart-plotter link: cannot create its socket"},
        {PK_LINK, 1, "Chart-plotter link: cannot create its wake-up pipe"},
    };
    static_assert(sizeof cases / sizeof cases[0] == PK_COUNT + 1, "every kind of port");
    // The sanitizer runtime sets itself up for threads at the process's first
    // thread, opening files as it does: done here, before a child that has
    // no descriptor to spare makes the port's thread. No port here needs the
    // zoo's talkers, and the children are forked with no other thread.
    std::thread([] {}).join();
    zoo.stop_talkers();
    for (const Case &c : cases) {
        const char *name = vt_test::port_kind(c.kind).name;
        SCOPED_TRACE(std::string(name) + " with " + std::to_string(c.spare) + " to spare");
        comm_port_st *p = zoo.make(c.kind);
        ASSERT_EQ(0, commMgrAddPort(&mgr, p));
        const int i = p->index;
        const std::string err = dir + "/" + name + std::to_string(c.spare) + ".err";
        std::string why;
        const int status = vt_test::run_in_child(err, [&] {
            errLogInstall("vt", RC_LOG_ERR);
            rlimit lim{};
            if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 11;
            if (lim.rlim_cur > 256) lim.rlim_cur = 256;
            if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return 12;
            // every descriptor taken but the stop descriptor's and the spare ones
            std::vector<int> taken;
            int fd;
            while ((fd = dup(0)) >= 0) taken.push_back(fd);
            if (errno != EMFILE || (int)taken.size() < 1 + c.spare) return 13;
            for (int n = 0; n < 1 + c.spare; n++) close(taken[taken.size() - 1 - (size_t)n]);
            if (commMgrPortStart(&mgr, i) != 0) return 14;
            // said once it has ended, or while it waits to retry or detect
            struct stat said{};
            bool settled = wait_for([&] {
                uint32_t st = commPortGetState(p);
                return (commPortFailures(p) > 0 && (st == PORT_STATE_OFF || st == PORT_STATE_WAITING)) ||
                       (st == PORT_STATE_DETECTING && fstat(2, &said) == 0 && said.st_size > 0);
            });
            if (commMgrPortStop(&mgr, i) != 0) return 15;
            return settled ? 0 : 16;
        }, &why);
        ASSERT_NE(-1, status) << why;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child " << vt_test::how_ended(status) << "\n" << vt_test::output_tail(err);
        std::string text = vt_test::read_file(err);
        const std::string named = "vt: port " + std::to_string(i) + " \"" + name + "\": ";
        EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << text;
        EXPECT_EQ(0u, text.rfind(named + c.says, 0)) << text;
        const std::string reason = ": Too many open files\n";
        EXPECT_TRUE(text.size() > reason.size() && text.compare(text.size() - reason.size(), reason.size(), reason) == 0)
            << text;
        EXPECT_EQ(0, commMgrDeletePort(&mgr, i));
    }
    vt_test::rm_tree(dir);
}

struct unloadable_case {
    const char *cport;
    const char *reason;
};

TEST_F(Mgr, EveryUnloadedPortIsLoggedWithItsReason)
{
    const unloadable_case cases[] = {
        {"<CPort id='1' type='tcp'><name>twin</name></CPort>", "its id is taken by an earlier port"},
        {"<CPort id='x' type='tcp'/>", "its id is not a number from 0 to 1023"},
        {"<CPort id='3'/>", "it has no type"},
        {"<CPort id='4' type='serial'/>", "it has no path element"},
        {"<CPort id='5' type='serial'><path>/dev/x</path></CPort>", "it has no parameters element"},
        {"<CPort id='6' type='file' dir='in,outgen'><path>/tmp/x</path></CPort>",
         "a file port cannot both read and write"},
        {"<CPort id='7' type='file'><path></path></CPort>", "its path is empty"},
        {"<CPort id='8' type='serial'><path/><parameters/></CPort>", "a serial port needs a path or autodetection"},
        {"<CPort id='9' type='tcpclient'/>", "it has no address and no autodetection"},
    };
    std::string xml = "<CPortManager ver='0'><CPort id='1' type='tcp'><name>first</name></CPort>";
    for (const auto &c : cases) xml += c.cport;
    xml += "</CPortManager>";
    vt_test::log_capture logs;
    ASSERT_EQ(0, load(xml));
    auto errors = logs.with_prefix("CPort: port ");
    ASSERT_EQ(sizeof cases / sizeof cases[0], errors.size());
    for (size_t i = 0; i < errors.size(); i++) {
        EXPECT_NE(std::string::npos, errors[i].find(std::string("not loaded: ") + cases[i].reason)) << errors[i];
        EXPECT_NE(std::string::npos, errors[i].find("kept in the configuration as it is")) << errors[i];
    }
    EXPECT_NE(std::string::npos, errors[0].find("name \"twin\"")) << errors[0];
    EXPECT_EQ(9, mgr.norphans);
}

// A file port whose path holds two blanks reads that file, not the one with one.
TEST_F(Mgr, AFilePortReadsThePathWithItsBlanksAsWritten)
{
    std::string dir = vt_test::mkdtemp_dir();
    for (const char *name : {"/a b.log", "/a  b.log"}) {
        FILE *f = fopen((dir + name).c_str(), "w");
        ASSERT_NE(nullptr, f);
        fprintf(f, "$GPGLL,%s\r\n", strchr(name, ' ')[1] == ' ' ? "TWO" : "ONE");
        fclose(f);
    }
    ASSERT_EQ(0, load("<CPortManager ver='0'><CPort id='1' type='file'><name> In  file </name><path>" + dir +
                      "/a  b.log</path><parameters msg_sec='100'/></CPort></CPortManager>"));
    comm_port_st *p = commMgrGetPort(&mgr, 1);
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ(" In  file ", p->name);
    EXPECT_EQ(dir + "/a  b.log", p->path);
    vt_test::drain_events();
    ASSERT_EQ(0, commMgrPortStart(&mgr, 1));
    std::vector<vt_test::received_st> seen;
    EXPECT_TRUE(vt_test::wait_event([](const vt_test::received_st &r) {
        return r.data.find("$GPGLL,") != std::string::npos;
    }, &seen));
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(std::string::npos, seen.back().data.find("$GPGLL,TWO")) << seen.back().data;
    commMgrPortStop(&mgr, 1);
    vt_test::rm_tree(dir);
}

}  // namespace
