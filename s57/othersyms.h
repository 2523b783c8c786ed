// Chart symbols besides the navigation marks: anchorages, cautions, harbour
// and small-craft services, fishing, land features, wrecks, water features,
// traffic arrows, navaid signals, lights and the ship symbols. Drawers of
// the chart-symbol sheet (S57IconSetInit calls them while the sheet is
// drawn); each fills the entries of its icon ids and returns 0, or -1 for
// a set that is not a chart-symbol set being drawn (nothing touched). The
// anchorage and service symbols letter with font 4 of the font table when
// it is loaded (the letters are left out otherwise).
#pragma once
#include "s57/s57icons.h"

int iconAnchorage(icon_set_st *set);     // 5-8
int iconCaution(icon_set_st *set);       // 9-13
int iconServices(icon_set_st *set);      // 14-24
int iconFish(icon_set_st *set);          // 25-27
int iconLand(icon_set_st *set);          // 28-40
int iconWreck(icon_set_st *set);         // 44-47
int iconWaterStuff(icon_set_st *set);    // 48-49
int iconTrafficArrow(icon_set_st *set);  // 53-54
int iconNavaidSignals(icon_set_st *set); // 56-57
int iconLight(icon_set_st *set);         // 94-99
int iconShip(icon_set_st *set);          // 133-142
