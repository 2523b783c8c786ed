// Icon sheets and info icons: the four info sets checked by pixels, copies at
// a hot spot, rotated and through the rotation cache, the cache's angle
// folding and reference counts, and the building failures.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/s57icons.h"
#include "tests/s57/gfx_test_util.h"

// The entry-allocation test asks for far more memory than there is.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

class InfoIcons : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PaletteVTRInit(), 0);
        ASSERT_EQ(FontsInit(app_dir()), 0);
        ASSERT_EQ(S57IconsInitVTR(), 0);
    }
    static void TearDownTestSuite()
    {
        S57IconsFreeVTR();
        FontsFree();
        PaletteVTRFree();
    }
    static px_st colour(int pal, int id)
    {
        const rgb_st &c = PalettesVTR.pal[pal][id];
        return opaque(c.r, c.g, c.b);
    }
};

struct surface_ptr {
    cairo_surface_t *s;
    explicit surface_ptr(cairo_surface_t *p) : s(p) {}
    ~surface_ptr() { cairo_surface_destroy(s); }
    surface_ptr(const surface_ptr &) = delete;
    surface_ptr &operator=(const surface_ptr &) = delete;
};

bool same_pixels(cairo_surface_t *a, cairo_surface_t *b, int tol = 0, int *worst = nullptr)
{
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return false;
    int max = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const px_st p = pixel_at(a, x, y), q = pixel_at(b, x, y);
            max = std::max({max, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
        }
    if (worst) *worst = max;
    return max <= tol;
}

// Writes every info icon of the four sets, enlarged four times, for a person to look at.
void write_contact_sheet(const char *path)
{
    const int z = 4, cell = 60;
    cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 7 * cell * z, 4 * cell * z);
    cairo_t *cr = cairo_create(out);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    cairo_scale(cr, z, z);
    for (int p = 0; p < 4; p++)
        for (int id = 1; id < INFO_ICON_COUNT; id++) {
            cairo_surface_t *icon = S57IconCombine2Surf(VTRIcons[p], id, id == INFO_ICON_ANCHOR ? INFO_ICON_RING : 0);
            cairo_set_source_surface(cr, icon, (id - 1) * cell + 2, p * cell + 2);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
            cairo_surface_destroy(icon);
        }
    cairo_destroy(cr);
    cairo_surface_write_to_png(out, path);
    cairo_surface_destroy(out);
}

TEST_F(InfoIcons, SetsHaveTheirGeometryAndPalette)
{
    for (int p = 0; p < 4; p++) {
        icon_set_st *set = VTRIcons[p];
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->palette, PalettesVTR.pal[p]);
        EXPECT_EQ(set->cr, nullptr);
        EXPECT_NE(set->pattern, nullptr);
        EXPECT_EQ(set->count, 8);
        EXPECT_EQ(set->sheet_w, 1200);
        EXPECT_EQ(set->sheet_h, 80);
        EXPECT_EQ(set->cols, 15);
        EXPECT_EQ(set->rows, 1);
        icon_entry_st zero{};
        EXPECT_EQ(memcmp(&set->entries[0], &zero, sizeof zero), 0);
        for (int k = 1; k < 8; k++) {
            const icon_entry_st *e = S57IconGet(set, k);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->x, k * 80);
            EXPECT_EQ(e->y, 0);
            EXPECT_EQ(e->w, 56);
            EXPECT_EQ(e->h, 56);
            EXPECT_EQ(e->hot_x, 28);
            EXPECT_EQ(e->hot_y, 28);
            EXPECT_EQ(S57IconGetXOffset(set, k), 31);
        }
        EXPECT_EQ(S57IconGet(set, 0), nullptr);
        EXPECT_EQ(S57IconGet(set, 8), nullptr);
        EXPECT_EQ(S57IconGetXOffset(set, 8), 0);
        EXPECT_EQ(S57IconGetXOffset(nullptr, 2), 0);
        // Cell 0 and cells 8..14 stay transparent.
        for (int y = 0; y < 80; y += 3) {
            for (int x = 0; x < 1200; x += 3) {
                if (x >= 80 && x < 640) continue;
                ASSERT_EQ(pixel_at(set->sheet, x, y).a, 0) << p << " " << x << "," << y;
            }
        }
    }
    write_contact_sheet("info_icons_x4.png");
}

