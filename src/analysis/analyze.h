// The analysis driver: evaluates and prints the functions a netlist selected.
#pragma once
#include <array>

#include "analysis/paramtable.h"

// Set when a tree sum of the current pass is computed and its store holds it.
extern std::array<int, topofuncount> topofun_done;
// Trace counter: the order of the row being looked at, plus one per tree sum.
extern int formula_serial;

void analyze();
