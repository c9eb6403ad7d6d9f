// The available-edge graph of the tree searches: reachability after edges
// leave and come back, with parallel edges and self-loops in the list.
#include <gtest/gtest.h>

#include "analysis/edgelist.h"
#include "trees/reachgraph.h"

namespace {

// A square 1-2-3-4 with a second edge 1-2 and a self-loop at 3:
// edges 1: 1-2, 2: 2-3, 3: 3-4, 4: 4-1, 5: 2-1, 6: 3-3.
class reachfixture : public ::testing::Test {
protected:
    edgetable end1{}, end2{};
    reachgraph g;

    void SetUp() override {
        const int ends[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {2, 1}, {3, 3}};
        edges = 6;
        minty_nodes = 4;
        for (int e = 1; e <= edges; ++e) {
            end1[e] = ends[e - 1][0];
            end2[e] = ends[e - 1][1];
        }
        buildreach(g, end1, end2);
    }
};

TEST_F(reachfixture, parallel_edges_keep_their_nodes_joined_until_the_last_goes) {
    EXPECT_TRUE(connected(g));
    EXPECT_TRUE(joinedwithout(g, 1));  // edge 5 runs beside it
    dropedge(g, 4);
    dropedge(g, 5);
    EXPECT_TRUE(joined(g, 1, 2));
    EXPECT_FALSE(joinedwithout(g, 1));  // now the only way from node 1
    dropedge(g, 1);
    EXPECT_FALSE(joined(g, 1, 2));
    EXPECT_FALSE(connected(g));
    keepedge(g, 5);
    EXPECT_TRUE(joined(g, 1, 3));
    EXPECT_TRUE(connected(g));
}

TEST_F(reachfixture, a_self_loop_joins_nothing_and_never_counts) {
    dropedge(g, 6);  // leaving changes nothing
    EXPECT_TRUE(joinedwithout(g, 6));
    dropedge(g, 2);
    dropedge(g, 3);
    EXPECT_FALSE(joined(g, 1, 3));
    keepedge(g, 6);
    EXPECT_FALSE(joined(g, 1, 3));
    keepedge(g, 3);
    EXPECT_TRUE(joined(g, 1, 3));  // around by 4
    EXPECT_FALSE(joinedwithout(g, 3));  // node 3 has only the self-loop besides
}

TEST_F(reachfixture, the_ring_without_one_edge_still_joins_its_ends) {
    dropedge(g, 5);
    for (int e = 1; e <= 4; ++e) EXPECT_TRUE(joinedwithout(g, e)) << "edge " << e;
    dropedge(g, 2);
    for (int e : {1, 3, 4}) EXPECT_FALSE(joinedwithout(g, e)) << "edge " << e;
}

}  // namespace
