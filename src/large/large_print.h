// A network function in quelorn's printed form: numerator and denominator
// cleared of the factors common to all their terms, each term with its
// coefficient printed to the full precision of a double.
#pragma once
#include <string>
#include <vector>

#include "large_exact.h"

namespace large {

struct printedterm {
    std::vector<int> exps;  // by kept index
    int power = 0;
    double value = 0;
};

struct printedfunction {
    std::vector<printedterm> num, den;
    std::string note;  // a comment line on coefficients left out, or empty
};

// Divides both tree sums by what quelorn cancels: the lowest power of every
// name and of s over both, a sign when no term is positive, the common
// divisor of the coefficients; numbers' powers are multiplied out. false with
// why when a coefficient is past the range of a double.
bool printedform(const treesumexact& num, const treesumexact& den, int sign, const std::vector<double>& values,
                 const std::vector<int>& keptnames, printedfunction& out, std::string& why);

// The Numerator/Denominator/End frame after a function's header.
std::string framed(const printedfunction& f, const std::vector<int>& keptnames, const std::vector<std::string>& names);

// The shortest text that reads back as the same double.
std::string shortest(double x);

}  // namespace large
