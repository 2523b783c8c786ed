// AIS targets: reassembly of VDM/VDO sentences, decoding of ITU-R M.1371
// messages 1, 2, 3, 5, 18, 19 and 24, and the table of the vessels around us.
//
// The table is guarded by the AIS mutex. Lock order: the ship mutex before the
// AIS mutex. The reassembly buffers belong to the dispatcher thread alone.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct nmea_conf_st;
struct ship_st;
struct nmea_items_st;

enum {
    AIS_HASH_SIZE = 1024,
    AIS_FRAG_BYTES = 128,        // 1024 payload bits
    // fragment states per port: no channel, A/1, B/2 and any other channel,
    // for VDM and again for VDO
    AIS_CHANNELS = 8,
    AIS_DEFAULT_LIFETIME = 720,  // seconds an unheard target is kept
    AIS_MAX_PORT = 4095,         // highest source port index with reassembly buffers
    // Targets the table holds at most: far above what any receiver hears,
    // low enough that a flood of invented MMSIs cannot exhaust memory.
    AIS_DEFAULT_MAX_TARGETS = 100000,
};

// target flags
enum : uint32_t {
    AIS_F_DECODED = 0x1,
    AIS_F_STATIONARY = 0x10,
    AIS_F_SAILING = 0x20,
    AIS_F_CLASS_B = 0x40,
    AIS_F_CPA_ALARM = 0x1000,
    AIS_F_CPA_IGNORED = 0x2000,
    AIS_F_DYN_PENDING = 0x10000,
    AIS_F_STATIC_PENDING = 0x20000,
    AIS_F_PENDING = 0x30000,
};

// target valid bits
enum : uint32_t {
    AIS_V_STATIC = 0x1,
    AIS_V_POS = 0x2,
    AIS_V_SOG = 0x4,
    AIS_V_COG = 0x8,
    AIS_V_HEADING = 0x10,
    AIS_V_ROT = 0x100,
};

// Parse-record flag: the item reported other vessels (no derived-data pass).
enum : uint32_t { ITEM_F_AIS_OTHER = 0x1 };

// Reassembly buffer of one source port and radio channel.
struct ais_frag_st {
    uint8_t bits[AIS_FRAG_BYTES];  // payload bit n is bit 7 - (n % 8) of byte n / 8
    uint32_t nbits;                // bits collected, 6 per payload character
    int32_t frag_total;            // fragment count of the message being collected
    int32_t frag_last;             // number of the last fragment accepted; 0 after an error
};

// One vessel. Allocated zero-filled on its first report.
struct ais_target_st {
    uint32_t mmsi;
    char name[21];
    char callsign[8];
    uint32_t imo;
    int32_t nav_status;
    int32_t ship_type;
    double lon, lat;  // -1000 both when not available
    double sog;       // km/h
    double cog;       // degrees true
    double heading;   // degrees true
    double rot;       // degrees per minute, positive to starboard
    float dim_bow, dim_stern, dim_port, dim_stbd;
    float draught;
    int32_t heard_time;   // engine time of the last report
    int32_t report_time;  // display time of the last report
    uint32_t flags;
    uint32_t valid;
    uint32_t written;  // chart-plotter clients that received the pending records
    // Links: each back link points at the previous element's forward link
    // (or at the head), so unlinking needs no search.
    ais_target_st *hash_next;
    ais_target_st **hash_prev;
    std::atomic<ais_target_st *> changed_next;
    std::atomic<ais_target_st *> *changed_prev;  // NULL while not in the changed list
    std::atomic<ais_target_st *> all_next;
    std::atomic<ais_target_st *> *all_prev;
};

// One slot of the MMSI index: target NULL when the slot is free.
struct ais_index_slot_st {
    uint32_t mmsi;
    ais_target_st *target;
};

struct ais_mgr_st {
    ais_frag_st *frags;  // AIS_CHANNELS buffers per source port, grown on demand
    int32_t nfrags;      // buffers allocated
    nmea_conf_st *conf;
    pthread_mutex_t lock;
    int32_t lock_held;
    ais_target_st *hash[AIS_HASH_SIZE];  // chain mmsi & 1023
    // Read without the lock by aisHasData / aisWantWrite, hence atomic.
    std::atomic<ais_target_st *> changed;  // targets with a chart-plotter record pending
    std::atomic<ais_target_st *> targets;  // every target, newest first
    int32_t ntargets;      // targets in the table (under the lock)
    int32_t max_targets;   // the cap; 0 or below means AIS_DEFAULT_MAX_TARGETS
    std::atomic<uint64_t> refused;  // reports of new MMSIs dropped at the cap
    // Index beside the hash chains (under the lock): MMSI -> the target that
    // heads its chain among those of that MMSI, open addressing with linear
    // probing over a power-of-two array that grows with the table. NULL when
    // empty or when it could not be allocated: lookups then walk the chains.
    ais_index_slot_st *index;
    uint32_t index_mask;   // slots - 1
    int32_t index_used;    // slots in use
    int32_t index_dups;    // an MMSI was linked more than once (aisInsertMMSI misuse)
};

