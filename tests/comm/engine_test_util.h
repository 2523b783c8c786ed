// The engine parts of commGlobal for window tests on the real engine: port
// manager, ship record, AIS manager and the GUI callbacks into the event frame.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "gps/cportmgr.h"
#include "gps/nmead.h"
#include "tests/gps/wait_util.h"

namespace vt_test {

// Port stops wait at most the test's patience; a dispatcher asked to end by
// an earlier test of the program may run again.
inline void engine_init() {
    comm_global_st &g = commGlobal;
    commMgrSetStopWait(vt_test::patience_ms() / 1000);
    ASSERT_EQ(nmeaInit(&g.portmgr, &g.conf), 0);
    shipInit(&g.ship, &g.conf);
    g.ais = static_cast<ais_mgr_st *>(calloc(1, sizeof(ais_mgr_st)));
    aisMgrInit(g.ais, &g.conf);
    g.conf.ship = &g.ship;
    g.conf.ais = g.ais;
    nmeaSetCallbacks(&g.conf, commSendNMEAEvent, commSendUIEvent);
    nmeaRequestExit(&g.conf, 0);
}

// Ends the dispatcher when it runs, then frees what engine_init made.
inline void engine_free(pthread_t *dispatcher) {
    comm_global_st &g = commGlobal;
    if (dispatcher) {
        nmeaRequestExit(&g.conf, 1);
        pthread_join(*dispatcher, nullptr);
    }
    nmeaCleanup(&g.portmgr, &g.conf);
    aisMgrFree(g.ais);
    free(g.ais);
    g.ais = nullptr;
    shipFree(&g.ship);
}

} // namespace vt_test
