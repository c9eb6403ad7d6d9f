// Zeros, poles and gains of every function whose symbols all have values.
#pragma once
#include <complex>
#include <ostream>
#include <vector>

#include "reading/model.h"

namespace qexport {

// The roots of the polynomial with these coefficients (index = power of s),
// each as often as its multiplicity; roots at 0 exact. None when every
// coefficient is 0.
std::vector<std::complex<double>> roots(const std::vector<double>& c);

// The CSV netlist,function,kind,real,imag,real_hz,imag_hz,f0_hz,q; a function
// with a symbol left without a value is passed over with a note.
void writepoles(const run& r, const valuemap& values, std::ostream& out, std::ostream& notes);

}  // namespace qexport
