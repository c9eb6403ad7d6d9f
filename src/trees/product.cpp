// Common-tree product and sign by Mayeda's method: the sign is the product of
// the orientation signs of both node-to-edge assignments times the parity of the
// permutation that carries one into the other.
#include "trees/product.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "analysis/analyze.h"
#include "analysis/paramtable.h"
#include "input/namemaps.h"
#include "input/network_tables.h"
#include "input/streams.h"
#include "trees/commontrees.h"
#include "trees/nexttree.h"
#include "trees/progress.h"
#include "trees/treebuf.h"

int commontrees = 0;
bool commontree_engine = true;
void (*treegenerator)() = nexttree;

namespace {

using permtable = std::array<int, nodecap + 1>;
permtable iperm{};
permtable vperm{};
std::array<int, nodecap + 1> termedges{};

const char* formname(int treeform) { return treeform == 2 ? "2" : treeform == 0 ? "1" : "3"; }

void printgraph(const edgetable& end1, const edgetable& end2) {
    for (int i = 1; i <= edges; ++i)
        std::fprintf(outstream, "%5s: d0[%3d]=%3d, d1=%3d, d2=%3d\n", namelist[d0[i]].data(), i, d0[i], end1[i],
                     end2[i]);
}

void printedgelist() {
    std::fprintf(outstream,
                 "i d0[i] dmap[i] fmap[d0[i]] dpowermap[i] powermap[d0[i]] dbranchmap[i] branchmap[d0[i]]\n");
    for (int i = 1; i <= edges; ++i)
        std::fprintf(outstream, "%2d %2d %2d %2d %2d %2d %2d %2d\n", i, d0[i], dmap[i], fmap[d0[i]], dpowermap[i],
                     powermap[d0[i]], dbranchmap[i], branchmap[d0[i]]);
    std::fprintf(outstream, "only %s-trees are accepted\n", formname(form));
    std::fprintf(outstream, "i-graph to generate i-trees:\nname:edge#,nameindex,node1,#node2#\n");
    printgraph(i_d1, i_d2);
    std::fprintf(outstream, "\n\n");
    std::fprintf(outstream, "v-graph to check i-trees:\nname:edge#,nameindex,node1,#node2#\n");
    printgraph(v_d1, v_d2);
    std::fprintf(outstream, "\n");
    for (int i = 0; i < 1024; ++i) std::fprintf(outstream, " ");
    std::fprintf(outstream, "\n");
}

void printperm(const char* title, const permtable& perm, int n) {
    std::fprintf(outstream, "%s", title);
    for (int k = 2; k <= n; ++k)
        std::fprintf(outstream, "%3d(%s) ", perm[k], namelist[d0[std::abs(perm[k])]].data());
    std::fprintf(outstream, "\n");
}

void printcommontree(int n) {
    std::fprintf(outstream, " common tree edges:");
    for (int i = 1; i <= n - 1; ++i)
        std::fprintf(outstream, "%3d(%s) ", treeedges[i], namelist[d0[treeedges[i]]].data());
    std::fprintf(outstream, "\n");
    printperm("v-tree permutation: ", vperm, n);
    printperm("i-tree permutation: ", iperm, n);
}

// Orientation signs of both assignments, then one flip per transposition that
// turns vperm into iperm.
int signrule(int n) {
    int sign = 1;
    for (int k = 2; k <= n; ++k) {
        if (vperm[k] < 0) {
            sign = -sign;
            vperm[k] = -vperm[k];
        }
        if (iperm[k] < 0) {
            sign = -sign;
            iperm[k] = -iperm[k];
        }
    }
    for (int k = 2; k <= n; ++k) {
        if (vperm[k] == iperm[k]) continue;
        sign = -sign;
        for (int m = k + 1; m <= n; ++m) {
            if (vperm[m] == iperm[k]) {
                std::swap(vperm[k], vperm[m]);
                break;
            }
        }
    }
    return sign;
}

treebuf* currentstore = nullptr;

// Which trees can have edges whose ends differ between the graphs: none, all
// (a forced edge, which every tree holds, differs), or some.
enum class differing { none, all, some };
differing treewalks = differing::some;

differing classifyedges() {
    bool any = false;
    for (int e = 2; e <= edges; ++e) {
        if (!endsdiffer(e)) continue;
        if (dmap[e] & forcedbits) return differing::all;
        any = true;
    }
    return any ? differing::some : differing::none;
}

bool sameends(int count) {
    if (treewalks != differing::some) return treewalks == differing::none;
    for (int i = 1; i <= count; ++i)
        if (endsdiffer(treeedges[i])) return false;
    return true;
}

// Sign, power of s and element edges of the delivered common tree, added to the
// store of the tree sum. knownsign is the sign when the enumeration has worked
// it out, 0 when the walks must. 1 when the store could not grow.
int consumetree(int knownsign) {
    int n = minty_nodes - 1;
    ++commontrees;
    progresstree();
    int treesign = 1;
#ifdef QUELORN_CHECK_SIGNS
    // The fuzz build works every sign out both ways.
    if (knownsign != 0 && !sameends(n - 1)) {
        treeperm(n - 1, i_d1, i_d2, treeedges.data(), iperm.data());
        treeperm(n - 1, v_d1, v_d2, treeedges.data(), vperm.data());
        if (signrule(n) != knownsign) std::abort();
    }
#endif
    // When every tree edge has the same ends in both graphs the two walks are
    // the same and the sign is +1; the walks are needed only where they differ
    // or where bit 8 prints them.
    if (knownsign != 0 && (testbits & 8) == 0) {
        treesign = knownsign;
    } else if ((testbits & 8) || !sameends(n - 1)) {
        treeperm(n - 1, i_d1, i_d2, treeedges.data(), iperm.data());
        treeperm(n - 1, v_d1, v_d2, treeedges.data(), vperm.data());
        if (testbits & 8) printcommontree(n);
        treesign = signrule(n);
    }
    if (testbits & 8) std::fprintf(outstream, "resulting sign= %2d\n", treesign);
    int spower = 0, count = 0;
    for (int i = 1; i <= n - 1; ++i) {
        int e = treeedges[i];
        spower += dpowermap[e];
        termedges[count] = e;  // kept only for an element edge, without a branch
        count += dmap[e] == 0;
    }
    if (testbits & 2) {
        std::fprintf(outstream, " accepted tree edges:");
        for (int i = 0; i < count; ++i)
            std::fprintf(outstream, "%3d,%3d(%s) ", termedges[i], d0[termedges[i]], namelist[d0[termedges[i]]].data());
        std::fprintf(outstream, "\n");
    }
    return addterm(treesign, spower, count, termedges.data(), *currentstore);
}

void printcounters() {
    std::fprintf(outstream, "raw i-trees  evaluated:%9d\n", rawtrees);
    std::fprintf(outstream, "qualified common trees:%9d\n", commontrees);
}

}  // namespace

