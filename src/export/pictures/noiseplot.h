// The gnuplot script of a noise plot: output and input-referred densities and
// the largest contributions over a logarithmic frequency axis.
#pragma once
#include <string>
#include <vector>

#include "numerics/noise.h"

namespace qexport {

// The commands and inline data (no terminal, no output) for the densities at
// each of frequencies, in V/sqrt(Hz) (the input in A/sqrt(Hz) for a current).
std::string noisescript(const noiseanalysis& a, const valuemap& values, const std::vector<double>& frequencies);

}  // namespace qexport
