/*
 * Exercises a list of key and value strings and its text form, one "key: value" line per entry,
 * along with a small word splitter. Tests on the KvFile fixture go through real files in a
 * temporary directory: they write raw text, load it into a list, change or save the list, then
 * compare the bytes on disk. The plain Keyval tests work on lists in memory, some of them built by
 * hand to get borrowed, keyless or valueless entries that the setters do not produce. Return codes
 * are checked as numbers: -1 for bad arguments, refused data or a key not found, -12 when a file
 * cannot be opened, -18 when reading or writing fails.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/futil.h"
#include "util/keyval.h"
#include "tests/support/temp_path.h"

namespace {

// Gives a test its own directory and an empty list. The file at path does not exist until a test
// writes or saves it. TearDown frees kv, so lists made of literals or stack arrays belong in a
// local variable instead.
class KvFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vt_test::make_temp_dir("vt_keyval_");
        // A fatal failure in SetUp keeps the test body from running, so no test builds its paths
        // from an empty dir.
        ASSERT_NE("", dir);
        path = dir + "/odometer.txt";
    }
    void TearDown() override
    {
        keyval_free(&kv);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(0, system(cmd.c_str()));
    }
    void write(const std::string &text, const std::string &p = "")
    {
        // Binary mode puts "\r\n" and the like on disk unchanged. Opening truncates, so a test can
        // call this in a loop and have only the latest text in the file, and the stream closes on
        // return, before the code under test opens it.
        std::ofstream f(p.empty() ? path : p, std::ios::binary);
        f << text;
    }
    std::string read(const std::string &p = "")
    {
        std::ifstream f(p.empty() ? path : p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Names with a leading dot are passed over, which takes care of "." and "..". After a save, a
    // result of 1 means the target stands alone.
    int files_in_dir()
    {
        int n = 0;
        DIR *d = opendir(dir.c_str());
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
        return n;
    }
    std::string dir, path;
    keyval_st kv{};
};

TEST_F(KvFile, LoadsOnlyLinesWithAColon)
{
    write("# odometer\n\n  ODO  :   12345  \t\nno colon here\nx:y\n");
    ASSERT_EQ(0, kv_load(path.c_str(), &kv));
    ASSERT_EQ(2, kv.count);
    EXPECT_STREQ("ODO  ", kv.entries[0].key); // blanks before the colon stay in the key
    EXPECT_STREQ("12345", kv.entries[0].value);
    // Owner 3 says that the list owns both strings, so freeing the list frees them.
    EXPECT_EQ(3, kv.entries[0].owner);
    EXPECT_STREQ("x", kv.entries[1].key);
    EXPECT_STREQ("y", kv.entries[1].value);
}

TEST_F(KvFile, LoadTrimsAndSplitsAtFirstColon)
{
    // The split comes at the first colon, so "a:b:c" gives "a" and "b:c". Trailing white space
    // goes as well, which is why "k:   " ends up with an empty value and not with blanks. An empty
    // key is accepted.
    struct {
        const char *line, *key, *value;
    } cases[] = {
        {"ODO: 12345\r\n", "ODO", "12345"},
        {"\t a:b:c\n", "a", "b:c"},
        {"k:\tv\n", "k", "\tv"}, // only blanks are skipped after the colon
        {"k:\n", "k", ""},
        {":v\n", "", "v"},
        {"k:   \n", "k", ""},
    };
    // The same list is loaded again and again. A count of 1 therefore also shows that a load drops
    // the entries of the one before.
    for (const auto &c : cases) {
        write(c.line);
        ASSERT_EQ(0, kv_load(path.c_str(), &kv)) << c.line;
        ASSERT_EQ(1, kv.count) << c.line;
        EXPECT_STREQ(c.key, kv.entries[0].key) << c.line;
        EXPECT_STREQ(c.value, kv.entries[0].value) << c.line;
    }
    // A file without a usable line loads successfully as an empty list. "  #a:b" shows that
    // leading blanks are removed before the test for '#'; otherwise it would become an entry.
    for (const char *skipped : {"\n", "   \t\r\n", "#a:b\n", "  #a:b\n", "abc\n"}) {
        write(skipped);
        ASSERT_EQ(0, kv_load(path.c_str(), &kv));
        EXPECT_EQ(0, kv.count) << skipped;
    }
}

TEST_F(KvFile, LongLineIsReadInPiecesOf255)
{
    // 2 + 253 = 255 characters fill the first piece exactly, so the second piece starts at "z:"
    // and is parsed as a line of its own. A longer piece would pull the "z" into the first value
    // and leave two entries.
    std::string first = "k:" + std::string(253, 'a');   // 255 characters
    std::string rest = "z:" + std::string(10, 'b');     // continues the same line
    write(first + rest + "\nlast: 1\n");
    ASSERT_EQ(0, kv_load(path.c_str(), &kv));
    ASSERT_EQ(3, kv.count);
    EXPECT_EQ(std::string(253, 'a'), kv.entries[0].value);
    EXPECT_STREQ("z", kv.entries[1].key);
    EXPECT_STREQ("last", kv.entries[2].key);
}

TEST_F(KvFile, LoadOfMissingFileKeepsTheList)
{
    ASSERT_EQ(0, keyval_set_str(&kv, "ODO", "7", 0));
    // The file has to be opened before the old entries are dropped, or a failed load would lose
    // them.
    EXPECT_EQ(-12, kv_load((dir + "/missing").c_str(), &kv));
    EXPECT_EQ(-12, kv_load(dir.c_str(), &kv)); // a folder is not a file
    ASSERT_EQ(1, kv.count);
    EXPECT_STREQ("7", kv.entries[0].value);
    EXPECT_EQ(-1, kv_load(nullptr, &kv));
    EXPECT_EQ(-1, kv_load(path.c_str(), nullptr));
}

TEST_F(KvFile, ReadErrorIsNotTheEndOfFile)
{
    write("ODO: 5\n");
    // An append-only stream opens without trouble but fails on the first read. Taken for the end
    // of the file, that would look like a successful load of an empty file. The caller closes the
    // stream, not kv_load_fp.
    FILE *fp = fopen(path.c_str(), "ab"); // cannot be read from
    ASSERT_NE(nullptr, fp);
    EXPECT_EQ(-18, kv_load_fp(fp, &kv));
    fclose(fp);
    EXPECT_EQ(0, kv.count);
}

TEST_F(KvFile, LoadReplacesEntriesAndManyLinesGrowTheArray)
{
    ASSERT_EQ(0, keyval_set_str(&kv, "old", "1", 0));
    std::string text;
    for (int i = 0; i < 100; i++) text += "k" + std::to_string(i) + ": " + std::to_string(i * 3) + "\n";
    write(text);
    ASSERT_EQ(0, kv_load(path.c_str(), &kv));
    ASSERT_EQ(100, kv.count);
    EXPECT_EQ(-1, keyval_find_m(&kv, "old", 0, nullptr));
    int v = 0;
    ASSERT_EQ(0, keyval_get_int_m(&kv, "k99", &v, 0, nullptr));
    EXPECT_EQ(297, v);
}

TEST(Keyval, IntLookupHonoursCaseFlag)
{
    keyval_st kv{};
    ASSERT_EQ(0, keyval_set_str(&kv, "ODO", "12345", 0));
    // The odd start value shows whether the lookup wrote to v: a key that is not found must leave
    // it alone, so callers can preset a default.
    int v = -5;
    EXPECT_EQ(0, keyval_get_int_m(&kv, "odo", &v, KV_NOCASE, nullptr));
    EXPECT_EQ(12345, v);
    v = -5;
    EXPECT_EQ(-1, keyval_get_int_m(&kv, "odo", &v, 0, nullptr));
    EXPECT_EQ(-5, v);
    keyval_free(&kv);
}

TEST(Keyval, IntParsesLeadingNumberAndClamps)
{
    // Parsing is decimal and stops at the first character that does not fit, so "0x10" gives 0 and
    // "12.9" gives 12. Text without a number still returns success with 0, which a caller cannot
    // tell from a stored "0". Values one past either end of int clamp instead of wrapping.
    struct {
        const char *text;
        int want;
    } cases[] = {
        {"42", 42},
        {"  -17xyz", -17},
        {"+8", 8},
        {"abc", 0},
        {"", 0},
        {"12.9", 12},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},
        {"0x10", 0},
    };
    for (const auto &c : cases) {
        keyval_st kv{};
        ASSERT_EQ(0, keyval_set_str(&kv, "N", c.text, 0));
        int v = 1234;
        EXPECT_EQ(0, keyval_get_int_m(&kv, "N", &v, 0, nullptr)) << c.text;
        EXPECT_EQ(c.want, v) << c.text;
        keyval_free(&kv);
    }
}

TEST(Keyval, EntryWithoutValueReadsAsZeroAndNull)
{
    // The array lives on the stack, so the key is freed by hand below and the list is not passed
    // to keyval_free.
    keyval_entry_st e[1] = {{strdup("K"), nullptr, KV_OWN_KEY}};
    keyval_st kv{e, 1};
    int v = 9;
    EXPECT_EQ(0, keyval_get_int_m(&kv, "K", &v, 0, nullptr));
    EXPECT_EQ(0, v);
    // A start value other than null proves that the call stores null. The pointer is never
    // dereferenced.
    char *s = reinterpret_cast<char *>(1);
    EXPECT_EQ(0, keyval_get_str_m(&kv, "K", &s, KV_COPY, nullptr));
    EXPECT_EQ(nullptr, s);
    free(e[0].key);
}

TEST(Keyval, ResumeIndexWalksDuplicateKeys)
{
    keyval_st kv{};
    keyval_entry_st e[] = {{(char *)"a", (char *)"1", 0}, {nullptr, (char *)"x", 0},
                           {(char *)"b", (char *)"2", 0}, {(char *)"A", (char *)"3", 0},
                           {(char *)"a", (char *)"4", 0}};
    kv.entries = e;
    kv.count = 5;
    // -1 starts the walk before the first entry. Ignoring case, the matches are entries 0, 3 and
    // 4, giving "1", "3" and "4"; the entry with a null key is stepped over without ending the
    // walk.
    int resume = -1;
    char *v = nullptr;
    std::string seen;
    while (keyval_get_str_m(&kv, "a", &v, KV_NOCASE, &resume) == 0) seen += v;
    EXPECT_EQ("134", seen);
    EXPECT_EQ(5, resume); // stopped at the count
    resume = -1;
    // With case respected, the "A" at index 3 no longer matches, so the walk goes from 0 straight
    // to 4.
    EXPECT_EQ(0, keyval_find_m(&kv, "a", 0, &resume));
    EXPECT_EQ(4, keyval_find_m(&kv, "a", 0, &resume));
    EXPECT_EQ(-1, keyval_find_m(&kv, "a", 0, &resume));
    EXPECT_EQ(-1, keyval_find_m(&kv, "a", 0, &resume)); // stays at the end
    EXPECT_EQ(-1, keyval_find_m(&kv, nullptr, 0, nullptr));
    EXPECT_EQ(-1, keyval_find_m(nullptr, "a", 0, nullptr));
    keyval_st empty{};
    EXPECT_EQ(-1, keyval_find_m(&empty, "a", 0, nullptr));
}

TEST(Keyval, GetStrReturnsOwnStringOrCopy)
{
    keyval_st kv{};
    ASSERT_EQ(0, keyval_set_str(&kv, "name", "Vantrel", 0));
    char *v = nullptr;
    ASSERT_EQ(0, keyval_get_str_m(&kv, "name", &v, 0, nullptr));
    // Without KV_COPY the caller gets the list's own pointer and must not free it. With KV_COPY,
    // as below, the caller owns the string and frees it.
    EXPECT_EQ(kv.entries[0].value, v);
    ASSERT_EQ(0, keyval_get_str_m(&kv, "NAME", &v, KV_NOCASE | KV_COPY, nullptr));
    EXPECT_NE(kv.entries[0].value, v);
    EXPECT_STREQ("Vantrel", v);
    free(v);
    EXPECT_EQ(-1, keyval_get_str_m(&kv, "nope", &v, 0, nullptr));
    keyval_free(&kv);
}

TEST(Keyval, SetReplacesInPlaceAndKeepsOrder)
{
    keyval_st kv{};
    ASSERT_EQ(0, keyval_set_str(&kv, "a", "1", 0));
    ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 5, 0));
    ASSERT_EQ(0, keyval_set_str(&kv, "z", "3", 0));
    // The match ignores case, so entry 1 gets the new value but keeps its first spelling, "ODO",
    // and its place between "a" and "z".
    ASSERT_EQ(0, keyval_set_int(&kv, "odo", -250, KV_NOCASE));
    ASSERT_EQ(3, kv.count);
    EXPECT_STREQ("ODO", kv.entries[1].key);
    EXPECT_STREQ("-250", kv.entries[1].value);
    EXPECT_STREQ("z", kv.entries[2].key);
    // Without the no-case flag the other spelling is a new key.
    ASSERT_EQ(0, keyval_set_int(&kv, "odo", 1, 0));
    EXPECT_EQ(4, kv.count);
    keyval_free(&kv);
    EXPECT_EQ(nullptr, kv.entries);
    EXPECT_EQ(0, kv.count);
    EXPECT_EQ(-1, keyval_free(nullptr));
}

TEST(Keyval, SetTakesOwnershipOfReplacedBorrowedValue)
{
    char key[] = "k", val[] = "borrowed";
    // The array comes from malloc because keyval_free takes it over, while key and val stay on the
    // stack with owner 0, meaning that the list owns neither.
    keyval_entry_st *e = static_cast<keyval_entry_st *>(malloc(sizeof(keyval_entry_st)));
    *e = {key, val, 0};
    keyval_st kv{e, 1};
    ASSERT_EQ(0, keyval_set_str(&kv, "k", "mine", 0));
    EXPECT_STREQ("borrowed", val); // the borrowed string is left alone
    EXPECT_STREQ("mine", kv.entries[0].value);
    // Only the value flag may be set now. Marking the key as owned too would make keyval_free
    // release a stack array.
    EXPECT_EQ(KV_OWN_VALUE, kv.entries[0].owner);
    keyval_free(&kv); // frees the value but not the borrowed key
}

TEST(Keyval, SetRefusesWhatTheFileCannotHold)
{
    keyval_st kv{};
    ASSERT_EQ(0, keyval_set_str(&kv, "ODO", "1", 0));
    struct {
        // A colon in the key would move the split when the file is read back, and a newline would
        // start another line. The "ODO" case aims at an existing key: a refused set must leave the
        // old value in place, not only avoid adding an entry.
        const char *key, *value;
    } bad[] = {{"a:b", "1"}, {"a\nb", "1"}, {"ODO", "1\n2"}, {"new", "x\n"}};
    for (const auto &b : bad) EXPECT_EQ(-1, keyval_set_str(&kv, b.key, b.value, 0)) << b.key;
    EXPECT_EQ(-1, keyval_set_str(&kv, nullptr, "1", 0));
    EXPECT_EQ(-1, keyval_set_str(&kv, "k", nullptr, 0));
    EXPECT_EQ(-1, keyval_set_str(nullptr, "k", "v", 0));
    ASSERT_EQ(1, kv.count);
    EXPECT_STREQ("1", kv.entries[0].value);
    keyval_free(&kv);
}

TEST_F(KvFile, SaveWritesKeyColonBlankValue)
{
    ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 10, 0));
    // The last argument picks the mode: 0 replaces the file, 1 appends to it.
    ASSERT_EQ(0, kv_save(path.c_str(), &kv, 0));
    EXPECT_EQ("ODO: 10\n", read());
}

TEST_F(KvFile, SaveSkipsKeylessEntriesAndWritesMissingValueEmpty)
{
    // A null value is written like an empty one, as "a: " with the blank, so the difference
    // between the two is lost in the file.
    keyval_entry_st e[] = {{(char *)"a", nullptr, 0}, {nullptr, (char *)"lost", 0}, {(char *)"b", (char *)"2", 0}};
    keyval_st list{e, 3};
    ASSERT_EQ(0, kv_save(path.c_str(), &list, 0));
    EXPECT_EQ("a: \nb: 2\n", read());
}

TEST_F(KvFile, SaveRoundTripsThroughLoad)
{
    ASSERT_EQ(0, keyval_set_str(&kv, "ODO", "123456", 0));
    ASSERT_EQ(0, keyval_set_str(&kv, "Trip A", "12.5 nm", 0));
    ASSERT_EQ(0, keyval_set_str(&kv, "empty", "", 0));
    ASSERT_EQ(0, kv_save(path.c_str(), &kv, 0));
    keyval_st back{};
    ASSERT_EQ(0, kv_load(path.c_str(), &back));
    ASSERT_EQ(kv.count, back.count);
    for (int i = 0; i < kv.count; i++) {
        EXPECT_STREQ(kv.entries[i].key, back.entries[i].key);
        EXPECT_STREQ(kv.entries[i].value, back.entries[i].value);
    }
    keyval_free(&back);
}

TEST_F(KvFile, LongestLoadedLineSurvivesASave)
{
    // "k:" and 253 characters fill a line; written back with the blank it
    // would be one character too long for the reader.
    std::string value(253, 'v');
    write("k:" + value + "\nODO: 1\n");
    ASSERT_EQ(0, kv_load(path.c_str(), &kv));
    ASSERT_EQ(2, kv.count);
    ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 2, 0));
    ASSERT_EQ(0, kv_save(path.c_str(), &kv, 0));
    // The blank is dropped only where it would take the line to 256 characters; the ODO line keeps
    // it.
    EXPECT_EQ("k:" + value + "\nODO: 2\n", read());
    keyval_st back{};
    ASSERT_EQ(0, kv_load(path.c_str(), &back));
    ASSERT_EQ(2, back.count);
    EXPECT_EQ(value, back.entries[0].value);
    keyval_free(&back);
}

TEST(Keyval, SetRefusesLinesTheReaderWouldSplit)
{
    keyval_st kv{};
    // Setting counts the blank after the colon, so its limit is one character tighter than that of
    // the reader, which accepts a full line without the blank.
    std::string fits(250, 'x'), too_long(251, 'x');
    EXPECT_EQ(0, keyval_set_str(&kv, "abc", fits.c_str(), 0)); // 3 + 2 + 250 = 255
    EXPECT_EQ(-1, keyval_set_str(&kv, "abc", too_long.c_str(), 0));
    EXPECT_EQ(fits, kv.entries[0].value);
    keyval_free(&kv);
}

TEST_F(KvFile, ReplaceLeavesNoTemporaryFileAndKeepsPermissions)
{
    write("ODO: 1\n");
    // The save puts a new file in place of the old one, so the mode has to be carried over. 0640
    // differs from the 0644 that a new file gets under the common umask 022.
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 2, 0));
    ASSERT_EQ(0, kv_save(path.c_str(), &kv, 0));
    EXPECT_EQ("ODO: 2\n", read());
    EXPECT_EQ(1, files_in_dir());
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(KvFile, ReplaceThroughSymlinkUpdatesTheTarget)
{
    std::string real = dir + "/real.txt";
    write("ODO: 1\n", real);
    ASSERT_EQ(0, symlink(real.c_str(), path.c_str()));
    ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 3, 0));
    ASSERT_EQ(0, kv_save(path.c_str(), &kv, 0));
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. Had the new file been renamed
    // onto path, the link would be gone and real.txt would still hold 1.
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ("ODO: 3\n", read(real));
}

// A replace that fails at its last step (a file system that turned
// read-only, a stick pulled out) leaves the old file as it was and no
// temporary file beside it, and says why; the next save that can replace
// the file does.
TEST_F(KvFile, FailedReplaceKeepsTheOldFile)
{
    write("ODO: 777\n");
    ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 778, 0));
    // Stands in for the rename that ends a replace, so everything before it really happens. The
    // call returns the function that was in place, which is put back before the checks so that the
    // second save can succeed.
    const misc_rename_fn before = misc_replace_file_set_rename([](const char *, const char *) {
        errno = EROFS;
        return -1;
    });
    errno = 0;
    const int rc = kv_save(path.c_str(), &kv, 0);
    // errno is copied at once, since later calls may change it. Seeing EROFS here also means that
    // removing the temporary file did not overwrite the reason for the failure.
    const int err = errno;
    misc_replace_file_set_rename(before);
    EXPECT_EQ(-18, rc);
    EXPECT_EQ(EROFS, err);
    EXPECT_EQ("ODO: 777\n", read());
    EXPECT_EQ(1, files_in_dir());
    EXPECT_EQ(0, kv_save(path.c_str(), &kv, 0));
    EXPECT_EQ("ODO: 778\n", read());
    EXPECT_EQ(1, files_in_dir());
}

TEST_F(KvFile, WriteFailingHalfwayKeepsTheOldFile)
{
    write("ODO: 777\n");
    ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 778, 0));
    // The note line takes the new file to 9 + 207 = 216 bytes, well over the limit of 64 set
    // below.
    ASSERT_EQ(0, keyval_set_str(&kv, "note", std::string(200, 'n').c_str(), 0));
    // A file size limit makes the write of the new file fail part way, as a
    // full disk would.
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // save can handle.
    void (*oldsig)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    // Only the soft limit is lowered, so an ordinary user can raise it again. It holds for the
    // whole process and is therefore restored right after the save, before anything else writes a
    // file.
    lim.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
    int rc = kv_save(path.c_str(), &kv, 0);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    EXPECT_EQ(-18, rc);
    EXPECT_EQ("ODO: 777\n", read());
    EXPECT_EQ(1, files_in_dir()); // the temporary file is gone
}

TEST_F(KvFile, SaveErrors)
{
    ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 1, 0));
    EXPECT_EQ(-12, kv_save((dir + "/no/such/dir/f").c_str(), &kv, 0));
    EXPECT_EQ(-12, kv_save((dir + "/no/such/dir/f").c_str(), &kv, 1));
    EXPECT_EQ(-12, kv_save(dir.c_str(), &kv, 0)); // a folder is not replaced
    EXPECT_EQ(-1, kv_save(nullptr, &kv, 0));
    EXPECT_EQ(-1, kv_save(path.c_str(), nullptr, 0));
    // A full disk shows as an error, not as success.
    if (access("/dev/full", W_OK) == 0) {
        // /dev/full opens normally and fails writes for lack of space. Append mode writes to the
        // device itself instead of putting a file in its place.
        EXPECT_EQ(-18, kv_save("/dev/full", &kv, 1));
    }
}

TEST_F(KvFile, SaveRefusesEntriesTheFormatCannotExpress)
{
    write("ODO: 5\n");
    // Built by hand because keyval_set_str refuses such entries. The good entry comes first on
    // purpose: the whole list must be checked before anything is written, or an append would leave
    // "ODO: 6" behind when the second entry fails.
    keyval_entry_st e[] = {{(char *)"ODO", (char *)"6", 0}, {(char *)"a:b", (char *)"1", 0}};
    keyval_st list{e, 2};
    EXPECT_EQ(-1, kv_save(path.c_str(), &list, 0));
    e[1] = {(char *)"ok", (char *)"1\n2", 0};
    EXPECT_EQ(-1, kv_save(path.c_str(), &list, 1));
    std::string huge(300, 'h');
    e[1] = {(char *)"ok", huge.data(), 0};
    EXPECT_EQ(-1, kv_save(path.c_str(), &list, 0));
    EXPECT_EQ("ODO: 5\n", read());
}

TEST_F(KvFile, AppendAddsLinesAndEmptyListChangesNothing)
{
    write("a: 1\n");
    keyval_st empty{};
    // Appending nothing keeps the file as it is, while replacing with the same empty list, at the
    // end of this test, empties it.
    ASSERT_EQ(0, kv_save(path.c_str(), &empty, 1));
    EXPECT_EQ("a: 1\n", read());
    ASSERT_EQ(0, keyval_set_str(&kv, "b", "2", 0));
    ASSERT_EQ(0, kv_save(path.c_str(), &kv, 1));
    EXPECT_EQ("a: 1\nb: 2\n", read());
    ASSERT_EQ(0, kv_save(path.c_str(), &empty, 0));
    EXPECT_EQ("", read());
}

TEST(Keyval, NumbersIgnoreACommaDecimalLocale)
{
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    keyval_st kv{};
    ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 1234567, 0));
    EXPECT_STREQ("1234567", kv.entries[0].value);
    ASSERT_EQ(0, keyval_set_int(&kv, "neg", -42, 0));
    EXPECT_STREQ("-42", kv.entries[1].value);
    int v = 0;
    // In this locale the dot groups thousands and the comma marks decimals. The parser knows
    // neither and stops at the dot, so the result is 1, not 1234.
    ASSERT_EQ(0, keyval_set_str(&kv, "x", "1.234,5", 0));
    ASSERT_EQ(0, keyval_get_int_m(&kv, "x", &v, 0, nullptr));
    EXPECT_EQ(1, v);
    keyval_free(&kv);
    // The locale belongs to the whole process, so it goes back to "C", the one a program starts
    // with, for the tests that follow.
    setlocale(LC_ALL, "C");
}

TEST(KeyvalParseLine, SplitsAtSeparator)
{
    keyval_entry_st e;
    char l1[] = "speed=  4 kn";
    // The third argument says which strings to copy and the fourth is the separator, with 0
    // meaning a colon. With no copies the line itself is cut up, so the entry is good only as long
    // as l1 is.
    ASSERT_EQ(0, keyval_parse_line(&e, l1, 0, '='));
    EXPECT_EQ(l1, e.key); // points into the line
    EXPECT_STREQ("speed", e.key);
    EXPECT_STREQ("4 kn", e.value);
    EXPECT_EQ(0, e.owner);

    char l2[] = "a:b";
    ASSERT_EQ(0, keyval_parse_line(&e, l2, 3, 0));
    EXPECT_STREQ("a", e.key);
    EXPECT_STREQ("b", e.value);
    EXPECT_STREQ("a:b", l2); // copies leave the line alone
    EXPECT_EQ(3, e.owner);
    free(e.key);
    free(e.value);

    char l3[] = "k:v";
    ASSERT_EQ(0, keyval_parse_line(&e, l3, KV_OWN_VALUE, 0));
    EXPECT_STREQ("k", e.key);
    EXPECT_EQ(l3, e.key);
    // Only the value was copied; the key still points into l3 and must not be freed.
    free(e.value);

    char empty[] = "", nosep[] = "abc";
    EXPECT_EQ(-1, keyval_parse_line(&e, empty, 3, 0));
    EXPECT_EQ(-1, keyval_parse_line(&e, nosep, 3, 0));
    // e.key pointed into l3 before these calls, so null here shows that a failed parse clears the
    // entry and leaves no stale pointer.
    EXPECT_EQ(nullptr, e.key);
    EXPECT_EQ(-1, keyval_parse_line(nullptr, nosep, 3, 0));
}

TEST(ArgParse, SplitsWordsAndTerminatesList)
{
    char t1[] = "a  b\tc";
    // Six slots for a limit of five words: the array needs one more than the limit only if the
    // caller wants room beyond a full list.
    char *w[6];
    int n = -1;
    ASSERT_EQ(0, arg_parse(t1, 5, &n, w));
    ASSERT_EQ(3, n);
    EXPECT_STREQ("a", w[0]);
    EXPECT_STREQ("b", w[1]);
    EXPECT_STREQ("c", w[2]);
    EXPECT_EQ(nullptr, w[3]);

    char t2[] = "a  b\tc";
    // The third slot holds a marker to show that it is not touched. At the limit of 2 the "c" is
    // dropped and the call still succeeds, so callers must go by n and not look for a closing
    // NULL.
    char *w2[3] = {nullptr, nullptr, reinterpret_cast<char *>(&n)};
    ASSERT_EQ(0, arg_parse(t2, 2, &n, w2));
    ASSERT_EQ(2, n);
    EXPECT_STREQ("a", w2[0]);
    EXPECT_STREQ("b", w2[1]);
    EXPECT_EQ(reinterpret_cast<char *>(&n), w2[2]); // no NULL behind a full array

    char t3[] = " \t ";
    ASSERT_EQ(0, arg_parse(t3, 4, &n, w));
    EXPECT_EQ(0, n);
    EXPECT_EQ(nullptr, w[0]);

    EXPECT_EQ(-1, arg_parse(nullptr, 4, &n, w));
    EXPECT_EQ(-1, arg_parse(t3, 4, nullptr, w));
    EXPECT_EQ(-1, arg_parse(t3, 4, &n, nullptr));
}

} // namespace
