// One run of quelorn-large over a whole input: every netlist in turn, every
// selected function in quelorn's printed form.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace large {

struct options {
    std::vector<std::pair<std::string, double>> set;  // --set NAME=VALUE
    double error = -1;                                // --error E; below 0: exact mode
    double band1 = 0, band2 = 0;                      // --band F1:F2 in Hz; 0: from the netlist or 1 Hz to 1 GHz
    int perdecade = 20;
    long long maxterms = 65536;
};

// The whole output for the input text; false with one line in why (no line
// feed) when the input is refused.
bool run(const std::string& input, const options& opt, std::string& output, std::string& why);

}  // namespace large
