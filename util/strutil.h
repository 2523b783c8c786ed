// Plain C-string, memory, hexadecimal, number-to-text and byte-order helpers,
// and the bounded socket send.
//
// Strings are NUL-terminated 8-bit text; "without regard to case" folds the
// ASCII letters a-z / A-Z only, whatever the process locale.
#pragma once
#include <cstddef>
#include <cstdint>

// A byte buffer with 16-bit sizes: `len` bytes used (a text payload is
// followed by a NUL that `len` does not count), read position `pos`, `cap`
// bytes allocated. Used as event payload, receive buffer and growable text.
struct data_buf_st {
    uint8_t *data;
    uint16_t len;
    uint16_t pos;
    uint16_t cap;
};

// The same with 32-bit sizes (for misc_asprintf32).
struct data_buf32_st {
    uint8_t *data;
    uint32_t len;
    uint32_t pos;
    uint32_t cap;
};

// ---- functions the system relies on ---------------------------------------

// Cuts the trailing run of CR/LF (mode 0) or of tab/LF/CR/blank (other modes).
char *misc_chomp(char *s, int mode);
// Removes leading blanks and tabs in place.
char *misc_rmlsp(char *s);
// Length of prefix when s begins with it (no case), 0 when not or when either
// is empty, -1 for NULL.
int misc_strcasebegins(const char *s, const char *prefix);
// 0 when s ends with suffix, non-zero when not, -1 when s is shorter or NULL.
int misc_strends(const char *s, const char *suffix, int nocase);
// 0 when s ends with one of the NULL-terminated suffixes (or the list is
// empty), -1 otherwise.
int misc_strends_m(const char *s, const char *const *suffixes, int nocase);
// First occurrence of needle: n = 0 the whole needle, else its first
// character and at most n further ones. Empty needle: the haystack.
char *misc_strstr(const char *hay, const char *needle, int n);
// Copies the next line (through its LF, at most size - 1 characters) and
// advances the cursor (NULL when nothing follows). Characters copied, 0 at
// the end, -1 for NULL arguments.
int misc_strgets(const char **cursor, char *buf, int size);
// Appends the pointer s to a NULL-terminated list (count in/out optional).
char **misc_addstrlist(char **list, char *s, int *count);
// Frees every string of the list and the list.
int misc_freestrlist(char **list);
// Waits up to timeout_ms for the socket to take data, then sends once.
// Bytes sent, -4 time-out, -18 wait or send failed, -1 bad argument.
int misc_sendw(int sock, const void *data, int len, int timeout_ms);
// Upper-case hex text of len bytes into out (2 x len + 1 bytes) or into a new
// buffer when out is NULL.
char *net_bin2hex(const uint8_t *bytes, int len, char *out);
// Bytes from hex text "0A0B", "0A:0B" or "\x0A\x0B" (len <= 0: strlen).
// With out, *size is its capacity on entry (out without size fails); the byte
// count is stored through size. A new buffer is returned when out is NULL.
uint8_t *net_hex2bin(const char *text, int len, uint8_t *out, int *size);
// Decimal text of v; returns its length (buf needs 12 bytes).
int net_num2str(int v, char *buf);

// ---- further helpers -------------------------------------------------------

char *misc_strcasestr(const char *hay, const char *needle, int n);
char *misc_strnstr(const char *hay, const char *needle, int haylen, int n);
char *misc_strncasestr(const char *hay, const char *needle, int haylen, int n);
void *misc_memmem(const void *hay, size_t haylen, const void *needle, size_t needlelen);
int misc_strcmp0(const char *a, const char *b);
int misc_strcasecmp0(const char *a, const char *b);
// Compares a and b each cut at its own maximum (<= 0: no limit); a string
// that is a prefix of the other compares lower, as with strcmp.
int misc_strmaxcmp(const char *a, const char *b, int maxa, int maxb);
int misc_strmaxcasecmp(const char *a, const char *b, int maxa, int maxb);
size_t misc_strnlen(const char *s, size_t n);
// Bytes of the well-formed UTF-8 character at s (1 to 4, at most n), 0 when
// the bytes there are no such character (an overlong form, a surrogate, a
// stray continuation byte, a character cut by n).
size_t misc_utf8len(const char *s, size_t n);
int misc_strntolower(const char *src, char *dst, int n);
int misc_strntoupper(const char *src, char *dst, int n);
char *misc_index(const char *s, int c);
long misc_antol(const char *text, int n);
int misc_numsuffix(const char *base, const char *name, int nocase);
int misc_stragets(data_buf_st *cur, char *buf, int size, int stop);
int misc_asprintf(data_buf_st *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int misc_asprintf32(data_buf32_st *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int misc_astrncpy(data_buf_st *buf, const char *src, int n);
char *misc_msprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void *misc_memxor(void *dst, const void *src, size_t n);
int memisset(const void *a, const void *b, size_t n);
int net_num2hexstr(unsigned int v, char *buf);

uint16_t bswap16(uint16_t v);
uint32_t bswap32(uint32_t v);
uint64_t bswap64(uint64_t v);
float bswapf(float v);
double bswapd(double v);
