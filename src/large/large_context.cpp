#include "large_context.h"

#include "large_parallel.h"

#include <cmath>
#include <functional>
#include <limits>

namespace large {

template <typename T>
T admittance(symbolclass c, T x, T s) {
    switch (c) {
        case symbolclass::ohm: return T(1) / x;
        case symbolclass::capacitance: return s * x;
        case symbolclass::inductance: return T(1) / (s * x);
        default: return x;
    }
}
template long double admittance(symbolclass, long double, long double);
template __float128 admittance(symbolclass, __float128, __float128);

std::uint64_t admittancemod(symbolclass c, std::uint64_t x, std::uint64_t s) {
    switch (c) {
        case symbolclass::ohm: return invmod(x);
        case symbolclass::capacitance: return mulmod(s, x);
        case symbolclass::inductance: return invmod(mulmod(s, x));
        default: return x;
    }
}

// The sign a name's count takes in the exponent of its symbol, and in that of s.
int namesign(symbolclass c) { return c == symbolclass::ohm || c == symbolclass::inductance ? -1 : 1; }
int ssign(symbolclass c) { return c == symbolclass::capacitance ? 1 : c == symbolclass::inductance ? -1 : 0; }


// Residues of every edge's admittance, with the names' residues given and
// the edges of one name (if any) multiplied by t.
std::vector<std::uint64_t> weightsmod(const context& c, const std::vector<std::uint64_t>& names, std::uint64_t s,
                                      int scaled, std::uint64_t t) {
    std::vector<std::uint64_t> w(c.g.edges.size(), 1);
    for (std::size_t e = 0; e < c.g.edges.size(); ++e) {
        const graphedge& d = c.g.edges[e];
        if (d.kind != edgekind::element) continue;
        const auto name = static_cast<std::size_t>(d.name);
        w[e] = admittancemod(c.cls[name], names[name], s);
        if (d.name == scaled) w[e] = mulmod(w[e], t);
    }
    return w;
}

std::vector<edgestate> initialstates(const treesumgraph& g) {
    std::vector<edgestate> st(g.edges.size(), edgestate::weighted);
    for (std::size_t e = 0; e < g.edges.size(); ++e)
        if (g.edges[e].kind == edgekind::forced) st[e] = edgestate::forced;
    return st;
}

std::vector<std::uint64_t> randomnames(context& c) {
    std::vector<std::uint64_t> r(c.s.values.size());
    for (auto& x : r) x = c.random.residue();
    return r;
}

// Residues of the coefficients of t^0..t^count when name's edges are
// multiplied by t (name < 0: s multiplied by t, the powers shifted by
// count_low so that they start at 0).
std::vector<std::uint64_t> scaledpolynomial(context& c, const std::vector<edgestate>& st, int name, int count,
                                            int lowshift, const std::vector<std::uint64_t>& names, std::uint64_t s) {
    std::vector<std::uint64_t> ts, ys;
    for (int k = 0; k <= count; ++k) {
        const std::uint64_t t = c.random.residue();
        ts.push_back(t);
        const std::uint64_t d = name >= 0 ? treesumdetmod(c.g, st, weightsmod(c, names, s, name, t))
                                          : treesumdetmod(c.g, st, weightsmod(c, names, mulmod(s, t)));
        ys.push_back(mulmod(d, powmod(t, static_cast<std::uint64_t>(lowshift))));
    }
    return interpolatemod(ts, ys);
}

std::pair<int, int> reactivecounts(const context& c, const std::vector<edgestate>& st) {
    int caps = 0, inductors = 0;
    for (std::size_t e = 0; e < c.g.edges.size(); ++e) {
        const graphedge& d = c.g.edges[e];
        if (d.kind != edgekind::element || st[e] != edgestate::weighted) continue;
        const symbolclass k = c.cls[static_cast<std::size_t>(d.name)];
        caps += k == symbolclass::capacitance;
        inductors += k == symbolclass::inductance;
    }
    return {caps, inductors};
}

// The lowest exponent of every name and of s over the terms of the whole
// symbolic expansion.
void lowestexponents(context& c, fullkeyfacts& f) {
    const std::vector<edgestate> st = initialstates(c.g);
    const std::size_t slots = c.s.values.size();
    f.minexp.assign(slots, 0);
    f.hasname.assign(slots, false);
    const std::vector<std::uint64_t> names = randomnames(c);
    const std::uint64_t s = c.random.residue();
    f.zero = treesumdetmod(c.g, st, weightsmod(c, names, s)) == 0 &&
             treesumdetmod(c.g, st, weightsmod(c, randomnames(c), c.random.residue())) == 0;
    if (f.zero) return;
    std::vector<std::size_t> withedges;
    for (std::size_t k = 1; k < slots; ++k)
        if (!c.edgesof[k].empty()) withedges.push_back(k);
    std::vector<std::uint64_t> seeds(withedges.size());
    for (auto& x : seeds) x = c.random.next();
    parallel(withedges.size(), [&](std::size_t j) {
        const std::size_t k = withedges[j];
        context own(c);
        own.random = rng(seeds[j]);
        const int count = static_cast<int>(c.edgesof[k].size());
        const std::vector<std::uint64_t> p = scaledpolynomial(own, st, static_cast<int>(k), count, 0, names, s);
        int low = -1, high = -1;
        for (int i = 0; i <= count; ++i)
            if (p[static_cast<std::size_t>(i)] != 0) {
                if (low < 0) low = i;
                high = i;
            }
        f.minexp[k] = namesign(c.cls[k]) > 0 ? low : -high;
    });
    for (std::size_t k : withedges) f.hasname[k] = true;
    const auto [caps, inductors] = reactivecounts(c, st);
    const std::vector<std::uint64_t> p = scaledpolynomial(c, st, -1, caps + inductors, inductors, names, s);
    for (int j = 0; j <= caps + inductors; ++j)
        if (p[static_cast<std::size_t>(j)] != 0) {
            f.mins = j - inductors;
            break;
        }
}

// One term of the whole expansion, found by deciding every name in turn at an
// extreme count that leaves the tree sum non-zero: a vertex of its Newton
// polytope, whose coefficient is a small integer read exactly from residues.
long long vertexcoefficient(context& c, bool highest, bool randomchoice) {
    std::vector<edgestate> st = initialstates(c.g);
    const std::vector<std::uint64_t> names = randomnames(c);
    const std::uint64_t s = c.random.residue();
    for (std::size_t k = 1; k < c.edgesof.size(); ++k) {
        const std::vector<std::size_t>& edges = c.edgesof[k];
        if (edges.empty()) continue;
        // Edges of one name are decided one by one; the coefficient is then
        // that of one choice of edges, which is the whole one when a name has
        // one edge (names shared by several edges are summed below).
        const std::vector<std::uint64_t> w = weightsmod(c, names, s);
        for (std::size_t e : edges) {
            // The sum so far is not zero, so where the choice preferred leaves
            // nothing the other one keeps something.
            bool take = highest;
            if (randomchoice) take = (c.random.next() & 1) != 0;
            st[e] = take ? edgestate::forced : edgestate::deleted;
            if (treesumdetmod(c.g, st, w) == 0) st[e] = take ? edgestate::deleted : edgestate::forced;
        }
    }
    // A name on several edges: the term's coefficient sums every choice of
    // as many of its edges as this one holds.
    std::vector<std::size_t> shared;
    long long choices = 1;
    for (std::size_t k = 1; k < c.edgesof.size(); ++k)
        if (c.edgesof[k].size() > 1) {
            shared.push_back(k);
            choices *= 1LL << c.edgesof[k].size();
            if (choices > 4096) return 0;
        }
    std::vector<int> count(c.edgesof.size(), 0);
    for (std::size_t k : shared)
        for (std::size_t e : c.edgesof[k]) count[k] += st[e] == edgestate::forced;
    std::uint64_t d = 0;
    const std::function<void(std::size_t)> sum = [&](std::size_t i) {
        if (i == shared.size()) {
            d = addmod(d, treesumdetmod(c.g, st, weightsmod(c, names, s)));
            return;
        }
        const std::vector<std::size_t>& edges = c.edgesof[shared[i]];
        for (std::size_t mask = 0; mask < (std::size_t{1} << edges.size()); ++mask) {
            int bits = 0;
            for (std::size_t b = 0; b < edges.size(); ++b) bits += (mask >> b) & 1;
            if (bits != count[shared[i]]) continue;
            for (std::size_t b = 0; b < edges.size(); ++b)
                st[edges[b]] = (mask >> b) & 1 ? edgestate::forced : edgestate::deleted;
            sum(i + 1);
        }
    };
    sum(0);
    if (d == 0) return 0;
    return d < modulus / 2 ? static_cast<long long>(d) : -static_cast<long long>(modulus - d);
}

long long gcd(long long a, long long b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b) {
        const long long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The sign of the tree sum where every name and s are random positive
// numbers spread over many decades: there one term or a few outweigh the rest,
// so a positive value shows a positive term, whichever it is.
// The tree sum where every name and s are random positive numbers spread
// over many decades: there one term or a few outweigh the rest, so a value of
// one sign shows a term of that sign, whichever it is. Such points make badly
// scaled matrices, so a sign counts only where __float128 agrees.
struct spreadpoint {
    std::vector<long double> x;
    long double s = 1;
};

spreadpoint spread(context& c) {
    const auto draw = [&] {
        return powl(10.0L, (static_cast<long double>(c.random.next() >> 11) / 9007199254740992.0L - 0.5L) * 12);
    };
    spreadpoint p;
    p.x.resize(c.s.values.size());
    for (auto& v : p.x) v = draw();
    p.s = draw();
    return p;
}

template <typename T>
T spreadvalue(const context& c, const spreadpoint& p) {
    const std::vector<edgestate> st = initialstates(c.g);
    edgepoint<cplx<T>> pt;
    pt.state = st;
    pt.weight.assign(c.g.edges.size(), cplx<T>{T(1), T(0)});
    for (std::size_t e = 0; e < c.g.edges.size(); ++e) {
        const graphedge& d = c.g.edges[e];
        if (d.kind != edgekind::element) continue;
        const auto name = static_cast<std::size_t>(d.name);
        pt.weight[e] = {admittance<T>(c.cls[name], T(p.x[name]), T(p.s)), T(0)};
    }
    return treesumdet<T>(c.g, pt).re;
}

// Looks for a term of the sign wanted (+1 or -1) at spread points.
bool findsign(context& c, int wanted) {
    for (int round = 0; round < 4; ++round) {
        const int points = 32;
        std::vector<spreadpoint> p(points);
        for (auto& x : p) x = spread(c);
        std::vector<long double> v(points);
        parallel(points, [&](std::size_t k) { v[k] = spreadvalue<long double>(c, p[k]); });
        for (int k = 0; k < points; ++k) {
            if (!(wanted > 0 ? v[static_cast<std::size_t>(k)] > 0 : v[static_cast<std::size_t>(k)] < 0)) continue;
            const long double q = static_cast<long double>(spreadvalue<__float128>(c, p[static_cast<std::size_t>(k)]));
            if (std::fabs(v[static_cast<std::size_t>(k)] - q) <= 1e-6L * std::fabs(q) && (wanted > 0 ? q > 0 : q < 0)) return true;
        }
    }
    return false;
}

void signfacts(context& c, fullkeyfacts& f) {
    // Vertex terms, several walks side by side.
    const int walks = 8;
    std::vector<long long> found(walks, 0);
    std::vector<std::uint64_t> seeds(walks);
    for (auto& x : seeds) x = c.random.next();
    parallel(walks, [&](std::size_t w) {
        context own(c);
        own.random = rng(seeds[w]);
        found[w] = vertexcoefficient(own, w % 2 == 0, w >= 2);
    });
    for (long long v : found) {
        if (v == 0) continue;
        if (v > 0) f.positive = true;
        if (v < 0) f.negative = true;
        f.divisor = f.divisor == 0 ? (v < 0 ? -v : v) : gcd(f.divisor, v);
    }
    // A positive term decides the printed sign; the walks may not meet one.
    if (!f.positive) f.positive = findsign(c, 1);
    if (f.divisor == 0) f.divisor = 1;
}

bool vanishes(context& c, const std::vector<edgestate>& st) {
    for (int trial = 0; trial < 2; ++trial) {
        std::vector<std::uint64_t> names = randomnames(c);
        for (std::size_t k = 0; k < c.s.values.size(); ++k)
            if (c.s.values[k] != 0.0) names[k] = c.exact[k];
        if (treesumdetmod(c.g, st, weightsmod(c, names, c.random.residue())) != 0) return false;
    }
    return true;
}

// The number of non-zero products of kept symbols, by Knuth's estimate of
// the size of a search tree: random paths from the root, each weighted by
// the product of the numbers of non-zero choices along it.
double estimateproducts(context& c, const std::vector<edgestate>& start, const std::vector<int>& names, int probes) {
    // The probes side by side, each with a generator of its own.
    std::vector<double> weights(static_cast<std::size_t>(probes), 0);
    std::vector<std::uint64_t> seeds(static_cast<std::size_t>(probes));
    for (auto& x : seeds) x = c.random.next();
    parallel(static_cast<std::size_t>(probes), [&](std::size_t probe) {
        context own(c);
        own.random = rng(seeds[probe]);
        std::vector<edgestate> st = start;
        double weight = 1;
        for (int name : names) {
            const std::vector<std::size_t>& edges = own.edgesof[static_cast<std::size_t>(name)];
            std::vector<std::size_t> alive;
            for (std::size_t mask = 0; mask < (std::size_t{1} << edges.size()); ++mask) {
                for (std::size_t b = 0; b < edges.size(); ++b)
                    st[edges[b]] = (mask >> b) & 1 ? edgestate::forced : edgestate::deleted;
                if (!vanishes(own, st)) alive.push_back(mask);
            }
            if (alive.empty()) {
                weight = 0;
                break;
            }
            weight *= static_cast<double>(alive.size());
            const std::size_t mask = alive[own.random.next() % alive.size()];
            for (std::size_t b = 0; b < edges.size(); ++b)
                st[edges[b]] = (mask >> b) & 1 ? edgestate::forced : edgestate::deleted;
        }
        weights[probe] = weight;
    });
    double total = 0;
    for (double w : weights) total += w;
    return total / probes;
}

}  // namespace large
