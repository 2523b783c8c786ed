// Icon sheets: building one info-icon set (done four times at start-up), and
// per use: an icon copied into a new image (the alarm window's bitmaps), an
// icon drawn rotated straight from the sheet against through the rotation cache.
#include <benchmark/benchmark.h>

#include <cairo/cairo.h>

#include <cmath>
#include <cstdlib>

#include "s57/palette.h"
#include "s57/s57icons.h"

namespace {

struct fixture {
    icon_set_st *set = nullptr;
    fixture()
    {
        PaletteVTRInit();
        set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
        S57InfoIconSetInit(set, PalettesVTR.pal[PAL_VTR_NIGHT]);
        const int conf[] = {INFO_ICON_CPA, 0, 2, 0};
        S57IconSetApplyConf(set, conf);
    }
    ~fixture() { S57IconSetFree(set); }
};

fixture &fx()
{
    static fixture f;
    return f;
}

void BM_InfoIconSetBuild(benchmark::State &state)
{
    PaletteVTRInit();
    for (auto _ : state) {
        icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
        S57InfoIconSetInit(set, PalettesVTR.pal[PAL_VTR_DAY]);
        S57IconSetFree(set);
    }
}
BENCHMARK(BM_InfoIconSetBuild)->Unit(benchmark::kMicrosecond);

void BM_Combine2Surf(benchmark::State &state)
{
    icon_set_st *set = fx().set;
    for (auto _ : state) {
        cairo_surface_t *s = S57IconCombine2Surf(set, INFO_ICON_DEPTH, INFO_ICON_RING);
        benchmark::DoNotOptimize(s);
        cairo_surface_destroy(s);
    }
}
BENCHMARK(BM_Combine2Surf)->Unit(benchmark::kMicrosecond);

// One rotated icon per iteration: 36 vessels, each with its own handle and
// heading (as a chart draws its targets frame after frame).
template <bool cached>
void BM_DrawRotated(benchmark::State &state)
{
    icon_set_st *set = fx().set;
    cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t *cr = cairo_create(target);
    icon_rot_st handles[36] = {};
    unsigned i = 0;
    for (auto _ : state) {
        const unsigned k = i++ % 36;
        const int angle = (int)k * 10 + 3;
        if (cached)
            S57IconRotatedDrawCache(cr, 100, 100, &handles[k], set, INFO_ICON_CPA, angle);
        else
            S57IconDrawRotate(cr, 100, 100, set, INFO_ICON_CPA, angle * M_PI / 180);
    }
    for (icon_rot_st &h : handles) S57IconRotatedReleaseCache(&h);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}
BENCHMARK_TEMPLATE(BM_DrawRotated, false)->Name("BM_DrawRotated/sheet")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DrawRotated, true)->Name("BM_DrawRotated/cache")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
