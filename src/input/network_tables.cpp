// The network tables and the node registry.
#include "input/network_tables.h"

#include <cstdio>

#include "input/streams.h"

// Holds the tables that the parser fills and hands out internal node numbers. Both node functions
// append a label to nodelist and return its index; on a refusal they print a message and return
// node 1, an ordinary index, so the caller gets no error value.
FILE* instream = stdin;
FILE* outstream = stdout;

std::array<nametext, nameslots> namelist{};
std::array<double, nameslots> namevalue{};
int name_count = 1;

std::array<passive_edge, passivecap + 1> passive_edges{};
int passive_count = 1;
std::array<active_edge, activecap + 1> active_edges{};
int active_count = 0;
int opampcnt = 0;

std::array<int, nodecap + 1> nodelist{};
int node_count = 0;
int last_label = 999;
int actual_nodes = 0;
int passive_total = 0;

std::array<int, 4> portlabel{};
std::array<int, 4> portnodes{};
std::array<int, 32> paramselect{};
int testbits = 0;
int normalization = 0;
int netlist_number = 0;

namespace {
void print_node_limit(int limit) {
    std::fprintf(outstream, "number of nodes(= %d) exceeds limit of %d\n or improper input applied\n",
                 node_count, limit);
}
}  // namespace

int nodeindex(int label) {
    // Negative labels (huge typed numbers read back as signed) are refused too.
    if (label > 999 || label < 0) {
        std::fprintf(outstream, "node label %d must be less than 1000\n", label);
        return 1;
    }
    for (int i = 1; i <= node_count; ++i)
        if (nodelist[i] == label) return i;
    if (node_count >= node_limit) {
        print_node_limit(node_limit - 1);
        return 1;
    }
    nodelist[++node_count] = label;
    return node_count;
}

// Typed labels end at 999 and generated ones start at 1000, so no search for an equal label is
// needed. The bound of 43 equals nodecap, which keeps the append inside nodelist.
int newnode() {
    if (node_count >= node_generated_limit) {
        print_node_limit(node_generated_limit - 1);
        return 1;
    }
    ++node_count;
    nodelist[node_count] = ++last_label;
    return node_count;
}
