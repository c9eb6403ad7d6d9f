// The noise of a run as formulas: onoise2 = sum of S_k |z_k(j 2 pi f)|^2 and
// inoise2 = onoise2 / |H(j 2 pi f)|^2, after the run's functions in each format.
#pragma once
#include <ostream>
#include <string>

#include "numerics/noise.h"
#include "writers/writers.h"

namespace qexport {

// format: text, latex, sympy, octave or json.
void writenoiseformulas(const run& r, const noiseanalysis& a, const formatoptions& o, const std::string& format,
                        std::ostream& out);

}  // namespace qexport
