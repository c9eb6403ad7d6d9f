// Zeros, poles and gains: roots as the eigenvalues of the balanced companion
// matrix, each then polished on the polynomial itself, with an estimate of how
// many of its digits the six printed digits of the coefficients leave.
//
// The eigenvalues of the companion matrix alone are accurate to the size of
// the matrix, not of each root: close roots next to roots many decades away
// can be wrong in the second digit. Balancing brings the error down to what
// the coefficients themselves decide for most roots, and Newton's method on
// the polynomial in long double takes the rest.
#include "numerics/poles.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/Polynomials>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "writers/names.h"
#include "writers/numberformat.h"
#include "numerics/numerics.h"

namespace qexport {

namespace {

using ldouble = long double;
using cld = std::complex<ldouble>;

// Each function's numerator and denominator become coefficient vectors indexed by power of s, and
// roots turns them into the zero and pole rows. Exact zeros at either end of a vector are trimmed
// first, so the companion matrix is built between two nonzero coefficients. Functions to pass over
// are settled before any coefficient is computed, because that step needs a value for every
// symbol.
const double pi = 3.14159265358979323846;

// The smallest relative rounding of a coefficient that %g prints to six
// digits (9.99999 and the like): the printed numbers are known at best so far.
const ldouble printedchange = 5e-7L;
// Ten times that: a root that the coefficients' rounding can move by more has
// lost a digit to them, and its comment says how many it keeps.
const double uncertainspread = 5e-6;
// Newton's steps: two or three for a simple root, more for a multiple one,
// which converges only linearly and stops at the noise of long double.
const int newtonsteps = 64;

// The highest index whose coefficient is not exactly 0: {1, 2, 0} gives 1. Empty or all-zero input
// gives -1, which callers take as the zero polynomial.
int degree(const std::vector<double>& c) {
    int d = static_cast<int>(c.size()) - 1;
    while (d >= 0 && c[d] == 0.0) --d;
    return d;
}

bool finite(cld z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// Conversion past the range of double is undefined in C++: infinity by hand.
double todouble(ldouble x) {
    if (x > static_cast<ldouble>(DBL_MAX)) return std::numeric_limits<double>::infinity();
    if (x < -static_cast<ldouble>(DBL_MAX)) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(x);
}

// a(t) and a'(t) by Horner's rule, a[k] the coefficient of t^k.
void horner(const std::vector<ldouble>& a, cld t, cld& p, cld& slope) {
    p = a.back();
    slope = 0.0L;
    for (std::size_t k = a.size() - 1; k-- > 0;) {
        slope = slope * t + p;
        p = p * t + a[k];
    }
}

// Newton steps from t, each kept only where it lowers |a(t)|: a step that
// does not is rounding noise, and the root before it is the better one.
cld polish(const std::vector<ldouble>& a, cld t) {
    cld p, slope;
    horner(a, t, p, slope);
    for (int step = 0; step < newtonsteps; ++step) {
        if (p == 0.0L || slope == 0.0L || !finite(p) || !finite(slope)) break;
        const cld next = t - p / slope;
        cld q, nextslope;
        horner(a, next, q, nextslope);
        if (!(std::abs(q) < std::abs(p))) break;
        t = next;
        p = q;
        slope = nextslope;
    }
    return t;
}

// How far r can move, relative to |r|, when every coefficient changes by
// printedchange of itself. The change of a(z) near r is at most
// w = printedchange * sum |a_k| |r|^k, and every z = r + d with
// sum_j |b_j| |d|^j <= w (b_j the Taylor coefficients of a at r) is a root of
// some such changed polynomial: the rho that solves the equality. For a
// simple root it is the usual w / |a'(r)|; for a cluster of m roots it grows
// as the m-th root of w, as the roots themselves do.
double spread(const std::vector<ldouble>& a, cld r) {
    const int n = static_cast<int>(a.size()) - 1;
    const ldouble size = std::abs(r);
    if (!(size > 0) || !std::isfinite(size)) return std::nan("");
    std::vector<cld> b(a.begin(), a.end());
    for (int i = 0; i < n; ++i)
        for (int k = n - 1; k >= i; --k) b[k] += r * b[k + 1];
    ldouble w = 0, power = 1;
    for (int k = 0; k <= n; ++k, power *= size) w += std::fabs(a[k]) * power;
    w *= printedchange;
    std::vector<ldouble> m(n + 1, 0.0L);
    ldouble high = std::numeric_limits<ldouble>::infinity();
    for (int j = 1; j <= n; ++j) {
        m[j] = std::abs(b[j]);
        if (m[j] > 0) high = std::min(high, std::pow(w / m[j], 1.0L / j));
    }
    if (!(w > 0) || !std::isfinite(w) || !std::isfinite(high) || !(high > 0)) return std::nan("");
    // Each term alone reaches w at most at high, all of them together at
    // least at high / n.
    ldouble low = high / n;
    for (int iteration = 0; iteration < 40; ++iteration) {
        const ldouble middle = std::sqrt(low * high);
        ldouble sum = 0, x = 1;
        for (int j = 1; j <= n; ++j) sum += m[j] * (x *= middle);
        (sum > w ? high : low) = middle;
    }
    return todouble(high / size);
}

std::string rootrow(std::complex<double> p) {
    std::string row = shortest(p.real()) + "," + shortest(p.imag()) + "," + shortest(p.real() / (2 * pi)) + "," +
                      shortest(p.imag() / (2 * pi)) + ",";
    // For -3+4i the magnitude is 5 and q is 5/6; a root in the right half plane gets a negative q.
    // A real root leaves f0 and q empty but keeps their comma, so the column count holds.
    if (p.imag() != 0.0) {
        const double magnitude = std::abs(p);
        row += shortest(magnitude / (2 * pi)) + "," +
               (p.real() == 0.0 ? std::string("inf") : shortest(magnitude / (-2 * p.real())));
    } else {
        row += ",";
    }
    return row;
}

std::string sixdigits(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

std::string sixdigits(std::complex<double> z) {
    if (z.imag() == 0.0) return sixdigits(z.real());
    return sixdigits(z.real()) + (z.imag() < 0 ? " - " : " + ") + sixdigits(std::fabs(z.imag())) + "j";
}

std::string counted(int count, const std::string& kind) {
    return count == 1 ? "a " + kind + " at infinity is" : std::to_string(count) + " " + kind + "s at infinity are";
}

// The rows of one kind of root, and the comments on them.
void writeroots(const std::string& row, const std::string& where, const std::string& kind,
                const std::vector<double>& c, std::ostream& out) {
    const rootfinding found = findroots(c);
    if (found.failure) {
        out << "# " << where << ": no " << kind << "s: " << found.failure << "\n";
        return;
    }
    int past = 0;
    for (const foundroot& z : found.roots) {
        if (!std::isfinite(z.at.real()) || !std::isfinite(z.at.imag())) {
            ++past;
            continue;
        }
        out << row << kind << "," << rootrow(z.at) << "\n";
        if (z.spread > uncertainspread) {
            const int digits = std::max(0, static_cast<int>(std::floor(-std::log10(z.spread))));
            out << "# " << where << ", " << kind << " " << sixdigits(z.at) << ": "
                << (digits == 0 ? std::string("no significant digit")
                                : "about " + std::to_string(digits) + " significant digit" + (digits == 1 ? "" : "s"))
                << ", as a relative change of 5e-07 in the coefficients can move it by " << sixdigits(z.spread)
                << " of its size\n";
        }
    }
    if (past > 0) out << "# " << where << ": " << counted(past, kind) << " not listed: past the range of the doubles\n";
    if (found.infinite > 0) {
        const int top = static_cast<int>(c.size()) - 1 - found.infinite;
        out << "# " << where << ": " << counted(found.infinite, kind) << " not listed: "
            << (found.infinite == 1 ? "the coefficient of s^" + std::to_string(top + 1) + " is"
                                    : "the coefficients above s^" + std::to_string(top) + " are")
            << " 0 at these values\n";
    }
}

}  // namespace

rootfinding findroots(const std::vector<double>& c) {
    rootfinding found;
    for (double x : c)
        if (!std::isfinite(x)) {
            found.failure = "a coefficient at these values is not a finite number";
            return found;
        }
    const int top = degree(c);
    if (top < 0) return found;
    found.infinite = static_cast<int>(c.size()) - 1 - top;
    int low = 0;
    while (c[low] == 0.0) ++low;
    found.roots.assign(low, foundroot{0.0, 0.0});
    const int n = top - low;
    if (n == 0) return found;

    // s = 2^e t, 2^e near the geometric mean of the root magnitudes: the
    // coefficients of t stay exact, and its roots lie about 1, within the
    // range of long double for any double coefficients that are not absurd.
    const double logsigma = (std::log(std::fabs(c[low])) - std::log(std::fabs(c[top]))) / n;
    const int e = static_cast<int>(std::lround(logsigma / std::log(2.0)));
    std::vector<ldouble> a(n + 1);
    for (int k = 0; k < n; ++k) {
        // Past +-2^20 the result is 0 or infinite anyway; the clamp keeps the int in range.
        const long shift = std::max(-(1L << 20), std::min(1L << 20, static_cast<long>(e) * (k - n)));
        a[k] = std::ldexp(static_cast<ldouble>(c[low + k]) / static_cast<ldouble>(c[top]), static_cast<int>(shift));
    }
    a[n] = 1.0L;
    for (ldouble x : a)
        if (!std::isfinite(x)) {
            found.failure = "the roots at these values lie too far apart for long double";
            return found;
        }

    Eigen::Matrix<ldouble, Eigen::Dynamic, 1> polynomial(n + 1);
    for (int k = 0; k <= n; ++k) polynomial[k] = a[k];
    Eigen::PolynomialSolver<ldouble, Eigen::Dynamic> solver(polynomial);
    const auto& eigenvalues = solver.roots();
    std::vector<cld> start(eigenvalues.data(), eigenvalues.data() + eigenvalues.size());
    if (static_cast<int>(start.size()) != n || !std::all_of(start.begin(), start.end(), finite)) {
        found.failure = "the eigenvalues of the companion matrix were not found";
        return found;
    }

    // Each root polished alone: no deflation, so that none inherits the
    // errors of those found before it. A step that would carry a root nearer
    // to another one's start than to its own has found that one instead, and
    // is not kept; conjugates stay conjugate.
    std::vector<cld> polished(n);
    for (int i = 0; i < n; ++i) {
        if (start[i].imag() < 0) {
            const auto partner = std::find(start.begin(), start.end(), std::conj(start[i]));
            if (partner != start.end() && partner - start.begin() < i) {
                polished[i] = std::conj(polished[partner - start.begin()]);
                continue;
            }
        }
        cld t = polish(a, start[i]);
        for (int j = 0; j < n; ++j)
            if (j != i && std::abs(t - start[j]) < std::abs(t - start[i])) t = start[i];
        polished[i] = t;
    }
    for (int i = 0; i < n; ++i) {
        const cld t = polished[i];
        const double imag = todouble(std::ldexp(t.imag(), e));
        found.roots.push_back(
            foundroot{std::complex<double>(todouble(std::ldexp(t.real(), e)), imag == 0.0 ? 0.0 : imag), spread(a, t)});
    }
    std::sort(found.roots.begin(), found.roots.end(), [](const foundroot& x, const foundroot& y) {
        if (std::abs(x.at) != std::abs(y.at)) return std::abs(x.at) < std::abs(y.at);
        return x.at.imag() < y.at.imag();
    });
    return found;
}

std::vector<std::complex<double>> roots(const std::vector<double>& c) {
    std::vector<std::complex<double>> values;
    for (const foundroot& z : findroots(c).roots) values.push_back(z.at);
    return values;
}

void writepoles(const run& r, const valuemap& values, std::ostream& out, std::ostream& notes) {
    out << "netlist,function,kind,real,imag,real_hz,imag_hz,f0_hz,q\n";
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            const std::string row = std::to_string(n.number) + "," + f.name + ",";
            const std::string where = "netlist " + std::to_string(n.number) + ", " + f.name;
            if (!f.missing.empty()) {
                notes << "quelorn-export: " << where << " is missing (" << f.missing << ")\n";
                continue;
            }
            std::vector<std::string> left = unvalued(f.numerator, values);
            for (const std::string& name : unvalued(f.denominator, values))
                if (std::find(left.begin(), left.end(), name) == left.end()) left.push_back(name);
            if (!left.empty()) {
                notes << "quelorn-export: " << where << " passed over: no value for";
                for (const std::string& name : left) notes << " " << displayname(name);
                notes << "\n";
                continue;
            }
            const std::vector<double> num = coefficients(f.numerator, values), den = coefficients(f.denominator, values);
            const int dn = degree(num), dd = degree(den);
            if (dd < 0) {
                out << row << "infinite,,,,,,\n";
                continue;
            }
            writeroots(row, where, "zero", num, out);
            writeroots(row, where, "pole", den, out);
            if (den[0] != 0.0) out << row << "gain_dc," << shortest(num.empty() ? 0.0 : num[0] / den[0]) << ",,,,,\n";
            if (dn < dd) out << row << "gain_hf,0,,,,,\n";
            else if (dn == dd) out << row << "gain_hf," << shortest(num[dn] / den[dd]) << ",,,,,\n";
        }
}

}  // namespace qexport
