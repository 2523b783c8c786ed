// Deterministic AIS traffic as a busy receiver hears it: !AIVDM sentences
// with valid checksums from a fixed fleet of MMSIs, mostly class A position
// reports (types 1, 2, 3), some class B reports (18), some two-sentence
// static reports (type 5) and some class B static reports (24 part A and B).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ais_test_util.h"

struct AisTraffic {
    uint32_t x;
    explicit AisTraffic(uint32_t seed = 2463534242u) : x(seed ? seed : 1) {}
    uint32_t next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    // MMSI number i of the fleet: a country code (201..770) and six digits;
    // distinct for i below 1,000,000, and spread over all low bits.
    static uint32_t mmsi(uint32_t i) { return (201u + i % 570u) * 1000000u + (i * 7919u) % 1000000u; }

    // Appends the sentences of one message from a random vessel of a fleet of
    // nmmsi vessels; channel A or B alternate at random.
    void message(uint32_t nmmsi, std::vector<std::string> &out)
    {
        uint32_t r = next();
        uint32_t id = mmsi(next() % nmmsi);
        const char *ch = (r & 0x100) ? "A" : "B";
        int kind = static_cast<int>(r % 100);
        BitWriter w;
        int32_t lon = static_cast<int32_t>(next() % 216000000u) - 108000000;
        int32_t lat = static_cast<int32_t>(next() % 108000000u) - 54000000;
        if (kind < 85) {  // class A position report
            w.put(1 + (r >> 12) % 3, 6).put(0, 2).put(id, 30).put((r >> 16) % 16, 4);
            w.puts(int((r >> 20) % 255) - 127, 8);
            w.put((r >> 9) % 1023, 10).put(0, 1).puts(lon, 28).puts(lat, 27).put((r >> 3) % 3600, 12);
            w.put((r >> 5) % 360, 9).put(60, 6).put(0, 6).put(0, 19);
        } else if (kind < 92) {  // class B position report
            w.put(18, 6).put(0, 2).put(id, 30).put(0, 8).put((r >> 9) % 1023, 10).put(0, 1);
            w.puts(lon, 28).puts(lat, 27).put((r >> 3) % 3600, 12).put((r >> 5) % 360, 9).pad(168);
        } else if (kind < 97) {  // static and voyage data, two sentences
            w.put(5, 6).put(0, 2).put(id, 30).put(0, 2).put(id % 9000000 + 1000000, 30);
            w.text("C" + std::to_string(id % 100000), 7).text("VESSEL " + std::to_string(id), 20);
            w.put(70 + r % 20, 8).put(100, 9).put(20, 9).put(8, 6).put(8, 6).put(1, 4);
            w.put(0, 20).put(57, 8).text("SOMEWHERE", 20).put(0, 2).pad(426);
            std::string p = w.armour();
            std::string seq = std::to_string(r % 10);
            out.push_back(nmeaSentence('!', "AIVDM,2,1," + seq + "," + ch + "," + p.substr(0, 60) + ",0"));
            out.push_back(nmeaSentence('!', "AIVDM,2,2," + seq + "," + ch + "," + p.substr(60) + ",0"));
            return;
        } else if (r & 0x200) {  // class B static data, part A
            w.put(24, 6).put(0, 2).put(id, 30).put(0, 2).text("B VESSEL " + std::to_string(id % 1000), 20);
        } else {  // part B
            w.put(24, 6).put(0, 2).put(id, 30).put(1, 2).put(36, 8).text("VEN", 3).put(0, 4).put(0, 20);
            w.text("B" + std::to_string(id % 100000), 7).put(8, 9).put(4, 9).put(2, 6).put(2, 6).put(0, 6);
        }
        out.push_back(nmeaSentence('!', "AIVDM,1,1,," + std::string(ch) + "," + w.armour() + ",0"));
    }

    // One class A position report of every vessel of a fleet of nmmsi
    // vessels, decoded into the table in fleet order (through the reassembly
    // buffers of port -1).
    static void Fill(ais_mgr_st *ais, uint32_t nmmsi, int32_t now = 1700000000)
    {
        for (uint32_t i = 0; i < nmmsi; i++) {
            BitWriter w;
            w.put(1, 6).put(0, 2).put(mmsi(i), 30).put(0, 4).puts(0, 8).put(55, 10).put(0, 1);
            w.puts(600000, 28).puts(3000000, 27).put(900, 12).put(90, 9).put(60, 6).put(0, 6).put(0, 19);
            std::string p = w.armour();
            ais_frag_st *f = nullptr;
            if (aisFragCollect(ais, -1, "A", "1", "1", p.c_str(), &f) == 0) aisDecodeMessage(ais, f, now, 0);
        }
    }

    // At least nlines sentences (a type 5 at the end may add one more).
    std::vector<std::string> lines(uint32_t nmmsi, size_t nlines)
    {
        std::vector<std::string> out;
        out.reserve(nlines + 1);
        while (out.size() < nlines) message(nmmsi, out);
        return out;
    }
};
