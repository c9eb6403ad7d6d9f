// The coefficients of a tree sum's polynomial in s exactly, where the
// floating values lose too many digits: the determinant modulo many word
// primes, put together by the Chinese remainder theorem. Every element value
// is a double, a dyadic rational, so with ohm-like and inductive edges taken
// as impedances (rows and columns of their own, with the value on the
// diagonal) the matrix holds dyadic entries only and its determinant, times a
// known power of two, is an integer.
#pragma once
#include <vector>

#include "large_det.h"
#include "large_graph.h"

namespace large {

// The coefficients of s^lo .. s^hi of tree sums, every weighted element
// edge at the value of its name (values and classes by canonical slot), for
// many choices of kept edges at once: every choice is the
// matrix with the kept edges left out (the base), bordered by those it
// forces, so one factorization of the base per prime and point serves all
// (det(base) det(a_i^T base^-1 a_v)); a point where the base is singular
// takes each choice's own determinant. forced[k] lists the indices into kept
// that choice k forces; out[k] holds s^lo[k] .. s^hi[k].
bool exactpolynomials(const treesumgraph& g, const std::vector<edgestate>& base, const std::vector<std::size_t>& kept,
                      const std::vector<std::vector<std::size_t>>& forced, const std::vector<double>& values,
                      const std::vector<symbolclass>& cls, const std::vector<int>& lo, const std::vector<int>& hi,
                      std::vector<std::vector<long double>>& out);

}  // namespace large
