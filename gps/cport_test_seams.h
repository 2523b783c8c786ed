// Seams for the engine's tests: no interface of the engine declares these,
// and only the tests (and the files that define them) include this header.
#pragma once
#include <cstdint>

struct comm_port_st;

// The source of the runner clock (portClockMs): monotonic milliseconds,
// multiplied by the time scale as before. A test that gives its own can hold
// the runners' time still, or move it by the exact amount a wait needs,
// however slowly the machine runs; nullptr restores the monotonic clock.
typedef int64_t (*port_clock_fn)(void);
void portSetClockSource(port_clock_fn fn);

// Sets the port's state to new_state only when it is `expected` (0, else
// -12), under the port's lock and without a state event.
int commPortStateTestSet(comm_port_st *port, uint32_t new_state, uint32_t expected);

// With the checks on, a slot accessor of the port manager called by a thread
// that neither holds the manager's lock nor is its owner ends the process
// with a message, and so does a walk of the manager's own that has let the
// lock go; in the address-sanitizer build the slot array is also poisoned
// while no one holds the lock, so a read of it past the accessors is
// reported. The test programs turn them on at their start.
void commMgrSetLockChecks(int on);
