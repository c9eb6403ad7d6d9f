/*
 * Builds the neighbour masks by replaying every edge through keepedge, which needs the parallel
 * flags settled first; connectivity is then one search from node 1.
 */
#include "trees/reachgraph.h"

void buildreach(reachgraph& g, const edgetable& end1, const edgetable& end2) {
    g.end1 = &end1;
    g.end2 = &end2;
    for (int n = 0; n <= minty_nodes; ++n) {
        g.neighbours[n] = 0;
        for (int m = 0; m <= minty_nodes; ++m) g.multiplicity[n][m] = 0;
    }
    for (int e = 1; e <= edges; ++e) ++g.multiplicity[end1[e]][end2[e]];
    for (int e = 1; e <= edges; ++e) {
        int a = end1[e], b = end2[e];
        g.parallel[e] = g.multiplicity[a][b] + (a == b ? 0 : g.multiplicity[b][a]) > 1;
    }
    // The counts so far are per direction; keepedge recounts from zero, since it sets a parallel
    // edge's neighbour bits only when the count was 0.
    for (int n = 0; n <= minty_nodes; ++n)
        for (int m = 0; m <= minty_nodes; ++m) g.multiplicity[n][m] = 0;
    for (int e = 1; e <= edges; ++e) keepedge(g, e);
}

bool connected(const reachgraph& g) {
    // With 3 nodes: (8 - 1) << 1 = 14, bits 1 to 3.
    std::uint64_t all = (nodebit(minty_nodes) - 1) << 1;  // nodes 1..minty_nodes
    // Target 0 is never met, so the search runs until no new node turns up.
    return (reach(g, 1, 0) & all) == all;
}
