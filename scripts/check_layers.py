#!/usr/bin/env python3
"""check_layers.py - checks that includes follow the build order of the folders.

Each folder may include only the folders listed for it below (its own lower layers); graph/
includes neither GL nor Qt; no header includes itself through other headers of its folder; no
include climbs the tree with "..". Exits 1 and names every offending include."""
import os
import re
import sys

# Folder -> folders it may include, lowest layers first.
ALLOWED = {
    "sdk/core": set(),
    "sdk/lib": {"sdk/core"},
    "sdk/gl/wrap": {"sdk/core", "sdk/lib"},
    "sdk/gl/draw": {"sdk/core", "sdk/lib", "sdk/gl/wrap"},
    "sdk/gl/expr": {"sdk/core", "sdk/lib", "sdk/gl/wrap"},
    "sdk/gl/scene": {"sdk/core", "sdk/lib", "sdk/gl/wrap", "sdk/gl/draw"},
    "sdk/gl/widgets": {"sdk/core", "sdk/lib", "sdk/gl/wrap", "sdk/gl/draw", "sdk/gl/scene"},
    "sdk/gl/controllers": {"sdk/core", "sdk/lib", "sdk/gl/wrap", "sdk/gl/draw", "sdk/gl/scene", "sdk/gl/widgets"},
    "frame": {"sdk/core", "sdk/lib"},
    "graph": {"sdk/core", "sdk/lib", "frame"},
    "io": {"sdk/core", "sdk/lib", "frame", "graph"},
    "imagemath": {"sdk/core", "sdk/lib", "sdk/gl/wrap", "sdk/gl/expr", "frame"},
    "algorithms": {"sdk/core", "sdk/lib", "frame", "graph", "imagemath"},
    "extraction": {"sdk/core", "sdk/lib", "sdk/gl/wrap", "sdk/gl/expr", "frame", "graph", "imagemath", "algorithms"},
    "gui": {"sdk/core", "sdk/lib", "sdk/gl/wrap", "sdk/gl/draw", "sdk/gl/expr", "sdk/gl/scene", "sdk/gl/widgets",
            "sdk/gl/controllers", "frame", "graph", "imagemath", "algorithms"},
    "plugin": {"sdk/core", "sdk/lib", "sdk/gl/wrap", "sdk/gl/draw", "sdk/gl/expr", "sdk/gl/scene", "sdk/gl/widgets",
               "sdk/gl/controllers", "frame", "graph", "io", "imagemath", "algorithms", "extraction", "gui"},
}
# The host program reaches the plug-in only through its exported entry points. Its viewer builds on
# the command line's files; nothing of the command line needs the viewer (the view command lives
# beside it).
HOST_ALLOWED = {f for f in ALLOWED if f.startswith("sdk/")}
ALLOWED["host"] = HOST_ALLOWED | {"host"}
ALLOWED["host/viewer"] = HOST_ALLOWED | {"host", "host/viewer"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<Q', re.M)


def sources(root):
    for folder in ALLOWED:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if name.endswith((".h", ".cpp")):
                yield folder, os.path.join(folder, name)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = []
    headers = {}
    known = set()
    for folder, rel in sources(root):
        known.add(folder)
        text = open(os.path.join(root, rel), encoding="utf-8").read()
        includes = INCLUDE.findall(text)
        if rel.endswith(".h"):
            headers[rel] = [i for i in includes if os.path.dirname(i) == folder]
        if folder == "graph" and QT_INCLUDE.search(text):
            problems.append(f"{rel}: includes Qt; the data model compiles without it")
        for inc in includes:
            if ".." in inc.split("/"):
                problems.append(f"{rel}: includes \"{inc}\", which climbs the folder tree")
                continue
            target = os.path.dirname(inc)
            if not target or target == folder or not os.path.exists(os.path.join(root, inc)):
                continue  # same folder, generated or system-like headers
            if target not in ALLOWED.get(folder, set()):
                problems.append(f"{rel}: includes \"{inc}\"; {folder}/ may include only {', '.join(sorted(ALLOWED[folder])) or 'nothing of the project'}")
    missing = [f for f in ("graph", "frame", "sdk/gl/wrap", "host", "host/viewer") if f not in known]
    if missing:
        problems.append(f"no sources found under {', '.join(missing)} below {root}")

    # Include cycles among the headers of one folder.
    state = {}

    def visit(h, stack):
        state[h] = 1
        for nxt in headers.get(h, []):
            if state.get(nxt) == 1:
                cycle = stack[stack.index(nxt):] if nxt in stack else [h]
                problems.append("include cycle: " + " -> ".join(cycle + [nxt]))
            elif nxt in headers and state.get(nxt) is None:
                visit(nxt, stack + [nxt])
        state[h] = 2

    for h in headers:
        if state.get(h) is None:
            visit(h, [h])

    for p in problems:
        print(p)
    print(f"checked {sum(1 for _ in sources(root))} files: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
