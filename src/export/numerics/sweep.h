// Frequency responses: the --sweep grid, the CSV of every function, and the
// Touchstone file of the s functions.
#pragma once
#include <complex>
#include <ostream>
#include <string>
#include <vector>

#include "numerics/progress.h"
#include "reading/model.h"

namespace qexport {

struct sweeprange {
    double f1 = 0.0, f2 = 0.0;
    int perdecade = 10;
};

// The most frequencies a sweep may have.
constexpr int maxfrequencies = 1000000;

// The phase of a sweep in degrees: in (-180, 180] at the first point, then
// within 180 degrees of the one before.
struct phasetrack {
    bool started = false;
    double last = 0.0;
    double next(std::complex<double> h);
};

// "F1:F2[:N]", frequencies with scale suffixes; F1 > 0, F2 >= F1, N >= 1, and
// at most maxfrequencies points.
bool parsesweep(const std::string& text, sweeprange& band, std::string& error);

// F1 * 10^(k/N) for k = 0, 1, ... up to F2, and F2 itself when it is not on
// that grid.
std::vector<double> frequencies(const sweeprange& band);

// The CSV of every function of the run; notes on functions without rows go to
// notes. Every symbol must be valued (numericready).
// progress, when set, is told the rows written and their total.
void writesweep(const run& r, const valuemap& values, const sweeprange& band, std::ostream& out,
                std::ostream& notes, const progressline& progress = {});

// A Touchstone 1.1 two-port file of the one netlist that holds s11, s21, s12
// and s22. False with the reason when there is not exactly one such netlist or
// its reference symbol has no value.
bool writetouchstone(const run& r, const valuemap& values, const sweeprange& band, std::ostream& out,
                     std::string& error);

}  // namespace qexport
