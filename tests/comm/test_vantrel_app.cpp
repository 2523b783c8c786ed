// The vantrel executable on the test run's X display, driven through its
// test hooks: first start and the agreement, saving on quit, the fonts
// check, the about command, quitting by signal while the engine is busy and
// quitting while a modal dialog is open.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/comm/app_test_util.h"
#include "tests/comm/comm_test_util.h"
#include "tests/comm/managed_display.h"
#include "tests/comm/xvfb_util.h"
#include "tests/gps/port_test_util.h"
#include "util/xmlutil.h"
#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <functional>
#include <memory>

// Xlib's macros (None, Bool, Status) after the test helpers, which include gtest.
#include <X11/Xlib.h>

namespace {

// How long a quit may take before a test calls it hung: the test's
// patience, never a measure of speed.
const int kQuitCeilingMs = vt_test::patience_ms();

using vt_test::App;

const char *kDialogLine = "vantrel-test: dialog \"Software License Agreement\"";

class VantrelApp : public testing::Test {
protected:
    void SetUp() override {
        home = vt_test::mkdtemp_dir();
        ASSERT_FALSE(home.empty());
        conf = home + "/.Orrelby";
        file = conf + "/vantrel.xml";
    }
    void TearDown() override { vt_test::rm_tree(home); }
    // A configuration without the default serial port, with the chart-plotter
    // link on a port of its own (tests run side by side).
    void seed(const std::string &keys, const std::string &ports = "", const std::string &frames = "") {
        mkdir(conf.c_str(), 0755);
        ASSERT_TRUE(vt_test::write_file(file, "<CVantrel>" + keys + "<CNmea><CPortManager ver=\"0\"><CPort id=\"0\" start=\"on\" type=\"shcom\">"
                       "<name>Skerrow</name><parameters addr=\"127.0.0.1\" port=\"" +
                           std::to_string(vt_test::free_port()) + "\"/></CPort>" + ports +
                           "</CPortManager></CNmea>" + frames + "</CVantrel>"));
    }
    // The executable in a folder of its own under HOME (linked, or copied
    // where linking fails), so that its resources can be changed there.
    std::string ownExecutable() {
        std::string bin = home + "/bin";
        mkdir(bin.c_str(), 0755);
        std::string exe = bin + "/vantrel";
        EXPECT_EQ(link(VT_APP_EXE, exe.c_str()) == 0 || symlink(VT_APP_EXE, exe.c_str()) == 0, true);
        // A symbolic link would lead back to the real folder: copy when linking failed.
        struct stat st;
        if (lstat(exe.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            unlink(exe.c_str());
            EXPECT_TRUE(vt_test::write_file(exe, vt_test::read_file(VT_APP_EXE)));
            chmod(exe.c_str(), 0755);
        }
        return exe;
    }
    std::string home, conf, file;
};

TEST_F(VantrelApp, FirstStartShowsTheAgreementAndDeclineSavesNothing) {
    // The agreement's screenshot lands in the test folder of the build tree.
    App app(home, {"VANTREL_TEST_DIALOG=decline", "VANTREL_TEST_SHOTS=."});
    EXPECT_EQ(app.wait(), 0) << app.err();
    EXPECT_NE(app.out().find(kDialogLine), std::string::npos) << app.out();
    EXPECT_EQ(app.out().find("ready"), std::string::npos);
    EXPECT_FALSE(vt_test::file_exists(conf));
    EXPECT_FALSE(vt_test::file_exists(file));
    EXPECT_FALSE(vt_test::file_exists(conf + "/vantrel.odo"));
}

TEST_F(VantrelApp, AcceptThenQuitSavesTheAgreementAndTheNextStartAsksNoMore) {
    {
        App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
        ASSERT_EQ(app.wait(), 0) << app.err();
        EXPECT_NE(app.out().find(kDialogLine), std::string::npos);
    }
    EXPECT_EQ(vt_test::saved_key(file, "CF"), "4");
    EXPECT_EQ(vt_test::saved_key(file, "ELV"), "1.9.6");
    EXPECT_TRUE(vt_test::file_exists(conf + "/vantrel.odo"));
    // The built-in default configuration came through: its serial port and
    // instrument window are in the saved file.
    std::string saved = vt_test::read_file(file);
    EXPECT_NE(saved.find("<name>Default Serial</name>"), std::string::npos);
    EXPECT_NE(saved.find("<CDialFrame name=\"Default\""), std::string::npos);
    App again(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
    ASSERT_EQ(again.wait(), 0) << again.err();
    EXPECT_NE(again.out().find("vantrel-test: ready"), std::string::npos);
    EXPECT_EQ(again.out().find("dialog"), std::string::npos) << again.out();
}

TEST_F(VantrelApp, AnAgreementForAnotherVersionOrWithoutTheFlagIsAskedAgain) {
    for (const char *keys : {"<CF value=\"4\"/><ELV value=\"1.9.5\"/>", "<CF value=\"16\"/><ELV value=\"1.9.6\"/>",
                             "<CF value=\"4\"/>"}) {
        SCOPED_TRACE(keys);
        seed(keys);
        App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
        ASSERT_EQ(app.wait(), 0) << app.err();
        EXPECT_NE(app.out().find(kDialogLine), std::string::npos);
        EXPECT_EQ(vt_test::saved_key(file, "ELV"), "1.9.6");
        EXPECT_EQ(std::stoi(vt_test::saved_key(file, "CF")) & 4, 4);
    }
    // Accepted for this version: no dialog.
    seed("<CF value=\"4\"/><ELV value=\"1.9.6\"/>");
    App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
    ASSERT_EQ(app.wait(), 0);
    EXPECT_EQ(app.out().find("dialog"), std::string::npos);
}

TEST_F(VantrelApp, WithoutItsFontsItSaysSoAndEndsBeforeAnyWindow) {
    std::string exe = ownExecutable();
    ASSERT_FALSE(HasFailure());
    App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"}, exe);
    int status = app.wait();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_NE(app.err().find("vantrel: Font "), std::string::npos) << app.err();
    EXPECT_NE(app.err().find("not found"), std::string::npos);
    EXPECT_EQ(app.out().find("dialog"), std::string::npos);
    EXPECT_EQ(app.out().find("ready"), std::string::npos);
}

// A folder in place of the alarm sound and a FIFO nobody writes in place of
// the chime: both stay silent, each is named once on standard error, and the
// application starts and quits as usual.
TEST_F(VantrelApp, SoundsThatAreNoFilesStaySilentAndItRuns) {
    seed("");
    std::string exe = ownExecutable();
    ASSERT_FALSE(HasFailure());
    std::string bin = home + "/bin";
    ASSERT_EQ(symlink(VT_APP_DIR "/fonts", (bin + "/fonts").c_str()), 0);
    ASSERT_EQ(mkdir((bin + "/audio").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((bin + "/audio/vt_alarm.wav").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((bin + "/audio/vt_chime.wav").c_str(), 0644), 0);
    App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"}, exe);
    EXPECT_EQ(app.wait(), 0) << app.err();
    EXPECT_NE(app.out().find("vantrel-test: ready"), std::string::npos) << app.out();
    const std::string err = app.err();
    auto lines = [&](const std::string &text) { return vt_test::count_of(err, text); };
    EXPECT_EQ(lines("vantrel: Sound: cannot use "), 2u) << err;
    EXPECT_EQ(lines("/audio/vt_alarm.wav (a directory, not a file); this sound stays silent"), 1u) << err;
    EXPECT_EQ(lines("/audio/vt_chime.wav (not a regular file); this sound stays silent"), 1u) << err;
    EXPECT_TRUE(vt_test::file_exists(file));
}

TEST_F(VantrelApp, TwoAboutCommandsGiveTwoAboutBoxes) {
    seed("<CF value=\"4\"/><ELV value=\"1.9.6\"/>");
    App app(home, {"VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=windows;cmd:5014;cmd:5014;windows;shot:about_box.png;quit"});
    ASSERT_EQ(app.wait(), 0) << app.err();
    EXPECT_NE(app.out().find("vantrel-test: windows 0\n"), std::string::npos) << app.out();
    EXPECT_NE(app.out().find("vantrel-test: windows 2 About Vantrel|About Vantrel\n"), std::string::npos)
        << app.out();
}

TEST_F(VantrelApp, EveryStopSignalQuitsInOrderAndSaves) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        seed("<CF value=\"4\"/><ELV value=\"1.9.6\"/>");
        ASSERT_EQ(vt_test::saved_key(file, "DW"), "(none)");
        App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=stats"});
        ASSERT_TRUE(app.waitOutput("vantrel-test: stats"));
        app.signal(sig);
        EXPECT_EQ(app.wait(), 0) << app.err();
        EXPECT_EQ(vt_test::saved_key(file, "DW"), "1");
    }
}

TEST_F(VantrelApp, AStopSignalDuringTheAgreementEndsItWithoutSaving) {
    App app(home, {"VANTREL_TEST_DIALOG=show"});
    ASSERT_TRUE(app.waitOutput(kDialogLine));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 128 + SIGTERM);
    EXPECT_FALSE(vt_test::file_exists(file));
}

// Every entry below dir as "path:type", without the test runs' own output.
void listTree(const std::string &dir, const std::string &rel, std::vector<std::string> *out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || (rel.empty() && (name.rfind("stdout-", 0) == 0 || name.rfind("stderr-", 0) == 0)))
            continue;
        struct stat st;
        if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
        out->push_back(rel + name + (S_ISDIR(st.st_mode) ? ":dir" : S_ISLNK(st.st_mode) ? ":link" : ":file"));
        if (S_ISDIR(st.st_mode)) listTree(dir + "/" + name, rel + name + "/", out);
    }
    closedir(d);
    std::sort(out->begin(), out->end());
}