TEST_F(InfoIcons, SecondInitBuildsNothing)
{
    icon_set_st *before[4];
    memcpy(before, VTRIcons, sizeof before);
    EXPECT_EQ(S57IconsInitVTR(), 0);
    EXPECT_EQ(memcmp(before, VTRIcons, sizeof before), 0);
}

// Pixels of every badge: 56 x 56, centre inside, a badge pixel away from the
// symbol in colour 9, the outline in colour 10, and the halo outside the
// outline only in the night palettes.
TEST_F(InfoIcons, BadgesByPixels)
{
    for (int p = 0; p < 4; p++) {
        const bool night = p == PAL_VTR_NIGHT || p == PAL_VTR_NIGHTRED;
        for (int id = INFO_ICON_ARRIVAL; id < INFO_ICON_COUNT; id++) {
            SCOPED_TRACE(::testing::Message() << "palette " << p << " icon " << id);
            surface_ptr img(S57IconCombine2Surf(VTRIcons[p], id, 0));
            ASSERT_NE(img.s, nullptr);
            EXPECT_EQ(cairo_image_surface_get_width(img.s), 56);
            EXPECT_EQ(cairo_image_surface_get_height(img.s), 56);
            EXPECT_EQ(pixel_at(img.s, 28, 28).a, 255);
            EXPECT_TRUE(px_near(pixel_at(img.s, 10, 46), colour(p, VTR_COL_INFO_FILL))) << pixel_at(img.s, 10, 46);
            EXPECT_TRUE(px_near(pixel_at(img.s, 3, 40), colour(p, VTR_COL_INFO_OUTLINE))) << pixel_at(img.s, 3, 40);
            const px_st outside = pixel_at(img.s, 0, 40);
            if (night) {
                EXPECT_GT(outside.a, 40) << outside;  // a quarter of the grey halo
                EXPECT_LT(outside.a, 90) << outside;
                EXPECT_NEAR(outside.r * 255.0 / outside.a, 0.6 * 255, 6) << outside;
                EXPECT_EQ(outside.r, outside.g);
            } else {
                EXPECT_EQ(outside.a, 0) << outside;
            }
            EXPECT_EQ(pixel_at(img.s, 0, 0).a, 0);  // the rounded corner
        }
    }
}

// Each symbol has its own ink in colour 12 inside the badge.
TEST_F(InfoIcons, SymbolsDiffer)
{
    std::vector<std::vector<int>> masks;
    for (int id = INFO_ICON_ARRIVAL; id < INFO_ICON_COUNT; id++) {
        surface_ptr img(S57IconCombine2Surf(VTRIcons[PAL_VTR_DAY], id, 0));
        std::vector<int> mask;
        int ink = 0;
        for (int y = 8; y < 48; y++)
            for (int x = 8; x < 48; x++) {
                const bool on = px_near(pixel_at(img.s, x, y), colour(PAL_VTR_DAY, VTR_COL_INFO_SYMBOL), 40);
                mask.push_back(on);
                ink += on;
            }
        EXPECT_GT(ink, 40) << "icon " << id;
        for (const auto &m : masks) EXPECT_NE(m, mask) << "icon " << id;
        masks.push_back(mask);
    }
    // The ring icon alone: no fill, the ring in colour 11.
    surface_ptr ring(S57IconCombine2Surf(VTRIcons[PAL_VTR_DAY], INFO_ICON_RING, 0));
    EXPECT_EQ(pixel_at(ring.s, 28, 28).a, 0);
    EXPECT_TRUE(px_near(pixel_at(ring.s, 3, 40), colour(PAL_VTR_DAY, VTR_COL_INFO_RING)));
}

