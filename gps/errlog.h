// Engine and application errors on standard error, one line each: the
// program's name, for a port's own thread the port's slot and name, then the
// message and, when a system call failed, the system's reason.
//
//   vt_engine: port 1 "Mux": TCP Server: error binding to 127.0.0.1:10110: Address already in use
#pragma once
#include <cstdint>
#include <vector>

#include "gps/cportmgr.h"

// Sends the log at the levels of mask to standard error with prog as prefix.
void errLogInstall(const char *prog, uint32_t mask);
// One finished line "<prog>: <text>" on standard error (the log's own lock).
void errLogLine(const char *text);
// What the failed-port check saw of one slot at its last look.
struct err_port_seen_st {
    const comm_port_st *port = nullptr; // the record in the slot
    uint32_t state = 0;
    uint32_t failures = 0;              // commPortFailures
    uint64_t serial = 0;                // the record's serial
};
// A port that went Failed since the call before, without a line of its own
// since that call saw it change state, gets "port N "name": failed": once
// per look, however many times it failed meanwhile and however short a
// while it stayed Failed (the port's count of failures tells). seen holds
// what the call before saw.
void errLogFailedPorts(comm_mgr_st *mgr, std::vector<err_port_seen_st> &seen);
