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
#include "trees/reachgraph.h"

int treestate = 0;
std::array<int, edgecap + 1> edgestate{};
int rawtrees = 0;
std::array<int, nodecap + 1> treeedges{};

namespace {

// Forest of the i-graph: union by size, no path compression, so that every
// union is undone by resetting one parent and one size. A node is reached by a
// tree edge exactly when its part has more than one node.
std::array<int, nodecap + 1> parent{};
std::array<int, nodecap + 1> compsize{};
int forestedges = 0;

// The tree edges other than edge 1, in the ascending order the search takes
// them, with what the filters of a complete tree ask of them: the nullors and
// port edges among them, and whether they close a cycle in the v-graph (a
// second forest, built like the first).
std::array<int, nodecap + 1> pathedges{};
int pathcount = 0;
int pathnullors = 0;
std::array<int, 2> pathports{};  // edges with bit 2 and with bit 4
int vcycles = 0;
// Every edge has the same ends in both graphs: the v-forest is the i-forest,
// without a cycle, and is not kept.
bool vmirror = false;
std::array<int, nodecap + 1> vparent{};
std::array<int, nodecap + 1> vsize{};

// Undo trail: what to put back when an alternative is resumed.
enum class change : unsigned char { edgestate, take };
constexpr int vcycle = 0;    // vabsorbed of a tree edge that closes a v-graph cycle
constexpr int notjoined = -1;  // vabsorbed of edge 1, which is not on the path
constexpr int mirrored = -2;   // vabsorbed where the v-forest is the i-forest
struct undo {
    change what;
    int edge;
    int old;        // edgestate: the previous state; take: the i-graph root absorbed
    int vabsorbed;  // take: the v-graph root absorbed, vcycle, notjoined or mirrored
};
std::array<undo, 2 * edgecap + nodecap + 8> trail;
int traildepth = 0;

// A saved alternative: the trail mark after its edge was excluded, and the edge.
struct level {
    int mark;
    int edge;
};
std::array<level, edgecap + 1> levels;
int levelcount = 0;

enum class step { scan, backtrack, found, done };

int scanfrom = 1;  // edges below are all decided

#ifdef QUELORN_STEP_CAP
// The fuzz build bounds the work of one enumeration; the program has no cap.
long steps = 0;
#endif

int root(int n) {
    while (parent[n] != n) n = parent[n];
    return n;
}

int vroot(int n) {
    while (vparent[n] != n) n = vparent[n];
    return n;
}

// The i-graph of the edges not excluded (state 1 or -1), for the search in canspan.
reachgraph available;

void setedge(int e, int state) {
    trail[traildepth++] = {change::edgestate, e, edgestate[e], 0};
    edgestate[e] = state;
}

// Tree edge e, other than edge 1, joins the path: its counts and its v-graph
// union. Returns the v-graph root it absorbed, vcycle or mirrored.
int join(int e) {
    pathedges[++pathcount] = e;
    if (dmap[e] & 1) ++pathnullors;
    if (dmap[e] & 2) ++pathports[0];
    if (dmap[e] & 4) ++pathports[1];
    if (vmirror) return mirrored;
    int ra = vroot(v_d1[e]), rb = vroot(v_d2[e]);
    if (ra == rb) {
        ++vcycles;
        return vcycle;
    }
    if (vsize[ra] < vsize[rb]) std::swap(ra, rb);
    vparent[rb] = ra;
    vsize[ra] += vsize[rb];
    return rb;
}

void unjoin(int e, int vabsorbed) {
    --pathcount;
    if (dmap[e] & 1) --pathnullors;
    if (dmap[e] & 2) --pathports[0];
    if (dmap[e] & 4) --pathports[1];
    if (vabsorbed == mirrored) return;
    if (vabsorbed == vcycle) {
        --vcycles;
    } else {
        vsize[vparent[vabsorbed]] -= vsize[vabsorbed];
        vparent[vabsorbed] = vabsorbed;
    }
}

// Edge e joins the parts of roots ra and rb of the forest.
void unite(int e, int ra, int rb) {
    if (compsize[ra] < compsize[rb]) std::swap(ra, rb);
    parent[rb] = ra;
    compsize[ra] += compsize[rb];
    ++forestedges;
    trail[traildepth++] = {change::take, e, rb, e == 1 ? notjoined : join(e)};
}

void undoto(int mark) {
    while (traildepth > mark) {
        const undo& u = trail[--traildepth];
        if (u.what == change::edgestate) {
            // Back to 0 from the tree: the alternative without the edge; back
            // to 1 from 0: available again. 1 and -1 are both available.
            int& state = edgestate[u.edge];
            if (u.old == 0) dropedge(available, u.edge);
            else if (state == 0) keepedge(available, u.edge);
            state = u.old;
            continue;
        }
        int absorbed = u.old;
        compsize[parent[absorbed]] -= compsize[absorbed];
        parent[absorbed] = absorbed;
        --forestedges;
        if (u.vabsorbed != notjoined) unjoin(u.edge, u.vabsorbed);
    }
}

// Does the graph of the edges not excluded stay connected without edge e,
// which is still in it? When the network is connected, so is that graph
// before (every alternative kept is), and it stays so exactly when the ends of
// e still reach each other. In a disconnected network the answer may keep an
// alternative that holds no tree; it yields none, as every branch there does.
bool canspan(int e) { return joinedwithout(available, e); }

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

// Edge e, in state -1 already, enters the forest unless it closes a cycle;
// ra and rb are the roots of its ends.
step take(int e, int ra, int rb) {
    scanfrom = e + 1;
    if (ra == rb) return step::backtrack;  // a self-loop or a cycle
    bool fresh = compsize[ra] == 1 && compsize[rb] == 1;
    unite(e, ra, rb);
    // A new component of two nodes cannot finish the tree: not tested.
    if (fresh) return step::scan;
    return forestedges == minty_nodes - 1 ? step::found : step::scan;
}

step add(int e) {
    setedge(e, -1);
    return take(e, root(i_d1[e]), root(i_d2[e]));
}

// The alternative without e is recorded as state 0 and saved; then e goes into
// the tree. Both states are set on the trail only: e stays in the available
// graph, where state -1 has it, and the undo to the saved mark takes it out.
step branch(int e) {
    trail[traildepth++] = {change::edgestate, e, edgestate[e], 0};
    edgestate[e] = 0;
    // An edge whose ends the forest joins already closes a cycle: the branch
    // without it is the one that goes on, and it spans whatever the graph spans.
    int ra = root(i_d1[e]), rb = root(i_d2[e]);
    if (ra == rb || canspan(e)) levels[levelcount++] = {traildepth, e};
    trail[traildepth++] = {change::edgestate, e, 0, 0};
    edgestate[e] = -1;
    return take(e, ra, rb);
}

step scan() {
    int e = scanfrom;
    while (e <= edges && edgestate[e] != 1) ++e;
    if (e > edges) return step::backtrack;
    if (dmap[e] & forcedbits) return add(e);
    return branch(e);
}

// Do the tree edges other than edge 1, read as v-graph edges, span nodes
// 1..minty_nodes-1 (edge 1 alone reaches the extra node)? They do when none
// closes a cycle and there are as many as such a tree has.
bool vtree() { return vcycles == 0 && pathcount == minty_nodes - 2; }

const char* formname() { return form == 2 ? "2" : form == 0 ? "1" : "3"; }

// A complete i-tree: list it under bit 2 and apply the three filters.
step found() {
    ++rawtrees;
    bool trace = (testbits & 2) != 0;
    if (trace) {
        std::fprintf(outstream, " raw i-tree no. %5d edges:", rawtrees);
        for (int j = 1; j <= pathcount; ++j)
            std::fprintf(outstream, "%3d(%s) ", pathedges[j], namelist[d0[pathedges[j]]].data());
    }
    int formbits = (pathports[0] > 0 ? 2 : 0) | (pathports[1] > 0 ? 4 : 0);
    if (pathnullors < opampcnt) {
        if (trace) std::fprintf(outstream, " rejected: opamp sorting\n");
        return step::backtrack;
    }
    if ((formbits & 6) != form) {
        if (trace) std::fprintf(outstream, "rejected: not a  %s-tree\n", formname());
        return step::backtrack;
    }
    if (!vtree()) {
        if (trace) std::fprintf(outstream, " rejected: no corresponding v-tree\n");
        return step::backtrack;
    }
    if (trace) std::fprintf(outstream, " accepted\n");
    for (int j = 1; j <= pathcount; ++j) treeedges[j] = pathedges[j];
    return step::done;
}

void initialise() {
    treestate = 1;
    std::fill(edgestate.begin() + 1, edgestate.begin() + 1 + edges, 1);
    for (int n = 1; n <= minty_nodes; ++n) {
        parent[n] = n;
        compsize[n] = 1;
        vparent[n] = n;
        vsize[n] = 1;
    }
    forestedges = 0;
    pathcount = pathnullors = vcycles = 0;
    vmirror = !graphsdiffer();
    pathports.fill(0);
    buildreach(available, i_d1, i_d2);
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
