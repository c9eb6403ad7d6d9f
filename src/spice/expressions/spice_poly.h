// Polynomials of several controlling quantities with their coefficients in
// the order of products SPICE's POLY(n) writes: the constant, the n linear
// terms, then per degree every product x_i x_j ... with i <= j <= ... in
// lexicographic order (for two: x1^2, x1 x2, x2^2, x1^3, x1^2 x2 ...).
#pragma once
#include <cstddef>
#include <vector>

namespace spice {

// The exponents of the product after exponents (a step in the order above);
// exponents holds one count per controlling quantity, none of them 0 in number.
void nextproduct(std::vector<unsigned long>& exponents);

// Whether the polynomial of dimensions quantities is of degree one at most:
// no coefficient past the linear ones other than 0.
bool islinear(const std::vector<double>& coefficients, std::size_t dimensions);

// The partial derivatives of the polynomial by each of its x.size()
// quantities at the point x. A term whose value is not finite makes its
// derivatives so; the caller refuses them.
std::vector<double> partials(const std::vector<double>& coefficients, const std::vector<double>& x);

}  // namespace spice
