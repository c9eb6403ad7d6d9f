// The CSVs of --sens and --sens-rank.
#pragma once
#include <ostream>
#include <vector>

#include "numerics/progress.h"
#include "reading/model.h"

namespace qexport {

// netlist,function,frequency,symbol,sens_mag,sens_phase_deg: a row for every
// symbol of every function at every frequency (Hz), both fields empty where H
// is 0 or infinite there. Every symbol must be valued (numericready); notes
// name the functions that have no rows.
void writesens(const run& r, const valuemap& values, const std::vector<double>& grid, std::ostream& out,
               std::ostream& notes, const progressline& progress = {});

// netlist,function,rank,symbol,sens_mag,frequency: every function's symbols
// by their largest |sens_mag| over the grid, largest first (ties in the
// order of first appearance), with that sens_mag and its frequency.
void writesensrank(const run& r, const valuemap& values, const std::vector<double>& grid, std::ostream& out,
                   std::ostream& notes, const progressline& progress = {});

}  // namespace qexport
