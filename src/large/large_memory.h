// Running out of memory ends the run with one line and status 1 wherever it
// happens, also inside FLINT and GMP, which cannot recover from it: their
// allocations go through functions of ours that stop the program cleanly.
// Nothing has been written to standard output by then (the output is
// written whole at the end).
#pragma once

namespace large {

[[noreturn]] void outofmemory();
void guardallocations();
// What FLINT keeps for reuse on this thread, released at the end of a run.
void releaseallocations();

}  // namespace large
