// The edge list of one tree sum: the i-graph and the v-graph share edge numbers
// 1..edges; only the ends of active edges and of some port edges differ.
#pragma once
#include <array>

constexpr int edgecap = 102;  // edges 1..102: the largest netlist with the s embedding, in a U sum

using edgetable = std::array<int, edgecap + 1>;

extern edgetable d0;          // name slot of the element or port edge
extern edgetable i_d1, i_d2;  // ends in the i-graph
extern edgetable v_d1, v_d2;  // ends in the v-graph
extern edgetable dmap;        // fmap copy: 1 nullor, 2 "f"/"f1", 4 "f2", 16 unit element "a"
constexpr int forcedbits = 1 | 2 | 4;  // nullor and port edges: the tree searches take them always
extern edgetable dpowermap;   // powermap copy: 1 for a reactive element
extern edgetable dbranchmap;  // branchmap copy: canonical name slot, 0 for port edges

extern int edges;        // edges in use
extern int form;         // 0, 2 or 6: the port edges a tree must hold
extern int minty_nodes;  // nodes of both graphs, the port element's extra node included

// Does edge e have other ends in the v-graph than in the i-graph?
inline bool endsdiffer(int e) { return i_d1[e] != v_d1[e] || i_d2[e] != v_d2[e]; }
// Does any edge of the list?
inline bool graphsdiffer() {
    for (int e = 1; e <= edges; ++e)
        if (endsdiffer(e)) return true;
    return false;
}

// Lays out the edge list of tree sum topofun and computes it into treebufs[topofun].
void topoformula(int passive_total, int active_count, int actual_nodes, int topofun);
