// The generator as first written: every branch copies both state vectors,
// every scan starts at edge 1, every completeness test walks all nodes. Kept as
// the reference the program's generator must match tree for tree.
#include "reference_nexttree.h"

#include "trees/nexttree.h"

#include <algorithm>
#include <cstdio>

#include "input/streams.h"

namespace reference {
namespace {

std::array<int, nodecap + 1> nodelabel{};  // 0 untouched, else the component's label
int nextlabel = 1;

struct savedstate {
    std::array<int, edgecap + 1> edgestate;
    std::array<int, nodecap + 1> nodelabel;
};
std::array<savedstate, stacklevels> statestack;
int stackdepth = 0;

// The steps of the search; each names the step that follows it.
enum class step { scan, backtrack, found, done };

constexpr int forcedbits = 1 | 2 | 4;  // nullor and port edges enter every tree

void push() {
    savedstate& level = statestack[stackdepth++];
    std::copy(edgestate.begin() + 1, edgestate.begin() + 1 + edges, level.edgestate.begin() + 1);
    std::copy(nodelabel.begin() + 1, nodelabel.begin() + 1 + minty_nodes, level.nodelabel.begin() + 1);
}

// The level at index 0 holds the alternative without edge 1, which is the only
// edge at the port element's extra node: it is never restored.
step backtrack() {
    if (stackdepth <= 1) {
        treestate = 2;
        return step::done;
    }
    const savedstate& level = statestack[--stackdepth];
    std::copy(level.edgestate.begin() + 1, level.edgestate.begin() + 1 + edges, edgestate.begin() + 1);
    std::copy(level.nodelabel.begin() + 1, level.nodelabel.begin() + 1 + minty_nodes, nodelabel.begin() + 1);
    nextlabel = 1 + *std::max_element(nodelabel.begin() + 1, nodelabel.begin() + 1 + minty_nodes);
    return step::scan;
}

bool complete() {
    for (int n = 1; n <= minty_nodes; ++n)
        if (nodelabel[n] != 1) return false;
    return true;
}

void mergelabels(int la, int lb) {
    int lo = std::min(la, lb), hi = std::max(la, lb);
    for (int n = 1; n <= minty_nodes; ++n) {
        if (nodelabel[n] > hi)
            --nodelabel[n];
        else if (nodelabel[n] == hi)
            nodelabel[n] = lo;
    }
    --nextlabel;
}

step add(int e) {
    edgestate[e] = -1;
    int a = i_d1[e], b = i_d2[e];
    // A self-loop is never part of a tree.
    if (a == b) return step::backtrack;
    int la = nodelabel[a], lb = nodelabel[b];
    if (la == 0 && lb == 0) {
        nodelabel[a] = nodelabel[b] = nextlabel++;
        return step::scan;
    }
    if (la == 0)
        nodelabel[a] = lb;
    else if (lb == 0)
        nodelabel[b] = la;
    else if (la == lb)
        return step::backtrack;
    else
        mergelabels(la, lb);
    return complete() ? step::found : step::scan;
}

// Saves the alternative without e when enough edges would remain for a tree.
step branch(int e) {
    edgestate[e] = 0;
    int left = 0;
    for (int k = 1; k <= edges; ++k)
        if (edgestate[k] != 0) ++left;
    if (left >= minty_nodes - 1) push();
    return add(e);
}

step scan() {
    int e = 1;
    while (e <= edges && edgestate[e] != 1) ++e;
    if (e > edges) return step::backtrack;
    if (dmap[e] & forcedbits) return add(e);
    return branch(e);
}

// Do the collected edges, read as v-graph edges, reach nodes 1..minty_nodes-1?
// nodelabel serves as the mark (0 reached); Backtrack restores it afterwards.
bool vtree(int count) {
    if (count == 0) return true;  // a one-node network: node 1 is all there is
    std::array<bool, nodecap + 1> visited{};
    std::array<int, nodecap + 2> walk{};
    int depth = 0;
    walk[depth++] = v_d1[treeedges[1]];
    nodelabel[walk[0]] = 0;
    for (;;) {
        int c = walk[depth - 1];
        int j = 1;
        int other = 0;
        for (; j <= count; ++j) {
            if (visited[j]) continue;
            int t = treeedges[j];
            if (v_d1[t] == c) {
                other = v_d2[t];
                break;
            }
            if (v_d2[t] == c) {
                other = v_d1[t];
                break;
            }
        }
        if (j <= count) {
            visited[j] = true;
            walk[depth++] = other;
            nodelabel[other] = 0;
        } else if (depth > 1) {
            --depth;
        } else {
            break;
        }
    }
    for (int n = 1; n < minty_nodes; ++n)
        if (nodelabel[n] != 0) return false;
    return true;
}

const char* formname() { return form == 2 ? "2" : form == 0 ? "1" : "3"; }

// A complete i-tree: list it under bit 2 and apply the three filters.
step found() {
    ++rawtrees;
    bool trace = (testbits & 2) != 0;
    if (trace) {
        std::fprintf(outstream, " raw i-tree no. %5d edges:", rawtrees);
        for (int e = 2; e <= edges; ++e)
            if (edgestate[e] == -1) std::fprintf(outstream, "%3d(%s) ", e, namelist[d0[e]].data());
    }
    int count = 0, formbits = 0, nullors = 0;
    for (int e = 2; e <= edges; ++e) {
        if (edgestate[e] != -1) continue;
        treeedges[++count] = e;
        formbits |= dmap[e];
        if (dmap[e] & 1) ++nullors;
    }
    if (nullors < opampcnt) {
        if (trace) std::fprintf(outstream, " rejected: opamp sorting\n");
        return step::backtrack;
    }
    if ((formbits & 6) != form) {
        if (trace) std::fprintf(outstream, "rejected: not a  %s-tree\n", formname());
        return step::backtrack;
    }
    if (!vtree(count)) {
        if (trace) std::fprintf(outstream, " rejected: no corresponding v-tree\n");
        return step::backtrack;
    }
    if (trace) std::fprintf(outstream, " accepted\n");
    return step::done;
}


void initialise() {
    treestate = 1;
    std::fill(edgestate.begin() + 1, edgestate.begin() + 1 + edges, 1);
    std::fill(nodelabel.begin() + 1, nodelabel.begin() + 1 + minty_nodes, 0);
    stackdepth = 0;
    nextlabel = 1;
    rawtrees = 0;
}

}  // namespace

void nexttree() {
    step next;
    if (treestate == 0) {
        initialise();
        next = step::scan;
    } else if (treestate == 1) {
        next = step::backtrack;
    } else {
        treestate = 2;
        return;
    }
    while (next != step::done) {
        switch (next) {
        case step::scan: next = scan(); break;
        case step::backtrack: next = backtrack(); break;
        case step::found: next = found(); break;
        case step::done: break;
        }
    }
}

}  // namespace reference
