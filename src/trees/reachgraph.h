// The graph of the edges still available to a tree search, kept as one node
// mask of neighbours per node, so that asking whether two nodes still reach
// each other costs one pass over the nodes reached, a word operation each.
// The searches change and ask it at every step: the small operations are
// inline.
#pragma once
#include <array>
#include <cstdint>

#include "analysis/edgelist.h"
#include "input/network_tables.h"

static_assert(nodecap < 64, "a node set is one 64-bit word");

struct reachgraph {
    const edgetable* end1 = nullptr;
    const edgetable* end2 = nullptr;
    std::array<std::uint64_t, nodecap + 1> neighbours{};
    // Available edges between two nodes, counted only where the edge list has
    // more than one: a neighbour bit goes only with the last.
    std::array<bool, edgecap + 1> parallel{};
    std::array<std::array<unsigned char, nodecap + 1>, nodecap + 1> multiplicity{};
};

inline std::uint64_t nodebit(int n) { return std::uint64_t{1} << n; }

// Every edge 1..edges with these ends available. A self-loop joins nothing and
// is left out.
void buildreach(reachgraph& g, const edgetable& end1, const edgetable& end2);
// Do the available edges connect all nodes 1..minty_nodes?
bool connected(const reachgraph& g);

// Edge e leaves the available graph.
inline void dropedge(reachgraph& g, int e) {
    int a = (*g.end1)[e], b = (*g.end2)[e];
    if (a == b) return;
    if (!g.parallel[e] || --g.multiplicity[a][b] == 0) {
        g.neighbours[a] &= ~nodebit(b);
        g.neighbours[b] &= ~nodebit(a);
    }
    if (g.parallel[e]) g.multiplicity[b][a] = g.multiplicity[a][b];
}

// Edge e comes back to the available graph.
inline void keepedge(reachgraph& g, int e) {
    int a = (*g.end1)[e], b = (*g.end2)[e];
    if (a == b) return;
    if (!g.parallel[e] || g.multiplicity[a][b]++ == 0) {
        g.neighbours[a] |= nodebit(b);
        g.neighbours[b] |= nodebit(a);
    }
    if (g.parallel[e]) g.multiplicity[b][a] = g.multiplicity[a][b];
}

// Breadth first from a, a whole layer of nodes per round, until a node of
// target is reached; the nodes reached.
inline std::uint64_t reach(const reachgraph& g, int a, std::uint64_t target) {
    std::uint64_t reached = nodebit(a), layer = nodebit(a);
    while (layer != 0 && (reached & target) == 0) {
        std::uint64_t next = 0;
        for (std::uint64_t rest = layer; rest != 0; rest &= rest - 1) next |= g.neighbours[__builtin_ctzll(rest)];
        layer = next & ~reached;
        reached |= layer;
    }
    return reached;
}

// Breadth first from a and from b by turns, a layer at a time, until the
// nodes reached from both sides meet; la and lb are the first layers.
inline bool meet(const reachgraph& g, int a, int b, std::uint64_t la, std::uint64_t lb) {
    std::uint64_t froma = nodebit(a) | la, fromb = nodebit(b) | lb;
    for (;;) {
        if (froma & fromb) return true;
        if (la == 0 || lb == 0) return false;  // one side has reached all it can
        std::uint64_t next = 0;
        for (std::uint64_t rest = la; rest != 0; rest &= rest - 1) next |= g.neighbours[__builtin_ctzll(rest)];
        la = next & ~froma;
        froma |= la;
        if (froma & fromb) return true;
        if (la == 0) return false;
        next = 0;
        for (std::uint64_t rest = lb; rest != 0; rest &= rest - 1) next |= g.neighbours[__builtin_ctzll(rest)];
        lb = next & ~fromb;
        fromb |= lb;
    }
}

// Do nodes a and b reach each other over the available edges?
inline bool joined(const reachgraph& g, int a, int b) {
    return a == b || meet(g, a, b, g.neighbours[a], g.neighbours[b]);
}

// Do the ends of available edge e reach each other over the other available
// edges? Only the first step from either end may not take e itself.
inline bool joinedwithout(const reachgraph& g, int e) {
    int a = (*g.end1)[e], b = (*g.end2)[e];
    if (a == b || (g.parallel[e] && g.multiplicity[a][b] > 1)) return true;
    return meet(g, a, b, g.neighbours[a] & ~nodebit(b), g.neighbours[b] & ~nodebit(a));
}
