#include "util/keyval.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "util/futil.h"
#include "util/rc_err.h"
#include "util/strutil.h"

namespace {

bool keys_equal(const char *a, const char *b, int flags)
{
    if (flags & KV_NOCASE) return misc_strcasecmp0(a, b) == 0;
    return strcmp(a, b) == 0;
}

void entry_release(keyval_entry_st *e)
{
    if (e->owner & KV_OWN_KEY) free(e->key);
    if (e->owner & KV_OWN_VALUE) free(e->value);
    e->key = nullptr;
    e->value = nullptr;
    e->owner = 0;
}

// The file format has no escapes: a key ends at the first ':' and a line at
// the first line feed.
bool key_writable(const char *key) { return !strchr(key, ':') && !strchr(key, '\n'); }
bool value_writable(const char *value) { return !value || !strchr(value, '\n'); }

// The reader takes at most KV_LINE_MAX characters as one line. A line the
// loader accepted ("k:" plus value) can need one character more once the
// blank is added; such a line is written without the blank, which reads back
// the same. Longer entries cannot be stored.
size_t line_len(const keyval_entry_st *e) { return strlen(e->key) + 2 + (e->value ? strlen(e->value) : 0); }
bool entry_writable(const keyval_entry_st *e)
{
    return key_writable(e->key) && value_writable(e->value) && line_len(e) <= KV_LINE_MAX + 1;
}

// Writes every entry with a key; false on a write error.
bool write_lines(FILE *fp, const keyval_st *kv)
{
    for (int32_t i = 0; i < kv->count; i++) {
        const keyval_entry_st *e = &kv->entries[i];
        if (!e->key) continue;
        const char *fmt = line_len(e) > KV_LINE_MAX ? "%s:%s\n" : "%s: %s\n";
        if (fprintf(fp, fmt, e->key, e->value ? e->value : "") < 0) return false;
    }
    return fflush(fp) == 0 && !ferror(fp);
}

int fill_lines(FILE *fp, void *arg) { return write_lines(fp, static_cast<const keyval_st *>(arg)) ? 0 : -1; }

// Replace mode: through a temporary file beside the file that path leads
// to. errno holds the reason of a failure.
int save_replace(const char *path, const keyval_st *kv)
{
    int err = 0;
    int rc = misc_replace_file(path, fill_lines, const_cast<keyval_st *>(kv), &err);
    if (rc != 0) errno = err;
    return rc;
}

// One line of the file (at most KV_LINE_MAX characters) into an entry.
// Returns 1 when an entry was appended, 0 when the line was skipped, -9 when
// the array cannot grow.
int load_line(keyval_st *kv, int32_t *cap, char *line)
{
    misc_chomp(line, 1);
    misc_rmlsp(line);
    if (!line[0] || line[0] == '#') return 0;
    keyval_entry_st e;
    if (keyval_parse_line(&e, line, KV_OWN_KEY | KV_OWN_VALUE, ':') != 0) return 0;
    if (kv->count == *cap) {
        int32_t ncap = *cap + 32;
        auto *n = static_cast<keyval_entry_st *>(realloc(kv->entries, sizeof(keyval_entry_st) * ncap));
        if (!n) {
            entry_release(&e);
            return RC_ENOMEM;
        }
        kv->entries = n;
        *cap = ncap;
    }
    kv->entries[kv->count++] = e;
    return 1;
}

} // namespace

int kv_load_fp(FILE *fp, keyval_st *kv)
{
    if (!fp || !kv) return RC_EINVAL;
    keyval_free(kv);
    int32_t cap = 0;
    char line[KV_LINE_MAX + 1];
    while (fgets(line, sizeof line, fp)) {
        if (load_line(kv, &cap, line) == RC_ENOMEM) return RC_ENOMEM;
    }
    // A read that failed is not the end of the file (the entries read stay).
    return ferror(fp) ? RC_EIO : RC_OK;
}

int kv_load(const char *path, keyval_st *kv)
{
    if (!path || !kv) return RC_EINVAL;
    FILE *fp = fopen(path, "rb");
    if (!fp) return RC_ENOTAVAIL;
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(fp);
        return RC_ENOTAVAIL;
    }
    int rc = kv_load_fp(fp, kv);
    fclose(fp);
    return rc;
}

static int check_writable(const keyval_st *kv)
{
    if (kv->count > 0 && !kv->entries) return RC_EINVAL;
    for (int32_t i = 0; i < kv->count; i++) {
        const keyval_entry_st *e = &kv->entries[i];
        if (e->key && !entry_writable(e)) return RC_EINVAL;
    }
    return RC_OK;
}

int kv_write_fp(FILE *fp, const keyval_st *kv)
{
    if (!fp || !kv || check_writable(kv) != RC_OK) return RC_EINVAL;
    return write_lines(fp, kv) ? RC_OK : RC_EIO;
}

int kv_save(const char *path, const keyval_st *kv, int append)
{
    if (!path || !kv || check_writable(kv) != RC_OK) return RC_EINVAL;
    if (!append) return save_replace(path, kv);

    FILE *fp = fopen(path, "ab");
    if (!fp) return RC_ENOTAVAIL;
    bool ok = write_lines(fp, kv);
    ok = (fclose(fp) == 0) && ok;
    return ok ? RC_OK : RC_EIO;
}

