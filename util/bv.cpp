/*
 * Packs tagged values into a growing buffer, and moves that buffer as one record through a socket
 * or a record file. A writer saves fields and then calls a write function, which empties the
 * buffer; a reader fetches a record and then loads its fields in the order they were saved. The
 * context carries the buffer, the read position, the flags that say which calls are allowed, and
 * an error that sticks. Once a real failure is stored, later saves, loads and record transfers
 * return it instead of working on a stream that may be out of step.
 */
#include "util/bv.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "util/rc_err.h"
#include "util/strutil.h"

namespace {

// These helpers build numbers byte by byte, lowest byte first, so records and files have the same
// layout whatever the host's byte order, and p needs no alignment.
inline void put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const uint8_t *p)
{
    return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32);
}

// Grows a buffer so that it holds `need` bytes: from 4 (or twice the current
// capacity), doubling; the content stays.
int grow(uint8_t **buf, uint32_t *cap, uint64_t need)
{
    // A buffer that does not exist yet is allocated even when nothing is needed, so success always
    // leaves a usable pointer.
    if (need <= *cap && *buf) return 0;
    if (need > UINT32_MAX) return RC_ENOMEM;
    // With a capacity of 4 and a need of 10 this starts at 8 and doubles once to 16. The
    // arithmetic is 64-bit so that doubling cannot wrap.
    uint64_t c = *cap ? uint64_t(*cap) * 2 : 4;
    while (c < need) c *= 2;
    // Doubling may step past what the 32-bit capacity can hold. The clamp still covers the need,
    // which was checked against the same maximum.
    if (c > UINT32_MAX) c = UINT32_MAX;
    // When realloc fails the old block and its capacity stay in place, so the context can still be
    // freed normally.
    void *p = realloc(*buf, static_cast<size_t>(c));
    if (!p) return RC_ENOMEM;
    *buf = static_cast<uint8_t *>(p);
    *cap = static_cast<uint32_t>(c);
    return 0;
}

// Stores the first real failure and keeps it against later ones. RC_EAGAIN only means "not
// finished yet", so a real failure may replace it. The caller gets the code of the present
// failure, which can differ from the stored one.
inline int fail(bv_st *bv, int rc)
{
    if (bv->error == 0 || bv->error == RC_EAGAIN) bv->error = rc;
    return rc;
}

// Checks common to every save; returns 0 or the code to return.
int save_check(bv_st *bv)
{
    if (!bv || !(bv->flags & BV_WRITE)) return RC_EINVAL;
    if (bv->error) return bv->error;
    return 0;
}

// Room for `n` more payload bytes at the end of the buffer.
int save_room(bv_st *bv, uint64_t n)
{
    // The sum is taken in 64 bits, so a huge n cannot wrap around and pass the limit. Exceeding
    // the limit is stored as an error, which also blocks the record from being written.
    if (uint64_t(bv->length) + n > BV_MAX_RECORD) return fail(bv, RC_EMALFORMED);
    if (grow(&bv->buffer, &bv->capacity, uint64_t(bv->length) + n) != 0) return fail(bv, RC_ENOMEM);
    return 0;
}

// Appends a 2-byte tag and a value of 4 or 8 bytes, making a field of 6 or 10. The length moves
// only at the end, so a failed save never leaves half a field in the record.
int save_fixed(bv_st *bv, uint16_t tag, uint64_t v, int bytes)
{
    int rc = save_check(bv);
    if (rc) return rc;
    if ((rc = save_room(bv, 2 + bytes)) != 0) return rc;
    uint8_t *p = bv->buffer + bv->length;
    put16(p, tag);
    if (bytes == 4)
        put32(p + 2, static_cast<uint32_t>(v));
    else
        put64(p + 2, v);
    bv->length += 2 + bytes;
    return 0;
}

// Appends tag, 16-bit element count and raw bytes. The count is what goes into the field while
// bytes drives the copy, so the two must agree with the element size the loader assumes for this
// tag.
int save_var(bv_st *bv, uint16_t tag, const void *data, uint64_t count, uint64_t bytes)
{
    int rc = save_check(bv);
    if (rc) return rc;
    if (count > 0xFFFF) return fail(bv, RC_EMALFORMED);
    if ((rc = save_room(bv, 4 + bytes)) != 0) return rc;
    uint8_t *p = bv->buffer + bv->length;
    put16(p, tag);
    put16(p + 2, static_cast<uint16_t>(count));
    // An empty field may come with a null pointer, as bv_save_str(NULL) does, so memcpy is not
    // called for it.
    if (bytes) memcpy(p + 4, data, static_cast<size_t>(bytes));
    bv->length += static_cast<uint32_t>(4 + bytes);
    return 0;
}

// Applies before each load. As an unfinished socket record leaves RC_EAGAIN in error, its fields
// cannot be loaded until bv_read_record_sock has completed it.
int load_check(bv_st *bv)
{
    if (!bv || !(bv->flags & BV_READ)) return RC_EINVAL;
    if (bv->error) return bv->error;
    return 0;
}

