// How many terms quelorn's tree sums of a converted netlist would have,
// counted before quelorn is run, and the note that warns of a run too long.
#pragma once
#include <string>

#include "writing/quelorn_netlist.h"

namespace quelornspice {

// Past these estimates (log10 of the count) the conversion notes the cost, or
// refuses without --force.
constexpr double notedterms = 7.0;
constexpr double refusedterms = 9.0;

// The log10 of an upper bound of the number of common trees, one term each,
// of the largest tree sum quelorn may form for net: the spanning trees of its
// graph with every edge of quelorn's expansion of the elements counted once
// and the controlled sources by their output branches. -HUGE_VAL: no tree.
double log10largesttreesum(const netlist& net);

// The same bound as a count, where a double holds it.
double largesttreesum(const netlist& net);

// "about 3.2e+11 terms in the largest function: quelorn would need about ...",
// from the log10 of the count (finite past the doubles: "about 1.0e+412"),
// saying so where that is more memory than physical bytes (0: not known).
std::string termsnote(double log10terms, double physical = 0.0);

// Whether quelorn's run would need more memory than physical bytes (0: not known).
bool pastmemory(double log10terms, double physical);

// The machine's physical memory in bytes; 0 when it cannot be read.
double physicalmemory();

}  // namespace quelornspice