// A depth-first walk from node 1 that takes, at every node, its first unvisited
// tree edge in treeedges order. The tree edges at a node are a mask of their
// positions in the list, so the first unvisited one is the lowest bit left.
void treeperm(int n, const edgetable& end1, const edgetable& end2, const int* tree, int* perm) {
    static_assert(nodecap < 64, "a set of tree positions is one 64-bit word");
    std::array<std::uint64_t, nodecap + 1> incident;
    std::fill(incident.begin(), incident.begin() + minty_nodes + 1, 0);
    for (int j = 1; j <= n; ++j) {
        std::uint64_t b = std::uint64_t{1} << j;
        incident[end1[tree[j]]] |= b;
        incident[end2[tree[j]]] |= b;
    }
    std::uint64_t unvisited = ~std::uint64_t{0};
    std::array<int, nodecap + 2> walk;
    perm[0] = perm[1] = 0;
    int depth = 0;
    walk[depth++] = 1;
    while (depth > 0) {
        int c = walk[depth - 1];
        std::uint64_t left = incident[c] & unvisited;
        if (left == 0) {
            // The walk ends where the start node has nothing left.
            if (depth == 1) return;
            --depth;
            continue;
        }
        int j = __builtin_ctzll(left);
        unvisited &= ~(std::uint64_t{1} << j);
        int t = tree[j];
        int child;
        if (end1[t] == c) {
            child = end2[t];
            perm[child] = t;
        } else {
            child = end1[t];
            perm[child] = -t;
        }
        walk[depth++] = child;
    }
}

int product(int nodes, int edgecount, int actualnodes, int treeform, int topofun) {
    if (testbits & 0xfa)
        std::fprintf(outstream, "product:: minty_nodes:%d, edges:%d, actual_nodes:%d, form:%d, topofun:%d\n", nodes,
                     edgecount, actualnodes, treeform, topofun);
    commontrees = 0;
    treestate = 0;
    minty_nodes = nodes;
    edges = edgecount;
    form = treeform;
    if (testbits & 0xba) printedgelist();
    currentstore = &treebufs[topofun];
    treewalks = classifyedges();
    progressstart(topofunname[topofun]);
    int result = 0;
    // Where no output shows the raw trees, their order or their count, the
    // common trees are enumerated directly: the same trees, the same terms.
    if (commontree_engine && (testbits & (2 | 8 | 64 | 256)) == 0) {
        result = enumeratecommontrees(consumetree);
    } else {
        for (treegenerator(); treestate == 1; treegenerator())
            if ((result = consumetree(0)) != 0) break;
    }
    progressend();
    if (result != 0) {
        freetreebuf(*currentstore);
        topofun_done[topofun] = 0;
        std::fprintf(outstream, "insufficient memory for combining admittance terms\n");
        printcounters();
        return 1;
    }
    if (testbits & 64) printcounters();
    return 0;
}
