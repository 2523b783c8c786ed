// Deterministic generators of recorded-input files for the throughput
// benchmarks: a mixed NMEA 0183 stream, !AIVDM traffic from a fixed set of
// MMSIs, and NMEA 2000 traffic as Actisense binary frames or $PCDIN lines.
// The same arguments always give the same bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vt_gen {

inline uint8_t nmeaSum(const std::string &body)
{
    uint8_t s = 0;
    for (char c : body) s ^= static_cast<uint8_t>(c);
    return s;
}

// "$" or "!" + body + "*hh\r\n"
inline void sentence(std::string &out, char lead, const char *body)
{
    char tail[8];
    std::string b(body);
    snprintf(tail, sizeof tail, "*%02X\r\n", nmeaSum(b));
    out += lead;
    out += b;
    out += tail;
}

// Small linear congruential generator: reproducible on every machine.
struct Lcg {
    uint64_t s;
    explicit Lcg(uint64_t seed) : s(seed * 2862933555777941757ULL + 3037000493ULL) {}
    uint32_t next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(s >> 33);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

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
    sentence(out, '$', b);
}

// ---- AIS ----------------------------------------------------------------------

// Payload bits, written most significant bit first, armoured 6 bits a character.
struct Bits {
    std::vector<uint8_t> v;
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--) v.push_back(static_cast<uint8_t>((value >> i) & 1u));
    }
    void putText(const char *s, int chars)
    {
        for (int i = 0; i < chars; i++) {
            char c = *s ? *s++ : '@';
            uint32_t six = (c >= 64) ? static_cast<uint32_t>(c - 64) : static_cast<uint32_t>(c);
            put(six & 63u, 6);
        }
    }
    // Armoured payload and the fill bits of its last character.
    std::string armour(int *fill) const
    {
        std::string s;
        size_t n = v.size();
        *fill = static_cast<int>((6 - n % 6) % 6);
        for (size_t i = 0; i < n; i += 6) {
            uint32_t six = 0;
            for (size_t j = 0; j < 6; j++) six = (six << 1) | (i + j < n ? v[i + j] : 0u);
            s += static_cast<char>(six < 40 ? six + 48 : six + 56);
        }
        return s;
    }
};

// The MMSI of message i among `vessels` vessels.
inline uint32_t aisMmsi(uint64_t i, uint32_t vessels)
{
    Lcg r(i);
    return 230000000u + r.below(vessels ? vessels : 1) * 7u + 1u;
}

// Message i of the AIS stream from `vessels` vessels: 3 in 100 are type 5
// static reports in two fragments, 7 in 100 class B type 18, the rest type 1.
// Returns the number of lines written.
inline int aisMessage(std::string &out, uint64_t i, uint32_t vessels)
{
    const uint32_t mmsi = aisMmsi(i, vessels);
    const unsigned r = static_cast<unsigned>(i % 100);
    Bits b;
    char line[160];
    int fill = 0;
    if (r < 3) {
        char name[21];
        snprintf(name, sizeof name, "VESSEL %u", mmsi % 100000);
        b.put(5, 6);
        b.put(0, 2);
        b.put(mmsi, 30);
        b.put(0, 2);
        b.put(9000000 + mmsi % 999999, 30);
        b.putText("CALL", 7);
        b.putText(name, 20);
        b.put(70, 8);
        b.put(100, 9);
        b.put(20, 9);
        b.put(8, 6);
        b.put(8, 6);
        b.put(1, 4);
        b.put(8, 4);
        b.put(13, 5);
        b.put(12, 5);
        b.put(30, 6);
        b.put(55, 8);
        b.putText("STOCKHOLM", 20);
        b.put(0, 1);
        b.put(0, 1);
        std::string p = b.armour(&fill);
        const unsigned seq = static_cast<unsigned>(i % 10);
        snprintf(line, sizeof line, "AIVDM,2,1,%u,A,%s,0", seq, p.substr(0, 60).c_str());
        sentence(out, '!', line);
        snprintf(line, sizeof line, "AIVDM,2,2,%u,A,%s,%d", seq, p.substr(60).c_str(), fill);
        sentence(out, '!', line);
        return 2;
    }
    const int32_t lon = static_cast<int32_t>((18.0 + (i % 10000) * 1e-5) * 600000.0);
    const int32_t lat = static_cast<int32_t>((59.0 + (i % 8000) * 1e-5) * 600000.0);
    if (r < 10) {
        b.put(18, 6);
        b.put(0, 2);
        b.put(mmsi, 30);
        b.put(0, 8);
        b.put(60 + i % 40, 10);
        b.put(1, 1);
        b.put(static_cast<uint32_t>(lon) & 0xFFFFFFFu, 28);
        b.put(static_cast<uint32_t>(lat) & 0x7FFFFFFu, 27);
        b.put((i * 13) % 3600, 12);
        b.put(511, 9);
        b.put(i % 60, 6);
        b.put(0, 2);
        b.put(1, 1);
        b.put(0, 5);
        b.put(0, 1);
        b.put(0, 20);
    } else {
        b.put(1, 6);
        b.put(0, 2);
        b.put(mmsi, 30);
        b.put(0, 4);
        b.put(128, 8);
        b.put(80 + i % 60, 10);
        b.put(1, 1);
        b.put(static_cast<uint32_t>(lon) & 0xFFFFFFFu, 28);
        b.put(static_cast<uint32_t>(lat) & 0x7FFFFFFu, 27);
        b.put((i * 11) % 3600, 12);
        b.put((i * 11 / 10) % 360, 9);
        b.put(i % 60, 6);
        b.put(0, 2);
        b.put(0, 3);
        b.put(0, 1);
        b.put(0, 19);
    }
    std::string p = b.armour(&fill);
    snprintf(line, sizeof line, "AIVDM,1,1,,%c,%s,%d", (i & 1) ? 'B' : 'A', p.c_str(), fill);
    sentence(out, '!', line);
    return 1;
}

