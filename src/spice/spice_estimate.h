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

// "about 3.2e+11 terms in the largest function: quelorn would need about ..."
std::string termsnote(double terms);

}  // namespace quelornspice
