"""Centerline graphs measured against the truth: `tervanix extract` on vessel trees whose centerlines,
branch points and radii are known.

Usage: /usr/bin/python3 bench/centerline_truth.py [--rows=TEXT] BUILD_DIR [BUILD_DIR2 ...]

Phantoms (seeded, so every run paints the same voxels): gently curving vessel trees, grown from a
root on one side of a box, forking by Murray's law (r^3 = r1^3 + r2^3), tapering 10 % along each
branch (5 % in the thin forks), kept 2 mm clear of each other (1.5 mm in the thin forks, 0.8 mm in
the fine trees), with 4 mm of empty margin around them (2 mm for aniso and fine). Each branch is a
polyline of 0.5 mm pieces; a voxel is set when its centre lies inside a tube, and so is the voxel
nearest to every centerline point (so that the thinnest vessels stay connected chains of voxels).
A row of several trees sums their counts, lengths and times and pools their diameter pieces, so
that one tree's chance geometry weighs little.
  smooth tree     ten junctions, radii 0.6-2.4 mm, 0.5 mm voxels, no noise: the reference for the
                  metrics, which should all come out near 1 here;
  rough tree      the same tree, every boundary voxel (inside or outside, with a face neighbour of the
                  other value) flipped with probability 0.3;
  stenoses, bumps the same tree, four branches narrowed to half their radius over about one radius
                  (part of the truth), and 150 balls of 0.4-0.7 times the local radius centred 1-1.2
                  radii from the centerline: knobs standing out of the vessel (not part of the
                  truth: the true diameter stays the vessel's);
  aniso (8)       eight trees (30 mm box, 11 junctions each, radii 0.6-2.4 mm, branches 3-6 radii
                  and at least 3 mm long) on 0.4 x 0.4 x 0.8 mm voxels, so the extraction works on
                  0.8 mm voxels: most terminal branches are 1.5-2.5 working voxels across and reach
                  only a few working voxels beyond their parent's surface;
  fine (3)        three trees of small vessels (12 mm box, 11 junctions each, radius 0.6 mm at the
                  root down to 0.13 mm, branches 6-10 radii and at least 1.5 mm long) on 0.1 mm
                  voxels (about 150^3), worked on at 1/6 mm, where the thinnest vessels are 1.5-3
                  voxels across;
  thin forks (16) sixteen trees of thin vessels (radius 0.55-2.5 voxels of 0.5 mm), every fork
                  followed 2 mm further on by a second fork of one of its branches: 16 branch points
                  a tree, pairs of them 2 mm apart.
Vessel ends, one phantom a row (its true length in the header line), straight tubes unless said:
  faces ...       vessels cut by the image's faces, as nearly every vessel of a clinical volume is:
                  the crop's voxel centres span the true centerline, which should end on the faces;
                  along x (6 and 10 mm across in a 40 mm crop, 4 mm in a 12 mm crop at 0.25 mm, 20 mm
                  in a 49.7 mm crop at 0.7 mm), oblique, and a fork whose three vessels all leave;
  sac ...         aneurysms: a 12 mm ball on the side of a 4 mm vessel and a 10 mm ball on the apex of
                  a fork (the balls are not part of the truth; their skeleton's branch adds length),
                  a fusiform widening from 3 to 10 mm, an abdominal aorta widening from 20 to 50 mm;
                  all leave through the faces;
  taper ...       tips: a 4 mm vessel narrowing to 0.2 mm over 4.5 mm, a 2 mm vessel narrowing to a
                  point over 2.1 mm, and trees whose leaves taper to 0.8 voxel across;
  side ...        short side branches of thick trunks at 1 mm voxels: 4 mm branches reaching 4 and 6 mm
                  beyond a 12 mm trunk's wall, 3 mm ones on a 16 mm trunk and one at 45 degrees;
  flat ends       a 90 mm tube 16 mm across, cut flat at both ends inside the image, 1 mm voxels.
Vessels cut by the faces beside a sac, in tight crops (the sacs are not part of the truth):
  sac aortic crop an abdominal aorta 20 mm across entering the top face 3 mm above a 52 mm sac, a
                  3 mm lumbar branch leaving the sac through the back face, the iliacs (10 mm) the
                  bottom face, 0.8 mm voxels;
  sac apex crop   a fork 3 -> 2 x 2.4 mm at 45 degrees with a 10 mm sac on its apex, in a crop of
                  14 x 12 x 14 mm at 0.4 mm whose side faces the daughters leave just past the sac;
  sac side x1.2.. a 4 mm vessel with a 12 mm sac on its side, cropped along the vessel and across
                  it to 1.2 and 1.4 times the sac (14 and 17 mm), 0.5 mm voxels;
  flat padded     an 8 mm vessel 11.5 mm long cut flat at both ends by a region of interest and
                  padded by two empty slices, 0.5 mm voxels.
Vessels whose last sections the image's faces cut, one phantom a row:
  slant ...       a 3.93 mm vessel crossing an 8.4 mm slab of 0.4 mm voxels 45 and 30 degrees off
                  the faces' normal, a 4.4 mm one crossing a 12 mm slab of 0.5 mm at 58 degrees;
  corner, edge    a 6 mm vessel in a 64^3 box of 1 mm: along the body diagonal to two corners,
                  along a face diagonal through two edges, a 2-D cross to the four corners of a
                  64^2 square, a tree from the middle to the eight corners;
  aniso 64x0.5 .. a 6.3 mm vessel along x face to face through 64 or 63 voxels of 0.5 x 1 x 1 mm, or
                  64 of 0.25 x 1 x 1 mm (the working grid of 1 mm stops short of the far face).

Every phantom is written as NIfTI (nibabel) into a temporary folder and extracted by
BUILD_DIR/host/tervanix with the default parameters; the saved GraphML holds world positions (in
millimetres, the frame of the NIfTI affine), compared here with the truth directly. The working
voxel s is what the extraction resamples to: max(coarsest spacing, 1 mm / 6).

Metrics and tolerances, per phantom and build (s: the working voxel):
  branch rec, prec  graph nodes of degree >= 3 joined by a path through the graph of at most
                  max(1 mm, 2 s) count as one branch point, at their mean position (so a junction
                  that thinning splits into two nodes a voxel apart counts once, while the two forks
                  of a thin-forks pair, 2 mm apart, stay two even when each moved 0.3 mm toward the
                  other); branch points are matched one to one with the true junctions (the most
                  matches, then the smallest distances), a pair within max(1.5 mm, 2 s) counting.
                  Recall = matched / true junctions, precision = matched / found branch points.
  length, mm      total length of the graph's edges / true centerline length (the sum of the
                  polylines, all inside the volume; tips not trimmed, so ends that stop short of the
                  round tip of a vessel count against it), and that total length in millimetres.
  near            share of the graph's length within max(1 mm, 2 s) of the true centerline (the
                  precision of the length); edges are cut into pieces of at most 0.1 mm.
  covered         share of the true centerline within that distance of the graph (its recall).
  diam, 10%       on the graph's length that is near: the length-weighted median of the edges'
                  "diameter" / the true diameter (that of the vessel holding the point deepest, at
                  its nearest centerline point), and the share of that length within 10 % of it.
  end d, least d  the smallest ratio measured / true diameter of an edge at an end point (at the
                  edge's middle), and of any piece of the near length: a section that the image's
                  face cuts, read on what is left inside, shows as a false narrowing here.
  ends            the mean distance of the graph's end points (degree 1) from the true centerline,
                  in working voxels: off the axis, or beyond the end of a truth that stops short of
                  a round tip (an end cut back lies on the truth and reads 0 however short it is).
  face            graph end points within a working voxel of a face of the image / true ends on
                  the faces ("-" without any);
  bg              graph nodes whose nearest voxel is background;
  off             the largest distance of a graph node from the true centerline, mm (through a sac
                  the graph runs through the sac's middle, off the truth);
  time            wall time of the whole extract process (reading, extraction, measuring, saving),
                  summed over a row's trees.
"""
import os
import subprocess
import sys
import tempfile
import time

