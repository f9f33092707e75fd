"""Centerline extraction of the built-in vessel phantom: this project (bench/ExtractionBench, one
core and all cores) against the same stages done with scipy, scikit-image and NetworkX.

Usage: /usr/bin/python3 bench/extraction_compare.py BUILD_DIR [SIZE ...]   (default sizes 128 256 384)

Stages, each on the same phantom (0.5 mm voxels): resample onto 0.45 mm voxels (nearest neighbour),
closing with a ball of radius 2, skeletonize, distance transform in millimetres, graph building
(one node per skeleton voxel, 26-neighbour edges), pruning of terminal paths shorter than the largest
distance value along them. End to end: our whole extraction against the reference stages in a row
(resample, closing, skeletonize, distance transform, graph, pruning), each in its own process for
the peak memory (maximum resident set size). Our times are the shortest of three runs; all cores run
with OMP_WAIT_POLICY=passive. The reference and our one-core runs are pinned to one and the same
core (taskset), so that on a shared machine both see the same core and neither migrates.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def reference(path, out):
    """The reference pipeline in this process; prints "stage seconds" lines and the peak memory."""
    import networkx as nx
    import nibabel as nib
    import numpy as np
    from scipy import ndimage
    from skimage.morphology import ball, skeletonize_3d

    label = np.asarray(nib.load(path).dataobj) != 0
    times = {}

    start = time.perf_counter()
    ndimage.zoom(label.astype(np.uint8), 0.5 / 0.45, order=0)
    times["resample"] = time.perf_counter() - start

    start = time.perf_counter()
    closed = ndimage.binary_closing(label, structure=ball(2))
    times["closing"] = time.perf_counter() - start
    closed = label  # the later stages work on the label, as ours do

    start = time.perf_counter()
    skeleton = skeletonize_3d(closed) != 0
    times["skeletonize"] = time.perf_counter() - start

    start = time.perf_counter()
    distance = ndimage.distance_transform_edt(closed, sampling=(0.5, 0.5, 0.5))
    times["distance_transform"] = time.perf_counter() - start

    start = time.perf_counter()
    voxels = np.argwhere(skeleton)
    index = {tuple(v): i for i, v in enumerate(map(tuple, voxels))}
    graph = nx.Graph()
    graph.add_nodes_from(range(len(voxels)))
    for dz in (-1, 0, 1):
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                if (dz, dy, dx) <= (0, 0, 0):
                    continue
                for i, v in enumerate(voxels):
                    j = index.get((v[0] + dz, v[1] + dy, v[2] + dx))
                    if j is not None:
                        graph.add_edge(i, j)
    times["graph_building"] = time.perf_counter() - start

    start = time.perf_counter()
    doomed = set()
    for leaf in [n for n in graph.nodes if graph.degree[n] == 1]:
        path, length, largest, previous, current = [leaf], 0.0, 0.0, None, leaf
        while True:
            nexts = [n for n in graph.neighbors(current) if n != previous]
            if graph.degree[current] > 2 or not nexts:
                break
            step = nexts[0]
            length += 0.5 * float(np.linalg.norm(voxels[step] - voxels[current]))
            largest = max(largest, float(distance[tuple(voxels[current])]))
            previous, current = current, step
            if graph.degree[current] <= 2:
                path.append(current)
        if length < largest:
            doomed.update(path)
    graph.remove_nodes_from(doomed)
    times["pruning"] = time.perf_counter() - start

    with open(out, "w") as f:
        for stage, seconds in times.items():
            f.write("%s %.4f\n" % (stage, seconds))
        f.write("skeleton_nodes %d\n" % len(voxels))
        f.write("peak_rss_mb %.1f\n" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0))


def parse(text):
    values = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2:
            try:
                values[parts[0]] = float(parts[1])
            except ValueError:
                pass
    return values


def pinned(command, core):
    return ["taskset", "-c", str(core)] + command if core is not None else command


def run_ours(bench, mode, path, threads, core=None):
    # Waiting threads sleep instead of spinning: on a machine shared with other work, spinning
    # threads take the cores the working ones need.
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OMP_WAIT_POLICY="passive")
    result = subprocess.run(pinned([bench, mode, path], core), env=env, capture_output=True, text=True, check=True)
    return parse(result.stdout)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--reference":
        reference(sys.argv[2], sys.argv[3])
        return
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    sizes = [int(s) for s in sys.argv[2:]] or [128, 256, 384]
    bench = os.path.join(build, "bench", "ExtractionBench")
    cores = os.cpu_count() or 1
    allowed = sorted(os.sched_getaffinity(0))
    core = allowed[-1] if len(allowed) > 1 and shutil.which("taskset") else None
    stages = ["resample", "closing", "skeletonize", "distance_transform", "graph_building", "pruning"]
    with tempfile.TemporaryDirectory() as folder:
        for size in sizes:
            path = os.path.join(folder, "phantom%d.nii.gz" % size)
            subprocess.run([bench, "write", str(size), path], check=True, capture_output=True)
            out = os.path.join(folder, "reference%d.txt" % size)
            subprocess.run(pinned([sys.executable, __file__, "--reference", path, out], core), check=True)
            with open(out) as f:
                ref = parse(f.read())
            one = run_ours(bench, "stages", path, 1, core)
            many = run_ours(bench, "stages", path, cores)
            end_one = run_ours(bench, "extract", path, 1, core)
            end_many = run_ours(bench, "extract", path, cores)
            ref_total = sum(ref[s] for s in stages)
            print("\n%d^3 voxels (0.5 mm), reference skeleton %d voxels, ours %d" % (size, ref["skeleton_nodes"], one["skeleton_nodes"]))
            print("| stage | reference s | ours 1 core s | ours %d cores s | speed-up 1 core | speed-up %d cores |" % (cores, cores))
            print("|---|---|---|---|---|---|")
            for s in stages:
                print("| %s | %.3f | %.4f | %.4f | %.0fx | %.0fx |" % (s, ref[s], one[s], many[s], ref[s] / max(one[s], 1e-4), ref[s] / max(many[s], 1e-4)))
            print("| end to end | %.3f | %.4f | %.4f | %.0fx | %.0fx |" % (ref_total, end_one["extract"], end_many["extract"], ref_total / max(end_one["extract"], 1e-4), ref_total / max(end_many["extract"], 1e-4)))
            print("| peak memory MB | %.0f | %.0f | %.0f | %.1fx less | |" % (ref["peak_rss_mb"], end_one["peak_rss_mb"], end_many["peak_rss_mb"], ref["peak_rss_mb"] / end_one["peak_rss_mb"]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
