// Approximation of a printed function to a stated error over a sweep: the
// smallest terms dropped while the simplified function stays within the bound.
// Its shortcuts (sizes from a few frequencies, a budget that vouches for drops,
// an estimate in place of the complex division) each reach the decision the
// plain computation reaches, bit for bit: approx_test compares the two.
#include "numerics/approx.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "numerics/numerics.h"

namespace qexport {

namespace {

using complex = std::complex<double>;
const double twopi = 2.0 * 3.14159265358979323846;
const double roundoff = DBL_EPSILON / 2;  // the largest relative error of one rounding

// (j w)^power, divided by w^highest where w > 1: numerator and denominator are
// scaled alike, so H is unchanged while high powers of a high frequency do not
// overflow. One part is +0 and the other's magnitude is at most 1.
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

// One row of the frequency table: a power's entries powerofs at every
// frequency. One part of each entry is +0, so the row keeps the other, and
// sums of value * entry are taken part by part: the +0 part adds value * 0,
// which changes a sum only where the value is not finite (a sum that starts at
// +0 never becomes -0, the one number that adding +-0 would change).
struct row {
    bool imaginary = false;  // odd powers
    std::vector<double> part;
    complex entry(std::size_t k) const { return imaginary ? complex(0.0, part[k]) : complex(part[k], 0.0); }
    double magnitude(std::size_t k) const { return std::fabs(part[k]); }
};

// A complex vector as its two parts.
struct parts {
    std::vector<double> real, imag;
    explicit parts(std::size_t count = 0) : real(count, 0.0), imag(count, 0.0) {}
    complex at(std::size_t k) const { return complex(real[k], imag[k]); }
};

// into += value * r entry by entry, as the complex product and sum round it.
void add(parts& into, const row& r, double value) {
    std::vector<double>& nonzero = r.imaginary ? into.imag : into.real;
    for (std::size_t k = 0; k < nonzero.size(); ++k) nonzero[k] += value * r.part[k];
    if (std::isfinite(value)) return;
    for (double& zero : r.imaginary ? into.real : into.imag) zero += value * 0.0;
}

// add() for four values in turn, in one pass over the entries where all are
// finite (each entry still takes them in order, so every sum is the same).
void add4(parts& into, const row& r, const double (&values)[4]) {
    if (!std::all_of(values, values + 4, [](double v) { return std::isfinite(v); })) {
        for (double v : values) add(into, r, v);
        return;
    }
    std::vector<double>& nonzero = r.imaginary ? into.imag : into.real;
    const double a = values[0], b = values[1], c = values[2], d = values[3];
    for (std::size_t k = 0; k < nonzero.size(); ++k) {
        const double p = r.part[k];
        nonzero[k] = nonzero[k] + a * p + b * p + c * p + d * p;
    }
}

// into -= value * r likewise.
void subtract(parts& into, const row& r, double value) {
    std::vector<double>& nonzero = r.imaginary ? into.imag : into.real;
    for (std::size_t k = 0; k < nonzero.size(); ++k) nonzero[k] -= value * r.part[k];
    if (std::isfinite(value)) return;
    for (double& zero : r.imaginary ? into.real : into.imag) zero -= value * 0.0;
}

// One printed column: where its terms stand among all terms (the numerator's
// columns first, in order), and its row of the frequency table.
struct span {
    std::size_t first = 0, count = 0;
    int polynomial = 0;  // 0 numerator, 1 denominator
    std::size_t row = 0;
};

// Every term's value without s, in print order, and a row of the frequency
// table for every power printed. A term's contribution at frequency k is its
// value times its row's entry k.
struct termset {
    std::vector<double> values;
    std::vector<span> spans;
    std::vector<row> rows;
    std::size_t frequencies = 0;
};

termset termsof(const function& f, const valuemap& map, const std::vector<double>& omegas) {
    const valuetable values(map);
    termset set;
    set.frequencies = omegas.size();
    int highest = highestpower(f);
    std::vector<int> powers;  // of each row
    const polynomial* polys[2] = {&f.numerator, &f.denominator};
    std::size_t count = 0;
    for (const polynomial* p : polys)
        for (const column& c : p->columns) count += c.terms.size();
    set.values.reserve(count);
    for (int p = 0; p < 2; ++p)
        for (const column& c : polys[p]->columns) {
            std::size_t at = std::find(powers.begin(), powers.end(), c.power) - powers.begin();
            if (at == powers.size()) {
                powers.push_back(c.power);
                row r;
                r.imaginary = c.power % 2 != 0;
                for (double w : omegas) {
                    const complex entry = powerofs(w, c.power, highest);
                    r.part.push_back(r.imaginary ? entry.imag() : entry.real());
                }
                set.rows.push_back(std::move(r));
            }
            set.spans.push_back(span{set.values.size(), c.terms.size(), p, at});
            for (const auto& t : c.terms) set.values.push_back(termvalue(t, values));
        }
    return set;
}

// Numerator and denominator at every frequency, each summed over the kept
// terms in order.
void sums(const termset& set, const std::vector<bool>& kept, std::vector<complex>& n, std::vector<complex>& d) {
    parts polys[2] = {parts(set.frequencies), parts(set.frequencies)};
    for (const span& s : set.spans) {
        double values[4];
        std::size_t count = 0;
        for (std::size_t t = s.first; t < s.first + s.count; ++t) {
            if (!kept[t]) continue;
            values[count++] = set.values[t];
            if (count == 4) add4(polys[s.polynomial], set.rows[s.row], values);
            count %= 4;
        }
        for (std::size_t i = 0; i < count; ++i) add(polys[s.polynomial], set.rows[s.row], values[i]);
    }
    n.resize(set.frequencies);
    d.resize(set.frequencies);
    for (std::size_t k = 0; k < set.frequencies; ++k) n[k] = polys[0].at(k), d[k] = polys[1].at(k);
}

// A term's size: its largest |value * entry_k| / whole_k over the frequencies
// where its polynomial is finite and not 0 (NaN ranks as large).
double plainsize(double value, const row& r, const std::vector<double>& whole) {
    double size = 0.0;
    for (std::size_t k = 0; k < whole.size(); ++k) {
        if (!(whole[k] > 0.0) || !std::isfinite(whole[k])) continue;
        double relative = std::abs(value * r.entry(k)) / whole[k];
        if (!(relative <= size)) size = relative;
    }
    return size;
}

// The frequencies where a column's terms can take their size. For a finite
// value a = |v| with every product a m_k normal (m_k = |entry_k|), the size is
// the largest fl(fl(a m_k) / whole_k): exactly plainsize's, since hypot(x, 0)
// = |x|, and a monotone function of the exact a m_k / whole_k, which is within
// half an ulp of a r_k with r_k = m_k / whole_k. So only frequencies whose r_k
// comes within 1e-12 of the largest can give the size, whatever a is: usually
// one. The ratios are taken in long double, whose range holds them all.
struct shortlist {
    std::vector<std::size_t> frequencies;
    double smallest = 0.0;  // the least nonzero m_k where whole_k counts
    bool usable = false;
};

shortlist shortlistof(const row& r, const std::vector<double>& whole) {
    shortlist s;
    std::vector<long double> ratios(whole.size(), -1.0L);
    long double largest = 0.0L;
    s.smallest = HUGE_VAL;
    for (std::size_t k = 0; k < whole.size(); ++k) {
        const double m = r.magnitude(k);
        if (!(whole[k] > 0.0) || !std::isfinite(whole[k]) || m == 0.0) continue;
        ratios[k] = static_cast<long double>(m) / whole[k];
        if (!std::isnormal(ratios[k])) return s;
        largest = std::max(largest, ratios[k]);
        s.smallest = std::min(s.smallest, m);
    }
    // Frequencies with the same m_k and whole_k give the same size (all of them
    // where the function does not depend on frequency): one of each suffices.
    std::vector<std::pair<double, double>> seen;
    for (std::size_t k = 0; k < whole.size(); ++k) {
        if (!(ratios[k] >= largest * (1.0L - 1e-12L))) continue;
        const std::pair<double, double> pair(r.magnitude(k), whole[k]);
        if (std::find(seen.begin(), seen.end(), pair) != seen.end()) continue;
        seen.push_back(pair);
        s.frequencies.push_back(k);
    }
    s.usable = true;
    return s;
}

double termsize(double value, const row& r, const std::vector<double>& whole, const shortlist& s) {
    const double a = std::fabs(value);
    if (a == 0.0) return 0.0;
    if (!s.usable || !std::isfinite(a) || !(a * s.smallest >= 4 * DBL_MIN)) return plainsize(value, r, whole);
    double largest = 0.0;
    for (std::size_t k : s.frequencies) largest = std::max(largest, a * r.magnitude(k) / whole[k]);
    return largest;
}

// A term as the greedy takes it: by size first, then (once sorted) its value.
struct trial {
    double key = 0.0;
    std::uint32_t term = 0, column = 0;
};

// Each term's largest magnitude relative to its own polynomial's over the
// sweep, in print order.
std::vector<trial> rank(const termset& set, const std::vector<complex>& n, const std::vector<complex>& d) {
    std::vector<double> whole[2] = {std::vector<double>(n.size()), std::vector<double>(d.size())};
    for (std::size_t k = 0; k < n.size(); ++k) whole[0][k] = std::abs(n[k]), whole[1][k] = std::abs(d[k]);
    std::vector<trial> trials(set.values.size());
    for (std::size_t c = 0; c < set.spans.size(); ++c) {
        const span& s = set.spans[c];
        const row& r = set.rows[s.row];
        const shortlist candidates = shortlistof(r, whole[s.polynomial]);
        for (std::size_t t = s.first; t < s.first + s.count; ++t)
            trials[t] = trial{termsize(set.values[t], r, whole[s.polynomial], candidates),
                              static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(c)};
    }
    return trials;
}

// The trials in the order of a stable sort by size: by size, ties in print
// order. Where a size is not a number that order is not defined, so the stable
// sort itself decides, as it always has.
void sortbysize(std::vector<trial>& trials) {
    if (std::none_of(trials.begin(), trials.end(), [](const trial& t) { return std::isnan(t.key); })) {
        std::sort(trials.begin(), trials.end(), [](const trial& a, const trial& b) {
            return a.key < b.key || (a.key == b.key && a.term < b.term);
        });
        return;
    }
    std::vector<std::uint32_t> order(trials.size());
    for (std::uint32_t t = 0; t < order.size(); ++t) order[t] = t;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return trials[a].key < trials[b].key; });
    std::vector<trial> sorted;
    sorted.reserve(trials.size());
    for (std::uint32_t t : order) sorted.push_back(trials[t]);
    trials.swap(sorted);
}