import networkx as nx
import numpy as np
from scipy import ndimage
from scipy.optimize import linear_sum_assignment
from scipy.spatial import cKDTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from phantom_truth import Phantom, load_graph, weighted_median  # noqa: E402

CLUSTER = 1.0  # mm along the graph, or 2 working voxels when that is more
JUNCTION_TOLERANCE = 1.5  # mm, or 2 working voxels when that is more
LENGTH_TOLERANCE = 1.0  # mm, or 2 working voxels when that is more
DIAMETER_TOLERANCE = 0.1  # relative
STEP = 0.5  # mm between the points of a true centerline polyline
PIECE = 0.1  # mm: the longest piece graph edges and true centerlines are measured in


def unit(v):
    return v / np.linalg.norm(v)


def perpendicular(d, rng):
    v = rng.normal(size=3)
    return unit(v - (v @ d) * d)


class Tree:
    """Centerline polylines with radii per point, and the junctions where branches fork."""

    def __init__(self):
        self.branches = []
        self.junctions = []

    def segments(self):
        return [(p[i], p[i + 1], r[i], r[i + 1]) for p, r in self.branches for i in range(len(p) - 1)]

    def samples(self):
        """Points along the centerlines at most PIECE apart, each with the length it stands for."""
        points, lengths = [], []
        for a, b, _, _ in self.segments():
            n = max(1, int(np.ceil(np.linalg.norm(b - a) / PIECE)))
            t = (np.arange(n) + 0.5) / n
            points.append(a + t[:, None] * (b - a))
            lengths.append(np.full(n, np.linalg.norm(b - a) / n))
        return np.concatenate(points), np.concatenate(lengths)

    def length(self):
        return sum(np.linalg.norm(b - a) for a, b, _, _ in self.segments())


