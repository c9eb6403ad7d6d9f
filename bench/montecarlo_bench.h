// quelorn-export's Monte Carlo on a function of about 10^4 terms: 10^6
// samples with every symbol varied, timed in-process.
#pragma once
#include <string>

// Prints the terms, the plan's steps, and the median seconds of runs runs for
// the samples' coefficients alone and for the statistics at one and at 21
// frequencies. 1 when quelorn (program) could not be run or its output read.
int montecarlobench(const std::string& program, int runs);
