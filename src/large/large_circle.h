// The coefficients of a real Laurent polynomial in s from its values on
// circles |s| = rho. On one circle the error of every coefficient is about
// the error of the values times their largest size over rho^k, so a
// coefficient that is small beside the others there is read on another
// circle where it dominates; long double values first, __float128 where
// no circle is good enough.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "large_det.h"

namespace large {

struct circleinput {
    int lo = 0, hi = 0;          // powers lo..hi
    std::vector<bool> nonzero;   // by power - lo: known exactly from residues
    std::function<cld(cld)> f;   // the polynomial's value, long double
    std::function<cqd(cqd)> fq;  // and __float128
    double tolerance = 1e-11;
    long double rho0 = 1e6L;     // first radius
};

struct circlestats {
    int circles = 0, quadcircles = 0;
    long evaluations = 0;
    double worst = 0;            // largest relative error bound of a coefficient
};

// value[k - lo] for every power, and bound[k - lo]: 0 where the value is
// right to the tolerance, else a bound on the coefficient's size (it could not
// be read on any circle with the precision at hand).
void circlecoefficients(const circleinput& in, std::vector<long double>& value, std::vector<long double>& bound,
                        circlestats& stats);

}  // namespace large