// The checked frequencies: H there, the bound eps |H|, and what the quick
// estimate below needs.
struct targets {
    std::vector<std::size_t> frequencies;
    std::vector<complex> exact;
    std::vector<double> magnitude, limit;
    std::vector<double> below, above;  // the quick estimate's squared thresholds
    std::vector<double> scale;         // a power of 2 that brings the denominator near 1; 0: no estimate
};

targets targetsof(const std::vector<std::size_t>& checked, const std::vector<complex>& exact,
                  const std::vector<complex>& d, double eps) {
    targets at;
    at.frequencies = checked;
    for (std::size_t k : checked) {
        const double magnitude = std::abs(exact[k]), limit = eps * magnitude;
        at.exact.push_back(exact[k]);
        at.magnitude.push_back(magnitude);
        at.limit.push_back(limit);
        const double low = (limit - 2e-8 * magnitude) / (1 + 2e-8), high = (limit + 2e-8 * magnitude) / (1 - 2e-8);
        at.below.push_back(low > 0.0 ? low * low : -1.0);
        at.above.push_back(high * high);
        const double dmax = std::max(std::fabs(d[k].real()), std::fabs(d[k].imag()));
        const bool moderate = magnitude >= 0x1p-250 && magnitude <= 0x1p250 && std::isnormal(dmax);
        at.scale.push_back(moderate ? std::ldexp(1.0, -std::ilogb(dmax)) : 0.0);
    }
    return at;
}

