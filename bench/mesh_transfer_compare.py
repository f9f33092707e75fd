#!/usr/bin/env python3
# mesh_transfer_compare.py - runs MeshTransferBench (10^5 graph nodes, 10^6 mesh vertices) and
# then scipy's cKDTree on the very same points: tree build plus one sorted radius query per vertex,
# as the transfer asks nanoflann. Prints both side by side.
#
#   bench/mesh_transfer_compare.py BUILD_DIR [WORK_DIR]
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.spatial import cKDTree


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="tvx-mesh-bench-")
    program = os.path.join(build, "bench", "MeshTransferBench")
    run = subprocess.run([program, work], check=True, capture_output=True, text=True)
    print(run.stdout, end="")
    ours = dict(kv.split("=") for kv in run.stdout.split("RESULT ")[1].split())

    nodes = np.fromfile(os.path.join(work, "mesh_transfer_nodes.bin"), dtype=np.float64).reshape(-1, 3)
    vertices = np.fromfile(os.path.join(work, "mesh_transfer_vertices.bin"), dtype=np.float64).reshape(-1, 3)
    radius, pairs = open(os.path.join(work, "mesh_transfer_radius.txt")).read().split()
    radius, pairs = float(radius), int(pairs)

    best_build, best_query, found = float("inf"), float("inf"), 0
    for _ in range(3):
        start = time.perf_counter()
        tree = cKDTree(nodes)
        best_build = min(best_build, time.perf_counter() - start)
        start = time.perf_counter()
        result = tree.query_ball_point(vertices, radius, return_sorted=True, workers=1)
        best_query = min(best_query, time.perf_counter() - start)
        found = sum(len(r) for r in result)
    print(f"cKDTree (scipy, 1 worker, best of 3): build {best_build:.3f} s, query {best_query:.3f} s, {found} pairs")
    print()
    print(f"{'':28}{'build s':>10}{'queries s':>12}{'pairs':>12}")
    print(f"{'nanoflann (this system)':28}{float(ours['build']):>10.3f}{float(ours['query']):>12.3f}{int(ours['pairs']):>12}")
    print(f"{'scipy cKDTree':28}{best_build:>10.3f}{best_query:>12.3f}{found:>12}")
    print(f"whole transfer compute (normals, node values, search, colours): {float(ours['total']):.3f} s")
    if found != pairs:
        print("warning: the two searches found different numbers of pairs")


if __name__ == "__main__":
    main()
