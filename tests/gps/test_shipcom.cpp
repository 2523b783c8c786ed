// Ship record: set-up, freshness, source priority, satellites, ship mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include "gps/shipcom.h"
#include "tests/support/temp_path.h"

namespace {

// An odometer file's path in a folder of its own (nothing here writes it).
struct TempOdoPath {
    std::string dir = vt_test::make_temp_dir("vt_shipcom_");
    std::string path = dir + "/odo";
    ~TempOdoPath()
    {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

struct Ship : ::testing::Test {
    ship_st ship;
    nmea_conf_st conf{};
    void SetUp() override {
        ASSERT_EQ(shipInit(&ship, &conf), 0);
        ship.now = 1000000;
    }
    void TearDown() override { shipFree(&ship); }

    static nmea_items_st item(uint32_t id, int port, uint32_t talker = 0x2) {
        nmea_items_st it;
        memset(&it, 0, sizeof it);
        it.id = id;
        it.port = port;
        it.talker = talker;
        return it;
    }
    // Stores a value for a slot the way every handler does.
    bool offer(const nmea_items_st &it, int slot) {
        if (!shipSrcMayStore(&ship, &it, slot)) return false;
        shipSrcAccept(&ship, &it, slot);
        return true;
    }
};

TEST_F(Ship, InitSetsDefaults) {
    EXPECT_EQ(ship.lifetime, 10);
    EXPECT_EQ(ship.time, SHIP_NO_TIME);
    EXPECT_EQ(ship.route_prev, -1);
    EXPECT_EQ(ship.route_active, 0);
    EXPECT_EQ(ship.lat, -1000.0);
    EXPECT_EQ(ship.lon, -1000.0);
    EXPECT_EQ(ship.prev_fix_lon, -1000.0);
    EXPECT_EQ(ship.prev_hdg_mag, -1000.0);
    EXPECT_EQ(ship.odo_lat, -1000.0);
    EXPECT_EQ(ship.odo_step, 5);
    EXPECT_EQ(ship.odo_save_period, 1500);
    EXPECT_EQ(ship.out_period, 5);
    EXPECT_EQ(ship.fresh_map.nbytes, 5);
    EXPECT_EQ(ship.fresh_map.nbits, 40);
    ASSERT_NE(ship.sources, nullptr);
    for (int i = 0; i < SRC_COUNT; i++) EXPECT_EQ(ship.sources[i].time, 0);
    EXPECT_EQ(ship.conf, &conf);
    EXPECT_EQ(conf.ship, &ship);
    EXPECT_EQ(ship.day_start % 86400, 0);
    EXPECT_EQ(shipInit(nullptr, nullptr), -1);
    EXPECT_EQ(shipFree(nullptr), -1);
    EXPECT_EQ(shipSetTime00(nullptr), -1);
}

TEST_F(Ship, SetTime00TakesMidnightOfEngineTime) {
    ship.now = 1700000000;  // 2023-11-14 22:13:20 UTC
    ASSERT_EQ(shipSetTime00(&ship), 0);
    EXPECT_EQ(ship.day_start, 1699920000);
    ship.now = 1699920000;
    ASSERT_EQ(shipSetTime00(&ship), 0);
    EXPECT_EQ(ship.day_start, 1699920000);
}

TEST_F(Ship, FreshnessLastsTenSeconds) {
    auto it = item(3, 1);
    EXPECT_FALSE(shipSrcFresh(&ship, SRC_POS));  // never set
    shipSrcAccept(&ship, &it, SRC_POS);
    EXPECT_EQ(ship.sources[SRC_POS].time, ship.now);
    EXPECT_EQ(ship.sources[SRC_POS].port, 1);
    EXPECT_EQ(ship.sources[SRC_POS].id, 3u);
    EXPECT_EQ(ship.sources[SRC_POS].talker, 0x2u);
    EXPECT_EQ(ship.sources[SRC_POS].updates, 1u);
    EXPECT_EQ(ship.last_id, 3u);
    ship.now += 10;
    EXPECT_TRUE(shipSrcFresh(&ship, SRC_POS));
    ship.now += 1;
    EXPECT_FALSE(shipSrcFresh(&ship, SRC_POS));
    shipSrcInvalidate(&ship, SRC_POS);
    EXPECT_EQ(ship.sources[SRC_POS].time, 0);
    EXPECT_FALSE(shipSrcFresh(&ship, -1));
    EXPECT_FALSE(shipSrcFresh(&ship, SRC_COUNT));
}

TEST_F(Ship, UnrankedStampLeavesLastId) {
    auto it = item(3, 2);
    ship.last_id = 0;
    shipSrcStamp(&ship, &it, SRC_RMC_VARIATION);
    EXPECT_EQ(ship.last_id, 0u);
    EXPECT_TRUE(shipSrcFresh(&ship, SRC_RMC_VARIATION));
    EXPECT_EQ(ship.sources[SRC_RMC_VARIATION].port, 2);
    shipSrcAccept(&ship, &it, SRC_SOG);
    EXPECT_EQ(ship.last_id, 3u);
}

TEST_F(Ship, ComputedValueStampAndOverwrite) {
    ship.item_counter = 77;
    shipSrcComputed(&ship, SRC_HEADING_TRUE);
    const data_src_st &s = ship.sources[SRC_HEADING_TRUE];
    EXPECT_EQ(s.port, -1);
    EXPECT_EQ(s.id, 0u);
    EXPECT_EQ(s.talker, 0u);
    EXPECT_EQ(s.item_seq, 77u);
    EXPECT_TRUE(shipSrcFresh(&ship, SRC_HEADING_TRUE));
    // Any measured value replaces a fresh computed one at once, even from
    // the lowest port and the lowest-ranked sentence.
    EXPECT_TRUE(offer(item(23, 0), SRC_HEADING_TRUE));
}

TEST_F(Ship, LowerRankIgnoredUntilStale) {
    // VTG (25) ranks over RMC (23) for course and speed.
    ASSERT_TRUE(offer(item(2, 1), SRC_SOG));
    EXPECT_FALSE(offer(item(3, 1), SRC_SOG));
    ship.now += 10;  // time + 10 == now: still fresh
    EXPECT_FALSE(offer(item(3, 1), SRC_SOG));
    ship.now += 1;   // time + 10 < now: stale
    EXPECT_TRUE(offer(item(3, 1), SRC_SOG));
    EXPECT_EQ(ship.sources[SRC_SOG].id, 3u);
    // The higher rank takes over again at once.
    EXPECT_TRUE(offer(item(2, 1), SRC_SOG));
}

TEST_F(Ship, PriorityTableOrders) {
    struct { uint32_t winner, loser; int slot; } cases[] = {
        {3, 1, SRC_POS},              // RMC over GLL
        {1, 4, SRC_POS},              // GLL over GGA
        {12, 11, SRC_HEADING_TRUE},   // HDT over HDG
        {11, 14, SRC_HEADING_TRUE},   // HDG over VHW
        {9, 10, SRC_DEPTH_TRANSDUCER},// DBT over DPT
        {15, 17, SRC_AWA},            // VWR over MWV
        {18, 17, SRC_TWS},            // MWD over MWV
        {17, 16, SRC_TWS},            // MWV over VWT
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.slot);
        ship.sources[c.slot] = data_src_st{};
        ASSERT_TRUE(offer(item(c.loser, 5), c.slot));
        EXPECT_TRUE(offer(item(c.winner, 0), c.slot));   // wins even from a lower port
        EXPECT_FALSE(offer(item(c.loser, 9), c.slot));   // loses even from a higher port
    }
    nmeaCmdPrioInit();
    EXPECT_EQ(nmeaCmdPrio[19], 105);  // MTW
    EXPECT_EQ(nmeaCmdPrio[20], 95);   // ROT
    EXPECT_EQ(nmeaCmdPrio[23], 0);    // VDM
}

TEST_F(Ship, HigherPortKeepsValueWhileFresh) {
    ASSERT_TRUE(offer(item(9, 3), SRC_DEPTH_TRANSDUCER));
    EXPECT_FALSE(offer(item(9, 2), SRC_DEPTH_TRANSDUCER));
    EXPECT_TRUE(offer(item(9, 3), SRC_DEPTH_TRANSDUCER));  // a port refreshes its own value
    EXPECT_TRUE(offer(item(9, 4), SRC_DEPTH_TRANSDUCER));  // a higher port takes over
    EXPECT_FALSE(offer(item(9, 3), SRC_DEPTH_TRANSDUCER));
    ship.now += 11;                                         // port 4 went quiet
    EXPECT_TRUE(offer(item(9, 3), SRC_DEPTH_TRANSDUCER));
}

TEST_F(Ship, Nmea2000OutranksNmea0183) {
    const uint32_t n2k = TALKER_N2K;
    ASSERT_TRUE(offer(item(128267, 1, n2k | 5), SRC_DEPTH_TRANSDUCER));
    // Any NMEA 0183 sentence, from any port, loses while the value is fresh.
    EXPECT_FALSE(offer(item(9, 7), SRC_DEPTH_TRANSDUCER));
    { nmea_items_st rsa = item(21, 31); EXPECT_LT(nmeaCmdPrioCmp(&ship, &rsa, SRC_DEPTH_TRANSDUCER), 0); }
    ship.now += 11;
    EXPECT_TRUE(offer(item(9, 7), SRC_DEPTH_TRANSDUCER));
    // An NMEA 0183 value never blocks an NMEA 2000 one.
    EXPECT_TRUE(offer(item(128267, 0, n2k | 1), SRC_DEPTH_TRANSDUCER));
}

TEST_F(Ship, Nmea2000SourceAddressAndPgn) {
    const uint32_t n2k = TALKER_N2K;
    ASSERT_TRUE(offer(item(127250, 1, n2k | 10), SRC_HEADING_MAG));
    EXPECT_FALSE(offer(item(127250, 1, n2k | 9), SRC_HEADING_MAG));   // lower address loses
    EXPECT_TRUE(offer(item(127250, 1, n2k | 10), SRC_HEADING_MAG));   // same source refreshes
    EXPECT_TRUE(offer(item(127250, 1, n2k | 200), SRC_HEADING_MAG));  // higher address wins
    // A different PGN for the same slot: the smaller number wins.
    EXPECT_FALSE(offer(item(130577, 1, n2k | 255), SRC_HEADING_MAG));
    EXPECT_TRUE(offer(item(127237, 1, n2k | 1), SRC_HEADING_MAG));
    // Both entry points rank alike.
    nmea_items_st a = item(127250, 1, n2k | 3), b = item(3, 0);
    for (int slot = 0; slot < SRC_COUNT; slot++) {
        EXPECT_EQ(nmeaCmdPrioCmp(&ship, &a, slot), n2kCmdPrioCmp(&ship, &a, slot));
        EXPECT_EQ(nmeaCmdPrioCmp(&ship, &b, slot), n2kCmdPrioCmp(&ship, &b, slot));
    }
}

TEST_F(Ship, RankingRejectsBadArguments) {
    nmea_items_st it = item(3, 0);
    EXPECT_LT(nmeaCmdPrioCmp(nullptr, &it, 1), 0);
    EXPECT_LT(nmeaCmdPrioCmp(&ship, nullptr, 1), 0);
    EXPECT_LT(n2kCmdPrioCmp(&ship, &it, SRC_COUNT), 0);
    EXPECT_FALSE(shipSrcMayStore(&ship, &it, -1));
}

TEST_F(Ship, SatelliteCycles) {
    // Cycle 1 reports 5, 7, 9; cycle 2 reports 7 only.
    for (int prn : {5, 7, 9}) ASSERT_EQ(shipSatUpdate(&ship, prn, prn * 10, 20, 30), 0);
    ASSERT_EQ(ship.nsats, 3);
    ASSERT_EQ(shipSatReset(&ship), 0);
    EXPECT_EQ(ship.nsats, 3);  // all were reported in the closed cycle
    ASSERT_EQ(shipSatUpdate(&ship, 7, 123, 45, 40), 0);
    ASSERT_EQ(ship.nsats, 3);  // one entry per PRN
    ASSERT_EQ(shipSatReset(&ship), 0);
    ASSERT_EQ(ship.nsats, 1);
    EXPECT_EQ(ship.sats[0].prn, 7);
    EXPECT_EQ(ship.sats[0].azimuth, 123);
    EXPECT_EQ(ship.sats[0].elevation, 45);
    EXPECT_EQ(ship.sats[0].snr, 40);
    // An empty cycle leaves an empty list.
    ASSERT_EQ(shipSatReset(&ship), 0);
    EXPECT_EQ(ship.nsats, 0);
}

TEST_F(Ship, SatelliteResetKeepsOrder) {
    for (int prn : {1, 2, 3, 4, 5}) shipSatUpdate(&ship, prn, 0, 0, 0);
    shipSatReset(&ship);
    for (int prn : {5, 2, 4}) shipSatUpdate(&ship, prn, 0, 0, 0);
    shipSatReset(&ship);
    ASSERT_EQ(ship.nsats, 3);
    EXPECT_EQ(ship.sats[0].prn, 2);
    EXPECT_EQ(ship.sats[1].prn, 4);
    EXPECT_EQ(ship.sats[2].prn, 5);
}

TEST_F(Ship, SatelliteGroupsCloseIndependently) {
    shipSatUpdateGroup(&ship, 1, 3, 0, 0, 0);
    shipSatUpdateGroup(&ship, 2, 3, 0, 0, 0);  // same PRN, other constellation
    shipSatUpdateGroup(&ship, 2, 70, 0, 0, 0);
    ASSERT_EQ(ship.nsats, 3);
    shipSatResetGroup(&ship, 1);
    shipSatResetGroup(&ship, 1);  // group 1 reported nothing in this cycle
    ASSERT_EQ(ship.nsats, 2);
    EXPECT_EQ(ship.sats[0].group, 2u);
    EXPECT_EQ(ship.sats[1].prn, 70);
    EXPECT_EQ(shipSatUpdateGroup(&ship, SHIP_SAT_GROUPS, 1, 0, 0, 0), -1);
}

TEST_F(Ship, SilentGroupsGoWhenAnotherCycleCloses) {
    // GSV satellites (group 3), then an NMEA 2000 source takes over (group 0).
    shipSatUpdateGroup(&ship, 3, 12, 0, 0, 0);
    shipSatResetGroup(&ship, 3);
    shipSatUpdate(&ship, 5, 0, 0, 0);
    shipSatReset(&ship);
    EXPECT_EQ(ship.nsats, 2);  // group 3 reported 0 s ago
    ship.now += 10;
    shipSatUpdate(&ship, 5, 0, 0, 0);
    shipSatReset(&ship);
    EXPECT_EQ(ship.nsats, 2);  // 10 s: still within the lifetime
    ship.now += 1;
    shipSatUpdate(&ship, 5, 0, 0, 0);
    shipSatReset(&ship);
    ASSERT_EQ(ship.nsats, 1);
    EXPECT_EQ(ship.sats[0].group, 0u);
    EXPECT_EQ(ship.gsv_groups[3].used, 0);  // group freed
    // And the other way round: the shared group falls silent.
    ship.now += 11;
    shipSatUpdateGroup(&ship, 2, 7, 0, 0, 0);
    shipSatResetGroup(&ship, 2);
    ASSERT_EQ(ship.nsats, 1);
    EXPECT_EQ(ship.sats[0].prn, 7);
    EXPECT_EQ(shipSatDropGroup(&ship, 2), 0);
    EXPECT_EQ(ship.nsats, 0);
}

TEST_F(Ship, LockSetsAndClearsHeldFlag) {
    ASSERT_EQ(shipLock(&ship), 0);
    EXPECT_EQ(ship.lock_held.load(), 1);
    EXPECT_TRUE(shipLockHeld(&ship));
    EXPECT_EQ(shipUnlock(&ship), 0);
    EXPECT_EQ(ship.lock_held.load(), 0);
    EXPECT_EQ(shipUnlock(&ship), -1);  // not held: nothing to release
    {
        ShipLockGuard g(&ship);
        EXPECT_TRUE(shipLockHeld(&ship));
        g.unlock();
        EXPECT_FALSE(shipLockHeld(&ship));
    }
    {
        ShipLockGuard g(&ship);
        // A manual release inside the guard's scope is not repeated.
        EXPECT_EQ(shipUnlock(&ship), 0);
    }
    EXPECT_EQ(ship.lock_held.load(), 0);
    EXPECT_EQ(shipLock(nullptr), -1);
    EXPECT_EQ(shipUnlock(nullptr), -1);
}

TEST_F(Ship, OnlyTheHolderReleases) {
    ASSERT_EQ(shipLock(&ship), 0);
    int other = 0;
    std::thread t([&] { other = shipUnlock(&ship); });
    t.join();
    EXPECT_EQ(other, -1);
    EXPECT_EQ(ship.lock_held.load(), 1);  // still held by this thread
    EXPECT_EQ(pthread_mutex_trylock(&ship.lock), EBUSY);
    EXPECT_EQ(shipUnlock(&ship), 0);
}

TEST_F(Ship, LockSerialisesWriters) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto work = [&] {
        for (int i = 0; i < 2000; i++) {
            ShipLockGuard g(&ship);
            if (inside.fetch_add(1) != 0) overlap = true;
            ship.item_counter++;
            inside.fetch_sub(1);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(ship.item_counter, 4000u);
}

// A copy of the record for readers that work after the mutex is released.
struct ShipView : Ship {
    ship_view_st view;
    void SetUp() override {
        Ship::SetUp();
        ASSERT_EQ(shipViewInit(&view), 0);
    }
    void TearDown() override {
        shipViewFree(&view);
        Ship::TearDown();
    }
    void take() {
        ShipLockGuard g(&ship);
        ASSERT_EQ(shipViewTake(&view, &ship), 0);
    }
    void setRoute(int n) {
        for (int i = 0; i < ship.route_count; i++) free(ship.route[i].name);
        free(ship.route);
        ship.route = static_cast<route_point_st *>(calloc(n, sizeof(route_point_st)));
        ship.route_count = n;
        for (int i = 0; i < n; i++) {
            ship.route[i].lon = 4.0 + i;
            ship.route[i].lat = 52.0 + i;
            ship.route[i].number = 10 + i;
            ship.route[i].name = strdup("WPT");
        }
    }
};

TEST_F(ShipView, HoldsValuesSourcesSatellitesRouteAndAlarms) {
    ship.sog = 12.5;
    ship.lat = 52.1;
    ship.odometer = 1234.5;
    ship.day_seconds = 3600;
    ship.route_active = 1;
    ship.flags = SHIP_F_ARRIVED;
    snprintf(ship.alarm_depth.text, sizeof ship.alarm_depth.text, "Depth 2.1 m");
    ship.alarm_depth.text_seq = 3;
    ship.alarm_cpa.event_seq = 7;
    ship.alarm_cpa.flags = 0x2;
    ship.sources[SRC_SOG].time = ship.now;
    ship.sources[SRC_POS].time = ship.now - 11;  // stale
    ship.sources[SRC_SATS].time = ship.now;
    for (int prn : {3, 9, 14}) shipSatUpdate(&ship, prn, prn * 10, prn, 40);
    setRoute(2);
    TempOdoPath odo;
    ASSERT_FALSE(odo.dir.empty());
    ship.odo_path = strdup(odo.path.c_str());
    conf.alarm_flags = 0x4 | 0x10;
    take();
    const ship_st &v = view.ship;
    EXPECT_EQ(v.sog, 12.5);
    EXPECT_EQ(v.lat, 52.1);
    EXPECT_EQ(v.odometer, 1234.5);
    EXPECT_EQ(v.day_seconds, 3600);
    EXPECT_EQ(v.route_active, 1);
    EXPECT_EQ(v.flags, (uint32_t)SHIP_F_ARRIVED);
    EXPECT_EQ(v.now, ship.now);
    EXPECT_EQ(v.lifetime, ship.lifetime);
    EXPECT_STREQ(v.alarm_depth.text, "Depth 2.1 m");
    EXPECT_EQ(v.alarm_depth.text_seq, 3u);
    EXPECT_EQ(v.alarm_cpa.event_seq, 7u);
    EXPECT_EQ(v.alarm_cpa.flags, 0x2u);
    EXPECT_EQ(view.alarm_flags, 0x14u);
    for (int slot = 0; slot < SRC_COUNT; slot++) EXPECT_EQ(shipSrcFresh(&v, slot), shipSrcFresh(&ship, slot)) << slot;
    // Its own lists, not the record's.
    EXPECT_NE(v.sources, ship.sources);
    ASSERT_EQ(v.nsats, 3);
    EXPECT_NE(v.sats, ship.sats);
    for (int i = 0; i < 3; i++) EXPECT_EQ(0, memcmp(&v.sats[i], &ship.sats[i], sizeof(sat_st))) << i;
    ASSERT_EQ(v.route_count, 2);
    EXPECT_NE(v.route, ship.route);
    EXPECT_EQ(v.route[1].lat, 53.0);
    EXPECT_EQ(v.route[1].number, 11);
    EXPECT_EQ(v.route[0].name, nullptr);
    EXPECT_EQ(v.odo_path, nullptr);
    EXPECT_EQ(v.odo_store, nullptr);
    EXPECT_EQ(v.odo_writer, nullptr);
    EXPECT_EQ(v.fresh_map.bits, nullptr);
    EXPECT_EQ(v.rte_list.items, nullptr);
}

TEST_F(ShipView, StaysAsTakenWhileTheRecordChanges) {
    ship.sog = 5;
    ship.sources[SRC_SOG].time = ship.now;
    for (int prn = 1; prn <= 5; prn++) shipSatUpdate(&ship, prn, 0, 0, 30);
    setRoute(3);
    take();
    // What the engine does meanwhile: new values, a closed satellite cycle
    // (a new array), a new route (the old one freed).
    ship.sog = 9;
    ship.sources[SRC_SOG].time = 0;
    shipSatReset(&ship);
    shipSatReset(&ship);
    setRoute(1);
    EXPECT_EQ(view.ship.sog, 5);
    EXPECT_EQ(shipSrcFresh(&view.ship, SRC_SOG), 1);
    ASSERT_EQ(view.ship.nsats, 5);
    EXPECT_EQ(view.ship.sats[4].prn, 5);
    EXPECT_EQ(view.ship.route_count, 3);
    EXPECT_EQ(view.ship.route[2].lon, 6.0);
}

TEST_F(ShipView, ListsGrowAndShrinkWithTheRecord) {
    for (int n : {3, 40, 0, 17}) {
        free(ship.sats);
        ship.sats = nullptr;
        ship.nsats = 0;
        for (int prn = 1; prn <= n; prn++) shipSatUpdate(&ship, prn, prn, 0, 0);
        setRoute(n);
        take();
        ASSERT_EQ(view.ship.nsats, n);
        ASSERT_EQ(view.ship.route_count, n);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(view.ship.sats[i].prn, i + 1);
            EXPECT_EQ(view.ship.route[i].number, 10 + i);
        }
    }
}

TEST_F(ShipView, HasAMutexOfItsOwn) {
    {
        ShipLockGuard g(&ship);
        ASSERT_EQ(shipViewTake(&view, &ship), 0);
        EXPECT_EQ(view.ship.lock_held.load(), 0);
        EXPECT_EQ(shipLockHeld(&view.ship), 0);
        // The view's mutex is free while the record's is held.
        ASSERT_EQ(pthread_mutex_trylock(&view.ship.lock), 0);
        pthread_mutex_unlock(&view.ship.lock);
    }
    EXPECT_EQ(shipLock(&view.ship), 0);
    EXPECT_EQ(shipLockHeld(&ship), 0);
    EXPECT_EQ(shipUnlock(&view.ship), 0);
}

TEST_F(ShipView, RefusesNullArguments) {
    EXPECT_EQ(shipViewInit(nullptr), -1);
    EXPECT_EQ(shipViewTake(nullptr, &ship), -1);
    EXPECT_EQ(shipViewTake(&view, nullptr), -1);
    EXPECT_EQ(shipViewFree(nullptr), -1);
}

// A writer that changes the value, its slot and the satellite list together
// under the mutex (as the dispatcher does, freeing the old list) never
// changes a view taken before: the view holds the value, the slot and the
// list of one write, whatever writes come after it.
TEST_F(ShipView, IsConsistentAgainstAWriter) {
    // Satellite k of write i has the PRN prn(i, k): a list from another write
    // shows in its PRNs as well as in its length.
    auto prn = [](int i, int k) { return (i % 65536) * 32 + k; };
    auto write = [&](int i) {
        ShipLockGuard g(&ship);
        ship.sog = i;
        ship.sources[SRC_SOG].time = i;
        free(ship.sats);
        ship.sats = nullptr;
        ship.nsats = 0;
        for (int k = 0; k < i % 24; k++) shipSatUpdate(&ship, prn(i, k), k, 0, 0);
    };
    for (int i = 1; i <= 48; i++) {
        SCOPED_TRACE("write " + std::to_string(i));
        write(i);
        take();
        write(i + 1);
        const ship_st &v = view.ship;
        EXPECT_EQ(i, (int)v.sog);
        EXPECT_EQ(i, v.sources[SRC_SOG].time);
        ASSERT_EQ(i % 24, v.nsats);
        for (int k = 0; k < v.nsats; k++) EXPECT_EQ(prn(i, k), v.sats[k].prn) << "satellite " << k;
    }
}

TEST(ShipFree, ReleasesOwnedMemory) {
    ship_st ship;
    ASSERT_EQ(shipInit(&ship, nullptr), 0);
    shipSatUpdate(&ship, 1, 2, 3, 4);
    ship.route = static_cast<route_point_st *>(calloc(2, sizeof(route_point_st)));
    ship.route_count = 2;
    ship.route[0].name = strdup("A");
    TempOdoPath odo;
    ASSERT_FALSE(odo.dir.empty());
    ship.odo_path = strdup(odo.path.c_str());
    EXPECT_EQ(shipFree(&ship), 0);
    EXPECT_EQ(ship.sources, nullptr);
    EXPECT_EQ(ship.sats, nullptr);
    EXPECT_EQ(ship.route, nullptr);
}

}  // namespace