// The greedy's running sums of numerator and denominator, and the table's
// rows, at the checked frequencies only.
struct running {
    parts sums[2];
    std::vector<row> rows;
};

running runningof(const termset& set, const targets& at, const std::vector<complex>& n,
                  const std::vector<complex>& d) {
    running now{{parts(at.frequencies.size()), parts(at.frequencies.size())}, {}};
    for (std::size_t j = 0; j < at.frequencies.size(); ++j) {
        const std::size_t k = at.frequencies[j];
        now.sums[0].real[j] = n[k].real(), now.sums[0].imag[j] = n[k].imag();
        now.sums[1].real[j] = d[k].real(), now.sums[1].imag[j] = d[k].imag();
    }
    for (const row& r : set.rows) {
        row checked{r.imaginary, {}};
        for (std::size_t k : at.frequencies) checked.part.push_back(r.part[k]);
        now.rows.push_back(std::move(checked));
    }
    return now;
}

// The rule: |n / d - exact| <= limit (eps |exact|), rounded as the plain complex
// division and std::abs round it.
bool within(complex n, complex d, complex exact, double limit) { return std::abs(n / d - exact) <= limit; }

// The squared error |n / d - exact|^2 estimated as |n - exact d|^2 / |d|^2 on
// parts scaled to moderate size: within a few ulps of (|exact| + error) of the
// true error, and so is the rule's own result where n and d are of moderate
// size too. Not a number where that does not hold.
double squarederror(complex n, complex d, const targets& at, std::size_t j) {
    const double nmax = std::max(std::fabs(n.real()), std::fabs(n.imag()));
    const double dmax = std::max(std::fabs(d.real()), std::fabs(d.imag()));
    if (!(dmax >= 0x1p-500 && dmax <= 0x1p500 && nmax <= 0x1p500 && at.scale[j] != 0.0)) return NAN;
    const double scale = at.scale[j];
    const double nr = n.real() * scale, ni = n.imag() * scale, dr = d.real() * scale, di = d.imag() * scale;
    if (!(dmax * scale >= 0x1p-250 && dmax * scale <= 0x1p250 && nmax * scale <= 0x1p250)) return NAN;
    const double er = at.exact[j].real(), ei = at.exact[j].imag();
    const double zr = nr - (er * dr - ei * di), zi = ni - (er * di + ei * dr);
    const double squared = (zr * zr + zi * zi) / (dr * dr + di * di);
    return std::isfinite(squared) ? squared : NAN;
}

