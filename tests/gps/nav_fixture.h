// Shared set-up of the navigation tests: an engine configuration and a ship
// record with a settable clock, and helpers that store values the way the
// parsers do.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gps/cevent.h"
#include "gps/nmea_conf.h"
#include "gps/nmea_parse.h"
#include "gps/nmead.h"
#include "gps/shipcom.h"

namespace navtest {

constexpr int32_t kT0 = 1700000000;

struct NavFixture : public ::testing::Test {
    nmea_conf_st conf{};
    std::unique_ptr<ship_st> ship_holder{new ship_st()};
    ship_st* ship = ship_holder.get();

    void SetUp() override {
        conf.anchor_lon = -1000.0;
        conf.anchor_lat = -1000.0;
        conf.cpa_ignore_mmsi = 0xFFFFFFFFu;
        ASSERT_EQ(0, shipInit(ship, &conf));
        setNow(kT0);
    }
    void TearDown() override { shipFree(ship); }

    // Engine clock of the tick (system seconds).
    void setNow(int32_t t) {
        conf.now = t;
        ship->now = t;
    }
    void advance(int32_t secs) { setNow(conf.now + secs); }

    // A measured value arriving with sentence id (or PGN) `id` from port 1.
    void measured(int slot, uint32_t id) {
        data_src_st& s = ship->sources[slot];
        s.time = ship->now;
        s.port = 1;
        s.id = id;
        s.talker = 1;
        s.updates++;
        ship->last_id = id;
    }
    void setPos(double lon, double lat, uint32_t id = 4) {
        ship->lon = lon;
        ship->lat = lat;
        measured(SRC_POSFIX, id);
        measured(SRC_POS, id);
    }
    // Variation fixed at the current position so that the model is not asked.
    void fixVariation(double v) {
        ship->variation = v;
        ship->var_lon = ship->lon;
        ship->var_lat = ship->lat;
        ship->var_time = conf.now;
    }
    struct Pt {
        double lon, lat;
        uint32_t kind;
        int number;
        const char* name;
    };
    // Replaces the route (owned by the ship record, as the plotter link fills it).
    void setRoute(const std::vector<Pt>& pts, int active, int serial = 1) {
        if (ship->route) {
            for (int i = 0; i < ship->route_count; i++) free(ship->route[i].name);
            free(ship->route);
        }
        ship->route = static_cast<route_point_st*>(calloc(pts.size() + 1, sizeof(route_point_st)));
        for (size_t i = 0; i < pts.size(); i++) {
            route_point_st& r = ship->route[i];
            r.lon = pts[i].lon;
            r.lat = pts[i].lat;
            r.kind = pts[i].kind;
            r.number = pts[i].number;
            r.name = pts[i].name ? strdup(pts[i].name) : nullptr;
        }
        ship->route_count = (int)pts.size();
        ship->route_active = active;
        ship->route_serial = serial;
        ship->flags |= 0x2 | 0x4;
    }
    // One received line through the dispatcher (checksum, split, parse and
    // derived data under the ship mutex), as it arrives from port 1. The
    // configuration must have no port manager: nothing is multiplexed.
    void dispatch(const std::string& line) {
        ASSERT_EQ(nullptr, conf.portmgr);
        comm_event_st ev{};
        ev.type = EVT_RX;
        ev.source = 1;
        ASSERT_EQ(0, evtBufSet(&ev.data, line.data(), line.size()));
        nmea_items_st items{};
        EXPECT_EQ(0, nmeaDispatchEvent(&conf, &items, &ev));
        evtBufFree(&ev.data);
    }
    bool fresh(int slot) const { return shipSrcFresh(ship, slot) != 0; }
    bool computed(int slot) const { return fresh(slot) && ship->sources[slot].id == 0; }
};

// Position moved by a distance in metres along a bearing (flat-earth step,
// good for the short distances of these tests).
inline void offset(double lon, double lat, double bearing_deg, double metres, double* lon2,
                   double* lat2) {
    double b = bearing_deg * M_PI / 180.0;
    *lat2 = lat + metres * std::cos(b) / 111120.0;
    *lon2 = lon + metres * std::sin(b) / (111120.0 * std::cos(lat * M_PI / 180.0));
}

} // namespace navtest
