// AIS targets: reassembly, message decoding and the target table.
#include "gps/ais.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "gps/nmea_conf.h"
#include "gps/nmea_parse.h"
#include "gps/shipcom.h"
#include "s57/units.h"
#include "util/rc_err.h"
#include "util/rc_log.h"

namespace {

// Minimum payload bits of each decoded message: every field the decoder reads.
const uint32_t MIN_BITS_TYPE1 = 137;   // through the true heading
const uint32_t MIN_BITS_TYPE18 = 133;  // through the true heading
const uint32_t MIN_BITS_TYPE5 = 302;   // through the draught
const uint32_t MIN_BITS_TYPE24A = 160;
const uint32_t MIN_BITS_TYPE24B = 162;

const int32_t LON_NA = 108600000;  // 181 degrees in 1/10000 minute
const int32_t LAT_NA = 54600000;   // 91 degrees

int channelSlot(const char *channel)
{
    if (!channel || !channel[0]) return 0;
    switch (channel[0]) {
    case 'A': case 'a': case '1': return 1;
    case 'B': case 'b': case '2': return 2;
    default: return 3;
    }
}

// Decimal fragment count or number; -1 when the field is not a small number.
int fragNumber(const char *s)
{
    if (!s || !*s) return -1;
    int v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return -1;
        v = v * 10 + (*s - '0');
        if (v > 1000) return -1;
    }
    return v;
}

// Payload character -> its six-bit value, -1 for characters outside
// '0'..'W' and '`'..'w'.
struct armour_table {
    int8_t v[256];
    constexpr armour_table() : v()
    {
        for (int c = 0; c < 256; c++)
            v[c] = (c >= 48 && c <= 87) ? int8_t(c - 48) : (c >= 96 && c <= 119) ? int8_t(c - 56) : int8_t(-1);
    }
};
constexpr armour_table kArmour;

// Appends the payload's characters six bits each (most significant first)
// behind the f->nbits bits already there. Bits beyond nbits are never read,
// so whole bytes are written. 0, or -17 at an invalid character or at the
// 1020-bit limit, with nbits counting the characters appended before it.
int appendPayload(ais_frag_st *f, const char *payload)
{
    uint32_t nbits = f->nbits;
    uint32_t byte = nbits >> 3;
    uint32_t have = nbits & 7;  // bits of acc not yet written, kept at the low end
    uint32_t acc = have ? static_cast<uint32_t>(f->bits[byte] >> (8 - have)) : 0;
    int rc = RC_OK;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(payload); *c; c++) {
        int v = kArmour.v[*c];
        if (v < 0 || nbits + 6 > 1023) {
            rc = RC_EMALFORMED;
            break;
        }
        nbits += 6;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            f->bits[byte++] = static_cast<uint8_t>(acc >> have);
        }
    }
    if (have) f->bits[byte] = static_cast<uint8_t>(acc << (8 - have));
    f->nbits = nbits;
    return rc;
}

void listLink(std::atomic<ais_target_st *> &head, ais_target_st *t,
              std::atomic<ais_target_st *> ais_target_st::*next,
              std::atomic<ais_target_st *> *ais_target_st::*prev)
{
    ais_target_st *first = head.load(std::memory_order_relaxed);
    (t->*next).store(first, std::memory_order_relaxed);
    if (first) first->*prev = &(t->*next);
    t->*prev = &head;
    head.store(t, std::memory_order_release);
}

void listUnlink(ais_target_st *t, std::atomic<ais_target_st *> ais_target_st::*next,
                std::atomic<ais_target_st *> *ais_target_st::*prev)
{
    if (!(t->*prev)) return;
    ais_target_st *n = (t->*next).load(std::memory_order_relaxed);
    if (n) n->*prev = t->*prev;
    (t->*prev)->store(n, std::memory_order_release);
    (t->*next).store(nullptr, std::memory_order_relaxed);
    t->*prev = nullptr;
}

void hashUnlink(ais_target_st *t)
{
    if (!t->hash_prev) return;
    if (t->hash_next) t->hash_next->hash_prev = t->hash_prev;
    *t->hash_prev = t->hash_next;
    t->hash_next = nullptr;
    t->hash_prev = nullptr;
}

// ---- MMSI index
//
// With 1024 chains on the low ten bits a lookup in a table of 50,000 targets
// follows some 25 links through records of three cache lines each. The index
// beside the chains finds a target in one or two probes of 16-byte slots. It
// names for every MMSI the same target the chain walk finds first (the newest
// one linked with it), and is kept in step wherever a target is linked or
// unlinked. Load stays at most 4/5; it shrinks again after large expiries.

