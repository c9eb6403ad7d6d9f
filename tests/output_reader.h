// Reads the function blocks back out of the program's output, so that a test
// can evaluate what was printed instead of comparing text.
#pragma once
#include <complex>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace output_reader {

struct term {
    double value = 0.0;
    std::string valuetext;                             // as printed by %g
    std::vector<std::pair<std::string, int>> symbols;  // name, exponent
};

struct column {
    int power = 0;  // counted from the lowest power present in either polynomial
    std::vector<term> terms;
};

struct polynomial {
    std::vector<column> columns;  // none: the polynomial printed as 0
    bool iszero() const { return columns.empty(); }
};

struct functionblock {
    std::string header;  // the line after " Function:", without its line end
    std::string traces;  // whatever stands between that line and the numerator
    polynomial numerator, denominator;
};

// Splits output into its function blocks, in output order. Returns false and
// sets error (with the offending text) when a block is not in the printed form.
bool readblocks(const std::string& output, std::vector<functionblock>& blocks, std::string& error);

// Parses one printed polynomial, from just after "\n Numerator:\n" (or the
// denominator's heading) up to the next heading.
bool readpolynomial(const std::string& text, polynomial& poly, std::string& error);

struct evaluation {
    std::complex<double> value;
    double absolute = 0.0;  // sum of the magnitudes of the terms
    double rounding = 0.0;  // bound on the error the six printed digits leave
    std::string unknown;    // a symbol without a value, if any: value is then meaningless
};

// The polynomial at s with the given symbol values. exactintegers: every
// coefficient is known to be an integer, so an integer printed in full is exact.
evaluation evaluate(const polynomial& poly, std::complex<double> s,
                    const std::map<std::string, std::complex<double>>& symbols, bool exactintegers);

}  // namespace output_reader
