"""Why a tube measures what it does: the vessel diameter of every edge taken apart, ray by ray.

Usage: /usr/bin/python3 bench/diameter_rays.py BUILD_DIR [RADIUS [SPACING]] [--rays]

Paints the tilted round tube of diameter_truth.py (radius in mm, default 0.5, on voxels of
SPACING mm, default 0.5), extracts it with the host program and, per edge, prints: the offset of
the measuring centre (the edge's middle) from the true axis in voxels, the diameter the host wrote,
and the vessel diameter worked out here on the coarse mask and on the mask of split voxels (the
36 ray radii, the cuts of the trimmed mean and what its parts would give). Also the cross-section
area of both masks against pi r^2. The measurement here follows the host's: trilinear inside test
at 1/2, rings one step apart, five bisections, the search ending with 3 or fewer rays growing, the
centre moved onto the section's centre.
"""
import os
import subprocess
import sys
import tempfile

import networkx as nx
import numpy as np
from scipy import ndimage

# The phantoms and their true radii are diameter_truth.py's, beside this file.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import diameter_truth as truth  # noqa: E402


def split(mask, level=0.4, factor=2):
    """The host's mask on split voxels: trilinear interpolation at the finer centres >= level."""
    coords = [(np.arange(n * factor) + 0.5) / factor - 0.5 for n in mask.shape]
    grid = np.meshgrid(*coords, indexing="ij")
    value = ndimage.map_coordinates(mask.astype(float), grid, order=1, mode="nearest")
    return value >= level


class Frame:
    """A mask with voxel centres at origin + spacing * index (cubic voxels)."""

    def __init__(self, mask, origin, spacing):
        self.mask = mask.astype(float)
        self.origin = np.asarray(origin, float)
        self.spacing = spacing

    def inside(self, points):
        q = (np.atleast_2d(points) - self.origin) / self.spacing
        return ndimage.map_coordinates(self.mask, q.T, order=1, mode="nearest") > 0.5


def axes(d):
    u = np.array([d[2], 0.0, -d[0]]) if abs(d[0]) > 0.1 else np.array([0.0, -d[2], d[1]])
    u /= np.linalg.norm(u)
    w = np.cross(d, u)
    return u, w / np.linalg.norm(w)


