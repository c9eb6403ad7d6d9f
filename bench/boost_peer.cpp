// Boost.Graph's two_graphs_common_spanning_trees on the program's edge list.
#include "boost_peer.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/two_graphs_common_spanning_trees.hpp>

#include <chrono>
#include <numeric>
#include <vector>

#include "analysis/edgelist.h"

namespace {

using graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

// Disjoint sets over 0..n-1 in which p[a] == a marks a root. find points every element it passes
// straight at the root, and unite returns false when both ends are already joined, so a false
// return means that the edge closes a cycle.
struct unionfind {
    std::vector<int> p;
    explicit unionfind(int n) : p(n) { std::iota(p.begin(), p.end(), 0); }
    int find(int a) { return p[a] == a ? a : p[a] = find(p[a]); }
    bool unite(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        p[a] = b;
        return true;
    }
};

// Contracted node numbers 0..k-1 of one graph after joining the forced edges;
// false when the forced edges close a cycle (then there is no common tree).
bool contract(const edgetable& end1, const edgetable& end2, std::vector<int>& index, int& count) {
    // Nodes are numbered from 1, so slot 0 stays unused.
    unionfind uf(minty_nodes + 1);
    for (int e = 1; e <= edges; ++e)
        if ((e == 1 || (dmap[e] & 7)) && !uf.unite(end1[e], end2[e])) return false;
    index.assign(minty_nodes + 1, -1);
    count = 0;
    // Numbers go out in the order of the first node met in each set. With four nodes and 1 joined
    // to 3, the sets {1,3}, {2}, {4} get 0, 1, 2 and count ends at 3.
    for (int n = 1; n <= minty_nodes; ++n)
        if (index[uf.find(n)] < 0) index[uf.find(n)] = count++;
    // Writing in place works because a root's own entry is only replaced by itself.
    for (int n = 1; n <= minty_nodes; ++n) index[n] = index[uf.find(n)];
    return true;
}

}  // namespace

peerresult boostpeer() {
    peerresult result;
    std::vector<int> iindex, vindex;
    int icount = 0, vcount = 0;
    if (!contract(i_d1, i_d2, iindex, icount) || !contract(v_d1, v_d2, vindex, vcount)) return result;
    if (icount == 1) {  // the forced edges alone span both graphs
        result.reported = result.genuine = 1;
        return result;
    }
    // The two counts are equal: both contractions joined the same forced edges, and each join
    // removes one node.
    graph ig(icount), vg(vcount);
    std::vector<std::pair<int, int>> iends, vends;
    for (int e = 2; e <= edges; ++e) {
        if (dmap[e] & 7) continue;
        int ia = iindex[i_d1[e]], ib = iindex[i_d2[e]], va = vindex[v_d1[e]], vb = vindex[v_d2[e]];
        if (ia == ib || va == vb) continue;  // a loop in either graph is in no common tree
        // Both graphs and both end lists grow in step, so position k means the same edge in all
        // four and in the reported tree.
        boost::add_edge(ia, ib, ig);
        boost::add_edge(va, vb, vg);
        iends.push_back({ia, ib});
        vends.push_back({va, vb});
    }
    // More than one node is left but no edge to join them, so the zero counts stand.
    if (iends.empty()) return result;
    auto check = [&](std::vector<bool> tree) {
        ++result.reported;
        unionfind iu(icount), vu(vcount);
        int taken = 0;
        for (std::size_t k = 0; k < tree.size(); ++k) {
            if (!tree[k]) continue;
            ++taken;
            if (!iu.unite(iends[k].first, iends[k].second) || !vu.unite(vends[k].first, vends[k].second)) return;
        }
        // Edges without a cycle that number one less than the nodes span the graph; as vcount
        // equals icount, one test covers both graphs.
        if (taken == icount - 1) ++result.genuine;
    };
    // Only the enumeration and its check calls are timed, not the contraction or the building of
    // the graphs.
    auto start = std::chrono::steady_clock::now();
    std::vector<bool> buffer(iends.size());
    boost::two_graphs_common_spanning_trees(ig, vg, check, buffer);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}
