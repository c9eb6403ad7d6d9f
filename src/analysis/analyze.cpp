// The analysis driver: computes every tree sum the selected functions need,
// once per pass, in order of first need.
#include "analysis/analyze.h"

#include "analysis/edgelist.h"
#include "input/network_tables.h"
#include "trees/treebuf.h"

std::array<int, topofuncount> topofun_done{};
int formula_serial = 0;

namespace {

// Starts the tree sum unless this pass has it already.
void need(int topofun, int& started) {
    if (topofun_done[topofun]) return;
    ++started;
    topofun_done[topofun] = 1;
    topoformula(passive_total, active_count, actual_nodes, topofun);
}

int computefirstpass() {
    topofun_done.fill(0);
    int started = 0;
    for (int row = 0; row < paramcount; ++row) {
        const paramdef& p = paramtable[row];
        formula_serial = p.order;
        if (!paramselect[row] || is_sf_row(p)) continue;
        need(p.num_topofun, started);
        need(p.den_topofun, started);
    }
    return started;
}

}  // namespace

void analyze() {
    if (computefirstpass() > 0) freetreebufs();
}