// What a first start finds: no configuration folder, an empty one, or one
// with the lock file of an earlier run.
struct FolderState {
    const char *what;
    bool folder, lock;
};
void PrintTo(const FolderState &c, std::ostream *os) { *os << c.what; }
const FolderState kFirstStartFolders[] = {
    {"fresh_HOME", false, false}, {"an_empty_folder", true, false}, {"an_earlier_lock_file", true, true}};
std::string folderStateName(const testing::TestParamInfo<FolderState> &info) { return info.param.what; }

// Makes the configuration folder conf as the state says.
bool prepare(const std::string &conf, const FolderState &c) {
    vt_test::rm_tree(conf);
    return (!c.folder || mkdir(conf.c_str(), 0755) == 0) && (!c.lock || vt_test::write_file(conf + "/vantrel.lock", ""));
}

// The agreement says nothing on the computer is changed until it is
// accepted: Decline, or a stop signal while it is shown, leaves HOME as it
// was, whether the folder or an earlier lock file were there or not. A test
// for each.
class AFirstStartThatEndsAtTheAgreement : public VantrelApp, public testing::WithParamInterface<FolderState> {};

TEST_P(AFirstStartThatEndsAtTheAgreement, LeavesHomeAsItWas) {
    const FolderState &c = GetParam();
    for (bool decline : {true, false}) {
        SCOPED_TRACE(decline ? "Decline" : "stop signal");
        ASSERT_TRUE(prepare(conf, c));
        std::vector<std::string> before, after;
        listTree(home, "", &before);
        if (decline) {
            App app(home, {"VANTREL_TEST_DIALOG=decline"});
            EXPECT_EQ(app.wait(), 0) << app.err();
            EXPECT_NE(app.out().find(kDialogLine), std::string::npos) << app.out();
        } else {
            App app(home, {"VANTREL_TEST_DIALOG=show"});
            ASSERT_TRUE(app.waitOutput(kDialogLine));
            app.signal(SIGTERM);
            EXPECT_EQ(app.wait(), 128 + SIGTERM);
        }
        listTree(home, "", &after);
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(VantrelApp, AFirstStartThatEndsAtTheAgreement, testing::ValuesIn(kFirstStartFolders),
                         folderStateName);

// The owner of a display's system-tray selection, as a tray would be.
class TrayOwner {
public:
    explicit TrayOwner(const std::string &display) : dpy_(XOpenDisplay(display.c_str())) {
        if (!dpy_) return;
        Window win = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        std::string sel = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy_));
        XSetSelectionOwner(dpy_, XInternAtom(dpy_, sel.c_str(), False), win, CurrentTime);
        XSync(dpy_, False);
    }
    ~TrayOwner() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }

private:
    Display *dpy_;
};

// Every modal dialog and popup menu of the application, opened for real
// through its window's controls, then a stop signal, the quit command (0) or
// the menu's own Quit: the dialog or menu is ended first, then the quit runs
// in order and saves both files, and the folder is free for the next start.
// Popup menus run on a display of their own with a window manager (their
// grab meets no other test's), the tray icon's with a system tray there.
// Each case is a test of its own: together they are too many starts for one.
enum ModalScreen { kShared, kOwn, kOwnWithTray };
struct ModalQuit {
    const char *what;
    std::string script;
    std::string open;  // output that shows the dialog or menu open
    int sig;
    ModalScreen screen;
};
void PrintTo(const ModalQuit &c, std::ostream *os) { *os << c.what << " / signal " << c.sig; }

