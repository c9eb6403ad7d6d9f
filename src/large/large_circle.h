// The coefficients of real Laurent polynomials in s from their values on
// circles |s| = rho. On one circle the error of every coefficient is about
// the error of the values times their largest size over rho^k, so a
// coefficient that is small beside the others there is read on another
// circle where it stands out; long double values first, __float128 on a
// circle where long double loses the digits (measured on every circle).
// Polynomials that come from one factorization per point are read together.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "large_det.h"

namespace large {

struct polyspec {
    int lo = 0, hi = 0;          // powers lo..hi
    std::vector<bool> nonzero;   // by power - lo: known exactly from residues
};

struct circlegroup {
    std::vector<polyspec> polys;
    std::function<std::vector<cld>(cld)> f;   // every polynomial's value, long double
    std::function<std::vector<cqd>(cqd)> fq;  // and __float128
    double tolerance = 1e-10;
    long double rho0 = 1e6L;                  // first radius
};

struct circlestats {
    int circles = 0, quadcircles = 0;
    long evaluations = 0;
    double worst = 0;  // largest relative error bound of a coefficient read
};

// value[p][k - lo] for every polynomial and power, and bound[p][k - lo]: 0
// where the value is right to the tolerance, else a bound on the
// coefficient's size (no circle read it with the precision at hand).
void circlecoefficients(const circlegroup& in, std::vector<std::vector<long double>>& value,
                        std::vector<std::vector<long double>>& bound, circlestats& stats);

}  // namespace large
