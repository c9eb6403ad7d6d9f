// Zeros, poles and gains: roots as the eigenvalues of the companion matrix
// (Eigen), the variable scaled first so that the coefficients are balanced.
#include "numerics/poles.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "writers/names.h"
#include "writers/numberformat.h"
#include "numerics/numerics.h"

namespace qexport {

namespace {

// Each function's numerator and denominator become coefficient vectors indexed by power of s, and
// roots turns them into the zero and pole rows. Exact zeros at either end of a vector are trimmed
// first, so the companion matrix is built between two nonzero coefficients. Functions to pass over
// are settled before any coefficient is computed, because that step needs a value for every
// symbol.
const double pi = 3.14159265358979323846;

// The highest index whose coefficient is not exactly 0: {1, 2, 0} gives 1. Empty or all-zero input
// gives -1, which callers take as the zero polynomial.
int degree(const std::vector<double>& c) {
    int d = static_cast<int>(c.size()) - 1;
    while (d >= 0 && c[d] == 0.0) --d;
    return d;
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

}  // namespace

std::vector<std::complex<double>> roots(const std::vector<double>& c) {
    std::vector<std::complex<double>> found;
    const int top = degree(c);
    // The zero polynomial must leave here: the scan for low stops only at a nonzero coefficient.
    if (top < 0) return found;
    int low = 0;
    while (c[low] == 0.0) ++low;
    found.assign(low, 0.0);
    const int n = top - low;
    if (n == 0) return found;
    // s = sigma * t with sigma the geometric mean of the root magnitudes.
    const double logsigma = (std::log(std::fabs(c[low])) - std::log(std::fabs(c[top]))) / n;
    Eigen::MatrixXd companion = Eigen::MatrixXd::Zero(n, n);
    for (int k = 0; k < n; ++k) {
        const double a = c[low + k];
        // Coefficient k of the monic polynomial in t is c[low+k]/c[top] * sigma^(k-n), formed in
        // logarithms to keep intermediate powers in range; copysign restores the sign. {100, 0, 1}
        // gives sigma 10 and t^2 + 1, whose roots +-i scale back to +-10i.
        const double monic =
            a == 0.0 ? 0.0
                     : std::copysign(std::exp(std::log(std::fabs(a)) - std::log(std::fabs(c[top])) + (k - n) * logsigma),
                                     a / c[top]);
        companion(k, n - 1) = -monic;
        if (k > 0) companion(k, k - 1) = 1.0;
    }
    Eigen::EigenSolver<Eigen::MatrixXd> solver(companion, false);
    const double sigma = std::exp(logsigma);
    for (int k = 0; k < n; ++k) found.push_back(solver.eigenvalues()[k] * sigma);
    std::sort(found.begin(), found.end(), [](std::complex<double> a, std::complex<double> b) {
        if (std::abs(a) != std::abs(b)) return std::abs(a) < std::abs(b);
        return a.imag() < b.imag();
    });
    return found;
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
            // A denominator of 0 has no poles or gains to list, so one row with six empty fields
            // stands for the function.
            if (dd < 0) {
                out << row << "infinite,,,,,,\n";
                continue;
            }
            for (std::complex<double> z : roots(num)) out << row << "zero," << rootrow(z) << "\n";
            for (std::complex<double> p : roots(den)) out << row << "pole," << rootrow(p) << "\n";
            // With den[0] equal to 0 there is no gain_dc row, even if num[0] is 0 too.
            if (den[0] != 0.0) out << row << "gain_dc," << shortest(num.empty() ? 0.0 : num[0] / den[0]) << ",,,,,\n";
            // A zero numerator has degree -1 and so lands here with gain 0. When dn exceeds dd the
            // response grows without bound and no gain_hf row is written.
            if (dn < dd) out << row << "gain_hf,0,,,,,\n";
            else if (dn == dd) out << row << "gain_hf," << shortest(num[dn] / den[dd]) << ",,,,,\n";
        }
}

}  // namespace qexport
