#!/usr/bin/python3
"""Writes Vandrel's file-icon set and its icon theme from the tables below.

Every icon is drawn here from plain shapes on a 16 x 16 grid (no <text>, so
rendering never depends on system fonts): a page for files, a folder for
folders, each in its kind's colour with a small white emblem. The theme
document is in the icon-theme format the file icons are read from
(src/ui/file_icons.h). The output is committed, so a build needs no Python;
run this again after changing a table and commit what it writes.

Usage:
  tools/make_icons.py [--out resources]
writes OUT/icons/*.svg and OUT/icon-theme.json, removing SVGs of OUT/icons
that no table names any more.
"""

import argparse
import json
import os

# ---------------------------------------------------------------------------
# Shapes
# ---------------------------------------------------------------------------

PAGE = "M3 1.5h6.5l3.5 3.5v9a1 1 0 0 1-1 1h-9a1 1 0 0 1-1-1v-11.5a1 1 0 0 1 1-1z"
PAGE_FOLD = "M9.5 1.5v3.5h3.5z"
FOLDER = "M1.5 3.5a1 1 0 0 1 1-1h3.8l1.6 1.6h5.6a1 1 0 0 1 1 1v7.9a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1z"
FOLDER_OPEN_BACK = "M1.5 3.5a1 1 0 0 1 1-1h3.8l1.6 1.6h5.1a1 1 0 0 1 1 1v1.4h-9.6l-2.9 6.7z"
FOLDER_OPEN_FRONT = "M3.9 7.2h11.1l-2.6 6.3a1 1 0 0 1-0.9 0.6h-10.5z"

WHITE = "#ffffff"

# Emblems: SVG fragments drawn in white over the page or folder.
def stroke(d, width=1.4):
    return (f'<path d="{d}" fill="none" stroke="{WHITE}" stroke-width="{width}" '
            'stroke-linecap="round" stroke-linejoin="round"/>')


def fill(d):
    return f'<path d="{d}" fill="{WHITE}"/>'


def rect(x, y, w, h):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{WHITE}"/>'


def circle(cx, cy, r):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{WHITE}"/>'


LAMBDA = stroke("M5.6 4.6h1.2l3.8 7.6M8.2 7.6l-2.6 4.6", 1.5)

