// Minty's algorithm in Chan's form: a depth-first search that includes or
// excludes the edges in list order and keeps the alternative of every ordinary
// edge it takes. The partial tree is a forest in a union-find with an undo
// trail, so a saved alternative costs a trail mark instead of a copy of the
// state; an alternative whose remaining edges cannot span the graph yields no
// tree and is not kept at all.
#include "trees/nexttree.h"

#include <algorithm>
#include <cstdio>

#include "input/streams.h"

int treestate = 0;
std::array<int, edgecap + 1> edgestate{};
int rawtrees = 0;
std::array<int, nodecap + 1> treeedges{};

namespace {

// Forest of the i-graph: union by size, no path compression, so that every
// union is undone by resetting one parent and one size.
std::array<int, nodecap + 1> parent{};
std::array<int, nodecap + 1> compsize{};
std::array<bool, nodecap + 1> touched{};  // node reached by a tree edge
int forestedges = 0;

// Undo trail: what to put back when an alternative is resumed.
enum class change : unsigned char { edgestate, unite, touch };
struct undo {
    change what;
    int index;  // edge, absorbed root or node
    int old;    // previous edge state, or the root that absorbed it
};
std::array<undo, 4 * (edgecap + nodecap) + 8> trail;
int traildepth = 0;

// A saved alternative: the trail mark after its edge was excluded, and the edge.
struct level {
    int mark;
    int edge;
};
std::array<level, edgecap + 1> levels;
int levelcount = 0;

enum class step { scan, backtrack, found, done };

constexpr int forcedbits = 1 | 2 | 4;  // nullor and port edges enter every tree
int scanfrom = 1;                      // edges below are all decided

#ifdef QUELORN_STEP_CAP
// The fuzz build bounds the work of one enumeration; the program has no cap.
long steps = 0;
#endif

int root(int n) {
    while (parent[n] != n) n = parent[n];
    return n;
}

void setedge(int e, int state) {
    trail[traildepth++] = {change::edgestate, e, edgestate[e]};
    edgestate[e] = state;
}

void touch(int n) {
    trail[traildepth++] = {change::touch, n, 0};
    touched[n] = true;
}

void unite(int ra, int rb) {
    if (compsize[ra] < compsize[rb]) std::swap(ra, rb);
    trail[traildepth++] = {change::unite, rb, ra};
    parent[rb] = ra;
    compsize[ra] += compsize[rb];
    ++forestedges;
}

void undoto(int mark) {
    while (traildepth > mark) {
        const undo& u = trail[--traildepth];
        switch (u.what) {
        case change::edgestate: edgestate[u.index] = u.old; break;
        case change::touch: touched[u.index] = false; break;
        case change::unite:
            parent[u.index] = u.index;
            compsize[u.old] -= compsize[u.index];
            --forestedges;
            break;
        }
    }
}

// The i-graph's edges at every node, for the search in canspan.
std::array<int, nodecap + 2> adjstart{};
std::array<int, 2 * edgecap + 2> adjedges{};
std::array<unsigned, nodecap + 1> seen{};  // seen[n] == seenmark: reached in this search
unsigned seenmark = 0;

void buildadjacency() {
    std::array<int, nodecap + 2> degree{};
    for (int e = 1; e <= edges; ++e) {
        ++degree[i_d1[e]];
        if (i_d2[e] != i_d1[e]) ++degree[i_d2[e]];
    }
    adjstart[1] = 0;
    for (int n = 1; n <= minty_nodes; ++n) adjstart[n + 1] = adjstart[n] + degree[n];
    std::array<int, nodecap + 2> fill = adjstart;
    for (int e = 1; e <= edges; ++e) {
        adjedges[fill[i_d1[e]]++] = e;
        if (i_d2[e] != i_d1[e]) adjedges[fill[i_d2[e]]++] = e;
    }
    seen.fill(0);
    seenmark = 0;
}

// Does the graph of the edges not excluded stay connected without edge e? When
// the network is connected, so is that graph before (every alternative kept
// is), and it stays so exactly when the ends of e still reach each other. In a
// disconnected network the answer may keep an alternative that holds no tree;
// it yields none, as every branch there does.
bool canspan(int e) {
    int from = i_d1[e], to = i_d2[e];
    if (++seenmark == 0) {
        seen.fill(0);
        seenmark = 1;
    }
    std::array<int, nodecap + 1> queue;
    int head = 0, tail = 0;
    queue[tail++] = from;
    seen[from] = seenmark;
    while (head < tail) {
        int c = queue[head++];
        for (int k = adjstart[c]; k < adjstart[c + 1]; ++k) {
            int f = adjedges[k];
            if (edgestate[f] == 0) continue;
            int other = i_d1[f] == c ? i_d2[f] : i_d1[f];
            if (other == to) return true;
            if (seen[other] == seenmark) continue;
            seen[other] = seenmark;
            queue[tail++] = other;
        }
    }
    return false;
}

step backtrack() {
    if (levelcount == 0) {
        treestate = 2;
        return step::done;
    }
    const level& l = levels[--levelcount];
    undoto(l.mark);
    scanfrom = l.edge + 1;
    return step::scan;
}

step add(int e) {
    setedge(e, -1);
    scanfrom = e + 1;
    int a = i_d1[e], b = i_d2[e];
    // A self-loop is never part of a tree.
    if (a == b) return step::backtrack;
    bool ta = touched[a], tb = touched[b];
    int ra = root(a), rb = root(b);
    if (ta && tb && ra == rb) return step::backtrack;
    if (!ta) touch(a);
    if (!tb) touch(b);
    unite(ra, rb);
    // A new component of two nodes cannot finish the tree: not tested.
    if (!ta && !tb) return step::scan;
    return forestedges == minty_nodes - 1 ? step::found : step::scan;
}

step branch(int e) {
    setedge(e, 0);
    // An edge whose ends the forest joins already closes a cycle: the branch
    // without it is the one that goes on, and it spans whatever the graph spans.
    int a = i_d1[e], b = i_d2[e];
    bool cycle = a == b || (touched[a] && touched[b] && root(a) == root(b));
    if (cycle || canspan(e)) levels[levelcount++] = {traildepth, e};
    return add(e);
}

step scan() {
    int e = scanfrom;
    while (e <= edges && edgestate[e] != 1) ++e;
    if (e > edges) return step::backtrack;
    if (dmap[e] & forcedbits) return add(e);
    return branch(e);
}

// Do the collected edges, read as v-graph edges, connect nodes 1..minty_nodes-1?
bool vtree(int count) {
    std::array<int, nodecap + 1> p;
    for (int n = 1; n <= minty_nodes; ++n) p[n] = n;
    int components = minty_nodes - 1;
    for (int j = 1; j <= count; ++j) {
        int a = v_d1[treeedges[j]], b = v_d2[treeedges[j]];
        while (p[a] != a) a = p[a] = p[p[a]];
        while (p[b] != b) b = p[b] = p[p[b]];
        if (a == b) return false;  // a cycle: the count-1 edges cannot span
        p[a] = b;
        --components;
    }
    return components == 1;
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
    for (int n = 1; n <= minty_nodes; ++n) {
        parent[n] = n;
        compsize[n] = 1;
        touched[n] = false;
    }
    forestedges = 0;
    buildadjacency();
    traildepth = 0;
    levelcount = 0;
    scanfrom = 1;
    rawtrees = 0;
#ifdef QUELORN_STEP_CAP
    steps = 0;
#endif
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
#ifdef QUELORN_STEP_CAP
        if (++steps > QUELORN_STEP_CAP) {
            treestate = 2;
            return;
        }
#endif
        switch (next) {
        case step::scan: next = scan(); break;
        case step::backtrack: next = backtrack(); break;
        case step::found: next = found(); break;
        case step::done: break;
        }
    }
}
