#!/usr/bin/python3
"""Regenerates the two embedded icon fonts from Material Symbols Rounded.

The variable font of the npm package `material-symbols` is pinned to two
static instances (FILL=0 outlined, FILL=1 filled; weight 400, grade 0,
optical size 24) and cut down to the private-use code points the interface
draws. The results are plain TrueType files in resources/fonts/, committed
with the package's licence so that a build needs neither npm nor fonttools.

Usage:
  tools/make_icon_fonts.py [--source material-symbols-rounded.woff2]
                           [--out resources/fonts]

Without --source the package is fetched with `npm pack` into a temporary
folder. Needs Debian's python3-fonttools and python3-brotli (for woff2).
Run it with /usr/bin/python3 so Debian's fonttools is the one imported.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

PACKAGE = "material-symbols"
PACKAGE_VERSION = "0.47.5"
SOURCE_FILE = "material-symbols-rounded.woff2"

# Every icon the interface draws; keep in step with the glyph constants in
# the C++ sources (tests check a sample of them against the built fonts).
CODE_POINTS = """
E01F E020 E02F E034 E037 E042 E044 E045 E047 E061 E0AD E0AE E145 E14D E14F
E152 E15A E15B E161 E164 E166 E16C E1A1 E1C4 E236 E23E E242 E245 E24C E250
E262 E26C E2C7 E2C8 E2CC E2DB E312 E313 E315 E31B E322 E3F4 E40A E425 E429
E4F3 E4FD E518 E51C E55C E5C4 E5C5 E5C8 E5CB E5CC E5CD E5CE E5CF E5D2 E5D3
E5D4 E5D5 E5D6 E5D7 E5D8 E5DA E5DB E5DC E5DD E5DF E627 E65F E663 E666 E668
E686 E6B1 E80C E835 E836 E837 E868 E86A E86F E871 E873 E877 E87B E881 E888
E88B E88E E893 E896 E89C E89E E8B3 E8B8 E8D4 E8D8 E8DE E8E2 E8F4 E8F5 E8FD
E8FF E900 E90F E915 E922 E92E E947 E949 E94B E97A E9A2 E9B0 E9B2 E9DE E9E4
E9F4 E9F5 E9F6 EA0B EA19 EA3C EA4B EAD1 EAD3 EAE7 EAF3 EB37 EB3D EB7D EB8E
EB9B EBBD EF4A EF64 EF71 EF7A F02F F053 F083 F090 F092 F097 F09A F09B F0BE
F0FF F10D F114 F190 F1C2 F1C6 F1CE F1CF F1DF F1E0 F1E3 F1E6 F569 F6FE F6FF
F700 F701 F704 F705 F710 F716 F717 F720 F729 F72A F7E4 F7E5 F7E6 F801 F854
F866 F8B6 F8CD
"""

OUTPUTS = (
    (0, "material-symbols-rounded.ttf"),
    (1, "material-symbols-rounded-filled.ttf"),
)
LICENSE_NAME = "LICENSE-material-symbols.txt"


def code_points():
    cps = [int(w, 16) for w in CODE_POINTS.split()]
    if len(cps) != len(set(cps)):
        sys.exit("duplicate code point in the list")
    return cps


def fetch_package(workdir):
    """npm pack into workdir; returns the folder holding the package files."""
    subprocess.run(["npm", "pack", f"{PACKAGE}@{PACKAGE_VERSION}"], cwd=workdir, check=True,
                   stdout=subprocess.DEVNULL)
    tgz = next(f for f in os.listdir(workdir) if f.endswith(".tgz"))
    with tarfile.open(os.path.join(workdir, tgz)) as tar:
        for member in tar.getmembers():
            if member.name in (f"package/{SOURCE_FILE}", "package/LICENSE"):
                tar.extract(member, workdir)
    return os.path.join(workdir, "package")


def make_instance(source, fill, cps, out_path):
    font = TTFont(source)
    missing = [cp for cp in cps if cp not in font.getBestCmap()]
    if missing:
        sys.exit("source font lacks " + ", ".join(f"U+{cp:04X}" for cp in missing))
    static = instancer.instantiateVariableFont(
        font, {"FILL": fill, "wght": 400, "GRAD": 0, "opsz": 24}, updateFontNames=False)
    opts = subset.Options()
    opts.layout_features = []        # icons are drawn by code point, not by ligature
    opts.name_IDs = ["*"]
    opts.notdef_outline = True
    opts.hinting = False
    opts.desubroutinize = True
    sub = subset.Subsetter(options=opts)
    sub.populate(unicodes=cps)
    sub.subset(static)
    static.flavor = None             # plain TrueType, as FreeType and stb read it
    static.recalcTimestamp = False   # same input, same bytes
    static.save(out_path)
    return os.path.getsize(out_path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", help=f"path of {SOURCE_FILE} (default: npm pack {PACKAGE})")
    ap.add_argument("--license", help="licence file of the package (default: the one beside --source)")
    ap.add_argument("--out", default=os.path.join(here, "..", "resources", "fonts"))
    args = ap.parse_args()

    cps = code_points()
    with tempfile.TemporaryDirectory() as tmp:
        source, license_file = args.source, args.license
        if source is None:
            pkg = fetch_package(tmp)
            source = os.path.join(pkg, SOURCE_FILE)
        if license_file is None:
            license_file = os.path.join(os.path.dirname(source), "LICENSE")
        os.makedirs(args.out, exist_ok=True)
        for fill, name in OUTPUTS:
            size = make_instance(source, fill, cps, os.path.join(args.out, name))
            print(f"{name}: {len(cps)} code points, {size} bytes")
        if os.path.exists(license_file):
            shutil.copyfile(license_file, os.path.join(args.out, LICENSE_NAME))
        else:
            print(f"warning: no licence file at {license_file}", file=sys.stderr)


if __name__ == "__main__":
    main()
