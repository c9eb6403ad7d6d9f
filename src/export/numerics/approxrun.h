// --approx over a whole run: every function simplified to the bound, and what
// the formula writers state about each.
#pragma once
#include <string>
#include <vector>

#include "numerics/progress.h"
#include "reading/model.h"
#include "numerics/sweep.h"
#include "writers/writers.h"

namespace qexport {

struct runapproximation {
    run simplified;  // the run with each function's kept terms only
    std::map<std::pair<int, std::string>, approxstatement> statements;  // by netlist number and function name
};

// Every function of r within eps over frequencies; missing functions stay as they are.
runapproximation approximaterun(const run& r, const valuemap& values, const std::vector<double>& frequencies,
                                double eps, const progressline& progress = {});

// The same, r given up: its terms are released as the simplified ones are built,
// so that the two never both hold every term.
runapproximation approximaterun(run&& r, const valuemap& values, const std::vector<double>& frequencies, double eps,
                                const progressline& progress = {});

// The comment lines that head the formulas: the bound, the band, the ranking values.
std::vector<std::string> approxheadnotes(double eps, const sweeprange& band, const valuemap& values);

}  // namespace qexport
