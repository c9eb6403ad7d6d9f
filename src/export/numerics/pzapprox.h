// Approximate roots as ratios of adjacent coefficients: with the real roots of
// a0 + a1 s + ... + an s^n many times apart, the k-th smallest is close to
// -a(k-1)/a(k), a formula of the symbols.
#pragma once
#include <complex>
#include <string>
#include <vector>

#include "reading/model.h"

namespace qexport {

// How far apart in magnitude every other root must be for a root to count as
// separated.
constexpr double separationratio = 10.0;

struct ratioroot {
    int index = 0;                 // k: the ratio -a(k-1)/a(k), a counted from the lowest printed power
    polynomial above, below;       // a(k-1) and a(k), each one column of power 0 (simplified under a bound)
    bool negated = false;          // the formula is -above/below as written (signs folded in)
    double approx = 0.0;           // -a(k-1)/a(k) at the values, of the terms kept
    bool hasexact = false;         // the polynomial has a root that is neither 0 nor infinite
    std::complex<double> exact;    // the root nearest to approx
    double relativeerror = 0.0;    // |approx - exact| / |exact|
    bool separated = false;        // exact is real and every other root at least separationratio apart
};

struct ratioroots {
    std::vector<ratioroot> roots;   // by |approx|, then index
    std::vector<int> skipped;       // k where a(k-1) or a(k) has no printed term: no ratio
    int lowest = 0;                 // the lowest printed power, where a counts from
};

// The ratios of p at values (every symbol valued), each simplified so that its
// value stays within eps of itself where eps > 0, and compared with the roots
// of p; roots at s = 0 are left out.
ratioroots approximateroots(const polynomial& p, const valuemap& values, double eps);

}  // namespace qexport
