// Cancellation and numeric evaluation: common factors of a function divided out,
// numeric values substituted, equal terms merged.
#pragma once

#include "trees/treebuf.h"

// Collects the common factors of the store's terms into the cancellation state.
void makecancellationlist(treebuf& store);
// Divides the common factors out, computes every term's value, merges equal terms.
void evaluateliterals(treebuf& store);
// The exponent of slot l in the row as evaluateliterals leaves it: for a
// symbolic slot its excess over the common minimum (0 where it has none), 0 for
// a slot with a numeric value. The row's key itself is kept.
int evaluatedexponent(const treebuf& store, const termrow& row, int l);
