// The sign of a common tree, grown one tree edge at a time by the common-tree
// search.
//
// The sign is the product of the determinants of both graphs' incidence
// matrices of the tree without edge 1: a row per node 2..N in ascending order,
// a column per tree edge in ascending order, +1 where the node is the edge's
// second end and -1 where it is the first. (The walks from node 1 pick the one
// nonzero term of each determinant; the parity of the permutation between them
// is the product of the two permutation signs.)
//
// The search takes the edges in ascending order, so each tree edge e is a new
// last column. Let e join the part with smallest node r1 and the part with
// smallest node r2 > r1; r2 becomes a new row. Adding the rows of r2's part to
// r2's row clears it but in column e, where it holds the entry of e's end in
// that part. Expanding along that row multiplies the determinant by that entry
// and by (-1)^(row position + column position): the forest's determinant grows
// one step at a time, and over a spanning tree it is the whole one. A forest
// keeps, besides its parts, the set of its rows: the nodes other than the
// smallest of their part (edge 1's extra node is never one).
#pragma once
#include <algorithm>
#include <cstdint>

#include "trees/reachgraph.h"

// 1 when x has an odd number of bits set (folded, without a library call).
inline int parity(std::uint64_t x) {
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    x ^= x >> 4;
    return (0x6996 >> (x & 0xf)) & 1;
}

// The factor of a tree edge whose first end lies in the part with smallest
// node sa and second end in the part with smallest node sb, given the rows so
// far and the columns so far. The new row is std::max(sa, sb).
inline int stepsign(int sa, int sb, std::uint64_t rows, int columns) {
    int r2 = std::max(sa, sb);
    int entry = sa > sb ? -1 : 1;  // the end in r2's part is the first end when that part is sa's
    int rowsbefore = parity(rows & (nodebit(r2) - 1));
    return (rowsbefore + columns) % 2 == 0 ? entry : -entry;
}
