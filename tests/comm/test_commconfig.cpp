// The configuration file as a whole: display keys with their ranges, the
// built-in default, damaged files, the instrument windows' element, and saves
// that survive a crash.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "comm/commconfig.h"
#include "comm/commglobal.h"
#include "gps/cportmgr.h"
#include "gps/nmea_config.h"
#include "gps/nmead.h"
#include "s57/palette.h"
#include "tests/comm/comm_test_util.h"
#include "tests/gps/port_test_util.h"
#include "util/futil.h"
#include "util/xmlutil.h"

namespace {

class ConfigFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PaletteVTRInit(), 0);
        dir = vt_test::mkdtemp_dir();
        ASSERT_FALSE(dir.empty());
        file = dir + "/vantrel.xml";
        comm_global_st &g = commGlobal;
        memset(static_cast<void *>(&g), 0, sizeof g);
        nmeaInit(&g.portmgr, &g.conf);
        nmeaConfStartupDefaults(&g.conf);
        g.palette = PalettesVTR.pal[0];
        g.digit_weight = 1;
        g.cycle_ticks = 25;
        commConfigSetFrameSetIO(nullptr, nullptr);
    }
    void TearDown() override {
        nmeaCleanup(&commGlobal.portmgr, &commGlobal.conf);
        free(commGlobal.eula_version);
        commGlobal.eula_version = nullptr;
        vt_test::rm_tree(dir);
    }
    int ports() {
        int n = 0;
        for (int i = 0; i < commMgrGetNumPorts(&commGlobal.portmgr); i++) n += commMgrGetPort(&commGlobal.portmgr, i) != nullptr;
        return n;
    }
    std::string dir, file;
};

