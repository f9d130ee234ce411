#!/usr/bin/env python3
"""Holds every #include of the app's sources against the layers.

A folder's files may include headers of their own folder, of any folder of a
lower layer, and of an earlier folder of their own layer (see LAYERS); nothing
else. That keeps the include graph free of upward arrows and of cycles
between folders. The server is apart: it includes none of the app, and the
app none of it. Prints each offending include and exits 1; 0 when clean.

Usage: check_layers.py SOURCE_ROOT
"""
import os
import pathlib
import re
import sys

# Bottom to top. Within a layer, a folder may use the folders listed before it.
LAYERS = [
    ("model", ["core", "directory", "library", "sleep", "replay"]),
    ("platform", ["platform", "platform/webengine", "recording", "feeder"]),
    ("playback", ["playback"]),
    ("widgets", ["widgets"]),
    ("screens", ["screens/common", "screens/sleep", "screens/player", "screens",
                 "screens/lists", "screens/home", "screens/feeds",
                 "screens/favourites", "screens/settings", "screens/nowplaying"]),
    ("app", ["app"]),
]
APART = ["server"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path: str) -> str:
    return path.rsplit("/", 1)[0] if "/" in path else ""


def resolve(root: pathlib.Path, here: str, target: str) -> str:
    """The root-relative path a quoted include names, as the compiler finds it:
    first beside the including file ("model.h", "../widgets/button.h"), then
    from the source root ("widgets/button.h"). A header found in neither place
    (a system or generated one) keeps its spelling."""
    beside = os.path.normpath(os.path.join(here, target)).replace(os.sep, "/")
    if not beside.startswith("../") and beside != ".." and (root / beside).is_file():
        return beside
    return os.path.normpath(target).replace(os.sep, "/")


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    order = {}  # folder -> (layer index, position in the whole order)
    position = 0
    for index, (_, folders) in enumerate(LAYERS):
        for folder in folders:
            order[folder] = (index, position)
            position += 1
    known = set(order) | set(APART)

    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        rel = path.relative_to(root).as_posix()
        top = rel.split("/", 1)[0]
        if top not in {f.split("/", 1)[0] for f in known}:
            continue  # tests, benchmarks, tools, build trees
        here = folder_of(rel)
        if here.split("/", 1)[0] in APART:
            here_apart = True
        elif here in order:
            here_apart = False
        else:
            problems.append(f"{rel}: its folder {here}/ has no place in the layers")
            continue
        for match in INCLUDE.finditer(path.read_text(encoding="utf-8", errors="replace")):
            spelled = match.group(1)
            resolved = resolve(root, here, spelled)
            target = spelled if spelled == resolved else f"{spelled} ({resolved})"
            there = folder_of(resolved)
            if there == here or (here_apart and there == ""):
                continue
            if here_apart or there.split("/", 1)[0] in APART:
                if there.split("/", 1)[0] != here.split("/", 1)[0] and (there in order or there in APART or there.split("/", 1)[0] in APART):
                    problems.append(f"{rel}: includes {target} across the server's border")
                continue
            if there not in order:
                if (root / resolved).exists():
                    problems.append(f"{rel}: includes {target}, whose folder has no place in the layers")
                continue  # a system or generated header
            if order[there][1] > order[here][1]:
                what = "a higher layer" if order[there][0] > order[here][0] else "a later folder of its layer"
                problems.append(f"{rel}: includes {target} from {what}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
