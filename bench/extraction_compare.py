"""Centerline extraction of vessel phantoms: this project (bench/ExtractionBench) against the same
stages done with scipy, scikit-image and NetworkX.

Usage: /usr/bin/python3 bench/extraction_compare.py BUILD_DIR [--rounds N] [--threads 1,2,4,8]
                                                    [--phantoms filled,builtin,thin] [--wait-policy P]
                                                    [SIZE ...]
(default: 5 rounds, threads 1 and all cores, every phantom, sizes 256 384, the OpenMP runtime's own
wait policy)

Phantoms (0.5 mm voxels): "filled", a vessel tree that fills its volume as a segmented organ's
vessels do (1-6 mm across, territories of about 10 mm, 2-3 % of the voxels), "builtin", the
host program's small tree (ten vessels with a loop and a separate vessel, 0.6 % of the voxels), and
"thin", that tree an eighth as wide (0.45 to 1.45 mm across at 256^3, its loop narrower than a
voxel), whose vessels under 6 voxels across "tervanix extract" measures once more on split voxels
("Measuring thin vessels").

Reference stages: resample onto 0.45 mm voxels (nearest neighbour), closing with a ball of radius 2,
skeletonize, distance transform in millimetres, graph building (one node per skeleton voxel,
26-neighbour edges), pruning of terminal paths shorter than the largest distance value along them.
Ours: the whole extraction (label image, resampling, closing, skeleton, graph, cleaning: partition,
distance transform and pruning, smoothing), one run per process ("ExtractionBench run").

"tervanix extract" adds what the host program does around the extraction (loading the plug-in,
measuring lengths and diameters, thin vessels on split voxels, writing the GraphML file and printing
its summary); it runs with every thread count, one thread pinned like the reference, and its table
gives its wall time, peak memory and the stages it prints.

Every run is its own process, timed wall to wall (start-up, imports, reading the NIfTI file, the
work), with its peak memory (maximum resident set size of the process). The stage time is the sum of
the stages each side times inside the process. The reference and our one-thread runs are pinned to
one and the same core (taskset); the runs with more threads are not pinned. Each round runs every
configuration once, one after the other, so that a busy machine weighs on all of them alike; the
tables give the median over the rounds. Waiting threads do what the OpenMP runtime does by default,
as for a user (spin a while, then sleep); "--wait-policy passive" makes them sleep at once, which
keeps them off the cores on a machine busy with other work and costs a wake-up at every parallel
region.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def reference(path, out):
    """The reference pipeline in this process; writes "stage seconds" lines and the peak memory."""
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
    closed = label  # the later stages work on the label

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


REFERENCE_STAGES = ["resample", "closing", "skeletonize", "distance_transform", "graph_building", "pruning"]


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


def measured(command, env=None):
    """Runs the command; its stdout and wall seconds."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = process.communicate()
    wall = time.perf_counter() - start
    if process.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), err))
    return out, wall


def timed_process(command, env=None):
    """Stdout, wall seconds and peak MB of one run; the peak as GNU time reports it (RUSAGE_CHILDREN
    would give the largest of all runs so far, not this one's)."""
    fd, report = tempfile.mkstemp()
    os.close(fd)
    try:
        out, wall = measured(["/usr/bin/time", "-f", "%M", "-o", report] + command, env)
        with open(report) as f:
            peak = float(f.read().split()[-1]) / 1024.0
    finally:
        os.remove(report)
    return out, wall, peak


