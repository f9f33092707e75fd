#!/usr/bin/env python3
# graphml_compare.py - writes and reads the same GraphML graph (N nodes, N edges, two edge
# features) with this system (GraphIoBench), igraph and NetworkX, each case in a process of its
# own, and prints wall time and peak resident memory; then reads the two growth cases (many node
# keys over many empty nodes, many key declarations) at three sizes each.
#
#   bench/graphml_compare.py BUILD_DIR [WORK_DIR] [--before OLD_GRAPHIOBENCH] [--nodes 100000,500000]
#
# --nodes lists the node counts (the edge count equals it: 100000 is 2*10^5 elements). With
# --before, the same cases also run with an older GraphIoBench binary, for a before/after table.
# Times: this system's are Google Benchmark's mean of 3 iterations (1 for the growth cases);
# igraph's and NetworkX's the best of 3. Peak memory is the process's maximum resident set (it
# includes the interpreter or program and the graph in memory).
#
# Figures (shared 8-core machine under load; read time ms / peak MiB):
#   2*10^5 elements: 705 / 69, before 929 / 341, igraph 497 / 146, NetworkX 9123 / 729
#   10^6 elements:   3412 / 267, before 4745 / 1647, igraph 3635 / 476, NetworkX 48469 / 3454
#   4000 node keys over 40000 empty nodes: 33 / 24, before 1334 / 1258
#   80000 key declarations: 379 / 45, before 6508 / 64
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time

PY_CASE = r'''
import random, sys, time
nodes, edges, path, library, action = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
def data():
    r = random.Random(42)
    pos = [(r.uniform(0, 512), r.uniform(0, 512), r.uniform(0, 512)) for _ in range(nodes)]
    ends = [(r.randint(0, i - 1), i) for i in range(1, nodes)] + [(0, nodes - 1)]
    feats = [(r.uniform(0.1, 10), r.uniform(0.1, 10)) for _ in range(edges)]
    return pos, ends, feats
best = None
for _ in range(3):
    if library == "igraph":
        import igraph
        if action == "write":
            pos, ends, feats = data()
            g = igraph.Graph(n=nodes, edges=ends)
            g.vs["x"] = [p[0] for p in pos]; g.vs["y"] = [p[1] for p in pos]; g.vs["z"] = [p[2] for p in pos]
            g.es["diameter"] = [f[0] for f in feats]; g.es["length"] = [f[1] for f in feats]
            t = time.perf_counter(); g.write_graphml(path + ".igraph.graphml"); t = time.perf_counter() - t
        else:
            t = time.perf_counter(); g = igraph.Graph.Read_GraphML(path); t = time.perf_counter() - t
            assert g.ecount() == edges
    else:
        import networkx
        if action == "write":
            pos, ends, feats = data()
            g = networkx.Graph()
            for i, p in enumerate(pos):
                g.add_node(i, x=p[0], y=p[1], z=p[2])
            for (a, b), f in zip(ends, feats):
                g.add_edge(a, b, diameter=f[0], length=f[1])
            t = time.perf_counter(); networkx.write_graphml(g, path + ".networkx.graphml"); t = time.perf_counter() - t
        else:
            t = time.perf_counter(); g = networkx.read_graphml(path); t = time.perf_counter() - t
            assert g.number_of_edges() == edges
    best = t if best is None else min(best, t)
print(best * 1000.0)
'''


def run(command, env=None):
    """Runs a command; returns its standard output and its peak resident memory in MiB."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out = process.stdout.read().decode()
    err = process.stderr.read().decode()
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), err))
    return out, usage.ru_maxrss / 1024.0


def growth_files(work):
    """The two growth cases at three sizes: (name, path, size in bytes)."""
    files = []
    for keys, nodes in ((1000, 10000), (2000, 20000), (4000, 40000)):
        path = os.path.join(work, "keys%d_nodes%d.graphml" % (keys, nodes))
        with open(path, "w") as f:
            f.write("<graphml>\n")
            for k in range(keys):
                f.write('<key id="k%d" for="node" attr.type="double"/>\n' % k)
            f.write('<graph edgedefault="undirected">\n')
            for n in range(nodes):
                f.write('<node id="n%d"/>\n' % n)
            f.write("</graph></graphml>\n")
        files.append(("%d node keys, %d empty nodes" % (keys, nodes), path))
    for keys in (20000, 40000, 80000):
        path = os.path.join(work, "declarations%d.graphml" % keys)
        with open(path, "w") as f:
            f.write("<graphml>\n")
            for k in range(keys):
                f.write('<key id="k%d" for="node" attr.type="double"/>\n' % k)
            f.write('<graph edgedefault="undirected"><node id="a"/></graph></graphml>\n')
        files.append(("%d key declarations" % keys, path))
    return files


def bench_case(binary, case, env):
    out, peak = run([binary, "--benchmark_filter=BM_%s/" % case, "--benchmark_format=json"], env)
    result = json.loads(out)["benchmarks"][0]
    if result.get("error_occurred"):
        return None, peak
    return result["real_time"], peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work", nargs="?")
    parser.add_argument("--before")
    parser.add_argument("--nodes", default="100000,500000")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "GraphIoBench")
    work = args.work or tempfile.mkdtemp(prefix="tvx-graphml-")
    python = "/usr/bin/python3"
    binaries = [("this system", bench)] + ([("before", args.before)] if args.before else [])

    print("%-12s %-9s %-16s %12s %14s %10s" % ("library", "nodes", "case", "time (ms)", "peak RSS (MiB)", "file (MiB)"))
    for nodes in [int(n) for n in args.nodes.split(",")]:
        folder = os.path.join(work, str(nodes))
        os.makedirs(folder, exist_ok=True)
        env = dict(os.environ, TVX_BENCH_DIR=folder, TVX_BENCH_NODES=str(nodes))
        path = os.path.join(folder, "bench.graphml")
        rows = []
        for label, binary in binaries:
            for case in ("BuildGraphOnly", "GraphMLWrite", "GraphMLRead"):
                ms, peak = bench_case(binary, case, env)
                rows.append((label, case, ms, peak))
        for library in ("igraph", "networkx"):
            _, base = run([python, "-c", "import %s" % library])
            rows.append((library, "import only", 0.0, base))
            for action in ("write", "read"):
                out, peak = run([python, "-c", PY_CASE, str(nodes), str(nodes), path, library, action])
                rows.append((library, "GraphML" + action.capitalize(), float(out.strip()), peak))
        size = os.path.getsize(path) / 1048576.0
        for library, case, ms, peak in rows:
            print("%-12s %-9d %-16s %12s %14.0f %10.1f" % (library, nodes, case, "failed" if ms is None else "%.0f" % ms, peak, size))

    print()
    print("%-12s %-36s %12s %14s %10s" % ("binary", "growth case (read)", "time (ms)", "peak RSS (MiB)", "file (MiB)"))
    for name, path in growth_files(work):
        env = dict(os.environ, TVX_BENCH_FILE=path, TVX_BENCH_NODES="2")
        for label, binary in binaries:
            ms, peak = bench_case(binary, "GraphMLReadFile", env)
            print("%-12s %-36s %12s %14.0f %10.2f" % (label, name, "failed" if ms is None else "%.0f" % ms, peak, os.path.getsize(path) / 1048576.0))


if __name__ == "__main__":
    main()
