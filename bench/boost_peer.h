// A peer for the common-tree engine: the two-graph common spanning tree
// enumeration of Boost.Graph on the same edge list (benchmark only).
#pragma once

struct peerresult {
    long reported = 0;  // edge sets Boost reported
    long genuine = 0;   // of those, common spanning trees of both graphs
    double seconds = 0;
};

// Runs the peer on the edge list the last topoformula call laid out, with the
// forced edges (edge 1, nullor and port edges) contracted in both graphs.
peerresult boostpeer();
