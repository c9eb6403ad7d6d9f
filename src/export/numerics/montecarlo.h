// Monte Carlo of a function's response with its symbols spread about their
// values: the coefficients of N and D as polynomials in the varied symbols,
// evaluated for a block of samples at a time, and the response's statistics
// at each frequency.
#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "numerics/progress.h"
#include "reading/model.h"

namespace qexport {

// PATTERN=PERCENT: every symbol whose name the shell pattern matches is
// x0 (1 + PERCENT/100 U), U uniform on [-1, 1]; gaussian: U standard normal.
struct tolerance {
    std::string pattern;
    double percent = 0.0;
    bool gaussian = false;
};

struct montecarlo {
    std::vector<tolerance> tolerances;  // the first match wins
    std::size_t samples = 0;
    std::uint64_t seed = 1;
};

constexpr std::size_t minsamples = 2, maxsamples = 10000000;
// The most memory the samples of one function may hold: their coefficients and
// one frequency's responses.
constexpr std::size_t samplebytes = std::size_t(256) << 20;

// The index of the first tolerance whose pattern matches name; -1 for none.
int tolerancefor(const std::vector<tolerance>& tolerances, const std::string& name);

// U for one symbol and one sample: a function of the seed, the symbol's name
// and the sample's index alone, so that a symbol held by several functions
// takes the same values in each, and any order of work gives the same numbers.
std::uint64_t drawstream(std::uint64_t seed, const std::string& name);
double draw(std::uint64_t stream, std::uint64_t sample, bool gaussian);

// The symbols of f that vary and their spreads.
struct variation {
    std::vector<symbolid> symbols;
    std::vector<double> spread;  // PERCENT / 100
    std::vector<char> gaussian;
};
variation variationof(const function& f, const montecarlo& m);

// One step of a coefficient plan, for a block of samples at once, on
// registers of one value per sample: set, register depth = coefficient;
// multiply-add, register depth += register depth + 1 times r^exponent, where
// r is 1 + spread U of varied symbol index; multiply, the same without the
// sum (register depth = ...); scaled-add and scaled, the same with
// coefficient in place of register depth + 1; store, slot index of the
// coefficients = register depth.
struct samplestep {
    enum kind : std::uint8_t { set, multiplyadd, multiply, scaledadd, scaled, store };
    kind what = set;
    std::uint32_t depth = 0;
    std::uint32_t index = 0;
    std::uint32_t exponent = 1;
    double coefficient = 0.0;  // of set and the scaled ones: a sum of terms at the nominal values
};

// The coefficients of N and D, each printed column a slot (numerator's first),
// each as a polynomial in the varied symbols in nested form: the terms that
// hold the symbol that most of them hold are that symbol times their
// quotient, and so on within the quotient and the rest (Horner's rule in
// several variables), which takes about one multiply-add per term.
struct sampler {
    std::vector<int> powers;  // of each slot
    std::size_t numeratorslots = 0;
    std::vector<double> spread;
    std::vector<char> gaussian;
    std::vector<std::uint64_t> streams;  // of each varied symbol: its draws for this seed
    std::vector<samplestep> steps;
    std::uint32_t registers = 1;
};
sampler samplerof(const function& f, const valuemap& values, const variation& v, std::uint64_t seed);

// The coefficients of samples [from, to) into into[(i - from) * slots + k].
void samplecoefficients(const sampler& s, std::size_t from, std::size_t to, double* into);

// The statistics of one frequency over the samples.
struct responsestats {
    double meandb = 0.0, stddb = 0.0, p01db = 0.0, p99db = 0.0, meandeg = 0.0, stddeg = 0.0;
};

// The statistics at every frequency (Hz) of f's samples, a sample's phase
// taken about the nominal one (the sweep's, unwrapped along it). False
// with a reason when the samples would not fit in samplebytes.
bool montecarlostats(const function& f, const valuemap& values, const montecarlo& m,
                     const std::vector<double>& frequencies, std::vector<responsestats>& stats, std::string& error,
                     const progressline& progress = {});

// The sample quantile at q of sorted-order position (n - 1) q, between the
// two order statistics beside it (numpy's default), of the values in v;
// v is reordered. NaN where v holds a NaN or is empty.
double quantile(std::vector<double>& v, double q);

}  // namespace qexport