class Grower:
    """Grows a tree in the box [0, box]: each branch a gently curving walk, each fork checked for
    clearance against everything grown before it."""

    def __init__(self, seed, box, gap, taper=0.9):
        self.rng = np.random.default_rng(seed)
        self.lo, self.hi = np.zeros(3), np.asarray(box, float)
        self.gap = gap
        self.taper = taper
        self.tree = Tree()

    def walk(self, start, direction, length, r0, r1):
        n = max(2, int(round(length / STEP)) + 1)
        points, d, bend = [np.asarray(start, float)], unit(direction), np.zeros(3)
        centre = 0.5 * (self.lo + self.hi)
        for _ in range(n - 1):
            # A curvature (1/mm) that drifts slowly, its radius mostly above 10 mm and never below
            # 5 mm, turned toward the middle when the walk heads for a wall.
            bend = 0.85 * bend + 0.045 * perpendicular(d, self.rng)
            ahead = points[-1] + 3.0 * d
            if np.any(ahead < self.lo + r0 + 1.0) or np.any(ahead > self.hi - r0 - 1.0):
                bend += 0.05 * unit(centre - points[-1])
            bend *= min(1.0, 0.2 / max(np.linalg.norm(bend), 1e-12))
            d = unit(d + STEP * bend)
            points.append(points[-1] + STEP * d)
        return np.array(points), np.linspace(r0, r1, n)

    def fits(self, new, junctions, near):
        """Inside the box and gap clear of every branch grown so far, except where both lie within
        near of one of the junctions the new branches start from."""
        for points, radii in new:
            if np.any(points - radii[:, None] < self.lo) or np.any(points + radii[:, None] > self.hi):
                return False
        old = list(self.tree.branches)
        for k, (points, radii) in enumerate(new):
            for other_points, other_radii in old + new[:k]:
                d = np.linalg.norm(points[:, None] - other_points[None], axis=2)
                clash = d < radii[:, None] + other_radii[None] + self.gap
                for j in junctions:
                    clash &= ~((np.linalg.norm(points - j, axis=1)[:, None] < near) & (np.linalg.norm(other_points - j, axis=1)[None] < near))
                if np.any(clash):
                    return False
        return True

    def children(self, start, d, r, min_radius, lengths):
        """Two branches forking at start from direction d: radii by Murray's law, angles 25-60 degrees."""
        ra = r * self.rng.uniform(0.72, 0.9)
        rb = (r ** 3 - ra ** 3) ** (1.0 / 3.0)
        ra, rb = max(ra, min_radius), max(rb, min_radius)
        u = perpendicular(d, self.rng)
        phi = np.pi + self.rng.uniform(-0.5, 0.5)
        v = np.cos(phi) * u + np.sin(phi) * np.cross(d, u)
        out = []
        for radius, side, low, high in ((ra, u, 25, 45), (rb, v, 35, 60)):
            theta = np.radians(self.rng.uniform(low, high))
            length = max(self.rng.uniform(*lengths[:2]) * radius, lengths[2])
            out.append(self.walk(start, np.cos(theta) * d + np.sin(theta) * side, length, radius, max(min_radius, self.taper * radius)))
        return out

    def grow(self, root_radius, min_radius, junctions, lengths, fork_gap=None):
        """lengths = (low, high, least): branch lengths are low..high times the radius, at least least
        mm. With fork_gap every fork has one branch fork again that far on."""
        rng = self.rng
        start = np.array([root_radius + 1.0, self.hi[1] * rng.uniform(0.35, 0.65), self.hi[2] * rng.uniform(0.35, 0.65)])
        root = self.walk(start, [1.0, rng.normal(0, 0.2), rng.normal(0, 0.2)], max(rng.uniform(*lengths[:2]) * root_radius, lengths[2]), root_radius, self.taper * root_radius)
        self.tree.branches.append(root)
        queue = [0]
        while queue and len(self.tree.junctions) < junctions:
            points, radii = self.tree.branches[queue.pop(0)]
            if radii[-1] <= min_radius:
                continue
            j, d = points[-1], unit(points[-1] - points[-2])
            near = 2.0 * radii[-1] + self.gap + 1.0
            for _ in range(200):
                new = self.children(j, d, radii[-1], min_radius, lengths)
                forks = [j]
                if fork_gap is not None:
                    # The first branch stops after fork_gap and forks at once.
                    r, n = new[0][1][0], int(round(fork_gap / STEP)) + 1
                    new[0] = (j + fork_gap * unit(new[0][0][1] - j) * np.linspace(0, 1, n)[:, None], np.full(n, r))
                    j2 = new[0][0][-1]
                    new += self.children(j2, unit(j2 - j), r, min_radius, lengths)
                    forks.append(j2)
                if self.fits(new, forks, near):
                    first = len(self.tree.branches)
                    self.tree.branches += new
                    self.tree.junctions += forks
                    queue += [first + k for k in range(len(new)) if fork_gap is None or k > 0]
                    break
        return self.tree


def short_tip_trees():
    """Trees of short, thin terminal branches (3-6 radii, at least 3 mm): on a 0.8 mm working grid
    the tips are 1.5-3 voxels across and a few voxels long beyond their parent's surface."""
    return [Grower(seed=seed, box=(30.0, 30.0, 30.0), gap=2.0).grow(2.4, 0.6, 11, (3.0, 6.0, 3.0)) for seed in range(1, 9)]


def thin_vessel_trees():
    """Trees of small vessels (radius 0.6 mm down to 0.13 mm, at least 1.5 mm long): on a 1/6 mm
    working grid the thinnest are 1.5-3 voxels across."""
    return [Grower(seed=seed, box=(12.0, 12.0, 12.0), gap=0.8).grow(0.6, 0.13, 11, (6.0, 10.0, 1.5)) for seed in range(1, 4)]


def large_tree():
    return Grower(seed=11, box=(56.0, 56.0, 44.0), gap=2.0).grow(2.4, 0.6, 10, (6.0, 9.0, 5.0))


def thin_trees(count=16):
    return [Grower(seed=seed, box=(40.0, 40.0, 30.0), gap=1.5, taper=0.95).grow(1.25, 0.275, 15, (5.0, 8.0, 4.0), fork_gap=2.0) for seed in range(1, count + 1)]


def clip(a, b, lo, hi):
    """The part of the segment a-b inside the box [lo, hi] (Liang-Barsky), or None."""
    t0, t1, d = 0.0, 1.0, b - a
    for i in range(3):
        for p, q in ((-d[i], a[i] - lo[i]), (d[i], hi[i] - a[i])):
            if p == 0.0:
                if q < 0.0:
                    return None
                continue
            t = q / p
            if p < 0.0:
                t0 = max(t0, t)
            else:
                t1 = min(t1, t)
    return (a + t0 * d, a + t1 * d) if t0 < t1 else None


def polyline(a, b, radius):
    """A straight branch from a to b: radius a number, or radius(t) for t in [0, 1] along it in
    STEP pieces."""
    if not callable(radius):
        return np.array([a, b]), np.array([radius, radius], float)
    n = max(2, int(np.ceil(np.linalg.norm(b - a) / STEP)) + 1)
    t = np.linspace(0.0, 1.0, n)
    return a + t[:, None] * (b - a), np.array([radius(x) for x in t])


