// What the exact and the dominant-term computations of one tree sum share:
// the names' classes and edges, evaluations modulo a prime (exact answers to
// "is this zero" and small integer coefficients), and the facts of the whole
// symbolic expansion that its printed form needs.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "large_det.h"
#include "large_exact.h"
#include "large_interp.h"

namespace large {

template <typename T>
cplx<T> admittancec(symbolclass c, T x, cplx<T> s) {
    switch (c) {
        case symbolclass::ohm: return {T(1) / x, T(0)};
        case symbolclass::capacitance: return x * s;
        case symbolclass::inductance: return inverse(x * s);
        default: return {x, T(0)};
    }
}

std::uint64_t admittancemod(symbolclass c, std::uint64_t x, std::uint64_t s);

// The sign a name's count takes in the exponent of its symbol, and in that of s.
int namesign(symbolclass c);
int ssign(symbolclass c);

// Everything the evaluations of one tree sum share.
struct context {
    const treesumgraph& g;
    const exactsettings& s;
    std::vector<symbolclass> cls;                   // by canonical slot
    std::vector<std::vector<std::size_t>> edgesof;  // by canonical slot
    std::vector<std::uint64_t> exact;               // by canonical slot: a number's residue
    rng random;
    context(const treesumgraph& graph, const exactsettings& settings, const std::vector<std::string>* names)
        : g(graph), s(settings), random(settings.seed) {
        const std::size_t slots = settings.values.size();
        cls.assign(slots, symbolclass::conductance);
        edgesof.resize(slots);
        exact.assign(slots, 0);
        for (std::size_t e = 0; e < g.edges.size(); ++e)
            if (g.edges[e].kind == edgekind::element) edgesof[static_cast<std::size_t>(g.edges[e].name)].push_back(e);
        for (std::size_t k = 0; k < slots; ++k) {
            if (names != nullptr && k < names->size()) cls[k] = classof((*names)[k]);
            exact[k] = residue(settings.values[k]);
        }
    }
};

// Residues of every edge's admittance, with the names' residues given and
// the edges of one name (if any) multiplied by t.
std::vector<std::uint64_t> weightsmod(const context& c, const std::vector<std::uint64_t>& names, std::uint64_t s,
                                      int scaled = -1, std::uint64_t t = 1);
// Nullor and port edges forced, every other edge weighted.
std::vector<edgestate> initialstates(const treesumgraph& g);
std::vector<std::uint64_t> randomnames(context& c);
std::pair<int, int> reactivecounts(const context& c, const std::vector<edgestate>& st);
std::vector<std::uint64_t> scaledpolynomial(context& c, const std::vector<edgestate>& st, int name, int count,
                                            int lowshift, const std::vector<std::uint64_t>& names, std::uint64_t s);
void lowestexponents(context& c, fullkeyfacts& f);
void signfacts(context& c, fullkeyfacts& f);
// A term of the sign wanted (+1 or -1), looked for at random points.
bool findsign(context& c, int wanted);
// Zero whatever the undecided symbols are, at the numbers given (names with a value)?
bool vanishes(context& c, const std::vector<edgestate>& st);
// Knuth's estimate of the non-zero choices of the names given, from start.
double estimateproducts(context& c, const std::vector<edgestate>& start, const std::vector<int>& names, int probes = 32);

}  // namespace large
