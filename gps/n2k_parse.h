// NMEA 2000 parser: Actisense frames (binary or "AS[" text) and SeaSmart
// "PCDIN" sentences into the parse record, and the parameter-group handlers
// that store their values in the ship record.
#pragma once
#include <cstddef>
#include <cstdint>

struct nmea_conf_st;
struct ship_st;
struct nmea_items_st;

enum {
    N2K_MAX_PAYLOAD = 512,
    N2K_MIN_PGN = 59392,
    N2K_TALKER = 0x70000000,
};

// One NMEA 2000 message as found in a frame; data points into the frame.
struct n2k_msg_st {
    uint32_t pgn;
    uint32_t src;  // source address 0..255
    const uint8_t *data;
    uint32_t len;
};

// Decodes an Actisense frame (command 0x93, 0x94 or 0x92, DLE framing
// removed, or converted from "AS[" text). Command, length, data and checksum
// bytes must sum to 0 modulo 256, and the length byte (byte 1) and the
// data-length byte (the byte before the data) must match the frame's size,
// else the frame is refused and counted.
// 0, -1 NULL, -17 malformed (see n2kParseActisense).
int n2kDecodeActisense(const uint8_t *frame, size_t length, n2k_msg_st *msg);
// Frames refused for a wrong checksum or wrong length bytes since start-up.
uint32_t n2kChecksumErrors(void);

// Frame -> items: id = PGN, talker = 0x70000000 | source, payload (at most 512
// bytes kept). 0, -1 for NULL arguments, -17 for a frame that does not decode.
int n2kParseActisense(const uint8_t *frame, int length, nmea_items_st *items);
// Split "PCDIN" sentence -> id, talker, payload. 0, -1 unless exactly five
// fields, -17 for a PGN below 59392, a source address outside 0..255 or bad
// hexadecimal data.
int n2kParseSeaSmart(nmea_items_st *items);
// Dispatch by PGN under the ship mutex.
int n2kParse(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);

// Parameter-group handlers (conf, ship, items): 0 handled (also when every
// value lost the ranking), -17 wrong payload length, -1 NULL arguments.
int pgn01F112(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 127250 heading
int pgn01F113(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 127251 rate of turn
int pgn01F503(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 128259 speed
int pgn01F50B(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 128267 depth
int pgn01F801(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 129025 position
int pgn01F802(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 129026 COG & SOG
int pgn01F809(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 129033 time
int pgn01FA04(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 129540 satellites
int pgn01FD02(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 130306 wind
int pgn01FD08(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 130312 temperature
int pgn01FD13(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);  // 130323 meteorological