// ---- NMEA 2000 ------------------------------------------------------------------

// Message i of the bus: heading (127250), depth (128267), COG & SOG rapid
// (129026), wind (130306) and position rapid (129025) in turn.
struct N2kMsg {
    uint32_t pgn, prio, src;
    uint8_t data[8];
};

inline N2kMsg n2kMessage(uint64_t i)
{
    N2kMsg m{};
    const unsigned t = static_cast<unsigned>(i / 5);
    auto put16 = [&](int at, uint16_t v) {
        m.data[at] = static_cast<uint8_t>(v);
        m.data[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; k++) m.data[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    for (uint8_t &d : m.data) d = 0xFF;
    m.data[0] = static_cast<uint8_t>(t);
    switch (i % 5) {
    case 0:
        m.pgn = 127250, m.prio = 2, m.src = 10;
        put16(1, static_cast<uint16_t>((t * 97) % 62831));
        m.data[7] = 0xFC;  // true heading
        break;
    case 1:
        m.pgn = 128267, m.prio = 3, m.src = 20;
        put32(1, 1000 + t % 3000);  // 0.01 m
        put16(5, 50);
        break;
    case 2:
        m.pgn = 129026, m.prio = 2, m.src = 30;
        m.data[1] = 0xFC;
        put16(2, static_cast<uint16_t>((t * 37) % 62831));
        put16(4, static_cast<uint16_t>(250 + t % 100));
        break;
    case 3:
        m.pgn = 130306, m.prio = 2, m.src = 40;
        put16(1, static_cast<uint16_t>(500 + t % 300));
        put16(3, static_cast<uint16_t>((t * 53) % 62831));
        m.data[5] = 0xFA;  // apparent
        break;
    default:
        m.pgn = 129025, m.prio = 2, m.src = 30;
        put32(0, static_cast<uint32_t>((59.5 + (t % 1000) * 1e-6) * 1e7));
        put32(4, static_cast<uint32_t>((18.5 + (t % 1000) * 1e-6) * 1e7));
        break;
    }
    return m;
}

// The Actisense "received message" body (command 0x93) of a message.
inline std::vector<uint8_t> actisenseBody(const N2kMsg &m, uint32_t ts)
{
    std::vector<uint8_t> f = {0x93, static_cast<uint8_t>(11 + 8), static_cast<uint8_t>(m.prio),
                              static_cast<uint8_t>(m.pgn), static_cast<uint8_t>(m.pgn >> 8),
                              static_cast<uint8_t>(m.pgn >> 16), 255, static_cast<uint8_t>(m.src),
                              static_cast<uint8_t>(ts), static_cast<uint8_t>(ts >> 8),
                              static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 24), 8};
    for (uint8_t d : m.data) f.push_back(d);
    uint8_t sum = 0;
    for (uint8_t b : f) sum = static_cast<uint8_t>(sum + b);
    f.push_back(static_cast<uint8_t>(-sum));
    return f;
}

// Frame i with DLE STX, DLE stuffing and DLE ETX.
inline void actisenseFrame(std::string &out, uint64_t i)
{
    std::vector<uint8_t> body = actisenseBody(n2kMessage(i), static_cast<uint32_t>(i * 10));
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
    N2kMsg m = n2kMessage(i);
    char b[96];
    int k = snprintf(b, sizeof b, "PCDIN,%06X,%08X,%02X,", m.pgn, static_cast<unsigned>(i * 10), m.src);
    for (uint8_t d : m.data) k += snprintf(b + k, sizeof b - static_cast<size_t>(k), "%02X", d);
    sentence(out, '$', b);
}

// ---- files ----------------------------------------------------------------------

enum class Kind { Mixed0183, Ais, Actisense, Pcdin };

// Writes `count` messages of a kind to path (AIS from `vessels` vessels);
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
    for (uint64_t i = 0; i < count; i++) {
        switch (kind) {
        case Kind::Mixed0183: mixed0183(buf, i), units++; break;
        case Kind::Ais: units += aisMessage(buf, i, vessels); break;
        case Kind::Actisense: actisenseFrame(buf, i), units++; break;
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
