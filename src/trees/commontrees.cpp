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
#include "trees/treesign.h"

namespace {

// A set of edges 1..edgecap, a bit each.
struct edgeset {
    std::array<std::uint64_t, 2> w{};

    bool has(int e) const { return (w[e >> 6] >> (e & 63)) & 1; }
    void add(int e) { w[e >> 6] |= std::uint64_t{1} << (e & 63); }
    bool empty() const { return (w[0] | w[1]) == 0; }
    edgeset operator&(const edgeset& o) const { return {{w[0] & o.w[0], w[1] & o.w[1]}}; }
    edgeset operator|(const edgeset& o) const { return {{w[0] | o.w[0], w[1] | o.w[1]}}; }
    edgeset without(const edgeset& o) const { return {{w[0] & ~o.w[0], w[1] & ~o.w[1]}}; }
    // The edges above e.
    static edgeset above(int e) {
        edgeset s;
        ++e;
        if (e < 64) {
            s.w[0] = ~std::uint64_t{0} << e;
            s.w[1] = ~std::uint64_t{0};
        } else if (e < 128) {
            s.w[1] = ~std::uint64_t{0} << (e - 64);
        }
        return s;
    }
    template <typename visit>
    void each(visit f) const {
        for (int k = 0; k < 2; ++k)
            for (std::uint64_t rest = w[k]; rest != 0; rest &= rest - 1) f(64 * k + __builtin_ctzll(rest));
    }
};
static_assert(edgecap < 128, "an edge set is two 64-bit words");

// A forest with union by size and no path compression, undone by popping.
// For the sign it also knows each part's smallest node and the set of the
// other nodes of all parts (see treesign.h).
struct forest {
    std::array<int, nodecap + 1> parent;
    std::array<int, nodecap + 1> size;
    std::array<int, nodecap + 1> smallest;  // at a root: the smallest node of its part
    std::array<int, nodecap + 1> absorbed;  // roots joined, last first
    std::array<int, nodecap + 1> oldsmallest;
    std::uint64_t inner = 0;  // nodes other than the smallest of their part, edge 1's extra node aside
    // At a root: the edges with an end in its part. The edges between two parts
    // are the ones both parts touch.
    std::array<edgeset, nodecap + 1> touching;
    std::array<edgeset, nodecap + 1> oldtouching;
    bool tracking = false;  // touching is kept
    int unions = 0;

