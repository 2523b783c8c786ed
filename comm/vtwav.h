// PCM WAV files held in memory, as the sound layer plays them.
#pragma once
#include <cstddef>
#include <cstdint>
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
