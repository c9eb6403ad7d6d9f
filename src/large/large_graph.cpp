/*
 * Turns a netlist into the edge list of the two graphs whose common trees make up a tree sum.
 * Names are first reduced to canonical slots, so elements with equal text share one symbol, and
 * the first character of a name decides what its edge does. buildgraph then adds the port edges of
 * the wanted tree sum to the edges of the elements. For scattering functions, embedded returns an
 * enlarged copy of the netlist in the same form, with its ports moved, which buildgraph can take
 * like any other.
 */
#include "large_graph.h"

#include <map>

namespace large {

// Only the first character counts, so "rm" is ohm-like and "gm" a conductance, while "m1" is an
// inductance. An empty name falls through to conductance.
symbolclass classof(const std::string& name) {
    const char c = name.empty() ? '\0' : name[0];
    switch (c) {
        case 'r': case 'R': case 'z': case 'Z': return symbolclass::ohm;
        case 'c': case 'C': return symbolclass::capacitance;
        case 'l': case 'L': case 'm': case 'M': return symbolclass::inductance;
        default: return symbolclass::conductance;
    }
}

bool isnullorname(const std::string& name) { return !name.empty() && (name[0] == 'o' || name[0] == 'O'); }
// Lower case only, unlike the nullor test: "A1" is an ordinary element with a symbol, "a1" a unit
// edge.
bool isunitname(const std::string& name) { return !name.empty() && name[0] == 'a'; }

std::vector<int> canonicalslots(const netlist& n) {
    std::vector<int> canon(n.names.size(), 0);
    std::map<std::string, int> first;
    for (std::size_t k = 1; k < n.names.size(); ++k) {
        // emplace leaves an existing entry alone, so the first slot with a text wins: slots 1 to 3
        // holding R1, C1, R1 give 1, 2, 1. Slot 0 is no name and stays 0.
        const auto found = first.emplace(n.names[k], static_cast<int>(k));
        canon[k] = found.first->second;
    }
    return canon;
}

namespace {

graphedge edgeof(const netlist& n, const std::vector<int>& canon, int slot, int v1, int v2, int i1, int i2) {
    graphedge e;
    e.v1 = v1;
    e.v2 = v2;
    e.i1 = i1;
    e.i2 = i2;
    const std::string& text = n.names[static_cast<std::size_t>(slot)];
    if (isnullorname(text)) {
        e.kind = edgekind::forced;
    } else if (isunitname(text)) {
        e.kind = edgekind::unit;
    } else {
        e.kind = edgekind::element;
        // Nullor and unit edges keep name 0, so a name may be used as an index into values or
        // classes only after checking that the kind is element.
        e.name = canon[static_cast<std::size_t>(slot)];
    }
    return e;
}

graphedge portedge(int v1, int v2, int i1, int i2) {
    graphedge e;
    e.kind = edgekind::forced;
    e.v1 = v1;
    e.v2 = v2;
    e.i1 = i1;
    e.i2 = i2;
    return e;
}

}  // namespace

treesumgraph buildgraph(const netlist& n, int topofun) {
    const std::vector<int> canon = canonicalslots(n);
    treesumgraph g;
    g.nodes = n.nodecount - 1;  // the port element's extra node is the last one
    const int p1 = n.portnodes[0], m1 = n.portnodes[1], p2 = n.portnodes[2], m2 = n.portnodes[3];
    // The first two nodes are the ends in the v-graph, the last two those in the i-graph. Wijkl
    // thus crosses from port 1 to port 2, Wijij closes port 1 in both graphs, and Uijkl closes
    // both ports with two edges.
    switch (topofun) {
        case 1: g.edges.push_back(portedge(p1, m1, p2, m2)); break;
        case 2: g.edges.push_back(portedge(p1, m1, p1, m1)); break;
        case 3: g.edges.push_back(portedge(p2, m2, p2, m2)); break;
        case 4: g.edges.push_back(portedge(p2, m2, p1, m1)); break;
        case 5:
            g.edges.push_back(portedge(p1, m1, p1, m1));
            g.edges.push_back(portedge(p2, m2, p2, m2));
            break;
        default: break;
    }
    // Passive edge 1 is the port element x, in every tree and without a symbol.
    for (std::size_t k = 1; k < n.passive.size(); ++k) {
        const passiveedge& p = n.passive[k];
        g.edges.push_back(edgeof(n, canon, p.name, p.node1, p.node2, p.node1, p.node2));
    }
    // A passive edge has the same ends in both graphs; an active one lies across its output in the
    // v-graph and across its input in the i-graph.
    for (const activeedge& a : n.active)
        g.edges.push_back(edgeof(n, canon, a.name, a.outplus, a.outminus, a.inplus, a.inminus));
    return g;
}

netlist embedded(const netlist& n) {
    netlist e = n;
    const int plus1 = n.portnodes[0], minus1 = n.portnodes[1], plus2 = n.portnodes[2], minus2 = n.portnodes[3];
    e.nodecount -= 1;  // the extra node of x is made again at the end
    e.nodelabels.resize(static_cast<std::size_t>(e.nodecount) + 1);
    int embednode[9] = {0};
    // New labels start at 1000, or just above the largest label in use: with a label 1500 present
    // the first new one is 1501.
    int lastlabel = 999;
    for (std::size_t k = 1; k < n.nodelabels.size(); ++k)
        if (n.nodelabels[k] > lastlabel) lastlabel = n.nodelabels[k];
    for (int k = 1; k <= 8; ++k) {
        embednode[k] = ++e.nodecount;
        e.nodelabels.push_back(++lastlabel);
    }
    // Codes 1 to 8 in the tables below are the new nodes, and negative codes are the old port
    // terminals. The minus terminals of the ports stay where they were; only the plus terminals
    // move, to new nodes 1 and 5.
    const auto node = [&](int code) {
        switch (code) {
            case -1: return plus2;
            case -2: return minus2;
            case -3: return minus1;
            case -4: return plus1;
            default: return embednode[code];
        }
    };
    e.portnodes[0] = embednode[1];
    e.portnodes[2] = embednode[5];
    const int nullors[4][4] = {{2, -3, 1, 2}, {3, -3, -4, 4}, {6, -2, 5, 6}, {7, -2, -1, 8}};
    const int units[6][2] = {{1, 3}, {4, 3}, {4, -3}, {5, 7}, {7, 8}, {8, -2}};
    const int norms[2][2] = {{2, -4}, {6, -1}};
    const auto newslot = [&](const std::string& text) {
        e.names.push_back(text);
        e.values.push_back(0.0);
        return static_cast<int>(e.names.size()) - 1;
    };
    for (const auto& r : nullors)
        e.active.push_back({newslot("o"), node(r[0]), node(r[1]), node(r[2]), node(r[3])});
    for (const auto& r : units) e.passive.push_back({newslot("a"), node(r[0]), node(r[1])});
    // The text alone sets the class: Y0 reads as a conductance, Z0 as ohm-like, and "a" makes a
    // unit edge without a symbol.
    const char* normname = n.normalization == 0 ? "Y0" : n.normalization == 1 ? "Z0" : "a";
    for (const auto& r : norms) e.passive.push_back({newslot(normname), node(r[0]), node(r[1])});
    // Value of an earlier name with the same text (a netlist may call something Y0).
    for (std::size_t k = n.names.size(); k < e.names.size(); ++k)
        for (std::size_t j = 1; j < n.names.size(); ++j)
            if (e.names[j] == e.names[k] && e.values[j] != 0.0) {
                e.values[k] = e.values[j];
                break;
            }
    // The extra node must be the last one, because buildgraph drops the highest node and skips
    // passive edge 0. With 5 nodes at the start, 4 remain, the new ones are 5 to 12 and the extra
    // node is 13.
    e.nodecount += 1;
    e.nodelabels.push_back(0);
    e.passive[0] = {1, e.nodecount, 1};
    return e;
}

}  // namespace large
