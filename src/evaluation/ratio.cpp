// Ratio assembly: copies of the two tree sums, the post-processing sequence over
// both, and the output frame of one network function.
#include "evaluation/ratio.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "analysis/paramtable.h"
#include "evaluation/cancellation.h"
#include "evaluation/printpoly.h"
#include "evaluation/units.h"
#include "input/namemaps.h"
#include "input/network_tables.h"
#include "input/streams.h"

// Turns two finished tree sums into one printed function. print_tree_buf drives it: copybuf fills
// the numerator and denominator slots, combineinit resets the four globals below, fixup rewrites
// both copies in place and printpoly writes them out. Working on copies leaves the source sums
// unchanged. The two copies share unitexp and the common factors, so each fixup step covers both
// before the next one starts.
std::array<int, keywords> cancellist{};
int minpower = INT_MAX;
int commonsign = -1;
int commongcd = 0;

namespace {

constexpr int treeorder[topofuncount] = {1, 2, 2, 2, 2, 3};

bool tracing_calls() { return (testbits & 4) != 0; }

void trace(const char* text) {
    if (tracing_calls()) std::fprintf(outstream, "%s", text);
}

// Prints the ohm-unit names and clears their maxima, so the function that
// follows keeps its admittance form.
void ohmreport() {
    std::fprintf(outstream, "these ohm-unit factors modify all terms of both num and denom:\n");
    int names = passive_total + active_count;
    for (int i = 1; i <= names; ++i)
        if (unitexp[i] > 0) printsymbol(i, unitexp[i]);
    std::fprintf(outstream, "\n");
    // With these at 0, correctunits turns none of the names around, so this must come after
    // eval_branchtag and before correctunits.
    for (int i = 1; i <= names; ++i) unitexp[i] = 0;
    std::fprintf(outstream, "note that s*L, s*M, and R represent s/L, s/M, and 1/R in the following function:\n");
}

void freecopies() {
    freetreebuf(treebufs[numslot]);
    freetreebuf(treebufs[denslot]);
}

}  // namespace

int copybuf(int sign, int dst, int src) {
    const treebuf& s = treebufs[src];
    treebuf& d = treebufs[dst];
    // The old pointers of dst are overwritten, not freed, so dst must hold nothing on entry;
    // print_tree_buf frees both copies on its way out.
    d.termlist = static_cast<termrow*>(store_malloc(sizeof(termrow) * s.termcap));
    if (d.termlist == nullptr) {
        std::fprintf(outstream, "can't allocate space for termlist\n");
        return 1;
    }
    d.termvalue = static_cast<double*>(store_malloc(sizeof(double) * s.termcap));
    if (d.termvalue == nullptr) {
        freetreebuf(d);
        std::fprintf(outstream, "can't allocate space for termvalue\n");
        return 1;
    }
    d.poly = static_cast<int*>(store_malloc(polyrowbytes * s.polycap));
    if (d.poly == nullptr) {
        freetreebuf(d);
        std::fprintf(outstream, "can't allocate space for poly\n");
        return 1;
    }
    if (copywidelist(d, s) != 0) {
        freetreebuf(d);
        std::fprintf(outstream, "can't allocate space for termlist\n");
        return 1;
    }
    // Same capacities, rows and columns; only what is in use is copied, since
    // nothing reads a row past termcount or a position past a column's count.
    // The values are all computed by evaluateliterals.
    d.polycap = s.polycap;
    for (int p = 0; p < powercolumns; ++p)
        std::memcpy(d.column(p), s.column(p), sizeof(int) * s.polycount[p]);
    std::memcpy(d.termlist, s.termlist, sizeof(termrow) * s.termcount);
    // The sign of the function lives in the numerator's coefficients: with sign -1 a coefficient 3
    // becomes -3. The denominator is copied with sign 1.
    if (sign < 0)
        for (int r = 0; r < s.termcount; ++r) d.termlist[r].coefficient = -d.termlist[r].coefficient;
    d.termcap = s.termcap;
    d.polycount = s.polycount;
    d.termcount = s.termcount;
    // Negation leaves the keys alone, so the flag still holds; correctunits reads it to decide
    // whether every column needs the merging pass.
    d.keysdistinct = s.keysdistinct;
    d.evaluated = false;
    return 0;
}

void combineinit() {
    // Each start value gives way to the first term: INT_MAX to any smaller exponent or power, and
    // 0 to the first magnitude, so coefficients 6 and 4 take the gcd from 0 to 6 to 2.
    cancellist.fill(INT_MAX);
    commongcd = 0;
    commonsign = -1;
    minpower = INT_MAX;
}

// unitexp must hold the maximum over both copies before either is corrected, because the ratio
// keeps its value only if both are scaled by the same factor. A name with exponent 1 in the
// numerator and 2 in the denominator gets unitexp 2; the exponents become 2-1=1 and 2-2=0, the
// reciprocal symbol's ratio.
int fixup() {
    trace("fixup entered, eval_branchtag for numerator called\n");
    eval_branchtag(treebufs[numslot]);
    trace("eval_branchtag for denominator called\n");
    eval_branchtag(treebufs[denslot]);
    if (testbits & 16) ohmreport();
    trace("correctunits for numerator called\n");
    if (correctunits(treebufs[numslot]) != 0) return 1;
    trace("correctunits for denominator called\n");
    if (correctunits(treebufs[denslot]) != 0) return 1;
    trace("makecancellationlist for numerator called\n");
    makecancellationlist(treebufs[numslot]);
    trace("makecancellationlist for denominator called\n");
    makecancellationlist(treebufs[denslot]);
    trace("evaluateliterals for numerator called\n");
    evaluateliterals(treebufs[numslot]);
    trace("evaluateliterals for denominator called\n");
    evaluateliterals(treebufs[denslot]);
    return 0;
}

int print_tree_buf(int sign, int num_topofun, int den_topofun) {
    trace("print_tree_buf entered\n");
    // The mask leaves out bits 1 and 4, so call tracing alone does not bring up this heading.
    if (testbits & 0xfa)
        std::fprintf(outstream, "Topological formula: %c(%s, %1d-trees) / (%s, %1d-trees)\n", sign > 0 ? ' ' : '-',
                     topofunname[num_topofun], treeorder[num_topofun], topofunname[den_topofun],
                     treeorder[den_topofun]);
    trace("copy numerator called\n");
    if (copybuf(sign, numslot, num_topofun) != 0) return 1;
    trace("copy denominator called\n");
    if (copybuf(1, denslot, den_topofun) != 0) {
        // Only the numerator needs freeing, since a failed copybuf leaves its destination empty.
        freetreebuf(treebufs[numslot]);
        return 1;
    }
    if (testbits & 512) {
        freecopies();
        std::fprintf(outstream, "\n End:\n\n");
        return 0;
    }
    trace("combineinit called\n");
    combineinit();
    trace("fixup called\n");
    if (fixup() != 0) {
        std::fprintf(outstream, "insufficient memory to complete processing\n");
        // The section headings are still printed, with nothing under them, so the output keeps its
        // frame; a failed copy returns without one.
        std::fprintf(outstream, "\n Numerator:\n");
        std::fprintf(outstream, "\n Denominator:\n");
        std::fprintf(outstream, "\n End:\n\n");
        freecopies();
        return 1;
    }
    std::fprintf(outstream, "\n Numerator:\n");
    printpoly(treebufs[numslot]);
    std::fprintf(outstream, "\n Denominator:\n");
    printpoly(treebufs[denslot]);
    freecopies();
    std::fprintf(outstream, "\n End:\n\n");
    return 0;
}
