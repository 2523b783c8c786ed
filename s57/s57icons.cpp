// Icon sheets, their copy and rotation operations, and the info icons.
#include "s57/s57icons.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "s57/fonts.h"
#include "util/rc_err.h"

icon_set_st *VTRIcons[4];

namespace {

struct set_lock {
    explicit set_lock(icon_set_st *s) : set(s) { pthread_mutex_lock(&set->lock); }
    ~set_lock() { pthread_mutex_unlock(&set->lock); }
    set_lock(const set_lock &) = delete;
    set_lock &operator=(const set_lock &) = delete;
    icon_set_st *set;
};

inline bool valid_id(const icon_set_st *set, int id) { return set && set->entries && id >= 1 && id < set->count; }

inline double deg2rad(double d) { return d * M_PI / 180.0; }

// Drops every cached image of an entry and its rotation fields (caller holds the lock).
void drop_cache(icon_entry_st *e) {
    if (e->cache) {
        for (int s = 0; s < e->cache_count; s++) cairo_surface_destroy(e->cache[s].image);
        free(e->cache);
    }
    e->cache = nullptr;
    e->cache_count = 0;
    e->rot_step = 0;
    e->rot_flags = 0;
}

// Creates the empty cache of an entry with a step (caller holds the lock).
int make_cache(icon_entry_st *e) {
    if (e->rot_step < 1) return RC_EINVAL;
    if (e->cache) return RC_EEXIST;
    const int span = (e->rot_flags & ICON_ROT_SYMMETRIC) ? 90 : 360;
    const int n = span / e->rot_step + 1;
    e->cache = (icon_cache_st *)calloc((size_t)n, sizeof(icon_cache_st));
    if (!e->cache) return RC_ENOMEM;
    e->cache_count = n;
    return RC_OK;
}

void set_colour(cairo_t *cr, const rgb_st *palette, int id) {
    cairo_set_source_rgb(cr, palette[id].r, palette[id].g, palette[id].b);
}

}  // namespace

// ------------------------------------------------------------ building a set

int S57IconSetPrepare(icon_set_st *set, rgb_st *palette, int count, int cell_w, int cell_h, int cols, int rows) {
    if (!set || count < 1 || cell_w < 1 || cell_h < 1 || cols < 1 || rows < 1) return RC_EINVAL;
    pthread_mutex_init(&set->lock, nullptr);
    set->palette = palette;
    set->cell_w = cell_w;
    set->cell_h = cell_h;
    set->cols = cols;
    set->rows = rows;
    const int64_t w = (int64_t)cols * cell_w, h = (int64_t)rows * cell_h;
    set->sheet_w = w > INT32_MAX ? INT32_MAX : (int32_t)w;
    set->sheet_h = h > INT32_MAX ? INT32_MAX : (int32_t)h;
    set->entries = (icon_entry_st *)calloc((size_t)count, sizeof(icon_entry_st));
    if (!set->entries) return RC_ENOMEM;
    set->count = count;
    set->sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, set->sheet_w, set->sheet_h);
    if (cairo_surface_status(set->sheet) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(set->sheet);
        set->sheet = nullptr;
        return RC_ENOMEM;
    }
    set->cr = cairo_create(set->sheet);
    if (cairo_status(set->cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(set->cr);
        set->cr = nullptr;
        return RC_ENOMEM;
    }
    return RC_OK;
}

icon_entry_st *S57IconPlace(icon_set_st *set, int id, int w, int h, int hot_x, int hot_y) {
    if (!valid_id(set, id) || set->cols < 1) return nullptr;
    icon_entry_st *e = &set->entries[id];
    e->x = (id % set->cols) * set->cell_w;
    e->y = (id / set->cols) * set->cell_h;
    e->w = w;
    e->h = h;
    e->hot_x = hot_x;
    e->hot_y = hot_y;
    return e;
}

int S57IconSetFinish(icon_set_st *set) {
    if (!set || !set->sheet) return RC_EINVAL;
    if (set->cr) {
        cairo_destroy(set->cr);
        set->cr = nullptr;
    }
    cairo_surface_flush(set->sheet);
    set->pattern = cairo_pattern_create_for_surface(set->sheet);
    if (cairo_pattern_status(set->pattern) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(set->pattern);
        set->pattern = nullptr;
        return RC_ENOMEM;
    }
    return RC_OK;
}

