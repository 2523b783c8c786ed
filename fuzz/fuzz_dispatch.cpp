// Arbitrary bytes through a port's framing into the dispatcher's parse path:
// NMEA 0183 lines (with AIS and "AS[" and PCDIN forms of NMEA 2000) or
// Actisense binary frames, parsed into the ship record with derived data.
// The first byte chooses the framing, and whether the input's end ends an
// unfinished last line.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gps/ais.h"
#include "gps/cevent.h"
#include "gps/cport.h"
#include "gps/nmea_conf.h"
#include "gps/nmead.h"
#include "gps/shipcom.h"

namespace {

struct Engine {
    nmea_conf_st conf{};
    ship_st ship{};
    ais_mgr_st ais{};
    comm_port_st port{};
    nmea_items_st items{};
    Engine() {
        evtOneQueueInit();
        nmeaCmdPrioInit();
        shipInit(&ship, &conf);
        aisMgrInit(&ais, &conf);
        conf.ship = &ship;
        conf.ais = &ais;
        conf.flags = 0x1 | 0x4;
        conf.now = 1700000000;
        ship.now = 1700000000;
        port.index = 1;
        port.sock = -1;
    }
};

Engine &engine() {
    static Engine *e = new Engine();
    return *e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    Engine &e = engine();
    const bool actisense = data[0] & 1;
    e.port.flags = CPORT_T_FILE | CPORT_F_IN | (actisense ? CPORT_F_ACTISENSE : 0);
    data_buf_st rx{};
    int n = (int)(size - 1 > 65535 ? 65535 : size - 1);
    if (actisense) portProcessActisenseData(&e.port, &rx, data + 1, n, -1);
    else portProcessNMEAData(&e.port, &rx, data + 1, n, -1);
    // the input's end ends its last line, as at the end of a file or datagram
    if (!actisense && (data[0] & 2)) portFrameTail(&e.port, &rx, portPostCutSink, nullptr);
    portRxFree(&rx);
    while (comm_event_st *ev = evtPop(oneQueue)) {
        nmeaDispatchEvent(&e.conf, &e.items, ev);
        evtReleaseFree(ev);
    }
    // Keep the AIS table bounded across runs.
    aisExpireTargets(&e.ais, e.conf.now + 100000, 1);
    return 0;
}
