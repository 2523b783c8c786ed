// File, directory, time and memory helpers.
//
// Times are seconds since 1970 held in 32 bits (int32_t). MISC_TIME_INVALID
// (the most negative 32-bit value) is what a conversion returns when it has
// no answer; callers must test for it.
//
// Every time function takes a zone mode: MISC_TZ_LOCAL (the process's local
// time), MISC_TZ_UTC, or MISC_TZ_DB (a zone of the time-zone database given
// by its zone id; UTC when the id is not valid).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <sys/types.h>

enum { MISC_TZ_LOCAL = 0, MISC_TZ_UTC = 1, MISC_TZ_DB = 2 };

#define MISC_TIME_INVALID INT32_MIN

// misc_findfiles flags
enum {
    MISC_FF_NORECURSE = 0x1,  // do not descend into subdirectories
    MISC_FF_DIRS = 0x2,       // list directories too
    MISC_FF_REGEX = 0x4,      // pattern is a POSIX extended regular expression
    MISC_FF_ICASE = 0x8       // with MISC_FF_REGEX: ignore case
};

// Lists the paths below dir that match (suffixes: NULL-terminated list,
// compared without case; pattern: a prefix compared without case, or a
// regular expression with MISC_FF_REGEX) into *list, a NULL-terminated list
// of new strings that the caller frees with misc_freestrlist. Symbolic links
// are listed as entries and never followed. 0, -17 bad expression, -18 the
// directory cannot be examined or opened, -9 no memory (the list then holds
// what was found).
int misc_findfiles(const char *dir, char ***list, int *count, const char *const *suffixes,
                   const char *pattern, int flags);

// Seconds since 1970 of a UTC calendar time (month 1-12), computed in 64 bits.
// Returns 0 and stores the seconds, or -1 when a field is out of range (month
// 1-12, day within the month, hour 0-23, minute 0-59, second 0-60).
int misc_utc_seconds(int year, int month, int day, int hour, int minute, int second,
                     int64_t *out);

// NMEA time "hhmmss[.fff]": seconds of the day (0..86400, a leap second may
// give 86400) and, when msec is given, the milliseconds of the fraction
// (0 when there is none). MISC_TIME_INVALID for NULL, a text shorter than 6,
// a character that is not a digit or a field out of range (msec is then 0).
int32_t hms2daySec(const char *hms, int *msec);

// NMEA date "ddmmyy" and time "hhmmss": seconds since 1970 (UTC); yy 00-70
// mean 20yy, 71-99 19yy. MISC_TIME_INVALID for a missing, short or non-digit
// text, an impossible date or time, or a time beyond the 32-bit range.
int32_t ymdhms2epochSec(const char *ddmmyy, const char *hhmmss);

// The UTC offset in seconds at the current time and its label ("GMT+5").
int misc_gettz(char *label, int size, int zmode, int zid, int flags);
// The UTC offset at time t; label (may be NULL) as above, or in MISC_TZ_DB
// mode with flags bit 0 the zone's name; cut to size.
int misc_gettz_time(char *label, int size, int32_t t, int zmode, int zid, int flags);

// A new zeroed block, NULL when memory runs out.
void *zmalloc(size_t size);

// The broken-down time of t in a zone mode; returns out (NULL for NULL out).
struct tm *anytime(int32_t t, struct tm *out, int zmode, int zid);
// The time whose broken-down form in the mode has the year, month, day, hour,
// minute and second of tm; MISC_TIME_INVALID when there is none or tm is NULL.
int32_t misc_mktime(const struct tm *tm, int zmode, int zid);
// Splits seconds of the day (0..86400) into hour, minute and second (each
// optional); 0, -1 outside the range.
int daySec2hms(int daysec, int *hour, int *minute, int *second);
// Prints "%Y-%m-%d %H:%M:%S %z" and a line feed to standard output.
void misc_tprint(int32_t t, int zmode, int zid);
// 1 when the day of t has a clock change between midnight and noon; shift
// (optional) = 12 - hours from noon back to midnight.
int misc_isdaylight(int32_t t, int *shift, int zmode, int zid);
// Start (0:00:00) of the calendar day after t; hours (optional) = the hours
// stepped to reach it. MISC_TIME_INVALID when none is found.
int32_t misc_nextday(int32_t t, int *hours, int zmode, int zid);
// t with the hour rounded down to a multiple of hstep (unchanged for 0), the
// minute and second to multiples of their steps (0 for a step of 0).
int32_t misc_timeround(int32_t t, int hstep, int mstep, int sstep, int zmode, int zid);
// Date-time text ("2024-05-01 12:30:00Z", "01/05/2024T1:00:00 pm", "+02:00"
// offsets...) to seconds since 1970; 0 when it does not parse,
// MISC_TIME_INVALID when the time lies outside the 32-bit range. *end gets
// where parsing stopped (NULL for a date alone).
int32_t xmltime2ts(const char *text, const char **end);
// Text of a time: kind 1 date, 2 time + zone label, 3 time, 4 date and time,
// other: date, time and zone label. clock12 = 1: 12-hour clock. flags bit 0
// seconds, bit 1 weekday, bit 2 the zone's name in MISC_TZ_DB mode.
// 0, -1 for a NULL buffer.
int Time2String(char *buf, int size, int kind, int32_t t, int zmode, int zid, int clock12,
                int flags);