EMBLEMS = {
    "lambda": LAMBDA,
    "lines": stroke("M5 7h6M5 9.5h6M5 12h4", 1.2),
    "markdown": stroke("M4.5 12v-4l2 2 2-2v4M11 8v4M9.7 10.8l1.3 1.3 1.3-1.3", 1.2),
    "braces": stroke("M6.5 6.5c-1 0-1 .6-1 1.4s-.5 1.2-1 1.2c.5 0 1 .4 1 1.2s0 1.4 1 1.4"
                     "M9.5 6.5c1 0 1 .6 1 1.4s.5 1.2 1 1.2c-.5 0-1 .4-1 1.2s0 1.4-1 1.4", 1.1),
    "tee": rect(5, 6.5, 6, 1.6) + rect(7.2, 6.5, 1.6, 6),
    "dashes": rect(4.5, 7, 2, 1.4) + rect(7.5, 7, 4, 1.4) + rect(4.5, 10.5, 2, 1.4) + rect(7.5, 10.5, 4, 1.4),
    "angles": stroke("M6.5 7l-2.5 2.5 2.5 2.5M9.5 7l2.5 2.5-2.5 2.5", 1.3),
    "hash": stroke("M6.8 6.5l-.8 6M9.8 6.5l-.8 6M4.8 8.4h6.6M4.5 10.6h6.6", 1.1),
    "dots": circle(6, 8, 1) + circle(10, 8, 1) + circle(6, 11.5, 1) + circle(10, 11.5, 1),
    "snakes": stroke("M8 6.5h-1.5a1.5 1.5 0 0 0-1.5 1.5v1.5h3M8 12.5h1.5a1.5 1.5 0 0 0 1.5-1.5v-1.5h-3", 1.2),
    "arc": stroke("M10.5 7.2a3 3 0 1 0 0 4.6", 1.5),
    "arc_plus": stroke("M8.5 7.2a3 3 0 1 0 0 4.6M10 9.5h3M11.5 8v3", 1.3),
    "prompt": stroke("M4.8 7l2.4 2.2-2.4 2.2M8.5 12h3", 1.3),
    "hammer": rect(4.5, 6.5, 7, 2.4) + rect(7.2, 8.9, 1.6, 4.1),
    "book": stroke("M8 7.5c-1-.7-2.2-1-3.5-1v5.5c1.3 0 2.5.3 3.5 1 1-.7 2.2-1 3.5-1v-5.5c-1.3 0-2.5.3-3.5 1v5.5", 1.1),
    "seal": circle(8, 9, 2.6) + stroke("M6.6 11.2l-.8 2.6M9.4 11.2l.8 2.6", 1.1),
    "branch": circle(5.8, 7, 1.1) + circle(5.8, 12.2, 1.1) + circle(10.4, 8.4, 1.1)
    + stroke("M5.8 7v5.2M10.4 8.4c0 2-4.6 1.4-4.6 3.2", 1.1),
    "mountain": fill("M3.8 13l3-4.2 2 2.6 1.4-1.6 2.1 3.2z") + circle(10.2, 6.9, 1.1),
    "banner": rect(4.2, 8.6, 7.6, 3.2),
    "zipper": rect(7, 2.5, 2, 1.5) + rect(7, 5, 2, 1.5) + rect(7, 7.5, 2, 1.5) + rect(6.5, 10, 3, 3),
    # Folder emblems sit in the lower right of the folder.
    "f_code": stroke("M9.2 8.6l-1.6 1.6 1.6 1.6M11.8 8.6l1.6 1.6-1.6 1.6", 1.1),
    "f_lib": rect(8.2, 8, 1.2, 4) + rect(10, 8, 1.2, 4) + rect(11.8, 8.6, 1.2, 3.4),
    "f_check": stroke("M8.4 10.2l1.6 1.6 3-3.2", 1.3),
    "f_doc": stroke("M8.6 8.6h4.2M8.6 10.2h4.2M8.6 11.8h2.8", 1.0),
    "f_quill": stroke("M8.6 12.2l4-4M12.6 8.2c-1.8 0-3 1.4-3 3", 1.1),
    "f_gear": circle(10.8, 10.2, 1.8),
    "f_lock": rect(9, 9.8, 3.6, 2.6) + stroke("M9.8 9.8v-.8a1 1 0 0 1 2 0v.8", 0.9),
    "f_prompt": stroke("M8.6 8.8l1.4 1.4-1.4 1.4M11 11.8h2", 1.1),
    "f_star": fill("M10.8 7.9l.8 1.6 1.7.2-1.3 1.1.4 1.7-1.6-.9-1.6.9.4-1.7-1.3-1.1 1.7-.2z"),
    "f_box": rect(9, 8.6, 3.6, 3.6),
    "f_hammer": rect(8.6, 8.4, 4.4, 1.5) + rect(10.2, 9.9, 1.2, 2.6),
    "f_arrow": stroke("M10.8 8.2v4M9.2 10.8l1.6 1.6 1.6-1.6", 1.2),
    "f_branch": circle(9.4, 8.8, .8) + circle(9.4, 12, .8) + circle(12.2, 9.6, .8)
    + stroke("M9.4 8.8v3.2M12.2 9.6c0 1.4-2.8 1-2.8 2.2", .9),
    "f_cloud": fill("M9 12.4a1.5 1.5 0 0 1 0-3 2 2 0 0 1 3.8-.2 1.6 1.6 0 0 1 .2 3.2z"),
    "f_hex": fill("M10.8 7.8l2.1 1.2v2.4l-2.1 1.2-2.1-1.2v-2.4z"),
}

# ---------------------------------------------------------------------------
# Tables
# ---------------------------------------------------------------------------

