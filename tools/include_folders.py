#!/usr/bin/env python3
"""Includes between folders. Faults (exit 1): an include that climbs up
("../") and a circle of includes between files (a header and its source
count as one) that spans two folders. Also listed: folders that include
each other without such a circle.
Usage: include_folders.py [FOLDER ...] (default: cadlink tools/cadhost)."""
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
places = sys.argv[1:] or ["cadlink", "tools/cadhost"]
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

files = []
for place in places:
    for d, subs, names in os.walk(os.path.join(root, place)):
        subs[:] = [s for s in subs if not s.startswith("build")]
        files += [os.path.relpath(os.path.join(d, n), root) for n in names if n.endswith((".h", ".cpp"))]

def unit(path):
    return os.path.splitext(path)[0]

edges, faults = {}, 0
for f in files:
    with open(os.path.join(root, f), encoding="utf-8", errors="replace") as text:
        for target in include.findall(text.read()):
            if "../" in target:
                print(f"climbs up: {f} -> {target}")
                faults += 1
            if target in files and unit(target) != unit(f):
                edges.setdefault(unit(f), set()).add(unit(target))

def circles(graph):
    """Strongly connected parts of more than one node (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                out.append(sorted(part))
    for v in list(graph):
        if v not in index:
            visit(v)
    return out

sys.setrecursionlimit(10000)
for part in circles(edges):
    if len({os.path.dirname(u) for u in part}) > 1:
        print("circle across folders: " + ", ".join(part))
        faults += 1
folders = {}
for a, targets in edges.items():
    for b in targets:
        if os.path.dirname(a) != os.path.dirname(b):
            folders.setdefault(os.path.dirname(a), set()).add(os.path.dirname(b))
for part in circles(folders):
    print("note: folders that include each other: " + ", ".join(part))
    for a in part:
        for b in sorted(folders.get(a, ())):
            if b in part:
                ties = sorted(f"{x} -> {y}" for x in edges if os.path.dirname(x) == a
                              for y in edges[x] if os.path.dirname(y) == b)
                print(f"  {a} -> {b}: " + "; ".join(ties[:6]) + (" ..." if len(ties) > 6 else ""))
sys.exit(1 if faults else 0)
