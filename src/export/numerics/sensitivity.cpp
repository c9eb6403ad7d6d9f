// Normalized sensitivities: every symbol's weighted column sums taken in one
// pass over the terms, so that each frequency costs a Horner pass per symbol.
#include "numerics/sensitivity.h"

#include <cmath>

namespace qexport {

namespace {

const double pi = 3.14159265358979323846;

// The symbols of f in order of first appearance, and each id's index among them.
void listsymbols(const function& f, std::vector<symbolid>& symbols, std::vector<int>& index) {
    index.assign(symbolcount(), -1);
    for (const polynomial* p : {&f.numerator, &f.denominator})
        for (const column& c : p->columns)
            c.terms.eachsymbol([&](const factor& x) {
                if (index[x.first] >= 0) return;
                index[x.first] = static_cast<int>(symbols.size());
                symbols.push_back(x.first);
            });
}

// p's column sums, and for each symbol the sums of its exponent times each
// term's value: x dp/dx, column by column.
void weightedsums(const polynomial& p, const valuetable& values, const std::vector<int>& index, std::size_t count,
                  columnsums& sums, std::vector<columnsums>& weighted) {
    weighted.assign(count, columnsums());
    for (const column& c : p.columns) {
        double total = 0.0;
        std::vector<double> by(count, 0.0);
        for (const termview& t : c.terms) {
            const double v = termvalue(t, values);
            total += v;
            for (const auto& [id, exponent] : t.symbols) by[index[id]] += exponent * v;
        }
        sums.emplace_back(c.power, total);
        for (std::size_t j = 0; j < count; ++j) weighted[j].emplace_back(c.power, by[j]);
    }
}

bool usable(std::complex<double> z) { return z != 0.0 && std::isfinite(z.real()) && std::isfinite(z.imag()); }

}  // namespace

sensitivitysums sensitivitysetup(const function& f, const valuemap& map) {
    sensitivitysums sums;
    std::vector<int> index;
    listsymbols(f, sums.symbols, index);
    const valuetable values(map);
    weightedsums(f.numerator, values, index, sums.symbols.size(), sums.numerator, sums.dnumerator);
    weightedsums(f.denominator, values, index, sums.symbols.size(), sums.denominator, sums.ddenominator);
    return sums;
}

bool sensitivitiesat(const sensitivitysums& sums, std::complex<double> s, std::vector<std::complex<double>>& out) {
    const std::complex<double> n = evaluate(sums.numerator, s), d = evaluate(sums.denominator, s);
    if (!usable(n) || !usable(d)) return false;
    out.resize(sums.symbols.size());
    for (std::size_t j = 0; j < sums.symbols.size(); ++j)
        out[j] = evaluate(sums.dnumerator[j], s) / n - evaluate(sums.ddenominator[j], s) / d;
    return true;
}

double sensmagnitude(std::complex<double> s) { return s.real(); }

double sensphasedeg(std::complex<double> s) { return s.imag() * 180.0 / pi; }

}  // namespace qexport
