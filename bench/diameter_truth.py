"""Measured against true diameters: `tervanix extract` on label phantoms whose radii are known.

Usage: /usr/bin/python3 bench/diameter_truth.py BUILD_DIR [SCALE] [extract options ...]

Phantoms (0.5 mm voxels; SCALE, default 1, multiplies every length and so the volume): tilted round
tubes of radius 0.25 (one voxel across) to 3 mm, one of radius 1.5 mm on voxels of 0.4 x 0.4 x 1 mm, a tapering tree (trunk and two forks), a tube of
radius 2.5 mm with a jagged surface (the radius of every surface voxel drawn anew within +-0.75 mm),
a tube of radius 2.5 mm narrowed to a 1 mm wide stenosis, a tube holding small and large cavities,
a 2-D Y (0.05 mm pixels) whose side branch leaves the parent at a right angle, a tube in a shell of
+inf voxels, two tubes a voxel apart (which the closing joins), three tubes crossing at right
angles, a 2-D tree of vessels up to 0.16 mm across on 0.04 mm pixels, and the host's built-in
vessel tree of (128 SCALE)^3 voxels.

Each phantom is written as NIfTI (nibabel), extracted by the host program, and every edge of the
saved graph is compared with the true diameter at the true centerline point nearest to its middle.
Printed per phantom: the length-weighted median ratio measured / true (per branch for the tree and
the Y), the share of the length within 10 % of the truth, the number of zero diameters, the
narrowest stenosis diameter against the true one, the widest measured diameter against the widest
true one, and the measurement the host reports.
"""
import os
import re
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np

# The phantom painting and the graph reading are shared with the other truth benchmarks.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from phantom_truth import Phantom, read_graph, weighted_median  # noqa: E402


def tilted(length, radius_a, radius_b=None, centre=(0.0, 0.0, 0.0)):
    direction = np.array([1.0, 0.35, 0.2])
    direction /= np.linalg.norm(direction)
    c = np.asarray(centre, float)
    return (c - 0.5 * length * direction, c + 0.5 * length * direction, radius_a, radius_a if radius_b is None else radius_b)


def phantoms(scale):
    s = scale
    out = []
    for r in (0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0):
        out.append(("tube r=%g" % r, Phantom("tube", [tilted(30 * s, r)]), "clean"))
    out.append(("tube r=1.5 aniso", Phantom("aniso", [tilted(30 * s, 1.5)], spacing=(0.4, 0.4, 1.0)), "clean"))
    out.append(("tapering tree", Phantom("tree", [
        ((-20 * s, 0, 0), (0, 0, 0), 2.5, 2.0),
        ((0, 0, 0), (16 * s, 12 * s, 3 * s), 1.6, 1.0),
        ((0, 0, 0), (16 * s, -12 * s, -3 * s), 1.4, 0.8),
    ]), "tree"))
    out.append(("jagged r=2.5", Phantom("jagged", [tilted(30 * s, 2.5)]), "jagged"))
    stenosis = []
    # Pieces of 0.25 mm (times the scale): longer ones would make the waist a kink, whose nearest
    # edge lies on a steep flank.
    n = 120
    for i in range(n):
        # Radius 2.5 narrowing smoothly to 0.5 (a 1 mm wide lumen) at the middle.
        t0, t1 = i / n, (i + 1) / n
        radius = lambda t: 2.5 - 2.0 * np.exp(-((t - 0.5) * 30 * s / 2.5) ** 2)
        a = tilted(30 * s, 1.0)[0] + t0 * (tilted(30 * s, 1.0)[1] - tilted(30 * s, 1.0)[0])
        b = tilted(30 * s, 1.0)[0] + t1 * (tilted(30 * s, 1.0)[1] - tilted(30 * s, 1.0)[0])
        stenosis.append((a, b, radius(t0), radius(t1)))
    out.append(("stenosis", Phantom("stenosis", stenosis), "stenosis"))
    out.append(("cavities r=3", Phantom("cavities", [tilted(30 * s, 3.0)]), "cavities"))
    out.append(("2-D Y", Phantom("y2d", [
        ((-12 * s, 0, 0), (12 * s, 0, 0), 1.5, 1.5),
        ((0, 0, 0), (0, 14 * s, 0), 0.74, 0.74),
    ], spacing=0.05, flat=True, margin=2.0), "tree"))
    # Where the closing or a coarser grid would widen the cap on the diameters, and +inf voxels.
    out.append(("+inf shell r=3.15", Phantom("infshell", [tilted(30 * s, 3.15)]), "infshell"))
    out.append(("2 r=1.5 voxel apart", Phantom("apart", [tilted(30 * s, 1.5), tilted(30 * s, 1.5, centre=(0.0, 3.5, 0.0))]), "clean"))
    out.append(("cross of 3 r=3.15", Phantom("cross", [((-12 * s, 0, 0), (12 * s, 0, 0), 3.15, 3.15), ((0, -12 * s, 0), (0, 12 * s, 0), 3.15, 3.15),
                                                        ((0, 0, -12 * s), (0, 0, 12 * s), 3.15, 3.15)]), "clean"))
    out.append(("2-D retina-like", Phantom("retina", retina_segments(s), spacing=0.04, flat=True, margin=0.3), "clean"))
    return out


def retina_segments(scale):
    """Vessels of 0.16 mm and narrower forking from a disc, on a fundus image's scale."""
    rng = np.random.default_rng(1)
    segments = []

    def grow(p, angle, r, depth):
        if depth == 0:
            return
        q = p + (1.5 + 1.5 * rng.random()) * scale * np.array([np.cos(angle), np.sin(angle), 0.0])
        segments.append((p, q, r, 0.95 * r))
        grow(q, angle + rng.uniform(0.2, 0.6), 0.8 * r, depth - 1)
        grow(q, angle - rng.uniform(0.2, 0.6), 0.7 * r, depth - 1)

    for a in (0.3, -0.3, 0.9, -0.9):
        grow(np.zeros(3), a, 0.08 if abs(a) < 0.5 else 0.07, 4)
    return segments


