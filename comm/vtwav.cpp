// Reading of PCM WAV files for the sound layer.
#include "comm/vtwav.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "util/futil.h"
#include "util/rc_err.h"

// Built byte by byte, so neither alignment nor the host's byte order matters: 44 AC 00 00 gives
// 0xAC44, 44100. The cast keeps a top byte of 0x80 or more from overflowing int.
static uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Walks the chunks up to the first data chunk, skipping unknown ones. The result is built in w, so
// *out is unchanged on failure.
int vtWavParse(const uint8_t *buf, size_t len, vt_wav_st *out)
{
    if (!buf || !out) return RC_EINVAL;
    if (len < 12 || memcmp(buf, "RIFF", 4) != 0 || memcmp(buf + 8, "WAVE", 4) != 0) return RC_EMALFORMED;
    bool have_fmt = false;
    vt_wav_st w;
    size_t pos = 12;
    while (len - pos >= 8) {
        const uint8_t *ck = buf + pos;
        uint32_t size = le32(ck + 4);
        // Compared with what is left instead of adding to pos, so a huge size cannot wrap around.
        if (size > len - pos - 8) return RC_EMALFORMED;
        const uint8_t *body = ck + 8;
        if (memcmp(ck, "fmt ", 4) == 0) {
            if (size < 16) return RC_EMALFORMED;
            uint16_t tag = le16(body);
            if (tag == 0xFFFE) {
                // Extensible: the sub-format GUID starts with the format tag.
                if (size < 40 || le16(body + 24) != 1) return RC_EMALFORMED;
            } else if (tag != 1) {
                return RC_EMALFORMED;
            }
            w.channels = le16(body + 2);
            w.rate = le32(body + 4);
            w.bits = le16(body + 14);
            if (w.channels < 1 || w.channels > 8 || w.rate < 1000 || w.rate > 384000 ||
                (w.bits != 8 && w.bits != 16))
                return RC_EMALFORMED;
            have_fmt = true;
        } else if (memcmp(ck, "data", 4) == 0) {
            // The frame size comes from the format chunk, whose checks also rule out a zero
            // divisor below.
            if (!have_fmt) return RC_EMALFORMED;
            size_t frame = w.channels * (w.bits / 8u);
            // Drops an incomplete last frame: with 4-byte frames, 1002 bytes become 1000.
            size_t usable = size - size % frame;
            if (usable == 0) return RC_EMALFORMED;
            w.data.assign(body, body + usable);
            *out = std::move(w);
            return 0;
        }
        // Chunks are padded to even length: size 5 at position 12 leads to 12 + 8 + 5 + 1 = 26. If
        // the final pad byte is absent, pos passes len, and the break keeps len - pos from
        // wrapping.
        pos += 8 + (size_t)size + (size & 1);
        if (pos > len) break;
    }
    return RC_EMALFORMED;
}

int vtWavLoad(const char *path, vt_wav_st *out, std::string *why)
{
    if (!path || !out) return RC_EINVAL;
    auto fail = [why](int fd, int rc, const char *text) {
        if (fd >= 0) close(fd);
        if (why) *why = text;
        return rc;
    };
    // Opened without blocking: a FIFO without a writer would stall the open.
    int fd = -1;
    long long size = 0;
    int err = misc_open_regular(path, &fd, &size);
    if (err == EISDIR) return fail(-1, RC_EIO, "a directory, not a file");
    if (err != 0) return fail(-1, RC_EIO, misc_open_reason(err));
    // Checked before the buffer is allocated, so the limit also bounds the memory used.
    if ((uint64_t)size > VT_WAV_MAX_FILE) return fail(fd, RC_EIO, "too large for a sound");
    std::vector<uint8_t> bytes((size_t)size);
    size_t got = 0;
    // read may return less than asked, so it repeats until the buffer is full or the file ends;
    // only the got bytes are parsed.
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fd, RC_EIO, strerror(errno));
        if (n == 0) break;  // shorter now than when it was opened
        got += (size_t)n;
    }
    close(fd);
    int rc = vtWavParse(bytes.data(), got, out);
    if (rc != 0 && why) *why = "no PCM WAV file";
    return rc;
}