const std::string kConfig = "cmd:5015;", kEditor = "cmd:5015;click:11502;";
const ModalQuit kModalQuits[] = {
    {"autopilot notice", kConfig + "click:11937", "dialog \"Software License Agreement\"", SIGTERM, kShared},
    {"autopilot notice", kConfig + "click:11937", "dialog \"Software License Agreement\"", SIGINT, kShared},
    {"autopilot notice", kConfig + "click:11937", "dialog \"Software License Agreement\"", SIGHUP, kShared},
    {"autopilot notice", kConfig + "click:11937", "dialog \"Software License Agreement\"", 0, kShared},
    {"odometer reset question", kConfig + "click:11925", "dialog \"Odometer Reset\"", SIGTERM, kShared},
    {"odometer reset question", kConfig + "click:11925", "dialog \"Odometer Reset\"", 0, kShared},
    {"wind notice", kConfig + "select:11928:2", "dialog \"Wind Calculation Notice\"", SIGINT, kShared},
    {"waypoint notice", kConfig + "select:11936:2", "dialog \"AP Output Notice\"", SIGHUP, kShared},
    // The editor's default page is a serial port: without a device and
    // autodetection off its OK is refused with a message.
    {"port editor message", kEditor + "click:11602", "dialog \"Port Setttings Error\"", SIGTERM, kShared},
    {"port editor message", kEditor + "click:11602", "dialog \"Port Setttings Error\"", 0, kShared},
    {"advanced serial dialog", kEditor + "click:11633", "dialog \"Advanced Settings\"", SIGTERM, kShared},
    {"file chooser in the port editor", kEditor + "click:11812", "dialog \"", SIGINT, kShared},
    {"anchor position", "cmd:5016;click:11859", "dialog \"Anchor Position\"", SIGTERM, kShared},
    {"anchor position", "cmd:5016;click:11859", "dialog \"Anchor Position\"", 0, kShared},
    // A UDP port stops within 2 s: its editor's OK shows the progress
    // dialog until then; the signal comes right after the click.
    {"port restart progress", kConfig + "select:11501:1;click:11505;click:11602+signal:15",
     "signal 15 with windows 3 Vantrel Configuration|Add Port|Restarting Port", 0, kShared},
    // The instrument window's menu has no Quit of its own.
    {"instrument window menu", "menu:dial:0;menuwait", "menu open", SIGTERM, kOwn},
    {"instrument window menu", "menu:dial:0;menuwait", "menu open", SIGINT, kOwn},
    {"instrument window menu", "menu:dial:0;menuwait", "menu open", SIGHUP, kOwn},
    {"control window menu", "menu:control;menuwait", "menu open", SIGTERM, kOwn},
    {"control window menu", "menu:control;menuwait;pick:Quit", "menu open", 0, kOwn},
    {"tray icon menu", "menu:tray;menuwait", "menu open", SIGINT, kOwnWithTray},
    {"tray icon menu", "menu:tray;menuwait;pick:Quit", "menu open", 0, kOwnWithTray},
};

// "autopilot_notice_SIGTERM", "tray_icon_menu_quit": the case's name in the test's.
std::string modalQuitName(const testing::TestParamInfo<ModalQuit> &info) {
    std::string name = info.param.what;
    for (char &ch : name)
        if (!isalnum((unsigned char)ch)) ch = '_';
    const int sig = info.param.sig;
    return name + (sig == SIGTERM ? "_SIGTERM" : sig == SIGINT ? "_SIGINT" : sig == SIGHUP ? "_SIGHUP" : "_quit");
}

class AQuitWhileAModalDialogIsOpen : public VantrelApp, public testing::WithParamInterface<ModalQuit> {};

