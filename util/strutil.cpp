#include "util/strutil.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "util/rc_err.h"

namespace {

inline int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline int upper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }

inline int hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Compares n characters of a and b (both known to hold them).
bool same(const char *a, const char *b, size_t n, bool nocase)
{
    if (!nocase) return memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; i++)
        if (lower(uc(a[i])) != lower(uc(b[i]))) return false;
    return true;
}

// Shared search of misc_strstr and relatives; haylen < 0: no haystack limit.
char *find(const char *hay, const char *needle, long haylen, int n, bool nocase)
{
    if (!hay || !needle) return nullptr;
    size_t nl = strlen(needle);
    if (n > 0 && nl > static_cast<size_t>(n) + 1) nl = static_cast<size_t>(n) + 1;
    if (nl == 0) return const_cast<char *>(hay);
    size_t hl = haylen < 0 ? strlen(hay) : misc_strnlen(hay, static_cast<size_t>(haylen));
    if (hl < nl) return nullptr;
    for (size_t i = 0; i + nl <= hl; i++)
        if (same(hay + i, needle, nl, nocase)) return const_cast<char *>(hay + i);
    return nullptr;
}

int maxcmp(const char *a, const char *b, int maxa, int maxb, bool nocase)
{
    if (!a || !b) return -1;
    size_t la = maxa > 0 ? misc_strnlen(a, static_cast<size_t>(maxa)) : strlen(a);
    size_t lb = maxb > 0 ? misc_strnlen(b, static_cast<size_t>(maxb)) : strlen(b);
    for (size_t i = 0;; i++) {
        int ca = i < la ? uc(a[i]) : 0;
        int cb = i < lb ? uc(b[i]) : 0;
        if (nocase) {
            ca = lower(ca);
            cb = lower(cb);
        }
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

// Growth of the 16-bit text buffers: capacity + 2 x text length + 1, at most
// 65535 bytes; -1 when even that cannot hold `need` bytes or memory is short.
int grow16(data_buf_st *b, size_t textlen, size_t need)
{
    size_t ncap = static_cast<size_t>(b->cap) + 2 * textlen + 1;
    if (ncap > 65535) ncap = 65535;
    if (need > ncap) return -1;
    uint8_t *p = static_cast<uint8_t *>(realloc(b->data, ncap));
    if (!p) return -1;
    b->data = p;
    b->cap = static_cast<uint16_t>(ncap);
    return 0;
}

// Growth of the 32-bit text buffers: capacity + 2 x text length + 1; -1 when
// that passes 32 bits or memory is short.
int grow32(data_buf32_st *b, size_t textlen, size_t)
{
    size_t ncap = static_cast<size_t>(b->cap) + 2 * textlen + 1;
    uint8_t *p = ncap > UINT32_MAX ? nullptr : static_cast<uint8_t *>(realloc(b->data, ncap));
    if (!p) return -1;
    b->data = p;
    b->cap = static_cast<uint32_t>(ncap);
    return 0;
}

// printf text appended to a growable buffer (misc_asprintf and
// misc_asprintf32); grow(b, textlen, need) makes the buffer hold need bytes or
// fails. On failure the buffer keeps its former text.
template <class Buf>
int vappend(Buf *b, const char *fmt, va_list ap, int (*grow)(Buf *, size_t, size_t))
{
    va_list ap2;
    va_copy(ap2, ap);
    size_t room = b->data && b->cap > b->len ? b->cap - b->len : 0;
    char dummy[1];
    char *dst = room ? reinterpret_cast<char *>(b->data) + b->len : dummy;
    int n = vsnprintf(dst, room ? room : 1, fmt, ap);
    if (n < 0) {
        va_end(ap2);
        return -1;
    }
    if (static_cast<size_t>(n) + 1 > room) {
        if (grow(b, static_cast<size_t>(n), static_cast<size_t>(b->len) + n + 1)) {
            if (b->data && b->cap > b->len) b->data[b->len] = 0;  // undo a partial append
            va_end(ap2);
            return -1;
        }
        vsnprintf(reinterpret_cast<char *>(b->data) + b->len, b->cap - b->len, fmt, ap2);
    }
    va_end(ap2);
    b->len = static_cast<decltype(b->len)>(b->len + n);
    return n;
}

} // namespace

// ---- functions the system relies on ---------------------------------------

char *misc_chomp(char *s, int mode)
{
    if (!s) return s;
    size_t n = strlen(s);
    while (n > 0) {
        char c = s[n - 1];
        bool cut = mode == 0 ? (c == '\r' || c == '\n') : (c == '\t' || c == '\n' || c == '\r' || c == ' ');
        if (!cut) break;
        s[--n] = 0;
    }
    return s;
}

char *misc_rmlsp(char *s)
{
    if (!s) return s;
    size_t i = 0;
    while (s[i] == ' ' || s[i] == '\t') i++;
    if (i) memmove(s, s + i, strlen(s + i) + 1);
    return s;
}

int misc_strcasebegins(const char *s, const char *prefix)
{
    if (!s || !prefix) return -1;
    size_t pl = strlen(prefix);
    if (pl == 0 || !*s) return 0;
    for (size_t i = 0; i < pl; i++) {
        if (!s[i]) return 0;  // string shorter than the prefix
        if (lower(uc(s[i])) != lower(uc(prefix[i]))) return 0;
    }
    return pl > INT_MAX ? INT_MAX : static_cast<int>(pl);
}

int misc_strends(const char *s, const char *suffix, int nocase)
{
    if (!s || !suffix) return -1;
    size_t sl = strlen(s), xl = strlen(suffix);
    if (sl < xl) return -1;
    return same(s + sl - xl, suffix, xl, nocase != 0) ? 0 : 1;
}

int misc_strends_m(const char *s, const char *const *suffixes, int nocase)
{
    if (!s) return -1;
    if (!suffixes || !suffixes[0]) return 0;
    for (size_t i = 0; suffixes[i]; i++)
        if (misc_strends(s, suffixes[i], nocase) == 0) return 0;
    return -1;
}

char *misc_strstr(const char *hay, const char *needle, int n) { return find(hay, needle, -1, n, false); }

int misc_strgets(const char **cursor, char *buf, int size)
{
    if (!cursor || !buf || size < 1) return -1;
    const char *p = *cursor;
    buf[0] = 0;
    if (!p) return 0;
    if (!*p) {
        *cursor = nullptr;
        return 0;
    }
    int i = 0;
    while (i < size - 1 && p[i]) {
        buf[i] = p[i];
        i++;
        if (p[i - 1] == '\n') break;
    }
    buf[i] = 0;
    *cursor = p[i] ? p + i : nullptr;
    return i;
}

char **misc_addstrlist(char **list, char *s, int *count)
{
    if (!s) return list;
    size_t n = 0;
    if (count && *count >= 0) {
        n = static_cast<size_t>(*count);
    } else if (list) {
        while (list[n]) n++;
    }
    if (!list) n = 0;
    char **nl = static_cast<char **>(realloc(list, (n + 2) * sizeof(char *)));
    if (!nl) return list;
    nl[n] = s;
    nl[n + 1] = nullptr;
    if (count) *count = static_cast<int>(n + 1);
    return nl;
}

int misc_freestrlist(char **list)
{
    if (!list) return -1;
    for (size_t i = 0; list[i]; i++) free(list[i]);
    free(list);
    return 0;
}

int misc_sendw(int sock, const void *data, int len, int timeout_ms)
{
    if (!data || sock < 0 || len < 0) return RC_EINVAL;
    if (timeout_ms < 0) timeout_ms = 0;
    // poll() has no descriptor limit (select() corrupts memory at 1024 and above).
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int left = timeout_ms;
    for (;;) {
        struct pollfd pfd;
        pfd.fd = sock;
        pfd.events = POLLOUT;
        pfd.revents = 0;
        int rc = poll(&pfd, 1, left);
        if (rc == 0) return RC_EAGAIN;
        if (rc < 0) {
            if (errno != EINTR) return RC_EIO;
            struct timespec t1;
            clock_gettime(CLOCK_MONOTONIC, &t1);
            long el = (t1.tv_sec - t0.tv_sec) * 1000L + (t1.tv_nsec - t0.tv_nsec) / 1000000L;
            if (el >= timeout_ms) return RC_EAGAIN;
            left = timeout_ms - static_cast<int>(el);
            continue;
        }
        if (pfd.revents & POLLNVAL) return RC_EIO;
        break;
    }
    // A peer that went away must not end the process with SIGPIPE.
    ssize_t n;
    do {
        n = send(sock, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? RC_EAGAIN : RC_EIO;
    return static_cast<int>(n);
}

char *net_bin2hex(const uint8_t *bytes, int len, char *out)
{
    static const char digits[] = "0123456789ABCDEF";
    if (!bytes || len < 0) return nullptr;
    char *o = out;
    if (!o) {
        o = static_cast<char *>(malloc(2 * static_cast<size_t>(len) + 1));
        if (!o) return nullptr;
    }
    for (int i = 0; i < len; i++) {
        o[2 * i] = digits[bytes[i] >> 4];
        o[2 * i + 1] = digits[bytes[i] & 15];
    }
    o[2 * static_cast<size_t>(len)] = 0;
    return o;
}

uint8_t *net_hex2bin(const char *text, int len, uint8_t *out, int *size)
{
    if (!text) return nullptr;
    // An output buffer comes with its size; writing without a bound is refused.
    if (out && !size) return nullptr;
    size_t L;
    if (len <= 0) {
        L = strlen(text);
    } else {
        L = misc_strnlen(text, static_cast<size_t>(len));
        if (L < static_cast<size_t>(len)) return nullptr;  // a NUL inside the text
    }

    size_t group, count;
    int form;
    if (L > 3 && text[0] == '\\' && (text[1] == 'x' || text[1] == 'X')) {
        form = 1;
        group = 4;
        if (L % 4) return nullptr;
        count = L / 4;
    } else if (L >= 3 && text[2] == ':') {
        form = 2;
        group = 3;
        if ((L + 1) % 3) return nullptr;
        count = (L + 1) / 3;
    } else {
        form = 3;
        group = 2;
        if (L % 2) return nullptr;
        count = L / 2;
    }
    if (count > static_cast<size_t>(INT_MAX)) return nullptr;

    uint8_t *o = out;
    if (o) {
        if (*size < 0 || count > static_cast<size_t>(*size)) return nullptr;
    } else {
        o = static_cast<uint8_t *>(malloc(count ? count : 1));
        if (!o) return nullptr;
    }
    for (size_t i = 0; i < count; i++) {
        const char *g = text + i * group;
        const char *d = g;
        if (form == 1) {
            if (g[0] != '\\' || (g[1] != 'x' && g[1] != 'X')) goto bad;
            d = g + 2;
        } else if (form == 2 && i + 1 < count && g[2] != ':') {
            goto bad;
        }
        int hi = hexval(d[0]);
        int lo = hi < 0 ? -1 : hexval(d[1]);
        if (lo < 0) goto bad;
        o[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (size) *size = static_cast<int>(count);
    return o;
bad:
    if (o != out) free(o);
    return nullptr;
}

int net_num2str(int v, char *buf)
{
    if (!buf) return -1;
    char tmp[12];
    unsigned int u = v < 0 ? 0u - static_cast<unsigned int>(v) : static_cast<unsigned int>(v);
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    int o = 0;
    if (v < 0) buf[o++] = '-';
    while (n) buf[o++] = tmp[--n];
    buf[o] = 0;
    return o;
}

// ---- further helpers -------------------------------------------------------

char *misc_strcasestr(const char *hay, const char *needle, int n) { return find(hay, needle, -1, n, true); }

char *misc_strnstr(const char *hay, const char *needle, int haylen, int n)
{
    return find(hay, needle, haylen < 0 ? 0 : haylen, n, false);
}

char *misc_strncasestr(const char *hay, const char *needle, int haylen, int n)
{
    return find(hay, needle, haylen < 0 ? 0 : haylen, n, true);
}

void *misc_memmem(const void *hay, size_t haylen, const void *needle, size_t needlelen)
{
    if (!hay || !needle) return nullptr;
    if (needlelen == 0) return const_cast<void *>(hay);
    if (needlelen > haylen) return nullptr;
    const uint8_t *h = static_cast<const uint8_t *>(hay);
    for (size_t i = 0; i + needlelen <= haylen; i++)
        if (memcmp(h + i, needle, needlelen) == 0) return const_cast<uint8_t *>(h + i);
    return nullptr;
}

int misc_strcmp0(const char *a, const char *b)
{
    if (!a || !b) return a == b ? 0 : (!a ? -1 : 1);
    return strcmp(a, b);
}

int misc_strcasecmp0(const char *a, const char *b)
{
    if (!a || !b) return a == b ? 0 : (!a ? -1 : 1);
    return maxcmp(a, b, 0, 0, true);
}

int misc_strmaxcmp(const char *a, const char *b, int maxa, int maxb) { return maxcmp(a, b, maxa, maxb, false); }

int misc_strmaxcasecmp(const char *a, const char *b, int maxa, int maxb) { return maxcmp(a, b, maxa, maxb, true); }

size_t misc_strnlen(const char *s, size_t n)
{
    if (!s) return 0;
    size_t i = 0;
    while (i < n && s[i]) i++;
    return i;
}

size_t misc_utf8len(const char *s, size_t n)
{
    if (!s || n == 0) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    unsigned char c = p[0];
    size_t len;
    uint32_t min;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) len = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, min = 0x10000;
    else return 0;
    if (len > n) return 0;
    uint32_t cp = c & (0x7F >> len);
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

static int conv_case(const char *src, char *dst, int n, bool up)
{
    if (!src) return -1;
    if (!dst) dst = const_cast<char *>(src);
    for (int i = 0; i < n; i++) {
        int c = uc(src[i]);
        dst[i] = static_cast<char>(up ? upper(c) : lower(c));
        if (!c) break;  // the NUL is copied only when the source is shorter
    }
    return 0;
}

int misc_strntolower(const char *src, char *dst, int n) { return conv_case(src, dst, n, false); }
int misc_strntoupper(const char *src, char *dst, int n) { return conv_case(src, dst, n, true); }

char *misc_index(const char *s, int c)
{
    if (!s) return nullptr;
    char ch = static_cast<char>(c);
    for (;; s++) {
        if (*s == ch) return const_cast<char *>(s);
        if (!*s) return nullptr;
    }
}

long misc_antol(const char *text, int n)
{
    if (!text || n <= 0) return 0;
    int i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
    bool neg = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    long v = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; i++) {
        int d = text[i] - '0';
        if (v > (LONG_MAX - d) / 10) return neg ? LONG_MIN : LONG_MAX;
        v = v * 10 + d;
    }
    return neg ? -v : v;
}

int misc_numsuffix(const char *base, const char *name, int nocase)
{
    if (!base || !name) return 0;
    size_t bl = strlen(base);
    if (strlen(name) < bl || !same(name, base, bl, nocase != 0)) return 0;
    const char *p = name + bl;
    if (!*p) return 1;
    if (*p != '-' || !p[1]) return 0;
    long k = 0;
    for (p++; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        k = k * 10 + (*p - '0');
        if (k >= INT_MAX) return 0;
    }
    return static_cast<int>(k) + 1;
}

int misc_stragets(data_buf_st *cur, char *buf, int size, int stop)
{
    if (!cur || !buf || size < 1) return -1;
    int n = 0;
    if (cur->data) {
        while (n < size - 1 && cur->pos < cur->len) {
            char c = static_cast<char>(cur->data[cur->pos++]);
            buf[n++] = c;
            if (c == static_cast<char>(stop)) break;
        }
    }
    buf[n] = 0;
    return n;
}

int misc_asprintf(data_buf_st *b, const char *fmt, ...)
{
    if (!b || !fmt) return -1;
    va_list ap;
    va_start(ap, fmt);
    int n = vappend(b, fmt, ap, grow16);
    va_end(ap);
    return n;
}

int misc_asprintf32(data_buf32_st *b, const char *fmt, ...)
{
    if (!b || !fmt) return -1;
    va_list ap;
    va_start(ap, fmt);
    int n = vappend(b, fmt, ap, grow32);
    va_end(ap);
    return n;
}

int misc_astrncpy(data_buf_st *b, const char *src, int n)
{
    if (!b || !src) return -1;
    size_t cnt = n < 0 ? strlen(src) : misc_strnlen(src, static_cast<size_t>(n));
    size_t need = static_cast<size_t>(b->len) + cnt + 1;
    if (!b->data || need > b->cap) {
        if (grow16(b, cnt, need)) return -1;
    }
    memcpy(b->data + b->len, src, cnt);
    b->len = static_cast<uint16_t>(b->len + cnt);
    b->data[b->len] = 0;
    return n;
}

char *misc_msprintf(const char *fmt, ...)
{
    if (!fmt) return nullptr;
    char buf[256];
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);  // the long text is formatted a second time
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    char *r = nullptr;
    if (n >= 0) {
        r = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (r) {
            if (static_cast<size_t>(n) < sizeof buf)
                memcpy(r, buf, static_cast<size_t>(n) + 1);
            else
                vsnprintf(r, static_cast<size_t>(n) + 1, fmt, ap2);
        }
    }
    va_end(ap2);
    return r;
}

void *misc_memxor(void *dst, const void *src, size_t n)
{
    if (!dst || !src) return dst;
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    for (size_t i = 0; i < n; i++) d[i] ^= s[i];
    return dst;
}

int memisset(const void *a, const void *b, size_t n)
{
    if (!a || !b) return 0;
    const uint8_t *x = static_cast<const uint8_t *>(a);
    const uint8_t *y = static_cast<const uint8_t *>(b);
    for (size_t i = 0; i < n; i++)
        if (x[i] & y[i]) return 1;
    return 0;
}

int net_num2hexstr(unsigned int v, char *buf)
{
    static const char digits[] = "0123456789ABCDEF";
    if (!buf) return -1;
    char tmp[16];
    int n = 0;
    do {
        tmp[n++] = digits[v & 15];
        v >>= 4;
    } while (v);
    int o = 0;
    while (n) buf[o++] = tmp[--n];
    buf[o] = 0;
    return o;
}

uint16_t bswap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }
uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }

float bswapf(float v)
{
    uint32_t u;
    memcpy(&u, &v, sizeof u);
    u = bswap32(u);
    memcpy(&v, &u, sizeof v);
    return v;
}

double bswapd(double v)
{
    uint64_t u;
    memcpy(&u, &v, sizeof u);
    u = bswap64(u);
    memcpy(&v, &u, sizeof v);
    return v;
}
