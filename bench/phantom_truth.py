"""Label phantoms painted from tube segments of known radius, and extracted graphs read back: what
the benchmarks that measure `tervanix extract` against the truth share.

Positions are world millimetres throughout: the phantom's NIfTI affine places voxel centres at
origin + spacing * index, the host reads that affine as the image's placement, and GraphML holds
world positions (the graph's matrix applied), so a graph node and a phantom point compare directly.
"""
import networkx as nx
import nibabel as nib
import numpy as np


def segment_distance(points, a, b):
    """Distance of each point to the segment a-b and the position t in [0, 1] of its foot."""
    ab = b - a
    t = np.clip(((points - a) @ ab) / (ab @ ab), 0.0, 1.0)
    foot = a + t[:, None] * ab
    return np.linalg.norm(points - foot, axis=1), t


class Phantom:
    """Segments (a, b, radius at a, radius at b) in millimetres, painted into a grid of the spacing."""

    def __init__(self, name, segments, spacing=0.5, flat=False, margin=4.0):
        self.name = name
        self.segments = [(np.asarray(a, float), np.asarray(b, float), ra, rb) for a, b, ra, rb in segments]
        self.spacing = np.broadcast_to(np.asarray(spacing, float), (3,))
        self.flat = flat
        lo = np.min([np.minimum(a, b) - max(ra, rb) for a, b, ra, rb in self.segments], axis=0) - margin
        hi = np.max([np.maximum(a, b) + max(ra, rb) for a, b, ra, rb in self.segments], axis=0) + margin
        if flat:
            lo[2], hi[2] = 0.0, 0.0
        self.origin = lo
        self.shape = tuple(int(np.ceil((h - l) / d)) + 1 for l, h, d in zip(lo, hi, self.spacing))

    def axes(self):
        return [self.origin[i] + self.spacing[i] * np.arange(self.shape[i]) for i in range(3)]

    def centres(self):
        grid = np.meshgrid(*self.axes(), indexing="ij")
        return np.stack([g.ravel() for g in grid], axis=1)

    def radius_field(self, points):
        """The largest (true radius - distance to the axis) over the segments: > 0 inside."""
        best = np.full(len(points), -np.inf)
        for a, b, ra, rb in self.segments:
            d, t = segment_distance(points, a, b)
            best = np.maximum(best, ra + t * (rb - ra) - d)
        return best

    def label(self):
        """Voxels whose centre lies inside a tube: radius_field >= 0, worked out per segment on the
        voxels of its bounding box alone, so that long trees of many pieces paint quickly."""
        inside = np.zeros(self.shape, bool)
        axes = self.axes()
        top = np.array(self.shape) - 1
        for a, b, ra, rb in self.segments:
            r = max(ra, rb)
            lo = np.clip(np.floor((np.minimum(a, b) - r - self.origin) / self.spacing).astype(int), 0, top)
            hi = np.clip(np.ceil((np.maximum(a, b) + r - self.origin) / self.spacing).astype(int), 0, top) + 1
            box = tuple(slice(l, h) for l, h in zip(lo, hi))
            grid = np.meshgrid(*[axes[i][box[i]] for i in range(3)], indexing="ij")
            points = np.stack([g.ravel() for g in grid], axis=1)
            d, t = segment_distance(points, a, b)
            inside[box] |= (ra + t * (rb - ra) - d >= 0.0).reshape(grid[0].shape)
        return inside

    def true_diameter(self, points):
        """Per point: the true diameter of the vessel that holds it deepest (at the nearest point of
        that vessel's centerline) and the segment it lies on. Inside a junction that is the parent."""
        depth = np.full(len(points), -np.inf)
        diameter = np.zeros(len(points))
        which = np.zeros(len(points), int)
        for k, (a, b, ra, rb) in enumerate(self.segments):
            d, t = segment_distance(points, a, b)
            closer = ra + t * (rb - ra) - d > depth
            depth[closer] = (ra + t * (rb - ra) - d)[closer]
            diameter[closer] = 2.0 * (ra + t[closer] * (rb - ra))
            which[closer] = k
        return diameter, which

    def save(self, path, label):
        affine = np.diag([self.spacing[0], self.spacing[1], self.spacing[2], 1.0])
        affine[:3, 3] = self.origin
        data = label.astype(np.uint8)
        if self.flat:
            data = data[:, :, 0]
        nib.save(nib.Nifti1Image(data, affine), path)


def load_graph(path):
    """The saved graph (NetworkX) and its node positions in world millimetres."""
    g = nx.read_graphml(path)
    pos = {n: np.array([float(d["x"]), float(d["y"]), float(d.get("z", 0.0))]) for n, d in g.nodes(data=True)}
    return g, pos


def read_graph(path):
    """Per edge: its middle, its length and its "diameter"."""
    g, pos = load_graph(path)
    mids, lengths, diameters = [], [], []
    for u, v, d in g.edges(data=True):
        mids.append(0.5 * (pos[u] + pos[v]))
        lengths.append(np.linalg.norm(pos[u] - pos[v]))
        diameters.append(float(d.get("diameter", 0.0)))
    return np.array(mids).reshape(-1, 3), np.array(lengths), np.array(diameters)


def weighted_median(values, weights):
    order = np.argsort(values)
    cumulative = np.cumsum(weights[order])
    return values[order][np.searchsorted(cumulative, 0.5 * cumulative[-1])]