// Files. Paths are separated by "/"; "\" is accepted when splitting.
int misc_readfile(const char *path, char **data, size_t *length);
// Opens a regular file for reading without waiting on it (a named pipe or a
// device never blocks the open). 0 with the descriptor in *fd and its size in
// *size (may be NULL); otherwise the system's error number, EISDIR for a
// directory, or MISC_NOT_REGULAR for anything else that is no regular file.
enum { MISC_NOT_REGULAR = -1 };
int misc_open_regular(const char *path, int *fd, long long *size);
// The reason in words for a misc_open_regular result.
const char *misc_open_reason(int err);
int misc_writefile(const char *path, const void *data, long length);
// The two copies answer in two conventions, on purpose. misc_copy is the
// library's plain copy and answers in the return codes every caller of these
// file helpers compares with: which step failed, not the system's reason
// (0; -12 when src cannot be examined or is a folder, -18 when it cannot be
// opened or read, -20 when dst cannot be created, -10 on a short write).
// misc_copy_checked keeps a file the user must not lose (a damaged
// configuration moved aside); its caller has to tell the user why that
// could not be done, so it answers with the errno of the call that failed,
// as misc_open_regular does, and a copy that differs reads as EIO.
int misc_copy(const char *src, const char *dst);
// Copies src to dst, a new file (one already there, or a link there, is never
// opened), with src's permission bits. The copy is synced, its cached pages
// are dropped, and what is read back from the disk is compared byte for byte
// with src. 0, or the errno of the first failure (EIO when the copy differs,
// EEXIST when dst is there, EINVAL for NULL); a copy made is then removed.
int misc_copy_checked(const char *src, const char *dst);
// For tests: the write step of misc_copy_checked instead of write(2) (NULL
// restores it). Returns the one set before.
typedef ssize_t (*misc_write_fn)(int fd, const void *buf, size_t n);
misc_write_fn misc_copy_checked_set_write(misc_write_fn fn);
// For tests: the sync step of misc_copy_checked instead of fsync(2) (NULL
// restores it). Returns the one set before.
typedef int (*misc_sync_fn)(int fd);
misc_sync_fn misc_copy_checked_set_sync(misc_sync_fn fn);
// Keeps the file at path under a second name beside it that no file holds
// yet: "<file><suffix>", else "<file><suffix>.2", ... up to ".999", where
// <file> is the file path leads to through its symbolic links (so a link
// stays a link for the next save). The second name is a hard link made by
// link_step (NULL: link(2)); where that fails for another reason than a
// name already taken (a file system without hard links, such as a FAT
// stick), it is a copy checked byte for byte (misc_copy_checked). The file
// itself is left as it is. 0 with the second name in *kept, or the errno of
// the failure (*kept NULL). *file gets the path of the file whatever the
// result. Both are new strings the caller frees; either may be NULL.
typedef int (*misc_link_fn)(const char *from, const char *to);
int misc_keep_beside(const char *path, const char *suffix, misc_link_fn link_step, char **kept, char **file);
// Replaces the file at path whole. Symbolic links are followed to the file
// they lead to (a dangling link to where it points), so the links stay and that
// file gets the new content. A temporary file is made beside it under a name
// of this process alone ("<file>.tmp.<pid>.<n>", opened with
// O_CREAT|O_EXCL|O_NOFOLLOW: a file or link already there is never opened or
// followed, the next n is taken), given the old file's permissions (a new
// file: 0666 less the umask), filled by fill (0 when all was written),
// flushed, synced and renamed over the file; then the folder is synced.
// 0; RC_ENOTAVAIL (-12) when path leads to a folder, through too many links,
// or the temporary file cannot be created; RC_EIO (-18) when fill, a write,
// the sync or the rename failed. On failure the file is untouched, the
// temporary file removed, and *sys_err (may be NULL) holds the errno of the
// first failed call (EIO when there was none).
typedef int (*misc_fill_fn)(FILE *fp, void *arg);
int misc_replace_file(const char *path, misc_fill_fn fill, void *arg, int *sys_err);
// For tests: the step of misc_replace_file that puts the temporary file in
// the file's place, instead of rename(2) (NULL restores it). Returns the one
// set before.
typedef int (*misc_rename_fn)(const char *from, const char *to);
misc_rename_fn misc_replace_file_set_rename(misc_rename_fn fn);
// Removes what misc_replace_file calls on path that a crash cut short left:
// beside the file that path leads to (its links followed as the save follows
// them), the regular files named exactly "<file>.tmp.<pid>" or
// "<file>.tmp.<pid>.<n>" that this user owns and whose process no longer
// runs. Links and folders of such a name are never followed or removed.
// How many were removed.
int misc_replace_leftovers_remove(const char *path);
int misc_isdir(const char *path);
int misc_mkdir(const char *base, const char *path, unsigned mode);
// Removes the whole tree below dir and dir itself; symbolic links inside are
// removed, never followed.
int misc_rmdir(const char *dir);
int misc_freespace_kb(const char *path, uint32_t *kb);
char **misc_path_explode(const char *path, int *count);
char *misc_path_implode(char *const *list, int unused, int count);
char *misc_path_normalize(const char *path);
char *misc_rmbasepath(const char *base, const char *path);
char *misc_mkfname(const char *dir, const char *name, const char *ext);
const char *misc_fname(const char *path);
char *misc_filename(const char *path);
char *misc_dirname(const char *path);

// Memory and sorting.
typedef int (*misc_cmp_fun_t)(const void *a, const void *b, void *arg);
void misc_quicksort(void *base, size_t count, size_t size, misc_cmp_fun_t cmp, void *arg);
// Orders path strings (elements are char *) by decreasing length.
int aux_rmdir_cmp(const void *a, const void *b, void *arg);
int misc_getmem(uint64_t *resident, uint64_t *virt);
int misc_getsysmem(uint64_t *free_bytes, uint64_t *used_bytes);
void misc_printmem(void);
