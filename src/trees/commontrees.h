// Direct enumeration of common trees: the i-graph and the v-graph forests grow
// together, and a branch ends as soon as either graph can no longer be spanned.
// It delivers the common trees the generator would accept, in the same order,
// without building the raw i-trees it would reject.
#pragma once

// Calls deliver for every common tree, with treeedges holding its edges other
// than edge 1 in ascending order, and the tree's sign as its argument. Stops
// at the first nonzero result of deliver and returns it; 0 when every tree was
// delivered. rawtrees counts the trees delivered, since no other tree is
// built.
int enumeratecommontrees(int (*deliver)(int treesign));
