// The CSV of --tolerance: the response's spread over the samples.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "numerics/montecarlo.h"
#include "numerics/progress.h"
#include "reading/model.h"

namespace qexport {

// netlist,function,frequency,mean_db,std_db,p01_db,p99_db,mean_deg,std_deg of
// every function at every frequency (Hz). Every symbol must be valued; notes
// name the functions without rows. False with the reason where a function's
// samples would not fit in memory.
bool writemontecarlo(const run& r, const valuemap& values, const montecarlo& m, const std::vector<double>& grid,
                     std::ostream& out, std::ostream& notes, std::string& error, const progressline& progress = {});

}  // namespace qexport
