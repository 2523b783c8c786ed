// AIS traffic from a large fleet through the engine, messages per second:
// - BM_AisDispatch/N: each line as the dispatcher handles it (checksum, split,
//   sentence table, reassembly, decoding, table update under the ship and AIS
//   mutexes) through nmeaDispatchEvent with a context without ports;
// - BM_AisDecode/N: the AIS part alone (reassembly of the split fields,
//   decoding and the table update);
// - BM_AisFind/N: aisFindMMSI alone.
// N is the number of distinct MMSIs; the table holds all of them before the
// timing starts, as on a receiver that has run for a while.
//
// With --write=FILE [--mmsis=N] [--lines=L] it writes L sentences of a fleet
// of N vessels into FILE (for vt_engine --replay) instead of benchmarking.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gps/ais.h"
#include "gps/cevent.h"
#include "gps/nmea_conf.h"
#include "gps/nmead.h"
#include "gps/shipcom.h"
#include "tests/gps/ais_traffic_util.h"

namespace {

const size_t kLines = 200000;

struct Engine {
    nmea_conf_st conf{};
    ship_st ship{};
    ais_mgr_st ais{};
    nmea_items_st items{};
    std::vector<comm_event_st> events;

    Engine(uint32_t nmmsi, size_t nlines)
    {
        nmeaCmdPrioInit();
        shipInit(&ship, &conf);
        aisMgrInit(&ais, &conf);
        conf.ship = &ship;
        conf.ais = &ais;
        conf.now = 1700000000;
        ship.now = 1700000000;
        AisTraffic gen;
        std::vector<std::string> lines = gen.lines(nmmsi, nlines);
        events.resize(lines.size());
        for (size_t i = 0; i < lines.size(); i++) {
            events[i] = comm_event_st{};
            events[i].type = EVT_RX;
            events[i].source = 1;
            evtBufSet(&events[i].data, lines[i].data(), lines[i].size());
        }
        // Every vessel heard once: the table is at its working size.
        AisTraffic::Fill(&ais, nmmsi);
    }
    ~Engine()
    {
        for (auto &e : events) evtBufFree(&e.data);
        aisMgrFree(&ais);
        shipFree(&ship);
    }
};

void BM_AisDispatch(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    auto e = std::make_unique<Engine>(n, kLines);
    for (auto _ : state)
        for (auto &ev : e->events) nmeaDispatchEvent(&e->conf, &e->items, &ev);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(e->events.size()));
    state.counters["targets"] = aisTargetCount(&e->ais);
}
BENCHMARK(BM_AisDispatch)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AisDecode(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    auto e = std::make_unique<Engine>(n, kLines);
    // the fields of every line, split beforehand
    struct Fields {
        std::string count, number, channel, payload;
    };
    std::vector<Fields> split;
    for (auto &ev : e->events) {
        auto f = splitSentence(std::string(reinterpret_cast<char *>(ev.data.data), ev.data.len));
        split.push_back({f[1], f[2], f[4], f[5]});
    }
    for (auto _ : state) {
        for (const auto &f : split) {
            ais_frag_st *frag = nullptr;
            if (aisFragCollect(&e->ais, 1, f.channel.c_str(), f.count.c_str(), f.number.c_str(),
                               f.payload.c_str(), &frag) == 0)
                aisDecodeMessage(&e->ais, frag, e->conf.now, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(split.size()));
}
BENCHMARK(BM_AisDecode)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AisFind(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    ais_mgr_st ais{};
    aisMgrInit(&ais, nullptr);
    AisTraffic::Fill(&ais, n);
    std::vector<uint32_t> keys(1 << 16);
    AisTraffic gen(7);
    for (auto &k : keys) k = AisTraffic::mmsi(gen.next() % n);
    size_t found = 0;
    for (auto _ : state) {
        aisLock(&ais);
        for (uint32_t k : keys) found += aisFindMMSI(&ais, k) != nullptr;
        aisUnlock(&ais);
    }
    if (found != state.iterations() * keys.size()) state.SkipWithError("an MMSI of the fleet was not found");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
    aisMgrFree(&ais);
}
BENCHMARK(BM_AisFind)->Arg(10000)->Arg(50000)->Arg(100000);

int writeFile(const char *path, uint32_t nmmsi, size_t nlines)
{
    FILE *f = fopen(path, "wb");
    if (!f) {
        perror(path);
        return 1;
    }
    AisTraffic gen;
    for (const auto &l : gen.lines(nmmsi, nlines)) fwrite(l.data(), 1, l.size(), f);
    return fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *out = nullptr;
    uint32_t nmmsi = 50000;
    size_t nlines = 1000000;
    for (int i = 1; i < argc; i++) {
        if (!strncmp(argv[i], "--write=", 8)) out = argv[i] + 8;
        else if (!strncmp(argv[i], "--mmsis=", 8)) nmmsi = static_cast<uint32_t>(strtoul(argv[i] + 8, nullptr, 10));
        else if (!strncmp(argv[i], "--lines=", 8)) nlines = strtoul(argv[i] + 8, nullptr, 10);
    }
    if (out) return writeFile(out, nmmsi ? nmmsi : 1, nlines);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
