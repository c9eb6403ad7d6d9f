#include "trees/reachgraph.h"

namespace {
std::uint64_t bit(int n) { return std::uint64_t{1} << n; }
}  // namespace

void buildreach(reachgraph& g, const edgetable& end1, const edgetable& end2) {
    g.end1 = &end1;
    g.end2 = &end2;
    for (int n = 0; n <= minty_nodes; ++n) {
        g.neighbours[n] = 0;
        for (int m = 0; m <= minty_nodes; ++m) g.multiplicity[n][m] = 0;
    }
    for (int e = 1; e <= edges; ++e) keepedge(g, e);
}

void dropedge(reachgraph& g, int e) {
    int a = (*g.end1)[e], b = (*g.end2)[e];
    if (a == b) return;
    if (--g.multiplicity[a][b] == 0) {
        g.neighbours[a] &= ~bit(b);
        g.neighbours[b] &= ~bit(a);
    }
    g.multiplicity[b][a] = g.multiplicity[a][b];
}

void keepedge(reachgraph& g, int e) {
    int a = (*g.end1)[e], b = (*g.end2)[e];
    if (a == b) return;
    if (g.multiplicity[a][b]++ == 0) {
        g.neighbours[a] |= bit(b);
        g.neighbours[b] |= bit(a);
    }
    g.multiplicity[b][a] = g.multiplicity[a][b];
}

namespace {
// Breadth first from a, a whole layer of nodes per round, until a node of
// target is reached; the nodes reached.
std::uint64_t reach(const reachgraph& g, int a, std::uint64_t target) {
    std::uint64_t reached = bit(a), layer = bit(a);
    while (layer != 0 && (reached & target) == 0) {
        std::uint64_t next = 0;
        for (std::uint64_t rest = layer; rest != 0; rest &= rest - 1) next |= g.neighbours[__builtin_ctzll(rest)];
        layer = next & ~reached;
        reached |= layer;
    }
    return reached;
}
}  // namespace

bool joined(const reachgraph& g, int a, int b) { return (reach(g, a, bit(b)) & bit(b)) != 0; }

bool connected(const reachgraph& g) {
    std::uint64_t all = ((std::uint64_t{1} << minty_nodes) - 1) << 1;  // nodes 1..minty_nodes
    return (reach(g, 1, 0) & all) == all;
}
