// The application's embedded data, generated at build time by ui/vt_embed:
// zlib-compressed texts and PNG (NAME_len compressed bytes, NAME_size bytes
// once uncompressed) and the about box's XPM picture.
#pragma once

extern const unsigned char eulavtr_data[];  // the end-user agreement (UTF-8)
extern const long eulavtr_data_len, eulavtr_data_size;
extern const unsigned char ap_disc_data[];  // the autopilot notice (UTF-8)
extern const long ap_disc_data_len, ap_disc_data_size;
extern const unsigned char ob_eula_png_data[];  // agreement picture, PNG 101 x 101 with alpha
extern const long ob_eula_png_data_len, ob_eula_png_data_size;
extern const char *const ob_about_xpm[];  // about picture, XPM 155 x 230