int auxIconSetDrawGrid(icon_set_st *set) {
    if (!set || !set->cr) return RC_EINVAL;
    cairo_t *cr = set->cr;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_rectangle(cr, 0, 0, set->sheet_w, set->sheet_h);
    cairo_stroke(cr);
    for (int k = 1; k <= set->cols; k++) {
        cairo_move_to(cr, k * set->cell_w, 0);
        cairo_line_to(cr, k * set->cell_w, set->sheet_h);
    }
    for (int k = 1; k <= set->rows - 1; k++) {
        cairo_move_to(cr, 0, k * set->cell_h);
        cairo_line_to(cr, set->sheet_w, k * set->cell_h);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    return RC_OK;
}

int S57IconSetApplyConf(icon_set_st *set, const int *conf) {
    if (!set || !conf) return RC_EINVAL;
    for (const int *row = conf; row[0] != 0; row += 3) {
        if (valid_id(set, row[0]) && row[2] > 0) {
            set->entries[row[0]].rot_flags = (uint32_t)row[1];
            set->entries[row[0]].rot_step = row[2];
        }
    }
    return RC_OK;
}

int S57IconSetFree(icon_set_st *set) {
    if (!set) return RC_EINVAL;
    if (set->entries) {
        for (int id = 1; id < set->count; id++) {
            set_lock hold(set);
            drop_cache(&set->entries[id]);
        }
    }
    pthread_mutex_destroy(&set->lock);
    if (set->cr) cairo_destroy(set->cr);
    if (set->pattern) cairo_pattern_destroy(set->pattern);
    if (set->sheet) cairo_surface_destroy(set->sheet);
    free(set->entries);
    free(set);
    return RC_OK;
}

// ------------------------------------------------------------ copies

icon_entry_st *S57IconGet(icon_set_st *set, int id) { return valid_id(set, id) ? &set->entries[id] : nullptr; }

int S57IconGetXOffset(icon_set_st *set, int id) {
    return valid_id(set, id) ? set->entries[id].w / 2 + 3 : 0;
}

cairo_surface_t *S57IconCombine2Surf(icon_set_st *set, int id, int overlay) {
    if (!valid_id(set, id) || !set->pattern) return nullptr;
    const icon_entry_st *e = &set->entries[id];
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e->w, e->h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    cairo_t *cr = cairo_create(image);
    {
        set_lock hold(set);
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, e->x, e->y);
        cairo_pattern_set_matrix(set->pattern, &m);
        cairo_set_source(cr, set->pattern);
        cairo_rectangle(cr, 0, 0, e->w, e->h);
        if (overlay > 0 && overlay < set->count) {
            cairo_fill_preserve(cr);
            cairo_matrix_init_translate(&m, set->entries[overlay].x, set->entries[overlay].y);
            cairo_pattern_set_matrix(set->pattern, &m);
            cairo_set_source(cr, set->pattern);
        }
        cairo_fill(cr);
    }
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!ok) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    return image;
}

int S57IconDraw(cairo_t *cr, int x, int y, icon_set_st *set, int id) {
    if (!cr || !valid_id(set, id) || !set->pattern) return RC_EINVAL;
    const icon_entry_st *e = &set->entries[id];
    const int left = x - e->hot_x, top = y - e->hot_y;
    set_lock hold(set);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, e->x - left, e->y - top);
    cairo_pattern_set_matrix(set->pattern, &m);
    cairo_set_source(cr, set->pattern);
    cairo_rectangle(cr, left, top, e->w, e->h);
    cairo_fill(cr);
    return RC_OK;
}

int S57IconDrawRotate(cairo_t *cr, int x, int y, icon_set_st *set, int id, double angle) {
    if (!cr || !valid_id(set, id) || !set->pattern) return RC_EINVAL;
    const icon_entry_st *e = &set->entries[id];
    set_lock hold(set);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, e->x + e->hot_x, e->y + e->hot_y);
    cairo_matrix_rotate(&m, -angle);
    cairo_matrix_translate(&m, -x, -y);
    cairo_pattern_set_matrix(set->pattern, &m);
    cairo_set_source(cr, set->pattern);
    cairo_rectangle(cr, x - e->hot_x, y - e->hot_y, e->w, e->h);
    cairo_fill(cr);
    return RC_OK;
}

// ------------------------------------------------------------ rotation cache

