// The CSVs of --loop: T, Ainf and H0 over a sweep, and the margins of T.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "numerics/loop.h"
#include "numerics/progress.h"

namespace qexport {

// Why l has no rows at values (missing, no loop, D0 or D1 is 0), as the
// note "netlist 1, g21 ...: no rows" says it after the program's name; empty
// where it has them.
std::string loopskipped(const loopnetlist& n, const loopfunctions& l, const valuemap& values);

// netlist,function,frequency,t_real,t_imag,ainf_real,ainf_imag,h0_real,h0_imag:
// a row per function and frequency; notes on functions without rows go to
// notes. Every symbol must be valued.
void writeloopsweep(const looprun& loops, const valuemap& values, const std::vector<double>& frequencies,
                    std::ostream& out, std::ostream& notes, const progressline& progress = {});

// netlist,function,crossover_hz,phase_margin_deg,gain_margin_db: a row per
// function, a field empty where the sweep has no crossing.
void writeloopmargins(const looprun& loops, const valuemap& values, const std::vector<double>& frequencies,
                      std::ostream& out, std::ostream& notes);

}  // namespace qexport
