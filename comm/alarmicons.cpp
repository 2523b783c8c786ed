/*
 * Renders each alarm lamp with cairo in a fixed 200 x 50 coordinate space and stores the result as
 * a bitmap in one shared array. The per-alarm functions hand a label and slot numbers to
 * makeLights, which has one image drawn per look; alarmLightDraw then layers background, border
 * and label. AlarmIconsInit fills the array and AlarmIconsFree empties it. A light keeps the font
 * face that was current when it was drawn, so fonts loaded later do not change it.
 */
#include "comm/alarmicons.h"

#include <wx/bitmap.h>

#include "comm/mxutil.h"
#include "s57/fonts.h"
#include "util/rc_err.h"

// Owns its bitmaps. An entry is null before AlarmIconsInit, after AlarmIconsFree and where drawing
// failed, so readers must test it.
wxBitmap *AlarmIcons[ALARM_ICON_SLOTS];

namespace {

struct light_look_st {
    double bg[4];
    int border;
    double label[4];
};

// Indexed directly by the ALARM_LIGHT_ values, so the rows must stay in that order.
const light_look_st kLooks[4] = {
    {{0.6, 0.6, 0.6, 1.0}, BORDER_FLAT, {0.8, 0.8, 0.8, 1.0}},   // off
    {{1.0, 0.0, 0.0, 1.0}, BORDER_RAISED, {1.0, 1.0, 1.0, 0.9}}, // blink phase 1
    {{1.0, 0.0, 0.0, 1.0}, BORDER_RAISED, {0.0, 0.0, 0.0, 0.5}}, // blink phase 2
    {{0.9, 0.6, 0.2, 1.0}, BORDER_RAISED, {1.0, 1.0, 1.0, 1.0}}, // notify
};

// The rounded bold face of the font table; a bold sans face before the
// table is loaded (tests of the drawing alone).
void selectLightFont(cairo_t *cr)
{
    if (Fonts && Fonts[15])
        cairo_set_scaled_font(cr, Fonts[15]);
    else
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
}

// Draws one light into a new bitmap in `slot` (left empty when that fails).
void makeLight(int slot, const char *label, int variant)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ALARM_LIGHT_W, ALARM_LIGHT_H);
    cairo_t *cr = cairo_create(s);
    alarmLightDraw(cr, ALARM_LIGHT_W, ALARM_LIGHT_H, label, variant);
    // The context holds its own reference to the surface; dropping it here leaves `s` as the
    // reference that keeps the pixels alive for the conversion.
    cairo_destroy(cr);
    AlarmIcons[slot] = CairoSurface2Bitmap(s, true);
    cairo_surface_destroy(s);
}

// off, phase 1, phase 2 and (notify > 0) the notify light of one alarm; 0.
int makeLights(const char *label, int off, int on1, int on2, int notify)
{
    makeLight(off, label, ALARM_LIGHT_OFF);
    makeLight(on1, label, ALARM_LIGHT_PHASE1);
    makeLight(on2, label, ALARM_LIGHT_PHASE2);
    if (notify > 0) makeLight(notify, label, ALARM_LIGHT_NOTIFY);
    return 0;
}

// Strokes the open path `line` (width 3) inside the closed polygon `clip`.
void strokeClipped(cairo_t *cr, const double (&clip)[5][2], const double (&line)[3][2], const double (&rgba)[4],
                   cairo_line_cap_t cap)
{
    cairo_save(cr);
    cairo_move_to(cr, clip[0][0], clip[0][1]);
    for (int i = 1; i < 5; i++) cairo_line_to(cr, clip[i][0], clip[i][1]);
    cairo_close_path(cr);
    // A cairo clip can only shrink, so the save and restore around it are what let the next stroke
    // use a different polygon.
    cairo_clip(cr);
    cairo_set_line_cap(cr, cap);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
    cairo_move_to(cr, line[0][0], line[0][1]);
    for (int i = 1; i < 3; i++) cairo_line_to(cr, line[i][0], line[i][1]);
    cairo_stroke(cr);
    cairo_restore(cr);
}

} // namespace

