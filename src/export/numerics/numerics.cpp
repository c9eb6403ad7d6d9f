// Numeric evaluation of printed polynomials at a complex frequency.
#include "numerics/numerics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "writers/names.h"
#include "writers/numberformat.h"

namespace qexport {

valuetable::valuetable(const valuemap& values) : value(symbolcount(), 0.0), known(symbolcount(), 0) {
    for (symbolid id = 0; id < value.size(); ++id) {
        auto found = values.find(symbolname(id));
        if (found == values.end()) continue;
        value[id] = found->second;
        known[id] = 1;
    }
}

double termvalue(const term& t, const valuetable& values) {
    double v = t.coefficient;
    for (const auto& [id, exponent] : t.symbols) v *= std::pow(values.value[id], exponent);
    return v;
}

double termvalue(const term& t, const valuemap& values) { return termvalue(t, valuetable(values)); }

columnsums sumcolumns(const polynomial& p, const valuemap& map) {
    const valuetable values(map);
    columnsums sums;
    sums.reserve(p.columns.size());
    for (const column& c : p.columns) {
        double coefficient = 0.0;
        for (const term& t : c.terms) coefficient += termvalue(t, values);
        sums.emplace_back(c.power, coefficient);
    }
    return sums;
}

// Horner's rule over the printed columns, which may skip powers.
std::complex<double> evaluate(const columnsums& p, std::complex<double> s) {
    std::complex<double> sum = 0.0;
    for (auto c = p.rbegin(); c != p.rend(); ++c) {
        int gap = (c + 1 == p.rend()) ? c->first : c->first - (c + 1)->first;
        sum = (sum + c->second) * std::pow(s, gap);
    }
    return sum;
}

std::complex<double> evaluate(const polynomial& p, std::complex<double> s, const valuemap& values) {
    return evaluate(sumcolumns(p, values), s);
}

std::vector<std::string> unvalued(const polynomial& p, const valuemap& map) {
    const valuetable values(map);
    std::vector<char> seen(symbolcount(), 0);
    std::vector<std::string> names;
    for (const column& c : p.columns)
        for (const term& t : c.terms)
            for (const auto& symbol : t.symbols)
                if (!values.has(symbol.first) && !seen[symbol.first]) {
                    seen[symbol.first] = 1;
                    names.push_back(symbolname(symbol.first));
                }
    return names;
}

namespace {

std::uint64_t hashof(const std::vector<std::pair<symbolid, symbolpower>>& symbols) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& [id, exponent] : symbols) h = (h ^ ((std::uint64_t(id) << 20) + std::uint64_t(exponent))) * 1099511628211ull;
    return h;
}

}  // namespace

polynomial substitute(const polynomial& p, const valuemap& map) {
    const valuetable values(map);
    polynomial out;
    std::vector<std::pair<symbolid, symbolpower>> left;  // the symbols a term keeps
    for (const column& c : p.columns) {
        column sum{c.power, {}};
        // Terms left with the same symbols: a chain of indices per hash of the symbols.
        std::unordered_map<std::uint64_t, std::size_t> first;
        first.reserve(c.terms.size());
        std::vector<std::size_t> next;
        constexpr std::size_t none = ~std::size_t(0);
        for (const term& t : c.terms) {
            double coefficient = t.coefficient;
            bool valued = false;
            left.clear();
            for (const auto& [id, exponent] : t.symbols) {
                if (!values.has(id)) {
                    left.emplace_back(id, exponent);
                } else {
                    coefficient *= std::pow(values.value[id], exponent);
                    valued = true;
                }
            }
            auto [chain, fresh] = first.try_emplace(hashof(left), none);
            std::size_t same = chain->second;
            while (same != none && sum.terms[same].symbols != left) same = next[same];
            if (same == none) {
                next.push_back(chain->second);
                chain->second = sum.terms.size();
                sum.terms.push_back(term{coefficient, left, valued || t.computed});
            } else {
                term& into = sum.terms[same];
                into.coefficient += coefficient;
                into.computed = true;
            }
        }
        column kept{c.power, {}};
        kept.terms.reserve(sum.terms.size());
        for (term& t : sum.terms)
            if (!t.computed || t.coefficient != 0.0) kept.terms.push_back(std::move(t));
        if (!kept.terms.empty()) out.columns.push_back(std::move(kept));
    }
    return out;
}

std::vector<double> coefficients(const polynomial& p, const valuemap& map) {
    const valuetable values(map);
    std::vector<double> c(p.columns.empty() ? 0 : p.columns.back().power + 1, 0.0);
    for (const column& col : p.columns)
        for (const term& t : col.terms) c[col.power] += termvalue(t, values);
    return c;
}

bool vanishes(const polynomial& p, const valuemap& values) {
    for (double c : coefficients(p, values))
        if (c != 0.0) return false;
    return true;
}

bool powersbounded(const run& r, std::string& error) {
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions)
            for (const polynomial* p : {&f.numerator, &f.denominator})
                if (!p->columns.empty() && p->columns.back().power > largestpower) {
                    error = "netlist " + std::to_string(n.number) + ", " + f.name + ": s^" +
                            std::to_string(p->columns.back().power) + " is above s^" + std::to_string(largestpower) +
                            ", the largest power quelorn prints";
                    return false;
                }
    return true;
}

bool numericready(const run& r, const valuemap& values, std::string& error) {
    std::vector<std::string> names;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            if (!f.missing.empty()) continue;
            if (f.admittanceform) {
                error = "netlist " + std::to_string(n.number) + ", " + f.name +
                        ": printed in admittance form (trace bit 16), no numbers are computed from it";
                return false;
            }
            for (const polynomial* p : {&f.numerator, &f.denominator})
                for (const std::string& name : unvalued(*p, values))
                    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    if (names.empty()) return true;
    error = "no value given (--set) for";
    for (const std::string& name : names) error += " " + displayname(name);
    return false;
}

}  // namespace qexport
