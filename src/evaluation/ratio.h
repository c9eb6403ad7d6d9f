// Ratio assembly: one network function as sign times the ratio of two tree
// sums, copied, post-processed and printed as numerator and denominator.
#pragma once
#include <array>

#include "trees/treebuf.h"

constexpr int numslot = 6;  // treebufs slot of the numerator copy
constexpr int denslot = 7;  // and of the denominator copy

// Common factors of the function being printed, reset by combineinit.
extern std::array<int, keywords> cancellist;  // smallest exponent per canonical slot
extern int minpower;    // lowest power of s with a term of non-zero coefficient
extern int commonsign;  // 1 when such a term is positive, else -1
extern int commongcd;   // gcd of the non-zero coefficients' magnitudes

// 0 when the function was printed; 1 when a copy or the unit correction failed.
int print_tree_buf(int sign, int num_topofun, int den_topofun);
// An exact image of treebufs[src] in treebufs[dst], coefficients negated when
// sign < 0. 1 when memory runs out; nothing is then held by dst.
int copybuf(int sign, int dst, int src);
void combineinit();
// Unit correction, common factors and numeric values over both copies.
int fixup();