// Yields 0 rather than a wrapped difference should the read position lie past the end.
inline uint64_t left(const bv_st *bv)
{
    return bv->read_pos <= bv->length ? uint64_t(bv->length) - bv->read_pos : 0;
}

// Takes the next field only if its tag is the expected one. A mismatch is stored as an error, so a
// reader has to ask for the types in the order they were saved, or step over fields with
// bv_load_skip_field.
int load_fixed(bv_st *bv, uint16_t tag, void *out, int bytes)
{
    if (!out) return RC_EINVAL;
    int rc = load_check(bv);
    if (rc) return rc;
    if (left(bv) < uint64_t(2 + bytes)) return fail(bv, RC_EMALFORMED);
    const uint8_t *p = bv->buffer + bv->read_pos;
    if (get16(p) != tag) return fail(bv, RC_EMALFORMED);
    if (bytes == 4) {
        // The value is decoded first and then copied as bits, which lets one routine fill integers
        // and floating-point numbers alike.
        uint32_t v = get32(p + 2);
        memcpy(out, &v, 4);
    } else {
        uint64_t v = get64(p + 2);
        memcpy(out, &v, 8);
    }
    bv->read_pos += 2 + bytes;
    return 0;
}

// Variable fields: elem = bytes per counted element. Returns 0 with *count
// and *data pointing into the payload, or the failure.
int load_var_head(bv_st *bv, uint16_t tag, int elem, uint32_t *count, const uint8_t **data)
{
    int rc = load_check(bv);
    if (rc) return rc;
    if (left(bv) < 4) return fail(bv, RC_EMALFORMED);
    const uint8_t *p = bv->buffer + bv->read_pos;
    if (get16(p) != tag) return fail(bv, RC_EMALFORMED);
    uint32_t n = get16(p + 2);
    // The subtraction cannot wrap because at least 4 bytes were confirmed above. The product is
    // 64-bit, so 65535 elements of 2 bytes are compared as 131070.
    if (left(bv) - 4 < uint64_t(n) * elem) return fail(bv, RC_EMALFORMED);
    *count = n;
    *data = p + 4;
    // The read position is not advanced here. Each caller moves it after its copy succeeded, so a
    // result buffer that is too small can be replaced and the load repeated.
    return 0;
}

// Uses the monotonic clock, so setting the system time neither shortens nor prolongs a send limit.
int64_t mono_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One clock serves every context; it is atomic so that replacing it does not race with a send that
// is reading it.
std::atomic<bv_clock_fn> g_clock{mono_ms};

int64_t now_ms() { return g_clock.load()(); }

}  // namespace

// Returns the clock in use until now, so that a caller can put it back. Null selects the monotonic
// clock again.
bv_clock_fn bv_set_clock(bv_clock_fn now_ms) { return g_clock.exchange(now_ms ? now_ms : mono_ms); }

// ---------------------------------------------------------------------------
// Saves

int bv_save_int32(bv_st *bv, int32_t v) { return save_fixed(bv, BV_TAG_INT32, static_cast<uint32_t>(v), 4); }
int bv_save_uint32(bv_st *bv, uint32_t v) { return save_fixed(bv, BV_TAG_UINT32, v, 4); }
int bv_save_int64(bv_st *bv, int64_t v) { return save_fixed(bv, BV_TAG_INT64, static_cast<uint64_t>(v), 8); }
int bv_save_uint64(bv_st *bv, uint64_t v) { return save_fixed(bv, BV_TAG_UINT64, v, 8); }

// The bit pattern travels as an integer, which keeps values such as NaN and negative zero
// unchanged.
int bv_save_float(bv_st *bv, float v)
{
    uint32_t u;
    memcpy(&u, &v, 4);
    return save_fixed(bv, BV_TAG_FLOAT, u, 4);
}

int bv_save_double(bv_st *bv, double v)
{
    uint64_t u;
    memcpy(&u, &v, 8);
    return save_fixed(bv, BV_TAG_DOUBLE, u, 8);
}

// The terminating NUL is counted, so "abc" is stored with count 4 and an empty string with count
// 1, while a null pointer has count 0 and stays distinguishable. With a 16-bit count the longest
// string has 65534 characters.
int bv_save_str(bv_st *bv, const char *s)
{
    uint64_t n = s ? uint64_t(strlen(s)) + 1 : 0;
    return save_var(bv, BV_TAG_STR, s, n, n);
}

// A null pointer or negative count is refused without storing an error, so the record built so far
// can still be continued.
int bv_save_bin(bv_st *bv, const void *data, int count)
{
    if (!data || count < 0) return bv && (bv->flags & BV_WRITE) ? RC_EINVAL : RC_EINVAL;
    return save_var(bv, BV_TAG_BIN, data, uint64_t(count), uint64_t(count));
}

