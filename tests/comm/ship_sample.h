// A ship record with every instrument's data fresh: sample values for the
// instrument tests, the contact sheet and the benchmarks.
#pragma once
#include <cstring>

#include "gps/nmea_conf.h"
#include "gps/shipcom.h"

// Settings the samples are shown in.
inline void sample_conf(nmea_conf_st *conf) {
    conf->speed_unit = 3;   // knots
    conf->dist_unit = 1;    // nautical miles
    conf->depth_unit = 1;   // metres
    conf->temp_unit = 1;    // Celsius
    conf->course_ref = 1;   // true
    conf->clock_format = 2; // 24-hour
    conf->pos_format = 2;   // degrees and decimal minutes
}

// Sample values, moved a little by `step` (0: the base values), with every
// slot fresh at the record's `now`.
inline void sample_ship(ship_st *ship, int step = 0) {
    double k = step * 0.37;
    ship->lat = 52.37412 + k * 0.001;
    ship->lon = 4.89521 - k * 0.001;
    ship->sog = 12.6 + k;
    ship->cog_true = 217.4 + k;
    ship->cog_mag = 215.1 + k;
    ship->heading_true = 211.8 + k;
    ship->heading_mag = 209.5 + k;
    ship->stw = 11.9 + k;
    ship->rot = -14.2 - 3 * k;
    ship->rudder_stbd = -12 - k;
    ship->drift = 2.4 + k;
    ship->set = 75 + k;
    ship->depth_keel = 6.1 + k;
    ship->depth_transducer = 7.3 + k;
    ship->depth_surface = 8.2 + k;
    ship->aws = 27.8 + k;
    ship->awa = -38 - k;
    ship->tws = 22.3 + k;
    ship->twa = -62 - k;
    ship->twd_true = 155 + k;
    ship->twd_mag = 153 + k;
    ship->water_temp = 14.6 + k;
    ship->day_seconds = 14 * 3600 + 5 * 60 + 7 + step;
    ship->variation = -2.3;
    ship->btn = 48.7 + k;
    ship->vmg = 9.8 + k;
    ship->xte = -123.0 - k;
    ship->dtn = 4100 + 10 * k;
    ship->ete_next = 1530 + step;
    ship->dtd = 38700 + 10 * k;
    ship->ete_dest = 200000 + step;
    ship->route_active = 3;
    ship->odometer = 13457 + 10 * k;
    ship->anchor_distance = 48 + k;
    ship->anchor_bearing = 120 + k;
    if (ship->nsats == 0) {
        const int sats[][4] = {{2, 40, 70, 45},  {5, 90, 10, 38},   {7, 135, 30, 20}, {13, 200, 45, 0},
                               {15, 250, 5, 33}, {21, 300, 60, 41}, {24, 330, 20, 27}, {30, 10, 85, 49}};
        for (const auto &s : sats) shipSatUpdate(ship, s[0], s[1], s[2], s[3]);
    }
    for (int slot = 0; slot < SRC_COUNT; slot++) ship->sources[slot].time = ship->now;
}
