// Building one chart-symbol sheet (every symbol drawn once into its cell),
// as done once per chart palette.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "s57/chartsyms.h"
#include "s57/palette.h"

namespace {

void BM_ChartSymbolSheet(benchmark::State &state) {
    PaletteInit();
    for (auto _ : state) {
        auto *set = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
        if (S57IconSetInit(set, Palettes.pal[PAL_CHART_DAY]) != 0)
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(set->sheet);
        S57IconSetFree(set);
    }
    PaletteFree();
}
BENCHMARK(BM_ChartSymbolSheet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
