// The product loop of one tree sum: every common tree's sign, power of s and
// element edges, accumulated as a term in the tree sum's store.
#pragma once

#include "analysis/edgelist.h"

// Number of common trees delivered in the current tree sum.
extern int commontrees;
// Off: always run the generator, also where no trace needs it (tests compare).
extern bool commontree_engine;
// The generator the traced path runs; tests put a reference in its place.
extern void (*treegenerator)();

// 0 when the tree sum is complete; 1 when its store could not grow (the store is
// then freed and topofun_done[topofun] cleared).
int product(int nodes, int edgecount, int actualnodes, int treeform, int topofun);

// The node-to-edge assignment of a tree in one graph, walked from node 1: perm[n]
// is +t or -t, the tree edge that reaches node n, negative when its second end
// is on node 1's side.
void treeperm(int n, const edgetable& end1, const edgetable& end2, const int* tree, int* perm);