TEST_F(InfoIcons, OverlayRules)
{
    icon_set_st *set = VTRIcons[PAL_VTR_NIGHT];
    surface_ptr base(S57IconCombine2Surf(set, INFO_ICON_DEPTH, 0));
    surface_ptr over0(S57IconCombine2Surf(set, INFO_ICON_DEPTH, 0));
    surface_ptr over8(S57IconCombine2Surf(set, INFO_ICON_DEPTH, 8));
    surface_ptr overneg(S57IconCombine2Surf(set, INFO_ICON_DEPTH, -3));
    surface_ptr ringed(S57IconCombine2Surf(set, INFO_ICON_DEPTH, INFO_ICON_RING));
    ASSERT_TRUE(base.s && over8.s && overneg.s && ringed.s);
    EXPECT_TRUE(same_pixels(base.s, over0.s));
    EXPECT_TRUE(same_pixels(base.s, over8.s));
    EXPECT_TRUE(same_pixels(base.s, overneg.s));
    EXPECT_FALSE(same_pixels(base.s, ringed.s));
    EXPECT_TRUE(px_near(pixel_at(ringed.s, 3, 40), colour(PAL_VTR_NIGHT, VTR_COL_INFO_RING)));
    EXPECT_TRUE(px_near(pixel_at(ringed.s, 10, 46), colour(PAL_VTR_NIGHT, VTR_COL_INFO_FILL)));

    EXPECT_EQ(S57IconCombine2Surf(set, 0, 0), nullptr);
    EXPECT_EQ(S57IconCombine2Surf(set, 8, 0), nullptr);
    EXPECT_EQ(S57IconCombine2Surf(nullptr, 2, 0), nullptr);
}

TEST_F(InfoIcons, DrawAtTheHotSpot)
{
    surface_ptr target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200));
    cairo_t *cr = cairo_create(target.s);
    EXPECT_EQ(S57IconDraw(cr, 100, 90, VTRIcons[PAL_VTR_DAY], INFO_ICON_CPA), 0);
    EXPECT_EQ(S57IconDraw(nullptr, 100, 90, VTRIcons[PAL_VTR_DAY], INFO_ICON_CPA), -1);
    EXPECT_EQ(S57IconDraw(cr, 100, 90, nullptr, INFO_ICON_CPA), -1);
    EXPECT_EQ(S57IconDraw(cr, 100, 90, VTRIcons[PAL_VTR_DAY], 8), -1);
    EXPECT_EQ(S57IconDrawRotate(cr, 100, 90, VTRIcons[PAL_VTR_DAY], 0, 1.0), -1);
    cairo_destroy(cr);
    surface_ptr icon(S57IconCombine2Surf(VTRIcons[PAL_VTR_DAY], INFO_ICON_CPA, 0));
    for (int y = 0; y < 56; y++)
        for (int x = 0; x < 56; x++)
            ASSERT_TRUE(px_near(pixel_at(target.s, 72 + x, 62 + y), pixel_at(icon.s, x, y), 0)) << x << "," << y;
    EXPECT_EQ(pixel_at(target.s, 71, 90).a, 0);
    EXPECT_EQ(pixel_at(target.s, 128, 90).a, 0);
}

// Draws into a fresh 100 x 100 image with the hot spot at (50, 50).
template <class F>
cairo_surface_t *draw_at_centre(F draw)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t *cr = cairo_create(s);
    draw(cr);
    cairo_destroy(cr);
    return s;
}

// A test set: the info icons in the Day palette, owned by the test.
struct own_set {
    icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    own_set() { EXPECT_EQ(S57InfoIconSetInit(set, PalettesVTR.pal[PAL_VTR_DAY]), 0); }
    ~own_set() { S57IconSetFree(set); }
};

TEST_F(InfoIcons, RotatedDrawingTurnsClockwise)
{
    icon_set_st *set = VTRIcons[PAL_VTR_DAY];
    // Lost data: the pulse line runs left-right through the hot spot; turned by
    // 90 degrees clockwise it runs top-bottom.
    surface_ptr turned(draw_at_centre([&](cairo_t *cr) { S57IconDrawRotate(cr, 50, 50, set, INFO_ICON_DATA, M_PI / 2); }));
    const px_st symbol = colour(PAL_VTR_DAY, VTR_COL_INFO_SYMBOL);
    EXPECT_TRUE(px_near(pixel_at(turned.s, 50, 50 - 20), symbol, 30)) << pixel_at(turned.s, 50, 30);
    EXPECT_TRUE(px_near(pixel_at(turned.s, 50, 50 + 20), symbol, 30)) << pixel_at(turned.s, 50, 70);
    EXPECT_FALSE(px_near(pixel_at(turned.s, 30, 50), symbol, 30));
    // The pulse's spike (up from the line at x = 26) now points right of the line, above the hot spot.
    EXPECT_TRUE(px_near(pixel_at(turned.s, 50 + 12, 50 - 2), symbol, 60)) << pixel_at(turned.s, 62, 48);
}

