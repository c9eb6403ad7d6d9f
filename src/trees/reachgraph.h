// The graph of the edges still available to a tree search, kept as one node
// mask of neighbours per node, so that asking whether two nodes still reach
// each other costs one pass over the nodes reached, a word operation each.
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
    // Available edges between two nodes: a neighbour bit goes only with the last.
    std::array<std::array<unsigned char, nodecap + 1>, nodecap + 1> multiplicity{};
};

// Every edge 1..edges with these ends available. A self-loop joins nothing and
// is left out.
void buildreach(reachgraph& g, const edgetable& end1, const edgetable& end2);
// Edge e leaves the available graph, or comes back to it.
void dropedge(reachgraph& g, int e);
void keepedge(reachgraph& g, int e);
// Do nodes a and b reach each other over the available edges?
bool joined(const reachgraph& g, int a, int b);
// Do the available edges connect all nodes 1..minty_nodes?
bool connected(const reachgraph& g);
