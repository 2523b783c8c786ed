// Route navigation towards the active point, the odometer, and the alarm checks
// (arrival, depth, cross-track error, anchor, lost data, CPA acknowledgement).
// All run on the GUI thread inside the periodic tick with the ship mutex held,
// except shipOdoLoad (start-up) and shipOdoSave (see there).
#pragma once

#include <cstddef>

#include "gps/nmea_conf.h"
#include "gps/shipcom.h"

// Navigation values of the active point. 0 computed; -12 no route, no active
// point or no fresh position; -1 for NULL.
int shipNavCalc(ship_st* ship);
// Makes the navigation slots 29..35 and 38 unset without touching the route.
int shipNavExpire(ship_st* ship);
// Alarm records and status texts. 0; -1 for a NULL ship or one without configuration.
int shipAlarmCheck(ship_st* ship);
// Odometer step (every tick). 0; -1 for NULL.
int shipOdoCalc(ship_st* ship);
// Loads the odometer file (start-up). 0; -12 cannot open; -9 no memory;
// -1 when the key "ODO" is absent or an argument is NULL.
int shipOdoLoad(ship_st* ship, const char* path);
// Saves the odometer into its file. Takes the ship mutex itself only to read the
// odometer and writes the file after releasing it, so the caller must NOT hold the
// ship mutex. 0; -1 for NULL or when no odometer file was set; -9 no memory;
// -18 when the file cannot be written (the old file is then left intact).
int shipOdoSave(ship_st* ship);
// The periodic save: shipOdoSave, whose first failure is said at error level
// with the file and the reason, and the first save that works after it at
// warning level; the failures between stay quiet. Without an odometer file
// nothing is said. shipOdoSave's result.
int shipOdoSavePeriodic(ship_st* ship);
// Advances the active point to the next point that is not passed over (-1 at the
// end of the route). 0; -12 when there is no route or no active point; -1 for NULL.
// shipNavCalc performs the same step on an advance request.
int shipNavNextPoint(ship_st* ship);
// The arrival test of the alarm checks: 1 arrived, 0 not, -12 no data, -1 for NULL.
int shipNavArrived(ship_st* ship);

// Copies src into dst (size bytes, NUL included), cutting at a UTF-8 character
// boundary so that no partial character remains. Returns the bytes copied.
size_t auxUtf8Copy(char* dst, size_t size, const char* src);
