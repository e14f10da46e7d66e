#!/usr/bin/env python3
"""Checks the program's layout by its includes: every include runs down the floors, and no two
modules depend on each other, directly or round a circle.

  check-layout.py [TOP]

Floors, top to bottom: app/; net/, display/, browser/, settings/, statusbar/; core/ and res/.
The middle folders may include each other as long as no circle forms; net/ is a client of the
news server only and includes none of display/, statusbar/, browser/ or app/; display/ is given
its field by its caller and includes nothing of statusbar/; core/ includes nothing of the
program but itself and res/. Prints each breach and exits 1 when there is one.
"""
import os
import re
import sys

FLOOR = {"app": 3, "net": 2, "display": 2, "browser": 2, "settings": 2, "statusbar": 2, "core": 1, "res": 1}
NOT_FROM = {"net": {"display", "statusbar", "browser", "app"}, "display": {"statusbar"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def module_of(path):
    folder, name = os.path.split(path)
    return folder + "/" + os.path.splitext(name)[0]


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    edges = {}
    breaches = []
    for folder in FLOOR:
        base = os.path.join(top, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            if not name.endswith((".cpp", ".h")):
                continue
            path = folder + "/" + name
            with open(os.path.join(top, path), encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if "/" not in target:
                    target = "res/" + target      # resource.h is found through the res folder
                to_folder = target.split("/", 1)[0]
                if to_folder not in FLOOR:
                    breaches.append("%s includes %s, which is no folder of the program" % (path, target))
                    continue
                if FLOOR[to_folder] > FLOOR[folder]:
                    breaches.append("%s includes %s: the include runs back up" % (path, target))
                if to_folder in NOT_FROM.get(folder, ()):
                    breaches.append("%s includes %s: %s/ may not depend on %s/" % (path, target, folder, to_folder))
                if folder == "core" and to_folder not in ("core", "res"):
                    breaches.append("%s includes %s: core/ stands on nothing else" % (path, target))
                a, b = module_of(path), module_of(target)
                if a != b:
                    edges.setdefault(a, set()).add(b)

    # Circles between modules: a depth-first search that reports each back edge's circle once.
    state = {}
    stack = []
    circles = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                circles.append(stack[stack.index(nxt):] + [nxt])
            elif state.get(nxt) is None:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(edges):
        if state.get(node) is None:
            visit(node)
    for circle in circles:
        breaches.append("circle: " + " -> ".join(circle))

    for line in breaches:
        print("layout: " + line)
    if breaches:
        return 1
    print("layout: %d modules, every include runs down the floors, no circle" % len({*edges, *(b for v in edges.values() for b in v)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