const uint32_t INDEX_MIN_SLOTS = 1024;

inline uint32_t indexHome(uint32_t mmsi, uint32_t mask)
{
    // Fibonacci hashing: neighbouring MMSIs land far apart
    return static_cast<uint32_t>((static_cast<uint64_t>(mmsi) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

ais_target_st *indexFind(const ais_mgr_st *ais, uint32_t mmsi)
{
    const ais_index_slot_st *slots = ais->index;
    for (uint32_t i = indexHome(mmsi, ais->index_mask);; i = (i + 1) & ais->index_mask) {
        if (!slots[i].target) return nullptr;
        if (slots[i].mmsi == mmsi) return slots[i].target;
    }
}

// Puts mmsi -> t in a slot; a slot of that MMSI already there is kept unless
// replace is set. Returns true when the MMSI was there already.
bool indexPut(ais_mgr_st *ais, uint32_t mmsi, ais_target_st *t, bool replace)
{
    ais_index_slot_st *slots = ais->index;
    for (uint32_t i = indexHome(mmsi, ais->index_mask);; i = (i + 1) & ais->index_mask) {
        if (!slots[i].target) {
            slots[i].mmsi = mmsi;
            slots[i].target = t;
            ais->index_used++;
            return false;
        }
        if (slots[i].mmsi == mmsi) {
            if (replace) slots[i].target = t;
            return true;
        }
    }
}

// A fresh index of the given size from the target list (newest first, so
// the first target met with an MMSI is the one its chain walk finds first).
// false when there is no memory: the old index stays.
bool indexRebuild(ais_mgr_st *ais, uint32_t slots)
{
    auto *fresh = static_cast<ais_index_slot_st *>(calloc(slots, sizeof(ais_index_slot_st)));
    if (!fresh) return false;
    free(ais->index);
    ais->index = fresh;
    ais->index_mask = slots - 1;
    ais->index_used = 0;
    ais->index_dups = 0;
    for (ais_target_st *t = ais->targets.load(std::memory_order_relaxed); t;
         t = t->all_next.load(std::memory_order_relaxed))
        if (indexPut(ais, t->mmsi, t, false)) ais->index_dups = 1;
    return true;
}

void indexDrop(ais_mgr_st *ais)
{
    free(ais->index);
    ais->index = nullptr;
    ais->index_mask = 0;
    ais->index_used = 0;
    ais->index_dups = 0;
}

// Smallest power of two of at least INDEX_MIN_SLOTS that holds n targets at
// a load of at most one half.
uint32_t indexSlotsFor(int32_t n)
{
    uint32_t slots = INDEX_MIN_SLOTS;
    while (slots / 2 < static_cast<uint32_t>(n) && slots < (1u << 30)) slots <<= 1;
    return slots;
}

// After t was linked at the head of its chain and of the target list.
void indexAdd(ais_mgr_st *ais, ais_target_st *t)
{
    if (!ais->index || static_cast<uint64_t>(ais->index_used + 1) * 5 > uint64_t(ais->index_mask + 1) * 4) {
        // (a rebuild puts t in as well: it is on the target list already)
        if (!indexRebuild(ais, indexSlotsFor(ais->ntargets))) indexDrop(ais);  // lookups walk the chains
        return;
    }
    if (indexPut(ais, t->mmsi, t, true)) ais->index_dups = 1;
}

// Frees the slot at i, moving later members of its probe run back so that
// no run is broken (no tombstones).
void indexErase(ais_mgr_st *ais, uint32_t i)
{
    ais_index_slot_st *slots = ais->index;
    const uint32_t mask = ais->index_mask;
    for (uint32_t j = (i + 1) & mask; slots[j].target; j = (j + 1) & mask) {
        uint32_t home = indexHome(slots[j].mmsi, mask);
        // slot j may move to i unless its home lies cyclically in (i, j]
        bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!stays) {
            slots[i] = slots[j];
            i = j;
        }
    }
    slots[i].target = nullptr;
    slots[i].mmsi = 0;
    ais->index_used--;
}

// After t was unlinked from its chain.
void indexRemove(ais_mgr_st *ais, ais_target_st *t)
{
    if (!ais->index) return;
    const uint32_t mask = ais->index_mask;
    for (uint32_t i = indexHome(t->mmsi, mask); ais->index[i].target; i = (i + 1) & mask) {
        if (ais->index[i].mmsi != t->mmsi) continue;
        if (ais->index[i].target != t) return;  // an older target of a linked-twice MMSI
        if (ais->index_dups) {
            // the next one of that MMSI down the chain takes over
            for (ais_target_st *o = ais->hash[t->mmsi & (AIS_HASH_SIZE - 1)]; o; o = o->hash_next)
                if (o->mmsi == t->mmsi) {
                    ais->index[i].target = o;
                    return;
                }
        }
        indexErase(ais, i);
        return;
    }
}

// Takes a target out of its chain and the index.
void tableUnlink(ais_mgr_st *ais, ais_target_st *t)
{
    hashUnlink(t);
    indexRemove(ais, t);
}

// 6-bit text of at most nchars characters into out (nchars + 1 bytes).
void readText(const ais_frag_st *f, uint32_t first, int nchars, char *out)
{
    int n = 0;
    for (; n < nchars; n++) {
        uint32_t pos = first + 6u * static_cast<uint32_t>(n);
        if (pos > f->nbits || f->nbits - pos < 6) break;
        uint32_t v = aisGetBits(f, pos, 6);
        if (v == 0) break;
        out[n] = static_cast<char>(v < 32 ? v + 64 : v);
    }
    while (n > 0 && out[n - 1] == ' ') n--;
    out[n] = 0;
}

double rotFromRaw(int32_t raw)
{
    double r = raw / 4.733;
    r *= r;
    return raw < 0 ? -r : r;
}

// Decoded position report (messages 1, 2, 3, 18, 19).
struct pos_report {
    uint32_t mmsi;
    int type;
    int32_t nav_status;
    int32_t rot_raw;
    uint32_t sog_raw, cog_raw, hdg_raw;
    int32_t lon_raw, lat_raw;
};

int readPosReport(const ais_frag_st *f, int type, pos_report *r)
{
    r->type = type;
    r->mmsi = aisGetBits(f, 8, 30);
    if (type <= 3) {
        if (f->nbits < MIN_BITS_TYPE1) return RC_EMALFORMED;
        r->nav_status = static_cast<int32_t>(aisGetBits(f, 38, 4));
        r->rot_raw = aisGetSigned(f, 42, 8);
        r->sog_raw = aisGetBits(f, 50, 10);
        r->lon_raw = aisGetSigned(f, 61, 28);
        r->lat_raw = aisGetSigned(f, 89, 27);
        r->cog_raw = aisGetBits(f, 116, 12);
        r->hdg_raw = aisGetBits(f, 128, 9);
    } else {
        if (f->nbits < MIN_BITS_TYPE18) return RC_EMALFORMED;
        r->nav_status = 15;
        r->rot_raw = -128;
        r->sog_raw = aisGetBits(f, 46, 10);
        r->lon_raw = aisGetSigned(f, 57, 28);
        r->lat_raw = aisGetSigned(f, 85, 27);
        r->cog_raw = aisGetBits(f, 112, 12);
        r->hdg_raw = aisGetBits(f, 124, 9);
    }
    return 0;
}

void fillPosReport(ais_target_st *t, const void *arg)
{
    const pos_report *r = static_cast<const pos_report *>(arg);
    t->nav_status = r->nav_status;
    if (r->type <= 3) {
        aisSetValue(t, AIS_V_ROT, &t->rot, r->rot_raw != -128, rotFromRaw(r->rot_raw));
        t->flags |= AIS_F_DECODED;
    } else {
        t->flags |= AIS_F_DECODED | AIS_F_CLASS_B;
    }
    aisSetValue(t, AIS_V_SOG, &t->sog, r->sog_raw != 1023, r->sog_raw / 10.0 * KMH_PER_KNOT);
    aisSetPosition(t, r->lon_raw != LON_NA && r->lat_raw != LAT_NA, r->lon_raw / 600000.0, r->lat_raw / 600000.0);
    aisSetValue(t, AIS_V_COG, &t->cog, r->cog_raw != 3600, r->cog_raw / 10.0);
    aisSetValue(t, AIS_V_HEADING, &t->heading, r->hdg_raw != 511, r->hdg_raw);
}

struct static_report {
    int kind;  // 5, 24 part A = 0, 24 part B = 1
    bool keep_dims;
    uint32_t imo;
    int32_t ship_type;
    char callsign[8];
    char name[21];
    float bow, stern, port, stbd, draught;
};

void fillStatic(ais_target_st *t, const void *arg)
{
    const static_report *s = static_cast<const static_report *>(arg);
    if (s->kind == 5) {
        t->imo = s->imo;
        memcpy(t->callsign, s->callsign, sizeof t->callsign);
        memcpy(t->name, s->name, sizeof t->name);
        t->ship_type = s->ship_type;
        t->dim_bow = s->bow;
        t->dim_stern = s->stern;
        t->dim_port = s->port;
        t->dim_stbd = s->stbd;
        t->draught = s->draught;
        t->valid |= AIS_V_STATIC;
        t->flags |= AIS_F_DECODED;
    } else if (s->kind == 0) {
        memcpy(t->name, s->name, sizeof t->name);
        t->valid |= AIS_V_STATIC;
        t->flags |= AIS_F_DECODED | AIS_F_CLASS_B;
    } else {
        t->ship_type = s->ship_type;
        memcpy(t->callsign, s->callsign, sizeof t->callsign);
        if (!s->keep_dims) {
            t->dim_bow = s->bow;
            t->dim_stern = s->stern;
            t->dim_port = s->port;
            t->dim_stbd = s->stbd;
        }
        t->flags |= AIS_F_DECODED | AIS_F_CLASS_B;
    }
}

int decodeType5(ais_mgr_st *ais, const ais_frag_st *f, int32_t now, int32_t disp)
{
    if (f->nbits < MIN_BITS_TYPE5) return RC_EMALFORMED;
    static_report s{};
    s.kind = 5;
    uint32_t mmsi = aisGetBits(f, 8, 30);
    s.imo = aisGetBits(f, 40, 30);
    readText(f, 70, 7, s.callsign);
    readText(f, 112, 20, s.name);
    s.ship_type = static_cast<int32_t>(aisGetBits(f, 232, 8));
    s.bow = static_cast<float>(aisGetBits(f, 240, 9));
    s.stern = static_cast<float>(aisGetBits(f, 249, 9));
    s.port = static_cast<float>(aisGetBits(f, 258, 6));
    s.stbd = static_cast<float>(aisGetBits(f, 264, 6));
    s.draught = static_cast<float>(aisGetBits(f, 294, 8) / 10.0);
    return aisCommonUpdate(ais, mmsi, AIS_F_STATIC_PENDING, fillStatic, &s, now, disp);
}

int decodeType24(ais_mgr_st *ais, const ais_frag_st *f, int32_t now, int32_t disp)
{
    if (f->nbits < 40) return RC_EMALFORMED;
    static_report s{};
    uint32_t mmsi = aisGetBits(f, 8, 30);
    uint32_t part = aisGetBits(f, 38, 2);
    if (part == 0) {
        if (f->nbits < MIN_BITS_TYPE24A) return RC_EMALFORMED;
        s.kind = 0;
        readText(f, 40, 20, s.name);
    } else if (part == 1) {
        if (f->nbits < MIN_BITS_TYPE24B) return RC_EMALFORMED;
        s.kind = 1;
        s.ship_type = static_cast<int32_t>(aisGetBits(f, 40, 8));
        readText(f, 90, 7, s.callsign);
        // an auxiliary craft's part B carries its mother ship's MMSI there
        s.keep_dims = mmsi >= 980000000u && mmsi <= 989999999u;
        s.bow = static_cast<float>(aisGetBits(f, 132, 9));
        s.stern = static_cast<float>(aisGetBits(f, 141, 9));
        s.port = static_cast<float>(aisGetBits(f, 150, 6));
        s.stbd = static_cast<float>(aisGetBits(f, 156, 6));
    } else {
        return RC_EINVAL;
    }
    return aisCommonUpdate(ais, mmsi, AIS_F_STATIC_PENDING, fillStatic, &s, now, disp);
}

}  // namespace

// ---------------------------------------------------------------- table

int aisMgrInit(ais_mgr_st *ais, nmea_conf_st *conf)
{
    if (!ais) return RC_EINVAL;
    ais->frags = nullptr;
    ais->nfrags = 0;
    ais->conf = conf;
    pthread_mutex_init(&ais->lock, nullptr);
    ais->lock_held = 0;
    for (auto &h : ais->hash) h = nullptr;
    ais->changed.store(nullptr);
    ais->targets.store(nullptr);
    ais->ntargets = 0;
    ais->max_targets = AIS_DEFAULT_MAX_TARGETS;
    ais->refused.store(0);
    ais->index = nullptr;
    ais->index_mask = 0;
    ais->index_used = 0;
    ais->index_dups = 0;
    if (conf) conf->ais = ais;
    return RC_OK;
}

int aisMgrFree(ais_mgr_st *ais)
{
    if (!ais) return RC_EINVAL;
    ais_target_st *t = ais->targets.load();
    while (t) {
        ais_target_st *n = t->all_next.load();
        delete t;
        t = n;
    }
    ais->targets.store(nullptr);
    ais->changed.store(nullptr);
    ais->ntargets = 0;
    for (auto &h : ais->hash) h = nullptr;
    indexDrop(ais);
    free(ais->frags);
    ais->frags = nullptr;
    ais->nfrags = 0;
    pthread_mutex_destroy(&ais->lock);
    ais->lock_held = 0;
    return RC_OK;
}

int aisLock(ais_mgr_st *ais)
{
    if (!ais) return RC_EINVAL;
    pthread_mutex_lock(&ais->lock);
    ais->lock_held = 1;
    return RC_OK;
}

int aisUnlock(ais_mgr_st *ais)
{
    if (!ais) return RC_EINVAL;
    if (ais->lock_held) {
        ais->lock_held = 0;
        pthread_mutex_unlock(&ais->lock);
    }
    return RC_OK;
}

ais_target_st *aisFindMMSI(ais_mgr_st *ais, uint32_t mmsi)
{
    if (!ais) return nullptr;
    if (ais->index) return indexFind(ais, mmsi);
    for (ais_target_st *t = ais->hash[mmsi & (AIS_HASH_SIZE - 1)]; t; t = t->hash_next)
        if (t->mmsi == mmsi) return t;
    return nullptr;
}

int aisInsertMMSI(ais_mgr_st *ais, uint32_t mmsi, ais_target_st *t)
{
    if (!ais || !t) return RC_EINVAL;
    t->mmsi = mmsi;
    ais_target_st **head = &ais->hash[mmsi & (AIS_HASH_SIZE - 1)];
    t->hash_next = *head;
    if (*head) (*head)->hash_prev = &t->hash_next;
    t->hash_prev = head;
    *head = t;
    listLink(ais->targets, t, &ais_target_st::all_next, &ais_target_st::all_prev);
    ais->ntargets++;
    indexAdd(ais, t);
    return RC_OK;
}

int aisChangedLink(ais_mgr_st *ais, ais_target_st *t)
{
    if (!ais || !t) return RC_EINVAL;
    if (!t->changed_prev)
        listLink(ais->changed, t, &ais_target_st::changed_next, &ais_target_st::changed_prev);
    return RC_OK;
}

int aisChangedUnlink(ais_mgr_st *ais, ais_target_st *t)
{
    if (!ais || !t) return RC_EINVAL;
    listUnlink(t, &ais_target_st::changed_next, &ais_target_st::changed_prev);
    return RC_OK;
}

int aisHasData(ais_mgr_st *ais)
{
    return ais && ais->targets.load(std::memory_order_acquire) ? 1 : 0;
}

int aisWantWrite(ais_mgr_st *ais)
{
    return ais && ais->changed.load(std::memory_order_acquire) ? 1 : 0;
}

int aisCheckStatus(ais_target_st *t)
{
    if (!t) return RC_EINVAL;
    bool sog_ok = (t->valid & AIS_V_SOG) != 0;
    bool class_b = (t->flags & AIS_F_CLASS_B) != 0;
    bool stationary = (sog_ok && t->sog < 0.2) ||
                      (!class_b && (t->nav_status == 1 || t->nav_status == 5) && (!sog_ok || t->sog <= 0.5));
    if (stationary) t->flags |= AIS_F_STATIONARY;
    else t->flags &= ~AIS_F_STATIONARY;
    bool sailing = t->nav_status == 8 || (class_b && t->ship_type == 36);
    if (sailing) t->flags |= AIS_F_SAILING;
    else t->flags &= ~AIS_F_SAILING;
    return RC_OK;
}

int aisTargetCount(ais_mgr_st *ais)
{
    if (!ais) return RC_EINVAL;
    aisLock(ais);
    int n = 0;
    for (ais_target_st *t = ais->targets.load(); t; t = t->all_next.load()) n++;
    aisUnlock(ais);
    return n;
}

int aisSetMaxTargets(ais_mgr_st *ais, int32_t max)
{
    if (!ais) return RC_EINVAL;
    aisLock(ais);
    ais->max_targets = max > 0 ? max : AIS_DEFAULT_MAX_TARGETS;
    aisUnlock(ais);
    return RC_OK;
}

uint64_t aisRefusedCount(const ais_mgr_st *ais) { return ais ? ais->refused.load() : 0; }

int aisExpireTargets(ais_mgr_st *ais, int32_t now, int32_t lifetime)
{
    if (!ais) return RC_EINVAL;
    if (lifetime <= 0) lifetime = AIS_DEFAULT_LIFETIME;
    int dropped = 0;
    aisLock(ais);
    ais_target_st *t = ais->targets.load(std::memory_order_relaxed);
    while (t) {
        ais_target_st *next = t->all_next.load(std::memory_order_relaxed);
        if (static_cast<int64_t>(now) - t->heard_time >= lifetime) {
            listUnlink(t, &ais_target_st::changed_next, &ais_target_st::changed_prev);
            tableUnlink(ais, t);
            listUnlink(t, &ais_target_st::all_next, &ais_target_st::all_prev);
            delete t;
            ais->ntargets--;
            dropped++;
        }
        t = next;
    }
    // after a large expiry the index shrinks back (at a load of a half)
    if (ais->index && ais->index_mask + 1 > INDEX_MIN_SLOTS &&
        static_cast<uint64_t>(ais->index_used) * 8 < ais->index_mask + 1)
        indexRebuild(ais, indexSlotsFor(ais->ntargets));
    aisUnlock(ais);
    return dropped;
}

void aisSetValue(ais_target_st *t, uint32_t bit, double *field, bool available, double v)
{
    if (available) {
        *field = v;
        t->valid |= bit;
    } else {
        t->valid &= ~bit;
    }
}

void aisSetPosition(ais_target_st *t, bool available, double lon, double lat)
{
    if (available) {
        t->lon = lon;
        t->lat = lat;
        t->valid |= AIS_V_POS;
    } else {
        t->lon = t->lat = -1000.0;
        t->valid &= ~AIS_V_POS;
    }
}

int aisCommonUpdate(ais_mgr_st *ais, uint32_t mmsi, uint32_t pending, ais_fill_fun_t fill,
                    const void *arg, int32_t now, int32_t display_time)
{
    if (!ais || !fill) return RC_EINVAL;
    aisLock(ais);
    ais_target_st *t = aisFindMMSI(ais, mmsi);
    bool fresh = false;
    if (!t) {
        int32_t cap = ais->max_targets > 0 ? ais->max_targets : AIS_DEFAULT_MAX_TARGETS;
        if (ais->ntargets >= cap) {
            aisUnlock(ais);
            // Logged once per thousand, so that a flood does not flood the log too.
            if (ais->refused.fetch_add(1) % 1000 == 0)
                RC_LOG(RC_LOG_WARN, "AIS: table full (%d targets), report of new MMSI %u dropped\n", int(cap), mmsi);
            return RC_EFULL;
        }
        t = new (std::nothrow) ais_target_st();
        if (!t) {
            aisUnlock(ais);
            RC_LOG(RC_LOG_ERR, "AIS: no memory for target %u", mmsi);
            return RC_ENOMEM;
        }
        t->mmsi = mmsi;
        fresh = true;
    }
    fill(t, arg);
    if (fresh) aisInsertMMSI(ais, mmsi, t);
    if (!(t->flags & AIS_F_PENDING)) aisChangedLink(ais, t);
    t->flags |= pending;
    t->heard_time = now;
    t->report_time = display_time;
    t->written = 0;
    aisCheckStatus(t);
    aisUnlock(ais);
    return RC_OK;
}

// ---------------------------------------------------------------- reassembly

int aisFragCollect(ais_mgr_st *ais, int port, const char *channel, const char *count,
                   const char *number, const char *payload, ais_frag_st **out, int own)
{
    if (!ais || !out || port < -1 || port > AIS_MAX_PORT) return RC_EINVAL;
    // port -1 (an item not bound to a port) has buffers of its own in group 0
    int32_t group = port + 1;
    int32_t idx = group * AIS_CHANNELS + channelSlot(channel) + (own ? AIS_CHANNELS / 2 : 0);
    if (idx >= ais->nfrags) {
        int32_t want = (group + 4) * AIS_CHANNELS;
        void *p = realloc(ais->frags, sizeof(ais_frag_st) * static_cast<size_t>(want));
        if (!p) return RC_ENOMEM;
        ais->frags = static_cast<ais_frag_st *>(p);
        memset(ais->frags + ais->nfrags, 0, sizeof(ais_frag_st) * static_cast<size_t>(want - ais->nfrags));
        ais->nfrags = want;
    }
    ais_frag_st *f = &ais->frags[idx];
    int n = fragNumber(number);
    if (n != 1 && n != f->frag_last + 1) {
        f->frag_last = 0;
        return RC_EMALFORMED;
    }
    f->frag_last = n;
    f->frag_total = fragNumber(count);
    if (n < 1 || f->frag_total < n) {
        f->frag_last = 0;
        return RC_EMALFORMED;
    }
    if (n == 1) f->nbits = 0;
    if (payload && appendPayload(f, payload) != RC_OK) {
        f->frag_last = 0;
        return RC_EMALFORMED;
    }
    if (n < f->frag_total) return RC_EAGAIN;
    *out = f;
    return RC_OK;
}

// ---------------------------------------------------------------- fields

uint32_t aisGetBits(const ais_frag_st *f, uint32_t first, uint32_t len)
{
    if (!f || len == 0 || len > 32 || first > f->nbits || len > f->nbits - first) return 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t at = first >> 3;
    if (at + 8 <= AIS_FRAG_BYTES) {
        // one big-endian word holds the field: (first & 7) + len <= 39 bits
        uint64_t w;
        memcpy(&w, f->bits + at, sizeof w);
        w = __builtin_bswap64(w) << (first & 7);
        return static_cast<uint32_t>(w >> (64 - len));
    }
#endif
    uint64_t v = 0;
    uint32_t byte = first >> 3, end = (first + len + 7) >> 3;
    for (uint32_t b = byte; b < end; b++) v = (v << 8) | f->bits[b];
    uint32_t shift = end * 8 - (first + len);
    v >>= shift;
    return static_cast<uint32_t>(v & ((len == 32) ? 0xFFFFFFFFull : ((1ull << len) - 1)));
}

int32_t aisGetSigned(const ais_frag_st *f, uint32_t first, uint32_t len)
{
    uint32_t v = aisGetBits(f, first, len);
    if (len > 0 && len < 32 && (v & (1u << (len - 1)))) return static_cast<int32_t>(v | ~((1u << len) - 1));
    return static_cast<int32_t>(v);
}

int abits2str(const ais_frag_st *f, uint32_t first_bit, char *out, size_t size)
{
    if (!f || !out || size == 0) return RC_EINVAL;
    out[0] = 0;
    if (first_bit > f->nbits || f->nbits - first_bit < 6) return RC_EMALFORMED;
    int max = static_cast<int>(size - 1 > 200 ? 200 : size - 1);
    readText(f, first_bit, max, out);
    return static_cast<int>(strlen(out));
}

// ---------------------------------------------------------------- decoders

int aisDecodeMessage(ais_mgr_st *ais, const ais_frag_st *f, int32_t now, int32_t display_time)
{
    if (!ais || !f) return RC_EINVAL;
    if (f->nbits < 7) return RC_OK;
    int type = static_cast<int>(aisGetBits(f, 0, 6));
    switch (type) {
    case 1: case 2: case 3: case 18: case 19: {
        pos_report r;
        int rc = readPosReport(f, type, &r);
        if (rc) return rc;
        return aisCommonUpdate(ais, r.mmsi, AIS_F_DYN_PENDING, fillPosReport, &r, now, display_time);
    }
    case 5:
        return decodeType5(ais, f, now, display_time);
    case 24:
        return decodeType24(ais, f, now, display_time);
    default:
        return RC_OK;
    }
}

int aisDecodeOwn(const ais_frag_st *f, ais_own_st *own)
{
    if (!f || !own) return RC_EINVAL;
    *own = ais_own_st{};
    if (f->nbits < 7) return RC_ENOTAVAIL;
    int type = static_cast<int>(aisGetBits(f, 0, 6));
    if (!(type >= 1 && type <= 3) && type != 18 && type != 19) return RC_ENOTAVAIL;
    pos_report r;
    int rc = readPosReport(f, type, &r);
    if (rc) return rc;
    if (r.lon_raw != LON_NA && r.lat_raw != LAT_NA) {
        own->has_pos = 1;
        own->lon = r.lon_raw / 600000.0;
        own->lat = r.lat_raw / 600000.0;
    }
    if (r.sog_raw < 1023) {
        own->has_sog = 1;
        own->sog = r.sog_raw / 10.0 * KMH_PER_KNOT;
    }
    if (r.cog_raw < 3600) {
        own->has_cog = 1;
        own->cog = r.cog_raw / 10.0;
    }
    if (r.hdg_raw < 361) {
        own->has_heading = 1;
        own->heading = r.hdg_raw;
    }
    if (type <= 3 && r.rot_raw != -128) {
        own->has_rot = 1;
        own->rot = rotFromRaw(r.rot_raw);
    }
    return RC_OK;
}

// ---------------------------------------------------------------- handlers

int aisExpire(ais_mgr_st *ais)
{
    if (!ais || !ais->conf) return RC_EINVAL;
    return aisExpireTargets(ais, ais->conf->now, ais->conf->ais_timeout);
}

int aisReassemble(nmea_conf_st *conf, nmea_items_st *items, ais_frag_st **out)
{
    if (!conf || !conf->ais || !items || !out) return RC_EINVAL;
    if (items->nfields < 7) return RC_EINVAL;
    bool own = (items->sentence[0] == 'V' || items->sentence[0] == 'v') &&
               (items->sentence[1] == 'D' || items->sentence[1] == 'd') &&
               (items->sentence[2] == 'O' || items->sentence[2] == 'o') && items->sentence[3] == 0;
    return aisFragCollect(conf->ais, items->port, items->fields[4], items->fields[1], items->fields[2],
                          items->fields[5], out, own ? 1 : 0);
}

int aisType1(nmea_conf_st *conf, ship_st *, ais_mgr_st *ais, const ais_frag_st *f)
{
    if (!conf || !ais || !f) return RC_EINVAL;
    pos_report r;
    int type = static_cast<int>(aisGetBits(f, 0, 6));
    int rc = readPosReport(f, type >= 1 && type <= 3 ? type : 1, &r);
    if (rc) return rc;
    return aisCommonUpdate(ais, r.mmsi, AIS_F_DYN_PENDING, fillPosReport, &r, conf->now, conf->display_time);
}

int aisType18(nmea_conf_st *conf, ship_st *, ais_mgr_st *ais, const ais_frag_st *f)
{
    if (!conf || !ais || !f) return RC_EINVAL;
    pos_report r;
    int rc = readPosReport(f, 18, &r);
    if (rc) return rc;
    return aisCommonUpdate(ais, r.mmsi, AIS_F_DYN_PENDING, fillPosReport, &r, conf->now, conf->display_time);
}

int aisType5(nmea_conf_st *conf, ship_st *, ais_mgr_st *ais, const ais_frag_st *f)
{
    if (!conf || !ais || !f) return RC_EINVAL;
    return decodeType5(ais, f, conf->now, conf->display_time);
}

int aisType24(nmea_conf_st *conf, ship_st *, ais_mgr_st *ais, const ais_frag_st *f)
{
    if (!conf || !ais || !f) return RC_EINVAL;
    return decodeType24(ais, f, conf->now, conf->display_time);
}

int nmeaVDM(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items)
{
    if (!conf || !ship || !items || !conf->ais) return RC_EINVAL;
    if (items->nfields < 7) return RC_EINVAL;
    items->flags |= ITEM_F_AIS_OTHER;
    ais_frag_st *f = nullptr;
    int rc = aisReassemble(conf, items, &f);
    if (rc) return rc;
    return aisDecodeMessage(conf->ais, f, conf->now, conf->display_time);
}

int nmeaVDO(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items)
{
    if (!conf || !ship || !items || !conf->ais) return RC_EINVAL;
    ais_frag_st *f = nullptr;
    int rc = aisReassemble(conf, items, &f);
    if (rc) return rc;
    ais_own_st own;
    rc = aisDecodeOwn(f, &own);
    if (rc) return rc;
    if (own.has_pos && shipSrcMayStore(ship, items, SRC_POS)) {
        ship->lat = own.lat;
        ship->lon = own.lon;
        shipSrcAccept(ship, items, SRC_POS);
        shipSrcAccept(ship, items, SRC_POSFIX);
    }
    if (own.has_sog) shipSrcStore(ship, items, SRC_SOG, &ship->sog, own.sog);
    if (own.has_cog) shipSrcStore(ship, items, SRC_COG_TRUE, &ship->cog_true, own.cog);
    if (own.has_heading) shipSrcStore(ship, items, SRC_HEADING_TRUE, &ship->heading_true, own.heading);
    if (own.has_rot) shipSrcStore(ship, items, SRC_ROT, &ship->rot, own.rot);
    return RC_OK;
}