TEST_P(AQuitWhileAModalDialogIsOpen, EndsItFirstAndQuitsInOrder) {
    const ModalQuit &c = GetParam();
    seed("<CF value=\"4\"/><ELV value=\"1.9.6\"/>",
         "<CPort id=\"1\" start=\"on\" dir=\"in\" type=\"udp\"><name>Slow</name><parameters "
         "addr=\"127.0.0.1\" port=\"" + std::to_string(vt_test::free_port()) + "\"/></CPort>",
         c.screen == kShared ? "" : "<CFrameSet><CDialFrame name=\"Default\" geometry=\"100:100:300:150:0:0\"/></CFrameSet>");
    ASSERT_EQ(vt_test::saved_key(file, "DW"), "(none)");
    std::unique_ptr<vt_test::ManagedDisplay> x;
    std::unique_ptr<TrayOwner> tray;
    std::vector<std::string> env = {"VANTREL_TEST_DIALOG=show"};
    if (c.screen != kShared) {
        x = std::make_unique<vt_test::ManagedDisplay>();
        ASSERT_FALSE(x->name.empty()) << "no Xvfb with openbox";
        env.push_back("DISPLAY=" + x->name);
    }
    if (c.screen == kOwnWithTray) {
        tray = std::make_unique<TrayOwner>(x->name);
        ASSERT_TRUE(tray->ok());
    }
    bool quits_itself = c.script.find("signal:") != std::string::npos || c.script.find("pick:") != std::string::npos;
    // The last guard runs from the quit request: at half the test's
    // ceiling, a quit that goes as it should never meets it, however
    // busy the machine.
    std::string script = "guard:" + std::to_string(kQuitCeilingMs / 2) + ";" + c.script + (c.sig || quits_itself ? "" : ";quit");
    env.push_back("VANTREL_TEST_SCRIPT=" + script);
    App app(home, env);
    ASSERT_TRUE(app.waitOutput("vantrel-test: " + c.open)) << app.out() << app.err();
    if (c.sig) app.signal(c.sig);
    // A generous ceiling: the quit's own time is measured in bench_quit.
    EXPECT_EQ(app.wait(), 0) << app.out() << app.err();
    EXPECT_EQ(vt_test::saved_key(file, "DW"), "1");
    EXPECT_TRUE(vt_test::file_exists(conf + "/vantrel.odo"));
    EXPECT_EQ(app.err().find("ERROR: AddressSanitizer"), std::string::npos) << app.err();
    EXPECT_EQ(app.err().find("runtime error:"), std::string::npos) << app.err();
    EXPECT_EQ(app.err().find("has not ended in time"), std::string::npos) << "the last guard is for no normal quit";
    if (c.screen == kShared) return;
    // The folder's lock went with the process: the next start runs.
    App again(home, {"DISPLAY=" + x->name, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
    EXPECT_EQ(again.wait(), 0) << again.err();
    EXPECT_NE(again.out().find("vantrel-test: ready"), std::string::npos) << again.out() << again.err();
}

INSTANTIATE_TEST_SUITE_P(VantrelApp, AQuitWhileAModalDialogIsOpen, testing::ValuesIn(kModalQuits), modalQuitName);

// A loop that the quit does not know holds the process after the save: the
// quit's last guard saves the odometer and ends it with the status the quit
// would have had (1 when the configuration could not be saved), and the
// folder is free for the next start.
TEST_F(VantrelApp, AQuitHeldByALoopItCannotEndIsEndedByItsLastGuard) {
    for (bool save_fails : {false, true}) {
        SCOPED_TRACE(save_fails ? "the save fails" : "the save works");
        seed("<CF value=\"4\"/><ELV value=\"1.9.6\"/>");
        unlink((conf + "/vantrel.odo").c_str());
        // The guard's waits for the saves are the test's ceiling.
        std::vector<std::string> env = {"VANTREL_TEST_DIALOG=accept",
                                        "VANTREL_TEST_SCRIPT=guard:200:" + std::to_string(kQuitCeilingMs) + ";loop"};
        const std::string kept = home + "/kept";
        if (save_fails) {
            // The configuration is a link into a folder the run may not write,
            // so no temporary file can be made beside it; the odometer's
            // folder stays writable.
            ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
            ASSERT_EQ(rename(file.c_str(), (kept + "/vantrel.xml").c_str()), 0);
            ASSERT_EQ(symlink((kept + "/vantrel.xml").c_str(), file.c_str()), 0);
            ASSERT_EQ(chmod(kept.c_str(), 0555), 0);
        }
        App app(home, env, std::string(VT_APP_DIR) + "/vantrel", save_fails);
        ASSERT_TRUE(app.waitOutput("vantrel-test: loop")) << app.out() << app.err();
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait(), save_fails ? 1 : 0) << app.err();
        const std::string said = std::string("vantrel: the quit has not ended in time: ") +
                                 (save_fails ? "the settings are not saved, " : "") +
                                 "the odometer is saved and the process ends\n";
        EXPECT_NE(app.err().find(said), std::string::npos) << app.err();
        EXPECT_EQ(vt_test::saved_key(file, "DW"), save_fails ? "(none)" : "1");
        EXPECT_TRUE(vt_test::file_exists(conf + "/vantrel.odo"));
        EXPECT_EQ(app.err().find("ERROR: AddressSanitizer"), std::string::npos) << app.err();
        EXPECT_EQ(app.err().find("runtime error:"), std::string::npos) << app.err();
        if (save_fails) {
            chmod(kept.c_str(), 0755);
            unlink(file.c_str());
            rename((kept + "/vantrel.xml").c_str(), file.c_str());
            rmdir(kept.c_str());
        }
        App again(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
        EXPECT_EQ(again.wait(), 0) << again.err();
        EXPECT_NE(again.out().find("vantrel-test: ready"), std::string::npos) << again.out() << again.err();
    }
}

// Where the quit is held: an event loop it does not know, a popup menu whose
// loop ignores the request to close (going on with events, or running none
// once the quit is asked for), an odometer save that never ends, a GUI
// thread that never comes to the stop signal; or nowhere, with the guard
// firing at once. The last guard, armed when the quit is asked for (from the
// signal's arrival, on a thread of its own), ends the process: the configuration is saved on the GUI thread, at
// the guard's request when the quit has not saved it and that thread still
// runs events; the odometer by the guard itself unless the quit's own save is
// under way, each waited for a bounded time. Its one line comes after the
// saves and says what was saved; the status is 1 when a save failed or did
// not end. The folder is free for the next start.
// One start per case (and one after it): each is a test of its own.
enum HeldOdo { kFile, kFolder, kNone };  // vantrel.odo before (kFolder: its save fails) and after
struct HeldQuit {
    const char *what;
    std::string script;
    std::string held;  // output once the quit can be asked for; empty: the script quits
    HeldOdo odo;
    int status;
    const char *dw;  // DW in the file afterwards: "1" when the settings were saved
    std::string said;  // the guard's line after "the quit has not ended in time: "
};
void PrintTo(const HeldQuit &c, std::ostream *os) { *os << c.what; }

const std::string kGuardCeiling = std::to_string(kQuitCeilingMs);
const std::string kGuardSaves = "guard:200:" + kGuardCeiling + ";";  // the saves get the ceiling
const HeldQuit kHeldQuits[] = {
    {"a_popup_menu_that_does_not_close", kGuardSaves + "menu:stuck", "menu stuck", kFile, 0, "1",
     "the odometer is saved and the process ends"},
    {"a_popup_menu_that_does_not_close_the_odometer_save_failing", kGuardSaves + "menu:stuck", "menu stuck",
     kFolder, 1, "1", "the odometer is not saved and the process ends"},
    {"an_unknown_loop_the_odometer_save_failing", kGuardSaves + "loop", "loop", kFolder, 1, "1",
     "the odometer is not saved and the process ends"},
    {"a_popup_menu_whose_loop_runs_no_event_any_more", "guard:200:500:" + kGuardCeiling + ";menu:hung",
     "menu hung", kFile, 1, "(none)",
     "the settings could not be saved in time, the odometer is saved and the process ends"},
    {"an_odometer_save_that_never_ends", "guard:200:" + kGuardCeiling + ":500;odo:stuck", "odometer save held",
     kNone, 1, "1", "the odometer's save did not end in time and the process ends"},
    // The guard takes the odometer's save itself: it is made on a thread
    // of its own, so that the guard's wait ends.
    {"an_unknown_loop_and_an_odometer_save_that_never_ends", "guard:200:" + kGuardCeiling + ":500;odo:stuck;loop",
     "loop", kNone, 1, "1", "the odometer's save did not end in time and the process ends"},
    {"nothing_the_guard_at_1_ms", "guard:1:" + kGuardCeiling + ";quit", "", kFile, 0, "1", ""},
    // The GUI thread never comes to the signal (a starved one may come
    // seconds late): the guard counts from the signal's arrival all the same.
    {"a_gui_thread_that_never_handles_the_signal", "guard:200:500:" + kGuardCeiling + ";gui:held", "gui held",
     kFile, 1, "(none)", "the settings could not be saved in time, the odometer is saved and the process ends"},
};

class AHeldQuit : public VantrelApp, public testing::WithParamInterface<HeldQuit> {};

TEST_P(AHeldQuit, IsEndedByItsLastGuardWhichSaysWhatItSaved) {
    const HeldQuit &c = GetParam();
    seed("<CF value=\"4\"/><ELV value=\"1.9.6\"/>");
    const std::string odo = conf + "/vantrel.odo";
    vt_test::rm_tree(odo);
    if (c.odo == kFolder) {
        ASSERT_EQ(mkdir(odo.c_str(), 0755), 0);
    }
    App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=" + c.script});
    if (!c.held.empty()) {
        ASSERT_TRUE(app.waitOutput("vantrel-test: " + c.held)) << app.out() << app.err();
        app.signal(SIGTERM);
    }
    EXPECT_EQ(app.wait(), c.status) << app.err();
    const std::string err = app.err();
    const std::string guard = "vantrel: the quit has not ended in time: ";
    if (c.said.empty()) {
        // The guard may have come at any step of the quit, or not at all.
        EXPECT_LE(vt_test::count_of(err, guard), 1u) << err;
    } else {
        EXPECT_EQ(vt_test::count_of(err, guard), 1u) << err;
        EXPECT_NE(err.find(guard + c.said + "\n"), std::string::npos) << err;
    }
    if (c.odo == kFolder) {
        // The save's reason first, then the guard's line with the outcome.
        size_t failed = err.find("vantrel: cannot save the odometer to " + odo + ": Is a directory\n");
        EXPECT_NE(failed, std::string::npos) << err;
        EXPECT_LT(failed, err.find(guard)) << err;
        EXPECT_EQ(err.find("the odometer is saved"), std::string::npos) << err;
    }
    EXPECT_EQ(vt_test::saved_key(file, "DW"), c.dw);
    struct stat st;
    bool exists = lstat(odo.c_str(), &st) == 0;
    EXPECT_EQ(exists && S_ISREG(st.st_mode), c.odo == kFile);
    EXPECT_EQ(exists && S_ISDIR(st.st_mode), c.odo == kFolder);
    if (c.odo == kFile) {
        EXPECT_NE(vt_test::read_file(odo).find("ODO"), std::string::npos);
    }
    EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
    vt_test::rm_tree(odo);
    App again(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
    EXPECT_EQ(again.wait(), 0) << again.err();
    EXPECT_NE(again.out().find("vantrel-test: ready"), std::string::npos) << again.out() << again.err();
}

INSTANTIATE_TEST_SUITE_P(VantrelApp, AHeldQuit, testing::ValuesIn(kHeldQuits),
                         [](const testing::TestParamInfo<HeldQuit> &info) { return std::string(info.param.what); });

TEST_F(VantrelApp, SigtermUnderAFloodOfLinesQuitsAndSaves) {
    int port = vt_test::free_port();
    seed("<CF value=\"4\"/><ELV value=\"1.9.6\"/><PA value=\"2\"/>",
         "<CPort id=\"1\" start=\"on\" dir=\"in\" type=\"tcp\"><name>Flood</name><parameters addr=\"127.0.0.1\" port=\"" +
             std::to_string(port) + "\"/></CPort>");
    // Lines reach the GUI as they do while the terminal is open.
    App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=forward;stats;stats;stats"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready"));
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread flood([&] {
        int fd = vt_test::connect_to(port);
        if (fd < 0) return;
        std::string burst;
        for (int i = 0; i < 200; i++) burst += "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
        while (!stop.load()) {
            ssize_t n = send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += (uint64_t)n;
        }
        close(fd);
    });
    ASSERT_TRUE(app.waitOutput("vantrel-test: stats"));
    ASSERT_TRUE(vt_test::wait_for([&] { return sent.load() > 1000000; }));
    app.signal(SIGTERM);
    // A generous ceiling: the time itself is measured in bench_terminal_flood.
    int status = app.wait();
    stop = true;
    flood.join();
    EXPECT_EQ(status, 0) << app.err();
    EXPECT_EQ(vt_test::saved_key(file, "PA"), "2");
    EXPECT_NE(vt_test::read_file(file).find("<name>Flood</name>"), std::string::npos);
    EXPECT_TRUE(vt_test::file_exists(conf + "/vantrel.odo"));
}

// The line of instrument window i in the output of the "dials" step, the
// last one printed.
std::string dialLine(const std::string &out, int i) {
    std::string key = "vantrel-test: dial " + std::to_string(i) + " ";
    size_t at = out.rfind(key);
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

std::string savedGeometry(const std::string &file, const std::string &name) {
    mxml_node_t *top = vt::mxmlLoadStringTop(vt_test::read_file(file).c_str());
    if (!top) return "(unparsable)";
    mxml_node_t *f = mxmlFindElement(top, top, "CDialFrame", "name", name.c_str(), MXML_DESCEND);
    const char *g = f ? mxmlElementGetAttr(f, "geometry") : nullptr;
    std::string out = g ? g : "(none)";
    mxmlDelete(top);
    return out;
}

std::string repeat(const std::string &step, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += step;
    return out;
}

const char *kAccepted = "<CF value=\"4\"/><ELV value=\"1.9.6\"/>";

TEST_F(VantrelApp, InstrumentWindowsComeBackFromTheFileUnderAWindowManager) {
    vt_test::ManagedDisplay x;
    ASSERT_FALSE(x.name.empty()) << "no Xvfb with openbox";
    // x 1300 is off this 1280-pixel screen; "Hidden" was closed when saved;
    // "Big" was maximised over its normal geometry; "Plain" comes back where
    // it was, at its size.
    seed(kAccepted, "",
         "<CFrameSet><CDialFrame name=\"Top\" geometry=\"1300:-300:300:150:0:0\" ontop=\"YES\">"
         "<DialRow><Dial name=\"SOG\"/></DialRow></CDialFrame>"
         "<CDialFrame name=\"Hidden\" geometry=\"100:300:300:150:0:1\" ontop=\"yes\"/>"
         "<CDialFrame name=\"Big\" geometry=\"500:200:320:160:1:0\" ontop=\"true\"/>"
         "<CDialFrame name=\"Plain\" geometry=\"600:300:320:160:0:0\"/></CFrameSet>");
    App app(home, {"DISPLAY=" + x.name, "VANTREL_TEST_DIALOG=accept",
                   "VANTREL_TEST_SCRIPT=" + repeat("dials;", 240)});
    ASSERT_TRUE(app.waitOutput("vantrel-test: dial 2")) << app.err();
    // Give the window manager time to act on the windows.
    std::string top, big;
    EXPECT_TRUE(vt_test::wait_for([&] {
        top = x.run("xprop -name 'Vantrel - Top [0]' _NET_WM_STATE");
        big = x.run("xprop -name 'Vantrel - Big [2]' _NET_WM_STATE");
        return top.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
               big.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
    })) << top << big;
    EXPECT_EQ(big.find("_NET_WM_STATE_ABOVE"), std::string::npos) << big;
    EXPECT_EQ(x.run("xwininfo -name 'Vantrel - Hidden [1]'").find("IsViewable"), std::string::npos);
    // A report printed after the window manager has acted.
    auto reports = [&] { return vt_test::count_of(app.out(), "dial 2 "); };
    size_t before = reports();
    ASSERT_TRUE(vt_test::wait_for([&] { return reports() > before; })) << app.out();
    std::string out = app.out();
    EXPECT_NE(dialLine(out, 0).find("shown 1 ontop 1 max 0"), std::string::npos) << out;
    EXPECT_NE(dialLine(out, 1).find("shown 0 ontop 1"), std::string::npos) << out;
    EXPECT_NE(dialLine(out, 2).find("shown 1 ontop 0"), std::string::npos) << out;
    EXPECT_NE(dialLine(out, 3).find("shown 1 ontop 0 max 0 at 600,300 320x160"), std::string::npos) << out;
    // Moved back onto the screen: x 0, y 10.
    EXPECT_NE(dialLine(out, 0).find(" at 0,10 "), std::string::npos) << dialLine(out, 0);

    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(), 0) << app.err();
    EXPECT_EQ("0:10:300:150:0:0", savedGeometry(file, "Top"));
    EXPECT_EQ("100:300:300:150:0:1", savedGeometry(file, "Hidden"));
    EXPECT_EQ("500:200:320:160:1:0", savedGeometry(file, "Big"));
    EXPECT_EQ("600:300:320:160:0:0", savedGeometry(file, "Plain"));
}

TEST_F(VantrelApp, InstrumentsShowTheValuesOfATcpInputPort) {
    int port = vt_test::free_port();
    seed(kAccepted,
         "<CPort id=\"1\" start=\"on\" dir=\"in\" type=\"tcp\"><name>Feed</name><parameters addr=\"127.0.0.1\" port=\"" +
             std::to_string(port) + "\"/></CPort>",
         "<CFrameSet><CDialFrame name=\"Live\" geometry=\"40:40:430:190:0:0\" ontop=\"yes\"><DialRow>"
         "<Dial name=\"POS\"/><Dial name=\"SOG\"/><Dial name=\"COGA\"/></DialRow></CDialFrame></CFrameSet>");
    // The script's instruments are looked at once the feed has sent its first
    // sentence, however long the connection took.
    const std::string fed = home + "/fed";
    App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=wait:" + fed + ";" + repeat("dials;", 40) +
                                                     "shot:window_live_instruments.png;dials;quit"});
    ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.err();
    std::atomic<bool> stop{false};
    std::thread feed([&] {
        int fd = -1;
        while (!stop.load() && (fd = vt_test::connect_once(port)) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
        bool said = false;
        while (!stop.load()) {
            if (send(fd, rmc.data(), rmc.size(), MSG_NOSIGNAL) <= 0) break;
            if (!said) said = vt_test::write_file(fed, "");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (fd >= 0) close(fd);
    });
    int status = app.wait();
    stop = true;
    feed.join();
    ASSERT_EQ(status, 0) << app.err();
    std::string line = dialLine(app.out(), 0);
    EXPECT_NE(line.find("0,1 SOG [22.4]"), std::string::npos) << line;
    EXPECT_NE(line.find("0,0 POS"), std::string::npos) << line;
    EXPECT_NE(line.find("48"), std::string::npos) << line;
    EXPECT_NE(line.find("0,2 COGA"), std::string::npos) << line;
    EXPECT_TRUE(vt_test::file_exists("window_live_instruments.png"));
}

// Every file of the configuration folder with its bytes (a named pipe or a
// folder as its kind): what a run that must touch nothing has to leave.
std::string folderState(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &name : names) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        out += name + (S_ISREG(st.st_mode) ? "=" + vt_test::read_file(path) : S_ISFIFO(st.st_mode) ? " fifo" : " other") +
               " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
    }
    return out;
}