    void reset(int nodes, const edgetable& end1, const edgetable& end2) {
        for (int n = 1; n <= nodes; ++n) {
            parent[n] = n;
            size[n] = 1;
            smallest[n] = n;
            touching[n] = edgeset{};
        }
        for (int e = 1; e <= edges; ++e) {
            touching[end1[e]].add(e);
            touching[end2[e]].add(e);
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
        if (tracking) {
            oldtouching[unions] = touching[a];
            touching[a] = touching[a] | touching[b];
        }
        absorbed[unions++] = b;
    }
    void undo() {
        int b = absorbed[--unions];
        int a = parent[b];
        size[a] -= size[b];
        smallest[a] = oldsmallest[unions];
        if (tracking) touching[a] = oldtouching[unions];
        parent[b] = b;
    }
};

// The factor of a tree edge from part ra to part rb of forest g (see treesign.h).
int edgefactor(const forest& g, int ra, int rb, int columns) {
    return stepsign(g.smallest[ra], g.smallest[rb], g.inner, columns);
}

void addinner(forest& g, int ra, int rb) { g.inner |= nodebit(std::max(g.smallest[ra], g.smallest[rb])); }

forest igraph, vgraph;
// The tree edges other than edge 1 so far, ascending, in treeedges from index
// 1, with the nullors and the port edges of each kind among them.
int treecount = 0;
int treenullors = 0;
std::array<int, 2> treeports{};
int (*deliverer)(int) = nullptr;
int delivered = 0;
int runningsign = 1;  // the determinants' product over the tree edges so far
int columns = 0;      // tree edges so far, edge 1 aside

#ifdef QUELORN_STEP_CAP
long steps = 0;
#endif

reachgraph ireach, vreach;
edgeset dead;          // edges that close a cycle in a forest: out of both graphs
edgeset forcededges;  // nullor and port edges, which every tree holds

// The generator's filters on a complete tree: every nullor and exactly the port
// edges the form asks for (the v-graph is spanned by construction).
bool accepted() {
    int formbits = (treeports[0] > 0 ? 2 : 0) | (treeports[1] > 0 ? 4 : 0);
    return treenullors >= opampcnt && formbits == form;
}

// Edge e enters the list of tree edges (add 1) or leaves it (add -1).
void count(int e, int add) {
    if (dmap[e] & 1) treenullors += add;
    if (dmap[e] & 2) treeports[0] += add;
    if (dmap[e] & 4) treeports[1] += add;
}

int search(int e);

// Drops the dying edges from both graphs: they close a cycle in the i-forest
// (idying) or in the v-forest (vdying), so they can no longer enter the tree.
// Where a forest joins the ends of an edge, that graph stays connected
// without it; in the other graph its ends must still reach each other. False
// when a graph would fall apart.
bool dropdead(const edgeset& idying, const edgeset& vdying) {
    (idying | vdying).each([](int f) {
        dropedge(ireach, f);
        dropedge(vreach, f);
    });
    bool spans = true;
    idying.without(vdying).each([&spans](int f) {
        if (spans && vgraph.root(v_d1[f]) != vgraph.root(v_d2[f])) spans = joined(vreach, v_d1[f], v_d2[f]);
    });
    vdying.without(idying).each([&spans](int f) {
        if (spans && igraph.root(i_d1[f]) != igraph.root(i_d2[f])) spans = joined(ireach, i_d1[f], i_d2[f]);
    });
    return spans;
}

void keepdead(const edgeset& dying) {
    dying.each([](int f) {
        keepedge(ireach, f);
        keepedge(vreach, f);
    });
}

// The branch with e in the tree. Edges that join the same two parts as e in
// either graph die with it; a nullor or port edge among them ends the branch.
int include(int e, int ia, int ib, int va, int vb) {
    edgeset idying, vdying;
    if (igraph.tracking) {
        edgeset live = edgeset::above(e).without(dead);
        idying = igraph.touching[ia] & igraph.touching[ib] & live;
        vdying = vgraph.touching[va] & vgraph.touching[vb] & live;
    }
    edgeset dying = idying | vdying;
    if (!(dying & forcededges).empty()) return 0;
    int oldsign = runningsign;
    std::uint64_t oldi = igraph.inner, oldv = vgraph.inner;
    // With the same ends in both graphs the determinants are equal: the sign is +1.
    bool signstep = igraph.tracking && e != 1;
    if (signstep) {
        runningsign *= edgefactor(igraph, ia, ib, columns) * edgefactor(vgraph, va, vb, columns);
        addinner(igraph, ia, ib);
        addinner(vgraph, va, vb);
        ++columns;
    }
    igraph.unite(ia, ib);
    vgraph.unite(va, vb);
    bool spans = true;
    if (!dying.empty()) {
        dead = dead | dying;
        spans = dropdead(idying, vdying);
    }
    int result = 0;
    if (spans) {
        if (e != 1) {
            treeedges[++treecount] = e;
            count(e, 1);
        }
        result = search(e + 1);
        if (e != 1) {
            --treecount;
            count(e, -1);
        }
    }
    if (!dying.empty()) {
        keepdead(dying);
        dead = dead.without(dying);
    }
    igraph.undo();
    vgraph.undo();
    if (signstep) {
        --columns;
        igraph.inner = oldi;
        vgraph.inner = oldv;
        runningsign = oldsign;
    }
    return result;
}

// Every branch kept has connected graphs of the edges neither excluded nor
// dead, and e is one of them: without it a graph stays connected exactly
// when the ends of e still reach each other, as they do where its forest
// joins them already (ijoined, vjoined).
int exclude(int e, bool ijoined, bool vjoined) {
    dropedge(ireach, e);
    dropedge(vreach, e);
    int result = 0;
    if ((ijoined || joined(ireach, i_d1[e], i_d2[e])) && (vjoined || joined(vreach, v_d1[e], v_d2[e])))
        result = search(e + 1);
    keepedge(ireach, e);
    keepedge(vreach, e);
    return result;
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
    // A dead edge is out of both graphs already.
    if (dead.has(e)) return search(e + 1);
    int ia = igraph.root(i_d1[e]), ib = igraph.root(i_d2[e]);
    int va = vgraph.root(v_d1[e]), vb = vgraph.root(v_d2[e]);
    // Where dead edges are not tracked, e may close a cycle.
    if (ia != ib && va != vb) {
        int result = include(e, ia, ib, va, vb);
        if (result != 0) return result;
    }
    if (dmap[e] & forcedbits) return 0;
    return exclude(e, ia == ib, va == vb);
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
    igraph.reset(minty_nodes, i_d1, i_d2);
    vgraph.reset(minty_nodes, v_d1, v_d2);
    // A self-loop in either graph is dead from the start.
    dead = forcededges = edgeset{};
    for (int e = 1; e <= edges; ++e) {
        if (dmap[e] & forcedbits) forcededges.add(e);
        if (i_d1[e] == i_d2[e] || v_d1[e] == v_d2[e]) dead.add(e);
    }
    if (!(dead & forcededges).empty()) return 0;
    // With the same ends in both graphs, an edge that dies in one forest dies in
    // the other, and the search has no dead ends to find early.
    igraph.tracking = vgraph.tracking = graphsdiffer();
    dead.each([](int f) {
        dropedge(ireach, f);
        dropedge(vreach, f);
    });
    if (!connected(ireach) || !connected(vreach)) return 0;
    treecount = treenullors = 0;
    treeports.fill(0);
    deliverer = deliver;
    runningsign = 1;
    columns = 0;
#ifdef QUELORN_STEP_CAP
    steps = 0;
#endif
    return search(1);
}
