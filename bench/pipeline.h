// The whole program on benchmark netlists, each run in a fresh process: the
// default run against the run with trace bit 512, and the peak memory per
// common tree.
#pragma once
#include <string>
#include <vector>

struct pipelinecase {
    std::string name;
    std::string netlist;  // without its end statement
};

// Prints one line per case; runs is the number of interleaved runs whose
// median time is reported. 1 when the program could not be run.
int pipelinebench(const std::string& program, const std::vector<pipelinecase>& cases, int runs);
