// Deterministic recorded-input files for the throughput benchmarks: a mixed
// NMEA 0183 stream, !AIVDM traffic from a fixed fleet (the tests' AIS
// traffic), and NMEA 2000 traffic as Actisense binary frames or $PCDIN lines
// (the tests' frame and sentence builders). The same arguments always give
// the same bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/gps/ais_traffic_util.h"
#include "tests/gps/n2k_test_util.h"

namespace vt_gen {
// ---- NMEA 0183 ----------------------------------------------------------------

// Line i of the mixed stream: RMC, GGA, VTG, GSV, HDG, MWV, DBT, VHW and MTW
// in turn, with values that drift from line to line.
inline void mixed0183(std::string &out, uint64_t i)
{
    char b[160];
    const unsigned k = static_cast<unsigned>(i % 9);
    const unsigned t = static_cast<unsigned>(i / 9);
    const unsigned hh = (t / 3600) % 24, mm = (t / 60) % 60, ss = t % 60;
    const double lat = 5930.0 + (t % 6000) * 0.0001, lon = 1830.0 + (t % 7000) * 0.0001;
    const double sog = 5.0 + (t % 50) * 0.1, cog = (t * 7) % 360;
    switch (k) {
    case 0:
        snprintf(b, sizeof b, "GPRMC,%02u%02u%02u.00,A,%.4f,N,%05.4f,E,%.1f,%.1f,130826,6.0,E,A", hh, mm, ss, lat,
                 lon, sog, cog);
        break;
    case 1:
        snprintf(b, sizeof b, "GPGGA,%02u%02u%02u.00,%.4f,N,%05.4f,E,1,08,0.9,%.1f,M,24.0,M,,", hh, mm, ss, lat, lon,
                 10.0 + t % 5);
        break;
    case 2:
        snprintf(b, sizeof b, "GPVTG,%.1f,T,%.1f,M,%.1f,N,%.1f,K,A", cog, cog, sog, sog * 1.852);
        break;
    case 3:
        snprintf(b, sizeof b, "GPGSV,3,%u,11,03,03,111,00,04,15,270,00,06,01,010,%02u,13,06,292,00", t % 3 + 1,
                 t % 50);
        break;
    case 4:
        snprintf(b, sizeof b, "HCHDG,%.1f,,,6.0,E", (t * 3) % 360 + 0.5);
        break;
    case 5:
        snprintf(b, sizeof b, "WIMWV,%.1f,R,%.1f,N,A", (t * 5) % 360 + 0.0, 8.0 + t % 10);
        break;
    case 6:
        snprintf(b, sizeof b, "SDDBT,%.1f,f,%.1f,M,%.1f,F", 30.0 + t % 20, (30.0 + t % 20) * 0.3048,
                 (30.0 + t % 20) * 0.1667);
        break;
    case 7:
        snprintf(b, sizeof b, "VWVHW,%.1f,T,%.1f,M,%.1f,N,%.1f,K", cog, cog, sog, sog * 1.852);
        break;
    default:
        snprintf(b, sizeof b, "YXMTW,%.1f,C", 12.0 + (t % 40) * 0.1);
        break;
    }
    out += nmeaSentence('$', b);
}

// ---- NMEA 2000 ------------------------------------------------------------------

// Message i of the bus: heading (127250), depth (128267), COG & SOG rapid
// (129026), wind (130306) and position rapid (129025) in turn.
inline N2kLine n2kMessage(uint64_t i)
{
    N2kLine m;
    m.data.assign(8, 0xFF);
    const unsigned t = static_cast<unsigned>(i / 5);
    m.data[0] = static_cast<uint8_t>(t);
    switch (i % 5) {
    case 0:
        m.pgn = 127250, m.prio = 2, m.src = 10;
        put16(m.data, 1, static_cast<uint16_t>((t * 97) % 62831));
        m.data[7] = 0xFC;  // true heading
        break;
    case 1:
        m.pgn = 128267, m.prio = 3, m.src = 20;
        put32(m.data, 1, 1000 + t % 3000);  // 0.01 m
        put16(m.data, 5, 50);
        break;
    case 2:
        m.pgn = 129026, m.prio = 2, m.src = 30;
        m.data[1] = 0xFC;
        put16(m.data, 2, static_cast<uint16_t>((t * 37) % 62831));
        put16(m.data, 4, static_cast<uint16_t>(250 + t % 100));
        break;
    case 3:
        m.pgn = 130306, m.prio = 2, m.src = 40;
        put16(m.data, 1, static_cast<uint16_t>(500 + t % 300));
        put16(m.data, 3, static_cast<uint16_t>((t * 53) % 62831));
        m.data[5] = 0xFA;  // apparent
        break;
    default:
        m.pgn = 129025, m.prio = 2, m.src = 30;
        put32(m.data, 0, static_cast<uint32_t>((59.5 + (t % 1000) * 1e-6) * 1e7));
        put32(m.data, 4, static_cast<uint32_t>((18.5 + (t % 1000) * 1e-6) * 1e7));
        break;
    }
    return m;
}

// Frame i with DLE STX, DLE stuffing and DLE ETX.
inline void actisenseBytes(std::string &out, uint64_t i)
{
    std::vector<uint8_t> body = actisenseFrame(n2kMessage(i), static_cast<uint32_t>(i * 10));
    out += '\x10';
    out += '\x02';
    for (uint8_t b : body) {
        if (b == 0x10) out += '\x10';
        out += static_cast<char>(b);
    }
    out += '\x10';
    out += '\x03';
}

// Line i as a SeaSmart $PCDIN sentence.
inline void pcdinLine(std::string &out, uint64_t i)
{
    char ts[16];
    snprintf(ts, sizeof ts, "%08X", static_cast<unsigned>(i * 10));
    out += pcdinSentence(n2kMessage(i), ts);
}

// ---- files ----------------------------------------------------------------------

enum class Kind { Mixed0183, Ais, Actisense, Pcdin };

// Writes `count` messages of a kind to path (AIS from a fleet of `vessels`);
// stops early once `max_bytes` (when non-zero) are written. Returns the
// number of lines or frames written, or -1 when the file cannot be written.
inline long long writeFile(const std::string &path, Kind kind, uint64_t count, uint32_t vessels = 10000,
                           uint64_t max_bytes = 0)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return -1;
    std::string buf;
    long long units = 0;
    uint64_t bytes = 0;
    AisTraffic ais;
    std::vector<std::string> ais_lines;
    for (uint64_t i = 0; i < count; i++) {
        switch (kind) {
        case Kind::Mixed0183: mixed0183(buf, i), units++; break;
        case Kind::Ais:
            ais_lines.clear();
            ais.message(vessels, ais_lines);
            for (const std::string &l : ais_lines) buf += l;
            units += static_cast<long long>(ais_lines.size());
            break;
        case Kind::Actisense: actisenseBytes(buf, i), units++; break;
        case Kind::Pcdin: pcdinLine(buf, i), units++; break;
        }
        if (buf.size() >= (1u << 20) || i + 1 == count) {
            if (fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
                fclose(f);
                return -1;
            }
            bytes += buf.size();
            buf.clear();
            if (max_bytes && bytes >= max_bytes) break;
        }
    }
    if (fclose(f) != 0) return -1;
    return units;
}

} // namespace vt_gen
