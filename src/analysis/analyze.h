// The analysis driver: evaluates and prints the functions a netlist selected.
#pragma once

void analyze();
