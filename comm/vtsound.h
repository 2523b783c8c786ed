// Sound playback for the alarm window: a sound made from a WAV file, played
// once or in a loop on a worker thread over ALSA, and stopped without waiting
// for the device. Only one sound plays at a time: starting one ends the
// playback of any other. Without a sound device everything stays silent and
// the first failed open writes one log line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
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

class vtSound {
public:
    virtual ~vtSound() = default;
    // The file was read and can be played.
    virtual bool IsOk() const = 0;
    // Starts playing (once, or over and over with loop) and returns at once.
    virtual bool Play(bool loop) = 0;
    // Ends this sound's playback, if it is the one playing; returns at once.
    virtual void Stop() = 0;
};

// Makes a sound from a WAV file; never NULL (a sound that cannot be read is
// not IsOk and plays nothing). Tests replace the maker with their own.
using vtSoundMaker = std::unique_ptr<vtSound> (*)(const char *path);
std::unique_ptr<vtSound> vtSoundCreate(const char *path);
// Sets the maker used by vtSoundCreate (NULL: the ALSA one); returns the old.
vtSoundMaker vtSoundSetMaker(vtSoundMaker maker);

// The ALSA device the worker opens ("default" unless changed).
void vtSoundSetDevice(const char *name);

// What the worker has done since start, for tests and diagnostics.
struct vt_sound_stats_st {
    uint64_t requests;      // play and stop requests taken by the worker
    uint64_t opens;         // device opened
    uint64_t open_failures; // device could not be opened (or set up)
    uint64_t plays;         // playbacks that reached the device
    uint64_t frames;        // frames written
};
vt_sound_stats_st vtSoundStats(void);
// Waits until the worker has taken every request made so far and finished
// opening the device for it; false when timeout_ms passed first.
bool vtSoundSettle(int timeout_ms);
// Ends the worker thread (it restarts at the next play). Called at exit.
void vtSoundShutdown(void);
