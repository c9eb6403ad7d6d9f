// The gnuplot script of a pole-zero map: the roots of each function's
// numerator and denominator in the complex plane, in Hz.
#pragma once
#include <complex>
#include <string>
#include <vector>

namespace qexport {

// The roots of one function, in rad/s; those that are not finite are not drawn.
struct pzset {
    std::string label;  // the legend names it ("g21", "g21 (netlist 2)")
    std::vector<std::complex<double>> poles, zeros;
};

// The commands and inline data of the map (no terminal, no output): real and
// imaginary parts divided by 2 pi, poles as crosses and zeros as circles in one
// colour per function, the axes through the origin, and a legend.
std::string pzscript(const std::vector<pzset>& sets);

}  // namespace qexport
