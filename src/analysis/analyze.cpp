// The analysis driver: computes every tree sum the selected functions need,
// once per pass and in order of first need, then prints the functions in row
// order.
#include "analysis/analyze.h"

#include <cstdio>

#include "analysis/edgelist.h"
#include "analysis/sparam.h"
#include "evaluation/ratio.h"
#include "input/network_tables.h"
#include "input/streams.h"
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

// The s and F rows, over the network with the embedding, which is added just
// before the first tree sum of the pass.
int computesecondpass() {
    topofun_done.fill(0);
    int started = 0;
    for (int row = 0; row < paramcount; ++row) {
        const paramdef& p = paramtable[row];
        if (!paramselect[row]) continue;
        formula_serial = p.order;
        if (!is_sf_row(p)) continue;
        if (started == 0) sparam();
        need(p.num_topofun, started);
        need(p.den_topofun, started);
    }
    return started;
}

bool printable(int row, bool sfpass) {
    const paramdef& p = paramtable[row];
    return paramselect[row] && is_sf_row(p) == sfpass && topofun_done[p.num_topofun] &&
           topofun_done[p.den_topofun];
}

int label(int terminal) { return portlabel[terminal]; }

void printheader(const paramdef& p) {
    std::fprintf(outstream, " Function:\n %s( %d, %d; %d, %d) = %s( %d, %d)/%s( %d, %d) for %s( %d, %d)=0\n", p.letter,
                 label(p.port_a.first), label(p.port_a.second), label(p.port_b.first), label(p.port_b.second),
                 p.num_q, label(p.num_port.first), label(p.num_port.second), p.den_q, label(p.den_port.first),
                 label(p.den_port.second), p.cond_q, label(p.cond_port.first), label(p.cond_port.second));
}

const char* normalizationname() { return normalization == 0 ? "Y0" : normalization == 1 ? "Z0" : "unity"; }

void printsfheader(const paramdef& p) {
    std::fprintf(outstream, " Function:\n %s( %d, %d; %d, %d) for %s normalization\n", p.letter, label(p.port_a.first),
                 label(p.port_a.second), label(p.port_b.first), label(p.port_b.second), normalizationname());
}

void printpass(bool sfpass) {
    for (int row = 0; row < paramcount; ++row) {
        if (!printable(row, sfpass)) continue;
        const paramdef& p = paramtable[row];
        if (sfpass)
            printsfheader(p);
        else
            printheader(p);
        print_tree_buf(p.sign, p.num_topofun, p.den_topofun);
    }
    freetreebufs();
}

}  // namespace

void analyze() {
    if (computefirstpass() > 0) printpass(false);
    if (computesecondpass() > 0) printpass(true);
}