def host_stages(text):
    """The stage times that "tervanix extract" prints under "Time per stage:"."""
    stages, inside = {}, False
    for line in text.splitlines():
        if line.startswith("Time per stage:"):
            inside = True
        elif inside and line.startswith("  ") and line.rstrip().endswith(" s"):
            name, seconds = line.strip()[:-2].rsplit(None, 1)
            stages[name.strip()] = float(seconds)
    return stages


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    args = sys.argv[1:]
    if len(args) >= 3 and args[0] == "--reference":
        reference(args[1], args[2])
        return
    build = args.pop(0) if args and not args[0].startswith("--") else "build"
    rounds, threads, phantoms, sizes = 5, None, ["filled", "builtin", "thin"], []
    policy = {}
    while args:
        a = args.pop(0)
        if a == "--rounds":
            rounds = int(args.pop(0))
        elif a == "--threads":
            threads = [int(t) for t in args.pop(0).split(",")]
        elif a == "--phantoms":
            phantoms = args.pop(0).split(",")
        elif a == "--wait-policy":
            policy = {"OMP_WAIT_POLICY": args.pop(0)}
        else:
            sizes.append(int(a))
    sizes = sizes or [256, 384]
    cores = os.cpu_count() or 1
    threads = threads or sorted({1, cores})
    bench = os.path.join(build, "bench", "ExtractionBench")
    program = os.path.join(build, "host", "tervanix")
    allowed = sorted(os.sched_getaffinity(0))
    core = allowed[-1] if len(allowed) > 1 and shutil.which("taskset") else None
    pin = (lambda c: ["taskset", "-c", str(core)] + c) if core is not None else (lambda c: c)

    print("machine: %d cores, load average %.1f %.1f %.1f at the start; %d rounds, medians; OMP_WAIT_POLICY %s"
          % ((cores,) + os.getloadavg() + (rounds, policy.get("OMP_WAIT_POLICY", os.environ.get("OMP_WAIT_POLICY", "unset")))))
    with tempfile.TemporaryDirectory() as folder:
        for phantom in phantoms:
            for size in sizes:
                path = os.path.join(folder, "%s%d.nii.gz" % (phantom, size))
                written = subprocess.run([bench, "write", str(size), path] + ([phantom] if phantom != "builtin" else []), check=True, capture_output=True, text=True)
                info = parse(written.stdout)
                ref_wall, ref_stages, ref_peak, ref_each = [], [], [], {s: [] for s in REFERENCE_STAGES}
                ours = {t: {"wall": [], "stages": [], "peak": [], "each": {}} for t in threads}
                skeleton_nodes = 0
                host = {t: {"wall": [], "peak": [], "each": {}} for t in threads}
                for _ in range(rounds):
                    out = os.path.join(folder, "reference.txt")
                    _, wall, peak = timed_process(pin(["/usr/bin/python3", os.path.abspath(__file__), "--reference", path, out]))
                    with open(out) as f:
                        ref = parse(f.read())
                    ref_wall.append(wall)
                    ref_peak.append(peak)
                    ref_stages.append(sum(ref[s] for s in REFERENCE_STAGES))
                    for s in REFERENCE_STAGES:
                        ref_each[s].append(ref[s])
                    skeleton_nodes = ref["skeleton_nodes"]
                    for t in threads:
                        env = dict(os.environ, OMP_NUM_THREADS=str(t), **policy)
                        command = [bench, "run", path]
                        text, wall, peak = timed_process(pin(command) if t == 1 else command, env)
                        values = parse(text)
                        r = ours[t]
                        r["wall"].append(wall)
                        r["peak"].append(peak)
                        r["stages"].append(sum(v for k, v in values.items() if k.startswith("stage_")))
                        for k, v in values.items():
                            if k.startswith("stage_"):
                                r["each"].setdefault(k[6:], []).append(v)
                        r["nodes"] = values.get("nodes", 0)
                    for t in threads if os.path.exists(program) else []:
                        env = dict(os.environ, OMP_NUM_THREADS=str(t), **policy)
                        command = [program, "--no-gl", "extract", path, "-o", os.path.join(folder, "graph.graphml")]
                        text, wall, peak = timed_process(pin(command) if t == 1 else command, env)
                        h = host[t]
                        h["wall"].append(wall)
                        h["peak"].append(peak)
                        for stage, seconds in host_stages(text).items():
                            h["each"].setdefault(stage, []).append(seconds)

                print("\n%s phantom, %d^3 voxels of 0.5 mm: %.1f %% object, %d segments, reference skeleton %d voxels, our graph %d nodes"
                      % (phantom, size, 100 * info.get("object_fraction", 0), info.get("segments", 0), skeleton_nodes, ours[threads[0]]["nodes"]))
                print("| | reference (1 core) | " + " | ".join("ours %d thread%s" % (t, "" if t == 1 else "s") for t in threads) + " | ratio 1 thread |")
                print("|---|---|" + "---|" * len(threads) + "---|")
                one = ours[threads[0]]
                for label, key, ref_values in (("wall to wall s", "wall", ref_wall), ("own stages s", "stages", ref_stages), ("peak memory MB", "peak", ref_peak)):
                    cells = " | ".join("%.3f" % median(ours[t][key]) if key != "peak" else "%.0f" % median(ours[t][key]) for t in threads)
                    ratio = median(ref_values) / median(one[key])
                    text = "%.1fx faster" % ratio if key != "peak" else "%.2f of the reference" % (1.0 / ratio)
                    ref_cell = "%.3f" % median(ref_values) if key != "peak" else "%.0f" % median(ref_values)
                    print("| %s | %s | %s | %s |" % (label, ref_cell, cells, text))
                if host[threads[0]]["wall"]:
                    print("| tervanix extract | " + " | ".join("%d thread%s" % (t, "" if t == 1 else "s") for t in threads) + " |")
                    print("|---|" + "---|" * len(threads))
                    print("| wall to wall s | " + " | ".join("%.3f" % median(host[t]["wall"]) for t in threads) + " |")
                    print("| peak memory MB | " + " | ".join("%.0f" % median(host[t]["peak"]) for t in threads) + " |")
                    for stage in host[threads[0]]["each"]:
                        print("| %s s | %s |" % (stage, " | ".join("%.3f" % median(host[t]["each"].get(stage, [])) for t in threads)))
                print("reference stages (median s): " + ", ".join("%s %.3f" % (s, median(ref_each[s])) for s in REFERENCE_STAGES))
                print("| our stage | " + " | ".join("%d thread%s s" % (t, "" if t == 1 else "s") for t in threads) + " | speed-up %d threads |" % threads[-1])
                print("|---|" + "---|" * len(threads) + "---|")
                for stage in one["each"]:
                    cells = " | ".join("%.3f" % median(ours[t]["each"].get(stage, [])) for t in threads)
                    print("| %s | %s | %.2fx |" % (stage, cells, median(one["each"][stage]) / median(ours[threads[-1]]["each"][stage])))
                print("| all stages | %s | %.2fx |" % (" | ".join("%.3f" % median(ours[t]["stages"]) for t in threads), median(one["stages"]) / median(ours[threads[-1]]["stages"])))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