int keyval_find_m(const keyval_st *kv, const char *key, int flags, int *resume)
{
    if (!kv || !key) return -1;
    int32_t start = 0;
    if (resume) {
        start = *resume < 0 ? 0 : *resume + 1;
        if (start > kv->count) start = kv->count;
    }
    for (int32_t i = start; i < kv->count; i++) {
        const char *k = kv->entries[i].key;
        if (k && keys_equal(k, key, flags)) {
            if (resume) *resume = i;
            return i;
        }
    }
    if (resume) *resume = kv->count;
    return -1;
}

int keyval_get_str_m(const keyval_st *kv, const char *key, char **value, int flags, int *resume)
{
    if (!value) return RC_EINVAL;
    int i = keyval_find_m(kv, key, flags, resume);
    if (i < 0) return RC_EINVAL;
    char *v = kv->entries[i].value;
    if ((flags & KV_COPY) && v) {
        v = strdup(v);
        if (!v) return RC_ENOMEM;
    }
    *value = v;
    return RC_OK;
}

int keyval_get_int_m(const keyval_st *kv, const char *key, int *value, int flags, int *resume)
{
    if (!value) return RC_EINVAL;
    int i = keyval_find_m(kv, key, flags & KV_NOCASE, resume);
    if (i < 0) return RC_EINVAL;
    const char *v = kv->entries[i].value;
    long n = 0;
    if (v) {
        // strtol reads digits the same way in every locale; only the range
        // has to be brought down to int.
        errno = 0;
        n = strtol(v, nullptr, 10);
    }
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    *value = static_cast<int>(n);
    return RC_OK;
}

int keyval_set_str(keyval_st *kv, const char *key, const char *value, int flags)
{
    if (!kv || !key || !value) return RC_EINVAL;
    if (!key_writable(key) || !value_writable(value) || strlen(key) + 2 + strlen(value) > KV_LINE_MAX)
        return RC_EINVAL;
    int i = keyval_find_m(kv, key, flags & KV_NOCASE, nullptr);
    if (i >= 0) {
        keyval_entry_st *e = &kv->entries[i];
        char *nv = strdup(value);
        if (!nv) return RC_ENOMEM; // the old value stays
        if (e->owner & KV_OWN_VALUE) free(e->value);
        e->value = nv;
        e->owner |= KV_OWN_VALUE;
        return RC_OK;
    }
    char *nk = strdup(key);
    char *nv = strdup(value);
    auto *n = (nk && nv) ? static_cast<keyval_entry_st *>(
                               realloc(kv->entries, sizeof(keyval_entry_st) * (kv->count + 1)))
                         : nullptr;
    if (!n) {
        free(nk);
        free(nv);
        return RC_ENOMEM;
    }
    kv->entries = n;
    kv->entries[kv->count].key = nk;
    kv->entries[kv->count].value = nv;
    kv->entries[kv->count].owner = KV_OWN_KEY | KV_OWN_VALUE;
    kv->count++;
    return RC_OK;
}

int keyval_set_int(keyval_st *kv, const char *key, int value, int flags)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf - 1, value);
    *r.ptr = '\0';
    return keyval_set_str(kv, key, buf, flags);
}

int keyval_free(keyval_st *kv)
{
    if (!kv) return RC_EINVAL;
    for (int32_t i = 0; i < kv->count; i++) entry_release(&kv->entries[i]);
    free(kv->entries);
    kv->entries = nullptr;
    kv->count = 0;
    return RC_OK;
}

int keyval_parse_line(keyval_entry_st *entry, char *line, int owner, char sep)
{
    if (!entry || !line) return RC_EINVAL;
    entry->key = nullptr;
    entry->value = nullptr;
    entry->owner = static_cast<uint8_t>(owner & (KV_OWN_KEY | KV_OWN_VALUE));
    if (!line[0]) return RC_EINVAL;
    char *s = strchr(line, sep ? sep : ':');
    if (!s) return RC_EINVAL;
    char *v = s + 1;
    while (*v == ' ') v++;
    if (owner & KV_OWN_KEY) {
        entry->key = strndup(line, static_cast<size_t>(s - line));
        if (!entry->key) {
            entry->owner = 0;
            return RC_ENOMEM;
        }
    } else {
        *s = '\0';
        entry->key = line;
    }
    // A value that cannot be copied stays missing; the entry is still usable.
    entry->value = (owner & KV_OWN_VALUE) ? strdup(v) : v;
    return RC_OK;
}

int arg_parse(char *text, int max, int *count, char **words)
{
    if (!text || !count || !words) return RC_EINVAL;
    int n = 0;
    char *p = text;
    while (n < max && *p) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        words[n++] = p;
        while (*p && *p != ' ' && *p != '\t') p++;
        if (*p) *p++ = '\0';
    }
    if (n < max) words[n] = nullptr;
    *count = n;
    return RC_OK;
}