# Icon key -> (file name, page colour, emblem).
FILE_ICONS = {
    "racket": ("racket.svg", None, None),  # drawn on its own below
    "scheme": ("scheme.svg", "#7a4fb8", "lambda"),
    "markdown": ("markdown.svg", "#4a7fc1", "markdown"),
    "text": ("text.svg", "#8a93a3", "lines"),
    "json": ("json.svg", "#c9a227", "braces"),
    "toml": ("toml.svg", "#9c5a3c", "tee"),
    "yaml": ("yaml.svg", "#c8553d", "dashes"),
    "html": ("html.svg", "#e06c2e", "angles"),
    "css": ("css.svg", "#3d7fd9", "hash"),
    "javascript": ("javascript.svg", "#d4b02a", "dots"),
    "python": ("python.svg", "#3f76b0", "snakes"),
    "c": ("c.svg", "#5a6fb0", "arc"),
    "cpp": ("cpp.svg", "#4b5ea8", "arc_plus"),
    "shell": ("shell.svg", "#4f9a5a", "prompt"),
    "make": ("make.svg", "#a6683a", "hammer"),
    "readme": ("readme.svg", "#3a8fb7", "book"),
    "license": ("license.svg", "#b89a2e", "seal"),
    "git": ("git.svg", "#d5543a", "branch"),
    "image": ("image.svg", "#2f9e8f", "mountain"),
    "pdf": ("pdf.svg", "#c23b3b", "banner"),
    "archive": ("archive.svg", "#8d6e4c", "zipper"),
}

# Suffix (without its leading dot) -> icon key. Nothing here may catch the
# Racket kinds that share the Racket icon by their own rule (scrbl, sls,
# rktl, rktd) or a compound like "test.rkt".
FILE_SUFFIXES = {
    "rkt": "racket",
    "ss": "scheme", "scm": "scheme",
    "md": "markdown", "markdown": "markdown",
    "txt": "text", "text": "text", "log": "text",
    "json": "json", "jsonc": "json",
    "toml": "toml",
    "yaml": "yaml", "yml": "yaml",
    "html": "html", "htm": "html",
    "css": "css",
    "js": "javascript", "mjs": "javascript", "cjs": "javascript",
    "py": "python",
    "c": "c", "h": "c",
    "cpp": "cpp", "cc": "cpp", "cxx": "cpp", "hpp": "cpp", "hh": "cpp", "hxx": "cpp",
    "sh": "shell", "bash": "shell", "zsh": "shell",
    "mk": "make",
    "png": "image", "jpg": "image", "jpeg": "image", "gif": "image", "webp": "image", "bmp": "image",
    "svg": "image", "ico": "image",
    "pdf": "pdf",
    "zip": "archive", "tar": "archive", "gz": "archive", "tgz": "archive", "tar.gz": "archive",
    "bz2": "archive", "xz": "archive", "7z": "archive",
}

# Whole file names (or the part before the first dot) -> icon key. Looked up
# as spelled, then lower-cased, so lower case covers every spelling.
FILE_STEMS = {
    "Makefile": "make", "makefile": "make", "GNUmakefile": "make", "gnumakefile": "make",
    "readme": "readme", "readme.md": "readme", "readme.txt": "readme",
    "license": "license", "license.md": "license", "license.txt": "license",
    "licence": "license", "copying": "license",
    ".gitignore": "git", ".gitattributes": "git", ".gitmodules": "git",
}

# Folder name -> (file stem, colour, emblem); each gets a closed and an "-open" SVG.
FOLDERS = {
    "src": ("folder-src", "#4f86c6", "f_code"),
    "lib": ("folder-lib", "#7c6fb4", "f_lib"),
    "tests": ("folder-tests", "#4f9a5a", "f_check"),
    "test": ("folder-tests", "#4f9a5a", "f_check"),
    "docs": ("folder-docs", "#3a8fb7", "f_doc"),
    "doc": ("folder-docs", "#3a8fb7", "f_doc"),
    "scribblings": ("folder-scribblings", "#b0487a", "f_quill"),
    "compiled": ("folder-compiled", "#6b7280", "f_gear"),
    "private": ("folder-private", "#a05252", "f_lock"),
    "scripts": ("folder-scripts", "#5b8c3e", "f_prompt"),
    "assets": ("folder-assets", "#c08a2e", "f_star"),
    "resources": ("folder-resources", "#b07a3a", "f_box"),
    "build": ("folder-build", "#8d6e4c", "f_hammer"),
    "dist": ("folder-dist", "#6d8f9e", "f_arrow"),
    ".git": ("folder-git", "#d5543a", "f_branch"),
    ".github": ("folder-github", "#5c6470", "f_cloud"),
    "node_modules": ("folder-node", "#5f9b45", "f_hex"),
}

