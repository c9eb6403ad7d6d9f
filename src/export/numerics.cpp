// Numeric evaluation of printed polynomials at a complex frequency.
#include "numerics.h"

#include <algorithm>
#include <cmath>

namespace qexport {

double termvalue(const term& t, const valuemap& values) {
    double v = t.coefficient;
    // A symbol's exponent multiplies in as a power, so a term without symbols is worth just its
    // coefficient.
    for (const auto& [name, exponent] : t.symbols) v *= std::pow(values.at(name), exponent);
    return v;
}

// Horner's rule over the printed columns, which may skip powers.
std::complex<double> evaluate(const polynomial& p, std::complex<double> s, const valuemap& values) {
    std::complex<double> sum = 0.0;
    // Runs from the last column to the first, so the columns must stand in ascending powers; with
    // none, the sum stays 0.
    for (auto c = p.columns.rbegin(); c != p.columns.rend(); ++c) {
        double coefficient = 0.0;
        for (const term& t : c->terms) coefficient += termvalue(t, values);
        // The last step multiplies by the lowest power itself: for powers 1 and 4 the gaps are 3,
        // then 1, giving (b s^3 + a) s.
        int gap = (c + 1 == p.columns.rend()) ? c->power : c->power - (c + 1)->power;
        sum = (sum + coefficient) * std::pow(s, gap);
    }
    return sum;
}

// An empty result means evaluate's precondition on values holds for p.
std::vector<std::string> unvalued(const polynomial& p, const valuemap& values) {
    std::vector<std::string> names;
    for (const column& c : p.columns)
        for (const term& t : c.terms)
            for (const auto& symbol : t.symbols)
                if (!values.count(symbol.first) &&
                    std::find(names.begin(), names.end(), symbol.first) == names.end())
                    names.push_back(symbol.first);
    return names;
}

}  // namespace qexport
