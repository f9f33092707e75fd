#!/usr/bin/python3
"""The graph's node store beside Boost Graph and igraph, on one core, in one run.

Runs StoreComparison (our store and Boost's adjacency_list on the same random trees, the partition
and Boost's connected components on a random geometric graph) and igraph on the same inputs, each
several times, and prints the median time of each (other work shares the machine) with the ratios
the store is held to. Each store builds in a fresh process of its own, in turn; the warm rows repeat
one build in a process of its own, as a long session does. The alternating row builds ours and
Boost's in turn in one process: each then inherits the heap the other gave back, so it shows the
pairing rather than the store and is not held to the goal. Copies are held to igraph's, the memory a
geometric graph holds to Boost's. Boost keeps the edge weight as property<edge_weight_t, double>,
its fast layout.

Usage: store_compare.py BUILD_DIR [--sizes 10000,100000,1000000] [--repeat 3] [--cpu 0]
                        [--stores tervanix,boost,...] [--memory-edges 10000000]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import igraph
import numpy


def run(program, args, cpu):
    out = subprocess.run(["taskset", "-c", str(cpu), program] + args, check=True, capture_output=True, text=True).stdout
    return {line.split()[0]: float(line.split()[2]) for line in out.splitlines() if line.strip()}


def igraph_tree(path, n):
    edges = numpy.fromfile(path, dtype=numpy.uint32).reshape(-1, 2)
    diameters = numpy.random.default_rng(1).uniform(0.5, 3.0, len(edges))
    start = time.perf_counter()
    g = igraph.Graph(n=n, edges=edges, directed=False)
    g.es["diameter"] = diameters
    build = time.perf_counter() - start
    start = time.perf_counter()
    total = sum(e["diameter"] for e in g.es)
    visit = time.perf_counter() - start
    start = time.perf_counter()
    order = g.bfs(0)[0]
    walk = time.perf_counter() - start
    start = time.perf_counter()
    copy = g.copy()
    copied = time.perf_counter() - start
    assert len(order) == n and total > 0 and copy.ecount() == n - 1
    return {"build_igraph": build, "edges_igraph": visit, "walk_igraph": walk, "copy_igraph": copied}


def igraph_partition(path):
    edges = numpy.fromfile(path, dtype=numpy.uint32).reshape(-1, 2)
    n = int(edges.max()) + 1
    g = igraph.Graph(n=n, edges=edges, directed=False)
    start = time.perf_counter()
    parts = g.connected_components().subgraphs()
    return {"partition_igraph": time.perf_counter() - start, "components": len(parts)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--edges", type=int, default=1000000, help="edges of the geometric graph")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cpu", type=int, default=0)
    parser.add_argument("--stores", default="tervanix,boost,bulk,maps,warm-tervanix,warm-boost,alternating",
                        help="tree runs; tervanix and boost are always run")
    parser.add_argument("--memory-edges", type=int, default=10000000, help="edges of the geometric graph whose memory is compared")
    args = parser.parse_args()
    program = os.path.join(args.build_dir, "bench", "StoreComparison")
    os.sched_setaffinity(0, {args.cpu})

    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "edges.bin")
        for n in [int(s) for s in args.sizes.split(",")]:
            rows = {}
            stores = ["tervanix", "boost"] + [s for s in args.stores.split(",") if s not in ("tervanix", "boost")]
            for repeat in range(args.repeat):
                # The order turns with each repeat, so no store always follows the same one.
                turn = stores[repeat % len(stores):] + stores[:repeat % len(stores)]
                results_of_repeat = [run(program, ["tree", str(n), store, path], args.cpu) for store in turn]
                results_of_repeat.append(igraph_tree(path, n))
                for key, value in [item for r in results_of_repeat for item in r.items()]:
                    rows.setdefault(key, []).append(value)
            results[n] = {key: statistics.median(values) for key, values in rows.items()}
        rows = {}
        for _ in range(args.repeat):
            for key, value in list(run(program, ["partition", str(args.edges), path], args.cpu).items()) + list(igraph_partition(path).items()):
                rows.setdefault(key, []).append(value)
        partition = {key: statistics.median(values) for key, values in rows.items()}
        rows = {}
        for repeat in range(args.repeat):
            for store in (["tervanix", "boost"] if repeat % 2 == 0 else ["boost", "tervanix"]):
                for key, value in run(program, ["memory", str(args.memory_edges), store], args.cpu).items():
                    rows.setdefault(key, []).append(value)
        memory = {key: statistics.median(values) for key, values in rows.items()}

    print(f"{'nodes':>9} {'operation':<10} {'Tervanix s':>11} {'Boost s':>9} {'igraph s':>9} {'x Boost':>8} {'goal':>6} {'us/node':>8}")
    goals = {"build": 2.0, "walk": 3.0, "edges": 5.0, "copy": 2.0}
    failed = []
    for n, r in results.items():
        for op in ("build", "edges", "walk", "copy"):
            ours, boost, ig = r[f"{op}_tervanix"], r[f"{op}_boost"], r[f"{op}_igraph"]
            # A copy is held to igraph's, everything else to Boost's.
            ratio = ours / ig if op == "copy" else ours / boost
            label = "x igraph" if op == "copy" else ""
            print(f"{n:>9} {op:<10} {ours:>11.4f} {boost:>9.4f} {ig:>9.4f} {ratio:>8.2f} {goals[op]:>6.1f} {1e6 * ours / n:>8.3f} {label}")
            if op == "edges":
                if "edgesagain_tervanix" in r:
                    again = r["edgesagain_tervanix"]
                    print(f"{n:>9} {'edges again':<10} {again:>11.4f} {'':>9} {'':>9} {again / boost:>8.2f} {'':>6} {1e6 * again / n:>8.3f}")
                on_copy = r["edgescopy_tervanix"]
                print(f"{n:>9} {'edges copy':<10} {on_copy:>11.4f} {'':>9} {'':>9} {on_copy / boost:>8.2f} {'':>6} {1e6 * on_copy / n:>8.3f}")
            if op == "copy":
                if ratio > goals[op]:
                    failed.append(f"copy at {n} nodes: {ratio:.2f} x igraph, goal {goals[op]}")
                held, held_boost = r["held_tervanix"], r["held_boost"]
                print(f"{n:>9} {'held MB':<10} {held / 1e6:>11.1f} {held_boost / 1e6:>9.1f} {'':>9} {held / held_boost:>8.2f} {'':>6} {held / n:>8.1f} bytes/node")
                continue
            if op == "build" and "build_bulk" in r:
                bulk = r["build_bulk"]
                print(f"{n:>9} {'bulk':<10} {bulk:>11.4f} {'':>9} {'':>9} {bulk / boost:>8.2f} {goals[op]:>6.1f} {1e6 * bulk / n:>8.3f}")
            if op == "build" and "build_maps" in r:
                floor = r["build_maps"]
                print(f"{n:>9} {'maps only':<10} {floor:>11.4f} {'':>9} {'':>9} {floor / boost:>8.2f} {'':>6} {1e6 * floor / n:>8.3f}")
            if (n == max(results) or (op == "edges" and n >= 1000000)) and ratio > goals[op]:
                failed.append(f"{op} at {n} nodes: {ratio:.2f} x Boost, goal {goals[op]}")
            if op == "build" and "build_tervanix_warm" in r:
                warm, warm_boost = r["build_tervanix_warm"], r["build_boost_warm"]
                print(f"{n:>9} {'build warm':<10} {warm:>11.4f} {warm_boost:>9.4f} {'':>9} {warm / warm_boost:>8.2f} {goals[op]:>6.1f} {1e6 * warm / n:>8.3f}")
                if n == max(results) and warm / warm_boost > goals[op]:
                    failed.append(f"build in a warm process at {n} nodes: {warm / warm_boost:.2f} x Boost, goal {goals[op]}")
            if op == "build" and "build_tervanix_alternating" in r:
                ours_alt, boost_alt = r["build_tervanix_alternating"], r["build_boost_alternating"]
                print(f"{n:>9} {'alternated':<10} {ours_alt:>11.4f} {boost_alt:>9.4f} {'':>9} {ours_alt / boost_alt:>8.2f} {'':>6} {1e6 * ours_alt / n:>8.3f}")
    sizes = sorted(results)
    if len(sizes) > 1:
        # The goal compares the largest size with 10^5 nodes (or the smallest size run).
        low = 100000 if 100000 in results and sizes[-1] > 100000 else sizes[0]
        high = sizes[-1]
        for op in ("build", "walk"):
            growth = {lib: (results[high][f"{op}_{lib}"] / high) / (results[low][f"{op}_{lib}"] / low) for lib in ("tervanix", "boost")}
            print(f"cost per node of {op}, {high} / {low} nodes: {growth['tervanix']:.2f} (Boost {growth['boost']:.2f}; goal 2)")
            if high >= 100 * low and growth["tervanix"] > 2.0:
                failed.append(f"cost per node of {op} grows {growth['tervanix']:.2f} x from {low} to {high} nodes, goal 2")
        if "build_tervanix_warm" in results[low] and "build_tervanix_warm" in results[high]:
            growth = {lib: (results[high][f"build_{lib}_warm"] / high) / (results[low][f"build_{lib}_warm"] / low) for lib in ("tervanix", "boost")}
            print(f"cost per node of build warm, {high} / {low} nodes: {growth['tervanix']:.2f} (Boost {growth['boost']:.2f}; goal 2)")
            if high >= 100 * low and growth["tervanix"] > 2.0:
                failed.append(f"cost per node of build warm grows {growth['tervanix']:.2f} x from {low} to {high} nodes, goal 2")
    ratio = partition["partition_tervanix"] / partition["partition_igraph"]
    print(f"partition of {args.edges} edges: Tervanix {partition['partition_tervanix']:.3f} s, igraph {partition['partition_igraph']:.3f} s "
          f"({ratio:.2f} x, goal 2), Boost components alone {partition['components_boost']:.3f} s")
    if ratio > 2.0:
        failed.append(f"partition: {ratio:.2f} x igraph, goal 2")
    m = args.memory_edges
    for what in ("held", "peak"):
        ours, boost = memory[f"{what}_tervanix"], memory[f"{what}_boost"]
        print(f"geometric graph of {m} edges, {what} memory: Tervanix {ours / 1e6:.0f} MB, Boost {boost / 1e6:.0f} MB ({ours / max(boost, 1.0):.2f} x, goal 2)")
        if what == "peak" and boost > 0 and ours / boost > 2.0:
            failed.append(f"peak memory of a {m}-edge graph: {ours / boost:.2f} x Boost, goal 2")
    for line in failed:
        print("above goal:", line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