// Runs fn in a child process under an unprivileged user when the test runs
// as root (root ignores file modes), with dir handed to that user; fn's result
// is the child's exit status, -1 when the child did not end normally.
int asUser(const std::string &dir, const std::function<int()> &fn) {
    const uid_t nobody = 65534;
    if (geteuid() == 0 && system(("chown -R 65534:65534 '" + dir + "'").c_str()) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(99);
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(ConfigFile, DisplayKeysWithTheirRangesAndWhatTheSaveWritesBack) {
    struct Case {
        const char *keys;                          // display keys of the file
        std::function<void()> seed;                // start-up value before the load
        std::function<void(const comm_global_st &)> check;
        const char *key, *saved;                   // what the save writes for key
    } cases[] = {
        {"<PA value=\"7\"/>", [] { commGlobal.palette_index = 2; },
         [](const comm_global_st &g) { EXPECT_EQ(g.palette_index, 0); EXPECT_EQ(g.palette, PalettesVTR.pal[0]); }, "PA", "0"},
        {"<PA value=\"-1\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.palette_index, 0); }, "PA", "0"},
        {"", [] { commGlobal.palette_index = 2; },
         [](const comm_global_st &g) { EXPECT_EQ(g.palette_index, 0); }, "PA", "0"},
        {"<PA value=\"3\"/>", nullptr,
         [](const comm_global_st &g) { EXPECT_EQ(g.palette_index, 3); EXPECT_EQ(g.palette, PalettesVTR.pal[3]); }, "PA", "3"},
        {"<DW value=\"9\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.digit_weight, 1); }, "DW", "1"},
        {"", [] { commGlobal.digit_weight = 3; }, [](const comm_global_st &g) { EXPECT_EQ(g.digit_weight, 1); }, "DW", "1"},
        {"<DW value=\" 2kg\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.digit_weight, 2); }, "DW", "2"},
        {"<HM value=\"6\"/>", [] { commGlobal.hotkey_mods = 4; }, [](const comm_global_st &g) { EXPECT_EQ(g.hotkey_mods, 0); }, "HM", "0"},
        {"<HM value=\"-3\"/>", [] { commGlobal.hotkey_mods = 4; }, [](const comm_global_st &g) { EXPECT_EQ(g.hotkey_mods, 0); }, "HM", "0"},
        {"", [] { commGlobal.hotkey_mods = 4; }, [](const comm_global_st &g) { EXPECT_EQ(g.hotkey_mods, 4); }, "HM", "4"},
        {"<HM value=\"+5\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.hotkey_mods, 5); }, "HM", "5"},
        {"<CPS value=\"12\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.cycle_ticks, 60); }, "CPS", "12"},
        {"<CPS value=\"0\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.cycle_ticks, 25); }, "CPS", "5"},
        {"<CPS value=\"1000\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.cycle_ticks, 25); }, "CPS", "5"},
        {"<CPS value=\"99999999999999999999\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.cycle_ticks, 25); }, "CPS", "5"},
        {"", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.cycle_ticks, 25); }, "CPS", "5"},
        {"<CF value=\"20\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.display_flags, 0x14u); }, "CF", "20"},
        {"<CF value=\"-1\"/>", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.display_flags, 0xFFFFFFFFu); }, "CF", "-1"},
        {"<CF value=\"x\"/>", [] { commGlobal.display_flags = 8; }, [](const comm_global_st &g) { EXPECT_EQ(g.display_flags, 0u); }, "CF", "0"},
        {"", [] { commGlobal.display_flags = 8; }, [](const comm_global_st &g) { EXPECT_EQ(g.display_flags, 8u); }, "CF", "8"},
        {"", nullptr, [](const comm_global_st &g) { EXPECT_EQ(g.eula_version, nullptr); }, "ELV", "(none)"},
        {"<ELV value=\"1.9.6\"/>", nullptr, [](const comm_global_st &g) { EXPECT_STREQ(g.eula_version, "1.9.6"); }, "ELV", "1.9.6"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " -> " + c.key);
        TearDown();
        SetUp();
        if (c.seed) c.seed();
        ASSERT_TRUE(vt_test::write_file(file, std::string("<CVantrel>") + c.keys + "<CNmea/></CVantrel>"));
        EXPECT_EQ(commConfigLoad(dir.c_str()), 0);
        c.check(commGlobal);
        ASSERT_EQ(commConfigSave(dir.c_str()), 0);
        EXPECT_EQ(vt_test::saved_key(file, c.key), c.saved);
    }
}

TEST_F(ConfigFile, NoFileLoadsTheBuiltInDefaultAndKeepsItsInstrumentWindow) {
    EXPECT_EQ(commConfigLoad(dir.c_str()), 0);
    comm_port_st *p = commMgrGetPort(&commGlobal.portmgr, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "Default Serial");
    EXPECT_TRUE(p->flags & CPORT_F_AUTODETECT);
    EXPECT_EQ(commGlobal.display_flags, 0u);
    ASSERT_EQ(commConfigSave(dir.c_str()), 0);
    std::string saved = vt_test::read_file(file);
    EXPECT_NE(saved.find("<CDialFrame name=\"Default\" geometry=\"0:0:430:190:0:0\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("<Dial name=\"COGA\" />"), std::string::npos);
    EXPECT_EQ(saved.find("ELV"), std::string::npos);
    EXPECT_FALSE(vt_test::file_exists(file + ".tmp"));
    // No directory known: the default text, and nothing can be saved.
    EXPECT_EQ(commConfigSave(nullptr), -1);
}

TEST_F(ConfigFile, AFileThatDoesNotParseIsKeptAsideOnceAndTheStartUpDefaultsStay) {
    const std::string garbage = "<CVantrel><CF value=\"4\"/><CNmea><CPortManager";
    ASSERT_TRUE(vt_test::write_file(file, garbage));
    commGlobal.display_flags = 0;
    EXPECT_EQ(commConfigLoad(dir.c_str()), -17);
    EXPECT_EQ(commGlobal.display_flags, 0u);
    EXPECT_EQ(ports(), 0);
    EXPECT_FALSE(vt_test::file_exists(file));
    EXPECT_EQ(vt_test::read_file(file + ".bad"), garbage);
    // The next save writes a good file; the damaged copy stays for the user.
    ASSERT_EQ(commConfigSave(dir.c_str()), 0);
    EXPECT_EQ(vt_test::saved_key(file, "CF"), "0");
    EXPECT_EQ(vt_test::read_file(file + ".bad"), garbage);
}

TEST_F(ConfigFile, InstrumentWindowsSurviveAnEngineElementThatDoesNotLoad) {
    struct Case {
        const char *nmea;
        int rc;
    } cases[] = {
        {"", -17},  // no CNmea at all
        {"<CNmea><CPortManager><CPort id=\"1\" type=\"tcp\"><name>x</name>"
         "<parameters addr=\"not an address\" port=\"5\"/></CPort></CPortManager></CNmea>", 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.nmea);
        TearDown();
        SetUp();
        ASSERT_TRUE(vt_test::write_file(file, std::string("<CVantrel><CF value=\"4\"/>") + c.nmea +
                           "<CFrameSet><CDialFrame name=\"Wind\" geometry=\"1:2:3:4:0:0\"><DialRow>"
                           "<Dial name=\"AWA\"/></DialRow></CDialFrame></CFrameSet></CVantrel>"));
        int rc = commConfigLoad(dir.c_str());
        if (c.rc < 0) {
            EXPECT_EQ(rc, c.rc);
        } else {
            EXPECT_NE(rc, 0);
        }
        EXPECT_EQ(commGlobal.display_flags, 4u);
        ASSERT_EQ(commConfigSave(dir.c_str()), 0);
        std::string saved = vt_test::read_file(file);
        EXPECT_NE(saved.find("<CDialFrame name=\"Wind\""), std::string::npos) << saved;
        EXPECT_NE(saved.find("<Dial name=\"AWA\" />"), std::string::npos) << saved;
    }
}

TEST_F(ConfigFile, InstalledFrameSetLoaderAndSaverTakeTheElement) {
    static std::string seen;
    commConfigSetFrameSetIO(
        [](mxml_node_t *e) {
            seen = mxmlElementGetAttr(mxmlFindElement(e, e, "CDialFrame", nullptr, nullptr, MXML_DESCEND), "name");
            return 0;
        },
        [](mxml_node_t *e) {
            mxmlElementSetAttr(mxmlNewElement(e, "CDialFrame"), "name", "Saved");
            return 0;
        });
    ASSERT_TRUE(vt_test::write_file(file, "<CVantrel><CNmea/><CFrameSet><CDialFrame name=\"Loaded\"/></CFrameSet></CVantrel>"));
    EXPECT_EQ(commConfigLoad(dir.c_str()), 0);
    EXPECT_EQ(seen, "Loaded");
    ASSERT_EQ(commConfigSave(dir.c_str()), 0);
    EXPECT_NE(vt_test::read_file(file).find("<CDialFrame name=\"Saved\" />"), std::string::npos);
    EXPECT_EQ(vt_test::read_file(file).find("Loaded"), std::string::npos);
}

TEST_F(ConfigFile, AFailedWriteLeavesThePreviousFileWhole) {
    ASSERT_TRUE(vt_test::write_file(file, "<CVantrel><CF value=\"4\"/><CNmea/></CVantrel>"));
    ASSERT_EQ(commConfigLoad(dir.c_str()), 0);
    const std::string before = vt_test::read_file(file);
    commGlobal.display_flags = 0x10;
    // The new file cannot be written whole: a file size limit stops it part
    // way, as a full disk would.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldsig)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    int rc = commConfigSave(dir.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    EXPECT_EQ(rc, -18);
    EXPECT_EQ(vt_test::read_file(file), before);
    // The reason goes with the file's name.
    EXPECT_TRUE(contains(commConfigProblem(), file)) << commConfigProblem();
    EXPECT_TRUE(contains(commConfigProblem(), "File too large")) << commConfigProblem();
    EXPECT_EQ(commConfigSave((dir + "/missing").c_str()), -18);
    EXPECT_TRUE(contains(commConfigProblem(), "No such file or directory")) << commConfigProblem();
    EXPECT_EQ(commConfigSave(dir.c_str()), 0);
    EXPECT_EQ(commConfigProblem(), "");
    EXPECT_EQ(vt_test::saved_key(file, "CF"), "16");
}

TEST(ConfigNumber, DecimalDigitsAfterBlanksAndASign) {
    struct Case {
        const char *text;
        long value;
    } cases[] = {{"12", 12}, {"  -3x", -3}, {"+7", 7}, {"x", 0}, {"", 0}, {"0x10", 0}, {"\t5", 5}};
    for (auto &c : cases) EXPECT_EQ(commConfigNumber(c.text), c.value) << c.text;
    EXPECT_EQ(commConfigNumber(nullptr), 0);
}

// A process killed at any moment of a save leaves a whole configuration file.
TEST_F(ConfigFile, KillDuringASaveLoopLeavesAValidFile) {
    // Enough ports to make every write take a while.
    std::string xml = "<CVantrel><CF value=\"4\"/><CNmea><CPortManager ver=\"0\">";
    for (int i = 1; i < 200; i++)
        xml += "<CPort id=\"" + std::to_string(i) + "\" start=\"off\" dir=\"in\" type=\"tcp\"><name>Port " +
               std::to_string(i) + "</name><parameters addr=\"127.0.0.1\" port=\"" + std::to_string(20000 + i) +
               "\"/></CPort>";
    xml += "</CPortManager></CNmea></CVantrel>";
    ASSERT_TRUE(vt_test::write_file(file, xml));
    ASSERT_EQ(commConfigLoad(dir.c_str()), 0);
    ASSERT_EQ(commConfigSave(dir.c_str()), 0);
    for (int round = 0; round < 10; round++) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            for (int n = 0;; n++) {
                commConfigSave(dir.c_str());
                if (n == 2) (void)!write(ready[1], "x", 1);
            }
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        // Somewhere within the next saves.
        usleep(1000 * (1 + round * 3));
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        mxml_node_t *top = vt::mxmlLoadStringTop(vt_test::read_file(file).c_str());
        ASSERT_NE(top, nullptr) << "round " << round;
        mxml_node_t *pm = vt::mxmlFindElementOrSelf(top, "CPortManager");
        ASSERT_NE(pm, nullptr);
        int n = 0;
        for (mxml_node_t *p = mxmlFindElement(pm, pm, "CPort", nullptr, nullptr, MXML_DESCEND); p;
             p = mxmlFindElement(p, pm, "CPort", nullptr, nullptr, MXML_NO_DESCEND))
            n++;
        EXPECT_EQ(n, 199);
        mxmlDelete(top);
    }
}

// Only a missing file is a first start: a file that exists but cannot be
// opened or read loads nothing (not the built-in default either), says so, and
// no save of that run writes over it. Opening a named pipe does not block.
TEST_F(ConfigFile, AFileThatCannotBeReadLoadsNothingAndNoSaveWritesOverIt) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make;
        const char *reason;
        std::function<bool(const std::string &)> untouched;
    } cases[] = {
        {"a directory", [](const std::string &f) { ASSERT_EQ(mkdir(f.c_str(), 0755), 0); }, "Is a directory",
         [](const std::string &f) {
             struct stat st;
             return stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
         }},
        {"a named pipe", [](const std::string &f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); }, "not a regular file",
         [](const std::string &f) {
             struct stat st;
             return stat(f.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.make(file);
        EXPECT_EQ(commConfigLoad(dir.c_str()), -12);
        EXPECT_TRUE(commConfigWriteRefused());
        EXPECT_TRUE(contains(commConfigProblem(), file + " cannot be read (" + c.reason + ")")) << commConfigProblem();
        EXPECT_EQ(ports(), 0) << "the built-in default was loaded";
        EXPECT_EQ(commConfigSave(dir.c_str()), -20);
        EXPECT_TRUE(contains(commConfigProblem(), "not saved")) << commConfigProblem();
        EXPECT_TRUE(c.untouched(file));
        EXPECT_FALSE(vt_test::file_exists(file + ".bad"));
        EXPECT_FALSE(vt_test::file_exists(file + ".tmp"));
        // The next load of a readable file lifts the refusal.
        vt_test::rm_tree(file);
        EXPECT_EQ(commConfigLoad(dir.c_str()), 0);
        EXPECT_FALSE(commConfigWriteRefused());
    }
}

TEST_F(ConfigFile, AFileWithoutReadPermissionLoadsNothingAndStaysAsItIs) {
    const std::string text = "<CVantrel><CF value=\"4\"/><CNmea/></CVantrel>";
    ASSERT_TRUE(vt_test::write_file(file, text));
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    const std::string f = file, d = dir;
    int status = asUser(dir, [&] {
        if (commConfigLoad(d.c_str()) != -12) return 1;
        if (!contains(commConfigProblem(), "Permission denied")) return 2;
        if (commGlobal.display_flags != 0) return 3;
        if (commConfigSave(d.c_str()) != -20) return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(vt_test::read_file(file), text);
}

// A well-formed file that cannot be applied is moved aside byte for byte as
// one that does not parse is; each damaged file keeps a name of its own.
TEST_F(ConfigFile, DamagedFilesAreKeptAsideByteForByteWithoutReplacingEachOther) {
    struct Case {
        const char *what, *text;
        int rc;  // 1: any error of the engine part
        const char *said;
    } cases[] = {
        {"does not parse", "<CVantrel><CF value=\"4\"/><CNmea><CPortManager", -17, "does not parse"},
        {"a bare CNmea", "<CNmea><CPortManager ver=\"0\"><CPort id=\"1\" start=\"on\" dir=\"in\" type=\"tcp\">"
                         "<name>Bare</name><parameters addr=\"127.0.0.1\" port=\"5\"/></CPort></CPortManager></CNmea>\n",
         -1, "has no CVantrel element"},
        {"no CNmea", "<CVantrel><CF value=\"4\"/>\n  <CFrameSet/></CVantrel>", -17, "has no CNmea element"},
        {"ports that do not load",
         "<CVantrel><CNmea><CPortManager><CPort id=\"1\" type=\"tcp\"><name>x</name>"
         "<parameters addr=\"not an address\" port=\"5\"/></CPort></CPortManager></CNmea></CVantrel>",
         1, "holds ports that cannot be loaded: its CPortManager element has no \"ver\" attribute, so its one port "
            "is not loaded"},
    };
    const char *kept[] = {".bad", ".bad.2", ".bad.3", ".bad.4"};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(vt_test::write_file(file, c.text));
        int rc = commConfigLoad(dir.c_str());
        if (c.rc == 1) EXPECT_NE(rc, 0);
        else EXPECT_EQ(rc, c.rc);
        EXPECT_FALSE(commConfigWriteRefused());
        EXPECT_TRUE(contains(commConfigProblem(), file + " " + c.said + "; kept as " + file + kept[i]))
            << commConfigProblem();
        EXPECT_FALSE(vt_test::file_exists(file));
        // The save writes a good file; every kept one stays as it was.
        ASSERT_EQ(commConfigSave(dir.c_str()), 0);
        for (size_t k = 0; k <= i; k++) EXPECT_EQ(vt_test::read_file(file + kept[k]), cases[k].text) << kept[k];
    }
    EXPECT_FALSE(vt_test::file_exists(file + ".bad.5"));
}

// A damaged file that cannot be moved aside (a read-only folder) is not
// written over in that run either.
TEST_F(ConfigFile, ADamagedFileThatCannotBeKeptAsideIsNotWrittenOver) {
    const std::string text = "<CVantrel><CF value=\"4\"/></CVantrel>";
    ASSERT_TRUE(vt_test::write_file(file, text));
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    const std::string d = dir;
    int status = asUser(dir, [&] {
        if (commConfigLoad(d.c_str()) != -17) return 1;
        if (!commConfigWriteRefused()) return 2;
        if (!contains(commConfigProblem(), "cannot be kept aside (Permission denied)")) return 3;
        if (commConfigSave(d.c_str()) != -20) return 4;
        return 0;
    });
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(vt_test::read_file(file), text);
    EXPECT_FALSE(vt_test::file_exists(file + ".bad"));
}

// One holder of a folder's lock at a time; the kernel frees it when the holder
// dies, whatever way.
TEST_F(ConfigFile, TheFolderLockHasOneHolderAndDiesWithIt) {
    auto lockInChild = [&](bool hold) {
        int ready[2];
        if (pipe(ready) != 0) return std::make_pair(pid_t(-1), -1);
        pid_t pid = fork();
        if (pid == 0) {
            int fd;
            char rc = char(commConfigLock(dir.c_str(), &fd));
            (void)!write(ready[1], &rc, 1);
            if (hold) pause();
            _exit(0);
        }
        close(ready[1]);
        char rc = 0;
        if (read(ready[0], &rc, 1) != 1) rc = 99;
        close(ready[0]);
        return std::make_pair(pid, int(rc));
    };
    auto [holder, rc] = lockInChild(true);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(rc, 0);
    int fd = -1;
    EXPECT_EQ(commConfigLock(dir.c_str(), &fd), -23);
    EXPECT_EQ(fd, -1);
    auto [other, rc2] = lockInChild(false);
    EXPECT_EQ(rc2, -23);
    waitpid(other, nullptr, 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_EQ(commConfigLock(dir.c_str(), &fd), 0);
    EXPECT_GE(fd, 0);
    close(fd);
    // A folder that is a file: no lock, a reason.
    std::string plain = dir + "/plain";
    ASSERT_TRUE(vt_test::write_file(plain, "x"));
    EXPECT_EQ(commConfigLock(plain.c_str(), &fd), -12);
    EXPECT_TRUE(contains(commConfigProblem(), "Not a directory")) << commConfigProblem();
}

// A vantrel.xml that is a symbolic link into the user's dotfiles stays a
// link: the save lands in the file it leads to, which keeps its mode. Files
// or links planted at temporary names are never followed.
TEST_F(ConfigFile, ALinkedFileIsSavedThroughItsLinkWithItsMode) {
    for (bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "absolute link" : "relative link");
        TearDown();
        SetUp();
        const std::string dots = dir + "/dotfiles", conf = dir + "/conf", target = dots + "/vantrel.xml";
        ASSERT_EQ(mkdir(dots.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(conf.c_str(), 0755), 0);
        ASSERT_TRUE(vt_test::write_file(target, "<CVantrel><CF value=\"4\"/><CNmea/></CVantrel>"));
        ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        const std::string link = conf + "/vantrel.xml";
        ASSERT_EQ(symlink(absolute ? target.c_str() : "../dotfiles/vantrel.xml", link.c_str()), 0);
        // Planted beside the link and beside the target: a link to a file
        // of someone else's and a plain file.
        const std::string victim = dir + "/victim";
        ASSERT_TRUE(vt_test::write_file(victim, "victim"));
        ASSERT_EQ(symlink(victim.c_str(), (link + ".tmp").c_str()), 0);
        ASSERT_EQ(symlink(victim.c_str(), (target + ".tmp." + std::to_string(getpid())).c_str()), 0);
        ASSERT_TRUE(vt_test::write_file(target + ".tmp." + std::to_string(getpid()) + ".1", "planted"));

        ASSERT_EQ(commConfigLoad(conf.c_str()), 0);
        commGlobal.display_flags = 0x14;
        ASSERT_EQ(commConfigSave(conf.c_str()), 0) << commConfigProblem();
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(vt_test::saved_key(target, "CF"), "20");
        EXPECT_EQ(vt_test::read_file(victim), "victim");
        EXPECT_EQ(vt_test::read_file(target + ".tmp." + std::to_string(getpid()) + ".1"), "planted");
    }
}

// A damaged file reached through a link is kept aside beside the file it
// leads to; the link stays, and the next save writes through it again.
TEST_F(ConfigFile, ADamagedLinkedFileIsKeptAsideBesideItsTargetAndTheLinkStays) {
    const std::string dots = dir + "/dotfiles", conf = dir + "/conf", target = dots + "/vantrel.xml";
    ASSERT_EQ(mkdir(dots.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(conf.c_str(), 0755), 0);
    const std::string text = "<CVantrel><CF value=\"4\"/><CNmea><CPortManager";
    ASSERT_TRUE(vt_test::write_file(target, text));
    const std::string link = conf + "/vantrel.xml";
    ASSERT_EQ(symlink("../dotfiles/vantrel.xml", link.c_str()), 0);
    EXPECT_EQ(commConfigLoad(conf.c_str()), -17);
    EXPECT_TRUE(contains(commConfigProblem(), "kept as " + target + ".bad")) << commConfigProblem();
    EXPECT_EQ(vt_test::read_file(target + ".bad"), text);
    ASSERT_EQ(commConfigSave(conf.c_str()), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(vt_test::read_file(target).find("<CNmea"), std::string::npos);
}

// The lock file's reason is the first failure: a folder that may not be
// written gives "Permission denied", not the missing file. A lock file that
// was there already is not counted as made.
TEST_F(ConfigFile, TheLockSaysWhyItCannotBeMadeAndWhetherItMadeTheFile) {
    int fd = -1;
    bool made = false;
    ASSERT_EQ(commConfigLock(dir.c_str(), &fd, &made), 0);
    EXPECT_TRUE(made);
    close(fd);
    ASSERT_EQ(commConfigLock(dir.c_str(), &fd, &made), 0);
    EXPECT_FALSE(made);
    close(fd);
    const std::string locked = dir + "/ro";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    int status = asUser(dir, [&] {
        int f = -1;
        bool m = true;
        if (commConfigLock(locked.c_str(), &f, &m) != -12) return 1;
        if (m || f != -1) return 2;
        if (!contains(commConfigProblem(), "cannot open " + locked + "/vantrel.lock: Permission denied")) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: locked, 2: counted as made, 3: wrong reason";
}

// What happens to the lock file between this start's open and its lock.
// Each is done once, by a descriptor of its own (as another process has one:
// the lock is the open file's, not the process's); the lock itself is taken
// in a child process, which holds it until the test ends it.
struct LockRace {
    enum Kind { kTakenByAnother, kReplacedAndTaken, kRemoved } kind;
    pid_t holder = -1;
    int steps = 0;
    static LockRace *current;
    // Takes the lock on the file the path names now, in a child that keeps it.
    void takeInChild(const char *path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        holder = fork();
        if (holder == 0) {
            int f = open(path, O_RDWR | O_CLOEXEC);
            char ok = f >= 0 && flock(f, LOCK_EX | LOCK_NB) == 0;
            (void)!write(ready[1], &ok, 1);
            for (;;) pause();
        }
        close(ready[1]);
        char ok = 0;
        if (read(ready[0], &ok, 1) != 1 || !ok) ADD_FAILURE() << "the other holder did not get the lock";
        close(ready[0]);
    }
    static void step(const char *path) {
        LockRace &r = *current;
        if (r.steps++ > 0) return;
        if (r.kind != kTakenByAnother) unlink(path);
        if (r.kind == kReplacedAndTaken) close(open(path, O_RDWR | O_CREAT | O_EXCL, 0644));
        if (r.kind != kRemoved) r.takeInChild(path);
    }
    ~LockRace() {
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
    }
};
LockRace *LockRace::current;

// A lock lost between the open and the lock never counts the file as this
// call's own, even when this call made it (a start that gives up must not
// remove what the winner holds). A file removed or replaced in that gap is
// not the folder's lock: the lock is taken on the file the name leads to, or
// found held there.
TEST_F(ConfigFile, TheLockCountsOnlyOnTheFileItsNameLeadsToOnceHeld) {
    const std::string path = dir + "/vantrel.lock";
    for (bool earlier : {false, true}) {
        for (LockRace::Kind kind : {LockRace::kTakenByAnother, LockRace::kReplacedAndTaken, LockRace::kRemoved}) {
            SCOPED_TRACE(std::string(earlier ? "an earlier lock file, " : "no lock file, ") +
                         (kind == LockRace::kTakenByAnother ? "taken by another"
                          : kind == LockRace::kReplacedAndTaken ? "replaced and taken" : "removed"));
            unlink(path.c_str());
            if (earlier) {
                ASSERT_TRUE(vt_test::write_file(path, ""));
            }
            LockRace race;
            race.kind = kind;
            LockRace::current = &race;
            commConfigSetLockStep(LockRace::step);
            int fd = -1;
            bool made = !earlier;
            int rc = commConfigLock(dir.c_str(), &fd, &made);
            commConfigSetLockStep(nullptr);
            EXPECT_EQ(race.steps, kind == LockRace::kTakenByAnother ? 1 : 2);
            if (kind == LockRace::kRemoved) {
                // Made anew by this call and held.
                ASSERT_EQ(rc, 0);
                EXPECT_TRUE(made);
                struct stat held, named;
                ASSERT_EQ(fstat(fd, &held), 0);
                ASSERT_EQ(stat(path.c_str(), &named), 0);
                EXPECT_EQ(held.st_ino, named.st_ino);
                close(fd);
            } else {
                EXPECT_EQ(rc, -23);
                EXPECT_EQ(fd, -1);
                EXPECT_FALSE(made);
                EXPECT_TRUE(vt_test::file_exists(path));
            }
        }
    }
}

// Where the file system has no hard links (a FAT stick refuses link(2)) a
// damaged file is kept aside by a copy, byte for byte, checked before the
// original goes; names already taken are passed over as with links.
TEST_F(ConfigFile, WithoutHardLinksADamagedFileIsKeptAsideByACheckedCopy) {
    static int calls;
    calls = 0;
    commConfigSetLinkStep([](const char *, const char *) {
        calls++;
        errno = EPERM;
        return -1;
    });
    const std::string text = "<CVantrel><CF value=\"4\"/><CNmea><CPortManager\n" + std::string(20000, 'x');
    ASSERT_TRUE(vt_test::write_file(file + ".bad", "earlier"));
    ASSERT_TRUE(vt_test::write_file(file, text));
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(commConfigLoad(dir.c_str()), -17);
    commConfigSetLinkStep(nullptr);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(commConfigWriteRefused()) << commConfigProblem();
    EXPECT_TRUE(contains(commConfigProblem(), "kept as " + file + ".bad.2")) << commConfigProblem();
    EXPECT_FALSE(vt_test::file_exists(file));
    EXPECT_EQ(vt_test::read_file(file + ".bad"), "earlier");
    EXPECT_EQ(vt_test::read_file(file + ".bad.2"), text);
    struct stat st;
    ASSERT_EQ(stat((file + ".bad.2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(commConfigSave(dir.c_str()), 0);
}

// A copy that does not read back as the original (here: its bytes are
// changed on the way, its size is right) is no keeping aside: the copy goes,
// the damaged file stays where it is, and nothing writes over it this run.
TEST_F(ConfigFile, ADamagedFileWhoseCopyDiffersStaysAndIsNotWrittenOver) {
    commConfigSetLinkStep([](const char *, const char *) {
        errno = EPERM;
        return -1;
    });
    misc_write_fn old = misc_copy_checked_set_write([](int fd, const void *buf, size_t n) {
        std::string changed(static_cast<const char *>(buf), n);
        changed[0] ^= 0x01;
        return write(fd, changed.data(), n);
    });
    const std::string text = "<CVantrel><CF value=\"4\"/><CNmea><CPortManager";
    ASSERT_TRUE(vt_test::write_file(file, text));
    int rc = commConfigLoad(dir.c_str());
    misc_copy_checked_set_write(old);
    commConfigSetLinkStep(nullptr);
    EXPECT_EQ(rc, -17);
    EXPECT_TRUE(commConfigWriteRefused());
    EXPECT_TRUE(contains(commConfigProblem(), file + " does not parse and cannot be kept aside (" +
                                                  strerror(EIO) + "); Vantrel does not write over it"))
        << commConfigProblem();
    EXPECT_EQ(vt_test::read_file(file), text);
    EXPECT_FALSE(vt_test::file_exists(file + ".bad"));
    EXPECT_EQ(commConfigSave(dir.c_str()), -20);
    EXPECT_EQ(vt_test::read_file(file), text);
}

TEST_F(ConfigFile, TemporaryFilesOfAnInterruptedSaveAreRemoved) {
    struct Entry {
        const char *name;
        bool removed;
    } entries[] = {{"vantrel.xml.tmp", true},     {"vantrel.odo.tmp.4711.0", true}, {"vantrel.xml.tmp.x", true},
                   {"vantrel.xml", false},        {"vantrel.odo", false},           {"vantrel.xml.bad", false},
                   {"other.tmp", false},          {"vantrel.lock", false}};
    for (auto &e : entries) ASSERT_TRUE(vt_test::write_file(dir + "/" + e.name, e.name));
    ASSERT_EQ(mkdir((dir + "/vantrel.xml.tmpdir").c_str(), 0755), 0);
    EXPECT_EQ(commConfigRemoveTemporaries(dir.c_str()), 3);
    for (auto &e : entries) EXPECT_EQ(vt_test::file_exists(dir + "/" + e.name), !e.removed) << e.name;
    EXPECT_TRUE(vt_test::file_exists(dir + "/vantrel.xml.tmpdir"));
    EXPECT_EQ(commConfigRemoveTemporaries((dir + "/none").c_str()), 0);
}

// Where vantrel.xml or vantrel.odo is a link, a save writes its temporary
// file beside the file the link leads to, under that file's name: a crash
// leaves it there, and that is where it is removed.
TEST_F(ConfigFile, TemporaryFilesBesideALinkedFilesTargetAreRemovedToo) {
    const std::string dots = dir + "/dotfiles", conf = dir + "/conf";
    ASSERT_EQ(mkdir(dots.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(conf.c_str(), 0755), 0);
    ASSERT_EQ(symlink("../dotfiles/boat.xml", (conf + "/vantrel.xml").c_str()), 0);
    ASSERT_EQ(symlink((dots + "/boat.odo").c_str(), (conf + "/vantrel.odo").c_str()), 0);
    const pid_t gone = vt_test::gone_pid();
    ASSERT_GT(gone, 0);
    const std::string dead = std::to_string(gone);
    struct Entry {
        std::string name;
        bool removed;
    } entries[] = {{"boat.xml.tmp." + dead, true},  {"boat.odo.tmp." + dead + ".2", true},
                   {"boat.xml", false},             {"vantrel.xml.tmp." + dead, false},
                   {"boat.xml.tmp." + dead + "x", false}};
    for (auto &e : entries) ASSERT_TRUE(vt_test::write_file(dots + "/" + e.name, e.name));
    EXPECT_EQ(commConfigRemoveTemporaries(conf.c_str()), 2);
    for (auto &e : entries) EXPECT_EQ(vt_test::file_exists(dots + "/" + e.name), !e.removed) << e.name;
}

} // namespace
