// Approximate roots from the ratios of adjacent coefficients, each set beside
// the exact root nearest to it.
#include "numerics/pzapprox.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "numerics/approx.h"
#include "numerics/numerics.h"
#include "numerics/poles.h"

namespace qexport {

namespace {

// The column of p at power, moved to power 0; none where p prints no term there.
bool columnat(const polynomial& p, int power, polynomial& into) {
    for (const column& c : p.columns)
        if (c.power == power) {
            into.columns.push_back(column{0, termlist()});
            for (const termview& t : c.terms) into.columns.back().terms.push_back(t);
            into.columns.back().terms.close();
            return true;
        }
    return false;
}

// above / below with fewer terms where the ratio stays within eps of itself:
// the approximation of a function constant in s, at any one frequency.
void simplifyratio(ratioroot& r, const valuemap& values, double eps) {
    function f;
    f.name = "ratio";
    f.numerator = std::move(r.above);
    f.denominator = std::move(r.below);
    approximation a = approximate(std::move(f), values, {1.0}, eps);
    r.above = std::move(a.simplified.numerator);
    r.below = std::move(a.simplified.denominator);
}

// The lowest exponent of every symbol over the terms of p's one column (0 for
// a symbol some term lacks), by symbol id.
std::map<symbolid, symbolpower> commonfactor(const polynomial& p) {
    std::map<symbolid, symbolpower> common;
    bool first = true;
    for (const termview& t : p.columns.at(0).terms) {
        std::map<symbolid, symbolpower> held(t.symbols.begin(), t.symbols.end());
        if (first) common = held;
        for (auto c = common.begin(); c != common.end();) {
            auto found = held.find(c->first);
            if (found == held.end()) c = common.erase(c);
            else c->second = std::min(c->second, found->second), ++c;
        }
        first = false;
    }
    return common;
}

void divide(polynomial& p, const std::map<symbolid, symbolpower>& by) {
    termlist divided;
    for (const termview& t : p.columns.at(0).terms) {
        term kept;
        kept.coefficient = t.coefficient, kept.computed = t.computed;
        for (const auto& [id, exponent] : t.symbols) {
            auto found = by.find(id);
            const symbolpower left = found == by.end() ? exponent : exponent - found->second;
            if (left > 0) kept.symbols.emplace_back(id, left);
        }
        divided.push_back(kept);
    }
    divided.close();
    p.columns[0].terms = std::move(divided);
}

// The symbols that every term of both parts holds cancel: gm2/cc, not
// gm1*r1*gm2*r2/(gm1*r1*cc*r2). The value is the same.
void cancelcommon(ratioroot& r) {
    std::map<symbolid, symbolpower> common = commonfactor(r.above);
    const std::map<symbolid, symbolpower> below = commonfactor(r.below);
    for (auto c = common.begin(); c != common.end();) {
        auto found = below.find(c->first);
        if (found == below.end()) c = common.erase(c);
        else c->second = std::min(c->second, found->second), ++c;
    }
    if (common.empty()) return;
    divide(r.above, common);
    divide(r.below, common);
}

// The first term's sign, the one a formula starts with.
bool startsnegative(const polynomial& p) {
    return !p.columns.empty() && !p.columns[0].terms.empty() && p.columns[0].terms[0].coefficient < 0;
}

void compare(ratioroot& r, const std::vector<std::complex<double>>& exact) {
    std::size_t nearest = exact.size();
    for (std::size_t j = 0; j < exact.size(); ++j)
        if (nearest == exact.size() || std::abs(exact[j] - r.approx) < std::abs(exact[nearest] - r.approx)) nearest = j;
    if (nearest == exact.size()) return;
    r.hasexact = true;
    r.exact = exact[nearest];
    r.relativeerror = std::abs(r.exact - r.approx) / std::abs(r.exact);
    const double size = std::abs(r.exact);
    r.separated = r.exact.imag() == 0.0;
    for (std::size_t j = 0; j < exact.size() && r.separated; ++j) {
        const double other = std::abs(exact[j]);
        r.separated = j == nearest || std::max(size, other) >= separationratio * std::min(size, other);
    }
}

}  // namespace

ratioroots approximateroots(const polynomial& p, const valuemap& values, double eps) {
    ratioroots out;
    if (p.columns.empty()) return out;
    out.lowest = p.columns.front().power;
    const int n = p.columns.back().power - out.lowest;
    std::vector<double> c = coefficients(p, values);
    c.erase(c.begin(), c.begin() + out.lowest);
    std::vector<std::complex<double>> exact;
    for (const std::complex<double>& z : roots(c))
        if (z != 0.0 && std::isfinite(z.real()) && std::isfinite(z.imag())) exact.push_back(z);
    for (int k = 1; k <= n; ++k) {
        ratioroot r;
        r.index = k;
        if (!columnat(p, out.lowest + k - 1, r.above) || !columnat(p, out.lowest + k, r.below)) {
            out.skipped.push_back(k);
            continue;
        }
        if (eps > 0.0) simplifyratio(r, values, eps);
        cancelcommon(r);
        const std::vector<double> a = coefficients(r.above, values), b = coefficients(r.below, values);
        r.approx = -(a.empty() ? 0.0 : a[0]) / (b.empty() ? 0.0 : b[0]);
        r.negated = startsnegative(r.above) == startsnegative(r.below);
        compare(r, exact);
        out.roots.push_back(std::move(r));
    }
    // A NaN ratio (0/0 at these values) sorts last, so that the order stays a strict one.
    auto key = [](const ratioroot& x) { return std::make_pair(std::isnan(x.approx), std::isnan(x.approx) ? 0.0 : std::fabs(x.approx)); };
    std::stable_sort(out.roots.begin(), out.roots.end(),
                     [&](const ratioroot& x, const ratioroot& y) { return key(x) < key(y); });
    return out;
}

}  // namespace qexport
