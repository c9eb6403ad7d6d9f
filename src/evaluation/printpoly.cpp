// The polynomial printer.
#include "evaluation/printpoly.h"

#include <cstdio>

#include "evaluation/ratio.h"
#include "input/network_tables.h"
#include "input/streams.h"

namespace {

bool printable(const treebuf& store, int p) {
    for (int k = 0; k < store.polycount[p]; ++k)
        if (store.termvalue[store.at(k, p)] != 0.0) return true;
    return false;
}

void printterm(const treebuf& store, int row) {
    std::fprintf(outstream, "         ");
    std::fprintf(outstream, "%g", store.termvalue[row]);
    for (int l = 0; l < keywords; ++l)
        if (store.termlist[row][l] > 0) printsymbol(l, store.termlist[row][l]);
    std::fprintf(outstream, "\n");
}

}  // namespace

void printsymbol(int slot, int exponent) {
    if (exponent == 1)
        std::fprintf(outstream, " %s   ", namelist[slot].data());
    else
        std::fprintf(outstream, " %s^%-2d", namelist[slot].data(), exponent);
}

void printpoly(const treebuf& store) {
    int printed = 0;
    for (int p = 0; p < powercolumns; ++p) {
        if (store.polycount[p] == 0 || !printable(store, p)) continue;
        ++printed;
        std::fprintf(outstream, "\n + s^%-2d (\n", p - minpower);
        for (int k = 0; k < store.polycount[p]; ++k) {
            int row = store.at(k, p);
            if (store.termvalue[row] != 0.0) printterm(store, row);
        }
        std::fprintf(outstream, "\n");
        std::fprintf(outstream, "        )");
    }
    if (printed == 0) std::fprintf(outstream, "        0");
    std::fprintf(outstream, "\n");
}
