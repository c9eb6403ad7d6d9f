// The analysis driver. The tree sums and the printing of functions come with
// the tree enumeration; until then a parsed netlist yields no functions.
#include "analysis/analyze.h"

void analyze() {}