def crop(name, lines, lo, hi, spacing, junctions=(), reach=None):
    """A phantom of the box lo..hi (voxel centres) through which straight vessels run: lines are
    (a, b, radius or radius(t)), painted beyond the box so that each vessel fills the faces it leaves through;
    the truth is their part inside the box. reach: how far past the box a line is painted."""
    lo, hi = np.asarray(lo, float), np.asarray(hi, float)
    tree = Tree()
    segments = []
    for a, b, radius in lines:
        a, b = np.asarray(a, float), np.asarray(b, float)
        points, radii = polyline(a, b, radius)
        segments += [(points[i], points[i + 1], radii[i], radii[i + 1]) for i in range(len(points) - 1)]
        inside = clip(a, b, lo, hi)
        if inside is not None:
            span = np.linalg.norm(b - a)
            ta, tb = (np.linalg.norm(p - a) / span for p in inside)
            tree.branches.append(polyline(inside[0], inside[1], (lambda t: radius(ta + t * (tb - ta))) if callable(radius) else radius))
    tree.junctions = [np.asarray(j, float) for j in junctions]
    # The name is a file name: no separators, no blanks.
    phantom = Phantom("".join(c if c.isalnum() else "_" for c in name), segments, spacing=spacing, margin=0.0)
    phantom.origin = lo
    phantom.shape = tuple(int(round((h - l) / d)) + 1 for l, h, d in zip(lo, hi, phantom.spacing))
    # A box one voxel thick in z is saved as a 2-D image.
    phantom.flat = phantom.shape[2] == 1
    return phantom, tree