// Manager and table: 0 on success, -1 for a NULL argument.
int aisMgrInit(ais_mgr_st *ais, nmea_conf_st *conf);
int aisMgrFree(ais_mgr_st *ais);
int aisLock(ais_mgr_st *ais);
int aisUnlock(ais_mgr_st *ais);  // unlocks only when the held word is set
// Caller holds the AIS mutex.
ais_target_st *aisFindMMSI(ais_mgr_st *ais, uint32_t mmsi);
int aisInsertMMSI(ais_mgr_st *ais, uint32_t mmsi, ais_target_st *target);
// Links the target at the head of the changed list when it is not there yet.
int aisChangedLink(ais_mgr_st *ais, ais_target_st *target);
// Takes the target out of the changed list when it is there.
int aisChangedUnlink(ais_mgr_st *ais, ais_target_st *target);
int aisHasData(ais_mgr_st *ais);
int aisWantWrite(ais_mgr_st *ais);
int aisCheckStatus(ais_target_st *target);
int aisTargetCount(ais_mgr_st *ais);  // walks the list under the lock
// Sets the most targets the table holds (0 restores the default); known
// targets keep being updated, a report of a new MMSI beyond it is dropped
// (-10) and counted.
int aisSetMaxTargets(ais_mgr_st *ais, int32_t max);
// Reports of new MMSIs dropped because the table was full.
uint64_t aisRefusedCount(const ais_mgr_st *ais);

// Drops every target with now - heard_time >= lifetime (720 when lifetime <= 0),
// under the AIS mutex. Returns the number dropped, -1 for NULL.
int aisExpireTargets(ais_mgr_st *ais, int32_t now, int32_t lifetime);
// The same with the configuration's clock and lifetime.
int aisExpire(ais_mgr_st *ais);

// Reassembly of one sentence's fragment fields for a source port (-1 allowed)
// and radio channel (the channel field's text; empty is a channel of its own);
// own is non-zero for VDO sentences, which have buffers of their own so that
// a transceiver's own reports between the parts of a VDM lose nothing.
// 0 with *out set when the message is complete, -4 more to come, -17 bad
// sequence or payload (the buffer restarts), -9 no memory, -1 bad argument.
int aisFragCollect(ais_mgr_st *ais, int port, const char *channel, const char *count,
                   const char *number, const char *payload, ais_frag_st **out, int own = 0);

// Reads bits first..first+len-1 (len <= 32); 0 unless the payload holds them all.
uint32_t aisGetBits(const ais_frag_st *f, uint32_t first, uint32_t len);
int32_t aisGetSigned(const ais_frag_st *f, uint32_t first, uint32_t len);
// Stand-alone 6-bit text reader: characters from first_bit until an at sign,
// the end of the payload or size - 1 characters; trailing blanks removed.
// Returns the length, -1 for NULL, -17 when first_bit + 6 exceeds nbits.
int abits2str(const ais_frag_st *f, uint32_t first_bit, char *out, size_t size);

// Decodes a reassembled message about another vessel into the table.
// 0 stored or type not decoded, -17 too short for its type, -1 message 24
// part 2 or 3, -9 no memory.
int aisDecodeMessage(ais_mgr_st *ais, const ais_frag_st *f, int32_t now, int32_t display_time);

// Own-vessel values of a VDO message (types 1, 2, 3, 18, 19).
struct ais_own_st {
    int has_pos, has_sog, has_cog, has_heading, has_rot;
    double lon, lat, sog, cog, heading, rot;
};
// 0, -12 for fewer than 7 bits or another type, -17 too short for its type.
int aisDecodeOwn(const ais_frag_st *f, ais_own_st *own);

// The step shared by every decoder: find or create the target, then run fill
// on it under the AIS mutex, link it, mark it pending and apply the status rule.
// pending is AIS_F_DYN_PENDING and/or AIS_F_STATIC_PENDING. -10 when the
// MMSI is new and the table is full (the report is dropped and counted).
typedef void (*ais_fill_fun_t)(ais_target_st *t, const void *arg);
int aisCommonUpdate(ais_mgr_st *ais, uint32_t mmsi, uint32_t pending, ais_fill_fun_t fill,
                    const void *arg, int32_t now, int32_t display_time);
// For fill functions: with available, *field = v and the valid bit set;
// without, the bit cleared and the old value left.
void aisSetValue(ais_target_st *t, uint32_t bit, double *field, bool available, double v);
// The same for the position; without, lon and lat become -1000.
void aisSetPosition(ais_target_st *t, bool available, double lon, double lat);

// Handlers of the NMEA 0183 sentence table (conf, ship, items).
int nmeaVDM(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);
int nmeaVDO(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items);
int aisReassemble(nmea_conf_st *conf, nmea_items_st *items, ais_frag_st **out);
int aisType1(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *ais, const ais_frag_st *f);
int aisType5(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *ais, const ais_frag_st *f);
int aisType18(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *ais, const ais_frag_st *f);
int aisType24(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *ais, const ais_frag_st *f);
