// Build-time generator of the application's embedded data: the agreement
// text and the autopilot notice compressed with zlib, the agreement dialog's
// picture as a zlib-compressed PNG, and the about dialog's picture as XPM.
//
//   vt_embed OUT.cpp EULA.txt NOTICE.txt
#include <cairo.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

bool readFile(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::vector<unsigned char> deflateAll(const std::string &in) {
    uLongf n = compressBound(in.size());
    std::vector<unsigned char> out(n);
    if (compress2(out.data(), &n, reinterpret_cast<const Bytef *>(in.data()), in.size(), 9) != Z_OK) out.clear();
    else out.resize(n);
    return out;
}

void emitBytes(FILE *f, const char *name, const std::vector<unsigned char> &bytes, size_t plain) {
    fprintf(f, "extern const unsigned char %s[] = {", name);
    for (size_t i = 0; i < bytes.size(); i++) fprintf(f, "%s%u,", i % 20 ? "" : "\n    ", bytes[i]);
    fprintf(f, "\n};\nextern const long %s_len = %zu;\nextern const long %s_size = %zu;\n\n", name,
            bytes.size(), name, plain);
}

// The agreement picture: a round navy badge with a white compass rose.
std::string eulaPng() {
    const int S = 101;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, S, S);
    cairo_t *cr = cairo_create(s);
    double c = S / 2.0;
    cairo_pattern_t *g = cairo_pattern_create_radial(c - 15, c - 15, 5, c, c, 50);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.25, 0.45, 0.75);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.05, 0.15, 0.35);
    cairo_arc(cr, c, c, 48, 0, 2 * M_PI);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    for (int k = 0; k < 8; k++) {
        double a = k * M_PI / 4, r = k % 2 ? 22 : 40, w = k % 2 ? 5 : 8;
        cairo_move_to(cr, c + r * sin(a), c - r * cos(a));
        cairo_line_to(cr, c + w * sin(a + M_PI / 2), c - w * cos(a + M_PI / 2));
        cairo_line_to(cr, c, c);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, k ? 0.85 : 1);
        cairo_fill(cr);
        cairo_move_to(cr, c + r * sin(a), c - r * cos(a));
        cairo_line_to(cr, c + w * sin(a - M_PI / 2), c - w * cos(a - M_PI / 2));
        cairo_line_to(cr, c, c);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, k ? 0.75 : 0.9, k ? 0.8 : 0.2, k ? 0.9 : 0.2, 1);
        cairo_fill(cr);
    }
    cairo_arc(cr, c, c, 4, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        s,
        [](void *closure, const unsigned char *data, unsigned int n) {
            static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    return png;
}

// The about picture: a sloop under sail between sky and sea, as XPM with
// two characters per pixel.
void aboutXpm(FILE *f) {
    const int W = 155, H = 230;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(s);
    cairo_pattern_t *sky = cairo_pattern_create_linear(0, 0, 0, 160);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.55, 0.75, 0.95);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.92, 0.95, 1.0);
    cairo_rectangle(cr, 0, 0, W, 160);
    cairo_set_source(cr, sky);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
    cairo_pattern_t *sea = cairo_pattern_create_linear(0, 160, 0, H);
    cairo_pattern_add_color_stop_rgb(sea, 0, 0.10, 0.35, 0.60);
    cairo_pattern_add_color_stop_rgb(sea, 1, 0.03, 0.12, 0.30);
    cairo_rectangle(cr, 0, 160, W, H - 160);
    cairo_set_source(cr, sea);
    cairo_fill(cr);
    cairo_pattern_destroy(sea);
    // Waves.
    cairo_set_source_rgb(cr, 0.75, 0.85, 0.95);
    cairo_set_line_width(cr, 1.5);
    for (int y = 185; y < H; y += 14)
        for (int x = (y / 14) % 2 * 12; x < W; x += 26) {
            cairo_move_to(cr, x, y);
            cairo_curve_to(cr, x + 4, y - 4, x + 8, y - 4, x + 12, y);
            cairo_stroke(cr);
        }
    // Sails and mast.
    cairo_set_source_rgb(cr, 0.35, 0.25, 0.15);
    cairo_rectangle(cr, 76, 20, 3, 140);
    cairo_fill(cr);
    cairo_move_to(cr, 80, 22);
    cairo_curve_to(cr, 110, 70, 125, 120, 128, 150);
    cairo_line_to(cr, 80, 150);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.98, 0.97, 0.92);
    cairo_fill(cr);
    cairo_move_to(cr, 75, 30);
    cairo_curve_to(cr, 55, 80, 40, 120, 32, 150);
    cairo_line_to(cr, 75, 150);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.90, 0.30, 0.25);
    cairo_fill(cr);
    // Hull.
    cairo_move_to(cr, 22, 156);
    cairo_line_to(cr, 138, 156);
    cairo_line_to(cr, 120, 176);
    cairo_line_to(cr, 36, 176);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.08, 0.10, 0.20);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);

    // Quantise to eight levels per channel and give every colour two characters.
    const char *alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.#";
    const unsigned char *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    std::map<unsigned, int> colours;
    std::vector<unsigned> px(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint32_t v = reinterpret_cast<const uint32_t *>(data + y * stride)[x];
            unsigned r = (((v >> 16) & 0xff) * 7 + 127) / 255, g = (((v >> 8) & 0xff) * 7 + 127) / 255,
                     b = ((v & 0xff) * 7 + 127) / 255;
            unsigned q = r * 64 + g * 8 + b;
            px[y * W + x] = q;
            colours.emplace(q, 0);
        }
    int i = 0;
    for (auto &c : colours) c.second = i++;
    auto code = [&](int k) { return std::string{alphabet[k / 64], alphabet[k % 64]}; };
    fprintf(f, "extern const char *const ob_about_xpm[] = {\n\"%d %d %zu 2\",\n", W, H, colours.size());
    for (auto &c : colours) {
        unsigned r = c.first / 64, g = c.first / 8 % 8, b = c.first % 8;
        fprintf(f, "\"%s c #%02X%02X%02X\",\n", code(c.second).c_str(), r * 255 / 7, g * 255 / 7, b * 255 / 7);
    }
    for (int y = 0; y < H; y++) {
        std::string row;
        for (int x = 0; x < W; x++) row += code(colours[px[y * W + x]]);
        fprintf(f, "\"%s\"%s\n", row.c_str(), y + 1 < H ? "," : "");
    }
    fprintf(f, "};\n");
    cairo_surface_destroy(s);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: vt_embed OUT.cpp EULA.txt NOTICE.txt\n");
        return 2;
    }
    std::string eula, notice;
    if (!readFile(argv[2], &eula) || !readFile(argv[3], &notice)) {
        fprintf(stderr, "vt_embed: cannot read the texts\n");
        return 1;
    }
    std::string png = eulaPng();
    auto ceula = deflateAll(eula), cnotice = deflateAll(notice), cpng = deflateAll(png);
    if (ceula.empty() || cnotice.empty() || cpng.empty() || png.empty()) {
        fprintf(stderr, "vt_embed: compression failed\n");
        return 1;
    }
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f) return 1;
    fprintf(f, "// Generated by ui/vt_embed: do not edit.\n#include \"ui/ui_data.h\"\n\n");
    emitBytes(f, "eulavtr_data", ceula, eula.size());
    emitBytes(f, "ap_disc_data", cnotice, notice.size());
    emitBytes(f, "ob_eula_png_data", cpng, png.size());
    aboutXpm(f);
    bool ok = !ferror(f);
    if (fclose(f) != 0 || !ok || rename(tmp.c_str(), argv[1]) != 0) return 1;
    return 0;
}
