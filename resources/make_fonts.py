#!/usr/bin/env python3
"""Builds the fonts folder beside the application's executable.

The font table names five font files. We ship freely licensed stand-ins under
exactly those names, made from the Debian font packages that
scripts/install-deps.sh installs:

  Arial.ttf             Liberation Sans Regular      (fonts-liberation2, metric-compatible)
  ArialItalic.ttf       Liberation Sans Italic       (fonts-liberation2)
  Tahoma.ttf            DejaVu Sans                  (fonts-dejavu-core)
  ArialRoundedBold.ttf  Quicksand Bold               (fonts-quicksand)
  Helvetica.dfont       a TrueType collection of Liberation Sans Bold, Italic
                        and Regular: the table opens face 2, the regular

and the licence of each package beside them.

Usage: make_fonts.py OUTDIR
"""
import os
import shutil
import sys

SOURCES = {
    "liberation": ("fonts-liberation2", "/usr/share/fonts/truetype/liberation2",
                   "/usr/share/doc/fonts-liberation2/copyright"),
    "dejavu": ("fonts-dejavu-core", "/usr/share/fonts/truetype/dejavu",
               "/usr/share/doc/fonts-dejavu-core/copyright"),
    "quicksand": ("fonts-quicksand", "/usr/share/fonts/truetype/quicksand",
                  "/usr/share/doc/fonts-quicksand/copyright"),
}

COPIES = [
    ("Arial.ttf", "liberation", "LiberationSans-Regular.ttf"),
    ("ArialItalic.ttf", "liberation", "LiberationSans-Italic.ttf"),
    ("Tahoma.ttf", "dejavu", "DejaVuSans.ttf"),
    ("ArialRoundedBold.ttf", "quicksand", "Quicksand-Bold.ttf"),
]

# Faces of Helvetica.dfont in order; the table opens index 2.
COLLECTION = ("Helvetica.dfont", "liberation",
              ["LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf", "LiberationSans-Regular.ttf"])

LICENCES = {
    "liberation": "LICENSE-LiberationSans.txt",
    "dejavu": "LICENSE-DejaVuSans.txt",
    "quicksand": "LICENSE-Quicksand.txt",
}


def source(key, name):
    package, folder, _ = SOURCES[key]
    path = os.path.join(folder, name)
    if not os.path.isfile(path):
        sys.exit("make_fonts: %s is missing: install the Debian package %s "
                 "(bash scripts/install-deps.sh)" % (path, package))
    return path


def write_readme(out):
    lines = ["Fonts of Vantrel: freely licensed stand-ins under the names of the font table.", ""]
    for name, key, src in COPIES:
        lines.append("%-22s %s (Debian package %s, licence %s)" % (name, src, SOURCES[key][0], LICENCES[key]))
    name, key, faces = COLLECTION
    lines.append("%-22s TrueType collection of %s (Debian package %s, licence %s)"
                 % (name, ", ".join(faces), SOURCES[key][0], LICENCES[key]))
    with open(os.path.join(out, "README.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    try:
        from fontTools.ttLib import TTCollection, TTFont
    except ImportError:
        sys.exit("make_fonts: the Python module fontTools is missing: install the Debian package "
                 "python3-fonttools (bash scripts/install-deps.sh)")

    # Check every source first, so a missing package fails before anything is written.
    for name, key, src in COPIES:
        source(key, src)
    for face in COLLECTION[2]:
        source(COLLECTION[1], face)
    for key, (package, _, licence) in SOURCES.items():
        if not os.path.isfile(licence):
            sys.exit("make_fonts: %s is missing: install the Debian package %s" % (licence, package))

    os.makedirs(out, exist_ok=True)
    for name, key, src in COPIES:
        shutil.copyfile(source(key, src), os.path.join(out, name))

    name, key, faces = COLLECTION
    collection = TTCollection()
    collection.fonts = [TTFont(source(key, face)) for face in faces]
    tmp = os.path.join(out, name + ".tmp")
    collection.save(tmp)
    os.replace(tmp, os.path.join(out, name))

    for key, licence_name in LICENCES.items():
        shutil.copyfile(SOURCES[key][2], os.path.join(out, licence_name))
    write_readme(out)


if __name__ == "__main__":
    main()