// Does not go through save_var because each element has to be written low byte first. A null array
// is saved as an empty one; a negative count is refused without storing an error.
int bv_save_arr_uint16(bv_st *bv, const uint16_t *arr, int count)
{
    if (count < 0) return RC_EINVAL;
    if (!arr) count = 0;
    int rc = save_check(bv);
    if (rc) return rc;
    if (count > 0xFFFF) return fail(bv, RC_EMALFORMED);
    uint64_t bytes = uint64_t(count) * 2;
    if ((rc = save_room(bv, 4 + bytes)) != 0) return rc;
    uint8_t *p = bv->buffer + bv->length;
    put16(p, BV_TAG_ARR_U16);
    put16(p + 2, static_cast<uint16_t>(count));
    for (int i = 0; i < count; i++) put16(p + 4 + 2 * i, arr[i]);
    bv->length += static_cast<uint32_t>(4 + bytes);
    return 0;
}

// ---------------------------------------------------------------------------
// Loads

int bv_load_int32(bv_st *bv, int32_t *v) { return load_fixed(bv, BV_TAG_INT32, v, 4); }
int bv_load_uint32(bv_st *bv, uint32_t *v) { return load_fixed(bv, BV_TAG_UINT32, v, 4); }
int bv_load_float(bv_st *bv, float *v) { return load_fixed(bv, BV_TAG_FLOAT, v, 4); }
int bv_load_int64(bv_st *bv, int64_t *v) { return load_fixed(bv, BV_TAG_INT64, v, 8); }
int bv_load_uint64(bv_st *bv, uint64_t *v) { return load_fixed(bv, BV_TAG_UINT64, v, 8); }
int bv_load_double(bv_st *bv, double *v) { return load_fixed(bv, BV_TAG_DOUBLE, v, 8); }

// Copies into buf when both buf and size are given, otherwise returns a malloc'd string that the
// caller frees. A null string comes back as a null *out, or as an empty string in buf.
int bv_load_str(bv_st *bv, char *buf, char **out, int *size)
{
    bool caller = buf && size;
    if (!caller && !out) return RC_EINVAL;
    uint32_t n;
    const uint8_t *p;
    int rc = load_var_head(bv, BV_TAG_STR, 1, &n, &p);
    if (rc) return rc;
    // The stored bytes normally end in the NUL; a string from a peer that
    // lacks it gets one, so the result is always terminated.
    uint32_t chars = (n > 0 && p[n - 1] == 0) ? n - 1 : n;
    if (caller) {
        if (n == 0) {
            if (*size > 0) buf[0] = 0;
            *size = 0;
        } else {
            // The size reported for a short buffer includes the NUL, the one after success does
            // not. For "abc", a size of 3 gives RC_ESMALL and sets 4; a retry with 4 succeeds and
            // sets 3.
            if (*size < 0 || uint32_t(*size) < chars + 1) {
                *size = static_cast<int>(chars + 1);
                return RC_ESMALL;
            }
            memcpy(buf, p, chars);
            buf[chars] = 0;
            *size = static_cast<int>(chars);
        }
    } else if (n == 0) {
        *out = nullptr;
        if (size) *size = 0;
    } else {
        char *s = static_cast<char *>(malloc(chars + 1));
        if (!s) return fail(bv, RC_ENOMEM);
        memcpy(s, p, chars);
        s[chars] = 0;
        *out = s;
        if (size) *size = static_cast<int>(chars);
    }
    bv->read_pos += 4 + n;
    return 0;
}

// Follows the same two modes as bv_load_str. RC_ESMALL is not stored and leaves the field unread,
// so the call can be repeated with the size it reported.
int bv_load_bin(bv_st *bv, void *buf, void **out, int *size)
{
    bool caller = buf && size;
    if (!caller && !out) return RC_EINVAL;
    uint32_t n;
    const uint8_t *p;
    int rc = load_var_head(bv, BV_TAG_BIN, 1, &n, &p);
    if (rc) return rc;
    if (caller) {
        if (*size < 0 || uint32_t(*size) < n) {
            *size = static_cast<int>(n);
            return RC_ESMALL;
        }
        memcpy(buf, p, n);
        *size = static_cast<int>(n);
    } else {
        // An empty block still gets an allocation of one byte, so *out is never null after success
        // and is always the caller's to free.
        void *d = malloc(n ? n : 1);
        if (!d) return fail(bv, RC_ENOMEM);
        memcpy(d, p, n);
        *out = d;
        if (size) *size = static_cast<int>(n);
    }
    bv->read_pos += 4 + n;
    return 0;
}

// The count in and out is in elements, not bytes. In the allocating mode an empty array yields a
// null *out, unlike bv_load_bin.
int bv_load_arr_uint16(bv_st *bv, uint16_t *arr, uint16_t **out, int *count)
{
    bool caller = arr && count;
    if (!caller && !out) return RC_EINVAL;
    uint32_t n;
    const uint8_t *p;
    int rc = load_var_head(bv, BV_TAG_ARR_U16, 2, &n, &p);
    if (rc) return rc;
    uint16_t *dst = arr;
    if (caller) {
        if (*count < 0 || uint32_t(*count) < n) {
            *count = static_cast<int>(n);
            return RC_ESMALL;
        }
    } else if (n == 0) {
        dst = nullptr;
    } else {
        dst = static_cast<uint16_t *>(malloc(size_t(n) * 2));
        if (!dst) return fail(bv, RC_ENOMEM);
    }
    for (uint32_t i = 0; i < n; i++) dst[i] = get16(p + 2 * i);
    if (caller) {
        *count = static_cast<int>(n);
    } else {
        *out = dst;
        if (count) *count = static_cast<int>(n);
    }
    bv->read_pos += 4 + 2 * n;
    return 0;
}

