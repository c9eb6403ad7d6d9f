// Unit correction: symbols of ohm-unit names (r, z, l, m) come out of the tree
// sums as reciprocals; the correction turns them into the element values.
#pragma once

#include "trees/treebuf.h"

// Raises unitexp of every ohm-unit name to its largest exponent in the store's
// terms of non-zero coefficient.
void eval_branchtag(treebuf& store);
// Replaces each exponent e of an ohm-unit name X by unitexp[X] - e and moves rows
// to the column of their new power of s. 1 when a poly table could not grow.
int correctunits(treebuf& store);
