// Approximation of a printed function to a stated error over a sweep: the
// smallest terms dropped while the simplified function stays within the bound.
#pragma once
#include <string>
#include <vector>

#include "numerics/progress.h"
#include "reading/model.h"

namespace qexport {

struct approximation {
    function simplified;         // the kept terms as printed, powers of s shifted to start at 0
    int kept = 0, total = 0;     // terms of numerator and denominator together
    double largesterror = 0.0;   // largest |H_simplified - H| / |H| over the checked frequencies
    std::string note;            // why the function passed unchanged, or what was not checked
};

// Simplifies f so that |H_s - H| <= eps |H| at every frequency (Hz, s = j 2 pi f)
// where H is finite and not 0, dropping terms greedily, smallest first: a term's
// size is its largest magnitude over the sweep relative to its own polynomial's
// there. Every symbol of f must be in values. eps = 0 (or not > 0) keeps every
// term; a function that is 0, has a denominator 0, or is missing, passes unchanged.
// progress, when set, is told the terms tried so far and their total.
approximation approximate(const function& f, const valuemap& values,
                          const std::vector<double>& frequencies, double eps, const progressline& progress = {});

// The same, f's terms released column by column as the simplified function is
// built: f and the simplified function never both hold every term.
approximation approximate(function&& f, const valuemap& values, const std::vector<double>& frequencies, double eps,
                          const progressline& progress = {});

// "g21: kept K of T terms, largest error E", E as the shortest text that reads back.
std::string approxsummary(const std::string& name, const approximation& a);

}  // namespace qexport