// Steps over one field by working out its length from the tag, without decoding the value. An
// unknown tag is a stored error, because nothing in the field tells where the next one begins.
int bv_load_skip_field(bv_st *bv)
{
    int rc = load_check(bv);
    if (rc) return rc;
    if (left(bv) < 2) return fail(bv, RC_EMALFORMED);
    const uint8_t *p = bv->buffer + bv->read_pos;
    uint64_t size;
    switch (get16(p)) {
    case BV_TAG_INT32:
    case BV_TAG_UINT32:
    case BV_TAG_FLOAT:
        size = 6;
        break;
    case BV_TAG_INT64:
    case BV_TAG_UINT64:
    case BV_TAG_DOUBLE:
        size = 10;
        break;
    case BV_TAG_STR:
    case BV_TAG_BIN:
    case BV_TAG_ARR_U16:
        if (left(bv) < 4) return fail(bv, RC_EMALFORMED);
        // The count is in elements: three 16-bit values take 4 + 3 * 2 = 10 bytes, a string of
        // count 3 takes 7.
        size = 4 + uint64_t(get16(p + 2)) * (get16(p) == BV_TAG_ARR_U16 ? 2 : 1);
        break;
    default:
        return fail(bv, RC_EMALFORMED);
    }
    if (size > left(bv)) return fail(bv, RC_EMALFORMED);
    bv->read_pos += static_cast<uint32_t>(size);
    return 0;
}

// ---------------------------------------------------------------------------
// Socket records

