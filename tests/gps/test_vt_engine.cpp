// The headless engine tool: replays of recorded files with --dump and --each,
// whole-file saves that keep what the engine does not own, and clear errors.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_status_util.h"
#include "socket_test_util.h"
#include "text_test_util.h"
#include "util/xmlutil.h"
#include "tests/support/temp_path.h"

namespace {

std::string toolPath() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    std::string dir(exe);
    dir.erase(dir.rfind('/'));
    return dir + "/../tools/vt_engine";
}

struct TempDir {
    std::string path;
    TempDir() {
        path = vt_test::make_temp_dir("vt_engine_test.");
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct Result {
    int status = -1;
    std::string out, err;
};

// The tool's command line, with HOME pointing into the temporary directory
// so that a tool that touched the user's own files would be seen; env holds
// further NAME=VALUE settings.
vt_test::ChildCommand toolCommand(const TempDir &dir, const std::vector<std::string> &args,
                                  const std::vector<std::string> &env = {}) {
    std::vector<std::string> argv{toolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> set{"HOME=" + dir.path};
    set.insert(set.end(), env.begin(), env.end());
    return vt_test::ChildCommand(argv, set);
}

// Starts the tool (see toolCommand) with its standard output and error in
// the files "stdout" and "stderr" of the temporary directory; returns at
// once (the process id, or -1). max_files > 0 lowers the tool's soft limit
// of open files to it.
pid_t spawn(const TempDir &dir, const std::vector<std::string> &args, rlim_t max_files = 0,
            const std::vector<std::string> &env = {}) {
    const std::string outp = dir.file("stdout"), errp = dir.file("stderr");
    const vt_test::ChildCommand cmd = toolCommand(dir, args, env);
    pid_t pid = fork();
    if (pid == 0) {
        rlimit lim{};
        // nothing of the test program's own is left open in the tool
        if (getrlimit(RLIMIT_NOFILE, &lim) == 0)
            for (rlim_t fd = 3; fd < lim.rlim_cur && fd < 65536; fd++) close((int)fd);
        if (max_files > 0 && getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur > max_files) {
            lim.rlim_cur = max_files;
            if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(126);
        }
        int o = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        close(o);
        close(e);
        cmd.exec();
    }
    return pid;
}

// How the latest runs of the tool in the current test ended, and their output.
std::vector<std::string> &runsOfThisTest() {
    static std::vector<std::string> runs;
    return runs;
}

// Whether a tool started by spawn() has ended (a zombie, not yet reaped, says
// nothing more).
bool hasEnded(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0;
}

// Waits for a tool started by spawn(); usage (optional) gets the CPU time it used.
Result reap(const TempDir &dir, pid_t pid, rusage *usage = nullptr) {
    Result r;
    int st = 0;
    rusage ru{};
    std::string how = "was not started";
    if (pid > 0 && wait4(pid, &st, 0, &ru) == pid) {
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        how = vt_test::how_ended(st);
    }
    if (usage) *usage = ru;
    r.out = slurp(dir.file("stdout"));
    r.err = slurp(dir.file("stderr"));
    // kept for the report of a failed test (the next run writes the same
    // files): the last eight runs
    auto &runs = runsOfThisTest();
    if (runs.size() >= 8) runs.erase(runs.begin());
    runs.push_back(vt_test::run_report("vt_engine", pid, how, dir.file("stdout"), dir.file("stderr")));
    return r;
}

// Runs the tool to its end (see spawn).
Result run(const TempDir &dir, std::vector<std::string> args, rlim_t max_files = 0,
           const std::vector<std::string> &env = {}) {
    return reap(dir, spawn(dir, args, max_files, env));
}

// The number after "key": in a flat JSON text (first occurrence after from).
double jsonNumber(const std::string &json, const std::string &key, size_t from = 0) {
    size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos) return -12345.0;
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// Runs f when the scope ends, however it ends.
struct AtExit {
    std::function<void()> f;
    ~AtExit() { f(); }
};

std::string data(const char *name) { return std::string(VT_TEST_DATA) + "/engine/" + name; }

class Tool : public ::testing::Test {
protected:
    TempDir dir;
    std::string bare;
    void SetUp() override {
        runsOfThisTest().clear();
        bare = dir.file("bare.xml");
        writeFile(bare, "<CNmea/>");
    }
    // A failed test says how every run of the tool it waited for ended.
    void TearDown() override {
        if (HasFailure())
            for (auto &run : runsOfThisTest()) fprintf(stderr, "%s", run.c_str());
        runsOfThisTest().clear();
    }
    void expectHomeUntouched() {
        struct stat st;
        EXPECT_NE(stat(dir.file(".Orrelby").c_str(), &st), 0);
        EXPECT_NE(stat(dir.file("vantrel.xml").c_str(), &st), 0);
        EXPECT_NE(stat(dir.file("vantrel.odo").c_str(), &st), 0);
    }
};

TEST_F(Tool, ReplayOfAShortGpsLogGivesItsValues) {
    Result r = run(dir, {"--config", bare, "--replay", data("gps-short.log"), "--dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("replayed 40 lines and frames, 40 dispatched"), std::string::npos) << r.err;
    const std::string &j = r.out;
    ASSERT_EQ(j.rfind("{\"ship\":{", 0), 0u);
    // Last RMC: 5222.3176 N 00454.5803 E; VTG 0.56 km/h over 251.34 true;
    // last GGA: 15.9 m, quality 1; last GSA: fix 3, PDOP 2.23, HDOP 2.03.
    EXPECT_NEAR(jsonNumber(j, "lat"), 52.0 + 22.3176 / 60.0, 1e-4);
    EXPECT_NEAR(jsonNumber(j, "lon"), 4.0 + 54.5803 / 60.0, 1e-4);
    EXPECT_NEAR(jsonNumber(j, "sog"), 0.56, 0.01);
    EXPECT_NEAR(jsonNumber(j, "cog_true"), 251.34, 1e-6);
    EXPECT_NEAR(jsonNumber(j, "gps_altitude"), 15.9, 1e-6);
    EXPECT_EQ(jsonNumber(j, "gga_quality"), 1);
    EXPECT_EQ(jsonNumber(j, "gsa_fix"), 3);
    EXPECT_NEAR(jsonNumber(j, "pdop"), 2.23, 1e-9);
    EXPECT_NEAR(jsonNumber(j, "hdop"), 2.03, 1e-9);
    EXPECT_EQ(jsonNumber(j, "item_counter"), 40);
    EXPECT_NE(j.find("\"ais\":[]}"), std::string::npos);
    EXPECT_NE(j.find("\"sources\":[{"), std::string::npos);
    expectHomeUntouched();
}

TEST_F(Tool, EachPrintsOneObjectPerLine) {
    Result r = run(dir, {"--config", bare, "--each", "--replay", data("gps-short.log")});
    ASSERT_EQ(r.status, 0) << r.err;
    int lines = 0;
    std::istringstream in(r.out);
    std::string l;
    while (std::getline(in, l)) {
        lines++;
        EXPECT_EQ(l.rfind("{\"ship\":{", 0), 0u);
        EXPECT_EQ(l.back(), '}');
    }
    EXPECT_EQ(lines, 40);
}

TEST_F(Tool, RealLogsReplayWithoutLoss) {
    Result r = run(dir, {"--config", bare, "--dump", "--replay", data("plaka.log"), data("gps.log"),
                      data("n2kd-183-merrimac.log"), data("nais400-merrimac.log"), data("gofree-merrimac.log"),
                      data("aava-n2k.actisense")});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.err.find("replayed ");
    ASSERT_NE(at, std::string::npos) << r.err;
    unsigned long long posted = 0, seen = 0;
    ASSERT_EQ(sscanf(r.err.c_str() + at, "replayed %llu lines and frames, %llu dispatched", &posted, &seen), 2);
    EXPECT_GT(posted, 20000u);
    EXPECT_EQ(posted, seen);
    // AIS targets from the receivers' logs and the bus.
    EXPECT_NE(r.out.find("\"mmsi\":"), std::string::npos);
    // The bus recording was last: its position (Gulf of Finland) stands.
    EXPECT_NEAR(jsonNumber(r.out, "lat"), 59.7, 0.3);
    expectHomeUntouched();
}

// Lines whose '*' is not followed by exactly two matching hexadecimal digits
// at the end of the line change nothing; they are still dispatched.
TEST_F(Tool, MalformedChecksumsLeaveTheShipRecord) {
    using namespace std::string_literals;
    std::string log = dir.file("bad-sums.log");
    writeFile(log,
              "$YXMTW,17.5,C*11\r\n"
              "$SDDPT,7.2,0.5*57\r\n"
              "$YXMTW,-1.4,C*A\r\n"
              "$YXMTW,10.9,C*01A\r\n"
              "$YXMTW,10.9,C*001\r\n"
              "$YXMTW,-10.2,C*\r\n"
              "$SDDPT,666.0,0.5,*00 \r\n"
              "$SDDPT,666.0,0.5,*00\t\r\n"
              "$SDDPT,666.0,0.5,*00\0\r\n"s
              "$SDDPT,666.0,0.5,*00\r$IIHDT,200.0,T\r\n");
    Result r = run(dir, {"--config", bare, "--replay", log, "--dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("replayed 10 lines and frames, 10 dispatched"), std::string::npos) << r.err;
    EXPECT_EQ(jsonNumber(r.out, "water_temp"), 17.5);
    EXPECT_EQ(jsonNumber(r.out, "depth_transducer"), 7.2);
    EXPECT_EQ(jsonNumber(r.out, "heading_true"), 0.0);
    EXPECT_EQ(jsonNumber(r.out, "item_counter"), 2) << "only the two good lines were parsed";
}

// A replayed file whose last line has no line feed of its own ends like an
// input file port's: the line is parsed only when its checksum shows it whole.
TEST_F(Tool, ReplayParsesALastLineWithoutLineFeedOnlyWhenItIsWhole) {
    struct Case { const char *tail; double depth; int parsed; };
    const Case cases[] = {
        {"$SDDPT,12", 7.2, 1},
        {"$SDDPT,123.4,0.5,*7", 7.2, 1},
        {"$SDDPT,123.4,0.5*56", 123.4, 2},
    };
    std::string log = dir.file("tail.log");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        writeFile(log, std::string("$SDDPT,7.2,0.5*57\r\n") + c.tail);
        Result r = run(dir, {"--config", bare, "--replay", log, "--dump"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("replayed 2 lines and frames, 2 dispatched"), std::string::npos) << r.err;
        EXPECT_EQ(jsonNumber(r.out, "depth_transducer"), c.depth);
        EXPECT_EQ(jsonNumber(r.out, "item_counter"), c.parsed);
    }
}

// Files far bigger than one read are streamed: lines that straddle two reads
// are whole and nothing is lost while the queue is full.
TEST_F(Tool, LargeFilesAreStreamedWithoutLossOrSplitLines) {
    std::string big;
    const int n = 60000;  // about 1.6 MB: many reads, many full queues
    for (int i = 0; i < n; i++) {
        char body[64];
        snprintf(body, sizeof body, "SDDPT,%d.%d,0.5%s", i / 10, i % 10, std::string(size_t(i % 7), ',').c_str());
        big += nmeaSentence('$', body);
    }
    std::string log = dir.file("big.log");
    writeFile(log, big);
    Result r = run(dir, {"--config", bare, "--replay", log, "--dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("replayed 60000 lines and frames, 60000 dispatched"), std::string::npos) << r.err;
    EXPECT_EQ(jsonNumber(r.out, "item_counter"), n);  // every line parsed: none was cut
    EXPECT_EQ(jsonNumber(r.out, "depth_transducer"), 5999.9);
}

// The anchor starts unset and an unset anchor is saved and loaded as such: an
// anchor watch that is on when the engine starts takes the first position as
// its anchor and raises no alarm.
TEST_F(Tool, AnchorWatchFromAFileStartsFromTheFirstPosition) {
    std::string saved = dir.file("saved.xml");
    Result r = run(dir, {"--config", bare, "--seconds", "0.2", "--save", saved});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = slurp(saved);
    EXPECT_NE(text.find("<LANLL x=\"-1000.000000\" y=\"-1000.000000\""), std::string::npos) << text;

    std::string gps = dir.file("gps.log"), conf = dir.file("anchor.xml"), saved2 = dir.file("saved2.xml");
    writeFile(gps,
              "$GPRMC,085411.000,A,5222.3215,N,00454.5778,E,0.58,251.34,030414,,,A*63\r\n"
              "$GPGGA,085411.000,5222.3215,N,00454.5778,E,1,4,2.95,16.0,M,47.0,M,,*61\r\n");
    // The file is read again and again (the same position each time): the
    // tool runs, printing the state after every line, until a line says the
    // anchor is set, however long the machine takes to get there.
    const std::string set = "\"alarm_anchor\":{";
    auto anchorSet = [&](const std::string &out) {
        for (size_t at = out.find(set); at != std::string::npos; at = out.find(set, at + 1))
            if (jsonNumber(out, "state", at) == 3) return true;
        return false;
    };
    for (const char *lanll : {"", "<LANLL x=\"-1000.000000\" y=\"-1000.000000\"/>"}) {
        SCOPED_TRACE(lanll);
        writeFile(conf, std::string("<CVantrel><CNmea><LAF value=\"4\"/><LAND value=\"30\"/>") + lanll +
                            "<CPortManager ver=\"0\"><CPort id=\"1\" start=\"on\" dir=\"in\" type=\"file\">"
                            "<name>GPS</name><path>" + gps + "</path><parameters msg_sec=\"50\" loop=\"yes\"/>"
                            "</CPort></CPortManager></CNmea></CVantrel>");
        unlink(dir.file("stdout").c_str());  // not the lines of the run before
        pid_t pid = spawn(dir, {"--config", conf, "--each", "--dump", "--save", saved2});
        ASSERT_GT(pid, 0);
        vt_test::wait_for([&] { return hasEnded(pid) || anchorSet(slurp(dir.file("stdout"))); });
        const bool seen = anchorSet(slurp(dir.file("stdout")));
        kill(pid, SIGTERM);
        r = reap(dir, pid);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(seen) << "no line said the anchor was set";
        // the last line is the dump on exit
        const size_t last = r.out.rfind('\n', r.out.size() > 1 ? r.out.size() - 2 : 0);
        size_t anchor = r.out.find(set, last == std::string::npos ? 0 : last);
        ASSERT_NE(anchor, std::string::npos) << r.out;
        EXPECT_EQ(jsonNumber(r.out, "state", anchor), 3) << r.out.substr(anchor, 120);
        EXPECT_EQ((int)jsonNumber(r.out, "flags", anchor) & 0x2, 0) << "not raised";
        // The anchor taken is saved with the configuration.
        mxml_node_t *top = vt::mxmlLoadStringTop(slurp(saved2).c_str());
        ASSERT_NE(top, nullptr);
        EXPECT_NEAR(std::strtod(vt::mxmlNEGetAttr(top, "LANLL", "x"), nullptr), 4.0 + 54.5778 / 60.0, 1e-6);
        EXPECT_NEAR(std::strtod(vt::mxmlNEGetAttr(top, "LANLL", "y"), nullptr), 52.0 + 22.3215 / 60.0, 1e-6);
        mxmlDelete(top);
    }
    expectHomeUntouched();
}

TEST_F(Tool, SaveKeepsDisplayKeysAndFrames) {
    std::string conf = dir.file("in.xml"), saved = dir.file("out.xml");
    writeFile(conf,
              "<CVantrel><CF value=\"20\"/><HM value=\"3\"/><CNmea><SU value=\"4\"/>"
              "<LCPIMMSI value=\"4294967295\"/><CPortManager ver=\"0\">"
              "<CPort id=\"1\" start=\"off\" dir=\"outmux\" type=\"tcp\"><name>Out</name>"
              "<parameters addr=\"127.0.0.1\" port=\"10110\"/></CPort></CPortManager></CNmea>"
              "<CFrameSet><CDialFrame name=\"Main\" geometry=\"1:2:3:4:0:0\"><DialRow><Dial name=\"SOG\"/>"
              "</DialRow></CDialFrame></CFrameSet></CVantrel>");
    Result r = run(dir, {"--config", conf, "--seconds", "0.3", "--save", saved});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = slurp(saved);
    mxml_node_t *top = vt::mxmlLoadStringTop(text.c_str());
    ASSERT_NE(top, nullptr) << text;
    EXPECT_STREQ(vt::mxmlNEGetAttr(top, "CF", "value"), "20");
    EXPECT_STREQ(vt::mxmlNEGetAttr(top, "HM", "value"), "3");
    EXPECT_STREQ(vt::mxmlNEGetAttr(top, "SU", "value"), "4");
    EXPECT_STREQ(vt::mxmlNEGetAttr(top, "LCPIMMSI", "value"), "4294967295");
    EXPECT_STREQ(vt::mxmlNEGetAttr(top, "CDialFrame", "geometry"), "1:2:3:4:0:0");
    mxml_node_t *port = mxmlFindElement(top, top, "CPort", "id", "1", MXML_DESCEND);
    ASSERT_NE(port, nullptr) << text;
    EXPECT_STREQ(mxmlElementGetAttr(port, "start"), "off");
    EXPECT_EQ(text.find("<CNmea"), text.rfind("<CNmea"));  // one engine element, replaced
    mxmlDelete(top);
    // The input file is left as it was; nothing else was written.
    EXPECT_NE(slurp(conf).find("<SU value=\"4\"/>"), std::string::npos);
    expectHomeUntouched();
}

TEST_F(Tool, ClearErrors) {
    Result r = run(dir, {"--config", dir.file("missing.xml")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read the configuration"), std::string::npos) << r.err;
    writeFile(dir.file("junk.xml"), "<CVantrel><Other/></CVantrel>");
    r = run(dir, {"--config", dir.file("junk.xml")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no CNmea element"), std::string::npos) << r.err;
    r = run(dir, {"--seconds", "soon"});
    EXPECT_EQ(r.status, 2);
    r = run(dir, {"--replay"});
    EXPECT_EQ(r.status, 2);
    r = run(dir, {"--config", bare, "--replay", dir.file("nope.log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
    expectHomeUntouched();
}

// A replay whose thread cannot be made (the user's thread limit) is said and
// the run ends failed; the engine still stops and saves as it would.
TEST_F(Tool, AReplayWithoutAThreadIsSaidAndTheRunFails) {
    const std::string saved = dir.file("saved.xml");
    Result r = run(dir, {"--config", bare, "--save", saved, "--replay", data("gps-short.log")}, 0,
                   {"VT_ENGINE_TEST_NO_THREAD=replay"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("vt_engine: cannot start the replay (") + strerror(EAGAIN) +
                         "): nothing is replayed\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vt_engine: replayed 0 lines and frames, 0 dispatched"), std::string::npos) << r.err;
    EXPECT_NE(slurp(saved).find("<CPortManager"), std::string::npos) << "the save is made all the same";
    expectHomeUntouched();
}

// A port that cannot start says so on standard error, with its name and the
// system's reason; the engine runs on.
TEST_F(Tool, APortThatCannotStartIsReportedWithNameAndReason) {
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    int port = vt_test::bound_port(busy);
    std::string conf = dir.file("busy.xml");
    writeFile(conf, "<CNmea><CPortManager ver=\"0\"><CPort id=\"1\" type=\"tcp\" dir=\"outmux\">"
                    "<name>Mux  server</name><parameters addr=\"127.0.0.1\" port=\"" +
                        std::to_string(port) + "\"/></CPort>"
                    "<CPort id=\"2\" type=\"file\"><name>Log</name><path>" + dir.file("no such.log") +
                        "</path></CPort></CPortManager></CNmea>");
    Result r = run(dir, {"--config", conf, "--seconds", "0.5"});
    close(busy);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vt_engine: port 1 \"Mux  server\": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Address already in use"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vt_engine: port 2 \"Log\": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    expectHomeUntouched();
}

// Starts the tool as run() does, but with its standard output on out_fd,
// and returns at once (the process id, or -1).
pid_t startWithOutput(const TempDir &dir, const std::vector<std::string> &args, int out_fd) {
    const std::string errp = dir.file("stderr");
    const vt_test::ChildCommand cmd = toolCommand(dir, args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, cmd.argv[0], &fa, nullptr, cmd.argv.data(), cmd.envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The counts of every "<n> line(s) <what>" line the engine said with the
// program's prefix, added up.
unsigned long long saidInAll(const std::string &err, const std::string &what) {
    unsigned long long sum = 0;
    const std::string head = "vt_engine: NMEA: ";
    for (size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
        size_t eol = err.find('\n', at);
        std::string line = err.substr(at + head.size(), eol == std::string::npos ? std::string::npos : eol - at - head.size());
        unsigned long long n = 0;
        char word[8] = "";
        if (sscanf(line.c_str(), "%llu %7s ", &n, word) == 2 && line.find(what) != std::string::npos) sum += n;
    }
    return sum;
}

// A dispatcher that cannot keep up (here: its standard output is not read)
// loses lines at the engine's full queue: said while it goes on, what is
// left unsaid when the engine stops, and the total in the exit summary.
TEST_F(Tool, LinesLostAtTheFullQueueAreSaidAndCountedInTheSummary) {
    const int lines = 5000;
    std::string log = dir.file("flood.nmea"), conf = dir.file("flood.xml");
    std::string text;
    for (int i = 0; i < lines; i++) text += "$IIDBT,12.1,f,3.7,M,2.0,F\r\n";
    writeFile(log, text);
    writeFile(conf, "<CNmea><CPortManager ver=\"0\"><CPort id=\"1\" type=\"file\"><name>Flood</name><path>" + log +
                        "</path><parameters msg_sec=\"1000000\"/></CPort></CPortManager></CNmea>");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = startWithOutput(dir, {"--config", conf, "--each", "--seconds", "0.5"}, out[1]);
    ASSERT_GT(pid, 0);
    close(out[1]);
    // The tick says the loss while the dispatcher is still stuck on its
    // output; it goes on once that is read.
    bool said = false;
    for (auto end = vt_test::patience_end();
         !said && std::chrono::steady_clock::now() < end;) {
        said = slurp(dir.file("stderr")).find("lost: the engine's queue was full") != std::string::npos;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char buf[65536];
    while (read(out[0], buf, sizeof buf) > 0) {
    }
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    Result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.err = slurp(dir.file("stderr"));
    ASSERT_TRUE(said) << r.err;
    EXPECT_EQ(r.status, 0) << "vt_engine " << vt_test::how_ended(st) << "\n" << r.err;
    unsigned long long first = 0, total = 0, summed = 0;
    size_t at = r.err.find("vt_engine: NMEA: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(sscanf(r.err.c_str() + at, "vt_engine: NMEA: %llu lines lost: the engine's queue was full, it fell "
                                        "behind the input (%llu since start)",
                     &first, &total),
              2)
        << r.err;
    at = r.err.rfind("vt_engine: ", r.err.find(" lines lost at the engine's full queue"));
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(sscanf(r.err.c_str() + at, "vt_engine: %llu lines lost at the engine's full queue", &summed), 1) << r.err;
    EXPECT_GT(first, 0u);
    EXPECT_EQ(first, total);  // the first report
    EXPECT_GE(summed, total);
    EXPECT_LT(summed, (unsigned long long)lines);
    // By the end every lost line was said.
    EXPECT_EQ(saidInAll(r.err, " lost: the engine's queue was full"), summed) << r.err;
}

// The number after "<n> " that ends just before what, in the summary line.
unsigned long long countBefore(const std::string &line, const std::string &what) {
    size_t at = line.find(what);
    if (at == std::string::npos) return ~0ULL;
    size_t start = line.rfind(' ', at - 1);
    return strtoull(line.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr, 10);
}

// Whole lines (ending in LF) in what a client received, but for those that
// begin with skip.
size_t wholeLines(const std::string &got, const std::string &skip) {
    size_t n = 0;
    for (size_t at = 0, lf; (lf = got.find('\n', at)) != std::string::npos; at = lf + 1)
        n += got.compare(at, skip.size(), skip) != 0;
    return n;
}

// A client of a Mux Out server that never reads: every line handed to the
// port that a client did not get is in the summary, by port, and was said
// by the engine by the time it stopped. A second client that reads paces
// the feed (so that the engine's queues keep every line however busy the
// machine is) and tells when everything sent has passed the engine; the
// feed goes on until that client got far more than the idle one could hold
// in its socket's buffer and the server's.
TEST_F(Tool, LinesAClientDidNotTakeAreInTheSummaryByPort) {
    int in_port = vt_test::free_port(), out_port = vt_test::free_port();
    std::string conf = dir.file("mux.xml");
    writeFile(conf, vt_test::mux_ports_xml(in_port, {out_port}));
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    pid_t pid = startWithOutput(dir, {"--config", conf, "--seconds", "600"}, devnull);
    close(devnull);
    ASSERT_GT(pid, 0);
    int idle = vt_test::connect_to(out_port, {4096});
    int reader = vt_test::connect_to(out_port, {1 << 20});
    int sender = vt_test::connect_to(in_port);
    ASSERT_GE(idle, 0);
    ASSERT_GE(reader, 0);
    ASSERT_GE(sender, 0);
    const std::string feed_head = "$VTFLD,";
    std::mutex mu;
    std::condition_variable arrived;
    std::string reader_got;
    long long reader_last = -1;  // number of the latest feed line the reader got whole
    size_t scanned = 0;
    std::thread reading([&] {
        char buf[65536];
        for (;;) {
            ssize_t n = recv(reader, buf, sizeof buf, 0);
            if (n <= 0) break;
            std::lock_guard<std::mutex> l(mu);
            reader_got.append(buf, (size_t)n);
            for (size_t lf; (lf = reader_got.find('\n', scanned)) != std::string::npos; scanned = lf + 1)
                if (reader_got.compare(scanned, feed_head.size(), feed_head) == 0)
                    reader_last = std::max(reader_last, std::atoll(reader_got.c_str() + scanned + feed_head.size()));
            arrived.notify_all();
        }
        std::lock_guard<std::mutex> l(mu);
        arrived.notify_all();
    });
    // A failed assertion leaves the test here: the engine and the reading
    // thread end with it.
    bool reaped = false;
    AtExit ending{[&] {
        if (!reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        shutdown(reader, SHUT_RDWR);
        if (reading.joinable()) reading.join();
        close(idle);
        close(reader);
        close(sender);
    }};
    // Waits (up to a ceiling only a hang reaches) until done() holds for what
    // the reader got.
    auto reader_until = [&](int ms, const std::function<bool()> &done) {
        std::unique_lock<std::mutex> l(mu);
        return arrived.wait_for(l, std::chrono::milliseconds(ms), done);
    };
    auto send_line = [&](const std::string &line) {
        ASSERT_EQ(send(sender, line.data(), line.size(), MSG_NOSIGNAL), (ssize_t)line.size());
    };
    // Until the reader has the latest of them, lines go one at a time: then
    // both clients are in the server's table (the idle one came first), and
    // everything sent before it has passed the engine. A mark not seen in
    // half a second is followed by another (the first ones may go out
    // before the clients are taken).
    unsigned long long sent = 0;
    auto settle = [&](const char *tag) {
        for (int k = 0; k <= 120; k++) {
            std::string mark = "$VTMRK," + std::string(tag) + std::to_string(k) + "\r\n";
            send_line(mark);
            sent++;
            if (reader_until(500, [&] { return reader_got.find(mark) != std::string::npos; })) return true;
        }
        return false;
    };
    ASSERT_TRUE(settle("a"));
    // The first of those may have reached one client before the other was
    // in the table: the count starts here.
    sent = 0;
    const std::string before = "$VTMRK,a";
    // What the idle client can hold without missing a line: its receive
    // buffer, the server's send buffer for it (grown by the system at most to
    // the largest TCP send buffer) and the rest of one output round the
    // server keeps.
    int idle_rcvbuf = 0;
    socklen_t optlen = sizeof idle_rcvbuf;
    ASSERT_EQ(getsockopt(idle, SOL_SOCKET, SO_RCVBUF, &idle_rcvbuf, &optlen), 0);
    unsigned long long wmem_min = 0, wmem_default = 0, wmem_max = 4u << 20;
    {
        std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
        in >> wmem_min >> wmem_default >> wmem_max;
    }
    std::string fill(360, 'x');
    const size_t line_size = feed_head.size() + 6 + fill.size() + 3;
    const unsigned long long idle_room = (unsigned long long)idle_rcvbuf + std::max(wmem_max, 4ULL << 20) + 20 * line_size;
    // At most this many lines are on their way: far fewer than the engine's
    // central queue and the port's output queue hold.
    const long long window = 100;
    long long i = 0;
    for (; (unsigned long long)i * line_size < 2 * idle_room + (1u << 20); i++) {
        ASSERT_TRUE(reader_until(vt_test::patience_ms(), [&] { return reader_last >= i - window; }))
            << "the reader got nothing past line " << reader_last << " of " << i << " sent";
        send_line(feed_head + std::to_string(i) + "," + fill + "\r\n");
        sent++;
    }
    ASSERT_TRUE(settle("z"));
    kill(pid, SIGTERM);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    reaped = true;
    // The stopped server closed both connections after what they held.
    std::string idle_got;
    char buf[65536];
    for (ssize_t n; (n = recv(idle, buf, sizeof buf, 0)) > 0;) idle_got.append(buf, (size_t)n);
    reading.join();
    std::string err = slurp(dir.file("stderr"));
    ASSERT_TRUE(WIFEXITED(st)) << "vt_engine " << vt_test::how_ended(st) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(st), 0) << "vt_engine " << vt_test::how_ended(st) << "\n" << err;

    size_t at = err.find(" lost at the engine's full queue, ");
    ASSERT_NE(at, std::string::npos) << err;
    std::string summary = err.substr(err.rfind('\n', at) + 1);
    summary = summary.substr(0, summary.find('\n'));
    unsigned long long lost = countBefore(summary, " line"),
                       refused = countBefore(summary, " not multiplexed for a full output queue"),
                       missed = countBefore(summary, " not sent to a client of a TCP server that did not take them");
    ASSERT_NE(missed, ~0ULL) << summary;
    // Each client was sent every line that reached the port; what it did
    // not get whole is missed.
    const unsigned long long handed = sent - lost - refused;
    const size_t idle_lines = wholeLines(idle_got, before), reader_lines = wholeLines(reader_got, before);
    EXPECT_GT(handed, idle_lines) << summary;  // the idle client did miss lines
    EXPECT_EQ(missed, 2 * handed - idle_lines - reader_lines)
        << summary << "\nsent " << sent << ", the idle client got " << idle_lines << ", the reader " << reader_lines;
    EXPECT_NE(summary.find("(port 2 \"Out\": " + std::to_string(missed) + ")"), std::string::npos) << summary;
    // Said on the way, or when the engine stopped.
    EXPECT_EQ(saidInAll(err, " not sent to a client of a TCP server"), missed) << err;
}

// A save that fails gives the system's reason, not an error number.
TEST_F(Tool, AFailedSaveGivesTheSystemsReason) {
    Result r = run(dir, {"--config", bare, "--seconds", "0", "--save", dir.file("missing/out.xml")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot save the configuration to " + dir.file("missing/out.xml") +
                         ": No such file or directory"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("(-18)"), std::string::npos) << r.err;
    // a directory in the way of the file
    mkdir(dir.file("taken").c_str(), 0755);
    mkdir(dir.file("taken/x").c_str(), 0755);
    r = run(dir, {"--config", bare, "--seconds", "0", "--save", dir.file("taken")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot save the configuration to " + dir.file("taken") + ": "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("directory"), std::string::npos) << r.err;
}

// id, type and name of every port of a saved configuration text.
std::string savedPorts(const std::string &text) {
    std::string ports;
    mxml_node_t *top = vt::mxmlLoadStringTop(text.c_str());
    if (!top) return ports;
    for (mxml_node_t *n = mxmlFindElement(top, top, "CPort", nullptr, nullptr, MXML_DESCEND); n;
         n = mxmlFindElement(n, top, "CPort", nullptr, nullptr, MXML_DESCEND)) {
        char *name = vt::mxmlGetNodeText(mxmlFindElement(n, n, "name", nullptr, nullptr, MXML_DESCEND));
        const char *id = mxmlElementGetAttr(n, "id");
        const char *type = mxmlElementGetAttr(n, "type");
        ports += std::string(id ? id : "") + ":" + (type ? type : "") + ":" + (name ? name : "") + ";";
        free(name);
    }
    mxmlDelete(top);
    return ports;
}

// A port without an id beside the file's chart-plotter link with id 0: the
// link stays in slot 0, the port takes slot 1 and no second, default link
// appears in the saved file.
TEST_F(Tool, APortWithoutAnIdLeavesTheFilesPlotterLinkAlone) {
    std::string conf = dir.file("link.xml"), saved = dir.file("saved.xml");
    writeFile(conf, "<CVantrel><CNmea><CPortManager ver=\"0\">"
                    "<CPort id=\"0\" start=\"off\" type=\"shcom\"><name>Plotter</name>"
                    "<parameters addr=\"127.0.0.1\" port=\"12999\"/></CPort>"
                    "<CPort start=\"off\" type=\"udp\"><name>Free</name></CPort>"
                    "<CPort id=\"2\" start=\"off\" type=\"tcp\"><name>Two</name></CPort>"
                    "</CPortManager></CNmea></CVantrel>");
    Result r = run(dir, {"--config", conf, "--seconds", "0", "--save", saved});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = slurp(saved);
    EXPECT_EQ(savedPorts(text), "0:shcom:Plotter;1:udp:Free;2:tcp:Two;") << text;
    EXPECT_EQ(text.find("12344"), std::string::npos) << text;
    EXPECT_NE(text.find("port=\"12999\""), std::string::npos) << text;
}

// Ports that cannot be loaded are named on standard error and come back in
// the saved file as they were; names and paths keep their blanks.
TEST_F(Tool, PortsThatCannotBeLoadedAreReportedAndSavedBack) {
    std::string conf = dir.file("odd.xml"), saved = dir.file("saved.xml");
    writeFile(conf, "<CVantrel><CNmea><CPortManager ver=\"0\">"
                    "<CPort id=\"1\" start=\"off\" type=\"tcp\"><name>One</name></CPort>"
                    "<CPort id=\"1\" start=\"off\" type=\"udp\"><name>Twin</name></CPort>"
                    "<CPort id=\"4096\" start=\"off\" type=\"udp\"><name>Far</name></CPort>"
                    "<CPort start=\"off\" type=\"udp\"><name>  No id </name></CPort>"
                    "<CPort id=\"3\" start=\"off\" type=\"file\" dir=\"outmux\"><name>Rec</name>"
                    "<path>logs/a  b.log</path></CPort>"
                    "</CPortManager></CNmea></CVantrel>");
    Result r = run(dir, {"--config", conf, "--seconds", "0", "--save", saved});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("name \"Twin\") not loaded: its id is taken by an earlier port"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("name \"Far\") not loaded: its id is not a number from 0 to 1023"), std::string::npos)
        << r.err;
    std::string text = slurp(saved);
    std::string ports = savedPorts(text);
    ASSERT_FALSE(ports.empty()) << text;
    // The ports with an id keep it; the port without one takes the first free slot.
    EXPECT_EQ(ports, "0:shcom:Skerrow;1:tcp:One;2:udp:  No id ;3:file:Rec;1:udp:Twin;4096:udp:Far;") << text;
    EXPECT_NE(text.find("<name>  No id </name>"), std::string::npos) << text;
    EXPECT_NE(text.find("<path>logs/a  b.log</path>"), std::string::npos) << text;
    expectHomeUntouched();
}

// A TCP or UDP port number that is none (0, out of range, not a number,
// empty) is said in one line that names the port and the value; the port
// gets the default number instead, and the save writes the file's value
// back. So for every kind of network port but the chart-plotter link.
TEST_F(Tool, APortNumberThatIsNoneIsSaidAndSavedBackAsItCame) {
    const char *values[] = {"0", "70000", "-1", "abc", "", "65536", "12.5"};
    const char *kinds[] = {"tcp", "udp", "tcpclient", "udpclient"};
    std::string xml = "<CVantrel><CNmea><CPortManager ver=\"0\">"
                      "<CPort id=\"1\" start=\"off\" type=\"udp\"><name>Good</name>"
                      "<parameters addr=\"127.0.0.1\" port=\"2000\"/></CPort>";
    struct Bad {
        std::string id, kind, value;
    };
    std::vector<Bad> bad;
    for (const char *kind : kinds)
        for (const char *v : values) {
            bad.push_back({std::to_string(bad.size() + 2), kind, v});
            xml += "<CPort id=\"" + bad.back().id + "\" start=\"off\" type=\"" + kind +
                   "\"><name>P</name><parameters addr=\"127.0.0.1\" port=\"" + v + "\"/></CPort>";
        }
    const std::string conf = dir.file("ports.xml"), saved = dir.file("saved.xml");
    writeFile(conf, xml + "</CPortManager></CNmea></CVantrel>");
    Result r = run(dir, {"--config", conf, "--seconds", "0", "--save", saved});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t said = 0;
    for (size_t at = r.err.find("has no valid port number"); at != std::string::npos;
         at = r.err.find("has no valid port number", at + 1))
        said++;
    EXPECT_EQ(said, bad.size()) << r.err;
    const std::string text = slurp(saved);
    mxml_node_t *top = vt::mxmlLoadStringTop(text.c_str());
    ASSERT_NE(top, nullptr) << text;
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.kind + " port=\"" + b.value + "\"");
        EXPECT_NE(r.err.find("vt_engine: CPort: port " + b.id + " has no valid port number \"" + b.value +
                             "\"; it uses 10183\n"),
                  std::string::npos)
            << r.err;
        mxml_node_t *el = mxmlFindElement(top, top, "CPort", "id", b.id.c_str(), MXML_DESCEND);
        mxml_node_t *params = el ? mxmlFindElement(el, el, "parameters", nullptr, nullptr, MXML_DESCEND) : nullptr;
        const char *kept = params ? mxmlElementGetAttr(params, "port") : nullptr;
        EXPECT_STREQ(kept, b.value.c_str()) << text;
    }
    mxmlDelete(top);
    EXPECT_NE(text.find("port=\"2000\""), std::string::npos) << text;
}

// A configuration text with a port of every id from 1 to 1023, named "p<id>",
// of the given type: head opens each CPort element (after its id), body(id)
// follows the name. want gets what savedPorts() reads from its saved form
// (the default link first). extra goes into CPortManager after them.
std::string everyPortId(const std::string &type, const std::string &head, const std::function<std::string(int)> &body,
                        std::string *want, const std::string &extra = "") {
    std::string xml = "<CVantrel><CNmea><CPortManager ver=\"0\">";
    *want = "0:shcom:Skerrow;";
    for (int i = 1; i <= 1023; i++) {
        std::string id = std::to_string(i);
        xml += "<CPort id=\"" + id + "\" " + head + " type=\"" + type + "\"><name>p" + id + "</name>" + body(i) +
               "</CPort>";
        *want += id + ":" + type + ":p" + id + ";";
    }
    return xml + extra + "</CPortManager></CNmea></CVantrel>";
}

// A configuration that uses every port id loads and is saved whole on a
// desktop whose shell allows 1024 open files.
TEST_F(Tool, EveryPortIdLoadsAndSavesUnderADesktopsLimitOfOpenFiles) {
    std::string conf = dir.file("many.xml"), saved = dir.file("saved.xml"), want;
    writeFile(conf, everyPortId("udp", "start=\"off\"",
                                [](int i) { return "<parameters port=\"" + std::to_string(20000 + i) + "\"/>"; }, &want));
    Result r = run(dir, {"--config", conf, "--seconds", "0", "--save", saved}, 1024);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("not loaded"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("open files"), std::string::npos) << r.err;
    EXPECT_EQ(savedPorts(slurp(saved)), want);
    expectHomeUntouched();
}

// A configuration of 1,023 running ports under a desktop's limit of 1024
// open files: the ports take every descriptor there is (those that find
// none say so), and the save on exit is whole all the same. Serial ports
// whose device is gone hold one descriptor each while they wait to retry,
// so that none is left over. The tool is stopped once a port has said that
// it found none, however long the ports took to get there.
TEST_F(Tool, ASaveIsWholeWhileRunningPortsHoldEveryDescriptor) {
    std::string conf = dir.file("many.xml"), saved = dir.file("saved.xml"), want;
    // the link is off: its port may be another run's
    const std::string body = "<path>" + dir.file("ttyGone") + "</path><parameters retry_delay=\"600\"/>";
    writeFile(conf, everyPortId("serial", "dir=\"in\"", [&](int) { return body; }, &want,
                                "<CPort id=\"0\" start=\"off\" type=\"shcom\"><name>Skerrow</name></CPort>"));
    pid_t pid = spawn(dir, {"--config", conf, "--seconds", "600", "--save", saved}, 1024);
    bool ran_out = false;
    // A tool that ended early will say nothing more.
    auto ended = [&] { return hasEnded(pid); };
    for (auto end = vt_test::patience_end();
         pid > 0 && !ran_out && !ended() && std::chrono::steady_clock::now() < end;) {
        ran_out = slurp(dir.file("stderr")).find("Too many open files") != std::string::npos;
        if (!ran_out) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ran_out = ran_out || slurp(dir.file("stderr")).find("Too many open files") != std::string::npos;
    if (pid > 0) kill(pid, SIGTERM);
    Result r = reap(dir, pid);
    std::string tail = r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_EQ(r.status, 0) << tail;
    EXPECT_TRUE(ran_out) << "the ports did not run out: " << tail;
    EXPECT_EQ(r.err.find("cannot save"), std::string::npos) << tail;
    EXPECT_EQ(savedPorts(slurp(saved)), want);
    expectHomeUntouched();
}

// Open descriptors of a process (-1 when they cannot be read).
int openFds(pid_t pid) {
    DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

// Reads what a socket receives until want bytes came, for at most ms; the
// bytes read.
std::string readSome(int fd, size_t want, int ms) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < want) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, (int)left.count()) <= 0) break;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        got.append(buf, (size_t)n);
    }
    return got;
}

size_t linesWith(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
    return n;
}

// A TCP server port and the chart-plotter link that cannot accept for lack
// of descriptors: each says so once, leaves its waiting connection alone for
// a while instead of spinning on it, and serves it once a descriptor is free.
TEST_F(Tool, ServersWithoutADescriptorToAcceptSayItOnceAndServeOnceOneIsFree) {
    const rlim_t kLimit = 40;
    const int mux = vt_test::free_port(), link = vt_test::free_port();
    std::string rec = dir.file("gll.nmea"), conf = dir.file("servers.xml");
    const std::string line = "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";
    std::string lines;
    for (int i = 0; i < 10; i++) lines += line;
    writeFile(rec, lines);
    writeFile(conf, "<CNmea><CPortManager ver=\"0\">"
                    "<CPort id=\"0\" type=\"shcom\"><name>Plotter</name><parameters addr=\"127.0.0.1\" port=\"" +
                        std::to_string(link) + "\"/></CPort>"
                    "<CPort id=\"1\" type=\"file\" dir=\"in\"><name>Log</name><path>" + rec +
                        "</path><parameters loop=\"yes\" msg_sec=\"20\"/></CPort>"
                    "<CPort id=\"2\" type=\"tcp\" dir=\"outmux\"><name>Mux</name><parameters addr=\"127.0.0.1\" "
                    "port=\"" + std::to_string(mux) + "\"/></CPort></CPortManager></CNmea>");
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = spawn(dir, {"--config", conf, "--seconds", "600"}, kLimit);
    ASSERT_GT(pid, 0);
    std::vector<int> served;
    struct Cleanup {
        pid_t pid;
        std::vector<int> &fds;
        ~Cleanup() {
            for (int fd : fds) close(fd);
            if (pid > 0) kill(pid, SIGKILL);
        }
    } cleanup{pid, served};

    // A first client of the Mux Out port gets lines: every port is set up.
    // Then more clients, each taken (a descriptor more), until the engine
    // holds every descriptor it may have.
    served.push_back(vt_test::connect_to(mux));
    ASSERT_GE(served[0], 0);
    ASSERT_FALSE(readSome(served[0], 1, vt_test::patience_ms()).empty());
    for (;;) {
        int open = openFds(pid);
        ASSERT_GE(open, 0);
        if (open >= (int)kLimit) break;
        ASSERT_LT(served.size(), 60u) << "the engine never ran out of descriptors";
        int c = vt_test::connect_once(mux);
        ASSERT_GE(c, 0);
        served.push_back(c);
        auto end = vt_test::patience_end();
        while (openFds(pid) == open && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(openFds(pid), open) << "client " << served.size() << " was not taken";
    }
    // One more client of each: they wait while the served clients go on
    // getting their lines (40 lines take two seconds, the port's budget of
    // 20 lines a second).
    int mux_waiting = vt_test::connect_once(mux);
    int link_waiting = vt_test::connect_once(link);
    ASSERT_GE(mux_waiting, 0);
    ASSERT_GE(link_waiting, 0);
    served.push_back(mux_waiting);
    served.push_back(link_waiting);
    const size_t episode = 40 * line.size();
    EXPECT_GE(readSome(served[0], episode, vt_test::patience_ms()).size(), episode);
    EXPECT_TRUE(readSome(mux_waiting, 1, 0).empty());
    EXPECT_TRUE(readSome(link_waiting, 1, 0).empty());
    // Two descriptors free: both are served.
    close(served[1]);
    close(served[2]);
    served.erase(served.begin() + 1, served.begin() + 3);
    EXPECT_FALSE(readSome(mux_waiting, 1, vt_test::patience_ms()).empty()) << "the waiting Mux Out client was not served";
    EXPECT_FALSE(readSome(link_waiting, 1, vt_test::patience_ms()).empty()) << "the waiting plotter was not served";

    kill(pid, SIGTERM);
    rusage ru{};
    Result r = reap(dir, pid, &ru);
    cleanup.pid = -1;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
                 ru.ru_stime.tv_usec / 1e6;
    std::string head = r.err.substr(0, 2000);
    EXPECT_EQ(r.status, 0) << head;
    size_t server_said = linesWith(r.err, "\"Mux\": TCP Server: failed while accepting connection: Too many open files\n");
    size_t link_said =
        linesWith(r.err, "\"Plotter\": Chart-plotter link: failed while accepting a connection: Too many open files\n");
    // once each, for the one episode; in all at most about a line a second,
    // and the engine mostly slept
    EXPECT_EQ(server_said, 1u) << head;
    EXPECT_EQ(link_said, 1u) << head;
    EXPECT_LE((double)std::count(r.err.begin(), r.err.end(), '\n'), wall + 3) << head;
    EXPECT_LT(cpu, wall / 4) << "CPU " << cpu << " s in " << wall << " s";
}

// ---- A configuration whose ports cannot be loaded, and what saves leave ----

// A CPortManager without its "ver" attribute cannot be loaded: the run says
// which file and which element and attribute, and how many ports that left
// out; it ends with status 1; and no file is written over without those
// ports unless it is first kept beside itself, byte for byte: where it
// cannot be (every name beside it is taken) the save is not made.
TEST_F(Tool, APortManagerThatCannotBeLoadedIsSaidAndNoSaveLosesItsPorts) {
    const std::string conf = dir.file("mine.xml"), other = dir.file("other.xml");
    // In a folder of its own, with the names .bad, .bad.2, ... .bad.999 beside it taken.
    const std::string full = dir.file("full/other.xml");
    ASSERT_EQ(mkdir(dir.file("full").c_str(), 0755), 0);
    for (int n = 1; n <= 999; n++) writeFile(full + ".bad" + (n > 1 ? "." + std::to_string(n) : ""), "taken");
    const std::string folder = dir.file("folder"), pipe = dir.file("pipe");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string text = "<CVantrel><CF value=\"4\"/><CNmea><SU value=\"4\"/><CPortManager>"
                             "<CPort id=\"1\" start=\"off\" type=\"tcp\"><name>Mine</name>"
                             "<parameters addr=\"127.0.0.1\" port=\"10110\"/></CPort>"
                             "<CPort id=\"2\" start=\"off\" type=\"udp\"><name>Also mine</name></CPort>"
                             "</CPortManager></CNmea></CVantrel>\n";
    const std::string said = "vt_engine: " + conf + ": its CPortManager element has no \"ver\" attribute, so none "
                             "of its 2 ports is loaded";
    struct Case {
        const char *what;
        std::string save;     // "" for no save
        bool save_exists;     // a file is there before the run
        std::string kept;     // where that file is kept, "" when nowhere
        std::string also;     // said as well
    } cases[] = {
        {"no save", "", false, "", ""},
        {"a save over the configuration itself", conf, true, conf + ".bad",
         "before it is written over without the ports of " },
        {"a save over another file", other, true, other + ".bad", "before it is written over without the ports of "},
        {"a save to a new file", dir.file("new.xml"), false, "", " is saved without the ports of "},
        {"a save over a file that cannot be kept aside", full, true, "",
         "vt_engine: the configuration is not saved: " + full + " cannot be kept aside (" + strerror(EEXIST) +
             "), and the ports of " + conf + " that could not be loaded would be lost from it\n"},
        // Only a file is kept aside: what else is there has no configuration to lose.
        {"a save to a folder", folder, false, "", " is saved without the ports of "},
        {"a save over a named pipe", pipe, false, "", " is saved without the ports of "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(conf, text);
        writeFile(other, "<CVantrel><CNmea/></CVantrel>");
        writeFile(full, "<CVantrel><CNmea/></CVantrel>");
        const std::string before = c.save_exists ? slurp(c.save) : "";
        std::vector<std::string> args{"--config", conf, "--seconds", "0"};
        if (!c.save.empty()) args.insert(args.end(), {"--save", c.save});
        Result r = run(dir, args);
        EXPECT_EQ(r.status, 1) << "a run without the file's ports is no success\n" << r.err;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("(-17)"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.also), std::string::npos) << r.err;
        if (!c.kept.empty()) {
            EXPECT_NE(r.err.find(" kept as " + c.kept + " "), std::string::npos) << r.err;
            EXPECT_EQ(slurp(c.kept), before);
            // The save itself is made: the settings that did load.
            EXPECT_NE(slurp(c.save).find("<SU value=\"4\""), std::string::npos) << slurp(c.save);
        } else if (c.save_exists) {
            EXPECT_EQ(slurp(c.save), before) << "written over though it could not be kept";
        }
        if (c.save != conf) {
            EXPECT_EQ(slurp(conf), text) << "the configuration read is left as it was";
        }
        DIR *d = opendir(dir.path.c_str());
        ASSERT_NE(d, nullptr);
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.find(".bad") != std::string::npos && dir.file(name) != c.kept) {
                ADD_FAILURE() << "kept where nothing was written over: " << name;
            }
        }
        closedir(d);
        if (!c.kept.empty()) unlink(c.kept.c_str());
    }
    expectHomeUntouched();
}

// A run killed during its save leaves its temporary file; the next save to
// the same file removes those of processes that no longer run, and only
// regular files of exactly that name: never a running process's, a link, or
// another file's.
TEST_F(Tool, ASaveRemovesWhatKilledSavesLeftButNoRunningProcesssFile) {
    const std::string saved = dir.file("saved.xml");
    writeFile(saved, "<CVantrel><CNmea/></CVantrel>");
    const pid_t dead = vt_test::gone_pid();
    ASSERT_GT(dead, 0);
    const std::string d = std::to_string(dead), live = std::to_string(getpid());
    const std::string gone[] = {saved + ".tmp." + d, saved + ".tmp." + d + ".2"};
    const std::string stay[] = {saved + ".tmp." + live, saved + ".tmp." + live + ".1", dir.file("other.xml.tmp." + d),
                                saved + ".tmp." + d + "x", saved + ".tmp"};
    for (const std::string &f : gone) writeFile(f, std::string(4096, 'x'));
    for (const std::string &f : stay) writeFile(f, "kept");
    const std::string link = saved + ".tmp." + d + ".3", target = dir.file("target");
    writeFile(target, "kept");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    Result r = run(dir, {"--config", bare, "--seconds", "0", "--save", saved});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("removed 2 temporary files that saves to " + saved + " cut short left"), std::string::npos)
        << r.err;
    for (const std::string &f : gone) EXPECT_NE(access(f.c_str(), F_OK), 0) << f << " is left";
    for (const std::string &f : stay) EXPECT_EQ(slurp(f), "kept") << f;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(target), "kept");
    EXPECT_NE(slurp(saved).find("<CPortManager"), std::string::npos) << "the save itself is made";
    expectHomeUntouched();
}

} // namespace