FILE_COLOUR = "#8a93a3"
FOLDER_COLOUR = "#c9a24a"

# ---------------------------------------------------------------------------
# Writing
# ---------------------------------------------------------------------------


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
            + body + '</svg>\n')


def page(colour, emblem):
    body = f'<path d="{PAGE}" fill="{colour}"/><path d="{PAGE_FOLD}" fill="{WHITE}" fill-opacity="0.35"/>'
    return svg(body + (EMBLEMS[emblem] if emblem else ""))


def folder(colour, emblem, open_):
    if open_:
        body = (f'<path d="{FOLDER_OPEN_BACK}" fill="{colour}" fill-opacity="0.7"/>'
                f'<path d="{FOLDER_OPEN_FRONT}" fill="{colour}"/>')
    else:
        body = f'<path d="{FOLDER}" fill="{colour}"/>'
    return svg(body + (EMBLEMS[emblem] if emblem else ""))


def racket():
    # A disc split into a blue left and a red right, with a white lambda.
    body = ('<circle cx="8" cy="8" r="7" fill="#3c5fb4"/>'
            '<path d="M8 1a7 7 0 0 1 0 14c1.6-2 2.4-4.4 2.4-7S9.6 3 8 1z" fill="#c4302b"/>'
            + stroke("M5 4.2h1.4l4.6 8.6M8 7.9l-3 4.9", 1.6))
    return svg(body)


def build(out):
    icons = os.path.join(out, "icons")
    os.makedirs(icons, exist_ok=True)
    files = {}
    for key, (name, colour, emblem) in FILE_ICONS.items():
        files[name] = racket() if key == "racket" else page(colour, emblem)
    files["file.svg"] = page(FILE_COLOUR, None)
    files["folder.svg"] = folder(FOLDER_COLOUR, None, False)
    files["folder-open.svg"] = folder(FOLDER_COLOUR, None, True)
    named = {}
    for name, (stem, colour, emblem) in FOLDERS.items():
        files[stem + ".svg"] = folder(colour, emblem, False)
        files[stem + "-open.svg"] = folder(colour, emblem, True)
        named[name] = {"collapsed": f"./icons/{stem}.svg", "expanded": f"./icons/{stem}-open.svg"}

    for key in list(FILE_SUFFIXES.values()) + list(FILE_STEMS.values()):
        assert key in FILE_ICONS, key
    for banned in ("scrbl", "sls", "rktl", "rktd", "test.rkt"):
        assert banned not in FILE_SUFFIXES and banned not in FILE_STEMS, banned
    assert "default" not in FILE_ICONS

    for name in os.listdir(icons):
        if name.endswith(".svg") and name not in files:
            os.remove(os.path.join(icons, name))
    for name, text in files.items():
        with open(os.path.join(icons, name), "w", encoding="utf-8") as f:
            f.write(text)

    theme = {
        "name": "Vandrel Icons",
        "author": "Vandrel",
        "themes": [{
            "name": "Vandrel Icons",
            "appearance": "dark",
            "directory_icons": {"collapsed": "./icons/folder.svg", "expanded": "./icons/folder-open.svg"},
            "named_directory_icons": named,
            "file_stems": FILE_STEMS,
            "file_suffixes": FILE_SUFFIXES,
            "file_icons": {key: {"path": f"./icons/{name}"} for key, (name, _, _) in FILE_ICONS.items()},
        }],
    }
    with open(os.path.join(out, "icon-theme.json"), "w", encoding="utf-8") as f:
        json.dump(theme, f, indent=2)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "resources"))
    build(parser.parse_args().out)


if __name__ == "__main__":
    main()
