// PCM WAV files held in memory, as the sound layer plays them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A decoded PCM WAV file: interleaved little-endian samples.
struct vt_wav_st {
    uint32_t rate = 0;       // frames per second
    uint16_t channels = 0;   // 1..8
    uint16_t bits = 0;       // 8 (unsigned) or 16 (signed)
    std::vector<uint8_t> data;
    size_t frames() const { return channels && bits ? data.size() / (channels * (bits / 8u)) : 0; }
};

// Reads a RIFF/WAVE file held in memory: PCM (or extensible PCM) with 8 or 16
// bits and 1..8 channels. 0, -1 for a NULL argument, -17 for anything else
// (not RIFF/WAVE, another encoding, a chunk beyond the end, no samples).
int vtWavParse(const uint8_t *buf, size_t len, vt_wav_st *out);

// Largest file vtWavLoad reads: far above any alarm or chime sound.
const size_t VT_WAV_MAX_FILE = 64u << 20;

// Reads and parses the WAV file at path. Only a regular file is read (a
// directory, FIFO or device is refused at once, without waiting on it), of at
// most VT_WAV_MAX_FILE bytes. 0; -1 for a NULL argument; -18 when the path is
// no readable regular file, -17 when the file is no PCM WAV file (as
// vtWavParse). On failure *why (may be NULL) tells the reason in words.
int vtWavLoad(const char *path, vt_wav_st *out, std::string *why);
