// Building the chart-symbol, POI and wind-barb sheets (each once per chart
// palette) and all nine chart icon sets together, and painting a wind barb
// rotated, from its cache of rotated images and afresh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "s57/chartsyms.h"
#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/poisyms.h"
#include "s57/windbarbs.h"

namespace {

// The application folder of the build, with its fonts.
struct with_fonts {
    with_fonts() { FontsInit((ResExecutableDir() + "/../app").c_str()); }
    ~with_fonts() { FontsFree(); }
};

template <int (*build)(icon_set_st *, rgb_st *)>
void BM_Sheet(benchmark::State &state) {
    with_fonts fonts;
    PaletteInit();
    for (auto _ : state) {
        auto *set = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
        if (build(set, Palettes.pal[PAL_CHART_DAY]) != 0)
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(set->sheet);
        S57IconSetFree(set);
    }
    PaletteFree();
}
BENCHMARK_TEMPLATE(BM_Sheet, S57IconSetInit)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sheet, S57POIIconSetInit)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sheet, S57GribIconSetInit)->Unit(benchmark::kMillisecond);

void BM_AllNineSets(benchmark::State &state) {
    with_fonts fonts;
    PaletteInit();
    for (auto _ : state) {
        if (S57IconsInit() != 0)
            state.SkipWithError("build failed");
        S57IconsFree();
    }
    PaletteFree();
}
BENCHMARK(BM_AllNineSets)->Unit(benchmark::kMillisecond);

// A barb painted at a new angle every time: 60 knots (cached every 5
// degrees) and 120 knots (rotated at every paint).
void BM_BarbRotated(benchmark::State &state) {
    PaletteInit();
    S57IconsInit();
    const int id = int(state.range(0)) / 5 + 1;
    cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t *cr = cairo_create(target);
    int angle = 0;
    for (auto _ : state) {
        S57IconDrawRotate(cr, 100, 100, GribIcons[0], id, angle * 3.14159265358979 / 180);
        angle = (angle + 7) % 360;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    S57IconsFree();
    PaletteFree();
}
BENCHMARK(BM_BarbRotated)->Arg(60)->Arg(120)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
