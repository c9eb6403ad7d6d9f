// The circuit ngspice is handed: written from the lines quelorn-spice has
// read and checked, never copied from the deck's text.
#pragma once
#include <string>
#include <vector>

#include "reading/spice_model.h"

namespace spice {

// The deck ngspice runs: its name in messages ("-": standard input), its
// lines as the reader gives them (comments gone, continuation lines joined,
// included and library files in place, nothing after .end), and the time
// each run of ngspice may take.
struct ngspicedeck {
    std::string name;
    const std::vector<card>* cards = nullptr;
    double timeout = 60.0;  // seconds
};

// A title of ours, then every element, .model, .param, .func, .subckt, .ends,
// .global, .temp and .nodeset line and the options that set the operating
// point, each written from its words; no comment, control block, analysis,
// output or include, and no .end. Refuses, naming the line, a word ngspice
// could read otherwise than as one word of that line.
std::string ngspicecircuit(const ngspicedeck& deck);

}  // namespace spice
