#!/usr/bin/env python3
# graphml_compare.py - writes and reads the same GraphML graph (200,000 nodes, 200,000 edges, two
# edge features) with this system (GraphIoBench), igraph and NetworkX, each case in a process of
# its own, and prints wall time and peak resident memory.
#
#   bench/graphml_compare.py BUILD_DIR [WORK_DIR]
#
# Times: this system's are Google Benchmark's mean of 3 iterations; igraph's and NetworkX's the best
# of 3. Peak memory is the process's maximum resident set (it includes the interpreter or program
# and the graph in memory).
import json
import os
import random
import subprocess
import sys
import tempfile
import time

NODES = 200000
EDGES = 200000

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


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__ if __doc__ else "usage: graphml_compare.py BUILD_DIR [WORK_DIR]")
    bench = os.path.join(sys.argv[1], "bench", "GraphIoBench")
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="tvx-graphml-")
    env = dict(os.environ, TVX_BENCH_DIR=work)
    path = os.path.join(work, "bench.graphml")
    python = "/usr/bin/python3"

    rows = []
    for case in ("BuildGraphOnly", "GraphMLWrite", "GraphMLRead", "NativeWrite", "NativeRead"):
        out, peak = run([bench, "--benchmark_filter=BM_%s/" % case, "--benchmark_format=json"], env)
        mean = json.loads(out)["benchmarks"][0]["real_time"]
        rows.append(("this system", case, mean, peak))
    for library in ("igraph", "networkx"):
        _, base = run([python, "-c", "import %s" % library])
        rows.append((library, "import only", 0.0, base))
        for action in ("write", "read"):
            out, peak = run([python, "-c", PY_CASE, str(NODES), str(EDGES), path, library, action])
            rows.append((library, "GraphML" + action.capitalize(), float(out.strip()), peak))

    print("%d nodes, %d edges, 2 edge features; files in %s" % (NODES, EDGES, work))
    print("%-12s %-16s %12s %14s" % ("library", "case", "time (ms)", "peak RSS (MiB)"))
    for library, case, ms, peak in rows:
        print("%-12s %-16s %12.0f %14.0f" % (library, case, ms, peak))
    sizes = {name: os.path.getsize(os.path.join(work, name)) for name in os.listdir(work) if name.endswith(".graphml")}
    for name, size in sorted(sizes.items()):
        print("file %-28s %8.1f MiB" % (name, size / 1048576.0))


if __name__ == "__main__":
    main()
