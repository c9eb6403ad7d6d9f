// The polynomial printer: one polynomial in s, a bracketed block per power.
#pragma once

#include "trees/treebuf.h"

void printpoly(const treebuf& store);

// A symbol with its exponent as the term lines and factor reports show it.
void printsymbol(int slot, int exponent);
