// Raw AIS payload bits through the message decoders, the own-vessel decoder
// and the 6-bit text reader.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gps/ais.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ais_mgr_st ais;
    static bool init = (aisMgrInit(&ais, nullptr), true);
    static unsigned runs;
    (void)init;
    if (++runs % 4096 == 0) aisExpireTargets(&ais, 1000000 + 100000, 0);
    if (size < 1) return 0;
    ais_frag_st f;
    memset(&f, 0, sizeof f);
    size_t n = size - 1 > sizeof f.bits ? sizeof f.bits : size - 1;
    memcpy(f.bits, data + 1, n);
    // bit count: every length up to the bytes given, not only multiples of 6
    uint32_t nbits = static_cast<uint32_t>(n * 8);
    if (nbits > 1020) nbits = 1020;
    f.nbits = nbits >= data[0] ? nbits - data[0] : nbits;
    // field reads against a plain bit-by-bit reading, at every bit position
    for (uint32_t first = 0; first <= f.nbits + 1; first++) {
        uint32_t len = 1 + (first * 7u + data[0]) % 32u;
        uint32_t want = 0;
        if (first + len <= f.nbits)
            for (uint32_t b = first; b < first + len; b++)
                want = (want << 1) | ((f.bits[b >> 3] >> (7 - (b & 7))) & 1u);
        if (aisGetBits(&f, first, len) != want) __builtin_trap();
    }
    aisDecodeMessage(&ais, &f, 1000000, 2000000);
    ais_own_st own;
    aisDecodeOwn(&f, &own);
    char text[64];
    abits2str(&f, data[0] * 4u, text, sizeof text);
    abits2str(&f, 0, text, 1 + data[0] % sizeof text);
    aisHasData(&ais);
    aisWantWrite(&ais);
    return 0;
}
