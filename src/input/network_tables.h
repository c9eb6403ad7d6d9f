// The parsed network: names, values, passive and active edges, nodes, ports and
// per-netlist options. Tables indexed by name slot, edge or node are 1-based.
#pragma once
#include <array>

constexpr int namelen = 12;      // longest name kept, in characters
constexpr int nameslots = 103;   // slots 0..102: the largest netlist with the s embedding
constexpr int passivecap = 67;   // passive edges 1..67
constexpr int activecap = 35;    // active edges 1..35
constexpr int nodecap = 43;      // internal nodes 1..43

// Limits checked after every statement and reported by t 64 and the help text.
constexpr int passive_limit = 60;
constexpr int active_limit = 30;
constexpr int node_limit = 35;
constexpr int node_generated_limit = 43;
constexpr int name_limit = 90;

struct passive_edge {
    int name;   // slot in namelist
    int node1;
    int node2;
};

struct active_edge {
    int name;
    int out_plus;
    int out_minus;
    int in_plus;
    int in_minus;
};

using nametext = std::array<char, namelen + 1>;

extern std::array<nametext, nameslots> namelist;      // slot 1 "x", slot 0 empty
extern std::array<double, nameslots> namevalue;       // 0.0: the name stays symbolic
extern int name_count;

extern std::array<passive_edge, passivecap + 1> passive_edges;  // edge 1: the port element x
extern int passive_count;
extern std::array<active_edge, activecap + 1> active_edges;
extern int active_count;
extern int opampcnt;       // nullor active edges

extern std::array<int, nodecap + 1> nodelist;  // internal node -> typed or generated label
extern int node_count;
extern int last_label;     // label of the last generated node, from 1000 up
extern int actual_nodes;   // nodes without the port element's extra node
extern int passive_total;  // passive edge count the analysis uses

extern std::array<int, 4> portlabel;   // +port1, -port1, +port2, -port2 as typed
extern std::array<int, 4> portnodes;   // the same terminals as internal nodes
extern std::array<int, 32> paramselect;  // one flag per paramtable row
extern int testbits;
extern int normalization;  // 0 Y0, 1 Z0, 2 or more unity
extern int netlist_number;

// Internal node of a typed label, registered when new; 1 after a refusal.
int nodeindex(int label);
// A new generated node with the next label from 1000; 1 after a refusal.
int newnode();
