// The alarm lights: twenty 200 x 50 panel lamps with an alarm's name on
// them (an off light and two blink phases per alarm, plus a notify light for
// arrival and lost data), drawn once at start-up and kept as bitmaps.
#pragma once
#include <cairo.h>

class wxBitmap;

enum { ALARM_ICON_SLOTS = 21, ALARM_LIGHT_W = 200, ALARM_LIGHT_H = 50 };

// Slots of AlarmIcons (slot 0 stays empty).
enum {
    AI_ARRIVAL_OFF = 1, AI_ARRIVAL_NOTIFY = 2, AI_ARRIVAL_ON1 = 3, AI_ARRIVAL_ON2 = 4,
    AI_DEPTH_OFF = 5, AI_DEPTH_ON1 = 6, AI_DEPTH_ON2 = 7,
    AI_ANCHOR_OFF = 8, AI_ANCHOR_ON1 = 9, AI_ANCHOR_ON2 = 10,
    AI_XTE_OFF = 11, AI_XTE_ON1 = 12, AI_XTE_ON2 = 13,
    AI_CPA_OFF = 14, AI_CPA_ON1 = 15, AI_CPA_ON2 = 16,
    AI_DATA_OFF = 17, AI_DATA_NOTIFY = 18, AI_DATA_ON1 = 19, AI_DATA_ON2 = 20
};

// The four looks of a light.
enum { ALARM_LIGHT_OFF = 0, ALARM_LIGHT_PHASE1 = 1, ALARM_LIGHT_PHASE2 = 2, ALARM_LIGHT_NOTIFY = 3 };

// Border styles of auxDraw3DBorder.
enum { BORDER_RAISED = 0, BORDER_SUNKEN = 1, BORDER_FLAT = 2 };

extern wxBitmap *AlarmIcons[ALARM_ICON_SLOTS];

int AlarmIconsInit(void);
int AlarmIconsFree(void);
int AlarmIconsArrival(void);
int AlarmIconsDepth(void);
int AlarmIconsAnchor(void);
int AlarmIconsXTE(void);
int AlarmIconsCPA(void);
int AlarmIconsData(void);

// Drawing steps on a 200 x 50 light.
int auxDrawText(cairo_t *cr, const char *text, double r, double g, double b, double a);
int auxDraw3DBorder(cairo_t *cr, int style);
// One whole light of the given look, scaled to width x height.
int alarmLightDraw(cairo_t *cr, int width, int height, const char *label, int variant);