// A vantrel.xml that exists but cannot be read is no first start: no
// agreement, a message box and a line naming it, start-up does not hang on a
// named pipe, and neither closing the settings window nor the quit writes
// over it (the quit says so and ends with status 1).
TEST_F(VantrelApp, AConfigurationThatCannotBeReadIsSaidAndNeverWrittenOver) {
    struct Case {
        const char *what;
        std::function<int(const std::string &)> make;
        const char *reason;
    } cases[] = {
        {"a folder", [](const std::string &f) { return mkdir(f.c_str(), 0755); }, "Is a directory"},
        {"a named pipe", [](const std::string &f) { return mkfifo(f.c_str(), 0644); }, "not a regular file"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        vt_test::rm_tree(conf);
        ASSERT_EQ(mkdir(conf.c_str(), 0755), 0);
        ASSERT_EQ(c.make(file), 0);
        App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=cmd:5015;windows;close;windows;quit"});
        EXPECT_EQ(app.wait(), 1) << app.err();
        std::string out = app.out(), err = app.err();
        EXPECT_EQ(out.find(kDialogLine), std::string::npos) << out;
        std::string said = file + " cannot be read (" + c.reason + ")";
        EXPECT_NE(out.find("vantrel-test: message \"" + said), std::string::npos) << out;
        EXPECT_NE(err.find("vantrel: " + said), std::string::npos) << err;
        // The settings window was open and closed; its save was refused with a box too.
        EXPECT_NE(out.find("vantrel-test: windows 1 Vantrel Configuration\n"), std::string::npos) << out;
        EXPECT_NE(out.find("vantrel-test: message \"the configuration is not saved: " + file), std::string::npos)
            << out;
        EXPECT_NE(err.rfind("vantrel: the configuration is not saved"), err.find("vantrel: the configuration is not saved"))
            << "the settings window and the quit each say so\n" << err;
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode));
        EXPECT_FALSE(vt_test::file_exists(file + ".bad"));
        EXPECT_FALSE(vt_test::file_exists(file + ".tmp"));
    }
}

