// The Bode plot of the return ratios of --loop, with their margins marked.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "numerics/loop.h"
#include "pictures/bodeplot.h"

namespace qexport {

// The script: a curve of T per function that has a loop at values (a note on
// each other goes to notes), named T_<name> and, with more than one netlist,
// its number; where a margin exists, a dotted line at its frequency in both
// panels in the curve's colour, the 0 dB level or the -180 degree level, and
// a dot labelled with the margin at the crossing.
std::string loopplotscript(const looprun& loops, const valuemap& values, const std::vector<double>& frequencies,
                           std::ostream& notes);

}  // namespace qexport
