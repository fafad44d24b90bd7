#!/usr/bin/env python3
"""Checks that includes between the source folders only run downwards.

Each folder under src/ has a rank; a file may include from its own folder or
from a folder of lower rank. Folders of equal rank must not include each other.
The core folders (rank below ui) must not include Qt.

    layers.py SRC_DIR              exit 1 and name every include against the map
    layers.py SRC_DIR --arrows     print the arrows between folders that exist (with counts)
"""
import pathlib
import re
import sys

# Lowest first. The order is the project's map (docs/architecture.md).
RANKS = {
    "platform": 0,
    "comms": 1,
    "pipes": 1,
    "device": 2,
    "files": 2,
    "correlation": 3,
    "app": 4,
    "ui": 5,
    "screens": 6,
    "screens/comms": 7,
    "screens/device": 7,
    "screens/files": 7,
    "screens/pipes": 8,
    "screens/run": 9,
    "screens/menus": 10,
    "instrument": 11,
}
CORE_TOP = RANKS["app"]

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)


def folder_of(path):
    """The ranked folder a source path (relative to src/) belongs to."""
    parts = pathlib.PurePosixPath(path).parts[:-1]
    for n in range(len(parts), 0, -1):
        name = "/".join(parts[:n])
        if name in RANKS:
            return name
    return None


def check(src):
    faults = []
    for f in sorted(src.rglob("*")):
        if f.suffix not in (".h", ".cpp"):
            continue
        rel = f.relative_to(src).as_posix()
        here = folder_of(rel)
        if here is None:
            faults.append(f"{rel}: folder has no place in the map")
            continue
        for kind, target in INCLUDE.findall(f.read_text(encoding="utf-8", errors="replace")):
            if kind == "<":
                if RANKS[here] <= CORE_TOP and re.match(r"Q[A-Za-z]*(/|$)", target):
                    faults.append(f"{rel}: core file includes Qt <{target}>")
                continue
            there = folder_of(target)
            if there is None or there == here:
                continue
            if RANKS[there] > RANKS[here]:
                faults.append(f"{rel} ({here}) includes {target} ({there}): runs upwards")
            elif RANKS[there] == RANKS[here]:
                faults.append(f"{rel} ({here}) includes {target} ({there}): sideways between folders of one rank")
    return faults


def arrows(src):
    """Includes between distinct folders, counted per (from, to) pair."""
    counts = {}
    for f in src.rglob("*"):
        if f.suffix not in (".h", ".cpp"):
            continue
        here = folder_of(f.relative_to(src).as_posix())
        for kind, target in INCLUDE.findall(f.read_text(encoding="utf-8", errors="replace")):
            there = folder_of(target) if kind == '"' else None
            if here and there and there != here:
                counts[(here, there)] = counts.get((here, there), 0) + 1
    return counts


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = pathlib.Path(argv[1])
    if not src.is_dir():
        print(f"layers.py: {src} is not a folder", file=sys.stderr)
        return 2
    if "--arrows" in argv:
        for (here, there), n in sorted(arrows(src).items(), key=lambda a: (-RANKS[a[0][0]], a[0])):
            print(f"{here:15} -> {there:15} {n}")
        return 0
    faults = check(src)
    for fault in faults:
        print(fault)
    print(f"layers.py: {len(faults)} include(s) against the map")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
