// What the plots of a run draw: each function's response over a sweep and its
// poles and zeros, labelled for the legend.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "pictures/bodeplot.h"
#include "reading/model.h"
#include "pictures/pzplot.h"

namespace qexport {

// The legend's name of f: "g21", or "g21 (netlist 2)" when the run has several netlists.
std::string plotlabel(const run& r, const netlist& n, const function& f);

// f's response at each frequency (Hz, s = j 2 pi f); every symbol must be valued.
curve responsecurve(const std::string& label, const function& f, const valuemap& values,
                    const std::vector<double>& frequencies);

// Whether f can be drawn; when not (missing, denominator 0) a note saying why goes to notes.
bool drawable(const netlist& n, const function& f, const valuemap& values, std::ostream& notes);

// A curve per drawable function of the run, in order.
std::vector<curve> bodecurves(const run& r, const valuemap& values, const std::vector<double>& frequencies,
                              std::ostream& notes);

// The poles and zeros of every drawable function of the run, in rad/s.
std::vector<pzset> pzsets(const run& r, const valuemap& values, std::ostream& notes);

}  // namespace qexport
