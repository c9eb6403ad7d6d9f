// The common-tree engine: an include-first depth-first search over the edges in
// list order, like the generator's, on both graphs at once.
#include "trees/commontrees.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "analysis/edgelist.h"
#include "input/network_tables.h"
#include "trees/nexttree.h"
#include "trees/reachgraph.h"

namespace {

// A forest with union by size and no path compression, undone by popping.
// For the sign it also knows each part's smallest node and the set of the
// other nodes of all parts (see treesign below).
struct forest {
    std::array<int, nodecap + 1> parent;
    std::array<int, nodecap + 1> size;
    std::array<int, nodecap + 1> smallest;  // at a root: the smallest node of its part
    std::array<int, nodecap + 1> absorbed;  // roots joined, last first
    std::array<int, nodecap + 1> oldsmallest;
    std::uint64_t inner = 0;  // nodes other than the smallest of their part, edge 1's extra node aside
    int unions = 0;

    void reset(int nodes) {
        for (int n = 1; n <= nodes; ++n) {
            parent[n] = n;
            size[n] = 1;
            smallest[n] = n;
        }
        inner = 0;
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
        oldsmallest[unions] = smallest[a];
        smallest[a] = std::min(smallest[a], smallest[b]);
        absorbed[unions++] = b;
    }
    void undo() {
        int b = absorbed[--unions];
        int a = parent[b];
        size[a] -= size[b];
        smallest[a] = oldsmallest[unions];
        parent[b] = b;
    }
};

// The sign of a common tree is the product of the determinants of both
// graphs' incidence matrices of the tree without edge 1: a row per node 2..N
// in ascending order, a column per tree edge in ascending order, +1 where the
// node is the edge's second end and -1 where it is the first. (The walks from
// node 1 pick the one nonzero term of each determinant; the parity of the
// permutation between them is the product of the two permutation signs.)
//
// The search takes the edges in ascending order, so each tree edge e is a new
// last column. Let e join the part with smallest node r1 and the part with
// smallest node r2 > r1; r2 becomes a new row. Adding the rows of r2's part to
// r2's row clears it but in column e, where it holds the entry of e's end w in
// that part. Expanding along that row multiplies the determinant by that entry
// and by (-1)^(row position + column position): the forest's determinant grows
// one step at a time, and over a spanning tree it is the whole one.
int stepsign(const forest& g, int ra, int rb, int columns) {
    int sa = g.smallest[ra], sb = g.smallest[rb];
    int r2 = std::max(sa, sb);
    int entry = sa > sb ? -1 : 1;  // w is the first end when its part holds r2
    int rowsbefore = __builtin_popcountll(g.inner & (nodebit(r2) - 1));
    return (rowsbefore + columns) % 2 == 0 ? entry : -entry;
}

void addinner(forest& g, int ra, int rb) { g.inner |= nodebit(std::max(g.smallest[ra], g.smallest[rb])); }

forest igraph, vgraph;
std::array<bool, edgecap + 1> intree{};
int (*deliverer)(int) = nullptr;
int delivered = 0;
int runningsign = 1;  // the determinants' product over the tree edges so far
int columns = 0;      // tree edges so far, edge 1 aside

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
        return deliverer(runningsign);
    }
    if (e > edges) return 0;
    int ia = igraph.root(i_d1[e]), ib = igraph.root(i_d2[e]);
    int va = vgraph.root(v_d1[e]), vb = vgraph.root(v_d2[e]);
    bool forced = (dmap[e] & forcedbits) != 0;
    if (ia != ib && va != vb) {
        int oldsign = runningsign;
        std::uint64_t oldi = igraph.inner, oldv = vgraph.inner;
        if (e != 1) {
            runningsign *= stepsign(igraph, ia, ib, columns) * stepsign(vgraph, va, vb, columns);
            addinner(igraph, ia, ib);
            addinner(vgraph, va, vb);
            ++columns;
        }
        igraph.unite(ia, ib);
        vgraph.unite(va, vb);
        intree[e] = true;
        int result = search(e + 1);
        intree[e] = false;
        igraph.undo();
        vgraph.undo();
        if (e != 1) {
            --columns;
            igraph.inner = oldi;
            vgraph.inner = oldv;
            runningsign = oldsign;
        }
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

int enumeratecommontrees(int (*deliver)(int)) {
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
    runningsign = 1;
    columns = 0;
#ifdef QUELORN_STEP_CAP
    steps = 0;
#endif
    return search(1);
}
