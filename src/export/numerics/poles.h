// Zeros, poles and gains of every function whose symbols all have values.
#pragma once
#include <complex>
#include <ostream>
#include <vector>

#include "reading/model.h"

namespace qexport {

// A root with what the six printed digits of its coefficients leave of it.
struct foundroot {
    std::complex<double> at;  // components past the doubles are infinite
    // The relative change of the root that a relative change of 5e-7 in the
    // coefficients can make: where it is well above that, the root keeps fewer
    // digits than they have. NaN where it could not be estimated.
    double spread;
};

struct rootfinding {
    std::vector<foundroot> roots;  // sorted by magnitude, then imaginary part
    // Roots at infinity: past the range of the doubles, or as many as the
    // printed highest powers whose coefficients are 0.
    int infinite = 0;
    const char* failure = nullptr;  // why no roots were found, where none were
};

// Roots as the eigenvalues of the balanced companion matrix (Eigen's
// polynomial solver, in long double), then each polished by Newton's method on
// the polynomial in long double; roots at 0 exact.
rootfinding findroots(const std::vector<double>& c);

// The roots of the polynomial with these coefficients (index = power of s),
// each as often as its multiplicity; roots at 0 exact, roots past the doubles
// infinite. None when every coefficient is 0, or when they cannot be found.
std::vector<std::complex<double>> roots(const std::vector<double>& c);

// The CSV netlist,function,kind,real,imag,real_hz,imag_hz,f0_hz,q, with
// comment lines (#) for the roots that the printed digits leave uncertain and
// for roots at infinity; a function with a symbol left without a value is
// passed over with a note.
void writepoles(const run& r, const valuemap& values, std::ostream& out, std::ostream& notes);

}  // namespace qexport
