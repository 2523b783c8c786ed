// Lines of !AIVDM / !AIVDO sentences (one per input line; the first byte of a
// line picks the source port) through the sentence table into reassembly,
// the decoders, the AIS table and the ship record; the table's lookup is
// checked against its target list as it grows and targets expire.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_engine_util.h"

namespace {

// Every target of the list is the one its MMSI is found as, and the MMSI
// index holds exactly one slot per target (the decoders never link an MMSI
// twice).
void checkTable(ais_mgr_st *ais)
{
    int32_t n = 0;
    for (ais_target_st *t = ais->targets.load(); t; t = t->all_next.load(), n++)
        if (aisFindMMSI(ais, t->mmsi) != t) __builtin_trap();
    if (n != ais->ntargets || (ais->index && ais->index_used != n)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzEngine e;
    e.tick();
    // time moves on, and every so often the targets not heard for a while go
    e.conf.now = 1000000 + static_cast<int32_t>(e.runs / 4);
    if (e.runs % 256 == 0) aisExpireTargets(&e.ais, e.conf.now, 300);
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && data[end] != '\n') end++;
        if (end > start) {
            int port = static_cast<int>(data[start] % 8) - 1;  // -1 .. 6
            const char *line = reinterpret_cast<const char *>(data + start + 1);
            int len = static_cast<int>(end - start - 1);
            nmeaItemsClear(&e.items);
            if (len > 0 && nmea2Items(line, len, port, &e.items) == 0 && !(e.items.talker & TALKER_N2K))
                e.parse();
        }
        start = end + 1;
    }
    if (e.runs % 16 == 0) checkTable(&e.ais);
    return 0;
}
