// Route navigation towards the active point, the odometer, and the alarm checks
// (arrival, depth, cross-track error, anchor, lost data, CPA acknowledgement).
// All run on the GUI thread inside the periodic tick with the ship mutex held,
// except shipOdoLoad (start-up), shipOdoSave (see there) and the periodic save
// of the odometer, which the tick hands to a writer thread.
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
// odometer and writes the file after releasing it; a caller that holds the mutex
// gets it back. A background save in flight is waited for first, and none starts
// while this one writes; safe from any thread while the ship record lives.
// 0; -1 for NULL or when no odometer file was set; -9 no memory;
// -18 when the file cannot be written (the old file is then left intact).
// shipOdoLoad waits for a save in flight in the same way.
int shipOdoSave(ship_st* ship);
// The periodic save: shipOdoSave, whose first failure is said at error level
// with the file and the reason, and the first save that works after it at
// warning level; the failures between stay quiet. Without an odometer file
// nothing is said. shipOdoSave's result.
// For tests only: this form runs on the calling thread, and the application
// never calls it. Its tick saves through shipOdoSaveInBackground, whose writer
// thread does the same save.
int shipOdoSavePeriodic(ship_st* ship);
// The periodic save off the calling thread: hands shipOdoSavePeriodic to the
// ship's writer thread and returns at once. 0 started; 1 skipped because a
// save is still in flight (the next period saves the newer value); -1 for
// NULL, a ship without a writer or without an odometer file; -9 when no thread
// could be started (said like a failed save).
int shipOdoSaveInBackground(ship_st* ship);
// The writer of the background save: made by shipInit; shipOdoWriterFree (from
// shipFree) waits for a save in flight and ends it. 0; -9 no memory.
int shipOdoWriterInit(ship_st* ship);
void shipOdoWriterFree(ship_st* ship);
// Test seam: called with SHIP_ODO_AT_WRITE on the writer thread after the
// odometer was read and before the file is written, and with SHIP_ODO_AT_WAIT
// by a caller that is about to wait for a save in flight. It must not call the
// odometer functions. nullptr (the default) for none.
enum { SHIP_ODO_AT_WRITE = 1, SHIP_ODO_AT_WAIT = 2 };
typedef void (*ship_odo_hook_t)(ship_st* ship, int at);
void shipOdoSetHook(ship_odo_hook_t hook);
// Advances the active point to the next point that is not passed over (-1 at the
// end of the route). 0; -12 when there is no route or no active point; -1 for NULL.
// shipNavCalc performs the same step on an advance request.
int shipNavNextPoint(ship_st* ship);
// The arrival test of the alarm checks: 1 arrived, 0 not, -12 no data, -1 for NULL.
int shipNavArrived(ship_st* ship);

// Copies src into dst (size bytes, NUL included), cutting at a UTF-8 character
// boundary so that no partial character remains. Returns the bytes copied.
size_t auxUtf8Copy(char* dst, size_t size, const char* src);
