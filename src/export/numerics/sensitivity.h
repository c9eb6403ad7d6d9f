// Normalized sensitivities of a function to each of its symbols: S = x H'/H,
// exact from the printed terms, since x dN/dx is N with each term weighted by
// the exponent of x in it.
#pragma once
#include <complex>
#include <vector>

#include "numerics/numerics.h"
#include "reading/model.h"

namespace qexport {

// What S costs at each frequency once the values are in: the column sums of
// N and D, and those of x dN/dx and x dD/dx for every symbol.
struct sensitivitysums {
    std::vector<symbolid> symbols;  // of f, in order of first appearance, numerator first
    columnsums numerator, denominator;
    std::vector<columnsums> dnumerator, ddenominator;  // by the index in symbols
};

// The sums of f at values; every symbol of f must be in values.
sensitivitysums sensitivitysetup(const function& f, const valuemap& values);

// S = x N_x/N - x D_x/D of every symbol at s, into out (one per symbol).
// False, out untouched, where N or D is 0 or not finite there: S has no value.
bool sensitivitiesat(const sensitivitysums& sums, std::complex<double> s, std::vector<std::complex<double>>& out);

// d ln|H| / d ln x, and x d(arg H)/dx in degrees, of one S.
double sensmagnitude(std::complex<double> s);
double sensphasedeg(std::complex<double> s);

}  // namespace qexport
