// Cancellation and numeric evaluation: common factors of a function divided out,
// numeric values substituted, equal terms merged.
#pragma once

#include "trees/treebuf.h"

// Collects the common factors of the store's terms into the cancellation state.
void makecancellationlist(treebuf& store);
// Divides the common factors out, computes every term's value, merges equal terms.
void evaluateliterals(treebuf& store);