namespace {

// One send that never waits: the bytes taken (0 when the socket is full),
// or -18 for a failure.
long send_now(bv_st *bv, const uint8_t *data, uint32_t n)
{
    ssize_t r;
    do {
        r = send(bv->sock, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r >= 0) return r;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : RC_EIO;
}

// The backlog's unsent bytes moved to the start of pending.
void backlog_compact(bv_st *bv)
{
    // Only the part already sent is dropped. The two ranges may overlap, hence memmove.
    if (bv->pending_sent == 0) return;
    uint32_t left = bv->pending_length - bv->pending_sent;
    if (left) memmove(bv->pending, bv->pending + bv->pending_sent, left);
    bv->pending_length = left;
    bv->pending_sent = 0;
}

// A record in a context that never waits: sent as far as the socket takes
// it, the rest kept behind what is already waiting.
int queue_record(bv_st *bv, const uint8_t *hdr, uint64_t total)
{
    // Older bytes have to leave first, or this record would overtake them in the stream. If the
    // socket is still full, sent stays 0 and the whole record joins the queue.
    int rc = bv_flush_sock(bv);
    if (rc != 0 && rc != RC_EAGAIN) return rc;
    uint32_t sent = 0;
    if (rc == 0) {
        // Nothing waits: straight to the socket.
        struct iovec iov[2] = {{const_cast<uint8_t *>(hdr), 10}, {bv->buffer, bv->length}};
        struct msghdr msg = {};
        msg.msg_iov = iov;
        msg.msg_iovlen = 2;
        ssize_t n;
        do {
            n = sendmsg(bv->sock, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(bv, RC_EIO);
        sent = n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    if (sent < total) {
        backlog_compact(bv);
        uint64_t keep = total - sent;
        // The limit counts only unsent bytes, as the queue was compacted just before. Exceeding it
        // is stored as RC_EIO, so no later record can follow one that was cut off.
        if (uint64_t(bv->pending_length) + keep > bv->backlog_limit) return fail(bv, RC_EIO);
        if (grow(&bv->pending, &bv->pending_capacity, bv->pending_length + keep) != 0) return fail(bv, RC_ENOMEM);
        uint8_t *dst = bv->pending + bv->pending_length;
        // The socket may have stopped inside the header or inside the payload. With 20 payload
        // bytes and 14 of 30 sent, the payload continues at offset 4 and 16 bytes are kept; with 6
        // sent, 4 header bytes and the whole payload are kept.
        if (sent < 10) {
            memcpy(dst, hdr + sent, 10 - sent);
            dst += 10 - sent;
            memcpy(dst, bv->buffer, bv->length);
        } else {
            memcpy(dst, bv->buffer + (sent - 10), total - sent);
        }
        bv->pending_length += static_cast<uint32_t>(keep);
    }
    // The record counts as written once its remainder is queued, so the buffer is free for the
    // next one although the peer may not have it yet.
    bv->length = 0;
    bv->count++;
    return 0;
}

}  // namespace

// Sends what waits in the backlog until it is empty or the socket is full. RC_EAGAIN is returned
// but not stored, so saving can go on and the flush is simply called again later.
int bv_flush_sock(bv_st *bv)
{
    if (!bv || !(bv->flags & BV_WRITE) || !(bv->flags & BV_SOCKET)) return RC_EINVAL;
    if (bv->error && bv->error != RC_EAGAIN) return bv->error;
    while (bv->pending_sent < bv->pending_length) {
        long n = send_now(bv, bv->pending + bv->pending_sent, bv->pending_length - bv->pending_sent);
        if (n < 0) return fail(bv, static_cast<int>(n));
        if (n == 0) return RC_EAGAIN;
        bv->pending_sent += static_cast<uint32_t>(n);
    }
    bv->pending_length = bv->pending_sent = 0;
    return 0;
}

// Reports unsent bytes only for contexts with a backlog limit, since the others use pending just
// as a working copy during one write.
uint32_t bv_backlog(const bv_st *bv)
{
    return bv && bv->backlog_limit ? bv->pending_length - bv->pending_sent : 0;
}

// Sends the buffer as one record behind a 10-byte header: magic, type, two zero bytes and payload
// length. BV_PARTIAL with a backlog limit queues what the socket refuses, BV_PARTIAL alone waits
// in bounded steps, and without it the send simply blocks. An empty buffer gives RC_ENOTAVAIL,
// which is not stored.
int bv_write_record_sock(bv_st *bv)
{
    if (!bv || !(bv->flags & BV_WRITE) || !(bv->flags & BV_SOCKET)) return RC_EINVAL;
    if (bv->error) return bv->error;
    if (bv->length == 0) return RC_ENOTAVAIL;
    if (bv->length > BV_MAX_RECORD) return fail(bv, RC_EMALFORMED);

    uint8_t hdr[10];
    put32(hdr, BV_SOCK_MAGIC);
    put16(hdr + 4, bv->rec_type);
    put16(hdr + 6, 0);
    put16(hdr + 8, static_cast<uint16_t>(bv->length));
    const uint64_t total = 10 + uint64_t(bv->length);
    const bool partial = (bv->flags & BV_PARTIAL) != 0;
    if (partial && bv->backlog_limit) return queue_record(bv, hdr, total);

    struct iovec iov[2] = {{hdr, 10}, {bv->buffer, bv->length}};
    struct msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    ssize_t n;
    do {
        n = sendmsg(bv->sock, &msg, MSG_NOSIGNAL | (partial ? MSG_DONTWAIT : 0));
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && uint64_t(n) == total) {
        bv->length = 0;
        bv->count++;
        return 0;
    }
    bool would_block = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    // Without BV_PARTIAL a short send is final and becomes an error. Only a partial context goes
    // on, starting from however many bytes were taken.
    if ((n < 0 && !would_block) || !partial) return fail(bv, RC_EIO);

    // Finish the record from a copy, one bounded wait at a time.
    if (grow(&bv->pending, &bv->pending_capacity, total) != 0) return fail(bv, RC_ENOMEM);
    memcpy(bv->pending, hdr, 10);
    memcpy(bv->pending + 10, bv->buffer, bv->length);
    bv->pending_length = static_cast<uint32_t>(total);
    bv->pending_sent = n > 0 ? static_cast<uint32_t>(n) : 0;
    const int wait = static_cast<int>(bv->send_timeout ? bv->send_timeout : 100);
    const int64_t limit = bv->send_limit ? bv->send_limit : BV_SEND_LIMIT_MS;
    const int64_t start = now_ms();
    while (bv->pending_sent < bv->pending_length) {
        // The stop flag and the elapsed time are checked before each attempt, so a peer that never
        // reads cannot hold the caller forever. Giving up is stored as an error because the peer
        // may have received part of a record.
        if ((bv->stop && *bv->stop) || now_ms() - start >= limit) return fail(bv, RC_EIO);
        int r = misc_sendw(bv->sock, bv->pending + bv->pending_sent,
                           static_cast<int>(bv->pending_length - bv->pending_sent), wait);
        if (r > 0) {
            bv->pending_sent += static_cast<uint32_t>(r);
            continue;
        }
        // A full socket or an interrupted attempt only leads to another round; the checks at the
        // top of the loop decide when to stop.
        if (r == RC_EAGAIN || r == 0) continue;
        if (r == RC_EIO && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        return fail(bv, r < 0 ? r : RC_EIO);
    }
    bv->pending_length = bv->pending_sent = 0;
    bv->length = 0;
    bv->count++;
    return 0;
}

namespace {

// One receive of up to `want` bytes. Returns the bytes received (0 for a
// receive that would block), or -18 for a failure or a closed peer.
long recv_some(bv_st *bv, uint8_t *dst, uint32_t want)
{
    const bool partial = (bv->flags & BV_PARTIAL) != 0;
    ssize_t n;
    do {
        n = recv(bv->sock, dst, want, partial ? MSG_DONTWAIT : MSG_WAITALL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Would-block is reported as 0 bytes, which stays distinct from a closed connection: there
        // recv itself returns 0, and that is turned into a failure below.
        if (partial && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return RC_EIO;
    }
    if (n == 0) return RC_EIO;  // the peer has closed the connection
    if (!partial && uint32_t(n) < want) return RC_EIO;
    return n;
}

}  // namespace

// Receives a record in two stages, header and then payload, and remembers in BV_RECEIVING,
// header_got and length how far it came. A partial context returns RC_EAGAIN until the record is
// complete and is called again when more data arrives. Each call makes at most one receive per
// stage.
int bv_read_record_sock(bv_st *bv)
{
    if (!bv || !(bv->flags & BV_READ) || !(bv->flags & BV_SOCKET)) return RC_EINVAL;
    // RC_EAGAIN left by the previous call is the normal state between pieces and must not stop
    // this one.
    if (bv->error && bv->error != RC_EAGAIN) return bv->error;

    if (!(bv->flags & BV_RECEIVING)) {
        // The header may arrive in pieces; it is gathered in `header`.
        if (bv->header_got >= 10) bv->header_got = 0;
        long n = recv_some(bv, bv->header + bv->header_got, 10 - bv->header_got);
        if (n < 0) {
            bv->header_got = 0;
            return fail(bv, static_cast<int>(n));
        }
        bv->header_got += static_cast<uint32_t>(n);
        if (bv->header_got < 10) {
            bv->error = RC_EAGAIN;
            return RC_EAGAIN;
        }
        // Only the counter is cleared. The header bytes stay, because later calls read the payload
        // length from them again.
        bv->header_got = 0;
        if (get32(bv->header) != BV_SOCK_MAGIC) return fail(bv, RC_EMALFORMED);
        bv->rec_type = get16(bv->header + 4);
        bv->length = 0;
        bv->read_pos = 0;
        uint32_t plen = get16(bv->header + 8);
        if (grow(&bv->buffer, &bv->capacity, plen ? plen : 1) != 0) return fail(bv, RC_ENOMEM);
        bv->flags |= BV_RECEIVING;
    }

    const uint32_t plen = get16(bv->header + 8);
    // An empty payload must skip the receive: asking for 0 bytes would return 0 and be taken for a
    // closed connection.
    if (bv->length < plen) {
        long n = recv_some(bv, bv->buffer + bv->length, plen - bv->length);
        if (n < 0) {
            bv->flags &= ~uint32_t(BV_RECEIVING);
            return fail(bv, static_cast<int>(n));
        }
        bv->length += static_cast<uint32_t>(n);
    }
    if (bv->length == plen) {
        bv->flags &= ~uint32_t(BV_RECEIVING);
        // Clears the RC_EAGAIN of earlier calls, which opens the record for the load functions.
        bv->error = 0;
        return 0;
    }
    bv->error = RC_EAGAIN;
    return RC_EAGAIN;
}

// ---------------------------------------------------------------------------
// Record files

namespace {

// Continues after short writes and interruptions; a write that takes nothing counts as failure, so
// the loop cannot spin.
bool write_all(int fd, const void *data, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads exactly n bytes or fails, also when the file ends early. It leaves the descriptor's own
// offset alone, which bv_read_record2 relies on.
bool pread_all(int fd, void *data, size_t n, uint64_t off)
{
    uint8_t *p = static_cast<uint8_t *>(data);
    while (n > 0) {
        ssize_t r = pread(fd, p, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        off += static_cast<uint64_t>(r);
    }
    return true;
}

// Descriptors become -1 because 0 is a valid one. Nothing is freed here, so a context that still
// owns buffers or a file has to be closed or freed before it is opened again.
void reset(bv_st *bv)
{
    memset(bv, 0, sizeof *bv);
    bv->fd = -1;
    bv->sock = -1;
}

}  // namespace

// Creates or empties the file and starts records at offset 16. Of the flags only BV_INDEXED is
// taken. The record type is zeroed here and written at closing, so it has to be set in between.
int bv_fopen_write2(bv_st *bv, const char *path, uint32_t flags)
{
    if (!bv || !path) return RC_EINVAL;
    reset(bv);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0) return RC_EIO;
    // Reserves the header, which bv_fclose2 fills in last. If that never happens, its data end
    // stays 0 and bv_fopen_read rejects the file.
    uint8_t zero[16] = {};
    if (!write_all(fd, zero, sizeof zero)) {
        close(fd);
        return RC_EIO;
    }
    bv->fd = fd;
    bv->flags = BV_WRITE | (flags & BV_INDEXED);
    bv->position = 16;
    return 0;
}

// Appends a 4-byte length and the payload. A first record of 20 bytes starts at 16 and moves the
// position to 16 + 4 + 20 = 40. Positions are 32-bit, so a record that would end beyond that range
// is refused.
int bv_write_record(bv_st *bv)
{
    if (!bv || !(bv->flags & BV_WRITE) || (bv->flags & BV_SOCKET) || bv->fd < 0) return RC_EINVAL;
    if (bv->error) return bv->error;
    if (bv->length == 0) return RC_ENOTAVAIL;
    const uint64_t end = uint64_t(bv->position) + 4 + bv->length;
    if (end > UINT32_MAX) return fail(bv, RC_EMALFORMED);
    if (bv->flags & BV_INDEXED) {
        if (bv->count == UINT32_MAX) return fail(bv, RC_EMALFORMED);
        if (bv->count >= bv->index_capacity) {
            // The index grows in steps of 10 up to 110 entries and then by 100. It is enlarged
            // before the write, so running out of memory leaves no record without an entry.
            uint64_t cap = uint64_t(bv->count) + (bv->count <= 100 ? 10 : 100);
            void *p = realloc(bv->index, static_cast<size_t>(cap) * sizeof(uint32_t));
            if (!p) return fail(bv, RC_ENOMEM);
            bv->index = static_cast<uint32_t *>(p);
            bv->index_capacity = static_cast<uint32_t>(cap);
        }
    }
    uint8_t prefix[4];
    put32(prefix, bv->length);
    struct iovec iov[2] = {{prefix, 4}, {bv->buffer, bv->length}};
    ssize_t w;
    do {
        w = writev(bv->fd, iov, 2);
    } while (w < 0 && errno == EINTR);
    // A short write is not resumed. The stored error stops further records and keeps bv_fclose2
    // from completing the header.
    if (w < 0 || uint64_t(w) != 4 + uint64_t(bv->length)) return fail(bv, RC_EIO);
    // The entry points at the length prefix, not at the payload, which is where bv_read_record2
    // starts reading.
    if (bv->flags & BV_INDEXED) bv->index[bv->count] = bv->position;
    bv->position = static_cast<uint32_t>(end);
    bv->length = 0;
    bv->count++;
    return 0;
}

// Completes a written file by appending the index and then filling in the header, and releases
// everything in either mode. If an error was stored earlier the completion is skipped and that
// error is not returned here, so the results of the writes matter too. Bit 0 of flags asks for
// fsync.
int bv_fclose2(bv_st *bv, int flags)
{
    if (!bv || bv->fd < 0 || bv->flags == 0) return RC_EINVAL;
    int rc = 0;
    if ((bv->flags & BV_WRITE) && bv->error == 0) {
        struct stat st;
        if (fstat(bv->fd, &st) != 0 || st.st_size < 16 || uint64_t(st.st_size) > UINT32_MAX) {
            rc = RC_EIO;
        } else {
            // The size before the index is appended is where the records end. Readers use it both
            // as the limit for records and as the start of the index.
            const uint32_t data_end = static_cast<uint32_t>(st.st_size);
            const bool indexed = (bv->flags & BV_INDEXED) != 0;
            if (indexed && bv->count > 0 && (!bv->index || bv->count > bv->index_capacity)) {
                rc = RC_EMALFORMED;
            } else if (indexed && uint64_t(data_end) + 4 * uint64_t(bv->count) > UINT32_MAX) {
                rc = RC_EMALFORMED;
            }
            if (rc == 0 && indexed && bv->count > 0) {
                uint8_t *idx = static_cast<uint8_t *>(malloc(size_t(bv->count) * 4));
                if (!idx) {
                    rc = RC_ENOMEM;
                } else {
                    for (uint32_t i = 0; i < bv->count; i++) put32(idx + 4 * i, bv->index[i]);
                    if (lseek(bv->fd, 0, SEEK_END) < 0 || !write_all(bv->fd, idx, size_t(bv->count) * 4))
                        rc = RC_EIO;
                    free(idx);
                }
            }
            // The header is written only once the index is in place, so a failed index leaves the
            // zero header and the file is not accepted by bv_fopen_read.
            if (rc == 0) {
                uint8_t hdr[16];
                put32(hdr, indexed ? BV_FILE_MAGIC_INDEXED : BV_FILE_MAGIC);
                put16(hdr + 4, bv->rec_type);
                put16(hdr + 6, 0);
                put32(hdr + 8, bv->count);
                put32(hdr + 12, data_end);
                if (pwrite(bv->fd, hdr, 16, 0) != 16) rc = RC_EIO;
            }
            if (rc == 0 && (flags & 1) && fsync(bv->fd) != 0) rc = RC_EIO;
        }
    }
    // A failing close can be the first sign of lost data, so it is reported for a writer unless an
    // earlier failure already is.
    if (close(bv->fd) != 0 && rc == 0 && (bv->flags & BV_WRITE) && bv->error == 0) rc = RC_EIO;
    free(bv->buffer);
    free(bv->pending);
    free(bv->index);
    reset(bv);
    return rc;
}

// Checks header, size and index before the context takes over the descriptor. A file that cannot
// be opened gives RC_ENOTAVAIL, a short or unreadable one RC_EIO, and contradictory contents
// RC_EMALFORMED.
int bv_fopen_read(bv_st *bv, const char *path)
{
    if (!bv || !path) return RC_EINVAL;
    reset(bv);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return RC_ENOTAVAIL;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return RC_ENOTAVAIL;
    }
    uint8_t hdr[16];
    if (st.st_size < 16 || !pread_all(fd, hdr, 16, 0)) {
        close(fd);
        return RC_EIO;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint32_t magic = get32(hdr);
    const uint32_t count = get32(hdr + 8);
    const uint32_t data_end = get32(hdr + 12);
    uint32_t flags = BV_READ;
    uint64_t want;
    if (magic == BV_FILE_MAGIC) {
        want = data_end;
    } else if (magic == BV_FILE_MAGIC_U16) {
        want = data_end;
        flags |= BV_U16LEN;
    } else if (magic == BV_FILE_MAGIC_INDEXED) {
        want = uint64_t(data_end) + 4 * uint64_t(count);
        flags |= BV_INDEXED;
    } else {
        close(fd);
        return RC_EMALFORMED;
    }
    // The size has to match exactly: records ending at 40 with one index entry need a file of 44
    // bytes. This also ties count to the real file size before it is used for an allocation.
    if (data_end < 16 || size != want) {
        close(fd);
        return RC_EMALFORMED;
    }
    uint32_t *index = nullptr;
    if ((flags & BV_INDEXED) && count > 0) {
        uint8_t *raw = static_cast<uint8_t *>(malloc(size_t(count) * 4));
        index = static_cast<uint32_t *>(malloc(size_t(count) * sizeof(uint32_t)));
        if (!raw || !index) {
            free(raw);
            free(index);
            close(fd);
            return RC_ENOMEM;
        }
        if (!pread_all(fd, raw, size_t(count) * 4, data_end)) {
            free(raw);
            free(index);
            close(fd);
            return RC_EIO;
        }
        bool ok = true;
        for (uint32_t i = 0; i < count; i++) {
            index[i] = get32(raw + 4 * i);
            // Entries must point between the header and the end of the records. One bad entry
            // rejects the whole file.
            if (index[i] < 16 || index[i] >= data_end) ok = false;
        }
        free(raw);
        if (!ok) {
            free(index);
            close(fd);
            return RC_EMALFORMED;
        }
    }
    if (lseek(fd, 16, SEEK_SET) != 16) {
        free(index);
        close(fd);
        return RC_EIO;
    }
    bv->fd = fd;
    bv->flags = flags;
    bv->rec_type = get16(hdr + 4);
    bv->data_end = data_end;
    bv->position = 16;
    bv->count = count;
    bv->index = index;
    bv->index_capacity = index ? count : 0;
    return 0;
}

// A negative n reads the record at the current position, any other n looks it up in the index.
// Either way the position moves behind the record, so after reading record 5 a call with -1
// continues with what follows it. The end of the records is reported as RC_EMALFORMED and stored,
// like damage.
int bv_read_record2(bv_st *bv, int n)
{
    if (!bv || !(bv->flags & BV_READ) || (bv->flags & BV_SOCKET) || bv->fd < 0) return RC_EINVAL;
    if (bv->error) return bv->error;
    uint64_t at = bv->position;
    int rc = 0;
    if (n >= 0) {
        if (!(bv->flags & BV_INDEXED) || !bv->index || uint32_t(n) >= bv->count ||
            uint32_t(n) >= bv->index_capacity)
            rc = RC_EMALFORMED;
        else
            at = bv->index[n];
    }
    // Files with the U16 magic have 2-byte lengths, the other two kinds 4-byte ones.
    const uint64_t prefix = (bv->flags & BV_U16LEN) ? 2 : 4;
    uint64_t len = 0;
    if (rc == 0 && at + prefix > bv->data_end) rc = RC_EMALFORMED;  // end of records
    if (rc == 0) {
        uint8_t p[4];
        if (!pread_all(bv->fd, p, static_cast<size_t>(prefix), at))
            rc = RC_EIO;
        else
            len = prefix == 2 ? get16(p) : get32(p);
    }
    // Compared in 64 bits against the end of the records, so a wrong length can neither wrap nor
    // run into the index.
    if (rc == 0 && at + prefix + len > bv->data_end) rc = RC_EMALFORMED;
    if (rc == 0) {
        bv->length = 0;
        bv->read_pos = 0;
        if (grow(&bv->buffer, &bv->capacity, len ? len : 1) != 0)
            rc = RC_ENOMEM;
        else if (len && !pread_all(bv->fd, bv->buffer, static_cast<size_t>(len), at + prefix))
            rc = RC_EIO;
    }
    if (rc != 0) {
        // The position was not changed, and the descriptor's offset is brought back in line with
        // it.
        lseek(bv->fd, bv->position, SEEK_SET);
        return fail(bv, rc);
    }
    bv->length = static_cast<uint32_t>(len);
    bv->position = static_cast<uint32_t>(at + prefix + len);
    lseek(bv->fd, bv->position, SEEK_SET);
    return 0;
}

// Moves the position for the next sequential read. The offset is not compared with record
// boundaries, so it should come from bv_ftell or the index. A stored error is not cleared.
int bv_fseek(bv_st *bv, uint32_t offset)
{
    if (!bv || bv->fd < 0) return RC_EINVAL;
    if (lseek(bv->fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) return RC_EINVAL;
    bv->position = offset;
    return 0;
}

long bv_ftell(const bv_st *bv) { return bv ? static_cast<long>(bv->position) : -1; }

// Releases the memory but closes neither fd nor sock; a file context is ended with bv_fclose2
// instead. The cleared flags make the save, load and record calls refuse the context afterwards.
int bv_free(bv_st *bv)
{
    if (!bv) return RC_EINVAL;
    free(bv->buffer);
    free(bv->pending);
    free(bv->index);
    memset(bv, 0, sizeof *bv);
    return 0;
}
