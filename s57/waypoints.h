// Waypoint symbols: icons 109 to 132 of the chart-symbol sheet. Twenty of
// them (112 to 131) are named pictograms on a rounded-square badge; the
// others are the cross-hair 109, the translucent square 110, the square
// outline 111 and the red-and-white ring 132, which have no name.
#pragma once
#include "s57/symshapes.h"

// {id, name} rows of the named symbols, closed by {0, NULL}; names are
// lower-case and unique.
extern const icon_name_st WptIconNames[];

// The name of a waypoint icon id; NULL for an id without a name. Points into
// the static table.
const char *WptIconId2Name(int id);
// The icon id of a name compared regardless of ASCII case; -1 for NULL or an
// unknown name.
int WptIconName2Id(const char *name);

// The badge path of an icon, 20 x 20 with corners rounded to radius 3
// centred on the hot spot, with width 1.5, butt caps, round joins and no
// dash set; filled (colour 79) and stroked (colour 80) unless path_only,
// which leaves it as the current path.
void auxWaypointOutline2(icon_set_st *set, icon_entry_st *entry, int path_only);
// Places and draws icons 109 to 132 (a drawer of the chart-symbol sheet); 0,
// or -1 for a set that is not a chart-symbol set being drawn.
int iconWaypoint(icon_set_st *set);
