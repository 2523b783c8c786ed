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
#include "gps/errlog.h"
#include "tests/comm/comm_test_util.h"
#include "tests/gps/port_test_util.h"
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

} // namespace