// The rule at checked frequency j with value * r taken from polynomial p. The
// estimate decides where it is far from the limit: its thresholds lie 2e-8
// (|exact| + error) away, far beyond what the estimate and the rule can differ
// by; in between, the rule itself.
bool holdsat(const running& now, const row& r, int p, double value, const targets& at, std::size_t j) {
    const complex c = value * r.entry(j);
    const complex n = p == 0 ? now.sums[0].at(j) - c : now.sums[0].at(j);
    const complex d = p == 0 ? now.sums[1].at(j) : now.sums[1].at(j) - c;
    const double squared = squarederror(n, d, at, j);
    if (squared <= at.below[j]) return true;
    if (squared >= at.above[j]) return false;
    return within(n, d, at.exact[j], at.limit[j]);
}

// Whether the rule holds at every checked frequency; the frequency where it
// last failed is tried first.
bool holdseverywhere(const running& now, const row& r, int p, double value, const targets& at, std::size_t& hint) {
    const std::size_t count = at.frequencies.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = (hint + i) % count;
        if (!holdsat(now, r, p, value, at, j)) {
            hint = j;
            return false;
        }
    }
    return true;
}

// A shortcut past the rule at every frequency, sound by the triangle
// inequality: at a snapshot of the running sums n, d, the slack S_j = limit_j -
// (the error there, bounded above) - (the rule's rounding) is shared out. Terms
// dropped since change n by a relative alpha_j <= sum |c_j| / |n_j| (plus the
// rounding of the running sums) and d by beta_j likewise, so n / d by at most
// Q_j (alpha_j + beta_j) / (1 - beta_j), Q_j bounding |n_j / d_j|; while
// alpha_j + beta_j <= w_j = S_j / (Q_j + S_j) that is at most S_j, the error
// stays below limit_j less the rule's rounding, and the rule holds. A dropped
// term uses |value| m_j / (|n_j| or |d_j|) / w_j of the share 1 at each j, at
// most |value| times its column's weight.
struct budget {
    std::vector<double> weight;  // per column: its largest m_j / (|n_j| or |d_j|) / w_j, rounded up
    double perdrop = 0.0;        // the running sums' rounding, per dropped term
    double load = 0.0;           // the share used by the drops since the snapshot
    bool usable = false;
    bool current = false;  // no term dropped since the snapshot
};

