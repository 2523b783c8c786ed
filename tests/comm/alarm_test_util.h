// Shared by the alarm window's tests: a recording fake of the sound layer
// and the graphics resources the window draws with.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "comm/alarmicons.h"
#include "comm/commglobal.h"
#include "comm/vtsound.h"
#include "gps/shipnav.h"
#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/s57icons.h"

namespace alarm_test {

// What the window asked of its sounds, in order: "alarm:loop", "alarm:stop",
// "chime:once", ...; and the files it made them from.
inline std::vector<std::string> sounds;
inline std::vector<std::string> sound_paths;

class RecordingSound : public vtSound {
public:
    explicit RecordingSound(std::string name) : name_(std::move(name)) {}
    bool IsOk() const override { return true; }
    bool Play(bool loop) override
    {
        sounds.push_back(name_ + (loop ? ":loop" : ":once"));
        return true;
    }
    void Stop() override { sounds.push_back(name_ + ":stop"); }

private:
    std::string name_;
};

inline std::unique_ptr<vtSound> makeRecordingSound(const char *path)
{
    sound_paths.push_back(path);
    return std::make_unique<RecordingSound>(strstr(path, "vt_alarm") ? "alarm" : "chime");
}

// Palettes, fonts, info icons and lights, and the recording sounds, whose
// record starts empty however often the tests run in one program.
inline void resourcesUp()
{
    sounds.clear();
    sound_paths.clear();
    ASSERT_EQ(0, PaletteVTRInit());
    ASSERT_EQ(0, FontsInit(VT_APP_DIR));
    ASSERT_EQ(0, S57IconsInitVTR());
    AlarmIconsInit();
    vtSoundSetMaker(makeRecordingSound);
}

inline void resourcesDown()
{
    vtSoundSetMaker(nullptr);
    AlarmIconsFree();
    S57IconsFreeVTR();
    FontsFree();
    PaletteVTRFree();
}

// A test suite's resources and the global ship record the window reads.
inline void suiteUp()
{
    resourcesUp();
    ASSERT_EQ(0, shipInit(&commGlobal.ship, &commGlobal.conf));
}

inline void suiteDown()
{
    shipFree(&commGlobal.ship);
    resourcesDown();
}

// The own position as a GPS fix of this second, and, when `depth` is set, a
// depth of the transducer.
inline void fix(double lon, double lat, double depth = NAN)
{
    ship_st &s = commGlobal.ship;
    ShipLockGuard g(&s);
    s.lon = lon;
    s.lat = lat;
    std::vector<int> slots = {SRC_POSFIX, SRC_POS};
    if (!std::isnan(depth)) {
        s.depth_transducer = depth;
        slots.push_back(SRC_DEPTH_TRANSDUCER);
    }
    for (int slot : slots) {
        s.sources[slot].time = (int32_t)time(nullptr);
        s.sources[slot].port = 1;
        s.sources[slot].id = 4;
        s.sources[slot].updates++;
    }
}

}  // namespace alarm_test
