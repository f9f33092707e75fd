#!/usr/bin/env python3
# imagemath_compare.py - runs ImageMathBench (per-channel maximum and a * A + b on 512^3 volumes,
# CPU with 1 and all threads, GPU) and the same work in numpy, and prints one table in GB/s.
#
#   /usr/bin/python3 bench/imagemath_compare.py BUILD_DIR [--size N] [--huge]
#
# numpy times are the best of 3; its affine map on 8-bit data computes in float64, rounds, clips and
# casts back, as the C++ path does.
import subprocess
import sys
import time

import numpy as np


def best_of(runs, f):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    extra = sys.argv[2:]
    size = 512
    if "--size" in extra:
        size = int(extra[extra.index("--size") + 1])
    out = subprocess.run([build + "/bench/ImageMathBench", *extra], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        if line.startswith("#"):
            print(line)
        elif not line.startswith("case,"):
            case, kind, threads, seconds, gbps = line.split(",")
            rows.append((case, kind, threads, float(seconds), float(gbps)))

    rng = np.random.default_rng(1)
    for kind, dtype in (("u8", np.uint8), ("float", np.float32)):
        a = rng.integers(0, 251, size=(size, size, size)).astype(dtype)
        nbytes = a.nbytes
        t = best_of(3, lambda: a.max())
        rows.append(("max", kind + "-numpy", "1", t, nbytes / t / 1e9))
        if dtype == np.uint8:
            t = best_of(3, lambda: np.clip(np.rint(a * 1.5 - 20.0), 0, 255).astype(np.uint8))
        else:
            t = best_of(3, lambda: (a.astype(np.float64) * 1.5 - 20.0).astype(np.float32))
        rows.append(("affine", kind + "-numpy", "1", t, 2 * nbytes / t / 1e9))
        del a

    print(f"{'case':<20}{'data':<14}{'threads':>8}{'seconds':>12}{'GB/s':>10}")
    for case, kind, threads, seconds, gbps in sorted(rows, key=lambda r: (r[0], r[1].split('-')[0], r[1], r[2])):
        print(f"{case:<20}{kind:<14}{threads:>8}{seconds:>12.4f}{gbps:>10.2f}")


if __name__ == "__main__":
    main()
