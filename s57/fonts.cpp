// Font table: loading the scaled fonts from FreeType faces and releasing them.
#include "s57/fonts.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <cairo/cairo-ft.h>

#include "util/rc_err.h"
#include "util/rc_log.h"

const font_conf_st confFonts[FONTS_COUNT] = {
    {0, "Arial", "Arial.ttf", 0, 0, 16},
    {1, "Arial", "Arial.ttf", 0, 0, 18},
    {2, "Arial Italic", "ArialItalic.ttf", 0, 1, 10},
    {3, "Tahoma", "Tahoma.ttf", 0, 0, 12},
    {4, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 14},
    {5, "Helvetica", "Helvetica.dfont", 2, 0, 10},
    {6, "Helvetica", "Helvetica.dfont", 2, 0, 11},
    {7, "Arial Italic", "ArialItalic.ttf", 0, 1, 12},
    {8, "Arial", "Arial.ttf", 0, 0, 12},
    {9, "Tahoma", "Tahoma.ttf", 0, 0, 13},
    {10, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 0, 13},
    {11, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 14},
    {12, "Arial Italic", "ArialItalic.ttf", 0, 1, 12},
    {13, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 12},
    {14, "Arial", "Arial.ttf", 0, 0, 10},
    {15, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 10},
    {16, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 12},
    {17, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 14},
    {18, "Arial Rounded MT Bold", "ArialRoundedBold.ttf", 0, 2, 10},
};

cairo_scaled_font_t **Fonts;
FT_Face *ft_face_arr;
FT_Library ft_library;
pthread_mutex_t text_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

bool text_lock_made;

// Ties a FreeType face to the cairo font face made from it: cairo calls
// face_release when it drops the font face for good, which may be long after
// FontsFree (a scaled font held elsewhere, cairo's cache of recent fonts).
// The library is counted: the table holds one reference and every open face
// one, and the last to go closes it.
const cairo_user_data_key_t face_key = {0};
std::atomic<int> open_faces{0};

struct library_ref_st {
    FT_Library library;
    std::atomic<int> refs;
};
library_ref_st *library_ref;  // the table's library, while the table holds it

void library_unref(library_ref_st *lib) {
    if (--lib->refs == 0) {
        FT_Done_FreeType(lib->library);
        delete lib;
    }
}

struct face_ref_st {
    FT_Face face;
    library_ref_st *lib;
};

void face_release(void *data) {
    face_ref_st *ref = (face_ref_st *)data;
    FT_Done_Face(ref->face);
    library_unref(ref->lib);
    free(ref);
    open_faces--;
}

// A cairo font face owning `face` (and a library reference); NULL on failure,
// with the face closed.
cairo_font_face_t *font_face_for(FT_Face face) {
    face_ref_st *ref = (face_ref_st *)malloc(sizeof(face_ref_st));
    if (!ref) {
        FT_Done_Face(face);
        return nullptr;
    }
    ref->face = face;
    ref->lib = library_ref;
    library_ref->refs++;
    open_faces++;
    cairo_font_face_t *ff = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_status(ff) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(ff, &face_key, ref, face_release) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(ff);
        face_release(ref);
        return nullptr;
    }
    return ff;
}

}  // namespace

int FontsOpenFaces(void) { return open_faces.load(); }

int FontsInit(const char *resource_dir) {
    if (!resource_dir) return RC_EINVAL;
    const size_t path_len = strlen(resource_dir) + 128;
    char *path = (char *)malloc(path_len);
    if (!Fonts) Fonts = (cairo_scaled_font_t **)calloc(FONTS_COUNT, sizeof(cairo_scaled_font_t *));
    if (!ft_face_arr) ft_face_arr = (FT_Face *)calloc(FONTS_COUNT, sizeof(FT_Face));
    if (!path || !Fonts || !ft_face_arr) {
        free(path);
        return RC_ENOMEM;
    }
    if (!library_ref) {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) {
            free(path);
            return RC_ENOMEM;
        }
        library_ref = new (std::nothrow) library_ref_st{lib, {1}};
        if (!library_ref) {
            FT_Done_FreeType(lib);
            free(path);
            return RC_ENOMEM;
        }
        ft_library = lib;
    }

    cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t *cr = cairo_create(scratch);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_matrix_t device;
    cairo_matrix_init_identity(&device);

    int rc = RC_OK;
    for (int i = 0; i < FONTS_COUNT && rc == RC_OK; i++) {
        const font_conf_st *row = &confFonts[i];
        snprintf(path, path_len, "%s/fonts/%s", resource_dir, row->file);
        FT_Face face = nullptr;
        if (FT_New_Face(ft_library, path, row->face, &face) != 0) {
            // Through the log when it takes errors (the program's name goes
            // first there), else straight to standard error: always said.
            if (__rc_log_mask & RC_LOG_ERR) rc_log_output(RC_LOG_ERR, "Font %s not found\n", row->file);
            else fprintf(stderr, "Font %s not found\n", row->file);
            rc = RC_EINVAL;
            break;
        }
        cairo_font_face_t *ff = font_face_for(face);
        if (!ff) {
            rc = RC_ENOMEM;
            break;
        }
        cairo_matrix_t matrix;
        cairo_matrix_init_scale(&matrix, row->size, row->size);
        cairo_scaled_font_t *sf = cairo_scaled_font_create(ff, &matrix, &device, options);
        cairo_font_face_destroy(ff);  // the scaled font keeps it
        if (cairo_scaled_font_status(sf) != CAIRO_STATUS_SUCCESS) {
            cairo_scaled_font_destroy(sf);
            rc = RC_ENOMEM;
            break;
        }
        cairo_scaled_font_destroy(Fonts[row->id]);  // a font of an earlier, failed load
        Fonts[row->id] = sf;
        ft_face_arr[row->id] = face;
    }
    if (rc == RC_OK && !text_lock_made) {
        pthread_mutex_init(&text_lock, nullptr);
        text_lock_made = true;
    }

    free(path);
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return rc;
}

int FontsFree(void) {
    if (Fonts) {
        for (int i = 0; i < FONTS_COUNT; i++) cairo_scaled_font_destroy(Fonts[i]);
        free(Fonts);
        Fonts = nullptr;
    }
    free(ft_face_arr);
    ft_face_arr = nullptr;
    if (library_ref) {
        library_unref(library_ref);  // the faces still open hold their own references
        library_ref = nullptr;
        ft_library = nullptr;
    }
    if (text_lock_made) {
        pthread_mutex_destroy(&text_lock);
        text_lock_made = false;
    }
    return RC_OK;
}

std::string ResExecutableDir(void) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    char *slash = strrchr(buf, '/');
    if (!slash) return std::string();
    if (slash == buf) return "/";
    *slash = 0;
    return std::string(buf);
}