// A vantrel.xml without read permission, for a user who is not root (root
// reads it anyway): said, no agreement, and left as it was.
TEST_F(VantrelApp, AConfigurationWithoutReadPermissionIsSaidAndLeftAsItIs) {
    seed(kAccepted);
    const std::string before = vt_test::read_file(file);
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    std::vector<std::string> env = {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"};
    App app(home, env, std::string(VT_APP_DIR) + "/vantrel", true);
    EXPECT_EQ(app.wait(), 1) << app.err();
    std::string said = file + " cannot be read (Permission denied)";
    EXPECT_NE(app.err().find("vantrel: " + said), std::string::npos) << app.err();
    EXPECT_NE(app.out().find("vantrel-test: message \"" + said), std::string::npos) << app.out();
    EXPECT_EQ(app.out().find(kDialogLine), std::string::npos) << app.out();
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(vt_test::read_file(file), before);
}

// A well-formed file the application cannot use (a bare CNmea, as vt_engine
// takes it) is moved aside byte for byte and said; a second one does not
// replace the first.
TEST_F(VantrelApp, AConfigurationItCannotUseIsKeptAsideAndSaid) {
    mkdir(conf.c_str(), 0755);
    const std::string bare[] = {
        "<CNmea><CPortManager ver=\"0\"><CPort id=\"1\" start=\"off\" dir=\"in\" type=\"tcp\"><name>Mine</name>"
        "<parameters addr=\"127.0.0.1\" port=\"10110\"/></CPort></CPortManager></CNmea>\n",
        "<CNmea>\n</CNmea>\n"};
    const char *kept[] = {"/vantrel.xml.bad", "/vantrel.xml.bad.2"};
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(vt_test::write_file(file, bare[i]));
        App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
        EXPECT_EQ(app.wait(), 0) << app.err();
        std::string said = file + " has no CVantrel element; kept as " + conf + kept[i];
        EXPECT_NE(app.err().find("vantrel: " + said), std::string::npos) << app.err();
        EXPECT_NE(app.out().find("vantrel-test: message \"" + said), std::string::npos) << app.out();
        for (int k = 0; k <= i; k++) EXPECT_EQ(vt_test::read_file(conf + kept[k]), bare[k]);
        EXPECT_EQ(vt_test::saved_key(file, "ELV"), "1.9.6");
    }
}

