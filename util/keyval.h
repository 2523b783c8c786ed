// Key/value lists held in memory and stored as text files of "key: value"
// lines (the odometer file), and a splitter of a command line into words.
#pragma once
#include <cstdint>
#include <cstdio>

struct keyval_entry_st {
    char *key;     // NULL: the entry is skipped by searches and by the writer
    char *value;   // may be NULL (a copy that failed while loading)
    uint8_t owner; // bit 0: the list owns key; bit 1: the list owns value
};

struct keyval_st {
    keyval_entry_st *entries; // file order, owned; NULL when empty
    int32_t count;            // entries in use
};

enum {
    KV_OWN_KEY = 1,
    KV_OWN_VALUE = 2,
};

// Lookup flags: bit 0 compares keys without regard to (ASCII) case, bit 1
// (get only) hands out a copy the caller frees.
enum {
    KV_NOCASE = 1,
    KV_COPY = 2,
};

// Longest line of the file format; longer lines are read in pieces of this size.
enum { KV_LINE_MAX = 255 };

// Replaces the list with the entries of the file. 0; -12 when the file cannot
// be opened (list unchanged); -9 when the array cannot grow (entries read so
// far stay); -18 when reading fails (the entries read so far stay); -1 for a
// NULL argument.
int kv_load(const char *path, keyval_st *kv);
// The same from an open stream (read to its end, not closed).
int kv_load_fp(FILE *fp, keyval_st *kv);

// Writes one "key: value" line per entry with a key. With append == 0 the file
// is replaced atomically through misc_replace_file: a temporary file beside
// the file that path leads to (a symbolic link stays a link) is written,
// synced and renamed over it, so a crash leaves either the old or the new
// file, never a partial one. With append != 0 the lines are appended.
// 0; -12 the file cannot be opened or created; -18 a write, sync or rename
// failed (the old file stays in replace mode), errno then holding the reason
// in replace mode; nothing is logged; -1 for a NULL argument or an
// entry the format cannot express (key with ':' or a line feed, value with a
// line feed, line longer than KV_LINE_MAX), in which case nothing is written.
int kv_save(const char *path, const keyval_st *kv, int append);
// The lines of kv_save onto an open stream (flushed, not closed): 0, -18 on a
// write error, -1 as kv_save.
int kv_write_fp(FILE *fp, const keyval_st *kv);

// Index of the first entry with the key at or after the start (0, or one
// behind *resume when given); -1 when none. *resume receives the index where
// the search stopped (the match, or the count).
int keyval_find_m(const keyval_st *kv, const char *key, int flags, int *resume);
// 0 and the value (the list's own string, or a copy with KV_COPY; NULL when
// the entry has none), or -1 when not found (or the copy failed).
int keyval_get_str_m(const keyval_st *kv, const char *key, char **value, int flags, int *resume);
// 0 and the leading decimal number of the value (0 when there is none; out of
// range values clamp to INT_MIN / INT_MAX), or -1 when not found.
int keyval_get_int_m(const keyval_st *kv, const char *key, int *value, int flags, int *resume);

// Replaces the value of the first entry with the key (flags bit 0: no case)
// or appends a new entry. 0; -1 for a NULL argument, a key holding ':' or a
// line feed, a value holding a line feed, or a "key: value" line longer than
// KV_LINE_MAX; -9 out of memory (the list is
// then exactly as it was, an existing entry keeps its old value).
int keyval_set_str(keyval_st *kv, const char *key, const char *value, int flags);
int keyval_set_int(keyval_st *kv, const char *key, int value, int flags);

// Frees owned strings and the array; the list is empty afterwards. 0, -1 NULL.
int keyval_free(keyval_st *kv);

// Splits one line at the first separator (0 means ':'); the value starts
// behind it with blanks skipped. owner bit 0: the key is a copy, else the
// separator is overwritten with a NUL and the key points into the line; bit
// 1: the value is a copy, else it points into the line. 0; -1 for an empty
// line or one without the separator; -9 when the key cannot be copied.
int keyval_parse_line(keyval_entry_st *entry, char *line, int owner, char sep);

// Splits text in place at blanks and tabs into at most max words; empty words
// are dropped; words[count] is NULL when the text ran out before max words.
// 0, -1 for a NULL text, count or array.
int arg_parse(char *text, int max, int *count, char **words);
