// The two graphs of one tree sum as quelorn lays them out, in plain values:
// every edge with its ends in the voltage graph and the current graph, and
// what it contributes to a tree's term.
#pragma once
#include <string>
#include <vector>

#include "large_netlist.h"

namespace large {

// What an edge does in a common tree. A nullor edge and the port edges of
// the tree sum are in every tree that counts; a unit edge ("a") may be in a
// tree but carries no symbol; an element edge carries its name's symbol.
enum class edgekind { forced, unit, element };

// How an element's symbol enters its edge's admittance: conductance-like
// (g, y, gm, u, b ...: w = x), ohm-like (r, z, rm: w = 1/x), capacitive
// (w = s x) or inductive (l, m: w = 1/(s x)).
enum class symbolclass { conductance, ohm, capacitance, inductance };

struct graphedge {
    edgekind kind = edgekind::element;
    int name = 0;  // canonical name slot of an element edge, else 0
    int v1 = 0, v2 = 0, i1 = 0, i2 = 0;  // internal nodes, ends in the v-graph and the i-graph
};

struct treesumgraph {
    int nodes = 0;  // the trees span the internal nodes 1..nodes (the extra node of x is left out)
    std::vector<graphedge> edges;
};

// The classes of the names by their first character, as quelorn reads them.
symbolclass classof(const std::string& name);
bool isnullorname(const std::string& name);
bool isunitname(const std::string& name);

// The canonical slot of every slot: the lowest slot with the same text.
std::vector<int> canonicalslots(const netlist& n);

// The graphs of tree sum topofun (0 V, 1 Wijkl, 2 Wijij, 3 Wklkl, 4 Wklij, 5 Uijkl).
treesumgraph buildgraph(const netlist& n, int topofun);

// The netlist with the embedding that turns its two ports into scattering
// ports under the normalization of its n statement.
netlist embedded(const netlist& n);

}  // namespace large