// The largest |part_j| share_j, four running maxima at a time (products are
// not negative, or infinite).
double largestproduct(const std::vector<double>& part, const std::vector<double>& share) {
    double largest[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t j = 0;
    for (; j + 4 <= part.size(); j += 4)
        for (int i = 0; i < 4; ++i) largest[i] = std::max(largest[i], std::fabs(part[j + i]) * share[j + i]);
    for (; j < part.size(); ++j) largest[0] = std::max(largest[0], std::fabs(part[j]) * share[j]);
    return std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
}

void snapshot(budget& b, const termset& set, const targets& at, const running& now) {
    const std::size_t count = at.frequencies.size();
    std::vector<double> share[2] = {std::vector<double>(count), std::vector<double>(count)};
    double least = 1.0;
    b.usable = false;
    b.current = true;
    for (std::size_t j = 0; j < count; ++j) {
        // |n_j| and |d_j| from the scaled parts, which squarederror found moderate.
        const complex n = now.sums[0].at(j), d = now.sums[1].at(j);
        const double error = std::sqrt(squarederror(n, d, at, j));
        const double nr = n.real() * at.scale[j], ni = n.imag() * at.scale[j];
        const double dr = d.real() * at.scale[j], di = d.imag() * at.scale[j];
        const double nj = std::sqrt(nr * nr + ni * ni), dj = std::sqrt(dr * dr + di * di);
        if (!std::isfinite(error) || !std::isnormal(nj) || !std::isnormal(dj)) return;
        const double bounded = error * (1 + 2e-8) + 2e-8 * at.magnitude[j];
        const double slack = at.limit[j] - 1e-8 * (2 * at.magnitude[j] + at.limit[j]) - bounded;
        if (!(slack > 0.0) || !std::isfinite(slack)) return;
        const double w = slack / (at.magnitude[j] + bounded + slack) * (1 - 1e-8);
        least = std::min(least, w);
        share[0][j] = at.scale[j] / (nj * (1 - 1e-8) * w);
        share[1][j] = at.scale[j] / (dj * (1 - 1e-8) * w);
    }
    b.weight.assign(set.spans.size(), 0.0);
    for (std::size_t c = 0; c < set.spans.size(); ++c)
        b.weight[c] = largestproduct(now.rows[set.spans[c].row].part, share[set.spans[c].polynomial]) * (1 + 1e-8);
    b.perdrop = 4 * roundoff / least * (1 + 1e-8);
    b.load = 0.0;
    b.usable = true;
}

// Whether the budget vouches for dropping a term of this column and value
// magnitude a; if so, what it uses is taken.
bool vouched(budget& b, std::size_t column, double a) {
    if (!b.usable) return false;
    const double load = b.load + a * b.weight[column] + b.perdrop;
    if (!(load <= 1 - 1e-6)) return false;  // the margin: the rounding of the load's sum
    b.load = load;
    return true;
}

// Drops in size order that keep the bound, judged on running sums: each trial
// changes N or D by one term's contribution at every checked frequency. The
// budget vouches for most drops; the rule decides the others.
void greedy(const termset& set, std::vector<bool>& kept, const std::vector<trial>& trials, const targets& at,
            running& now, const progressline& progress) {
    budget b;
    std::vector<std::size_t> hints(set.spans.size(), 0);  // where a term of each column last failed
    for (std::size_t tried = 0; tried < trials.size(); ++tried) {
        if (progress) progress(tried, trials.size());
        const trial& t = trials[tried];
        const span& s = set.spans[t.column];
        const row& r = now.rows[s.row];
        const double value = t.key, a = std::fabs(value);
        std::size_t& hint = hints[t.column];
        bool drop = vouched(b, t.column, a);
        if (!drop) {
            if (!holdsat(now, r, s.polynomial, value, at, hint)) continue;
            // A new snapshot pays where drops since the last one used up much of
            // its share, or one went without it, and where the last one's weights
            // would have vouched for this term (near the bound they rarely do).
            if (!b.current && (!b.usable || !(b.load <= 0.5)) && (b.weight.empty() || a * b.weight[t.column] <= 1)) {
                snapshot(b, set, at, now);
                drop = vouched(b, t.column, a);
            }
            if (!drop) {
                if (!holdseverywhere(now, r, s.polynomial, value, at, hint)) continue;
                b.usable = false;
            }
        }
        b.current = false;
        subtract(now.sums[s.polynomial], r, value);
        kept[t.term] = false;
    }
}

// The largest relative error of sums n, d (not a number counts as infinite).
double largesterror(const std::vector<complex>& n, const std::vector<complex>& d,
                    const std::vector<std::size_t>& checked, const std::vector<complex>& exact) {
    double largest = 0.0;
    for (std::size_t k : checked) {
        double error = std::abs(n[k] / d[k] - exact[k]) / std::abs(exact[k]);
        largest = std::isnan(error) ? HUGE_VAL : std::max(largest, error);
    }
    return largest;
}

// The same with the kept terms summed afresh.
double largesterror(const termset& set, const std::vector<bool>& kept, const std::vector<std::size_t>& checked,
                    const std::vector<complex>& exact) {
    std::vector<complex> n, d;
    sums(set, kept, n, d);
    return largesterror(n, d, checked, exact);
}

// What the approximation decided: the kept terms in print order (numerator's
// columns first) and the figures the statement gives.
struct selection {
    std::vector<bool> kept;
    int keptcount = 0, total = 0;
    double largesterror = 0.0;
    std::string note;
    bool unchanged = false;  // the function passes as it is
};

int countterms(const function& f) {
    int count = 0;
    for (const polynomial* p : {&f.numerator, &f.denominator})
        for (const column& c : p->columns) count += static_cast<int>(c.terms.size());
    return count;
}

selection unchanged(int total, const std::string& note) {
    selection s;
    s.keptcount = s.total = total;
    s.note = note;
    s.unchanged = true;
    return s;
}

selection select(const function& f, const valuemap& values, const std::vector<double>& frequencies, double eps,
                 const progressline& progress) {
    int total = countterms(f);
    if (!f.missing.empty()) return unchanged(total, "not printed in full: passed unchanged");
    if (f.numerator.iszero()) return unchanged(total, "the function is 0: passed unchanged");
    if (f.denominator.iszero()) return unchanged(total, "the denominator is 0: passed unchanged");

    std::vector<double> omegas;
    for (double hz : frequencies) omegas.push_back(twopi * std::fabs(hz));
    const termset set = termsof(f, values, omegas);
    selection s;
    s.kept.assign(set.values.size(), true);
    std::vector<complex> n, d, exact(omegas.size());
    std::vector<std::size_t> checked;
    std::size_t infinite = 0;
    sums(set, s.kept, n, d);
    for (std::size_t k = 0; k < omegas.size(); ++k) {
        exact[k] = n[k] / d[k];
        if (!std::isfinite(std::abs(exact[k])) || !std::isfinite(std::abs(n[k])) || !std::isfinite(std::abs(d[k])))
            ++infinite;
        else if (exact[k] != 0.0)
            checked.push_back(k);
    }
    if (checked.empty())
        return unchanged(total, "no swept frequency where the function is finite and not 0: passed unchanged");

    if (!(eps > 0.0))
        s.largesterror = largesterror(n, d, checked, exact);
    else {
        std::vector<trial> trials = rank(set, n, d);
        sortbysize(trials);
        for (trial& t : trials) t.key = set.values[t.term];
        const targets at = targetsof(checked, exact, d, eps);
        running now = runningof(set, at, n, d);
        greedy(set, s.kept, trials, at, now, progress);
        // The running sums may drift from fresh ones by rounding: take drops back,
        // the largest first, until the fresh sums hold the bound too.
        s.largesterror = largesterror(set, s.kept, checked, exact);
        for (std::size_t i = trials.size(); !(s.largesterror <= eps) && i-- > 0;) {
            if (s.kept[trials[i].term]) continue;
            s.kept[trials[i].term] = true;
            s.largesterror = largesterror(set, s.kept, checked, exact);
        }
    }
    s.total = total;
    s.keptcount = static_cast<int>(std::count(s.kept.begin(), s.kept.end(), true));
    if (infinite)
        s.note = "not checked at " + std::to_string(infinite) + " swept frequencies where the function is infinite or not a number";
    return s;
}

// The kept terms of one column, index counting terms in print order.
column keptcolumn(const column& c, const std::vector<bool>& kept, std::size_t& index) {
    column k{c.power, {}};
    for (const auto& t : c.terms)
        if (kept[index++]) k.terms.push_back(t);
    return k;
}

// Empty columns removed and the powers of s shifted so that the lowest left is
// 0 (a common factor s^k of N and D).
void shiftpowers(function& s, int lowest) {
    for (polynomial* p : {&s.numerator, &s.denominator}) {
        auto& columns = p->columns;
        columns.erase(std::remove_if(columns.begin(), columns.end(), [](const column& c) { return c.terms.empty(); }),
                      columns.end());
        for (const column& c : columns) lowest = std::min(lowest, c.power);
    }
    for (polynomial* p : {&s.numerator, &s.denominator})
        for (column& c : p->columns) c.power -= lowest;
}

function withoutterms(const function& f) {
    function s;
    s.name = f.name;
    s.header = f.header;
    s.missing = f.missing;
    s.admittanceform = f.admittanceform;
    return s;
}

// f with only the kept terms.
function simplifiedfunction(const function& f, const std::vector<bool>& kept) {
    function s = withoutterms(f);
    std::size_t index = 0;
    for (const column& c : f.numerator.columns) s.numerator.columns.push_back(keptcolumn(c, kept, index));
    for (const column& c : f.denominator.columns) s.denominator.columns.push_back(keptcolumn(c, kept, index));
    shiftpowers(s, highestpower(f));
    return s;
}

// The kept terms of one column taken from it: the whole column where every
// term is kept, else a copy of them; the column is left empty.
column keptcolumn(column&& c, const std::vector<bool>& kept, std::size_t& index) {
    const std::size_t count = c.terms.size();
    const bool all = std::all_of(kept.begin() + index, kept.begin() + index + count, [](bool k) { return k; });
    column k = all ? std::move(c) : keptcolumn(std::as_const(c), kept, index);
    if (all) index += count;
    c = column{};
    return k;
}

// The same, each column of f taken apart as its kept terms are taken: f and
// the result never both hold every term.
function simplifiedfunction(function&& f, const std::vector<bool>& kept) {
    function s = withoutterms(f);
    const int highest = highestpower(f);
    std::size_t index = 0;
    for (column& c : f.numerator.columns) s.numerator.columns.push_back(keptcolumn(std::move(c), kept, index));
    for (column& c : f.denominator.columns) s.denominator.columns.push_back(keptcolumn(std::move(c), kept, index));
    shiftpowers(s, highest);
    return s;
}

approximation approximationof(selection& s, function simplified) {
    approximation a;
    a.simplified = std::move(simplified);
    a.kept = s.keptcount;
    a.total = s.total;
    a.largesterror = s.largesterror;
    a.note = std::move(s.note);
    return a;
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
    selection s = select(f, values, frequencies, eps, progress);
    return approximationof(s, s.unchanged ? f : simplifiedfunction(f, s.kept));
}

approximation approximate(function&& f, const valuemap& values, const std::vector<double>& frequencies, double eps,
                          const progressline& progress) {
    selection s = select(f, values, frequencies, eps, progress);
    return approximationof(s, s.unchanged ? std::move(f) : simplifiedfunction(std::move(f), s.kept));
}

std::string approxsummary(const std::string& name, const approximation& a) {
    return name + ": kept " + std::to_string(a.kept) + " of " + std::to_string(a.total) + " terms, largest error " +
           shortest(a.largesterror);
}

}  // namespace qexport
