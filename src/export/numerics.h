// Numeric evaluation of printed polynomials at a complex frequency.
#pragma once
#include <complex>
#include <string>
#include <vector>

#include "model.h"

namespace qexport {

// The value of one term without its power of s: coefficient times the product of
// its symbols' values. Every symbol must be in values.
double termvalue(const term& t, const valuemap& values);

// The polynomial at s; every symbol must be in values.
std::complex<double> evaluate(const polynomial& p, std::complex<double> s, const valuemap& values);

// The symbols of p that values does not hold, each once, in order of first appearance.
std::vector<std::string> unvalued(const polynomial& p, const valuemap& values);

}  // namespace qexport
