#!/usr/bin/env python3
"""Reports include circles between the units of src/ (a unit is X.h with X.cpp beside it).

    python3 scripts/include_cycles.py [SRC_DIR]

An edge runs from unit A to unit B when A.h or A.cpp includes B.h ("folder/B.h" from src/).
Exits 1 and prints every circle found, 0 when the graph has none.
"""
import os
import re
import sys

src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
edges = {}
for folder, _, files in os.walk(src):
    for name in files:
        if not name.endswith((".h", ".cpp")):
            continue
        path = os.path.join(folder, name)
        unit = os.path.splitext(os.path.relpath(path, src))[0]
        with open(path, encoding="utf-8", errors="replace") as f:
            for target in include.findall(f.read()):
                other = os.path.splitext(target)[0]
                if other != unit and os.path.exists(os.path.join(src, target)):
                    edges.setdefault(unit, set()).add(other)

circles = []
state = {}
stack = []


def visit(unit):
    state[unit] = 1
    stack.append(unit)
    for other in sorted(edges.get(unit, ())):
        if state.get(other) == 1:
            circles.append(stack[stack.index(other):] + [other])
        elif other not in state:
            visit(other)
    stack.pop()
    state[unit] = 2


for unit in sorted(edges):
    if unit not in state:
        visit(unit)
for circle in circles:
    print("include circle: " + " -> ".join(circle))
print(f"{len(edges)} units, {sum(len(v) for v in edges.values())} include edges, "
      f"{len(circles)} circles")
sys.exit(1 if circles else 0)
