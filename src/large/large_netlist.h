// One netlist of the quelorn language, read into plain values: the names in the
// slots the parser gives them, the edges the elements expand into, the ports,
// the selected functions, and the text quelorn would echo for it.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace large {

struct passiveedge {
    int name = 0;  // slot in netlist::names
    int node1 = 0, node2 = 0;
};

struct activeedge {
    int name = 0;
    int outplus = 0, outminus = 0, inplus = 0, inminus = 0;
};

struct netlist {
    int number = 0;                   // 1 for the first netlist of the input
    std::vector<std::string> names;   // slot k at index k; index 0 is "", slot 1 the port element "x"
    std::vector<double> values;       // per slot after the value propagation; 0.0: the name is a symbol
    std::vector<passiveedge> passive; // passive[0] is passive edge 1, the port element x
    std::vector<activeedge> active;   // in the order created
    int nodecount = 0;                // internal nodes 1..nodecount, the extra node of x included
    std::vector<int> nodelabels;      // label of each internal node (index 0 unused), generated ones 1000 up
    std::array<unsigned, 4> portlabels{};  // as typed in f: +port1, -port1, +port2, -port2
    std::array<int, 4> portnodes{};        // their internal nodes
    std::array<bool, 32> selected{};       // rows of the function table (all true without p)
    unsigned normalization = 0;
    unsigned testbits = 0;
    std::string echo;                      // the output from "\ninput data:\n" to the "\n\n" after end
    std::vector<std::string> comments;     // the top-level brace comments, braces included, in order
};

}  // namespace large