struct fold_case {
    int angle;
    int slot, sx, sy;
};

TEST_F(InfoIcons, AngleFoldingOfASymmetricIcon)
{
    own_set own;
    const int conf[] = {INFO_ICON_ANCHOR, ICON_ROT_SYMMETRIC, 10, 0};
    ASSERT_EQ(S57IconSetApplyConf(own.set, conf), 0);
    ASSERT_EQ(S57IconRotatedInitCache(own.set, INFO_ICON_ANCHOR), 0);
    icon_entry_st *e = S57IconGet(own.set, INFO_ICON_ANCHOR);
    EXPECT_EQ(e->cache_count, 10);
    const fold_case cases[] = {
        {0, 0, 1, 1},     {44, 4, 1, 1},    {45, 5, 1, 1},    {89, 9, 1, 1},    {90, 9, 1, -1},
        {100, 8, 1, -1},  {179, 0, 1, -1},  {180, 0, -1, -1}, {200, 2, -1, -1}, {269, 9, -1, -1},
        {270, 9, -1, 1},  {350, 1, -1, 1},  {-10, 1, -1, 1},  {360, 0, 1, 1},   {725, 1, 1, 1},
        {INT_MIN, 5, -1, -1},  // -2147483648 mod 360 is -128, that is 232: folded 52
    };
    for (const fold_case &c : cases) {
        int sx = 0, sy = 0;
        EXPECT_EQ(auxIconCacheAngle2Id(e, c.angle, &sx, &sy), c.slot) << c.angle;
        EXPECT_EQ(sx, c.sx) << c.angle;
        EXPECT_EQ(sy, c.sy) << c.angle;
    }
    EXPECT_EQ(auxIconCacheAngle2Id(nullptr, 10, nullptr, nullptr), -1);
    icon_entry_st no_step = *e;
    no_step.rot_step = 0;
    EXPECT_EQ(auxIconCacheAngle2Id(&no_step, 10, nullptr, nullptr), -1);
    icon_entry_st no_cache = *e;
    no_cache.cache_count = 0;
    EXPECT_EQ(auxIconCacheAngle2Id(&no_cache, 10, nullptr, nullptr), -1);  // slot outside the cache
}

TEST_F(InfoIcons, CacheSizesAndCreation)
{
    own_set own;
    const int conf[] = {2, 0, 7, 3, ICON_ROT_SYMMETRIC, 30, 4, 1, 0, 9, 1, 5, 5, 1, -2, 0};
    ASSERT_EQ(S57IconSetApplyConf(own.set, conf), 0);
    EXPECT_EQ(S57IconSetApplyConf(nullptr, conf), -1);
    EXPECT_EQ(S57IconSetApplyConf(own.set, nullptr), -1);
    EXPECT_EQ(own.set->entries[4].rot_step, 0);  // step 0: skipped
    EXPECT_EQ(own.set->entries[5].rot_step, 0);  // negative step: skipped
    EXPECT_EQ(S57IconRotatedInitCache(own.set, 2), 0);
    EXPECT_EQ(own.set->entries[2].cache_count, 52);  // 360 / 7 + 1
    EXPECT_EQ(S57IconRotatedInitCache(own.set, 3), 0);
    EXPECT_EQ(own.set->entries[3].cache_count, 4);  // 90 / 30 + 1
    EXPECT_EQ(S57IconRotatedInitCache(own.set, 3), -16);
    EXPECT_EQ(S57IconRotatedInitCache(own.set, 4), -1);  // no step
    EXPECT_EQ(S57IconRotatedInitCache(own.set, 0), -1);
    EXPECT_EQ(S57IconRotatedInitCache(own.set, 8), -1);
    EXPECT_EQ(S57IconRotatedInitCache(nullptr, 2), -1);
    int sx, sy;
    EXPECT_EQ(auxIconCacheAngle2Id(&own.set->entries[2], 359, &sx, &sy), 51);
    EXPECT_EQ(auxIconCacheAngle2Id(&own.set->entries[2], 200, &sx, &sy), 29);
    EXPECT_EQ(sx * sy, 1);
}

