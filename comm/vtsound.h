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

#include "comm/vtwav.h"

class vtSound {
public:
    virtual ~vtSound() = default;
    // The file was read and can be played.
    virtual bool IsOk() const = 0;
    // Starts playing (once, or over and over with loop) and returns at once;
    // false when nothing plays (no sound read, or no worker thread could be
    // made: said once on standard error until one can be made again).
    virtual bool Play(bool loop) = 0;
    // Ends this sound's playback, if it is the one playing; returns at once.
    virtual void Stop() = 0;
};

// Makes a sound from a WAV file; never NULL (a sound that cannot be read is
// not IsOk, plays nothing and is named in one line on standard error). Tests
// replace the maker with their own.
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
