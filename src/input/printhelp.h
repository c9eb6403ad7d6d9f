// The built-in help: usage, netlist language, limits, parameter summary, samples.
#pragma once

void printhelp();