def end_phantoms():
    """(title, [(phantom, tree, label)]) rows of single phantoms whose vessels end on faces, widen,
    carry sacs, taper, branch briefly off thick trunks, or end flat."""
    out = []

    def row(title, phantom, tree, balls=(), flat=None):
        label = paint(phantom, tree)
        if balls:
            paint_balls(phantom, label, [np.asarray(c, float) for c, _ in balls], [r for _, r in balls])
        if flat is not None:
            # Cut clean across the axis at both ends, as a flat end is.
            a, b = flat
            d = unit(b - a)
            t = ((phantom.centres() - a) @ d).reshape(phantom.shape)
            label &= (t >= 0.0) & (t <= np.linalg.norm(b - a))
        out.append((title, [(phantom, tree, label)]))

    # Vessels cut by the faces: the box spans the true centerline from face to face.
    for title, r, length, spacing in (("faces 6/40", 3.0, 40.0, 0.5), ("faces 10/40", 5.0, 40.0, 0.5),
                                      ("faces 4/12", 2.0, 12.0, 0.25), ("faces 20/49.7", 10.0, 49.7, 0.7)):
        side = r + 4.0
        row(title, *crop(title, [((-10.0, 0, 0), (length + 10.0, 0, 0), r)], (0, -side, -side), (length, side, side), spacing))
    d = unit(np.array([1.0, 0.6, 0.35]))
    row("faces oblique", *crop("oblique", [(-40.0 * d, 40.0 * d, 3.0)], (-20, -12, -12), (20, 12, 12), 0.5))
    j = np.array([12.0, 0.0, 0.0])
    up, down = j + 30.0 * unit(np.array([1.0, 0.8, 0.2])), j + 30.0 * unit(np.array([1.0, -0.7, -0.3]))
    row("faces fork", *crop("fork", [((-10.0, 0, 0), j, 2.0), (j, up, 1.6), (j, down, 1.5)],
                            (0, -11.75, -11.75), (23.5, 11.75, 11.75), 0.5, junctions=[j]))
    # Aneurysms: balls beside and at the apex (not part of the truth), widenings along the vessel.
    row("sac side", *crop("sidewall", [((-10.0, 0, 0), (30.0, 0, 0), 2.0)], (0, -4, -8), (20, 14, 8), 0.5), balls=[((10.0, 6.5, 0.0), 6.0)])
    j = np.array([8.0, 0.0, 0.0])
    up, down = j + 20.0 * unit(np.array([0.6, 1.0, 0.0])), j + 20.0 * unit(np.array([0.6, -1.0, 0.0]))
    row("sac apex", *crop("apex", [((-10.0, 0, 0), j, 2.0), (j, up, 1.5), (j, down, 1.5)],
                          (0, -8, -8), (16, 8, 8), 0.4, junctions=[j]), balls=[(j + (3.5, 0, 0), 5.0)])
    bulge = lambda low, high, length, over: lambda t: low + (high - low) * np.cos(np.clip((t * (length + 20.0) - 10.0 - 0.5 * length) / over * np.pi, -0.5 * np.pi, 0.5 * np.pi)) ** 2
    row("sac fusiform", *crop("fusiform", [((-10.0, 0, 0), (34.0, 0, 0), bulge(1.5, 5.0, 24.0, 16.0))], (0, -7, -7), (24, 7, 7), 0.3))
    row("sac aorta", *crop("aorta", [((-10.0, 0, 0), (130.0, 0, 0), bulge(10.0, 25.0, 120.0, 80.0))], (0, -28, -28), (120, 28, 28), 0.8))
    # Tapering tips: from a face to a point inside the image.
    cone = lambda r0, r1, straight, over: lambda t: r0 if t * (straight + 10.0 + over) <= straight + 10.0 else r0 + (r1 - r0) * (t * (straight + 10.0 + over) - straight - 10.0) / over
    row("taper cone", *crop("cone", [((-10.0, 0, 0), (12.5, 0, 0), cone(2.0, 0.1, 8.0, 4.5))], (0, -4, -4), (14.5, 4, 4), 0.25))
    row("taper point", *crop("point", [((-10.0, 0, 0), (12.2, 0, 0), cone(1.0, 0.0, 10.1, 2.1))], (0, -3, -3), (14, 3, 3), 0.2))
    rows = []
    for tree in thin_trees(4):
        # Leaves (branches that fork no further) narrow to 0.4 voxel of radius at their tip.
        forks = np.array(tree.junctions)
        tapered = Tree()
        tapered.junctions = tree.junctions
        for points, radii in tree.branches:
            if np.min(np.linalg.norm(forks - points[-1], axis=1)) > 1e-6:
                radii = np.linspace(radii[0], 0.2, len(radii))
            tapered.branches.append((points, radii))
        p = Phantom("leaves%d" % (len(rows) + 1), tapered.segments(), spacing=0.5, margin=4.0)
        rows.append((p, tapered, paint(p, tapered)))
    out.append(("taper leaves (4)", rows))
    # Short side branches of thick trunks, round at their tips.
    for title, r, branch, reaches, spacing in (("side 12+4", 6.0, 2.0, (4.0, 6.0, 4.0, 6.0), 1.0), ("side 16+3", 8.0, 1.5, (3.0, 4.0, 3.0, 8.0), 1.0)):
        lines, junctions = [((-10.0, 0, 0), (110.0, 0, 0), r)], []
        ways = [np.array(w, float) for w in ((0, 1, 0), (0, 0, 1), (0, -1, 0), (0, 0, -1))]
        for k, (reach, way) in enumerate(zip(reaches, ways)):
            start = np.array([15.0 + 22.0 * k, 0.0, 0.0])
            # The last of the 16 mm trunk's leaves at 45 degrees, reaching 8 mm beyond the wall.
            if title == "side 16+3" and k == 3:
                way = unit(way + np.array([1.0, 0.0, 0.0]))
                reach = 8.0 + r * (np.sqrt(2.0) - 1.0)
            lines.append((start, start + (r + reach) * way, branch))
            junctions.append(start)
        side = r + 10.0
        row(title, *crop(title, lines, (0, -side, -side), (100, side, side), spacing, junctions=junctions))
    a, b = np.array([0.0, 0, 0]), np.array([90.0, 0, 0])
    phantom, tree = crop("flat", [(a - (1.0, 0, 0), b + (1.0, 0, 0), 8.0)], (-4, -12, -12), (94, 12, 12), 1.0)
    tree.branches = [polyline(a, b, 8.0)]
    row("flat ends", phantom, tree, flat=(a, b))
    # Vessels cut by the faces right beside a sac: the crops of aneurysm studies.
    top, fork = 29.0, np.array([0.0, 0.0, -34.0])
    iliacs = [(fork, fork + 40.0 * unit(np.array([side, 0.0, -1.0])), 5.0) for side in (0.5, -0.5)]
    row("sac aortic crop", *crop("aortic", [((0, 0, top + 20.0), fork, 10.0), *iliacs, ((0, 0, -10.0), (0, -60.0, -10.0), 1.5)],
                                 (-30, -30, -51.8), (30, 30, top), 0.8, junctions=[fork, (0, 0, -10.0)]), balls=[((0.0, 0.0, 0.0), 26.0)])
    j = np.array([5.4, 0.0, 0.0])
    up, down = j + 20.0 * unit(np.array([1.0, 1.0, 0.0])), j + 20.0 * unit(np.array([1.0, -1.0, 0.0]))
    row("sac apex crop", *crop("apexcrop", [((-10.0, 0, 0), j, 1.5), (j, up, 1.2), (j, down, 1.2)], (0, -6, -7), (14, 6, 7), 0.4, junctions=[j]),
        balls=[(j + (3.5, 0, 0), 5.0)])
    for times in (1.2, 1.4):
        # Half the crop, on the voxel grid: 14 and 17 mm.
        h = 0.5 * round(12.0 * times)
        row("sac side x%g" % times, *crop("side%g" % times, [((-10.0, 0, 0), (30.0, 0, 0), 2.0)], (10 - h, -4, -h), (10 + h, 14, h), 0.5),
            balls=[((10.0, 6.5, 0.0), 6.0)])
    a, b = np.array([0.0, 0, 0]), np.array([11.5, 0, 0])
    phantom, tree = crop("flatpadded", [(a - (1.0, 0, 0), b + (1.0, 0, 0), 4.0)], (-1.0, -5, -5), (12.5, 5, 5), 0.5)
    tree.branches = [polyline(a, b, 4.0)]
    row("flat padded", phantom, tree, flat=(a, b))
    return out


