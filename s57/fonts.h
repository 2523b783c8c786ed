// The font table: 19 scaled fonts made from the font files in the folder
// "fonts" of the resource directory, loaded once at start-up.
#pragma once
#include <pthread.h>
#include <cstdint>
#include <string>

#include <cairo/cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#define FONTS_COUNT 19

// One row of the font table. Only file, face and size are used for loading;
// family and style (0 regular, 1 italic, 2 bold) are informational.
struct font_conf_st {
    int32_t id;          // equal to the row index
    const char *family;
    const char *file;    // relative to the fonts folder
    int32_t face;        // face index inside the file
    int32_t style;
    int32_t size;        // pixel size
};

extern const font_conf_st confFonts[FONTS_COUNT];

// Filled by FontsInit: scaled fonts indexed by font id, and the faces behind them.
extern cairo_scaled_font_t **Fonts;
extern FT_Face *ft_face_arr;
extern FT_Library ft_library;
extern pthread_mutex_t text_lock;  // made when all fonts are loaded; nothing takes it

// Loads the table from "<resource dir>/fonts/<file>". 0; -1 for a NULL path
// or a font file that cannot be opened ("Font <file> not found" on standard
// error); -9 out of memory or a font face that cannot be made. On failure the
// fonts loaded so far stay in place until FontsFree.
int FontsInit(const char *resource_dir);
// Releases the table. A font face still referenced elsewhere (by a scaled
// font someone else holds, or by cairo's own caches) keeps its file face
// open until its last reference goes; the library stays alive until then.
int FontsFree(void);

// Number of font-file faces not yet closed (each closes when cairo releases
// the last reference to the font face made from it).
int FontsOpenFaces(void);

// The folder of the running executable, through /proc/self/exe (so a start
// through PATH or a symbolic link finds the real folder); empty on failure.
std::string ResExecutableDir(void);