int auxIconCacheAngle2Id(icon_entry_st *entry, int angle, int *sx, int *sy) {
    if (!entry || entry->rot_step < 1) return RC_EINVAL;
    int a = angle % 360;
    if (a < 0) a += 360;
    int folded = a, mx = 1, my = 1;
    if (entry->rot_flags & ICON_ROT_SYMMETRIC) {
        if (a < 90) {
            folded = a;
        } else if (a < 180) {
            folded = 180 - a, my = -1;
        } else if (a < 270) {
            folded = a - 180, mx = -1, my = -1;
        } else {
            folded = 360 - a, mx = -1;
        }
    }
    if (sx) *sx = mx;
    if (sy) *sy = my;
    const int slot = (folded + entry->rot_step / 2) / entry->rot_step;
    if (slot < 0 || slot >= entry->cache_count) return RC_EINVAL;
    return slot;
}

int S57IconRotatedInitCache(icon_set_st *set, int id) {
    if (!valid_id(set, id)) return RC_EINVAL;
    set_lock hold(set);
    return make_cache(&set->entries[id]);
}

int S57IconRotatedReleaseCache(icon_rot_st *handle) {
    if (!handle) return RC_EINVAL;
    icon_set_st *set = handle->set;
    if (!set || handle->id == 0) return RC_OK;
    int rc = RC_EINVAL;
    if (valid_id(set, handle->id)) {
        set_lock hold(set);
        icon_entry_st *e = &set->entries[handle->id];
        const int slot = e->cache ? auxIconCacheAngle2Id(e, handle->angle, nullptr, nullptr) : -1;
        if (slot >= 0) {
            icon_cache_st *c = &e->cache[slot];
            if (--c->refs <= 0) {
                cairo_surface_destroy(c->image);
                c->image = nullptr;
                c->refs = 0;
            }
            rc = RC_OK;
        }
    }
    // A handle whose cache is gone holds nothing any more either.
    handle->set = nullptr;
    handle->id = 0;
    handle->angle = 0;
    return rc;
}

int S57IconRotatedGetCache(icon_rot_st *handle, icon_set_st *set, int id, int angle) {
    if (!handle || !set) return RC_EINVAL;
    if (handle->set == set && handle->id == id && handle->angle == angle) return RC_OK;
    int rc = S57IconRotatedReleaseCache(handle);
    if (rc != RC_OK) return rc;
    if (!valid_id(set, id) || !set->pattern) return RC_EINVAL;

    set_lock hold(set);
    icon_entry_st *e = &set->entries[id];
    const int slot = auxIconCacheAngle2Id(e, angle, nullptr, nullptr);
    if (slot < 0 || !e->cache) return RC_EINVAL;
    icon_cache_st *c = &e->cache[slot];
    if (!c->image) {
        cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e->w, e->h);
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(image);
            return RC_ENOMEM;
        }
        cairo_t *cr = cairo_create(image);
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, e->x + e->hot_x, e->y + e->hot_y);
        cairo_matrix_rotate(&m, -deg2rad(slot * e->rot_step));
        cairo_matrix_translate(&m, -e->hot_x, -e->hot_y);
        cairo_pattern_set_matrix(set->pattern, &m);
        cairo_set_source(cr, set->pattern);
        cairo_rectangle(cr, 0, 0, e->w, e->h);
        cairo_fill(cr);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        if (!ok) {
            cairo_surface_destroy(image);
            return RC_ENOMEM;
        }
        c->image = image;
        c->refs = 0;
    }
    c->refs++;
    handle->set = set;
    handle->id = id;
    handle->angle = angle;
    return RC_OK;
}

int S57IconRotatedDrawCache(cairo_t *cr, int x, int y, icon_rot_st *handle, icon_set_st *set, int id, int angle) {
    if (!cr || !handle || !valid_id(set, id)) return RC_EINVAL;
    icon_entry_st *e = &set->entries[id];
    int step;
    {
        set_lock hold(set);
        step = e->rot_step;
        if (step != 0 && !e->cache) {
            const int rc = make_cache(e);
            if (rc != RC_OK) return rc;
        }
    }
    if (step == 0) return S57IconDrawRotate(cr, x, y, set, id, deg2rad(angle));
    int rc = S57IconRotatedGetCache(handle, set, id, angle);
    if (rc != RC_OK) return rc;

    set_lock hold(set);
    int sx = 1, sy = 1;
    const int slot = auxIconCacheAngle2Id(e, angle, &sx, &sy);
    if (slot < 0 || !e->cache || !e->cache[slot].image) return RC_EINVAL;
    const int left = x - e->hot_x, top = y - e->hot_y;
    cairo_pattern_t *p = cairo_pattern_create_for_surface(e->cache[slot].image);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -sx * left, -sy * top);
    cairo_matrix_translate(&m, sx < 0 ? e->w : 0, sy < 0 ? e->h : 0);
    cairo_matrix_scale(&m, sx, sy);
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, left, top, e->w, e->h);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    return RC_OK;
}

