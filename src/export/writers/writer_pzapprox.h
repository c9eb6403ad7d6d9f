// The CSV of --pz-approx.
#pragma once
#include <ostream>

#include "reading/model.h"

namespace qexport {

// netlist,function,kind,index,formula,approx,exact,relative_error,separated:
// the ratio roots of every function's numerator (zero) and denominator
// (pole), each kind by magnitude; comment lines (#) for ratios that have no
// coefficient to stand on and for the names the formulas write otherwise.
// Every symbol must be valued; eps > 0 simplifies each ratio to within eps.
void writepzapprox(const run& r, const valuemap& values, double eps, std::ostream& out, std::ostream& notes);

}  // namespace qexport
