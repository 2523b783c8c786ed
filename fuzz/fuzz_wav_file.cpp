// A sound file read by the alarm window's sound layer: any bytes give a
// refusal or samples of whole frames inside the input.
#include <cstdint>
#include <cstdlib>

#include "comm/vtwav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vt_wav_st w;
    if (vtWavParse(data, size, &w) == 0) {
        if (w.data.empty() || w.data.size() > size) abort();
        if (w.data.size() % (w.channels * (w.bits / 8u)) != 0) abort();
        if (w.frames() * w.channels * (w.bits / 8u) != w.data.size()) abort();
    }
    return 0;
}
