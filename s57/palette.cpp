// Display and chart palettes, their loading and sorting, colour conversions.
#include "s57/palette.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/rc_err.h"

palette_set_st PalettesVTR;
palette_set_st Palettes;

#define END_ENTRY {PALETTE_END, -1.0f, -1.0f, -1.0f, 1.0f}

const rgb_st intPaletteVTRDay[] = {
    {0, 0.0f, 0.0f, 0.0f, 0.0f},
    {1, 0.45f, 0.8f, 1.0f, 1.0f},
    {2, 0.0f, 0.0f, 0.0f, 1.0f},
    {3, 0.2f, 0.2f, 0.2f, 0.1f},
    {4, 0.0f, 0.0f, 0.2f, 1.0f},
    {5, 1.0f, 0.0f, 0.0f, 0.7f},
    {6, 0.0f, 1.0f, 0.0f, 0.8f},
    {7, 0.2f, 0.2f, 0.2f, 0.15f},
    {8, 0.0f, 0.0f, 0.0f, 0.0f},
    {9, 0.94f, 0.73f, 0.0f, 1.0f},
    {10, 0.0f, 0.0f, 0.0f, 1.0f},
    {11, 1.0f, 0.0f, 0.0f, 1.0f},
    {12, 0.0f, 0.0f, 0.0f, 1.0f},
    END_ENTRY,
};

// Day (White) differs from Day (Blue) only in the background.
const rgb_st intPaletteVTRDayWhite[] = {
    {0, 0.0f, 0.0f, 0.0f, 0.0f},
    {1, 1.0f, 1.0f, 1.0f, 1.0f},
    {2, 0.0f, 0.0f, 0.0f, 1.0f},
    {3, 0.2f, 0.2f, 0.2f, 0.1f},
    {4, 0.0f, 0.0f, 0.2f, 1.0f},
    {5, 1.0f, 0.0f, 0.0f, 0.7f},
    {6, 0.0f, 1.0f, 0.0f, 0.8f},
    {7, 0.2f, 0.2f, 0.2f, 0.15f},
    {8, 0.0f, 0.0f, 0.0f, 0.0f},
    {9, 0.94f, 0.73f, 0.0f, 1.0f},
    {10, 0.0f, 0.0f, 0.0f, 1.0f},
    {11, 1.0f, 0.0f, 0.0f, 1.0f},
    {12, 0.0f, 0.0f, 0.0f, 1.0f},
    END_ENTRY,
};

const rgb_st intPaletteVTRNight[] = {
    {0, 0.0f, 0.0f, 0.0f, 0.0f},
    {1, 0.0f, 0.0f, 0.0f, 1.0f},
    {2, 0.4f, 0.5f, 0.9f, 1.0f},
    {3, 0.4f, 0.5f, 0.9f, 0.12f},
    {4, 0.5f, 0.6f, 0.9f, 1.0f},
    {5, 1.0f, 0.0f, 0.0f, 0.4f},
    {6, 0.0f, 1.0f, 0.0f, 0.5f},
    {7, 0.4f, 0.5f, 0.9f, 0.2f},
    {8, 0.6f, 0.6f, 0.6f, 1.0f},
    {9, 0.0f, 0.5f, 0.89f, 1.0f},
    {10, 1.0f, 1.0f, 1.0f, 1.0f},
    {11, 0.0f, 1.0f, 0.2f, 1.0f},
    {12, 1.0f, 1.0f, 1.0f, 1.0f},
    END_ENTRY,
};

const rgb_st intPaletteVTRNightRed[] = {
    {0, 0.0f, 0.0f, 0.0f, 0.0f},
    {1, 0.0f, 0.0f, 0.0f, 1.0f},
    {2, 1.0f, 0.3f, 0.0f, 1.0f},
    {3, 1.0f, 0.3f, 0.0f, 0.12f},
    {4, 1.0f, 0.5f, 0.0f, 1.0f},
    {5, 1.0f, 0.0f, 0.0f, 0.4f},
    {6, 0.0f, 1.0f, 0.0f, 0.5f},
    {7, 1.0f, 0.3f, 0.0f, 0.2f},
    {8, 0.6f, 0.6f, 0.6f, 1.0f},
    {9, 0.0f, 0.5f, 0.89f, 1.0f},
    {10, 1.0f, 1.0f, 1.0f, 1.0f},
    {11, 0.0f, 1.0f, 0.2f, 1.0f},
    {12, 1.0f, 1.0f, 1.0f, 1.0f},
    END_ENTRY,
};

