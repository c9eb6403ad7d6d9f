// Numeric evaluation of printed polynomials at a complex frequency.
#pragma once
#include <complex>
#include <string>
#include <vector>

#include "reading/model.h"

namespace qexport {

// The values by symbol id, looked up once for many terms.
struct valuetable {
    std::vector<double> value;
    std::vector<char> known;
    explicit valuetable(const valuemap& values);
    bool has(symbolid id) const { return id < known.size() && known[id]; }
};

// The value of one term without its power of s: coefficient times the product of
// its symbols' values. Every symbol must be in values.
double termvalue(const termview& t, const valuemap& values);
double termvalue(const termview& t, const valuetable& values);

// A polynomial with its values in: each printed column's power and the sum of
// its terms, computed once so that many frequencies cost one Horner pass each.
using columnsums = std::vector<std::pair<int, double>>;
columnsums sumcolumns(const polynomial& p, const valuemap& values);

// The polynomial at s; every symbol must be in values.
std::complex<double> evaluate(const polynomial& p, std::complex<double> s, const valuemap& values);
std::complex<double> evaluate(const columnsums& p, std::complex<double> s);

// The symbols of p that values does not hold, each once, in order of first appearance.
std::vector<std::string> unvalued(const polynomial& p, const valuemap& values);

// p with the valued symbols replaced by their values, in place: within a column, terms
// left with the same symbols are added; a sum of exactly 0 is dropped.
void substitute(polynomial& p, const valuemap& values);

// The coefficients of p by power of s (index 0 the printed power 0, up to the
// highest printed power); every symbol must be in values.
std::vector<double> coefficients(const polynomial& p, const valuemap& values);

// Whether p is the zero polynomial, as printed or once the values are in.
bool vanishes(const polynomial& p, const valuemap& values);

// The largest power of s that quelorn can print: a term's power counts edges
// of one tree, and an edge list holds at most 102 edges, so every printed power
// stays below 110. Roots and the approximation's tables grow with the power.
constexpr int largestpower = 109;

// Whether no function of the run holds a power of s above largestpower; false
// with a reason naming the first that does.
bool powersbounded(const run& r, std::string& error);

// Whether every function of the run can be evaluated: none in admittance
// form, every symbol valued. False with a reason naming what is in the way
// (every symbol without a value).
bool numericready(const run& r, const valuemap& values, std::string& error);

}  // namespace qexport
