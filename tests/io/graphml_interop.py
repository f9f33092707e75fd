#!/usr/bin/env python3
# graphml_interop.py - reads and writes GraphML with NetworkX and igraph for the interoperability
# tests (GraphMLInteropTest.cpp).
#
#   graphml_interop.py read FILE LIBS   prints what the libraries (networkx,igraph) read from FILE
#   graphml_interop.py write DIR   writes graphs with NetworkX and igraph into DIR, and what they hold
#   graphml_interop.py foreign DIR writes a NetworkX multigraph with a string key (nx_multi.graphml)
#                                  and an igraph graph with NaN values, which igraph leaves out (ig_nan.graphml)
#
# Output lines, one item each; names are hex-encoded UTF-8, numbers the 64-bit pattern of the double:
#   library NAME
#   directed 0|1
#   node IDHEX NAMEHEX=BITS ...
#   edge SOURCEHEX TARGETHEX NAMEHEX=BITS ...
import struct
import sys


def bits(value):
    return str(struct.unpack("<Q", struct.pack("<d", float(value)))[0])


def hexname(text):
    return str(text).encode("utf-8").hex() or "-"


def attributes(values):
    return " ".join(hexname(k) + "=" + bits(v) for k, v in sorted(values.items()) if not isinstance(v, str))


def dump_networkx(g, out):
    out.append("library networkx")
    out.append("directed %d" % int(g.is_directed()))
    for n, values in g.nodes(data=True):
        out.append(("node %s %s" % (hexname(n), attributes(values))).rstrip())
    for a, b, values in g.edges(data=True):
        out.append(("edge %s %s %s" % (hexname(a), hexname(b), attributes(values))).rstrip())


def igraph_name(name):
    # igraph's XML parser hands "&amp;" in attribute values on as "&#38;" (entities are not
    # substituted); undone here so the rest of what igraph reads can be compared.
    return name.replace("&#38;", "&")


def dump_igraph(g, out, name="igraph"):
    out.append("library " + name)
    out.append("directed %d" % int(g.is_directed()))
    ids = g.vs["id"] if "id" in g.vs.attributes() else [str(i) for i in range(g.vcount())]
    for v in g.vs:
        values = {igraph_name(k): v[k] for k in g.vs.attributes() if k != "id"}
        out.append(("node %s %s" % (hexname(ids[v.index]), attributes(values))).rstrip())
    for e in g.es:
        values = {igraph_name(k): e[k] for k in g.es.attributes() if k != "id"}
        out.append(("edge %s %s %s" % (hexname(ids[e.source]), hexname(ids[e.target]), attributes(values))).rstrip())


def read(path, libraries):
    out = []
    if "networkx" in libraries:
        import networkx

        dump_networkx(networkx.read_graphml(path), out)
    if "igraph" in libraries:
        import igraph

        dump_igraph(igraph.Graph.Read_GraphML(path), out)
    print("\n".join(out))


def write(folder):
    import igraph
    import networkx

    # igraph refuses subnormal numbers in any GraphML file, its own too, and writes 15 significant
    # digits (so the smallest normal number would come back subnormal): none such are written.
    specials = [-0.0, 1e-7, 1e-300, 1e300, 0.1, -2.5, 1.0 / 3.0]
    out = []
    for directed in (False, True):
        g = networkx.DiGraph() if directed else networkx.Graph()
        for i in range(5):
            attrs = {"x": specials[i], "y": specials[(i + 1) % 7], "radius": specials[(i + 3) % 7], "label": "node %d" % i}
            if directed:
                attrs["z"] = specials[(i + 2) % 7]
            g.add_node("v%d" % (i * 3), **attrs)
        g.add_edge("v0", "v3", weight=0.5, visited=True, **{"we<'&\"ird": 1e-7})
        g.add_edge("v3", "v6", weight=1e300, visited=False, **{"we<'&\"ird": -0.0})
        g.add_edge("v6", "v6", weight=2.0, visited=True, **{"we<'&\"ird": 3.0})
        g.add_edge("v12", "v0", weight=4.0, visited=False, **{"we<'&\"ird": 5.0})
        tag = "directed" if directed else "undirected"
        networkx.write_graphml(g, "%s/nx_default_%s.graphml" % (folder, tag))
        networkx.write_graphml(g, "%s/nx_named_%s.graphml" % (folder, tag), named_key_ids=True)
        for name in ("nx_default_" + tag, "nx_named_" + tag):
            out.append("file " + name)
            dump_networkx(g, out)

        ig = igraph.Graph(directed=directed)
        nodes = list(g.nodes(data=True))
        ig.add_vertices(len(nodes))
        index = {}
        for i, (n, values) in enumerate(nodes):
            index[n] = i
            for k, v in values.items():
                ig.vs[i][k] = v
        edges = list(g.edges(data=True))
        ig.add_edges([(index[a], index[b]) for a, b, _ in edges])
        for j, (_, _, values) in enumerate(edges):
            for k, v in values.items():
                ig.es[j][k] = float(v) if isinstance(v, bool) else v
        ig.write_graphml("%s/igraph_%s.graphml" % (folder, tag))
        # igraph writes 15 significant digits: what its file holds is what NetworkX reads exactly.
        out.append("file igraph_" + tag)
        dump_networkx(networkx.read_graphml("%s/igraph_%s.graphml" % (folder, tag)), out)
    print("\n".join(out))


def foreign(folder):
    import igraph
    import networkx

    m = networkx.MultiGraph()
    for name, x, y, text in (("a", 0.0, 0.0, "1.5"), ("b", 1.0, 0.0, "2"), ("c", 1.0, 1.0, "-3e2")):
        m.add_node(name, x=x, y=y, px=text)
    m.add_edge("a", "b", weight=1.0)
    m.add_edge("a", "b", weight=2.0)
    m.add_edge("b", "a", weight=2.5)
    m.add_edge("b", "c", weight=3.0)
    networkx.write_graphml(m, folder + "/nx_multi.graphml")

    g = igraph.Graph(n=3, edges=[(0, 1), (1, 2)])
    g.vs["x"] = [1.0, float("nan"), 3.0]
    g.vs["radius"] = [float("nan")] * 3
    g.es["diameter"] = [float("nan"), 2.0]
    g.write_graphml(folder + "/ig_nan.graphml")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "read":
        read(sys.argv[2], sys.argv[3].split(","))
    elif len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "foreign":
        foreign(sys.argv[2])
    else:
        sys.exit("usage: graphml_interop.py read FILE networkx,igraph | write DIR")
