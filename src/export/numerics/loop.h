// The loop of one element: every printed coefficient is a sum of products of
// symbols, so N = N0 + x N1 and D = D0 + x D1 in any symbol x that no term
// holds twice, and the return ratio T = x D1/D0, the asymptotic gain
// Ainf = N1/D1 and the direct transmission H0 = N0/D0 give back
// H = Ainf T/(1+T) + H0/(1+T) with no network solved again.
#pragma once
#include <complex>
#include <string>
#include <vector>

#include "reading/model.h"

namespace qexport {

// The three functions of one function of the run, named T_<name>,
// Ainf_<name> and H0_<name>; where there is no loop through x, missing says
// why and the three are empty.
struct loopfunctions {
    std::string name;
    std::string missing;
    bool printed = true;  // false: quelorn did not print the function in full (missing is its reason)
    function t, ainf, h0;
};

struct loopnetlist {
    netlist head;  // number, ports, normalization and deck values; no functions
    std::vector<loopfunctions> functions;
};

using looprun = std::vector<loopnetlist>;

// The loops through the symbol named x of every function of r. False with a
// one-line reason when no function holds x, when a term holds it to a power
// above 1 (N and D are not affine in it then), or when no function's
// denominator both holds x and has terms without it. Each function's terms
// are given up once split, so that the run is held about once, not twice.
bool splitloops(run& r, const std::string& x, looprun& loops, std::string& error);

// The loops' functions as a run of their own, for the formula writers: each
// function's T, Ainf and H0 in turn, or the function as missing where it has
// no loop.
run loopformularun(looprun&& loops);

// Whether every loop can be evaluated at values: none in admittance form,
// every symbol valued. False with a reason as numericready gives it.
bool loopready(const looprun& loops, const valuemap& values, std::string& error);

// T, Ainf and H0 at one frequency.
struct loopvalue {
    std::complex<double> t, ainf, h0;
};

// The three at each frequency (Hz, s = j 2 pi f); every symbol must be valued.
std::vector<loopvalue> loopresponse(const loopfunctions& l, const valuemap& values,
                                    const std::vector<double>& frequencies);

// Empty where the three can be evaluated at values; else why not (D0 or D1 is 0 there).
std::string loopdefined(const loopfunctions& l, const valuemap& values);

// The stability margins of a loop gain T over a sweep; NaN where the sweep
// has no crossing. The phase is the sweep's: in (-180, 180] at the first
// point where T is finite and not 0, then unwrapped along the sweep. The
// crossover is the first crossing of |T| = 1 and the phase margin 180 plus
// the phase there; the gain margin is -20 log10 |T| at the first crossing of
// -180 degrees. Between sweep points both are interpolated linearly in log
// frequency (the magnitude in dB, the phase in degrees).
struct margins {
    double crossoverhz, phasemargindeg;
    double phasecrossoverhz, gainmargindb;
};
margins loopmargins(const std::vector<double>& frequencies, const std::vector<std::complex<double>>& t);

}  // namespace qexport
