// Approximation of a printed function to a stated error over a sweep: the
// smallest terms dropped while the simplified function stays within the bound.
#include "numerics/approx.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "numerics/numerics.h"

namespace qexport {

namespace {

using complex = std::complex<double>;
const double twopi = 2.0 * 3.14159265358979323846;

// One term of the function: where it stands, its value without s and its
// power of s; its contribution at frequency k is value times that power's
// entry of the frequency table.
struct termref {
    double value = 0.0;
    double size = 0.0;
    std::uint32_t column = 0, index = 0;
    std::uint32_t row = 0;       // of the frequency table: the column's power
    std::uint8_t polynomial = 0;  // 0 numerator, 1 denominator
};

// (j w)^power, divided by w^highest where w > 1: numerator and denominator are
// scaled alike, so H is unchanged while high powers of a high frequency do not
// overflow.
complex powerofs(double w, int power, int highest) {
    static const complex unit[4] = {1.0, complex(0.0, 1.0), -1.0, complex(0.0, -1.0)};
    double magnitude = w > 1.0 ? std::pow(w, power - highest) : std::pow(w, power);
    return unit[power % 4] * magnitude;
}

int highestpower(const function& f) {
    int highest = 0;
    for (const polynomial* p : {&f.numerator, &f.denominator})
        for (const column& c : p->columns) highest = std::max(highest, c.power);
    return highest;
}

// The terms, and (j w)^power scaled for every power printed (one row each) at
// every frequency: memory in the terms plus the frequencies times the powers.
struct termset {
    std::vector<termref> terms;
    std::vector<std::vector<complex>> powers;
    std::size_t frequencies = 0;

    complex contribution(const termref& t, std::size_t k) const { return t.value * powers[t.row][k]; }
};

termset termsof(const function& f, const valuemap& map, const std::vector<double>& omegas) {
    const valuetable values(map);
    termset set;
    set.frequencies = omegas.size();
    int highest = highestpower(f);
    std::vector<int> rows;  // the power of each row
    const polynomial* polys[2] = {&f.numerator, &f.denominator};
    std::size_t count = 0;
    for (const polynomial* p : polys)
        for (const column& c : p->columns) count += c.terms.size();
    set.terms.reserve(count);
    for (int p = 0; p < 2; ++p)
        for (std::size_t c = 0; c < polys[p]->columns.size(); ++c) {
            const int power = polys[p]->columns[c].power;
            std::size_t row = std::find(rows.begin(), rows.end(), power) - rows.begin();
            if (row == rows.size()) {
                rows.push_back(power);
                set.powers.emplace_back();
                for (double w : omegas) set.powers.back().push_back(powerofs(w, power, highest));
            }
            for (std::size_t i = 0; i < polys[p]->columns[c].terms.size(); ++i) {
                termref t;
                t.value = termvalue(polys[p]->columns[c].terms[i], values);
                t.column = static_cast<std::uint32_t>(c);
                t.index = static_cast<std::uint32_t>(i);
                t.row = static_cast<std::uint32_t>(row);
                t.polynomial = static_cast<std::uint8_t>(p);
                set.terms.push_back(t);
            }
        }
    return set;
}

// Numerator and denominator at every frequency, each summed over the kept
// terms in order.
void sums(const termset& set, const std::vector<bool>& kept, std::vector<complex>& n, std::vector<complex>& d) {
    n.assign(set.frequencies, 0.0);
    d.assign(set.frequencies, 0.0);
    for (std::size_t t = 0; t < set.terms.size(); ++t) {
        if (!kept[t]) continue;
        const termref& term = set.terms[t];
        std::vector<complex>& into = term.polynomial == 0 ? n : d;
        const std::vector<complex>& row = set.powers[term.row];
        for (std::size_t k = 0; k < into.size(); ++k) into[k] += term.value * row[k];
    }
}

// Each term's largest magnitude relative to its own polynomial's, over the sweep.
void rank(termset& set, const std::vector<complex>& n, const std::vector<complex>& d) {
    for (termref& t : set.terms)
        for (std::size_t k = 0; k < n.size(); ++k) {
            double whole = std::abs(t.polynomial == 0 ? n[k] : d[k]);
            if (!(whole > 0.0) || !std::isfinite(whole)) continue;
            double relative = std::abs(set.contribution(t, k)) / whole;
            if (!(relative <= t.size)) t.size = relative;  // NaN ranks as large
        }
}

bool within(complex n, complex d, complex exact, double eps) {
    return std::abs(n / d - exact) <= eps * std::abs(exact);
}

// The largest relative error of the kept terms, computed afresh (not a number
// counts as infinite).
double largesterror(const termset& set, const std::vector<bool>& kept, const std::vector<std::size_t>& checked,
                    const std::vector<complex>& exact) {
    std::vector<complex> n, d;
    sums(set, kept, n, d);
    double largest = 0.0;
    for (std::size_t k : checked) {
        double error = std::abs(n[k] / d[k] - exact[k]) / std::abs(exact[k]);
        largest = std::isnan(error) ? HUGE_VAL : std::max(largest, error);
    }
    return largest;
}

// The drops in size order that keep the bound, judged on running sums: each
// trial changes N or D by one term's contribution at every checked frequency.
std::vector<std::uint32_t> greedy(const termset& set, std::vector<bool>& kept, const std::vector<std::size_t>& checked,
                                std::vector<complex> n, std::vector<complex> d, const std::vector<complex>& exact,
                                double eps, const progressline& progress) {
    const std::vector<termref>& terms = set.terms;
    std::vector<std::uint32_t> order(terms.size());
    for (std::uint32_t t = 0; t < order.size(); ++t) order[t] = t;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return terms[a].size < terms[b].size; });
    std::vector<std::uint32_t> dropped;
    for (std::size_t tried = 0; tried < order.size(); ++tried) {
        if (progress) progress(tried, order.size());
        const std::uint32_t t = order[tried];
        bool numerator = terms[t].polynomial == 0;
        bool holds = true;
        for (std::size_t k : checked) {
            complex c = set.contribution(terms[t], k);
            if (!within(numerator ? n[k] - c : n[k], numerator ? d[k] : d[k] - c, exact[k], eps)) {
                holds = false;
                break;
            }
        }
        if (!holds) continue;
        for (std::size_t k : checked) (numerator ? n[k] : d[k]) -= set.contribution(terms[t], k);
        kept[t] = false;
        dropped.push_back(t);
    }
    return dropped;
}