// Chart palettes, 109 colours each. Ids that no chart symbol uses carry a
// neutral grey. The tables are kept in descending id order; loading sorts them.
const rgb_st intPaletteDay[] = {
    {108, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {107, 0.0f, 0.4f, 0.8f, 1.0f},
    {106, 0.7f, 0.7f, 1.0f, 1.0f},
    {105, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {104, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {103, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {102, 0.0f, 0.0f, 0.0f, 1.0f},
    {101, 1.0f, 1.0f, 1.0f, 1.0f},
    {100, 1.0f, 0.0f, 0.0f, 1.0f},
    { 99, 0.6f, 0.6f, 0.6f, 1.0f},
    { 98, 0.0f, 0.6f, 1.0f, 1.0f},
    { 97, 0.0f, 1.0f, 0.0f, 1.0f},
    { 96, 1.0f, 0.0f, 0.0f, 1.0f},
    { 95, 0.0f, 0.0f, 0.0f, 1.0f},
    { 94, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 93, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 92, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 91, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 90, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 89, 0.0f, 0.0f, 0.0f, 1.0f},
    { 88, 1.0f, 0.91f, 0.0f, 1.0f},
    { 87, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 86, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 85, 1.0f, 0.0f, 0.0f, 1.0f},
    { 84, 0.0f, 0.0f, 0.0f, 1.0f},
    { 83, 0.0f, 0.0f, 0.0f, 1.0f},
    { 82, 1.0f, 0.0f, 0.0f, 1.0f},
    { 81, 0.0f, 0.0f, 0.0f, 1.0f},
    { 80, 0.0f, 0.0f, 0.0f, 1.0f},
    { 79, 0.94f, 0.73f, 0.0f, 1.0f},
    { 78, 0.0f, 0.0f, 0.0f, 1.0f},
    { 77, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 76, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 75, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 74, 1.0f, 1.0f, 1.0f, 1.0f},
    { 73, 0.95f, 0.8f, 0.0f, 1.0f},
    { 72, 0.5f, 0.8f, 1.0f, 1.0f},
    { 71, 0.0f, 1.0f, 0.0f, 1.0f},
    { 70, 1.0f, 0.1f, 0.0f, 1.0f},
    { 69, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 68, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 67, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 66, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 65, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 64, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 63, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 62, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 61, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 60, 0.0f, 0.0f, 1.0f, 1.0f},
    { 59, 0.0f, 0.5f, 1.0f, 1.0f},
    { 58, 0.0f, 1.0f, 0.7f, 1.0f},
    { 57, 0.5f, 1.0f, 0.0f, 1.0f},
    { 56, 0.0f, 0.7f, 0.0f, 1.0f},
    { 55, 0.6f, 0.6f, 0.0f, 1.0f},
    { 54, 1.0f, 1.0f, 0.0f, 1.0f},
    { 53, 1.0f, 0.8f, 0.0f, 1.0f},
    { 52, 1.0f, 0.6f, 0.0f, 1.0f},
    { 51, 1.0f, 0.4f, 0.0f, 1.0f},
    { 50, 1.0f, 0.2f, 0.0f, 1.0f},
    { 49, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 48, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 47, 1.0f, 1.0f, 1.0f, 1.0f},
    { 46, 1.0f, 1.0f, 0.0f, 1.0f},
    { 45, 0.0f, 1.0f, 0.0f, 1.0f},
    { 44, 1.0f, 0.0f, 0.0f, 1.0f},
    { 43, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 42, 0.0f, 0.0f, 0.0f, 1.0f},
    { 41, 0.9f, 0.2f, 0.7f, 0.5f},
    { 40, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 39, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 38, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 37, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 36, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 35, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 34, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 33, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 32, 0.9f, 0.2f, 0.7f, 1.0f},
    { 31, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 30, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 29, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 28, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 27, 0.0f, 0.0f, 0.0f, 1.0f},
    { 26, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 25, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 24, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 23, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 22, 0.3f, 0.3f, 0.3f, 1.0f},
    { 21, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 20, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 19, 0.0f, 0.0f, 0.0f, 1.0f},
    { 18, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 17, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 16, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 15, 0.0f, 0.0f, 0.0f, 1.0f},
    { 14, 0.4f, 0.4f, 0.4f, 1.0f},
    { 13, 0.39f, 0.75f, 0.0f, 0.3f},
    { 12, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 11, 0.64f, 0.65f, 0.29f, 1.0f},
    { 10, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {  9, 0.78f, 0.8f, 0.4f, 1.0f},
    {  8, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {  7, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {  6, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {  5, 0.88f, 0.59f, 0.88f, 1.0f},
    {  4, 0.9f, 0.2f, 0.7f, 0.6f},
    {  3, 0.0f, 0.73f, 0.52f, 1.0f},
    {  2, 0.8f, 0.96f, 0.87f, 1.0f},
    {  1, 0.15f, 0.76f, 1.0f, 1.0f},
    {  0, 0.0f, 0.0f, 0.0f, 0.0f},
    END_ENTRY,
};

const rgb_st intPaletteNight[] = {
    {108, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    {107, 0.0f, 0.2f, 0.5f, 1.0f},
    {106, 0.5f, 0.5f, 0.8f, 1.0f},
    {105, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    {104, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    {103, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    {102, 0.0f, 0.0f, 0.0f, 1.0f},
    {101, 0.7f, 0.7f, 0.7f, 1.0f},
    {100, 1.0f, 0.0f, 0.0f, 1.0f},
    { 99, 0.4f, 0.4f, 0.4f, 1.0f},
    { 98, 0.0f, 0.5f, 0.9f, 1.0f},
    { 97, 0.9f, 0.9f, 0.0f, 0.8f},
    { 96, 0.2f, 1.0f, 0.2f, 1.0f},
    { 95, 0.8f, 0.8f, 0.8f, 1.0f},
    { 94, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 93, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 92, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 91, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 90, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 89, 0.8f, 0.8f, 0.8f, 1.0f},
    { 88, 0.0f, 0.5f, 0.84f, 1.0f},
    { 87, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 86, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 85, 0.2f, 1.0f, 0.2f, 1.0f},
    { 84, 0.7f, 0.7f, 0.7f, 1.0f},
    { 83, 0.8f, 0.8f, 0.8f, 1.0f},
    { 82, 0.2f, 1.0f, 0.2f, 1.0f},
    { 81, 0.8f, 0.8f, 0.8f, 1.0f},
    { 80, 0.8f, 0.8f, 0.8f, 1.0f},
    { 79, 0.0f, 0.5f, 0.89f, 1.0f},
    { 78, 0.0f, 0.0f, 0.0f, 1.0f},
    { 77, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 76, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 75, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 74, 0.9f, 0.9f, 0.9f, 1.0f},
    { 73, 0.7f, 0.5f, 0.0f, 1.0f},
    { 72, 0.2f, 0.5f, 0.9f, 1.0f},
    { 71, 0.0f, 0.6f, 0.0f, 1.0f},
    { 70, 0.7f, 0.1f, 0.1f, 1.0f},
    { 69, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 68, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 67, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 66, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 65, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 64, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 63, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 62, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 61, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 60, 0.0f, 0.0f, 1.0f, 1.0f},
    { 59, 0.0f, 0.5f, 1.0f, 1.0f},
    { 58, 0.0f, 1.0f, 0.7f, 1.0f},
    { 57, 0.5f, 1.0f, 0.0f, 1.0f},
    { 56, 0.0f, 0.7f, 0.0f, 1.0f},
    { 55, 0.6f, 0.6f, 0.0f, 1.0f},
    { 54, 1.0f, 1.0f, 0.0f, 1.0f},
    { 53, 1.0f, 0.8f, 0.0f, 1.0f},
    { 52, 1.0f, 0.6f, 0.0f, 1.0f},
    { 51, 1.0f, 0.4f, 0.0f, 1.0f},
    { 50, 1.0f, 0.2f, 0.0f, 1.0f},
    { 49, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 48, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 47, 0.8f, 0.8f, 0.8f, 1.0f},
    { 46, 1.0f, 1.0f, 0.0f, 1.0f},
    { 45, 0.0f, 1.0f, 0.0f, 1.0f},
    { 44, 1.0f, 0.0f, 0.0f, 1.0f},
    { 43, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 42, 0.0f, 0.0f, 0.0f, 1.0f},
    { 41, 0.9f, 0.2f, 0.7f, 0.5f},
    { 40, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 39, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 38, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 37, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 36, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 35, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 34, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 33, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 32, 0.9f, 0.2f, 0.7f, 1.0f},
    { 31, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 30, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 29, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 28, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 27, 0.8f, 0.8f, 0.8f, 1.0f},
    { 26, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 25, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 24, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 23, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 22, 0.3f, 0.3f, 0.3f, 1.0f},
    { 21, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 20, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 19, 0.7f, 0.7f, 0.7f, 1.0f},
    { 18, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 17, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 16, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 15, 0.4f, 0.4f, 0.4f, 1.0f},
    { 14, 0.4f, 0.4f, 0.4f, 1.0f},
    { 13, 0.19f, 0.25f, 0.0f, 0.3f},
    { 12, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    { 11, 0.1f, 0.1f, 0.11f, 1.0f},
    { 10, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    {  9, 0.09f, 0.09f, 0.11f, 1.0f},
    {  8, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    {  7, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    {  6, 0.3f, 0.3f, 0.3f, 1.0f},  // neutral
    {  5, 0.58f, 0.29f, 0.38f, 1.0f},
    {  4, 0.6f, 0.1f, 0.5f, 0.6f},
    {  3, 0.0f, 0.23f, 0.19f, 1.0f},
    {  2, 0.0f, 0.08f, 0.2f, 1.0f},
    {  1, 0.15f, 0.28f, 0.4f, 1.0f},
    {  0, 0.0f, 0.0f, 0.0f, 0.0f},
    END_ENTRY,
};

const rgb_st intPaletteTraditional[] = {
    {108, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {107, 0.0f, 0.4f, 0.8f, 1.0f},
    {106, 0.7f, 0.7f, 1.0f, 1.0f},
    {105, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {104, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {103, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {102, 0.0f, 0.0f, 0.0f, 1.0f},
    {101, 1.0f, 1.0f, 1.0f, 1.0f},
    {100, 1.0f, 0.0f, 0.0f, 1.0f},
    { 99, 0.6f, 0.6f, 0.6f, 1.0f},
    { 98, 0.0f, 0.6f, 1.0f, 1.0f},
    { 97, 0.0f, 1.0f, 0.0f, 1.0f},
    { 96, 1.0f, 0.0f, 0.0f, 1.0f},
    { 95, 0.0f, 0.0f, 0.0f, 1.0f},
    { 94, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 93, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 92, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 91, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 90, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 89, 0.0f, 0.0f, 0.0f, 1.0f},
    { 88, 1.0f, 0.91f, 0.0f, 1.0f},
    { 87, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 86, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 85, 1.0f, 0.0f, 0.0f, 1.0f},
    { 84, 0.0f, 0.0f, 0.0f, 1.0f},
    { 83, 0.0f, 0.0f, 0.0f, 1.0f},
    { 82, 1.0f, 0.0f, 0.0f, 1.0f},
    { 81, 0.0f, 0.0f, 0.0f, 1.0f},
    { 80, 0.0f, 0.0f, 0.0f, 1.0f},
    { 79, 0.94f, 0.73f, 0.0f, 1.0f},
    { 78, 0.0f, 0.0f, 0.0f, 1.0f},
    { 77, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 76, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 75, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 74, 1.0f, 1.0f, 1.0f, 1.0f},
    { 73, 0.95f, 0.8f, 0.0f, 1.0f},
    { 72, 0.4f, 0.8f, 1.0f, 1.0f},
    { 71, 0.0f, 1.0f, 0.0f, 1.0f},
    { 70, 1.0f, 0.1f, 0.0f, 1.0f},
    { 69, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 68, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 67, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 66, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 65, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 64, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 63, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 62, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 61, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 60, 0.0f, 0.0f, 1.0f, 1.0f},
    { 59, 0.0f, 0.5f, 1.0f, 1.0f},
    { 58, 0.0f, 1.0f, 0.7f, 1.0f},
    { 57, 0.5f, 1.0f, 0.0f, 1.0f},
    { 56, 0.0f, 0.7f, 0.0f, 1.0f},
    { 55, 0.6f, 0.6f, 0.0f, 1.0f},
    { 54, 1.0f, 1.0f, 0.0f, 1.0f},
    { 53, 1.0f, 0.8f, 0.0f, 1.0f},
    { 52, 1.0f, 0.6f, 0.0f, 1.0f},
    { 51, 1.0f, 0.4f, 0.0f, 1.0f},
    { 50, 1.0f, 0.2f, 0.0f, 1.0f},
    { 49, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 48, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 47, 1.0f, 1.0f, 1.0f, 1.0f},
    { 46, 1.0f, 1.0f, 0.0f, 1.0f},
    { 45, 0.0f, 1.0f, 0.0f, 1.0f},
    { 44, 1.0f, 0.0f, 0.0f, 1.0f},
    { 43, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 42, 0.0f, 0.0f, 0.0f, 1.0f},
    { 41, 0.9f, 0.2f, 0.7f, 0.5f},
    { 40, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 39, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 38, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 37, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 36, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 35, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 34, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 33, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 32, 0.9f, 0.2f, 0.7f, 1.0f},
    { 31, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 30, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 29, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 28, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 27, 0.0f, 0.0f, 0.0f, 1.0f},
    { 26, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 25, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 24, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 23, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 22, 0.4f, 0.4f, 0.4f, 1.0f},
    { 21, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 20, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 19, 0.0f, 0.0f, 0.0f, 1.0f},
    { 18, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 17, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 16, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 15, 0.0f, 0.0f, 0.0f, 1.0f},
    { 14, 0.6f, 0.6f, 0.6f, 1.0f},
    { 13, 0.39f, 0.75f, 0.0f, 0.2f},
    { 12, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    { 11, 0.84f, 0.75f, 0.59f, 1.0f},
    { 10, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {  9, 0.94f, 0.88f, 0.71f, 1.0f},
    {  8, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {  7, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {  6, 0.5f, 0.5f, 0.5f, 1.0f},  // neutral
    {  5, 0.88f, 0.59f, 0.88f, 1.0f},
    {  4, 0.9f, 0.2f, 0.7f, 0.6f},
    {  3, 0.79f, 0.82f, 0.74f, 1.0f},
    {  2, 1.0f, 1.0f, 1.0f, 1.0f},
    {  1, 0.75f, 0.83f, 0.91f, 1.0f},
    {  0, 0.0f, 0.0f, 0.0f, 0.0f},
    END_ENTRY,
};
int PaletteCount(const rgb_st *palette) {
    if (!palette) return 0;
    int n = 0;
    while (palette[n].id != PALETTE_END) n++;
    return n;
}

int PaletteSort(rgb_st *palette) {
    if (!palette) return RC_EINVAL;
    const uint32_t n = (uint32_t)PaletteCount(palette);
    // Every swap puts one entry on its final place, so this ends after at
    // most n swaps for a valid palette; an id out of range or one already
    // standing on its place (a repeat) stops it.
    for (uint32_t i = 0; i < n; i++) {
        while (palette[i].id != i) {
            const uint32_t j = palette[i].id;
            if (j >= n || palette[j].id == j) return RC_EINVAL;
            const rgb_st tmp = palette[j];
            palette[j] = palette[i];
            palette[i] = tmp;
        }
    }
    return RC_OK;
}

rgb_st *PaletteDup(const rgb_st *palette) {
    if (!palette) return nullptr;
    const size_t n = (size_t)PaletteCount(palette) + 1;
    rgb_st *copy = (rgb_st *)malloc(n * sizeof(rgb_st));
    if (copy) memcpy(copy, palette, n * sizeof(rgb_st));
    return copy;
}

namespace {

void set_release(palette_set_st *set) {
    for (rgb_st *&p : set->pal) {
        free(p);
        p = nullptr;
    }
    set->flags &= ~(uint32_t)PALETTE_SET_LOADED;
}

// Loads sorted copies of the tables into the given slots of the set.
int set_load(palette_set_st *set, const rgb_st *const *tables, const int *slots, int n) {
    if (set->flags & PALETTE_SET_LOADED) return RC_OK;
    for (int k = 0; k < n; k++) {
        rgb_st *copy = PaletteDup(tables[k]);
        if (!copy) {
            set_release(set);
            return RC_ENOMEM;
        }
        set->pal[slots[k]] = copy;
        if (PaletteSort(copy) != RC_OK) {
            set_release(set);
            return RC_EMALFORMED;
        }
    }
    set->count = n;
    set->flags |= PALETTE_SET_LOADED;
    return RC_OK;
}

}  // namespace

int PaletteVTRInit(void) {
    static const rgb_st *const tables[] = {intPaletteVTRDay, intPaletteVTRDayWhite, intPaletteVTRNight,
                                           intPaletteVTRNightRed};
    static const int slots[] = {PAL_VTR_DAY, PAL_VTR_DAYWHITE, PAL_VTR_NIGHT, PAL_VTR_NIGHTRED};
    return set_load(&PalettesVTR, tables, slots, PAL_VTR_COUNT);
}

int PaletteVTRFree(void) {
    if (PalettesVTR.flags & PALETTE_SET_LOADED) set_release(&PalettesVTR);
    return RC_OK;
}

int PaletteInit(void) {
    static const rgb_st *const tables[] = {intPaletteDay, intPaletteNight, intPaletteTraditional};
    static const int slots[] = {PAL_CHART_DAY, PAL_CHART_NIGHT, PAL_CHART_TRADITIONAL};
    return set_load(&Palettes, tables, slots, PAL_CHART_COUNT);
}

int PaletteFree(void) {
    if (Palettes.flags & PALETTE_SET_LOADED) set_release(&Palettes);
    return RC_OK;
}

int PalRGB2hsl(const rgb_st *colour, float hsv[3]) {
    if (!colour || !hsv) return RC_EINVAL;
    const float r = colour->r, g = colour->g, b = colour->b;
    const float max = std::fmax(r, std::fmax(g, b));
    const float min = std::fmin(r, std::fmin(g, b));
    if (max == 0.0f) {
        hsv[0] = hsv[1] = hsv[2] = 0.0f;
        return RC_OK;
    }
    if (max == min) {
        hsv[0] = hsv[1] = 0.0f;
        hsv[2] = max;
        return RC_OK;
    }
    const float d = max - min;
    float h;
    if (max == r)
        h = (g - b) / d;
    else if (max == g)
        h = 2.0f + (b - r) / d;
    else
        h = 4.0f + (r - g) / d;
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
    hsv[0] = h;
    hsv[1] = d / max;
    hsv[2] = max;
    return RC_OK;
}

int PalHSL2rgb(const float hsv[3], rgb_st *colour) {
    if (!hsv || !colour) return RC_EINVAL;
    const float h = hsv[0], s = hsv[1], v = hsv[2];
    if (s == 0.0f) {
        colour->r = colour->g = colour->b = v;
        return RC_OK;
    }
    const float x = h / 60.0f;
    // Hues outside 0..360 (or not numbers) take the last sector, like 300..360.
    const int i = (x >= 0.0f && x < 6.0f) ? (int)x : 5;
    const float f = std::isfinite(x) ? x - std::floor(x) : 0.0f;
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float r, g, b;
    switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    colour->r = r;
    colour->g = g;
    colour->b = b;
    return RC_OK;
}
