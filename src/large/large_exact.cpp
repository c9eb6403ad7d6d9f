#include "large_exact.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <limits>

#include "large_circle.h"
#include "large_det.h"
#include "large_interp.h"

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

namespace {

template <typename T>
cplx<T> admittancec(symbolclass c, T x, cplx<T> s) {
    switch (c) {
        case symbolclass::ohm: return {T(1) / x, T(0)};
        case symbolclass::capacitance: return x * s;
        case symbolclass::inductance: return inverse(x * s);
        default: return {x, T(0)};
    }
}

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
                                      int scaled = -1, std::uint64_t t = 1) {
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
    for (std::size_t k = 1; k < slots; ++k) {
        const int count = static_cast<int>(c.edgesof[k].size());
        if (count == 0) continue;
        f.hasname[k] = true;
        const std::vector<std::uint64_t> p = scaledpolynomial(c, st, static_cast<int>(k), count, 0, names, s);
        int low = -1, high = -1;
        for (int j = 0; j <= count; ++j)
            if (p[static_cast<std::size_t>(j)] != 0) {
                if (low < 0) low = j;
                high = j;
            }
        f.minexp[k] = namesign(c.cls[k]) > 0 ? low : -high;
    }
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
        for (std::size_t e : edges) {
            std::vector<edgestate> in = st, out = st;
            in[e] = edgestate::forced;
            out[e] = edgestate::deleted;
            const bool inok = treesumdetmod(c.g, in, weightsmod(c, names, s)) != 0;
            const bool outok = treesumdetmod(c.g, out, weightsmod(c, names, s)) != 0;
            bool take = highest;
            if (randomchoice) take = (c.random.next() & 1) != 0;
            if (take && !inok) take = false;
            if (!take && !outok) take = true;
            st[e] = take ? edgestate::forced : edgestate::deleted;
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
int positivepointsign(context& c) {
    const std::vector<edgestate> st = initialstates(c.g);
    const auto spread = [&] {
        return powl(10.0L, (static_cast<long double>(c.random.next() >> 11) / 9007199254740992.0L - 0.5L) * 12);
    };
    std::vector<long double> x(c.s.values.size());
    for (auto& v : x) v = spread();
    const long double s = spread();
    const auto evaluate = [&](auto zero) {
        using T = decltype(zero);
        edgepoint<cplx<T>> pt;
        pt.state = st;
        pt.weight.assign(c.g.edges.size(), cplx<T>{T(1), T(0)});
        for (std::size_t e = 0; e < c.g.edges.size(); ++e) {
            const graphedge& d = c.g.edges[e];
            if (d.kind != edgekind::element) continue;
            const auto name = static_cast<std::size_t>(d.name);
            pt.weight[e] = {admittance<T>(c.cls[name], T(x[name]), T(s)), T(0)};
        }
        return treesumdet<T>(c.g, pt).re;
    };
    const long double v = evaluate(0.0L);
    if (v == 0) return 0;
    // Such points make badly scaled matrices: a sign counts only where
    // __float128 gives the same value.
    const long double q = static_cast<long double>(evaluate(__float128(0)));
    if (!(std::fabs(v - q) <= 1e-6L * std::fabs(q))) return 0;
    return q > 0 ? 1 : -1;
}

void signfacts(context& c, fullkeyfacts& f) {
    for (int walk = 0; walk < 8 && !(f.positive && f.negative && f.divisor == 1); ++walk) {
        const long long v = vertexcoefficient(c, walk % 2 == 0, walk >= 2);
        if (v == 0) continue;
        if (v > 0) f.positive = true;
        if (v < 0) f.negative = true;
        f.divisor = f.divisor == 0 ? (v < 0 ? -v : v) : gcd(f.divisor, v);
    }
    for (int point = 0; point < 256 && !(f.positive && f.negative); ++point) {
        const int sign = positivepointsign(c);
        f.positive = f.positive || sign > 0;
        f.negative = f.negative || sign < 0;
    }
    if (f.divisor == 0) f.divisor = 1;
}

// The numeric polynomial in s of one choice of the kept symbols.
struct leaf {
    std::vector<edgestate> st;
    std::vector<int> exps;  // by kept index
    int sshift = 0;
    long long found = 0;    // non-zero products of kept symbols so far
};

bool leafterms(context& c, const leaf& l, std::vector<laurentterm>& out, std::string& why) {
    const auto [caps, inductors] = reactivecounts(c, l.st);
    std::vector<std::uint64_t> names = randomnames(c);
    for (std::size_t k = 0; k < c.s.values.size(); ++k)
        if (c.s.values[k] != 0.0) names[k] = c.exact[k];
    const std::vector<std::uint64_t> p = scaledpolynomial(c, l.st, -1, caps + inductors, inductors, names, c.random.residue());
    int lo = 1, hi = 0;
    for (int j = 0; j <= caps + inductors; ++j)
        if (p[static_cast<std::size_t>(j)] != 0) {
            if (lo > hi) lo = j;
            hi = j;
        }
    if (lo > hi) return true;  // zero at these values
    circleinput in;
    in.lo = lo - inductors;
    in.hi = hi - inductors;
    for (int j = lo; j <= hi; ++j) in.nonzero.push_back(p[static_cast<std::size_t>(j)] != 0);
    in.tolerance = c.s.tolerance;
    const treesumgraph& g = c.g;
    const auto evaluate = [&](auto z) {
        using C = decltype(z);
        using T = decltype(z.re);
        edgepoint<C> pt;
        pt.state = l.st;
        pt.weight.assign(g.edges.size(), C{T(1), T(0)});
        for (std::size_t e = 0; e < g.edges.size(); ++e) {
            const graphedge& d = g.edges[e];
            if (d.kind != edgekind::element || l.st[e] != edgestate::weighted) continue;
            const auto name = static_cast<std::size_t>(d.name);
            pt.weight[e] = admittancec<T>(c.cls[name], T(c.s.values[name]), z);
        }
        return treesumdet<T>(g, pt);
    };
    in.f = [&](cld z) { return evaluate(z); };
    in.fq = [&](cqd z) { return evaluate(z); };
    std::vector<long double> values;
    circlestats stats;
    if (!circlecoefficients(in, values, stats, why)) return false;
    for (int k = in.lo; k <= in.hi; ++k) {
        if (!in.nonzero[static_cast<std::size_t>(k - in.lo)]) continue;
        out.push_back({l.exps, k + l.sshift, values[static_cast<std::size_t>(k - in.lo)]});
    }
    return true;
}

// Is the tree sum zero whatever the undecided kept symbols are, at the
// numbers given? Two random points, exact residues.
bool vanishes(context& c, const std::vector<edgestate>& st) {
    for (int trial = 0; trial < 2; ++trial) {
        std::vector<std::uint64_t> names = randomnames(c);
        for (std::size_t k = 0; k < c.s.values.size(); ++k)
            if (c.s.values[k] != 0.0) names[k] = c.exact[k];
        if (treesumdetmod(c.g, st, weightsmod(c, names, c.random.residue())) != 0) return false;
    }
    return true;
}

bool search(context& c, leaf& l, std::size_t kept, std::vector<laurentterm>& out, std::string& why) {
    if (vanishes(c, l.st)) return true;
    if (kept == c.s.keptnames.size()) {
        if (++l.found > c.s.maxproducts) {
            why = "more than " + std::to_string(c.s.maxproducts) + " products of its " +
                  std::to_string(c.s.keptnames.size()) + " kept symbols; --max-terms N raises the bound";
            return false;
        }
        return leafterms(c, l, out, why);
    }
    const auto name = static_cast<std::size_t>(c.s.keptnames[kept]);
    const std::vector<std::size_t>& edges = c.edgesof[name];
    const std::size_t subsets = std::size_t{1} << edges.size();
    for (std::size_t mask = 0; mask < subsets; ++mask) {
        int count = 0;
        int sshift = 0;
        for (std::size_t b = 0; b < edges.size(); ++b) {
            const bool in = (mask >> b) & 1;
            l.st[edges[b]] = in ? edgestate::forced : edgestate::deleted;
            count += in;
            sshift += in ? ssign(c.cls[name]) : 0;
        }
        l.exps[kept] = namesign(c.cls[name]) * count;
        l.sshift += sshift;
        const bool ok = search(c, l, kept + 1, out, why);
        l.sshift -= sshift;
        if (!ok) return false;
    }
    for (std::size_t e : edges) l.st[e] = edgestate::weighted;
    l.exps[kept] = 0;
    return true;
}

// The number of non-zero products of kept symbols, by Knuth's estimate of
// the size of a search tree: random paths from the root, each weighted by
// the product of the numbers of non-zero choices along it.
double estimateproducts(context& c) {
    double total = 0;
    const int probes = 32;
    for (int probe = 0; probe < probes; ++probe) {
        std::vector<edgestate> st = initialstates(c.g);
        double weight = 1;
        for (int name : c.s.keptnames) {
            const std::vector<std::size_t>& edges = c.edgesof[static_cast<std::size_t>(name)];
            std::vector<std::size_t> alive;
            for (std::size_t mask = 0; mask < (std::size_t{1} << edges.size()); ++mask) {
                for (std::size_t b = 0; b < edges.size(); ++b)
                    st[edges[b]] = (mask >> b) & 1 ? edgestate::forced : edgestate::deleted;
                if (!vanishes(c, st)) alive.push_back(mask);
            }
            if (alive.empty()) {
                weight = 0;
                break;
            }
            weight *= static_cast<double>(alive.size());
            const std::size_t mask = alive[c.random.next() % alive.size()];
            for (std::size_t b = 0; b < edges.size(); ++b)
                st[edges[b]] = (mask >> b) & 1 ? edgestate::forced : edgestate::deleted;
        }
        total += weight;
    }
    return total / probes;
}

// Terms of one product of kept symbols and one power, found on several
// leaves when a name has several edges, are one term.
void merge(std::vector<laurentterm>& terms) {
    std::sort(terms.begin(), terms.end(), [](const laurentterm& a, const laurentterm& b) {
        return a.spower != b.spower ? a.spower < b.spower : a.exps < b.exps;
    });
    std::vector<laurentterm> merged;
    for (laurentterm& t : terms) {
        if (!merged.empty() && merged.back().spower == t.spower && merged.back().exps == t.exps)
            merged.back().value += t.value;
        else
            merged.push_back(std::move(t));
    }
    terms = std::move(merged);
}

}  // namespace

bool exacttreesum(const treesumgraph& g, const exactsettings& s, const std::vector<std::string>& names,
                  treesumexact& out, std::string& why) {
    context c(g, s, &names);
    out = treesumexact{};
    lowestexponents(c, out.facts);
    if (out.facts.zero) return true;
    signfacts(c, out.facts);
    for (int name : s.keptnames) {
        const std::size_t edges = c.edgesof[static_cast<std::size_t>(name)].size();
        if (edges > 12) {
            why = "the symbol " + names[static_cast<std::size_t>(name)] + " names " + std::to_string(edges) +
                  " elements; at most 12 elements can share a kept symbol";
            return false;
        }
    }
    const double estimate = estimateproducts(c);
    if (estimate > static_cast<double>(s.maxproducts)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2g", estimate);
        why = std::string("about ") + text + " products of its " + std::to_string(s.keptnames.size()) +
              " kept symbols, more than the " + std::to_string(s.maxproducts) +
              " computed at most (--max-terms N raises the bound, or give more elements a value)";
        return false;
    }
    leaf l;
    l.st = initialstates(g);
    l.exps.assign(s.keptnames.size(), 0);
    if (!search(c, l, 0, out.terms, why)) return false;
    merge(out.terms);
    return true;
}

}  // namespace large
