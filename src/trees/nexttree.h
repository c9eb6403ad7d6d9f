// The common-tree generator: Minty's include/exclude search over the i-graph of
// the edge list, filtered to trees that hold every nullor edge, have the port
// edges of the tree form and are spanning trees of the v-graph as well.
#pragma once
#include <array>

#include "analysis/edgelist.h"
#include "input/network_tables.h"

constexpr int stacklevels = nodecap + 1;

// 0 start at the next call; 1 a common tree is delivered; 2 enumeration over.
extern int treestate;
// Per edge: 1 available, 0 excluded, -1 in the tree.
extern std::array<int, edgecap + 1> edgestate;
// Complete spanning trees of the i-graph found, rejected ones included.
extern int rawtrees;
// The delivered tree's edges other than edge 1, ascending, from index 1.
extern std::array<int, nodecap + 1> treeedges;

void nexttree();
