// The embedding circuit of the scattering parameters. Port 1 gets embedding
// nodes 1 to 4 and port 2 nodes 5 to 8 in the same pattern; the + terminals move
// to embedding nodes 1 and 5, the - terminals stay.
#include "analysis/sparam.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "input/namemaps.h"
#include "input/network_tables.h"
#include "input/parser.h"
#include "input/streams.h"

namespace {

// Node codes: 1..8 embedding nodes; -1 old +port2, -2 -port2, -3 -port1, -4 old +port1.
const int embed_nullor[4][4] = {{2, -3, 1, 2}, {3, -3, -4, 4}, {6, -2, 5, 6}, {7, -2, -1, 8}};
const int embed_passive[6][2] = {{1, 3}, {4, 3}, {4, -3}, {5, 7}, {7, 8}, {8, -2}};
const int embed_norm[2][2] = {{2, -4}, {6, -1}};

struct embedding {
    std::array<int, 9> embednode{};
    int oldplus1 = 0;
    int oldplus2 = 0;

    int node(int code) const {
        switch (code) {
        case -1: return oldplus2;
        case -2: return portnodes[3];
        case -3: return portnodes[1];
        case -4: return oldplus1;
        default: return embednode[code];
        }
    }
};

int newname(const char* text) {
    ++name_count;
    std::strcpy(namelist[name_count].data(), text);
    return name_count;
}

void addpassive(const embedding& em, const int (&row)[2], const char* text) {
    passive_edge& e = passive_edges[++passive_count];
    e.name = newname(text);
    e.node1 = em.node(row[0]);
    e.node2 = em.node(row[1]);
}

}  // namespace

void sparam() {
    std::fprintf(outstream, "entered s-param\n");
    embedding em;
    em.oldplus1 = portnodes[0];
    em.oldplus2 = portnodes[2];
    --node_count;  // the port element's extra node, made again below
    for (int k = 1; k <= 8; ++k) em.embednode[k] = newnode();
    portnodes[0] = em.embednode[1];
    portnodes[2] = em.embednode[5];
    for (const auto& row : embed_nullor) {
        ++opampcnt;
        active_edge& e = active_edges[++active_count];
        e.name = newname("o");
        e.out_plus = em.node(row[0]);
        e.out_minus = em.node(row[1]);
        e.in_plus = em.node(row[2]);
        e.in_minus = em.node(row[3]);
    }
    for (const auto& row : embed_passive) addpassive(em, row, "a");
    const char* norm = normalization == 0 ? "Y0" : normalization == 1 ? "Z0" : "a";
    for (const auto& row : embed_norm) addpassive(em, row, norm);
    passive_edges[1] = {1, node_count + 1, 1};
    std::strcpy(namelist[1].data(), "x");
    ++node_count;
    passive_total = passive_count;
    actual_nodes = node_count - 1;
    buildmaps();
    if (testbits & 1) printdump(true);
}
