// The process-wide context of the application: the engine's configuration
// part, port manager and ship record as members, the AIS manager, and the
// shell's own part (palette, digit weight, resource directory, windows,
// timer, display flags, hot-key modifier, cycling period, save hook and the
// accepted agreement version).
#pragma once
#include <cstdint>

#include "gps/ais.h"
#include "gps/cportmgr.h"
#include "gps/nmea_conf.h"
#include "gps/shipcom.h"

struct rgb_st;
class nmeaTimer;
class commEventFrame;
class alarmFrame;
class dialFrame;
class commTrayIcon;

enum { COMM_MAX_DIAL_FRAMES = 10 };

// Bits of comm_global_st::display_flags (key CF).
enum : uint32_t {
    DF_NO_UNLIT_SEGMENTS = 0x1, // unlit seven-segment bars are not drawn
    DF_NO_COLON_BLINK = 0x2,    // the clock's colon does not blink
    DF_EULA_ACCEPTED = 0x4,     // the agreement has been accepted
    DF_NO_SHIP_OUTLINE = 0x8,   // the ship outline is not drawn
    DF_CYCLE_WINDOWS = 0x10,    // the instrument windows cycle
    DF_AP_ACCEPTED = 0x20       // the autopilot notice has been accepted
};

struct comm_global_st {
    nmea_conf_st conf;          // the engine's configuration and runtime part
    comm_mgr_st portmgr;        // the port manager
    ship_st ship;               // the ship record
    nmea_conf_st *self;         // points to conf; &self is the dispatcher's argument
    ais_mgr_st *ais;            // the AIS manager (allocated at start-up)
    rgb_st *palette;            // PalettesVTR[palette_index]
    int32_t palette_index;      // 0..3 (key PA)
    int32_t digit_weight;       // 0..3 (key DW)
    char *base_path;            // resource directory (owned)
    nmeaTimer *timer;           // the 200 ms GUI timer
    commEventFrame *event_frame; // hidden event frame; NULL once quitting has begun
    alarmFrame *alarm_frame;    // alarm window; NULL once quitting has begun
    dialFrame *dial_frames[COMM_MAX_DIAL_FRAMES]; // instrument windows
    int32_t dial_frame_count;   // 0..10
    commTrayIcon *tray;         // the tray menu object
    uint32_t display_flags;     // DF_* (key CF)
    int32_t hotkey_mods;        // 0..5 (key HM)
    int32_t cycle_ticks;        // window-cycling period in 200 ms ticks (key CPS holds seconds)
    int (*save_config)(void);   // save hook; NULL once the quit path has saved
    char *eula_version;         // version whose agreement was accepted (key ELV); owned
};

extern comm_global_st commGlobal;

// Milliseconds on the monotonic clock: the default of the windows' replaceable clocks.
int64_t commSteadyMs();
