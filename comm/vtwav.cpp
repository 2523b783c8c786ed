// Reading of PCM WAV files for the sound layer.
#include "comm/vtwav.h"

#include <cstring>
#include <utility>

#include "util/rc_err.h"

static uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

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
            if (!have_fmt) return RC_EMALFORMED;
            size_t frame = w.channels * (w.bits / 8u);
            size_t usable = size - size % frame;
            if (usable == 0) return RC_EMALFORMED;
            w.data.assign(body, body + usable);
            *out = std::move(w);
            return 0;
        }
        pos += 8 + (size_t)size + (size & 1);
        if (pos > len) break;
    }
    return RC_EMALFORMED;
}
