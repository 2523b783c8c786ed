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
// A port that went Failed without a line of its own since the call before
// saw it change state gets "port N "name": failed", once per change into
// Failed; last holds the states seen by the call before.
void errLogFailedPorts(comm_mgr_st *mgr, std::vector<uint32_t> &last);
