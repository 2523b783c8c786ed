/*
 * Checks how a bv_st context packs tagged fields into a record, sends and receives records over
 * sockets, and writes and reads them in files. Savers append to the context's buffer, a record
 * write sends it off and empties it, and a record read fills the buffer for the loaders, which
 * advance read_pos. Stored fixtures pin the bytes in both directions. Results of -17 (malformed
 * data or a passed limit) and -18 (failed transfer) from fields and records stick to the context,
 * while -4 asks for another call later, and -1, -12 and -22 leave it usable.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/bv.h"
#include "util/futil.h"
#include "tests/gps/wait_util.h"
#include "tests/support/temp_path.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a file below VT_TEST_DATA/bv. A failed read is reported with EXPECT because gtest's ASSERT
// macros work only in functions that return void.
Bytes fixture(const char *name)
{
    char *data = nullptr;
    size_t len = 0;
    std::string path = std::string(VT_TEST_DATA) + "/bv/" + name;
    EXPECT_EQ(0, misc_readfile(path.c_str(), &data, &len)) << path;
    Bytes b(data, data + len);
    free(data);
    return b;
}

// Turns pairs of hex digits into bytes. Blanks may stand between pairs but not inside one, and the
// digits must come in whole pairs, because each pass steps over two characters.
Bytes hex(const char *s)
{
    Bytes b;
    for (; *s; s++) {
        if (*s == ' ') continue;
        unsigned v;
        sscanf(s, "%2x", &v);
        b.push_back(static_cast<uint8_t>(v));
        s++;
    }
    return b;
}

// Copies the whole payload up to length, whatever read_pos says, so it can be compared after a
// save or before the loads.
Bytes payload(const bv_st &bv) { return Bytes(bv.buffer, bv.buffer + bv.length); }

// Owns both ends of a stream socket pair. A test that closes one end itself must set it to -1, or
// the destructor closes that number a second time.
struct SockPair {
    int a = -1, b = -1;  // a: the context's side, b: the test's side
    SockPair()
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
        a = sv[0];
        b = sv[1];
        // Only the context's side is non-blocking, so that partial reads and writes can be seen
        // there. The test's side keeps blocking.
        fcntl(a, F_SETFL, fcntl(a, F_GETFL) | O_NONBLOCK);
    }
    ~SockPair()
    {
        if (a >= 0) close(a);
        if (b >= 0) close(b);
    }
    void put(const Bytes &d) const { ASSERT_EQ(ssize_t(d.size()), write(b, d.data(), d.size())); }
    void put(const Bytes &d, size_t from, size_t n) const
    {
        ASSERT_EQ(ssize_t(n), write(b, d.data() + from, n));
    }
    Bytes drain() const
    {
        Bytes out;
        uint8_t buf[4096];
        for (;;) {
            // Takes what has already arrived and stops, since this side of the pair would
            // otherwise block once it is empty.
            ssize_t n = recv(b, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
};

// A context that reads records piece by piece. With sock -1 it serves tests that never touch a
// socket.
bv_st reader(int sock)
{
    bv_st bv;
    memset(&bv, 0, sizeof bv);
    bv.sock = sock;
    bv.flags = BV_READ | BV_SOCKET | BV_PARTIAL;
    return bv;
}

// The writing counterpart of reader(). Record type 7 is the one in the fixtures that the written
// bytes are compared with.
bv_st writer(int sock)
{
    bv_st bv;
    memset(&bv, 0, sizeof bv);
    bv.sock = sock;
    bv.flags = BV_WRITE | BV_SOCKET | BV_PARTIAL;
    bv.rec_type = 7;
    return bv;
}

// Builds the fields of the record in tests/data/bv/record.sock.
void save_sample(bv_st *bv)
{
    // The payload comes to 74 bytes: 6 for each of the three 4-byte values, 10 for each of the
    // three 8-byte ones, then 7, 7, 8 and 4 for the variable fields. Changing a field here means
    // changing the fixtures, check_sample() and the file offsets used below.
    const uint8_t bin[] = {1, 2, 3};
    const uint16_t arr[] = {0x1234, 0xABCD};
    ASSERT_EQ(0, bv_save_int32(bv, -2));
    ASSERT_EQ(0, bv_save_uint32(bv, 0xDEADBEEF));
    ASSERT_EQ(0, bv_save_int64(bv, -3));
    ASSERT_EQ(0, bv_save_uint64(bv, 0x0102030405060708ull));
    ASSERT_EQ(0, bv_save_float(bv, 1.5f));
    ASSERT_EQ(0, bv_save_double(bv, -2.25));
    ASSERT_EQ(0, bv_save_str(bv, "Hi"));
    ASSERT_EQ(0, bv_save_bin(bv, bin, 3));
    ASSERT_EQ(0, bv_save_arr_uint16(bv, arr, 2));
    ASSERT_EQ(0, bv_save_str(bv, nullptr));
}

// Loads and checks the fields of that record.
void check_sample(bv_st *bv)
{
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    float f;
    double d;
    ASSERT_EQ(0, bv_load_int32(bv, &i32));
    EXPECT_EQ(-2, i32);
    ASSERT_EQ(0, bv_load_uint32(bv, &u32));
    EXPECT_EQ(0xDEADBEEFu, u32);
    ASSERT_EQ(0, bv_load_int64(bv, &i64));
    EXPECT_EQ(-3, i64);
    ASSERT_EQ(0, bv_load_uint64(bv, &u64));
    EXPECT_EQ(0x0102030405060708ull, u64);
    ASSERT_EQ(0, bv_load_float(bv, &f));
    EXPECT_EQ(1.5f, f);
    ASSERT_EQ(0, bv_load_double(bv, &d));
    EXPECT_EQ(-2.25, d);
    char s[8];
    int size = sizeof s;
    // The size goes in as the room in the buffer and comes back as the string's length without its
    // terminator, here 8 and then 2.
    ASSERT_EQ(0, bv_load_str(bv, s, nullptr, &size));
    EXPECT_STREQ("Hi", s);
    EXPECT_EQ(2, size);
    void *bin = nullptr;
    // Without a buffer of the caller's, the loader allocates one and the caller frees it.
    ASSERT_EQ(0, bv_load_bin(bv, nullptr, &bin, &size));
    ASSERT_EQ(3, size);
    EXPECT_EQ(0, memcmp(bin, "\x01\x02\x03", 3));
    free(bin);
    uint16_t arr[2];
    int count = 2;
    ASSERT_EQ(0, bv_load_arr_uint16(bv, arr, nullptr, &count));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0x1234, arr[0]);
    EXPECT_EQ(0xABCD, arr[1]);
    // The pointer starts as a value that is not null, so finding null afterwards proves that the
    // loader stored it for a null string.
    char *str = reinterpret_cast<char *>(1);
    ASSERT_EQ(0, bv_load_str(bv, nullptr, &str, &size));
    EXPECT_EQ(nullptr, str);
    EXPECT_EQ(0, size);
    // Every byte of the payload has been consumed, so no field was added or left over.
    EXPECT_EQ(bv->length, bv->read_pos);
}

// A folder for one test, deleted with the object. Without a folder the path would be empty and
// operator/ would name files in the root directory, hence the abort.
struct TempDir {
    std::string path;
    TempDir()
    {
        path = vt_test::make_temp_dir("vt_bv_");
        if (path.empty()) abort();
    }
    ~TempDir() { misc_rmdir(path.c_str()); }
    std::string operator/(const char *n) const { return path + "/" + n; }
};

void write_file(const std::string &path, const Bytes &b)
{
    ASSERT_EQ(0, misc_writefile(path.c_str(), b.data(), static_cast<long>(b.size())));
}

Bytes read_file(const std::string &path)
{
    char *data = nullptr;
    size_t len = 0;
    EXPECT_EQ(0, misc_readfile(path.c_str(), &data, &len));
    Bytes b(data, data + len);
    free(data);
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fields

TEST(BvFields, SavedBytes)
{
    bv_st bv = writer(-1);
    struct Case {
        std::function<int(bv_st *)> save;
        const char *bytes;
    };
    // Each field starts with a 2-byte tag, low byte first. Fixed values follow it directly;
    // variable ones have a 2-byte length first, which counts bytes for strings and binaries but
    // elements for arrays: two uint16 values store 02 00 and then 4 bytes. A string's length
    // includes its terminator, so a null string (0) and an empty one (1) stay distinct.
    const uint16_t arr[] = {1, 0xFFFF};
    const Case cases[] = {
        {[](bv_st *b) { return bv_save_int32(b, 1); }, "04 00 01 00 00 00"},
        {[](bv_st *b) { return bv_save_str(b, "abc"); }, "01 10 04 00 61 62 63 00"},
        {[](bv_st *b) { return bv_save_str(b, nullptr); }, "01 10 00 00"},
        {[](bv_st *b) { return bv_save_str(b, ""); }, "01 10 01 00 00"},
        {[](bv_st *b) { return bv_save_uint32(b, 0x01020304); }, "14 00 04 03 02 01"},
        {[](bv_st *b) { return bv_save_int64(b, -1); }, "08 00 ff ff ff ff ff ff ff ff"},
        {[](bv_st *b) { return bv_save_double(b, 1.0); }, "20 00 00 00 00 00 00 00 f0 3f"},
        {[](bv_st *b) { return bv_save_float(b, -1.0f); }, "40 00 00 00 80 bf"},
        {[](bv_st *b) { return bv_save_bin(b, "xy", 0); }, "11 10 00 00"},
        {[&](bv_st *b) { return bv_save_arr_uint16(b, arr, 2); }, "12 10 02 00 01 00 ff ff"},
        {[&](bv_st *b) { return bv_save_arr_uint16(b, nullptr, 5); }, "12 10 00 00"},
    };
    for (const Case &c : cases) {
        // Empties the record but keeps the buffer, so that each case is compared on its own.
        bv.length = 0;
        ASSERT_EQ(0, c.save(&bv)) << c.bytes;
        EXPECT_EQ(hex(c.bytes), payload(bv)) << c.bytes;
    }
    // Bad arguments touch nothing.
    EXPECT_EQ(-1, bv_save_bin(&bv, nullptr, 3));
    // A null binary is refused when its size is not zero, unlike the null array with count 5
    // above, which is stored as an empty one.
    EXPECT_EQ(-1, bv_save_bin(&bv, "x", -1));
    EXPECT_EQ(-1, bv_save_int32(nullptr, 1));
    bv_st rd = reader(-1);
    EXPECT_EQ(-1, bv_save_int32(&rd, 1));  // no write flag
    int32_t v;
    EXPECT_EQ(-1, bv_load_int32(&bv, &v));  // no read flag
    EXPECT_EQ(0, bv.error);
    bv_free(&bv);
}

TEST(BvFields, WrongTagPoisons)
{
    bv_st bv = writer(-1);
    ASSERT_EQ(0, bv_save_double(&bv, 2.0));
    ASSERT_EQ(0, bv_save_int32(&bv, 5));
    // Turning the writer into a reader lets the loaders work on the bytes just saved, without any
    // socket or file.
    bv.flags = BV_READ;
    int32_t v = 0;
    EXPECT_EQ(-17, bv_load_int32(&bv, &v));
    // The failed load has not moved past the field, yet the matching loader fails too, because the
    // error is kept in the context.
    EXPECT_EQ(0u, bv.read_pos);
    double d;
    EXPECT_EQ(-17, bv_load_double(&bv, &d));  // sticky
    EXPECT_EQ(-17, bv_load_skip_field(&bv));
    bv_free(&bv);
}

TEST(BvFields, VariableLoads)
{
    bv_st bv = writer(-1);
    ASSERT_EQ(0, bv_save_str(&bv, "abc"));
    ASSERT_EQ(0, bv_save_bin(&bv, "", 0));
    ASSERT_EQ(0, bv_save_arr_uint16(&bv, nullptr, 0));
    ASSERT_EQ(0, bv_save_str(&bv, nullptr));
    bv.flags = BV_READ;

    // "abc" needs 4 bytes with its terminator. The loader reports that need in size and stays on
    // the field, so the caller can try again with a larger buffer.
    char small[3];
    int size = sizeof small;
    EXPECT_EQ(-22, bv_load_str(&bv, small, nullptr, &size));
    EXPECT_EQ(4, size);
    EXPECT_EQ(0u, bv.read_pos);
    EXPECT_EQ(0, bv.error);  // not sticky
    char four[4];
    size = sizeof four;
    ASSERT_EQ(0, bv_load_str(&bv, four, nullptr, &size));
    EXPECT_STREQ("abc", four);
    EXPECT_EQ(3, size);

    void *bin = nullptr;
    size = -1;
    ASSERT_EQ(0, bv_load_bin(&bv, nullptr, &bin, &size));
    EXPECT_NE(nullptr, bin);  // a new empty buffer
    EXPECT_EQ(0, size);
    free(bin);
    // A zero-length array comes back as a null pointer, where the zero-length binary above gave a
    // buffer that must be freed. The count argument may be null.
    uint16_t *arr = reinterpret_cast<uint16_t *>(1);
    ASSERT_EQ(0, bv_load_arr_uint16(&bv, nullptr, &arr, nullptr));
    EXPECT_EQ(nullptr, arr);
    // In a caller's buffer a null string becomes an empty one. Only the allocating form, as in
    // check_sample(), tells the two apart.
    char one[1] = {'x'};
    size = 1;
    ASSERT_EQ(0, bv_load_str(&bv, one, nullptr, &size));
    EXPECT_EQ(0, one[0]);
    EXPECT_EQ(0, size);
    // With neither a buffer nor a pointer to fill, the call is refused as a bad argument. That
    // does not stick: the next call reports the end of the record instead.
    EXPECT_EQ(-1, bv_load_str(&bv, nullptr, nullptr, &size));
    EXPECT_EQ(-17, bv_load_skip_field(&bv));  // nothing left
    bv_free(&bv);
}

TEST(BvFields, SkipAndTruncatedFields)
{
    bv_st bv;
    memset(&bv, 0, sizeof bv);
    bv.flags = BV_READ;
    Bytes all = fixture("record.sock");
    // The fixture is a socket record, whose header takes the first 10 bytes. The fields follow.
    Bytes rec(all.begin() + 10, all.end());
    bv.buffer = rec.data();
    bv.length = static_cast<uint32_t>(rec.size());
    for (int i = 0; i < 10; i++) ASSERT_EQ(0, bv_load_skip_field(&bv)) << i;
    EXPECT_EQ(bv.length, bv.read_pos);

    // Field boundaries of the whole record.
    std::set<uint32_t> bounds = {0};
    // Walks the record again to collect the offset after each field: 6, 12, 22, 32, 38, 48, 55,
    // 62, 70 and 74.
    bv.read_pos = 0;
    while (bv_load_skip_field(&bv) == 0) bounds.insert(bv.read_pos);
    // Every cut of the record stops with -17 at a field boundary at or before
    // the cut, never reading past it.
    for (uint32_t cut = 0; cut < rec.size(); cut++) {
        bv_st c;
        memset(&c, 0, sizeof c);
        c.flags = BV_READ;
        // Each cut gets a vector of its own length, so a read past the cut would leave the vector
        // and not just land in the rest of the record.
        Bytes part(rec.begin(), rec.begin() + cut);
        c.buffer = part.data();
        c.length = cut;
        int rc;
        while ((rc = bv_load_skip_field(&c)) == 0) {}
        EXPECT_EQ(-17, rc);
        EXPECT_LE(c.read_pos, cut);
        EXPECT_TRUE(bounds.count(c.read_pos)) << cut;
        // The walk must also have gone as far as it could: the next boundary lies beyond the cut.
        // A cut at 20 stops at 12, since the field from 12 to 22 is incomplete. The cut is always
        // shorter than the record, so a next boundary exists.
        EXPECT_GT(*bounds.upper_bound(c.read_pos), cut) << cut;
    }
    // The buffer belongs to the vector, so the context lets go of it and is not passed to
    // bv_free().
    bv.buffer = nullptr;
}

TEST(BvFields, StringWithoutNulIsTerminated)
{
    bv_st bv;
    memset(&bv, 0, sizeof bv);
    bv.flags = BV_READ;
    // Two equal fields whose length 3 covers the letters only. The first is loaded into a caller's
    // buffer and the second into an allocated one. In both cases the loader adds the terminator,
    // so 3 bytes of room are too few.
    Bytes rec = hex("01 10 03 00 61 62 63  01 10 03 00 61 62 63");
    bv.buffer = rec.data();
    bv.length = static_cast<uint32_t>(rec.size());
    char buf[3];
    int size = 3;
    EXPECT_EQ(-22, bv_load_str(&bv, buf, nullptr, &size));
    EXPECT_EQ(4, size);
    char big[8];
    memset(big, 'z', sizeof big);
    size = sizeof big;
    ASSERT_EQ(0, bv_load_str(&bv, big, nullptr, &size));
    EXPECT_STREQ("abc", big);
    EXPECT_EQ(3, size);
    char *s = nullptr;
    ASSERT_EQ(0, bv_load_str(&bv, nullptr, &s, &size));
    EXPECT_STREQ("abc", s);
    EXPECT_EQ(3, size);
    free(s);
    bv.buffer = nullptr;
}

TEST(BvFields, RecordLimitIsStickyAndNeverTruncates)
{
    // The binary's tag and length take 4 bytes, so 65531 bytes of data fill a record to exactly
    // 65535.
    std::vector<uint8_t> big(65531, 0x5A);
    bv_st bv = writer(-1);
    ASSERT_EQ(0, bv_save_bin(&bv, big.data(), 65531));  // 65535 bytes: the maximum
    EXPECT_EQ(65535u, bv.length);
    EXPECT_EQ(-17, bv_save_int32(&bv, 1));
    EXPECT_EQ(65535u, bv.length);
    EXPECT_EQ(-17, bv_save_str(&bv, "x"));  // sticky
    bv_free(&bv);

    bv = writer(-1);
    std::string longstr(65535, 'a');  // needs 65536 stored bytes
    EXPECT_EQ(-17, bv_save_str(&bv, longstr.c_str()));
    EXPECT_EQ(0u, bv.length);
    bv_free(&bv);

    bv = writer(-1);
    // The count 40000 would fit its 16-bit field, but the elements need 80000 bytes. The limit has
    // to apply to bytes.
    std::vector<uint16_t> arr(40000, 1);
    EXPECT_EQ(-17, bv_save_arr_uint16(&bv, arr.data(), 40000));
    EXPECT_EQ(0u, bv.length);
    bv_free(&bv);
}

// ---------------------------------------------------------------------------
// Socket records

TEST(BvSocket, FixtureBothWays)
{
    SockPair sp;
    Bytes want = fixture("record.sock");
    bv_st w = writer(sp.a);
    save_sample(&w);
    ASSERT_EQ(0, bv_write_record_sock(&w));
    // A successful write empties the payload and counts the record, which lets the same context go
    // straight on to the next one.
    EXPECT_EQ(0u, w.length);
    EXPECT_EQ(1u, w.count);
    EXPECT_EQ(want, sp.drain());
    // The buffer is reused for the next record.
    save_sample(&w);
    ASSERT_EQ(0, bv_write_record_sock(&w));
    EXPECT_EQ(want, sp.drain());
    bv_free(&w);

    bv_st r = reader(sp.a);
    // Two records wait in the socket at once. The first read must stop at the end of its own
    // record and leave the second whole.
    sp.put(want);
    sp.put(want);
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(0, bv_read_record_sock(&r));
        EXPECT_EQ(7, r.rec_type);
        check_sample(&r);
    }
    EXPECT_EQ(-4, bv_read_record_sock(&r));  // nothing more yet
    bv_free(&r);
}

TEST(BvSocket, EmptyPayloadRefused)
{
    SockPair sp;
    bv_st w = writer(sp.a);
    EXPECT_EQ(-12, bv_write_record_sock(&w));
    EXPECT_EQ(0, w.error);
    EXPECT_TRUE(sp.drain().empty());
    ASSERT_EQ(0, bv_save_int32(&w, 1));
    EXPECT_EQ(0, bv_write_record_sock(&w));
    bv_free(&w);
}

TEST(BvSocket, PiecesAccumulate)
{
    // A 40-byte payload in pieces: the header split three ways, and payload
    // pieces smaller than 10 bytes.
    Bytes rec = hex("09 20 fa bd 03 00 00 00 28 00");
    for (int i = 0; i < 4; i++) {
        Bytes f = hex("11 10 06 00 00 00 00 00 00 00");
        // Byte 4 is the first data byte after tag and length. It numbers the fields, so pieces put
        // together in the wrong order would show.
        f[4] = static_cast<uint8_t>(i);
        rec.insert(rec.end(), f.begin(), f.end());
    }
    // Each list adds up to the 50 bytes of the record. A piece may end inside the header, on its
    // edge or in the middle of a field.
    const std::vector<std::vector<size_t>> splits = {
        {10, 20, 20}, {3, 4, 3, 5, 3, 32}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 1, 30}, {30, 20}};
    for (const auto &split : splits) {
        SockPair sp;
        bv_st r = reader(sp.a);
        size_t at = 0;
        for (size_t k = 0; k < split.size(); k++) {
            sp.put(rec, at, split[k]);
            at += split[k];
            int rc = bv_read_record_sock(&r);
            if (k + 1 < split.size()) {
                ASSERT_EQ(-4, rc) << "piece " << k;
                ASSERT_EQ(-4, bv_read_record_sock(&r));  // would block: nothing changes
            } else {
                ASSERT_EQ(0, rc);
            }
        }
        EXPECT_EQ(3, r.rec_type);
        EXPECT_EQ(Bytes(rec.begin() + 10, rec.end()), payload(r));
        for (int i = 0; i < 4; i++) {
            uint8_t b[6];
            int size = 6;
            ASSERT_EQ(0, bv_load_bin(&r, b, nullptr, &size));
            EXPECT_EQ(i, b[0]);
        }
        bv_free(&r);
    }
}

TEST(BvSocket, LoadsWaitForWholeRecord)
{
    SockPair sp;
    bv_st r = reader(sp.a);
    Bytes rec = fixture("record.sock");
    sp.put(rec, 0, 20);
    ASSERT_EQ(-4, bv_read_record_sock(&r));
    int32_t v;
    // The 20 bytes sent are the header and 10 bytes of payload, enough for the 6-byte integer
    // field. Loads still wait until the whole record is there.
    EXPECT_EQ(-4, bv_load_int32(&r, &v));
    sp.put(rec, 20, rec.size() - 20);
    ASSERT_EQ(0, bv_read_record_sock(&r));
    check_sample(&r);
    bv_free(&r);
}

TEST(BvSocket, PeerClosingOrBadMagicEnds)
{
    Bytes rec = fixture("record.sock");
    {
        SockPair sp;
        bv_st r = reader(sp.a);
        sp.put(rec, 0, 30);
        ASSERT_EQ(-4, bv_read_record_sock(&r));
        // The reader has 30 of the record's 84 bytes. Once the peer is gone, the rest cannot come,
        // so the result changes from -4 to -18 and stays there.
        close(sp.b);
        sp.b = -1;
        EXPECT_EQ(-18, bv_read_record_sock(&r));
        EXPECT_EQ(-18, bv_read_record_sock(&r));
        bv_free(&r);
    }
    {
        SockPair sp;
        bv_st r = reader(sp.a);
        sp.put(rec, 0, 4);
        ASSERT_EQ(-4, bv_read_record_sock(&r));
        close(sp.b);
        sp.b = -1;
        EXPECT_EQ(-18, bv_read_record_sock(&r));  // closed inside the header
        bv_free(&r);
    }
    {
        SockPair sp;
        bv_st r = reader(sp.a);
        Bytes bad = rec;
        // One changed bit in the magic is enough. A stream has no other mark to find the next
        // record by, so the good record sent afterwards is not read either.
        bad[0] ^= 1;
        sp.put(bad);
        EXPECT_EQ(-17, bv_read_record_sock(&r));
        sp.put(rec);
        EXPECT_EQ(-17, bv_read_record_sock(&r));  // sticky: the connection is done
        bv_free(&r);
    }
}

TEST(BvSocket, BlockingSocketsWithoutPartialFlag)
{
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    bv_st w = writer(sv[0]);
    w.flags = BV_WRITE | BV_SOCKET;
    bv_st r = reader(sv[1]);
    r.flags = BV_READ | BV_SOCKET;
    save_sample(&w);
    // One thread can write and then read on blocking sockets here because the 84 bytes fit in the
    // socket's buffer.
    ASSERT_EQ(0, bv_write_record_sock(&w));
    ASSERT_EQ(0, bv_read_record_sock(&r));
    check_sample(&r);
    // A short record followed by the peer closing is an error, not a hang.
    Bytes part = fixture("record.sock");
    ASSERT_EQ(30, write(sv[0], part.data(), 30));
    // The writing end must close before the read. Without BV_PARTIAL the reader would wait for the
    // missing bytes.
    close(sv[0]);
    EXPECT_EQ(-18, bv_read_record_sock(&r));
    close(sv[1]);
    bv_free(&w);
    bv_free(&r);
}

namespace {

// A socket pair whose writer side has a small send buffer, so that a record
// of a few kilobytes does not fit until the peer reads.
struct TightPair : SockPair {
    TightPair()
    {
        int sz = 4096;
        setsockopt(a, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
        setsockopt(b, SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
    }
};

// Fills a record of 60004 payload bytes with a pattern. As 31 is odd, 256 neighbouring bytes all
// differ, and the seed tells one record from another, so lost or swapped stretches show up.
void save_big(bv_st *w, uint8_t seed)
{
    std::vector<uint8_t> data(60000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 31 + seed);
    ASSERT_EQ(0, bv_save_bin(w, data.data(), static_cast<int>(data.size())));
}

}  // namespace

TEST(BvSocket, SlowPeerGetsWholeRecord)
{
    TightPair sp;
    bv_st w = writer(sp.a);
    w.send_timeout = 10;
    save_big(&w, 1);
    Bytes got;
    std::thread drain([&] {
        uint8_t buf[1000];
        for (;;) {
            struct pollfd p = {sp.b, POLLIN, 0};
            // The poll's time limit ends the thread if bytes stop coming, so that join() cannot
            // wait for ever.
            if (poll(&p, 1, 2000) <= 0) break;
            ssize_t n = recv(sp.b, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
            // 10 bytes of header, 4 of tag and length, and 60000 of data.
            if (got.size() >= 60014) break;
        }
    });
    ASSERT_EQ(0, bv_write_record_sock(&w));
    drain.join();
    EXPECT_EQ(0, w.error);
    EXPECT_EQ(1u, w.count);
    ASSERT_EQ(60014u, got.size());
    // The length 64 ea is 60004, the payload with the field's own 4 bytes. The field's length 60
    // ea is 60000.
    EXPECT_EQ(hex("09 20 fa bd 07 00 00 00 64 ea 11 10 60 ea"), Bytes(got.begin(), got.begin() + 14));
    for (size_t i = 0; i < 60000; i++)
        if (got[14 + i] != static_cast<uint8_t>(i * 31 + 1)) FAIL() << "byte " << i;
    bv_free(&w);
}

TEST(BvSocket, StalledPeerEndsWithStickyError)
{
    TightPair sp;
    bv_st w = writer(sp.a);
    // The limit is in milliseconds and covers the whole write. The elapsed time measured below has
    // to come close to its 150.
    w.send_timeout = 20;
    w.send_limit = 150;
    save_big(&w, 2);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-18, bv_write_record_sock(&w));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 140);
    EXPECT_LT(ms, 20000);  // the peer never reads: without the limit it would wait for ever
    EXPECT_EQ(-18, w.error);
    EXPECT_EQ(-18, bv_save_int32(&w, 1));
    EXPECT_EQ(-18, bv_write_record_sock(&w));
    bv_free(&w);

    // The stop flag ends the wait at once.
    TightPair sp2;
    bv_st w2 = writer(sp2.a);
    w2.send_timeout = 20;
    // With a limit of a minute, an end within 20 seconds can only come from the stop flag, which
    // the other thread sets after 50 ms.
    w2.send_limit = 60000;
    volatile int stop = 0;
    w2.stop = &stop;
    save_big(&w2, 3);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = 1;
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-18, bv_write_record_sock(&w2));
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    stopper.join();
    EXPECT_LT(ms, 20000);  // far below the limit of 60 s
    bv_free(&w2);
}

TEST(BvSocket, ClosedPeerFailsWithoutSignal)
{
    SockPair sp;
    close(sp.b);
    sp.b = -1;
    bv_st w = writer(sp.a);
    ASSERT_EQ(0, bv_save_int32(&w, 1));
    EXPECT_EQ(-18, bv_write_record_sock(&w));  // and no SIGPIPE
    bv_free(&w);
}

// ---------------------------------------------------------------------------
// Record files

namespace {

// The records have a 4-byte length before the payload. After the 16-byte file header they start at
// 16, 26, 38 and 116, with payloads of 6, 8, 74 and 10 bytes, and the data ends at 130. The read,
// seek and damage tests rely on these offsets.
void save_file_records(bv_st *w)
{
    ASSERT_EQ(0, bv_save_int32(w, 1));
    ASSERT_EQ(0, bv_write_record(w));
    ASSERT_EQ(0, bv_save_str(w, "abc"));
    ASSERT_EQ(0, bv_write_record(w));
    save_sample(w);
    ASSERT_EQ(0, bv_write_record(w));
    ASSERT_EQ(0, bv_save_uint64(w, 5));
    ASSERT_EQ(0, bv_write_record(w));
}

}  // namespace

TEST(BvFile, WritesFixtureBytes)
{
    TempDir d;
    for (bool indexed : {true, false}) {
        std::string p = d / (indexed ? "i.bv" : "p.bv");
        bv_st w;
        ASSERT_EQ(0, bv_fopen_write2(&w, p.c_str(), indexed ? BV_INDEXED : 0));
        // Set after the open, which is handed an uninitialised context.
        w.rec_type = 7;
        EXPECT_EQ(16, bv_ftell(&w));
        EXPECT_EQ(-12, bv_write_record(&w));  // empty payload, not sticky
        save_file_records(&w);
        // The position is the same with and without an index, since the index is placed behind the
        // data at 130.
        EXPECT_EQ(130, bv_ftell(&w));
        ASSERT_EQ(0, bv_fclose2(&w, 1));
        EXPECT_EQ(-1, w.fd);
        EXPECT_EQ(fixture(indexed ? "records_indexed.bv" : "records_plain.bv"), read_file(p));
    }
}

TEST(BvFile, ReadsIndexedFixture)
{
    std::string path = std::string(VT_TEST_DATA) + "/bv/records_indexed.bv";
    bv_st r;
    ASSERT_EQ(0, bv_fopen_read(&r, path.c_str()));
    EXPECT_EQ(uint32_t(BV_READ | BV_INDEXED), r.flags);
    EXPECT_EQ(4u, r.count);
    // The open takes the count and the end of the data from the header. The index behind that end
    // is not part of the records.
    EXPECT_EQ(130u, r.data_end);
    EXPECT_EQ(7, r.rec_type);
    // Sequential reading starts at the first record.
    ASSERT_EQ(0, bv_read_record2(&r, -1));
    int32_t v;
    ASSERT_EQ(0, bv_load_int32(&r, &v));
    EXPECT_EQ(1, v);
    // Numbered: the third record, then sequentially the fourth.
    ASSERT_EQ(0, bv_read_record2(&r, 2));
    check_sample(&r);
    ASSERT_EQ(0, bv_read_record2(&r, -1));
    uint64_t u;
    ASSERT_EQ(0, bv_load_uint64(&r, &u));
    EXPECT_EQ(5u, u);
    ASSERT_EQ(0, bv_read_record2(&r, 1));
    char *s = nullptr;
    ASSERT_EQ(0, bv_load_str(&r, nullptr, &s, nullptr));
    EXPECT_STREQ("abc", s);
    free(s);
    // The position is the end of the second record. The refused number 4 leaves it there, though
    // the error sticks.
    EXPECT_EQ(38, bv_ftell(&r));
    EXPECT_EQ(-17, bv_read_record2(&r, 4));  // no such record
    EXPECT_EQ(38, bv_ftell(&r));
    EXPECT_EQ(-17, bv_read_record2(&r, 0));  // sticky
    EXPECT_EQ(0, bv_fclose2(&r, 0));
}

TEST(BvFile, ReadsPlainAndU16Fixtures)
{
    std::string path = std::string(VT_TEST_DATA) + "/bv/records_plain.bv";
    bv_st r;
    ASSERT_EQ(0, bv_fopen_read(&r, path.c_str()));
    EXPECT_EQ(-17, bv_read_record2(&r, 0));  // not indexed
    // The error from the numbered read sticks, so the file is opened anew for the sequential part.
    EXPECT_EQ(0, bv_fclose2(&r, 0));
    ASSERT_EQ(0, bv_fopen_read(&r, path.c_str()));
    for (int i = 0; i < 4; i++) ASSERT_EQ(0, bv_read_record2(&r, -1)) << i;
    EXPECT_EQ(10u, r.length);
    EXPECT_EQ(-17, bv_read_record2(&r, -1));  // end of records
    EXPECT_EQ(0, bv_fclose2(&r, 0));

    path = std::string(VT_TEST_DATA) + "/bv/records_u16.bv";
    ASSERT_EQ(0, bv_fopen_read(&r, path.c_str()));
    // The caller does not ask for the other length format: the open recognises it from the file
    // and sets the flag.
    EXPECT_EQ(uint32_t(BV_READ | BV_U16LEN), r.flags);
    EXPECT_EQ(5, r.rec_type);
    ASSERT_EQ(0, bv_read_record2(&r, -1));
    int32_t v;
    ASSERT_EQ(0, bv_load_int32(&r, &v));
    EXPECT_EQ(1, v);
    ASSERT_EQ(0, bv_read_record2(&r, -1));
    char buf[8];
    int size = sizeof buf;
    ASSERT_EQ(0, bv_load_str(&r, buf, nullptr, &size));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ(-17, bv_read_record2(&r, -1));
    EXPECT_EQ(0, bv_fclose2(&r, 0));
}

TEST(BvFile, RefusesDamagedFiles)
{
    TempDir d;
    Bytes good = fixture("records_indexed.bv");
    Bytes plain = fixture("records_plain.bv");
    // Overwrites 4 bytes, low byte first, as the header and the index store their numbers. The
    // header has the record count at 8 and the data end at 12.
    auto put32 = [](Bytes &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char *what;
        Bytes bytes;
        int open_rc;
    };
    std::vector<Case> cases;
    // A file too short for the 16-byte header counts as a failed read (-18). Files with a full
    // header but contradictory contents give -17.
    cases.push_back({"15 bytes", Bytes(good.begin(), good.begin() + 15), -18});
    cases.push_back({"empty", Bytes(), -18});
    {
        Bytes b = good;
        b.push_back(0);
        cases.push_back({"size not data end + index", b, -17});
    }
    {
        Bytes b = plain;
        b.pop_back();
        cases.push_back({"data end past the size", b, -17});
    }
    {
        Bytes b = good;
        b[0] ^= 0xFF;
        cases.push_back({"magic", b, -17});
    }
    {
        Bytes b = good;
        // The index starts at 130 with 4 bytes an entry, so this is the third entry, which should
        // be 38. Offsets below 16 would point into the file header.
        put32(b, 130 + 8, 15);
        cases.push_back({"index entry below 16", b, -17});
    }
    {
        Bytes b = good;
        put32(b, 130 + 12, 130);
        cases.push_back({"index entry at the data end", b, -17});
    }
    {
        // Indexed, data end 8 and two index entries: 8 + 4 x 2 = 16 bytes.
        Bytes b(good.begin(), good.begin() + 16);
        put32(b, 8, 2);
        put32(b, 12, 8);
        cases.push_back({"data end inside the header", b, -17});
    }
    {
        // data end + 4 x count wraps around 32 bits to the file size.
        Bytes b(good.begin(), good.begin() + 32);
        // The low 32 bits of 4 x count are 0x24. Added to 0xFFFFFFFC they wrap to 0x20, the file's
        // 32 bytes, so a check in 32 bits would accept the file.
        put32(b, 8, 0x40000009u);  // 4 x count = 0x100000024
        put32(b, 12, 0xFFFFFFFCu);
        cases.push_back({"index size wraps", b, -17});
    }
    for (const Case &c : cases) {
        std::string p = d / "bad.bv";
        write_file(p, c.bytes);
        bv_st r;
        EXPECT_EQ(c.open_rc, bv_fopen_read(&r, p.c_str())) << c.what;
        // After a refused open no index is left behind for the caller to release.
        EXPECT_EQ(nullptr, r.index) << c.what;
    }
    bv_st r;
    EXPECT_EQ(-12, bv_fopen_read(&r, (d / "missing").c_str()));

    // A record whose length passes the data end (also when the sum wraps at 32 bits).
    for (uint32_t len : {200u, 0xFFFFFFF0u, 0xFFFFFFFCu}) {
        Bytes b = plain;
        put32(b, 16, len);
        std::string p = d / "len.bv";
        write_file(p, b);
        ASSERT_EQ(0, bv_fopen_read(&r, p.c_str()));
        EXPECT_EQ(-17, bv_read_record2(&r, -1)) << len;
        // Both the context's position and the descriptor's own are still at the start of the
        // refused record.
        EXPECT_EQ(16, bv_ftell(&r));
        EXPECT_EQ(16, lseek(r.fd, 0, SEEK_CUR));
        EXPECT_EQ(0, bv_fclose2(&r, 0));
    }
}

TEST(BvFile, FailedWriterLeavesRefusedFile)
{
    TempDir d;
    std::string p = d / "w.bv";
    bv_st w;
    ASSERT_EQ(0, bv_fopen_write2(&w, p.c_str(), 0));
    ASSERT_EQ(0, bv_save_int32(&w, 1));
    ASSERT_EQ(0, bv_write_record(&w));
    // Make the next write fail: swap the descriptor for a read-only one.
    int real = w.fd;
    // The real descriptor is kept aside and closed by the test, since the context now holds the
    // read-only one.
    w.fd = open(p.c_str(), O_RDONLY);
    ASSERT_EQ(0, bv_save_int32(&w, 2));
    EXPECT_EQ(-18, bv_write_record(&w));
    EXPECT_EQ(-18, bv_write_record(&w));
    EXPECT_EQ(0, bv_fclose2(&w, 0));
    close(real);
    bv_st r;
    // The file has a complete first record, but the writer failed after it, so a reader must
    // refuse it at the open.
    EXPECT_EQ(-17, bv_fopen_read(&r, p.c_str()));

    EXPECT_EQ(-1, bv_fclose2(nullptr, 0));
    bv_st z;
    memset(&z, 0, sizeof z);
    z.fd = -1;
    EXPECT_EQ(-1, bv_fclose2(&z, 0));
    EXPECT_EQ(-18, bv_fopen_write2(&w, (d / "no/such").c_str(), 0));
}

TEST(BvFile, SeekAndTell)
{
    std::string path = std::string(VT_TEST_DATA) + "/bv/records_indexed.bv";
    bv_st r;
    ASSERT_EQ(0, bv_fopen_read(&r, path.c_str()));
    // 116 is where the fourth record starts. A seek has to land on the start of a record for the
    // next sequential read to make sense.
    ASSERT_EQ(0, bv_fseek(&r, 116));
    EXPECT_EQ(116, bv_ftell(&r));
    ASSERT_EQ(0, bv_read_record2(&r, -1));
    uint64_t u;
    ASSERT_EQ(0, bv_load_uint64(&r, &u));
    EXPECT_EQ(5u, u);
    EXPECT_EQ(-1, bv_ftell(nullptr));
    EXPECT_EQ(0, bv_fclose2(&r, 0));
    EXPECT_EQ(-1, bv_free(nullptr));
}

namespace {

// A context with a backlog never waits: what the socket cannot take is kept,
// sent on by later writes and flushes, and bounded.
TEST(BvSocket, BacklogKeepsWhatTheSocketCannotTakeNow)
{
    TightPair sp;
    bv_st w = writer(sp.a);
    // Three records of 60014 bytes make 180042 and fit under the limit. A fourth would bring them
    // to 240056, and the small socket buffers cannot take up the difference.
    w.backlog_limit = 200000;
    auto t0 = std::chrono::steady_clock::now();
    for (uint8_t seed = 1; seed <= 3; seed++) {
        save_big(&w, seed);
        ASSERT_EQ(0, bv_write_record_sock(&w)) << int(seed);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(vt_test::patience_ms()));  // it never waited for the reader
    EXPECT_EQ(3u, w.count);
    EXPECT_GT(bv_backlog(&w), 100000u);
    EXPECT_EQ(-4, bv_flush_sock(&w));  // the peer has read nothing

    // The peer reads; flushes move the rest: three whole records in order.
    bv_st r = reader(sp.b);
    for (uint8_t seed = 1; seed <= 3; seed++) {
        int rc;
        // One thread plays both sides: when the reader runs dry, a flush moves more of the backlog
        // into the socket. A flush may return -4 with some bytes sent, so that is no failure here.
        while ((rc = bv_read_record_sock(&r)) == -4) {
            int f = bv_flush_sock(&w);
            ASSERT_TRUE(f == 0 || f == -4) << f;
            struct pollfd p = {sp.b, POLLIN, 0};
            poll(&p, 1, 10);
        }
        ASSERT_EQ(0, rc);
        std::vector<uint8_t> data(60000);
        int size = 60000;
        ASSERT_EQ(0, bv_load_bin(&r, data.data(), nullptr, &size));
        ASSERT_EQ(60000, size);
        for (size_t i = 0; i < data.size(); i++)
            if (data[i] != static_cast<uint8_t>(i * 31 + seed)) FAIL() << int(seed) << " byte " << i;
    }
    // The backlog must be empty before the second half, which counts on the full limit being free
    // again for records 4 to 6.
    EXPECT_EQ(0, bv_flush_sock(&w));
    EXPECT_EQ(0u, bv_backlog(&w));

    // A record that would pass the limit fails for good.
    for (uint8_t seed = 4; seed <= 6; seed++) {
        save_big(&w, seed);
        ASSERT_EQ(0, bv_write_record_sock(&w));
    }
    save_big(&w, 7);
    EXPECT_EQ(-18, bv_write_record_sock(&w));
    EXPECT_EQ(-18, w.error);
    EXPECT_EQ(-18, bv_flush_sock(&w));
    bv_free(&w);
    bv_free(&r);
}

}  // namespace