def rays(frame, m, d, n=36):
    """The 36 ray radii (mm) of the vessel diameter around centre m normal to d, followed again from
    the centre of the section up to twice, as the host moves it (by at most one step)."""
    u, w = axes(d)
    angles = np.arange(n) * 2 * np.pi / n
    e = np.cos(angles)[:, None] * u + np.sin(angles)[:, None] * w
    radii = follow(frame, m, e)
    offset = np.zeros(3)
    for _ in range(2):
        both = (radii[:n // 2] > 0) & (radii[n // 2:] > 0)
        if not both.any():
            break
        shift = ((radii[:n // 2] - radii[n // 2:])[both][:, None] * e[:n // 2][both]).sum(axis=0) / both.sum()
        if not np.linalg.norm(shift) >= 0.2 * frame.spacing:
            break
        offset += shift
        if np.linalg.norm(offset) > frame.spacing:
            offset *= frame.spacing / np.linalg.norm(offset)
        radii = follow(frame, m + offset, e)
    return radii


def follow(frame, m, e):
    """The ray radii from centre m along the unit directions e."""
    n = len(e)
    step = frame.spacing
    radii = np.zeros(n)
    active = np.ones(n, bool)
    r = step
    while True:
        idx = np.flatnonzero(active)
        ok = frame.inside(m + r * e[idx])
        radii[idx[ok]] = r
        for k in idx[~ok]:
            active[k] = False
            if radii[k] > 0:
                lo, hi = radii[k], r
                for _ in range(5):
                    mid = 0.5 * (lo + hi)
                    if frame.inside(m + mid * e[k])[0]:
                        lo = mid
                    else:
                        hi = mid
                radii[k] = lo
        r += step
        if active.sum() <= 3 or r > 50:
            break
    return radii


def trimmed(radii):
    v = np.sort(radii[radii > 0])
    n = len(v)
    if n == 0:
        return 0.0, 0, 0, 0.0
    lower = int(np.floor(0.05 * n))
    spread = (v[-1] - v[0]) / (v[-1] + 1e-6)
    upper = int(np.floor((0.05 + 0.55 * spread) * n))
    return v[lower:n - upper].mean(), lower, upper, spread


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    show_rays = "--rays" in sys.argv
    build = args[0]
    radius = float(args[1]) if len(args) > 1 else 0.5
    spacing = float(args[2]) if len(args) > 2 else 0.5
    phantom = truth.Phantom("tube", [truth.tilted(30, radius)], spacing=spacing)
    a, b, _, _ = phantom.segments[0]
    axis = (b - a) / np.linalg.norm(b - a)
    label = phantom.label()
    fine = split(label)
    coarse_frame = Frame(label, phantom.origin, spacing)
    fine_frame = Frame(fine, phantom.origin - 0.25 * spacing, 0.5 * spacing)
    # Cross-section: voxels whose centre lies within the middle 20 mm of the axis, per mm of axis.
    for name, mask, origin, s in (("coarse", label, phantom.origin, spacing), ("split", fine, phantom.origin - 0.25 * spacing, 0.5 * spacing)):
        idx = np.argwhere(mask)
        pts = origin + s * idx
        t = (pts - 0.5 * (a + b)) @ axis
        area = (np.abs(t) <= 10).sum() * s ** 3 / 20.0
        print("%s mask: cross-section %.3f mm^2 = %.3f of pi r^2" % (name, area, area / (np.pi * radius ** 2)))

    with tempfile.TemporaryDirectory() as folder:
        image, graph = os.path.join(folder, "tube.nii.gz"), os.path.join(folder, "tube.graphml")
        phantom.save(image, label)
        subprocess.run([os.path.join(build, "host", "tervanix"), "--no-gl", "extract", image, "-o", graph], check=True, capture_output=True)
        g = nx.read_graphml(graph)
    pos = {n: np.array([float(v["x"]), float(v["y"]), float(v.get("z", 0.0))]) for n, v in g.nodes(data=True)}
    rows = []
    print("%5s %6s %6s | %6s | %6s %6s %6s | %6s %6s %6s %4s %5s %6s %6s" % ("edge", "len", "offset", "host", "coarse", "split", "axis",
                                                                               "min", "max", "spread", "cut", "mean", "median", "trim"))
    for k, (p, q, data) in enumerate(g.edges(data=True)):
        pa, pb = pos[p], pos[q]
        length = np.linalg.norm(pb - pa)
        d = (pb - pa) / length
        m = 0.5 * (pa + pb)
        foot = a + ((m - a) @ axis) * axis
        offset = np.linalg.norm(m - foot) / spacing
        host = float(data.get("diameter", 0.0))
        rc = rays(coarse_frame, m, d)
        rf = rays(fine_frame, m, d)
        ra = rays(fine_frame, foot, axis)
        tc, tf, ta = trimmed(rc), trimmed(rf), trimmed(ra)
        v = rf[rf > 0]
        rows.append((length, offset, host, 2 * tc[0], 2 * tf[0], 2 * ta[0], 2 * v.mean() if len(v) else 0.0, 2 * np.median(v) if len(v) else 0.0))
        print("%5d %6.2f %6.2f | %6.3f | %6.3f %6.3f %6.3f | %6.3f %6.3f %6.3f %2d+%-2d %5.3f %6.3f %6.3f" % (
            k, length, offset, host, 2 * tc[0], 2 * tf[0], 2 * ta[0], v.min() if len(v) else 0, v.max() if len(v) else 0, tf[3], tf[1], tf[2],
            2 * v.mean() if len(v) else 0, 2 * np.median(v) if len(v) else 0, 2 * tf[0]))
        if show_rays:
            print("      rays " + " ".join("%.3f" % x for x in rf))
    rows = np.array(rows)
    w = rows[:, 0]
    true_d = 2 * radius

    def wmed(x):
        order = np.argsort(x)
        c = np.cumsum(w[order])
        return x[order][np.searchsorted(c, 0.5 * c[-1])]

    print("length-weighted median / true: host %.3f  coarse %.3f  split %.3f  split from the axis %.3f  all-ray mean %.3f  ray median %.3f; offset median %.2f voxels" % (
        wmed(rows[:, 2]) / true_d, wmed(rows[:, 3]) / true_d, wmed(rows[:, 4]) / true_d, wmed(rows[:, 5]) / true_d, wmed(rows[:, 6]) / true_d,
        wmed(rows[:, 7]) / true_d, wmed(rows[:, 1])))


if __name__ == "__main__":
    main()