// A save that fails says why: while the windows are up in a message box that
// names the file, at quit on standard error with exit status 1. The file on
// disk stays as it was.
TEST_F(VantrelApp, ASaveThatFailsIsSaidAndTheQuitEndsWithStatus1) {
    seed(kAccepted);
    const std::string before = vt_test::read_file(file);
    // No temporary file can be made beside it: the folder may not be written
    // (the lock file is there from an earlier run).
    ASSERT_TRUE(vt_test::write_file(conf + "/vantrel.lock", ""));
    std::vector<std::string> env = {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=cmd:5015;windows;close;quit"};
    ASSERT_EQ(chmod(conf.c_str(), 0555), 0);
    App app(home, env, std::string(VT_APP_DIR) + "/vantrel", true);
    int status = app.wait();
    chmod(conf.c_str(), 0755);
    EXPECT_EQ(status, 1) << app.err();
    std::string said = "cannot save the configuration to " + file + ": Permission denied";
    EXPECT_NE(app.out().find("vantrel-test: windows 1 Vantrel Configuration\n"), std::string::npos) << app.out();
    EXPECT_NE(app.out().find("vantrel-test: message \"" + said + "\""), std::string::npos) << app.out();
    size_t first = app.err().find("vantrel: " + said + "\n");
    EXPECT_NE(first, std::string::npos) << app.err();
    EXPECT_NE(app.err().find("vantrel: " + said + "\n", first + 1), std::string::npos) << "the quit's own line\n"
                                                                                       << app.err();
    EXPECT_EQ(vt_test::read_file(file), before);
}

// The odometer's save at quit fails the same way: its line, status 1, and
// the configuration is saved all the same.
TEST_F(VantrelApp, AnOdometerSaveThatFailsAtQuitIsSaidAndEndsWithStatus1) {
    seed(kAccepted);
    ASSERT_EQ(vt_test::saved_key(file, "DW"), "(none)");
    ASSERT_EQ(mkdir((conf + "/vantrel.odo").c_str(), 0755), 0);
    App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
    EXPECT_EQ(app.wait(), 1) << app.err();
    EXPECT_NE(app.err().find("vantrel: cannot save the odometer to " + conf + "/vantrel.odo: "), std::string::npos)
        << app.err();
    EXPECT_EQ(vt_test::saved_key(file, "DW"), "1");
    struct stat st;
    ASSERT_EQ(lstat((conf + "/vantrel.odo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// No thread can be made from the quit request on (the user's thread limit):
// the quit's last guard cannot start, which is said once, and the quit goes
// on without it. Both files are written; the status follows the saves (1
// when the odometer's fails). With no thread from the start on, the engine
// cannot start either, which is said once, and the rest runs without it.
TEST_F(VantrelApp, AQuitWhenNoThreadCanBeMadeGoesOnWithoutItsGuardAndSavesBothFiles) {
    struct Case {
        const char *what;
        const char *script;
        bool odo_fails;
        int status;
        bool from_start;  // no thread from the engine's start on
    };
    const Case cases[] = {
        {"the quit command", "threads:none+quit", false, 0, false},
        {"a stop signal", "threads:none+signal:15", false, 0, false},
        {"the quit command, the odometer's save fails", "threads:none+quit", true, 1, false},
        {"no thread from the start on, the quit command", "quit", false, 0, true},
    };
    const std::string odo = conf + "/vantrel.odo";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seed(kAccepted);
        vt_test::rm_tree(odo);
        if (c.odo_fails) {
            ASSERT_EQ(mkdir(odo.c_str(), 0755), 0);
        }
        ASSERT_EQ(vt_test::saved_key(file, "DW"), "(none)");
        std::vector<std::string> env = {"VANTREL_TEST_DIALOG=accept", std::string("VANTREL_TEST_SCRIPT=") + c.script};
        if (c.from_start) env.push_back("VANTREL_TEST_THREADS=none");
        App app(home, env);
        EXPECT_EQ(app.wait(), c.status) << app.out() << app.err();
        const std::string err = app.err();
        EXPECT_EQ(vt_test::count_of(err, "vantrel: cannot start the quit's last guard (" +
                                              std::string(strerror(EAGAIN)) + "): the quit goes on without it\n"),
                  1u)
            << err;
        EXPECT_EQ(vt_test::count_of(err, "vantrel: cannot start the engine (" + std::string(strerror(EAGAIN)) +
                                              "): no port runs\n"),
                  c.from_start ? 1u : 0u)
            << err;
        EXPECT_EQ(err.find("Unhandled"), std::string::npos) << err;
        EXPECT_EQ(err.find("has not ended in time"), std::string::npos) << err;
        EXPECT_EQ(vt_test::saved_key(file, "DW"), "1") << "the settings are saved";
        if (c.odo_fails) {
            EXPECT_NE(err.find("vantrel: cannot save the odometer to " + odo + ": "), std::string::npos) << err;
        } else {
            EXPECT_NE(vt_test::read_file(odo).find("ODO"), std::string::npos) << "the odometer is saved";
        }
        EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
        vt_test::rm_tree(odo);
    }
}

// One instance per configuration folder: a second start says so (standard
// error and a message box), ends with status 1 and touches no file. A first
// instance killed with SIGKILL leaves no lock behind, and the temporary files
// of its interrupted save go at the next start.
TEST_F(VantrelApp, OneInstancePerFolderAndAKilledOneLeavesNothingStuck) {
    seed(kAccepted);
    App first(home, {"VANTREL_TEST_DIALOG=accept"});
    ASSERT_TRUE(first.waitOutput("vantrel-test: ready")) << first.err();
    const std::string before = folderState(conf);
    {
        App second(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
        EXPECT_EQ(second.wait(), 1) << second.err();
        std::string said = "Vantrel is already running (configuration folder " + conf + ")";
        EXPECT_NE(second.err().find("vantrel: " + said + "\n"), std::string::npos) << second.err();
        EXPECT_NE(second.out().find("vantrel-test: message \"" + said), std::string::npos) << second.out();
        EXPECT_EQ(second.out().find("vantrel-test: ready"), std::string::npos);
    }
    EXPECT_EQ(folderState(conf), before);
    EXPECT_FALSE(first.exited());
    first.signal(SIGKILL);
    EXPECT_EQ(first.wait(), 128 + SIGKILL);
    // What a save cut short by the kill would have left.
    for (const char *tmp : {"/vantrel.xml.tmp", "/vantrel.odo.tmp.4242.0"})
        ASSERT_TRUE(vt_test::write_file(conf + tmp, "<CVantrel><CNm"));
    App again(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
    EXPECT_EQ(again.wait(), 0) << again.err();
    EXPECT_NE(again.out().find("vantrel-test: ready"), std::string::npos);
    EXPECT_FALSE(vt_test::file_exists(conf + "/vantrel.xml.tmp"));
    EXPECT_FALSE(vt_test::file_exists(conf + "/vantrel.odo.tmp.4242.0"));
    EXPECT_EQ(vt_test::saved_key(file, "ELV"), "1.9.6");
}

// A port that cannot bind is named on standard error with the system's reason.
TEST_F(VantrelApp, APortThatCannotBindIsSaidWithTheReason) {
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(busy, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr *>(&a), &len), 0);
    int port = ntohs(a.sin_port);
    seed(kAccepted, "<CPort id=\"1\" start=\"on\" dir=\"out\" type=\"tcp\"><name>Busy</name><parameters addr=\"127.0.0.1\" port=\"" +
                        std::to_string(port) + "\"/></CPort>");
    App app(home, {"VANTREL_TEST_DIALOG=accept"});
    std::string want = "vantrel: port 1 \"Busy\": TCP Server: error binding to 127.0.0.1:" + std::to_string(port) +
                       ": Address already in use\n";
    EXPECT_TRUE(vt_test::wait_for([&] { return app.err().find(want) != std::string::npos; })) << app.err();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.err();
    close(busy);
}

int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}


// A configuration folder that cannot be made (a HOME that may not be written,
// the run held to the file modes) or that is no folder is said once, with
// its reason: no line about a lock, configuration or odometer file in it.
// The run has its defaults and the agreement; a save that is refused shows
// the reason again in a box, the quit ends with status 1, nothing is made.
TEST_F(VantrelApp, AConfigurationFolderThatCannotBeMadeIsSaidOnceWithItsReason) {
    struct Case {
        const char *what;
        std::function<bool(const std::string &)> make;
        const char *said;
    } cases[] = {
        {"a HOME that may not be written", [](const std::string &h) { return chmod(h.c_str(), 0555) == 0; },
         "cannot be made (Permission denied)"},
        {"a file in its place", [](const std::string &h) { return vt_test::write_file(h + "/.Orrelby", "mine"); },
         "cannot be used (Not a directory)"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string h = home + "/home" + std::to_string(n++);
        ASSERT_EQ(mkdir(h.c_str(), 0755), 0);
        ASSERT_TRUE(c.make(h));
        std::vector<std::string> before, after;
        listTree(h, "", &before);
        App app(home, {"HOME=" + h, "VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=cmd:5015;windows;close;quit"},
                std::string(VT_APP_DIR) + "/vantrel", true);
        int status = app.wait();
        chmod(h.c_str(), 0755);
        EXPECT_EQ(status, 1) << app.err();
        const std::string said = "the configuration folder " + h + "/.Orrelby " + c.said +
                                 "; Vantrel runs with its defaults and saves nothing";
        const std::string err = app.err(), out = app.out();
        EXPECT_EQ(count(err, "vantrel: " + said + "\n"), 1) << err;
        EXPECT_EQ(count(err, ".Orrelby"), 1) << "the folder is said once\n" << err;
        EXPECT_NE(out.find(kDialogLine), std::string::npos) << out;
        // The built-in default's instrument window and the settings window.
        EXPECT_NE(out.find("vantrel-test: windows 2 Vantrel - Default [0]|Vantrel Configuration\n"), std::string::npos)
            << out;
        // At start-up and when the settings window's save is refused.
        EXPECT_EQ(count(out, "vantrel-test: message \"" + said + "\""), 2) << out;
        listTree(h, "", &after);
        EXPECT_EQ(after, before);
    }
}

// A start that loses the lock to another process between its open of the
// lock file and its lock says that Vantrel is already running and leaves
// the lock file and the folder to the holder, also where it made them itself.
TEST_F(VantrelApp, AStartThatLosesTheLockLeavesTheHoldersFolderAndLockFile) {
    const std::string gate = home + "/gate", lock = conf + "/vantrel.lock";
    for (const FolderState &c : kFirstStartFolders) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(prepare(conf, c));
        unlink(gate.c_str());
        ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
        App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_LOCK_GATE=" + gate});
        ASSERT_TRUE(app.waitOutput("vantrel-test: lock opened")) << app.err();
        // The other process (this test) takes the lock now.
        int held = open(lock.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        int g = -1;
        EXPECT_TRUE(vt_test::wait_for([&] {
            g = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return g >= 0 || app.exited();
        }));
        if (g >= 0) {
            EXPECT_EQ(write(g, "x", 1), 1);
            close(g);
        }
        EXPECT_EQ(app.wait(), 1) << app.err();
        EXPECT_NE(app.err().find("vantrel: Vantrel is already running (configuration folder " + conf + ")\n"),
                  std::string::npos)
            << app.err();
        std::vector<std::string> left;
        listTree(conf, "", &left);
        EXPECT_EQ(left, std::vector<std::string>{"vantrel.lock:file"});
        struct stat named, ours;
        EXPECT_EQ(fstat(held, &ours), 0);
        if (stat(lock.c_str(), &named) == 0) {
            EXPECT_EQ(named.st_ino, ours.st_ino) << "the lock file the holder holds";
        }
        close(held);
    }
}

// What saves that a crash cut short left (vantrel.xml.tmp.*, vantrel.odo.tmp.*,
// and beside the file a linked vantrel.xml leads to, under that file's name)
// stays through a Decline or a stop signal at the agreement, and goes once
// it is accepted: only regular files under the exact names a save makes,
// never what a link of such a name leads to.
TEST_F(VantrelApp, LeftoversOfCrashedSavesGoOnlyOnceTheAgreementIsAccepted) {
    const std::string dots = home + "/dotfiles", target = dots + "/boat.xml", victim = home + "/victim";
    const pid_t gone = vt_test::gone_pid();
    ASSERT_GT(gone, 0);
    const std::string dead = std::to_string(gone);
    const std::vector<std::string> going = {conf + "/vantrel.xml.tmp." + dead, conf + "/vantrel.odo.tmp." + dead + ".1",
                                            target + ".tmp." + dead, target + ".tmp." + dead + ".2"};
    const std::vector<std::string> staying = {target + ".tmp." + dead + ".x", dots + "/other.xml.tmp." + dead};
    const std::string planted = target + ".tmp." + dead + ".3";
    for (const char *end : {"decline", "signal", "accept"}) {
        SCOPED_TRACE(end);
        vt_test::rm_tree(conf);
        vt_test::rm_tree(dots);
        ASSERT_EQ(mkdir(dots.c_str(), 0755), 0);
        seed("");
        ASSERT_EQ(rename(file.c_str(), target.c_str()), 0);
        ASSERT_EQ(symlink("../dotfiles/boat.xml", file.c_str()), 0);
        for (const auto &f : going) ASSERT_TRUE(vt_test::write_file(f, "<CVantrel><CNm"));
        for (const auto &f : staying) ASSERT_TRUE(vt_test::write_file(f, "mine"));
        ASSERT_TRUE(vt_test::write_file(victim, "victim"));
        ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
        std::vector<std::string> before, after;
        listTree(home, "", &before);
        if (strcmp(end, "signal") == 0) {
            App app(home, {"VANTREL_TEST_DIALOG=show"});
            ASSERT_TRUE(app.waitOutput(kDialogLine));
            app.signal(SIGTERM);
            EXPECT_EQ(app.wait(), 128 + SIGTERM);
        } else {
            App app(home, {std::string("VANTREL_TEST_DIALOG=") + end, "VANTREL_TEST_SCRIPT=quit"});
            EXPECT_EQ(app.wait(), 0) << app.err();
            EXPECT_NE(app.out().find(kDialogLine), std::string::npos) << app.out();
        }
        listTree(home, "", &after);
        if (strcmp(end, "accept") != 0) {
            EXPECT_EQ(after, before);
            continue;
        }
        for (const auto &f : going) EXPECT_FALSE(vt_test::file_exists(f)) << f;
        for (const auto &f : staying) EXPECT_EQ(vt_test::read_file(f), "mine") << f;
        struct stat st;
        ASSERT_EQ(lstat(planted.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(vt_test::read_file(victim), "victim");
        // The save went through the link.
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(vt_test::saved_key(target, "ELV"), "1.9.6");
    }
}

// A first start whose agreement is accepted keeps what it made: the folder,
// the lock file and both files stay after the quit, by the quit command or by
// a stop signal. A test for each folder.
class AFirstStartAcceptedThenQuit : public VantrelApp, public testing::WithParamInterface<FolderState> {};

TEST_P(AFirstStartAcceptedThenQuit, KeepsItsFolderLockAndFiles) {
    const FolderState &c = GetParam();
    for (bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "stop signal" : "quit command");
        ASSERT_TRUE(prepare(conf, c));
        if (by_signal) {
            App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=stats"});
            ASSERT_TRUE(app.waitOutput("vantrel-test: stats")) << app.err();
            app.signal(SIGTERM);
            EXPECT_EQ(app.wait(), 0) << app.err();
        } else {
            App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=quit"});
            EXPECT_EQ(app.wait(), 0) << app.err();
            EXPECT_NE(app.out().find(kDialogLine), std::string::npos) << app.out();
        }
        std::vector<std::string> left;
        listTree(conf, "", &left);
        EXPECT_EQ(left, (std::vector<std::string>{"vantrel.lock:file", "vantrel.odo:file", "vantrel.xml:file"}));
        EXPECT_EQ(vt_test::saved_key(file, "ELV"), "1.9.6");
    }
}

INSTANTIATE_TEST_SUITE_P(VantrelApp, AFirstStartAcceptedThenQuit, testing::ValuesIn(kFirstStartFolders),
                         folderStateName);

} // namespace
