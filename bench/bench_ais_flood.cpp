// A flood of VDM position reports from invented MMSIs, as a hostile sender on
// the boat's network would make them: the table stops at its cap, and the
// memory it holds stops growing with it.
// - reports per second through parse, reassembly and decoding while the
//   flood goes on (most are dropped at the cap once it is full);
// - counters: targets kept, reports dropped, resident memory gained.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gps/ais.h"
#include "gps/nmea_parse.h"
#include "gps/shipcom.h"
#include "tests/gps/ais_test_util.h"

namespace {

long rssKb()
{
    long pages = 0, rss = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    fclose(f);
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string flood(uint32_t mmsi)
{
    BitWriter w;
    w.put(1, 6).put(0, 2).put(mmsi, 30).put(0, 4).put(0, 8).put(55, 10).put(0, 1);
    w.put(6000000, 28).put(32000000, 27).put(900, 12).put(90, 9).put(60, 6).put(0, 6).put(0, 19);
    return nmeaSentence('!', "AIVDM,1,1,,A," + w.armour() + ",0");
}

// 480,918 reports of random MMSIs: the flood that kept every one of them.
void BM_MmsiFlood(benchmark::State &state)
{
    const int reports = 480918;
    std::vector<std::string> lines;
    uint32_t x = 2463534242u;
    for (int i = 0; i < reports; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        lines.push_back(flood(100000000u + x % 900000000u));
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto *conf = new nmea_conf_st{};
        auto *ship = new ship_st;
        auto *ais = new ais_mgr_st;
        auto *items = new nmea_items_st;
        nmeaCmdPrioInit();
        shipInit(ship, conf);
        aisMgrInit(ais, conf);
        long before = rssKb();
        state.ResumeTiming();
        for (const auto &l : lines) {
            nmeaItemsClear(items);
            nmea2Items(l.c_str(), static_cast<int>(l.size()), 0, items);
            shipLock(ship);
            nmeaParse(conf, ship, items);
            shipUnlock(ship);
        }
        state.PauseTiming();
        state.counters["targets"] = aisTargetCount(ais);
        state.counters["dropped"] = static_cast<double>(aisRefusedCount(ais));
        state.counters["rss_gain_MB"] = (rssKb() - before) / 1024.0;
        aisMgrFree(ais);
        shipFree(ship);
        delete items;
        delete ais;
        delete ship;
        delete conf;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * reports);
}
BENCHMARK(BM_MmsiFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