// f with only the kept terms, empty columns removed and the powers of s shifted
// so that the lowest left is 0 (a common factor s^k of N and D).
function simplifiedfunction(const function& f, const std::vector<termref>& terms, const std::vector<bool>& kept) {
    function s;
    s.name = f.name;
    s.header = f.header;
    s.missing = f.missing;
    s.admittanceform = f.admittanceform;
    polynomial* polys[2] = {&s.numerator, &s.denominator};
    const polynomial* original[2] = {&f.numerator, &f.denominator};
    for (int p = 0; p < 2; ++p)
        for (const column& c : original[p]->columns) polys[p]->columns.push_back(column{c.power, {}});
    for (std::size_t t = 0; t < terms.size(); ++t)
        if (kept[t])
            polys[terms[t].polynomial]->columns[terms[t].column].terms.push_back(
                original[terms[t].polynomial]->columns[terms[t].column].terms[terms[t].index]);
    int lowest = highestpower(f);
    for (polynomial* p : polys) {
        auto& columns = p->columns;
        columns.erase(std::remove_if(columns.begin(), columns.end(), [](const column& c) { return c.terms.empty(); }),
                      columns.end());
        for (const column& c : columns) lowest = std::min(lowest, c.power);
    }
    for (polynomial* p : polys)
        for (column& c : p->columns) c.power -= lowest;
    return s;
}

approximation unchanged(const function& f, int total, const std::string& note) {
    approximation a;
    a.simplified = f;
    a.kept = a.total = total;
    a.note = note;
    return a;
}

int countterms(const function& f) {
    int count = 0;
    for (const polynomial* p : {&f.numerator, &f.denominator})
        for (const column& c : p->columns) count += static_cast<int>(c.terms.size());
    return count;
}

std::string shortest(double x) {
    char text[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, x);
        if (std::strtod(text, nullptr) == x) break;
    }
    return text;
}

}  // namespace

approximation approximate(const function& f, const valuemap& values, const std::vector<double>& frequencies,
                          double eps, const progressline& progress) {
    int total = countterms(f);
    if (!f.missing.empty()) return unchanged(f, total, "not printed in full: passed unchanged");
    if (f.numerator.iszero()) return unchanged(f, total, "the function is 0: passed unchanged");
    if (f.denominator.iszero()) return unchanged(f, total, "the denominator is 0: passed unchanged");

    std::vector<double> omegas;
    for (double hz : frequencies) omegas.push_back(twopi * std::fabs(hz));
    termset set = termsof(f, values, omegas);
    std::vector<bool> kept(set.terms.size(), true);
    std::vector<complex> n, d, exact(omegas.size());
    std::vector<std::size_t> checked;
    std::size_t infinite = 0;
    sums(set, kept, n, d);
    for (std::size_t k = 0; k < omegas.size(); ++k) {
        exact[k] = n[k] / d[k];
        if (!std::isfinite(std::abs(exact[k])) || !std::isfinite(std::abs(n[k])) || !std::isfinite(std::abs(d[k])))
            ++infinite;
        else if (exact[k] != 0.0)
            checked.push_back(k);
    }
    if (checked.empty())
        return unchanged(f, total, "no swept frequency where the function is finite and not 0: passed unchanged");

    approximation a;
    if (eps > 0.0) {
        rank(set, n, d);
        std::vector<std::uint32_t> dropped = greedy(set, kept, checked, n, d, exact, eps, progress);
        // The running sums may drift from fresh ones by rounding: take drops back,
        // the largest first, until the fresh sums hold the bound too.
        while (!(largesterror(set, kept, checked, exact) <= eps) && !dropped.empty()) {
            kept[dropped.back()] = true;
            dropped.pop_back();
        }
    }
    a.simplified = simplifiedfunction(f, set.terms, kept);
    a.total = total;
    a.kept = static_cast<int>(std::count(kept.begin(), kept.end(), true));
    a.largesterror = largesterror(set, kept, checked, exact);
    if (infinite)
        a.note = "not checked at " + std::to_string(infinite) + " swept frequencies where the function is infinite or not a number";
    return a;
}

std::string approxsummary(const std::string& name, const approximation& a) {
    return name + ": kept " + std::to_string(a.kept) + " of " + std::to_string(a.total) + " terms, largest error " +
           shortest(a.largesterror);
}

}  // namespace qexport
