// The dominant terms of a fully symbolic network function: as few terms of
// the exact expansion, each with its whole coefficient, as keep the function
// within a relative error E of the exact one at every frequency of a sweep.
//
// The terms are not found by expanding: elements whose removal (open) or
// contraction (short) leaves a tree sum within part of the error, judged by
// determinants at frequencies of the band, are decided before generation;
// the terms of what is left are generated exactly, and the smallest of them
// dropped while the function stays within E. The error is then checked at
// every frequency of the sweep against the exact function.
#pragma once
#include <string>
#include <vector>

#include "large_exact.h"
#include "large_graph.h"

namespace large {

struct dominantsettings {
    std::vector<double> values;  // by canonical slot: what ranks the terms; every name has one
    std::vector<std::string> names;
    std::vector<double> hertz;   // the sweep
    double error = 0.05;
    long long maxterms = 65536;  // terms generated at most per tree sum
    long long maxexpansions = 200000;  // steps of the best-first search at most per tree sum
    std::uint64_t seed = 1;
};

struct dominantresult {
    treesumexact num, den;  // the kept terms, exponents of every name with an edge
    std::vector<int> names; // the canonical slots the exponents are of
    double largest = 0;     // largest relative error over the sweep
    double total = 0;       // about how many terms the exact numerator and denominator hold
    int kept = 0;
};

// false with why when E cannot be met within the bounds, or no function exists.
bool dominantfunction(const treesumgraph& num, const treesumgraph& den, int sign, const dominantsettings& s,
                      dominantresult& out, std::string& why);

}  // namespace large