int auxDraw3DBorder(cairo_t *cr, int style)
{
    if (!cr) return RC_EINVAL;
    cairo_save(cr);
    // The stroke is centred on the light's edge, so only its inner 2.5 units show once the caller
    // has clipped to the rectangle.
    cairo_set_line_width(cr, 5);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, 200, 0);
    cairo_line_to(cr, 200, 50);
    cairo_line_to(cr, 0, 50);
    cairo_close_path(cr);
    cairo_stroke(cr);
    // Any style other than flat or raised is drawn as sunken, with the two colours swapped.
    if (style != BORDER_FLAT) {
        const double dark[4] = {0, 0, 0, 0.6}, light[4] = {1, 1, 1, 1};
        const bool raised = style == BORDER_RAISED;
        // Lower-right edge, below the bent diagonal from bottom-left to top-right.
        const double below[5][2] = {{0, 50}, {10, 40}, {190, 10}, {200, 0}, {200, 50}};
        // Three wide and centred on y = 46, the line covers 44.5 to 47.5 and so touches the black
        // frame, which starts at 47.5. The polygon's 45 degree ends cut it into a mitre at the two
        // shared corners.
        const double lower[3][2] = {{0, 46}, {196, 46}, {196, 0}};
        strokeClipped(cr, below, lower, raised ? dark : light, CAIRO_LINE_CAP_BUTT);
        // Upper-left edge, above it.
        const double above[5][2] = {{0, 50}, {10, 40}, {190, 10}, {200, 0}, {0, 0}};
        const double upper[3][2] = {{4, 50}, {4, 4}, {200, 4}};
        strokeClipped(cr, above, upper, raised ? light : dark, CAIRO_LINE_CAP_BUTT);
    }
    cairo_restore(cr);
    return 0;
}

int auxDrawText(cairo_t *cr, const char *text, double r, double g, double b, double a)
{
    if (!cr || !text) return RC_EINVAL;
    cairo_save(cr);
    selectLightFont(cr);
    // Must follow the font selection: a scaled font brings its own size, which this replaces while
    // keeping the face.
    cairo_set_font_size(cr, 28);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    cairo_set_source_rgba(cr, r, g, b, a);
    // Text is placed by its baseline: a label 120 wide and 20 high starts at x = 40, y = 35.
    cairo_move_to(cr, (200 - ext.width) / 2, (50 + ext.height) / 2);
    cairo_show_text(cr, text);
    cairo_restore(cr);
    return 0;
}

int alarmLightDraw(cairo_t *cr, int width, int height, const char *label, int variant)
{
    // The variant check also guards the index into kLooks.
    if (!cr || !label || width < 1 || height < 1 || variant < 0 || variant > 3) return RC_EINVAL;
    const light_look_st &look = kLooks[variant];
    cairo_save(cr);
    // The casts keep the division fractional: a width of 100 gives 0.5, where integers would give
    // 0.
    cairo_scale(cr, width / (double)ALARM_LIGHT_W, height / (double)ALARM_LIGHT_H);
    // The light covers its own rectangle only.
    cairo_rectangle(cr, 0, 0, ALARM_LIGHT_W, ALARM_LIGHT_H);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, look.bg[0], look.bg[1], look.bg[2], look.bg[3]);
    cairo_paint(cr);
    auxDraw3DBorder(cr, look.border);
    auxDrawText(cr, label, look.label[0], look.label[1], look.label[2], look.label[3]);
    cairo_restore(cr);
    return 0;
}

// Arguments go off, phase 1, phase 2, notify, which is not slot order: here slots 1, 3, 4, 2.
int AlarmIconsArrival(void) { return makeLights("ARRIVAL", AI_ARRIVAL_OFF, AI_ARRIVAL_ON1, AI_ARRIVAL_ON2, AI_ARRIVAL_NOTIFY); }
int AlarmIconsDepth(void) { return makeLights("DEPTH", AI_DEPTH_OFF, AI_DEPTH_ON1, AI_DEPTH_ON2, 0); }
int AlarmIconsAnchor(void) { return makeLights("ANCHOR", AI_ANCHOR_OFF, AI_ANCHOR_ON1, AI_ANCHOR_ON2, 0); }
int AlarmIconsXTE(void) { return makeLights("OFF TRACK", AI_XTE_OFF, AI_XTE_ON1, AI_XTE_ON2, 0); }
int AlarmIconsCPA(void) { return makeLights("TOO CLOSE", AI_CPA_OFF, AI_CPA_ON1, AI_CPA_ON2, 0); }
int AlarmIconsData(void) { return makeLights("NO DATA", AI_DATA_OFF, AI_DATA_ON1, AI_DATA_ON2, AI_DATA_NOTIFY); }

int AlarmIconsInit(void)
{
    // Forgets old pointers without deleting them, so call AlarmIconsFree before initialising
    // again.
    for (wxBitmap *&b : AlarmIcons) b = nullptr;
    AlarmIconsArrival();
    AlarmIconsDepth();
    AlarmIconsAnchor();
    AlarmIconsXTE();
    AlarmIconsCPA();
    AlarmIconsData();
    return 0;
}

int AlarmIconsFree(void)
{
    // The loop variable is a reference, so the null reaches the array and a second call deletes
    // nothing.
    for (wxBitmap *&b : AlarmIcons) {
        delete b;
        b = nullptr;
    }
    return 0;
}