def builtin_segments(side):
    """The host's built-in vessel tree (host/VesselPhantom.cpp) for a cube of that side, centred on 0."""
    at = lambda x, y, z: np.array([x, y, z]) * side
    root, fork = at(-0.42, 0.0, 0.0), at(-0.1, 0.0, 0.0)
    fork_a, fork_b = at(0.15, 0.18, 0.04), at(0.15, -0.18, -0.04)
    s = [(root, fork, 0.045, 0.04), (fork, fork_a, 0.032, 0.027), (fork, fork_b, 0.032, 0.027),
         (fork_a, at(0.40, 0.36, 0.10), 0.022, 0.015), (fork_a, at(0.42, 0.12, 0.24), 0.020, 0.014),
         (fork_b, at(0.40, -0.36, -0.10), 0.022, 0.015), (fork_b, at(0.42, -0.12, -0.24), 0.020, 0.014),
         (fork + 0.8 * (fork_a - fork), fork + 0.8 * (fork_b - fork), 0.014, 0.014),
         (at(-0.36, -0.30, 0.30), at(0.0, -0.24, 0.36), 0.02, 0.018), (at(0.0, -0.24, 0.36), at(0.36, -0.38, 0.30), 0.018, 0.016)]
    return [(a, b, ra * side, rb * side) for a, b, ra, rb in s]


def paint(phantom, kind, rng):
    label = phantom.label()
    if kind == "jagged":
        points = phantom.centres()
        field = phantom.radius_field(points)
        jitter = rng.uniform(-0.75, 0.75, len(points))
        label = (field + jitter >= 0.0).reshape(phantom.shape)
    elif kind == "cavities":
        points = phantom.centres()
        a, b, _, _ = phantom.segments[0]
        holes = np.zeros(len(points), bool)
        for t, r, off in ((0.2, 0.5, 0.0), (0.35, 0.75, 0.8), (0.5, 1.0, -0.5), (0.65, 1.5, 0.0), (0.8, 0.5, 1.5)):
            c = a + t * (b - a) + np.array([0.0, 0.0, off])
            holes |= np.linalg.norm(points - c, axis=1) <= r
        label &= ~holes.reshape(phantom.shape)
    return label


def main():
    build = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    extra = sys.argv[3:]
    program = os.path.join(build, "host", "tervanix")
    rng = np.random.default_rng(7)
    with tempfile.TemporaryDirectory() as folder:
        size = int(128 * scale)
        builtin = Phantom("builtin", builtin_segments(size * 0.5))
        for title, phantom, kind in phantoms(scale) + [("built-in %d^3" % size, builtin, "tree")]:
            image = os.path.join(folder, phantom.name + ".nii.gz")
            graph = os.path.join(folder, phantom.name + ".graphml")
            if phantom is builtin:
                # Painted and extracted by the host program itself.
                command = [program, "--no-gl", "extract", "--size", str(size), "-o", graph]
            elif kind == "infshell":
                # The tube in a shell of +inf 2.5 mm thick: background, as the warning says.
                field = phantom.radius_field(phantom.centres()).reshape(phantom.shape)
                values = np.where(field >= 0.0, 1.0, np.where(field >= -2.5, np.inf, 0.0)).astype(np.float32)
                affine = np.diag([*phantom.spacing, 1.0])
                affine[:3, 3] = phantom.origin
                nib.save(nib.Nifti1Image(values, affine), image)
                command = [program, "--no-gl", "extract", image, "-o", graph]
            else:
                phantom.save(image, paint(phantom, kind, rng))
                command = [program, "--no-gl", "extract", image, "-o", graph]
            run = subprocess.run(command + extra, capture_output=True, text=True)
            used = re.search(r"Diameters: (.*)", run.stdout)
            if run.returncode != 0:
                print("%-16s extract failed (%d): %s" % (title, run.returncode, (run.stderr + run.stdout).strip().splitlines()[-1:]))
                continue
            mids, lengths, measured = read_graph(graph)
            if len(mids) == 0:
                print("%-16s empty graph" % title)
                continue
            truth, which = phantom.true_diameter(mids)
            ratio = measured / truth
            line = "%-16s median %.3f  within 10%% %3.0f%%  zeros %d  widest %.3f / %.3f" % (
                title, weighted_median(ratio, lengths), 100.0 * lengths[np.abs(ratio - 1.0) <= 0.1].sum() / lengths.sum(), int((measured == 0).sum()),
                measured.max(), truth.max())
            if kind == "tree":
                line += "  per branch " + " ".join(
                    "%.3f [%.2f..%.2f]" % (weighted_median(ratio[which == k], lengths[which == k]), ratio[which == k].min(), ratio[which == k].max())
                    for k in range(len(phantom.segments)) if (which == k).any())
            if kind == "stenosis":
                # The narrowest measured diameter near the narrowest true one (within 3 mm).
                true_min = 2.0 * min(min(ra, rb) for _, _, ra, rb in phantom.segments)
                centre = 0.5 * (phantom.segments[0][0] + phantom.segments[-1][1])
                near = np.linalg.norm(mids - centre, axis=1) <= 3.0
                at = np.flatnonzero(near)[np.argmin(measured[near])]
                line += "  narrowest %.3f / %.3f = %.3f (true there %.3f)" % (measured[at], true_min, measured[at] / true_min, truth[at])
            print(line + ("  (%s)" % used.group(1) if used else ""))


if __name__ == "__main__":
    main()