TEST_F(InfoIcons, CacheReferenceCounts)
{
    own_set own;
    const int conf[] = {INFO_ICON_CPA, 0, 10, 0};
    ASSERT_EQ(S57IconSetApplyConf(own.set, conf), 0);
    ASSERT_EQ(S57IconRotatedInitCache(own.set, INFO_ICON_CPA), 0);
    icon_cache_st *cache = own.set->entries[INFO_ICON_CPA].cache;

    icon_rot_st a{}, b{};
    EXPECT_EQ(S57IconRotatedReleaseCache(&a), 0);  // holds nothing
    EXPECT_EQ(S57IconRotatedReleaseCache(nullptr), -1);
    ASSERT_EQ(S57IconRotatedGetCache(&a, own.set, INFO_ICON_CPA, 30), 0);
    EXPECT_EQ(cache[3].refs, 1);
    ASSERT_NE(cache[3].image, nullptr);
    cairo_surface_t *image = cache[3].image;
    EXPECT_EQ(S57IconRotatedGetCache(&a, own.set, INFO_ICON_CPA, 30), 0);
    EXPECT_EQ(cache[3].refs, 1);  // the same hold twice counts once
    ASSERT_EQ(S57IconRotatedGetCache(&b, own.set, INFO_ICON_CPA, 32), 0);  // same slot
    EXPECT_EQ(cache[3].refs, 2);
    EXPECT_EQ(cache[3].image, image);
    EXPECT_EQ(S57IconRotatedReleaseCache(&a), 0);
    EXPECT_EQ(a.set, nullptr);
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(cache[3].refs, 1);
    EXPECT_EQ(S57IconRotatedReleaseCache(&a), 0);  // twice releases once
    EXPECT_EQ(cache[3].refs, 1);
    // Moving a hold to another angle gives up the old image.
    ASSERT_EQ(S57IconRotatedGetCache(&b, own.set, INFO_ICON_CPA, 61), 0);
    EXPECT_EQ(cache[3].refs, 0);
    EXPECT_EQ(cache[3].image, nullptr);
    EXPECT_EQ(cache[6].refs, 1);
    // The cached image is the icon turned by its slot's angle about the hot spot.
    surface_ptr direct(draw_at_centre([&](cairo_t *cr) { S57IconDrawRotate(cr, 28, 28, own.set, INFO_ICON_CPA, M_PI / 3); }));
    surface_ptr cached(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100));
    cairo_t *cr = cairo_create(cached.s);
    cairo_set_source_surface(cr, cache[6].image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    int worst = 0;
    EXPECT_TRUE(same_pixels(direct.s, cached.s, 2, &worst)) << worst;

    EXPECT_EQ(S57IconRotatedGetCache(&a, own.set, 8, 0), -1);
    EXPECT_EQ(S57IconRotatedGetCache(&a, own.set, INFO_ICON_DEPTH, 0), -1);  // no step, no cache
    EXPECT_EQ(S57IconRotatedGetCache(nullptr, own.set, INFO_ICON_CPA, 0), -1);
    EXPECT_EQ(S57IconRotatedGetCache(&a, nullptr, INFO_ICON_CPA, 0), -1);

    // Dropping the cache under a hold: the image goes, the hold's release
    // fails once and leaves the handle empty and usable again.
    EXPECT_EQ(S57IconRotatedFreeCache(own.set, INFO_ICON_CPA), 0);
    EXPECT_EQ(own.set->entries[INFO_ICON_CPA].cache, nullptr);
    EXPECT_EQ(own.set->entries[INFO_ICON_CPA].rot_step, 0);
    EXPECT_EQ(S57IconRotatedReleaseCache(&b), -1);
    EXPECT_EQ(b.set, nullptr);
    EXPECT_EQ(S57IconRotatedReleaseCache(&b), 0);
    EXPECT_EQ(S57IconRotatedFreeCache(own.set, 8), -1);
    EXPECT_EQ(S57IconRotatedFreeCache(nullptr, 2), -1);
}

