// A quelorn netlist as plain values, ready for a writer.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace quelornspice {

struct statement {
    std::string word;         // element word: its first letters select the element
    std::vector<int> labels;  // node labels 0..999 in the element's order
    bool hasvalue = false;
    double value = 0.0;       // written as a v statement when hasvalue
};

struct netlist {
    std::vector<std::string> comments;  // each written as one brace comment
    std::vector<statement> statements;
    std::array<int, 4> port{};          // +port 1, -port 1, +port 2, -port 2
    std::vector<std::string> functions; // p statements
};

}  // namespace quelornspice
