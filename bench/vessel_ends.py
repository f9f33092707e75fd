"""Where the centerline of a single vessel ends: `tervanix extract` on straight tubes, smooth and
rough, cut flat or closed by a hemisphere, along the axes and obliquely.

Usage: /usr/bin/python3 bench/vessel_ends.py BUILD_DIR [BUILD_DIR2 ...]

Tubes (seeded, so every run paints the same voxels): radius 3-6 voxels of 1 mm (so the extraction
works on the image's own voxels), 30-40 voxels between the centres of their end faces, along x, y,
z and three oblique directions. A voxel is set when its centre lies within the radius plus a jitter
drawn for the voxel, uniform within +-bump voxels (0 for the smooth controls), of the axis segment:
of its line between the two end planes for a flat end (the face itself is cut clean, as a cut
through a vessel is), of the segment itself for a round end (a hemisphere). 4 mm of empty margin.

Per case and build, from the saved GraphML (world millimetres):
  ends      end points (degree 1) / branch points (degree >= 3); a tube should give 2 / 0;
  axis      the largest distance of an end point from the true axis line, sideways, in voxels
            (the centerline should end on the axis: within a voxel; how far along it an end
            stops, short of a flat face or a voxel or two into a round cap, shows in length);
  tip/true  the smallest "diameter" of an edge at an end point / the true diameter (an end edge
            that hooks to the rim reads far below 1);
  length    total edge length - true axis length (between the end face centres), in voxels: the
            skeleton of a flat end stops about a radius short, that of a round one about a voxel;
  reach     the span of the graph's nodes along the axis - true axis length, in voxels: the length
            without what a hook to the rim adds sideways.
Each build ends with its worst case: the largest axis distance, the smallest tip/true and the
length error farthest from the median, and the median reach.
"""
import os
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from phantom_truth import load_graph, segment_distance  # noqa: E402

SPACING = 1.0
MARGIN = 4.0
DIRECTIONS = {
    "x": (1.0, 0.0, 0.0),
    "y": (0.0, 1.0, 0.0),
    "z": (0.0, 0.0, 1.0),
    "xy": (1.0, 1.0, 0.0),
    "xyz": (1.0, 2.0, 3.0),
    "x-yz": (2.0, -1.0, 1.0),
}


def cases():
    """(name, radius, bump, end, direction, length, seed): rough draws plus smooth controls."""
    made = []
    rng = np.random.default_rng(7)
    seed = 0
    for end in ("flat", "round"):
        for direction in DIRECTIONS:
            for radius, bump in ((3.0, 1.0), (4.0, 1.5), (5.0, 1.5), (6.0, 1.0)):
                seed += 1
                made.append(("%s %s r%g ±%g" % (end, direction, radius, bump), radius, bump, end, direction, float(rng.integers(30, 41)), seed))
        for radius in (3.0, 5.0):
            made.append(("%s x-yz r%g smooth" % (end, radius), radius, 0.0, end, "x-yz", 34.0, 0))
    return made


def paint(radius, bump, end, direction, length, seed):
    """The label, its affine and the true axis segment (world millimetres)."""
    d = np.asarray(DIRECTIONS[direction], float)
    d /= np.linalg.norm(d)
    a, b = -0.5 * length * d, 0.5 * length * d
    half = 0.5 * length * np.abs(d) + radius + bump + MARGIN
    lo = -half
    shape = tuple(int(np.ceil(2 * h / SPACING)) + 1 for h in half)
    grid = np.meshgrid(*[lo[i] + SPACING * np.arange(shape[i]) for i in range(3)], indexing="ij")
    points = np.stack([g.ravel() for g in grid], axis=1)
    jitter = np.random.default_rng(seed).uniform(-bump, bump, len(points)) if bump > 0 else 0.0
    if end == "flat":
        t = (points - a) @ d
        radial = np.linalg.norm(points - a - t[:, None] * d, axis=1)
        inside = (t >= 0.0) & (t <= length) & (radial <= radius + jitter)
    else:
        distance, _ = segment_distance(points, a, b)
        inside = distance <= radius + jitter
    affine = np.diag([SPACING, SPACING, SPACING, 1.0])
    affine[:3, 3] = lo
    return inside.reshape(shape).astype(np.uint8), affine, a, b


def measure(path, radius, a, b):
    g, pos = load_graph(path)
    ends = [n for n in g.nodes if g.degree(n) == 1]
    branches = sum(1 for n in g.nodes if g.degree(n) >= 3)
    length = sum(np.linalg.norm(pos[u] - pos[v]) for u, v in g.edges)
    d = (b - a) / np.linalg.norm(b - a)
    off = [pos[n] - a for n in ends]
    axis = max((np.linalg.norm(v - (v @ d) * d) for v in off), default=float("nan"))
    tips = [float(g.edges[e].get("diameter", 0.0)) for n in ends for e in g.edges(n)]
    tip = min(tips, default=float("nan")) / (2.0 * radius)
    along = [(pos[n] - a) @ d for n in g.nodes]
    reach = max(along, default=0.0) - min(along, default=0.0)
    true = np.linalg.norm(b - a)
    return len(ends), branches, axis / SPACING, tip, (length - true) / SPACING, (reach - true) / SPACING


def main():
    builds = sys.argv[1:]
    if not builds or any(b in ("-h", "--help") for b in builds):
        print(__doc__.split("\n\n")[1])
        sys.exit(0 if builds else 2)
    programs = [os.path.join(b, "host", "tervanix") for b in builds]
    for p in programs:
        if not os.access(p, os.X_OK):
            sys.exit("no program %s: build the target tervanix (and TervanixGraph) there first" % p)
    width = max(len(b) for b in builds)
    print("%-22s %-*s  %5s %6s %8s %7s %6s" % ("tube", width, "build", "ends", "axis", "tip/true", "length", "reach"))
    results = {b: [] for b in builds}
    with tempfile.TemporaryDirectory() as folder:
        for name, radius, bump, end, direction, length, seed in cases():
            label, affine, a, b = paint(radius, bump, end, direction, length, seed)
            image = os.path.join(folder, "tube.nii.gz")
            nib.save(nib.Nifti1Image(label, affine), image)
            for build, program in zip(builds, programs):
                graph = os.path.join(folder, "tube.graphml")
                run = subprocess.run([program, "--no-gl", "extract", image, "-o", graph], capture_output=True, text=True)
                if run.returncode != 0:
                    print("%-22s %-*s  extract failed (%d): %s" % (name, width, build, run.returncode, (run.stderr + run.stdout).strip().splitlines()[-1:]))
                    continue
                ends, branches, axis, tip, error, reach = measure(graph, radius, a, b)
                os.remove(graph)
                results[build].append((axis, tip, error, reach))
                print("%-22s %-*s  %2d/%-2d %6.2f %8.2f %+7.1f %+6.1f" % (name, width, build, ends, branches, axis, tip, error, reach))
    print()
    for build in builds:
        r = np.array(results[build]).reshape(-1, 4)
        if len(r) == 0:
            continue
        median = np.median(r[:, 2])
        worst = r[np.argmax(np.abs(r[:, 2] - median)), 2]
        print("%-*s  %d cases: axis at most %.2f voxels (%d beyond 1), tip/true at least %.2f (%d below 0.5), length error median %+.1f, farthest %+.1f, reach median %+.1f voxels" % (
            width, build, len(r), np.nanmax(r[:, 0]), int(np.sum(r[:, 0] > 1.0)), np.nanmin(r[:, 1]), int(np.sum(r[:, 1] < 0.5)), median, worst, np.median(r[:, 3])))


if __name__ == "__main__":
    main()
