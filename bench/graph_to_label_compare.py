#!/usr/bin/env python3
# graph_to_label_compare.py - rasterises the centerline graph of a vessel-tree phantom into 256^3
# and 512^3 label grids with this system (GraphToLabelMapBench: CPU on one thread and on all
# threads, compute shader on llvmpipe) and with a numpy/scipy distance-based rasteriser, in one run,
# and prints voxels per second, how far the labels agree and how many times faster than numpy each is.
#
#   /usr/bin/python3 bench/graph_to_label_compare.py BUILD_DIR [SIZES...]
#
# This system's times are the best of 3; numpy's is one run (it takes long enough). The numpy
# rasteriser labels the voxel centres within the radius of a segment (the capsule), as the
# Centerline mode does, visiting each edge's bounding box.
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.spatial import cKDTree  # noqa: F401  (scipy is part of the comparison's stack)


def numpy_rasterise(edges, n):
    label = np.zeros((n, n, n), dtype=np.uint8)  # z, y, x
    for ax, ay, az, bx, by, bz, r in edges:
        a = np.array([ax, ay, az])
        b = np.array([bx, by, bz])
        lo = np.maximum(np.floor(np.minimum(a, b) - r), 0).astype(int)
        hi = np.minimum(np.ceil(np.maximum(a, b) + r), n - 1).astype(int)
        if np.any(lo > hi):
            continue
        z, y, x = np.mgrid[lo[2]:hi[2] + 1, lo[1]:hi[1] + 1, lo[0]:hi[0] + 1]
        p = np.stack([x, y, z], axis=-1).astype(np.float64)
        d = b - a
        len2 = d @ d
        t = np.clip(((p - a) @ d) / len2, 0.0, 1.0) if len2 > 0 else np.zeros(p.shape[:-1])
        dist2 = np.sum((p - (a + t[..., None] * d)) ** 2, axis=-1)
        label[lo[2]:hi[2] + 1, lo[1]:hi[1] + 1, lo[0]:hi[0] + 1] |= (dist2 <= r * r).astype(np.uint8)
    return label


def main():
    if len(sys.argv) < 2:
        print(__doc__ or "usage: graph_to_label_compare.py BUILD_DIR [SIZES...]")
        return 2
    build = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [256, 512]
    exe = os.path.join(build, "bench", "GraphToLabelMapBench")
    with tempfile.TemporaryDirectory() as work:
        rows = []
        for n in sizes:
            out = subprocess.run([exe, str(n), work], check=True, capture_output=True, text=True).stdout
            results = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
            edges = np.loadtxt(os.path.join(work, f"phantom{n}.txt"), ndmin=2)
            t0 = time.perf_counter()
            label = numpy_rasterise(edges, n)
            seconds = time.perf_counter() - t0
            ours = np.fromfile(os.path.join(work, f"label{n}.raw"), dtype=np.uint8).reshape(n, n, n)
            differ = int(np.count_nonzero(ours != label))
            for r in results:
                if "seconds" in r:
                    rows.append((n, int(r["edges"]), r["case"], r["threads"], r["seconds"], r["voxelsPerSecond"]))
                elif r["case"] == "gpuEqualsCpu":
                    print(f"n={n}: GPU ({r['renderer']}) and CPU labels differ in {r['differingVoxels']} voxels")
                else:
                    print(f"n={n}: GPU skipped: {r.get('skipped')}")
            rows.append((n, len(edges), "numpy", 1, seconds, n ** 3 / seconds))
            print(f"n={n}: numpy and this system's labels differ in {differ} of {n ** 3} voxels "
                  f"({int(ours.sum())} labelled here, {int(label.sum())} by numpy)")
        print(f"{'grid':>6} {'edges':>6} {'case':>13} {'threads':>7} {'seconds':>9} {'voxels/s':>10}")
        for n, e, case, threads, seconds, vps in rows:
            print(f"{n:>5}^3 {e:>6} {case:>13} {threads:>7} {seconds:>9.4f} {vps:>10.3g}")
        for n in sizes:
            numpy_s = next(r[4] for r in rows if r[0] == n and r[2] == "numpy")
            ratios = ", ".join(f"{case} {threads} threads {numpy_s / seconds:.0f}x"
                               for m, _, case, threads, seconds, _ in rows if m == n and case != "numpy")
            print(f"{n}^3, times faster than numpy: {ratios}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
