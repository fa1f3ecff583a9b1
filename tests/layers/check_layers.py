#!/usr/bin/env python3
"""The tree's layers point down: every quoted #include of a C or C++ file,
and every relative import of a JavaScript module, names a file of its own
layer or of one the table below lets it use. A file belongs to the longest
folder of the table that holds it; a folder of sources that the table does
not name is an error too, so a new folder is given its place.

  check_layers.py [ROOT]    (default: the tree this script is in)

Prints one line per include that points the wrong way and exits 1, or
exits 0 when there are none.
"""
import os
import re
import sys

# The program itself, bottom to top; the window and browser backends apart,
# since only the window program and the browser build link them.
PRODUCT = ["text", "platform", "platform/png", "platform/headless", "mouse", "state", "records", "dsp", "sim",
           "lab", "app"]
# The parts of the tools, bottom to top: each may use those before it.
TOOLS = ["tools/base", "tools/output", "tools/truth", "tools/lesson", "tools/import", "tools/synth",
         "tools/ecg-tool"]

# Each folder and the folders its files may include besides its own.
LAYERS = {
    "text": [],
    "platform": ["text"],
    "platform/png": ["text", "platform"],
    "platform/headless": ["text", "platform", "platform/png"],
    "platform/sdl2": ["text", "platform"],
    "platform/web": ["text", "platform"],
    "mouse": ["text", "platform"],
    "state": ["text", "platform", "mouse"],
    "records": ["text", "platform", "mouse", "state"],
    "dsp": ["text", "state"],
    "sim": ["text", "platform", "state", "records", "dsp"],
    "lab": ["text", "platform", "state", "records", "dsp", "sim"],
    "app": ["text", "platform", "platform/sdl2", "platform/web", "mouse", "state", "records", "dsp", "sim", "lab"],
    # The tools over the product: the shared base, the output guard, truth
    # files, lesson files, the importer, the generator, and ecg-tool, which
    # holds every command line.
    **{part: PRODUCT + TOOLS[:k] for k, part in enumerate(TOOLS)},
    # What the tests and the benchmarks share; neither uses the other.
    "testkit": PRODUCT + TOOLS,
    "tests": PRODUCT + TOOLS + ["testkit"],
    "bench": PRODUCT + TOOLS + ["testkit"],
    "web": [],
}

C_SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp")
JS_SOURCES = (".js", ".mjs")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# import ... from "x", import "x", import("x"), export ... from "x"
IMPORT = re.compile(r'''(?:\bfrom|\bimport)\s*\(?\s*["']([^"']+)["']''')


def layer_of(rel):
    """The table's folder that holds `rel` (a path from the root), or None."""
    best = None
    for folder in LAYERS:
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def skipped(top):
    return top.startswith(".") or top.startswith("build") or top == "node_modules"


def sources(root):
    """Every source file below root, as paths from root with '/'."""
    for top in sorted(os.listdir(root)):
        if skipped(top) or not os.path.isdir(os.path.join(root, top)):
            continue
        for here, dirs, files in os.walk(os.path.join(root, top)):
            if "CMakeCache.txt" in files:  # a build folder, whatever its name
                dirs[:] = []
                continue
            dirs[:] = sorted(d for d in dirs if d != "node_modules" and not d.startswith("."))
            for name in sorted(files):
                if name.endswith(C_SOURCES + JS_SOURCES):
                    yield os.path.relpath(os.path.join(here, name), root).replace(os.sep, "/")


def targets(root, rel):
    """What the file at `rel` includes or imports, as paths from root."""
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        text = f.read()
    if rel.endswith(C_SOURCES):
        # Quoted includes name files from the root (the one include folder).
        return INCLUDE.findall(text)
    out = []
    for target in IMPORT.findall(text):
        if target.startswith("."):
            joined = os.path.normpath(os.path.join(os.path.dirname(rel), target)).replace(os.sep, "/")
            out.append(joined)
    return out


def check(root):
    """The lines that say what points the wrong way; empty when none does."""
    problems = []
    unplaced = set()
    for rel in sources(root):
        layer = layer_of(rel)
        if layer is None:
            folder = os.path.dirname(rel)
            if folder not in unplaced:
                unplaced.add(folder)
                problems.append(f"{folder}/: a folder of sources with no layer (give it one in {__file__})")
            continue
        allowed = set(LAYERS[layer]) | {layer}
        for target in targets(root, rel):
            if target.startswith("../"):
                problems.append(f"{rel}: imports {target}, outside the tree")
                continue
            to = layer_of(target)
            if to is None:
                problems.append(f"{rel}: includes {target}, which is in no layer")
            elif to not in allowed:
                problems.append(f"{rel}: includes {target} ({to}/), which {layer}/ may not use")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layers: {len(problems)} includes point the wrong way", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