// Through the cache: a mirror-symmetric icon at 180 degrees is the 0-degree
// image mirrored both ways, which for any icon is the icon turned half round;
// at 30 degrees it is the turned image itself.
TEST_F(InfoIcons, DrawingThroughTheCacheMatchesDirectRotation)
{
    own_set own;
    const int conf[] = {INFO_ICON_DATA, ICON_ROT_SYMMETRIC, 10, INFO_ICON_DEPTH, 0, 0, 0};
    ASSERT_EQ(S57IconSetApplyConf(own.set, conf), 0);
    icon_rot_st h{};
    for (int angle : {30, 180}) {
        SCOPED_TRACE(angle);
        surface_ptr direct(draw_at_centre(
            [&](cairo_t *cr) { S57IconDrawRotate(cr, 50, 50, own.set, INFO_ICON_DATA, angle * M_PI / 180); }));
        surface_ptr cached(draw_at_centre(
            [&](cairo_t *cr) { EXPECT_EQ(S57IconRotatedDrawCache(cr, 50, 50, &h, own.set, INFO_ICON_DATA, angle), 0); }));
        int worst = 0;
        EXPECT_TRUE(same_pixels(direct.s, cached.s, 3, &worst)) << worst;
    }
    EXPECT_EQ(own.set->entries[INFO_ICON_DATA].cache_count, 10);  // made on demand
    EXPECT_EQ(h.angle, 180);
    EXPECT_EQ(S57IconRotatedReleaseCache(&h), 0);
    // Without a step the drawing goes straight to the sheet.
    icon_rot_st g{};
    surface_ptr plain(draw_at_centre([&](cairo_t *cr) {
        EXPECT_EQ(S57IconRotatedDrawCache(cr, 50, 50, &g, own.set, INFO_ICON_DEPTH, 45), 0);
    }));
    surface_ptr direct(draw_at_centre([&](cairo_t *cr) { S57IconDrawRotate(cr, 50, 50, own.set, INFO_ICON_DEPTH, M_PI / 4); }));
    EXPECT_TRUE(same_pixels(plain.s, direct.s));
    EXPECT_EQ(g.set, nullptr);
    EXPECT_EQ(S57IconRotatedDrawCache(nullptr, 50, 50, &g, own.set, 2, 0), -1);
    cairo_t *cr = cairo_create(plain.s);
    EXPECT_EQ(S57IconRotatedDrawCache(cr, 50, 50, nullptr, own.set, 2, 0), -1);
    EXPECT_EQ(S57IconRotatedDrawCache(cr, 50, 50, &g, own.set, 8, 0), -1);
    cairo_destroy(cr);
}

// Several threads drawing rotated icons from one set get what one thread gets.
TEST_F(InfoIcons, ThreadsShareOneSet)
{
    own_set own;
    const int conf[] = {INFO_ICON_XTE, 0, 5, 0};
    ASSERT_EQ(S57IconSetApplyConf(own.set, conf), 0);
    std::vector<cairo_surface_t *> expect;
    for (int angle = 0; angle < 360; angle += 15) {
        icon_rot_st h{};
        expect.push_back(draw_at_centre([&](cairo_t *cr) { S57IconRotatedDrawCache(cr, 50, 50, &h, own.set, INFO_ICON_XTE, angle); }));
        S57IconRotatedReleaseCache(&h);
    }
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            icon_rot_st h{};
            for (int round = 0; round < 5; round++)
                for (size_t k = 0; k < expect.size(); k++) {
                    cairo_surface_t *s = draw_at_centre(
                        [&](cairo_t *cr) { S57IconRotatedDrawCache(cr, 50, 50, &h, own.set, INFO_ICON_XTE, (int)k * 15); });
                    cairo_surface_t *c = S57IconCombine2Surf(own.set, INFO_ICON_XTE, INFO_ICON_RING);
                    bad[t] += !same_pixels(s, expect[k]) || !c;
                    cairo_surface_destroy(c);
                    cairo_surface_destroy(s);
                }
            S57IconRotatedReleaseCache(&h);
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; t++) EXPECT_EQ(bad[t], 0) << t;
    for (cairo_surface_t *s : expect) cairo_surface_destroy(s);
    for (int s = 0; s < own.set->entries[INFO_ICON_XTE].cache_count; s++)
        EXPECT_EQ(own.set->entries[INFO_ICON_XTE].cache[s].refs, 0) << s;
}

