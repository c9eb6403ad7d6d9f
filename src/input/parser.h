// The netlist parser: one netlist per call, echoed as it is read.
#pragma once

// 0: a complete netlist is in the network tables and the name maps are built.
// 1: the run must stop (end of input, help, or an error already reported).
int readnetlist();

// The internal representation of the network, edges, nodes and names; with the
// scattering embedding added, under its own headings.
void printdump(bool embedded);
