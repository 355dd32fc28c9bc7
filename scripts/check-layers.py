#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

    scripts/check-layers.py [ROOT]     check the tree at ROOT (default: the checkout)
    scripts/check-layers.py --self-test

The one statement of the layer order. A file may include files of its own
layer and of the layers below it, spelled relative to the root
("foundation/geometry/Line.h"). Two narrow exceptions:
  - the stored-result records library (learning/results/) sits below the
    loader stand-in that links it: platform/ may include it, and it may
    include nothing else of learning/;
  - the loader's private data-set layout (PCBOfflineDataImpl.h) is read in
    learning/ only by the accessors (learning/access/).
"""
import os
import re
import sys
import tempfile

# Bottom-up; folders on one line form one layer.
LAYERS = [
    ["platform"],
    ["foundation"],
    ["ZComponent", "ZImgProc", "InternalUtils", "ZPCBAlgorithm"],
    ["pipeline"],
    ["learning"],
    ["tools", "examples"],
    ["tests", "bench"],
    ["fuzz"],
]
RECORDS = "learning/results/"
IMPL = "platform/offlinedata/PCBOfflineDataImpl.h"
IMPL_READERS = ("platform/", "learning/access/")
SOURCES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}


def rank_of(path):
    return RANK.get(path.split("/", 1)[0])


def violation(src, inc, root):
    """Why src may not include inc, or None."""
    if not os.path.isfile(os.path.join(root, inc)):
        return "not a path from the root"
    have, want = rank_of(src), rank_of(inc)
    if want is None:
        return "included file is in no layer"
    if inc == IMPL and src.startswith("learning/") and not src.startswith(IMPL_READERS):
        return "the data set is read through the accessors (learning/access/)"
    if src.startswith(RECORDS) and inc.startswith("learning/") and not inc.startswith(RECORDS):
        return "the records library uses nothing else of learning/"
    if inc.startswith(RECORDS) and src.startswith("platform/"):
        return None
    if want > have:
        return "higher layer (%s above %s)" % (inc.split("/", 1)[0], src.split("/", 1)[0])
    return None


def check(root):
    faults = []
    for top in sorted(RANK):
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(d, name)
                src = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as fh:
                    for number, line in enumerate(fh, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        why = violation(src, m.group(1), root)
                        if why:
                            faults.append('%s:%d: "%s": %s' % (src, number, m.group(1), why))
    return faults


def self_test():
    cases = [  # (file, its include, expected to pass)
        ("foundation/a/A.h", "platform/p/P.h", True),
        ("pipeline/B.h", "foundation/a/A.h", True),
        ("foundation/a/A.h", "pipeline/B.h", False),
        ("ZComponent/C.cpp", "learning/align/L.h", False),
        ("platform/p/P.cpp", RECORDS + "R.h", True),
        ("platform/p/P.cpp", "learning/align/L.h", False),
        (RECORDS + "R.h", "learning/align/L.h", False),
        ("learning/align/L.h", IMPL, False),
        ("learning/access/X.cpp", IMPL, True),
        ("tests/t/T.cpp", IMPL, True),
        ("bench/B.cpp", "tools/board/T.h", True),
        ("tools/board/T.h", "tests/support/S.h", False),
        ("examples/E.cpp", "learning/align/L.h", True),
        ("learning/align/L.cpp", "L.h", False),
    ]
    failed = 0
    for src, inc, ok in cases:
        with tempfile.TemporaryDirectory() as root:
            for f in {src, inc, IMPL, "learning/align/L.h"}:
                os.makedirs(os.path.dirname(os.path.join(root, f)) or root, exist_ok=True)
                open(os.path.join(root, f), "a").close()
            with open(os.path.join(root, src), "w") as fh:
                fh.write('#pragma once\n#include "%s"\n#include <vector>\n' % inc)
            faults = check(root)
            if (not faults) != ok:
                failed += 1
                print("self-test: %s including %s: expected %s, got %s"
                      % (src, inc, "pass" if ok else "failure", faults or "pass"), file=sys.stderr)
    print("check-layers self-test: %d of %d cases right" % (len(cases) - failed, len(cases)))
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print("check-layers: %d include(s) break the layer order" % len(faults), file=sys.stderr)
        return 1
    print("check-layers: layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
