// Linked into every test program of the engine and the application: the
// port manager checks, from the program's start, that its slots are read
// only under its lock (or by its owner).
#include "gps/cport_test_seams.h"

namespace {
struct LockChecksOn {
    LockChecksOn() { commMgrSetLockChecks(1); }
} lock_checks_on;
} // namespace