int S57IconRotatedFreeCache(icon_set_st *set, int id) {
    if (!valid_id(set, id)) return RC_EINVAL;
    set_lock hold(set);
    icon_entry_st *e = &set->entries[id];
    if (e->cache) drop_cache(e);
    return RC_OK;
}

// ------------------------------------------------------------ info icons

int auxInfoIconOutline(icon_set_st *set, icon_entry_st *entry, double size, int ring) {
    if (!set || !set->cr || !entry || !set->palette) return RC_EINVAL;
    cairo_t *cr = set->cr;
    const rgb_st *pal = set->palette;
    const double cx = entry->x + entry->hot_x, cy = entry->y + entry->hot_y;
    const int half = (int)size / 2;
    const int r = (int)(half * 0.3);
    const int inner = half - r;

    cairo_reset_clip(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_new_path(cr);
    cairo_arc(cr, cx + inner, cy + inner, r, 0, M_PI / 2);
    cairo_line_to(cr, cx - inner, cy + half);
    cairo_arc(cr, cx - inner, cy + inner, r, M_PI / 2, M_PI);
    cairo_line_to(cr, cx - half, cy - inner);
    cairo_arc(cr, cx - inner, cy - inner, r, M_PI, 3 * M_PI / 2);
    cairo_line_to(cr, cx + inner, cy - half);
    cairo_arc(cr, cx + inner, cy - inner, r, 3 * M_PI / 2, 2 * M_PI);
    cairo_close_path(cr);

    const bool halo = pal[VTR_COL_INFO_HALO].a != 0.0f;
    if (ring) {
        if (halo) {
            set_colour(cr, pal, VTR_COL_INFO_HALO);
            cairo_set_line_width(cr, 4.5);
            cairo_stroke_preserve(cr);
            cairo_set_line_width(cr, 3.0);
        } else {
            cairo_set_line_width(cr, 4.0);
        }
        set_colour(cr, pal, VTR_COL_INFO_RING);
        cairo_stroke_preserve(cr);
    } else {
        set_colour(cr, pal, VTR_COL_INFO_FILL);
        cairo_fill_preserve(cr);
        if (halo) {
            set_colour(cr, pal, VTR_COL_INFO_HALO);
            cairo_set_line_width(cr, 4.5);
            cairo_stroke_preserve(cr);
            cairo_set_line_width(cr, 2.5);
        } else {
            cairo_set_line_width(cr, 3.0);
        }
        set_colour(cr, pal, VTR_COL_INFO_OUTLINE);
        cairo_stroke_preserve(cr);
    }
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    return RC_OK;
}

namespace {

void arrowhead(cairo_t *cr, double x, double y, double dir) {
    cairo_move_to(cr, x, y);
    cairo_rel_line_to(cr, 0, -4);
    cairo_rel_line_to(cr, 10 * dir, 4);
    cairo_rel_line_to(cr, -10 * dir, 4);
    cairo_rel_line_to(cr, 0, -4);
    cairo_fill(cr);
}

void info_symbol(icon_set_st *set, int id, const icon_entry_st *e) {
    cairo_t *cr = set->cr;
    const double X = e->x, Y = e->y, cx = X + 28, cy = Y + 28;
    set_colour(cr, set->palette, VTR_COL_INFO_SYMBOL);
    switch (id) {
    case INFO_ICON_ARRIVAL:
        if (Fonts && Fonts[4]) {
            cairo_set_scaled_font(cr, Fonts[4]);
            cairo_set_font_size(cr, 20);
            cairo_text_extents_t ext;
            cairo_text_extents(cr, "WP", &ext);
            cairo_move_to(cr, cx - ext.width / 2, cy + ext.height / 2);
            cairo_show_text(cr, "WP");
        }
        break;
    case INFO_ICON_ANCHOR:
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, 15, deg2rad(90), deg2rad(160));
        cairo_rel_line_to(cr, 4, 2);
        cairo_stroke(cr);
        cairo_arc_negative(cr, cx, cy, 15, deg2rad(90), deg2rad(20));
        cairo_rel_line_to(cr, -4, 2);
        cairo_stroke(cr);
        cairo_move_to(cr, cx, Y + 18);
        cairo_line_to(cr, cx, Y + 43);
        cairo_stroke(cr);
        cairo_move_to(cr, X + 22, Y + 22);
        cairo_line_to(cr, X + 34, Y + 22);
        cairo_stroke(cr);
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, Y + 15, 3, 0, 2 * M_PI);
        cairo_stroke(cr);
        break;
    case INFO_ICON_DEPTH:
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, X + 3, Y + 18);
        cairo_rel_line_to(cr, 5, 2);
        for (int k = 0; k < 4; k++) {
            cairo_rel_line_to(cr, 5, -4);
            cairo_rel_line_to(cr, 5, 4);
        }
        cairo_rel_line_to(cr, 5, -4);
        cairo_stroke(cr);
        cairo_move_to(cr, X + 23, Y + 53);
        cairo_rel_line_to(cr, 8, -17);
        cairo_rel_line_to(cr, 7, 10);
        cairo_rel_line_to(cr, 8, -18);
        cairo_rel_line_to(cr, 7, 0);
        cairo_line_to(cr, X + 53, Y + 53);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case INFO_ICON_XTE: {
        const double dash[] = {6, 4};
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_dash(cr, dash, 2, 0);
        cairo_new_sub_path(cr);
        cairo_arc(cr, X + 8, Y + 113, 80, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_move_to(cr, X + 3, cy);
        cairo_line_to(cr, X + 48, cy);
        cairo_stroke(cr);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        cairo_set_line_width(cr, 1.5);
        arrowhead(cr, X + 43, cy, 1);
        break;
    }
    case INFO_ICON_CPA: {
        const double dash[] = {6, 3};
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_new_sub_path(cr);
        cairo_arc(cr, X + 48, Y + 68, 40, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_set_dash(cr, dash, 2, 0);
        cairo_new_sub_path(cr);
        cairo_arc(cr, X + 8, Y - 12, 40, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        cairo_set_line_width(cr, 1.5);
        arrowhead(cr, X + 43, cy, 1);
        arrowhead(cr, X + 13, cy, -1);
        break;
    }
    case INFO_ICON_DATA:
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, X + 3, cy);
        cairo_line_to(cr, X + 21, cy);
        cairo_line_to(cr, X + 26, Y + 13);
        cairo_line_to(cr, X + 31, Y + 43);
        cairo_line_to(cr, X + 36, cy);
        cairo_line_to(cr, X + 53, cy);
        cairo_stroke(cr);
        break;
    default:
        break;
    }
}

}  // namespace

