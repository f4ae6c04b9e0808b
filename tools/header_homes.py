#!/usr/bin/python3
"""List the headers under src/ whose out-of-line definitions live in a .cpp of
another name. Each header's functions and extern variables are meant to be
defined in the .cpp of its own name beside it, or, for a large one, in files
beside it named after it and what they do (view.h: view_layout.cpp,
view_input.cpp, ...); a header may also be header-only.

Reads the tree with Universal Ctags; prints one line per stray definition,
"header: name defined in file.cpp", and exits 1 when there is any.

    tools/header_homes.py [src-dir]
"""
import collections
import json
import os
import re
import subprocess
import sys


def tags(paths):
    out = subprocess.run(
        ["ctags", "--languages=C++", "--langmap=C++:+.h", "--kinds-C++=+px", "--fields=+S+{file}",
         "--extras=-q", "--output-format=json", "-f", "-"] + paths,
        check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") == "tag":
            yield tag


def param_types(signature):
    """The parameter types of a signature, names and defaults dropped, so that a
    declaration and its definition compare equal."""
    inner = (signature or "").strip()
    inner = inner[inner.find("(") + 1:inner.rfind(")")] if "(" in inner else inner
    params, depth, cur = [], 0, ""
    for ch in inner:
        if ch in "<([{":
            depth += 1
        elif ch in ">)]}":
            depth -= 1
        if ch == "," and depth == 0:
            params.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        params.append(cur)
    out = []
    for p in params:
        p = p.split("=")[0].strip()
        # Drop a trailing parameter name after the type.
        m = re.match(r"^(.*[\w>&*\]])\s+[A-Za-z_]\w*$", p)
        if m and m.group(1).strip() not in ("const", "unsigned", "signed", "long", "short"):
            p = m.group(1)
        out.append(re.sub(r"\s+", "", p))
    return tuple(out)


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    src = os.path.normpath(src)
    headers, sources = [], []
    for root, _, files in os.walk(src):
        for f in files:
            (headers if f.endswith(".h") else sources if f.endswith(".cpp") else []).append(os.path.join(root, f))

    declared = collections.defaultdict(list)  # (scope, name) -> [(header, param types)]
    for tag in tags(sorted(headers)):
        if tag["kind"] not in ("prototype", "externvar"):
            continue
        if tag.get("scopeKind") == "function":
            continue
        key = (tag.get("scope", ""), tag["name"])
        declared[key].append((tag["path"], param_types(tag.get("signature"))))

    stem = lambda p: os.path.splitext(p)[0]

    def home_of(header, source):
        h, c = stem(header), stem(source)
        return c == h or (os.path.dirname(c) == os.path.dirname(h) and c.startswith(h + "_"))
    stray = set()
    for tag in tags(sorted(sources)):
        if tag["kind"] not in ("function", "variable") or tag.get("file"):
            continue
        homes = declared.get((tag.get("scope", ""), tag["name"]))
        if not homes:
            continue
        if len(homes) > 1:
            # An overload set spread over headers: match the parameter types.
            types = param_types(tag.get("signature"))
            exact = [h for h in homes if h[1] == types]
            homes = exact or homes
        headers_of = {h for h, _ in homes}
        if any(home_of(h, tag["path"]) for h in headers_of):
            continue
        for h in sorted(headers_of):
            name = (tag.get("scope", "") + "::" if tag.get("scope") else "") + tag["name"]
            stray.add((os.path.relpath(h, src), name, os.path.relpath(tag["path"], src)))

    for header, name, where in sorted(stray):
        print(f"{header}: {name} defined in {where}")
    return 1 if stray else 0


if __name__ == "__main__":
    sys.exit(main())