def exit_phantoms():
    """(title, [(phantom, tree, label)]) rows of vessels that leave the image at a slant, by an edge or
    a corner of the box, or on voxels longer across than along: the faces cut their last sections."""
    out = []

    def row(title, phantom, tree):
        out.append((title, [(phantom, tree, paint(phantom, tree))]))

    # A 3.93 mm vessel crossing an 8.4 mm slab at 0.4 mm, leaving both its faces 45 and 30 degrees
    # off their normal; a 4.4 mm one crossing a 12 mm slab at 0.5 mm, 58 degrees off.
    for degrees in (45, 30):
        d = np.array([np.sin(np.radians(degrees)), 0.0, np.cos(np.radians(degrees))])
        c = np.array([10.0, 0.0, 4.2])
        row("slant %d" % degrees, *crop("slant%d" % degrees, [(c - 30.0 * d, c + 30.0 * d, 1.965)], (0, -4, 0), (20, 4, 8.4), 0.4))
    d = np.array([np.sin(np.radians(58)), 0.0, np.cos(np.radians(58))])
    c = np.array([16.0, 0.0, 6.0])
    row("slant 58", *crop("slant58", [(c - 40.0 * d, c + 40.0 * d, 2.2)], (0, -6, 0), (32, 6, 12), 0.5))
    # A 6 mm vessel in a 64^3 box of 1 mm, leaving by its corners and edges.
    centre = np.full(3, 31.5)
    corner = unit(np.ones(3))
    row("corner diagonal", *crop("diagonal", [(centre - 60.0 * corner, centre + 60.0 * corner, 3.0)], (0, 0, 0), (63, 63, 63), 1.0))
    across = unit(np.array([1.0, 1.0, 0.0]))
    row("edge diagonal", *crop("facediagonal", [(centre - 50.0 * across, centre + 50.0 * across, 3.0)], (0, 0, 0), (63, 63, 63), 1.0))
    flat = np.array([31.5, 31.5, 0.0])
    other = unit(np.array([1.0, -1.0, 0.0]))
    row("corner X 2-D", *crop("cornerX", [(flat - 50.0 * across, flat + 50.0 * across, 3.0), (flat - 50.0 * other, flat + 50.0 * other, 3.0)],
                              (0, 0, 0), (63, 63, 0), 1.0, junctions=[flat]))
    corners = [np.array([x, y, z], float) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    row("corner tree 8", *crop("cornertree", [(centre, centre + 60.0 * unit(k), 3.0) for k in corners], (0, 0, 0), (63, 63, 63), 1.0, junctions=[centre]))
    # A 6.3 mm vessel along x through voxels of 0.5 (or 0.25) x 1 x 1 mm, face to face.
    for title, count, step in (("aniso 64x0.5", 64, 0.5), ("aniso 63x0.5", 63, 0.5), ("aniso 64x0.25", 64, 0.25)):
        length = (count - 1) * step
        row(title, *crop(title, [((-10.0, 0, 0), (length + 10.0, 0, 0), 3.15)], (0, -7, -7), (length, 7, 7), (step, 1.0, 1.0)))
    return out


def paint_balls(phantom, label, centres, radii):
    axes = phantom.axes()
    for c, r in zip(centres, radii):
        lo = np.clip(np.floor((c - r - phantom.origin) / phantom.spacing).astype(int), 0, np.array(phantom.shape) - 1)
        hi = np.clip(np.ceil((c + r - phantom.origin) / phantom.spacing).astype(int) + 1, 0, phantom.shape)
        box = tuple(slice(l, h) for l, h in zip(lo, hi))
        grid = np.meshgrid(*[axes[i][box[i]] for i in range(3)], indexing="ij")
        label[box] |= sum((g - c[i]) ** 2 for i, g in enumerate(grid)) <= r * r


def paint(phantom, tree):
    """The phantom's label, and the voxel nearest to every centerline point set: a vessel thinner
    than a voxel stays one connected chain of voxels, as a segmentation would keep it."""
    label = phantom.label()
    index = np.rint((tree.samples()[0] - phantom.origin) / phantom.spacing).astype(int)
    label[tuple(index.T)] = True
    return label


def flip_boundary(label, rng, chance):
    inner = label & ~ndimage.binary_erosion(label)
    outer = ndimage.binary_dilation(label) & ~label
    return label ^ ((inner | outer) & (rng.random(label.shape) < chance))


def narrowed(tree, rng, count):
    """A copy of the tree with count branches (radius >= 1 mm, >= 8 mm long) narrowed to half their
    radius at one point, a Gaussian dip whose width is the radius."""
    out = Tree()
    out.junctions = list(tree.junctions)
    out.branches = [(p, r.copy()) for p, r in tree.branches]
    candidates = [k for k, (p, r) in enumerate(tree.branches) if r[0] >= 1.0 and len(p) * STEP >= 8.0]
    for k in rng.choice(candidates, size=min(count, len(candidates)), replace=False):
        p, r = out.branches[k]
        arc = np.arange(len(p)) * STEP
        at = rng.uniform(0.35, 0.65) * arc[-1]
        r *= 1.0 - 0.5 * np.exp(-0.5 * ((arc - at) / r[0]) ** 2)
    return out


def bumps(tree, rng, count):
    """Balls on the surface of branches of radius >= 0.8 mm, 0.4-0.7 times that radius, their centres
    1-1.2 radii from the centerline: knobs that stand out of the vessel."""
    points = np.concatenate([p for p, r in tree.branches])
    radii = np.concatenate([r for p, r in tree.branches])
    directions = np.concatenate([np.gradient(p, axis=0) for p, r in tree.branches])
    pick = rng.choice(np.flatnonzero(radii >= 0.8), size=count, replace=False)
    centres, sizes = [], []
    for i in pick:
        # Beside point i, across the branch there.
        d = unit(directions[i])
        centres.append(points[i] + radii[i] * rng.uniform(1.0, 1.2) * perpendicular(d, rng))
        sizes.append(radii[i] * rng.uniform(0.4, 0.7))
    return centres, sizes


def phantoms():
    """(title, [(phantom, tree, label), ...]) for every row of the table: a row of several trees
    sums their counts and lengths."""
    rng = np.random.default_rng(7)
    out = []
    large = large_tree()
    smooth = Phantom("smooth", large.segments())
    label = paint(smooth, large)
    out.append(("smooth tree", [(smooth, large, label)]))
    # Several draws of the noise: one tree's ten junctions make a coarse figure of one draw.
    out.append(("rough tree (6)", [(Phantom("rough%d" % (k + 1), large.segments()), large, flip_boundary(label, rng, 0.3)) for k in range(6)]))
    row = []
    for k in range(4):
        narrow = narrowed(large, rng, 4)
        stenoses = Phantom("stenoses%d" % (k + 1), narrow.segments())
        label = paint(stenoses, narrow)
        paint_balls(stenoses, label, *bumps(narrow, rng, 150))
        row.append((stenoses, narrow, label))
    out.append(("stenoses, bumps (4)", row))
    for title, trees, spacing, margin in (("aniso", short_tip_trees(), (0.4, 0.4, 0.8), 2.0), ("fine", thin_vessel_trees(), 0.1, 2.0),
                                          ("thin forks", thin_trees(), 0.5, 4.0)):
        row = []
        for k, tree in enumerate(trees):
            p = Phantom("%s%d" % (title.split()[0], k + 1), tree.segments(), spacing=spacing, margin=margin)
            row.append((p, tree, paint(p, tree)))
        out.append(("%s (%d)" % (title, len(trees)), row))
    return out + end_phantoms() + exit_phantoms()


def branch_points(g, pos, within):
    """Mean positions of the clusters of degree >= 3 nodes joined by a path no longer than within."""
    hubs = [n for n in g if g.degree(n) >= 3]
    for u, v, d in g.edges(data=True):
        d["w"] = float(np.linalg.norm(pos[u] - pos[v]))
    parent = {h: h for h in hubs}

    def root(h):
        while parent[h] != h:
            parent[h] = parent[parent[h]]
            h = parent[h]
        return h

    for h in hubs:
        for m in nx.single_source_dijkstra_path_length(g, h, cutoff=within, weight="w"):
            if m in parent:
                parent[root(m)] = root(h)
    clusters = {}
    for h in hubs:
        clusters.setdefault(root(h), []).append(pos[h])
    return np.array([np.mean(c, axis=0) for c in clusters.values()]).reshape(-1, 3)


def matched(found, truth, tolerance):
    if len(found) == 0 or len(truth) == 0:
        return 0
    d = np.linalg.norm(found[:, None] - truth[None], axis=2)
    # Infeasible pairs cost more than all feasible ones together: the most matches first.
    cost = np.where(d <= tolerance, d, 1e6)
    rows, cols = linear_sum_assignment(cost)
    return int((d[rows, cols] <= tolerance).sum())


def pieces(g, pos):
    mids, lengths, diameters = [], [], []
    for u, v, d in g.edges(data=True):
        a, b = pos[u], pos[v]
        length = np.linalg.norm(b - a)
        n = max(1, int(np.ceil(length / PIECE)))
        t = (np.arange(n) + 0.5) / n
        mids.append(a + t[:, None] * (b - a))
        lengths.append(np.full(n, length / n))
        diameters.append(np.full(n, float(d.get("diameter", 0.0))))
    if not mids:
        return np.zeros((0, 3)), np.zeros(0), np.zeros(0)
    return np.concatenate(mids), np.concatenate(lengths), np.concatenate(diameters)


def measure(path, phantom, tree, working, label):
    """The counts and lengths of one extracted graph against its tree, to be summed over a row."""
    g, pos = load_graph(path)
    junction_tolerance = max(JUNCTION_TOLERANCE, 2.0 * working)
    length_tolerance = max(LENGTH_TOLERANCE, 2.0 * working)
    truth_junctions = np.array(tree.junctions).reshape(-1, 3)
    found = branch_points(g, pos, max(CLUSTER, 2.0 * working))
    mids, lengths, diameters = pieces(g, pos)
    truth_points, truth_lengths = tree.samples()
    parts = {
        "hits": matched(found, truth_junctions, junction_tolerance),
        "junctions": len(truth_junctions),
        "found": len(found),
        "length": lengths.sum(),
        "truth": truth_lengths.sum(),
        "near": 0.0,
        "covered": 0.0,
        "ratio": np.zeros(0),
        "weight": np.zeros(0),
        "ends": np.zeros(0),
        "face": 0,
        "faces": 0,
        "bg": 0,
        "off": np.zeros(0),
    }
    leaves = [n for n in g.nodes if g.degree(n) == 1]
    ends = np.array([pos[n] for n in leaves]).reshape(-1, 3)
    parts["tips"] = np.zeros(0)
    if len(ends):
        parts["ends"] = cKDTree(truth_points).query(ends)[0] / working
        # Each end edge's diameter against the truth at its middle.
        others = [next(iter(g[n])) for n in leaves]
        middles = np.array([0.5 * (pos[n] + pos[m]) for n, m in zip(leaves, others)])
        parts["tips"] = np.array([float(g.edges[n, m].get("diameter", 0.0)) for n, m in zip(leaves, others)]) / phantom.true_diameter(middles)[0]
    lo, hi = phantom.origin, phantom.origin + phantom.spacing * (np.array(phantom.shape) - 1)
    on_face = lambda p, within: bool(np.any(np.abs(p - lo) <= within) or np.any(np.abs(p - hi) <= within))
    parts["face"] = sum(on_face(p, working) for p in ends)
    parts["faces"] = sum(on_face(p, 1e-6) for points, _ in tree.branches for p in (points[0], points[-1]))
    nodes = np.array(list(pos.values())).reshape(-1, 3)
    index = np.rint((nodes - phantom.origin) / phantom.spacing).astype(int)
    inside = np.all((index >= 0) & (index < np.array(phantom.shape)), axis=1)
    parts["bg"] = int((~inside).sum() + (~label[tuple(index[inside].T)]).sum())
    if len(nodes):
        parts["off"] = cKDTree(truth_points).query(nodes)[0]
    if len(mids) == 0:
        return parts
    near = cKDTree(truth_points).query(mids)[0] <= length_tolerance
    covered = cKDTree(mids).query(truth_points)[0] <= length_tolerance
    parts["near"] = lengths[near].sum()
    parts["covered"] = truth_lengths[covered].sum()
    if near.any():
        true_diameter, _ = phantom.true_diameter(mids[near])
        parts["ratio"] = diameters[near] / true_diameter
        parts["weight"] = lengths[near]
    return parts


def summary(parts):
    """The row's metrics from the parts of its graphs."""
    total = lambda key: sum(p[key] for p in parts)
    row = {
        "recall": (total("hits"), total("junctions")),
        "precision": (total("hits"), total("found")),
        "length": total("length") / total("truth"),
        "mm": total("length"),
    }
    if total("length") > 0:
        row["near"] = total("near") / total("length")
        row["covered"] = total("covered") / total("truth")
    ratio = np.concatenate([p["ratio"] for p in parts])
    weight = np.concatenate([p["weight"] for p in parts])
    ends = np.concatenate([p["ends"] for p in parts])
    tips = np.concatenate([p["tips"] for p in parts])
    if len(ends):
        row["ends"] = ends.mean()
    row["face"] = (total("face"), total("faces"))
    row["bg"] = total("bg")
    off = np.concatenate([p["off"] for p in parts])
    if len(off):
        row["off"] = off.max()
    if len(tips):
        row["tip"] = tips.min()
    if len(ratio):
        row["diameter"] = weighted_median(ratio, weight)
        row["least"] = ratio.min()
        row["within"] = weight[np.abs(ratio - 1.0) <= DIAMETER_TOLERANCE].sum() / weight.sum()
    return row


def fraction(pair):
    hits, of = pair
    return "%4.2f %3d/%-3d" % (hits / of if of else float("nan"), hits, of)


def main():
    # --rows=TEXT: only the rows whose title holds TEXT.
    only = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--rows=")]
    builds = [a for a in sys.argv[1:] if not a.startswith("--rows=")]
    if not builds or any(b in ("-h", "--help") for b in builds):
        print(__doc__.split("\n\n")[1])
        sys.exit(0 if builds else 2)
    programs = [os.path.join(b, "host", "tervanix") for b in builds]
    for p in programs:
        if not os.access(p, os.X_OK):
            sys.exit("no program %s: build the target tervanix (and TervanixGraph) there first" % p)
    with tempfile.TemporaryDirectory() as folder:
        made = [(title, row) for title, row in phantoms() if not only or any(o in title for o in only)]
        for title, row in made:
            phantom, _, _ = row[0]
            trees = [tree for _, tree, _ in row]
            pieces_26 = max(ndimage.label(label, structure=np.ones((3, 3, 3)))[1] for _, _, label in row)
            print("%-16s %s voxels of %s mm, %d junctions, centerlines %.1f mm, radii %.2f-%.2f mm, label in %d piece%s" % (
                title, "x".join(map(str, phantom.shape)) + (" (first of %d)" % len(row) if len(row) > 1 else ""),
                " x ".join("%g" % s for s in phantom.spacing), sum(len(t.junctions) for t in trees), sum(t.length() for t in trees),
                min(min(r) for t in trees for p, r in t.branches), max(max(r) for t in trees for p, r in t.branches),
                pieces_26, "" if pieces_26 == 1 else "s" if len(row) == 1 else "s at most"))
        print()
        width = max(len(b) for b in builds)
        print("%-16s %-*s  %-14s %-14s %6s %7s %5s %7s %6s %5s %5s %7s %5s %5s %4s %5s %7s" % ("phantom", width, "build", "branch rec", "branch prec", "length", "mm", "near", "covered", "diam", "10%", "end d", "least d", "ends", "face", "bg", "off", "time"))
        for title, row in made:
            images = []
            for phantom, _, label in row:
                images.append(os.path.join(folder, phantom.name + ".nii.gz"))
                phantom.save(images[-1], label)
            for build, program in zip(builds, programs):
                parts, seconds, failed = [], 0.0, None
                for image, (phantom, tree, label) in zip(images, row):
                    graph = os.path.join(folder, phantom.name + ".graphml")
                    start = time.perf_counter()
                    run = subprocess.run([program, "--no-gl", "extract", image, "-o", graph], capture_output=True, text=True)
                    seconds += time.perf_counter() - start
                    if run.returncode != 0:
                        failed = "%s (%d): %s" % (phantom.name, run.returncode, (run.stderr + run.stdout).strip().splitlines()[-1:])
                        break
                    parts.append(measure(graph, phantom, tree, max(max(phantom.spacing), 1.0 / 6.0), label))
                    os.remove(graph)
                if failed:
                    print("%-16s %-*s  extract failed: %s" % (title, width, build, failed))
                    continue
                m = summary(parts)
                cell = lambda key, form: form % m[key] if key in m else "%*s" % (len(form % 0.0), "-")
                print("%-16s %-*s  %s  %s  %6.3f %7.1f %5s %7s %6s %5s %5s %7s %5s %5s %4d %5s %6.1fs" % (
                    title, width, build, fraction(m["recall"]), fraction(m["precision"]), m["length"], m["mm"],
                    cell("near", "%5.3f"), cell("covered", "%7.3f"), cell("diameter", "%6.3f"),
                    "%4.0f%%" % (100 * m["within"]) if "within" in m else "    -", cell("tip", "%5.2f"), cell("least", "%7.2f"),
                    cell("ends", "%5.2f"), "%d/%d" % m["face"] if m["face"][1] else "-", m["bg"], cell("off", "%5.2f"), seconds))

if __name__ == "__main__":
    main()
