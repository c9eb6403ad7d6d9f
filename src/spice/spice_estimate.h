// How many terms quelorn's tree sums of a converted netlist would have,
// counted before quelorn is run, and the note that warns of a run too long.
#pragma once
#include <string>

#include "quelorn_netlist.h"

namespace quelornspice {

// Past these estimates the conversion notes the cost, or refuses without --force.
constexpr double notedterms = 1e7;
constexpr double refusedterms = 1e9;

// An upper bound of the number of common trees, one term each, of the
// largest tree sum quelorn may form for net: the spanning trees of its graph
// with every edge of quelorn's expansion of the elements counted once and the
// controlled sources by their output branches.
double largesttreesum(const netlist& net);

// "about 3.2e+11 terms in the largest function: quelorn would need about ...",
// saying so where that is more memory than physical bytes (0: not known).
std::string termsnote(double terms, double physical = 0.0);

// Whether quelorn's run would need more memory than physical bytes (0: not known).
bool pastmemory(double terms, double physical);

// The machine's physical memory in bytes; 0 when it cannot be read.
double physicalmemory();

}  // namespace quelornspice