// The grid is a building aid: it draws while the set has its drawing context
// and refuses a built set, whose context is gone.
TEST(IconSheet, GridOnlyWhileBuilding)
{
    icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    ASSERT_EQ(S57IconSetPrepare(set, nullptr, 4, 20, 10, 3, 2), 0);
    EXPECT_EQ(set->sheet_w, 60);
    EXPECT_EQ(set->sheet_h, 20);
    ASSERT_NE(set->cr, nullptr);
    EXPECT_EQ(auxIconSetDrawGrid(set), 0);
    cairo_surface_flush(set->sheet);
    EXPECT_GT(pixel_at(set->sheet, 20, 5).a, 100);   // vertical line at 20
    EXPECT_GT(pixel_at(set->sheet, 10, 10).a, 100);  // horizontal line at 10
    EXPECT_GT(pixel_at(set->sheet, 0, 5).a, 100);    // frame
    EXPECT_EQ(pixel_at(set->sheet, 10, 5).a, 0);
    const icon_entry_st *e = S57IconPlace(set, 3, 8, 6, 4, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->x, 0);
    EXPECT_EQ(e->y, 10);
    EXPECT_EQ(S57IconPlace(set, 4, 1, 1, 0, 0), nullptr);
    ASSERT_EQ(S57IconSetFinish(set), 0);
    EXPECT_EQ(set->cr, nullptr);
    EXPECT_EQ(auxIconSetDrawGrid(set), -1);
    EXPECT_EQ(auxIconSetDrawGrid(nullptr), -1);
    EXPECT_EQ(S57IconSetFree(set), 0);
    EXPECT_EQ(S57IconSetFree(nullptr), -1);
}

// A sheet or an entry array that cannot be allocated gives -9, and the half
// built record is released cleanly.
TEST(IconSheet, FailedAllocationsGiveMinusNine)
{
    struct {
        const char *name;
        int count, cell_w, cell_h, cols, rows;
        int rc;
    } cases[] = {
        {"sheet wider than an image can be", 8, 80, 80, 1000, 1, -9},
        {"sheet of 2^31 pixels a side", 8, 65536, 65536, 32768, 32768, -9},
        {"entries beyond memory", INT_MAX, 80, 80, 15, 1, -9},
        {"no cells", 8, 80, 80, 0, 1, -1},
        {"no entries", 0, 80, 80, 15, 1, -1},
    };
    for (const auto &c : cases) {
        icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
        EXPECT_EQ(S57IconSetPrepare(set, nullptr, c.count, c.cell_w, c.cell_h, c.cols, c.rows), c.rc) << c.name;
        EXPECT_EQ(set->cr, nullptr) << c.name;
        EXPECT_EQ(S57IconSetFree(set), 0);
    }
    icon_set_st zeroed{};
    EXPECT_EQ(S57InfoIconSetInit(&zeroed, nullptr), -1);
    EXPECT_EQ(S57IconSetPrepare(nullptr, nullptr, 8, 80, 80, 15, 1), -1);
}

TEST(IconSheet, InfoSetsNeedThePalettes)
{
    ASSERT_EQ(PalettesVTR.pal[0], nullptr);
    EXPECT_EQ(S57IconsInitVTR(), -1);
    for (icon_set_st *s : VTRIcons) EXPECT_EQ(s, nullptr);
    EXPECT_EQ(S57IconsFreeVTR(), 0);
}

}  // namespace
