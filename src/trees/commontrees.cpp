// The common-tree engine: an include-first depth-first search over the edges in
// list order, like the generator's, on both graphs at once.
#include "trees/commontrees.h"

#include <array>

#include "analysis/edgelist.h"
#include "input/network_tables.h"
#include "trees/nexttree.h"
#include "trees/reachgraph.h"

namespace {


// A forest with union by size and no path compression, undone by popping.
struct forest {
    std::array<int, nodecap + 1> parent;
    std::array<int, nodecap + 1> size;
    std::array<int, nodecap + 1> absorbed;  // roots joined, last first
    int unions = 0;

    void reset(int nodes) {
        for (int n = 1; n <= nodes; ++n) {
            parent[n] = n;
            size[n] = 1;
        }
        unions = 0;
    }
    int root(int n) const {
        while (parent[n] != n) n = parent[n];
        return n;
    }
    void unite(int a, int b) {
        if (size[a] < size[b]) std::swap(a, b);
        parent[b] = a;
        size[a] += size[b];
        absorbed[unions++] = b;
    }
    void undo() {
        int b = absorbed[--unions];
        size[parent[b]] -= size[b];
        parent[b] = b;
    }
};

forest igraph, vgraph;
std::array<bool, edgecap + 1> intree{};
int (*deliverer)() = nullptr;
int delivered = 0;

#ifdef QUELORN_STEP_CAP
long steps = 0;
#endif

reachgraph ireach, vreach;

// The generator's filters on a complete tree: every nullor and exactly the port
// edges the form asks for (the v-graph is spanned by construction).
bool accepted() {
    int count = 0, formbits = 0, nullors = 0;
    for (int e = 2; e <= edges; ++e) {
        if (!intree[e]) continue;
        treeedges[++count] = e;
        formbits |= dmap[e];
        if (dmap[e] & 1) ++nullors;
    }
    return nullors >= opampcnt && (formbits & 6) == form;
}

int search(int e) {
#ifdef QUELORN_STEP_CAP
    if (++steps > QUELORN_STEP_CAP) return 0;
#endif
    if (igraph.unions == minty_nodes - 1) {
        if (!accepted()) return 0;
        ++delivered;
        rawtrees = delivered;
        return deliverer();
    }
    if (e > edges) return 0;
    int ia = igraph.root(i_d1[e]), ib = igraph.root(i_d2[e]);
    int va = vgraph.root(v_d1[e]), vb = vgraph.root(v_d2[e]);
    bool forced = (dmap[e] & forcedbits) != 0;
    if (ia != ib && va != vb) {
        igraph.unite(ia, ib);
        vgraph.unite(va, vb);
        intree[e] = true;
        int result = search(e + 1);
        intree[e] = false;
        igraph.undo();
        vgraph.undo();
        if (result != 0) return result;
    }
    if (forced) return 0;
    // Every branch kept has connected graphs of the edges not excluded, so
    // without e a graph stays connected exactly when the ends of e still reach
    // each other; where its forest joins them already, they do.
    dropedge(ireach, e);
    dropedge(vreach, e);
    int result = 0;
    if ((ia == ib || joined(ireach, i_d1[e], i_d2[e])) && (va == vb || joined(vreach, v_d1[e], v_d2[e])))
        result = search(e + 1);
    keepedge(ireach, e);
    keepedge(vreach, e);
    return result;
}

}  // namespace

int enumeratecommontrees(int (*deliver)()) {
    rawtrees = 0;
    delivered = 0;
    // With a single node besides the port element's, the generator never tests
    // the one-edge tree for completeness: it has no tree.
    if (minty_nodes <= 2) return 0;
    buildreach(ireach, i_d1, i_d2);
    buildreach(vreach, v_d1, v_d2);
    if (!connected(ireach) || !connected(vreach)) return 0;
    igraph.reset(minty_nodes);
    vgraph.reset(minty_nodes);
    for (int e = 1; e <= edges; ++e) intree[e] = false;
    deliverer = deliver;
#ifdef QUELORN_STEP_CAP
    steps = 0;
#endif
    return search(1);
}
