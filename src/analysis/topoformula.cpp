// Topological formula set-up: the edge list of one tree sum, with the port
// edges that turn V into the 2-tree sums W and the 3-tree sum U.
#include <cstdio>
#include <cstring>

#include "analysis/analyze.h"
#include "analysis/edgelist.h"
#include "analysis/paramtable.h"
#include "input/namemaps.h"
#include "input/network_tables.h"
#include "input/streams.h"
#include "trees/product.h"
#include "trees/treebuf.h"

edgetable d0{}, i_d1{}, i_d2{}, v_d1{}, v_d2{}, dmap{}, dpowermap{}, dbranchmap{};
int edges = 0;
int form = 0;
int minty_nodes = 0;

namespace {

constexpr int treecount[topofuncount] = {1, 2, 2, 2, 2, 3};

// Port edges: name, fmap code, the port in the v-graph and in the i-graph
// (0 port 1, 2 port 2, as indices into portnodes).
struct portedge {
    const char* name;
    int code;
    int vport;
    int iport;
};

struct portlayout {
    int treeform;
    int count;
    portedge edge[2];
};

const portlayout layouts[topofuncount] = {
    {0, 0, {}},
    {2, 1, {{"f", 2, 0, 2}}},
    {2, 1, {{"f", 2, 0, 0}}},
    {2, 1, {{"f", 2, 2, 2}}},
    {2, 1, {{"f", 2, 2, 0}}},
    {6, 2, {{"f1", 2, 0, 0}, {"f2", 4, 2, 2}}},
};

void setedge(int e, int name, int v1, int v2, int i1, int i2) {
    d0[e] = name;
    v_d1[e] = v1;
    v_d2[e] = v2;
    i_d1[e] = i1;
    i_d2[e] = i2;
}

// An active edge lies across its output in the v-graph and its input in the i-graph.
void addactive(int& e, const active_edge& a) {
    setedge(++e, a.name, a.out_plus, a.out_minus, a.in_plus, a.in_minus);
}

void addportedges(int& e, const portlayout& layout) {
    for (int k = 0; k < layout.count; ++k) {
        const portedge& p = layout.edge[k];
        int slot = name_count + 1 + k;
        setedge(++e, slot, portnodes[p.vport], portnodes[p.vport + 1], portnodes[p.iport], portnodes[p.iport + 1]);
        std::strcpy(namelist[slot].data(), p.name);
        fmap[slot] = p.code;
        powermap[slot] = 0;
        branchmap[slot] = 0;
    }
}

// x, port edges, nullor edges, passive edges 2.., other active edges.
int layoutedges(int passives, int actives, const portlayout& layout) {
    const passive_edge& x = passive_edges[1];
    setedge(1, x.name, x.node1, x.node2, x.node1, x.node2);
    fmap[1] = 0;
    int e = 1;
    addportedges(e, layout);
    for (int j = 1; j <= actives; ++j)
        if (fmap[active_edges[j].name] == 1) addactive(e, active_edges[j]);
    for (int j = 2; j <= passives; ++j) {
        const passive_edge& p = passive_edges[j];
        setedge(++e, p.name, p.node1, p.node2, p.node1, p.node2);
    }
    for (int j = 1; j <= actives; ++j)
        if (fmap[active_edges[j].name] != 1) addactive(e, active_edges[j]);
    for (int k = 1; k <= e; ++k) {
        dmap[k] = fmap[d0[k]];
        dpowermap[k] = powermap[d0[k]];
        dbranchmap[k] = branchmap[d0[k]];
    }
    return e;
}

void printnomemory() {
    std::fprintf(outstream, "insufficient memory to buffer common trees; remainder of function evaluation skipped\n");
}

}  // namespace

void topoformula(int passive_total, int active_count, int actual_nodes, int topofun) {
    ++formula_serial;
    if (testbits & 0xfa)
        std::fprintf(outstream, "Topological formula: (%s, %1d-trees) \n", topofunname[topofun], treecount[topofun]);
    int nodes = actual_nodes + 1;
    const portlayout& layout = layouts[topofun];
    if (inittreebuf(treebufs[topofun]) != 0) {
        topofun_done[topofun] = 0;
        printnomemory();
        return;
    }
    int edgecount = layoutedges(passive_total, active_count, layout);
    if (product(nodes, edgecount, actual_nodes, layout.treeform, topofun) != 0) {
        printnomemory();
        return;
    }
    if (testbits & 64) std::fprintf(outstream, "opampcnt= %d\n", opampcnt);
}