int iconInfoBase(icon_set_st *set) {
    if (!set || !set->cr || !set->palette) return RC_EINVAL;
    for (int id = INFO_ICON_RING; id < INFO_ICON_COUNT && id < set->count; id++) {
        icon_entry_st *e = S57IconPlace(set, id, 56, 56, 28, 28);
        auxInfoIconOutline(set, e, 50, id == INFO_ICON_RING);
        if (id != INFO_ICON_RING) info_symbol(set, id, e);
        cairo_reset_clip(set->cr);
    }
    return RC_OK;
}

int S57InfoIconSetInit(icon_set_st *set, rgb_st *palette) {
    if (!palette) return RC_EINVAL;
    int rc = S57IconSetPrepare(set, palette, INFO_ICON_COUNT, 80, 80, 15, 1);
    if (rc != RC_OK) return rc;
    iconInfoBase(set);
    return S57IconSetFinish(set);
}

int S57IconsInitVTR(void) {
    for (int p = 0; p < 4; p++) {
        if (VTRIcons[p]) continue;
        if (!PalettesVTR.pal[p]) return RC_EINVAL;  // the display palettes come first
        icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
        if (!set) return RC_ENOMEM;
        const int rc = S57InfoIconSetInit(set, PalettesVTR.pal[p]);
        if (rc != RC_OK) {
            S57IconSetFree(set);
            return rc;
        }
        VTRIcons[p] = set;
    }
    return RC_OK;
}

int S57IconsFreeVTR(void) {
    for (icon_set_st *&set : VTRIcons) {
        if (set) S57IconSetFree(set);
        set = nullptr;
    }
    return RC_OK;
}
