// Errors and warnings on standard error as the application and vt_engine
// print them: one line each with the program's name; state changes and
// details stay out at the application's levels.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gps/cport.h"
#include "gps/cportmgr.h"
#include "gps/errlog.h"
#include "gps/shipcom.h"
#include "tests/comm/comm_test_util.h"
#include "tests/gps/port_test_util.h"
#include "tests/gps/socket_test_util.h"
#include "util/rc_log.h"

namespace {

// Standard error into a file for the life of the object.
class StderrCapture {
public:
    StderrCapture() {
        dir_ = vt_test::mkdtemp_dir();
        path_ = dir_ + "/stderr.txt";
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() {
        restore();
        vt_test::rm_tree(dir_);
    }
    std::string text() {
        fflush(stderr);
        return vt_test::read_file(path_);
    }
    void restore() {
        if (saved_ < 0) return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }

private:
    std::string dir_, path_;
    int saved_ = -1;
};

class ErrLog : public testing::Test {
protected:
    void TearDown() override {
        rc_log_set_mask(0);
        rc_log_set_fun(nullptr);
    }
};

TEST_F(ErrLog, ErrorsAndWarningsAreOneLineEachStateChangesAreNot) {
    struct Case {
        uint32_t level;
        const char *text, *line;  // line "" when nothing is printed
    } cases[] = {
        {RC_LOG_ERR, "Chart-plotter link: cannot listen on port 5: Address already in use\n",
         "vantrel: Chart-plotter link: cannot listen on port 5: Address already in use\n"},
        {RC_LOG_WARN, "AIS: table full (10000 targets), report of new MMSI 211000001 dropped\n",
         "vantrel: AIS: table full (10000 targets), report of new MMSI 211000001 dropped\n"},
        {RC_LOG_WARN, "no line feed", "vantrel: no line feed\n"},
        {RC_LOG_INFO, "CPort: port 3 open\n", ""},
        {RC_LOG_DETAIL, "memory report\n", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        StderrCapture err;
        errLogInstall("vantrel", RC_LOG_ERR | RC_LOG_WARN);
        RC_LOG(c.level, "%s", c.text);
        EXPECT_EQ(err.text(), c.line);
    }
    StderrCapture err;
    errLogLine("Vantrel is already running\n");
    EXPECT_EQ(err.text(), "vantrel: Vantrel is already running\n");
}

// A port's state changes and its orderly shut-down are no warnings: a quit
// or a restart of a port prints nothing.
TEST_F(ErrLog, APortsStateChangePrintsNothing) {
    vt_test::central_queue_init();
    auto *port = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    port->flags = CPORT_F_IN | CPORT_T_FILE;
    port->path = strdup("/nonexistent/log.nmea");
    port->index = 4;
    ASSERT_EQ(0, commPortInit(port, nullptr));
    {
        StderrCapture err;
        errLogInstall("vantrel", RC_LOG_ERR | RC_LOG_WARN);
        for (uint32_t st : {PORT_STATE_INITIALIZING, PORT_STATE_FAILED, PORT_STATE_OFF}) commPortStateSet(port, st);
        EXPECT_EQ(err.text(), "");
    }
    commPortFree(port);
    vt_test::drain_events();
}

// A listening socket on 127.0.0.1 that keeps its port from anyone else.
struct TakenPort {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    TakenPort() {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && listen(fd, 1) == 0)
            port = vt_test::bound_port(fd);
    }
    ~TakenPort() { close(fd); }
};

// The chart-plotter link whose port is taken says so once, with its reason
// once; a port that fails without a line of its own is named once by the
// next look, however briefly it stayed Failed, whatever it said during an
// earlier failure.
TEST_F(ErrLog, AFailedPortIsNamedOnceUnlessItSaidWhy) {
    vt_test::central_queue_init();
    nmea_conf_st conf{};
    ship_st ship{};
    comm_mgr_st mgr{};
    pthread_mutex_init(&conf.lock, nullptr);
    ASSERT_EQ(0, shipInit(&ship, &conf));
    ASSERT_EQ(0, commMgrInit(&mgr, &conf));
    conf.portmgr = &mgr;
    ASSERT_EQ(0, commMgrSHCOMDefault(&mgr, &conf));
    auto *helm = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    helm->flags = CPORT_T_TCP | CPORT_F_IN;
    helm->name = strdup("Helm GPS");
    ASSERT_EQ(0, commMgrAddPort(&mgr, helm));
    comm_port_st *link = commMgrGetPort(&mgr, 0);
    TakenPort taken;
    ASSERT_NE(0, taken.port);
    link->port = taken.port;
    std::vector<err_port_seen_st> last;
    const std::string helmFailed = "vantrel: port " + std::to_string(helm->index) + " \"Helm GPS\": failed\n";
    const std::string linkFailed = "vantrel: port 0 \"" + std::string(link->name) + "\": failed\n";
    {
        // The link's port is taken: it says why, once, and ends.
        StderrCapture err;
        errLogInstall("vantrel", RC_LOG_ERR | RC_LOG_WARN);
        ASSERT_EQ(0, commMgrPortStart(&mgr, 0));
        const std::string line = "vantrel: port 0 \"" + std::string(link->name) +
                                 "\": Chart-plotter link: cannot listen on port " + std::to_string(taken.port) +
                                 ": " + strerror(EADDRINUSE) + "\n";
        EXPECT_TRUE(vt_test::wait_for([&] { return err.text() == line; })) << err.text();
        ASSERT_TRUE(vt_test::wait_for([&] { return commPortGetState(link) == PORT_STATE_OFF; }));
        errLogFailedPorts(&mgr, last);
        EXPECT_EQ(err.text(), line);
    }
    struct Step {
        comm_port_st *port;
        std::vector<uint32_t> states;  // set from the test's thread: no line of the port's own
        std::string said;              // what the next look prints
    } steps[] = {
        {helm, {PORT_STATE_FAILED}, helmFailed},
        {helm, {PORT_STATE_FAILED}, ""},  // still failed
        {helm, {PORT_STATE_OFF}, ""},
        {helm, {PORT_STATE_FAILED}, helmFailed},
        {helm, {PORT_STATE_RUNNING}, ""},
        // Failed for a moment between two looks: named all the same, once.
        {helm, {PORT_STATE_FAILED, PORT_STATE_OFF}, helmFailed},
        {helm, {PORT_STATE_INITIALIZING, PORT_STATE_FAILED, PORT_STATE_WAITING, PORT_STATE_FAILED,
                PORT_STATE_WAITING},
         helmFailed},
        {helm, {PORT_STATE_WAITING}, ""},
        // The link's line was about its earlier start: this failure is new.
        {link, {PORT_STATE_RUNNING}, ""},
        {link, {PORT_STATE_FAILED}, linkFailed},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        SCOPED_TRACE(i);
        const Step &st = steps[i];
        StderrCapture err;
        for (uint32_t state : st.states) commPortStateSet(st.port, state);
        errLogFailedPorts(&mgr, last);
        EXPECT_EQ(err.text(), st.said);
    }
    // A record made anew in a slot between two looks brings its own count:
    // its failure is named even where it failed as often as the record before
    // it, also where it has the memory the one before it had (an allocator
    // hands freed memory out again: the test looks for it among the next
    // blocks it gets, where the sanitizer's allocator never gives it).
    struct Anew {
        const char *what;
        bool while_old_lives;  // made before the old one is deleted
    } anew[] = {
        {"made while the old record lives", true},
        {"made in the old record's memory", false},
    };
    auto named = [](void *mem) {
        memset(mem, 0, sizeof(comm_port_st));
        auto *p = static_cast<comm_port_st *>(mem);
        p->flags = CPORT_T_TCP | CPORT_F_IN;
        p->name = strdup("Aft GPS");
        return p;
    };
    for (const Anew &a : anew) {
        SCOPED_TRACE(a.what);
        comm_port_st *old = named(malloc(sizeof(comm_port_st)));
        ASSERT_EQ(0, commMgrAddPort(&mgr, old));
        const int slot = old->index;
        const std::string line = "vantrel: port " + std::to_string(slot) + " \"Aft GPS\": failed\n";
        {
            StderrCapture err;
            commPortStateSet(old, PORT_STATE_FAILED);
            errLogFailedPorts(&mgr, last);
            EXPECT_EQ(err.text(), line);
        }
        commPortStateSet(old, PORT_STATE_OFF);
        errLogFailedPorts(&mgr, last);
        void *mem = a.while_old_lives ? malloc(sizeof(comm_port_st)) : nullptr;
        const uintptr_t old_at = reinterpret_cast<uintptr_t>(old);
        ASSERT_EQ(0, commMgrDeletePort(&mgr, slot));
        if (!mem) {
            std::vector<void *> others;
            for (int k = 0; k < 64 && !mem; k++) {
                void *m = malloc(sizeof(comm_port_st));
                if (reinterpret_cast<uintptr_t>(m) == old_at) mem = m;
                else others.push_back(m);
            }
            for (void *m : others) free(m);
            if (!mem) mem = malloc(sizeof(comm_port_st));
        }
        comm_port_st *made = named(mem);
        ASSERT_EQ(0, commMgrAddPort(&mgr, made));
        ASSERT_EQ(slot, made->index);
        StderrCapture err;
        commPortStateSet(made, PORT_STATE_FAILED);
        ASSERT_EQ(1u, commPortFailures(made));
        errLogFailedPorts(&mgr, last);
        EXPECT_EQ(err.text(), line) << (reinterpret_cast<uintptr_t>(made) == old_at ? "in the old record's memory" : "");
        commPortStateSet(made, PORT_STATE_OFF);
        ASSERT_EQ(0, commMgrDeletePort(&mgr, slot));
        errLogFailedPorts(&mgr, last);
    }
    commMgrFree(&mgr);
    shipFree(&ship);
    pthread_mutex_destroy(&conf.lock);
    vt_test::drain_events();
}

} // namespace
