// The program's one input and one output stream. stdin and stdout unless a test
// points them elsewhere to run a whole netlist in-process.
#pragma once
#include <cstdio>

extern FILE* instream;
extern FILE* outstream;
