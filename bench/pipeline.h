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

// quelorn-export (exporter) on the output of program for every case, in every
// mode of its benchmark table: median time against program's own run of the
// same netlist (interleaved runs), peak memory, and that memory above a tiny
// run's per input term. 1 when exporter could not be run.
int exportbench(const std::string& program, const std::string& exporter, const std::vector<pipelinecase>& cases,
                int runs);
