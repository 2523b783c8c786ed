// Checks of whole icon sheets: where paint lies, compared with the entries.
#pragma once
#include <algorithm>

#include "icon_test_util.h"
#include "s57/s57icons.h"

// Painted pixels of the sheet that lie outside the rectangle of the icon of
// their cell (or in a cell without an icon); the first few are reported.
inline int paint_outside_icons(icon_set_st *set) {
    cairo_surface_flush(set->sheet);
    int outside = 0;
    for (int y = 0; y < set->sheet_h; y++) {
        for (int x = 0; x < set->sheet_w; x++) {
            if (pixel_at(set->sheet, x, y).a == 0)
                continue;
            const int id = y / set->cell_h * set->cols + x / set->cell_w;
            const icon_entry_st *e = id > 0 && id < set->count ? &set->entries[id] : nullptr;
            if (!e || x < e->x || x >= e->x + e->w || y < e->y || y >= e->y + e->h) {
                if (outside++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") of cell " << id << " lies outside its icon";
            }
        }
    }
    return outside;
}

// Bounding box of the painted pixels of icon id, relative to its corner:
// {min x, min y, max x, max y}; min > max when nothing is painted.
struct ink_box_st {
    int x0, y0, x1, y1;
};
inline ink_box_st ink_box(icon_set_st *set, int id) {
    const icon_entry_st &e = set->entries[id];
    ink_box_st b{e.w, e.h, -1, -1};
    for (int y = 0; y < e.h; y++) {
        for (int x = 0; x < e.w; x++) {
            if (pixel_at(set->sheet, e.x + x, e.y + y).a == 0)
                continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    }
    return b;
}
