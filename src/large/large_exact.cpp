#include "large_exact.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "large_circle.h"
#include "large_context.h"
#include "large_det.h"
#include "large_interp.h"
#include "large_parallel.h"

namespace large {

namespace {

// The numeric polynomial in s of one choice of the kept symbols.
struct leaf {
    std::vector<edgestate> st;
    std::vector<int> exps;  // by kept index
    int sshift = 0;
    long long found = 0;    // non-zero products of kept symbols so far
};

bool leafterms(context& c, const leaf& l, std::vector<laurentterm>& out) {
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
    bool numeric = false;
    for (std::size_t e = 0; e < g.edges.size(); ++e)
        numeric = numeric || (g.edges[e].kind == edgekind::element && l.st[e] == edgestate::weighted);
    if (!numeric) {
        // Every symbol edge decided: the coefficient is an integer, the sum of
        // the signs of trees that differ only in edges without a symbol.
        const std::uint64_t d = p[static_cast<std::size_t>(lo)];
        const long double v = d < modulus / 2 ? static_cast<long double>(d) : -static_cast<long double>(modulus - d);
        out.push_back({l.exps, in.lo + l.sshift, v, 0, d});
        return true;
    }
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
    std::vector<long double> values, bounds;
    circlestats stats;
    circlecoefficients(in, values, bounds, stats);
    if (std::getenv("QL_DEBUG"))
        std::fprintf(stderr, "leaf powers %d..%d: %d circles, %d quad, %ld evaluations, worst %g\n", in.lo, in.hi,
                     stats.circles, stats.quadcircles, stats.evaluations, stats.worst);
    for (int k = in.lo; k <= in.hi; ++k) {
        const auto K = static_cast<std::size_t>(k - in.lo);
        if (!in.nonzero[K]) continue;
        out.push_back({l.exps, k + l.sshift, values[K], bounds[K], p[static_cast<std::size_t>(k + inductors)]});
    }
    return true;
}

// The non-zero choices of the kept symbols, each a leaf of the search.
bool search(context& c, leaf& l, std::size_t kept, std::vector<leaf>& leaves, std::string& why) {
    if (vanishes(c, l.st)) return true;
    if (kept == c.s.keptnames.size()) {
        if (static_cast<long long>(leaves.size()) >= c.s.maxproducts) {
            why = "more than " + std::to_string(c.s.maxproducts) + " products of its " +
                  std::to_string(c.s.keptnames.size()) + " kept symbols; --max-terms N raises the bound";
            return false;
        }
        leaves.push_back(l);
        return true;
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
        const bool ok = search(c, l, kept + 1, leaves, why);
        l.sshift -= sshift;
        if (!ok) return false;
    }
    for (std::size_t e : edges) l.st[e] = edgestate::weighted;
    l.exps[kept] = 0;
    return true;
}

// Terms of one product of kept symbols and one power, found on several
// leaves when a name has several edges, are one term.
void merge(std::vector<laurentterm>& terms) {
    std::sort(terms.begin(), terms.end(), [](const laurentterm& a, const laurentterm& b) {
        return a.spower != b.spower ? a.spower < b.spower : a.exps < b.exps;
    });
    std::vector<laurentterm> merged;
    for (laurentterm& t : terms) {
        if (!merged.empty() && merged.back().spower == t.spower && merged.back().exps == t.exps) {
            merged.back().value += t.value;
            merged.back().bound = merged.back().bound + t.bound;
            merged.back().residue = addmod(merged.back().residue, t.residue);
        } else {
            merged.push_back(std::move(t));
        }
    }
    // Parts from several choices of a shared name's edges may cancel: the
    // residue says exactly where the sum is zero.
    merged.erase(std::remove_if(merged.begin(), merged.end(), [](const laurentterm& x) { return x.residue == 0; }),
                 merged.end());
    terms = std::move(merged);
}

}  // namespace

bool exacttreesum(const treesumgraph& g, const exactsettings& s, const std::vector<std::string>& names,
                  treesumexact& out, std::string& why) {
    context c(g, s, &names);
    out = treesumexact{};
    const auto t0 = std::chrono::steady_clock::now();
    const auto lap = [&](const char* what) {
        if (std::getenv("QL_DEBUG"))
            std::fprintf(stderr, "%s at %.3f s\n", what,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    };
    lowestexponents(c, out.facts);
    lap("lowest exponents");
    if (out.facts.zero) return true;
    signfacts(c, out.facts);
    lap("signs");
    for (int name : s.keptnames) {
        const std::size_t edges = c.edgesof[static_cast<std::size_t>(name)].size();
        if (edges > 12) {
            why = "the symbol " + names[static_cast<std::size_t>(name)] + " names " + std::to_string(edges) +
                  " elements; at most 12 elements can share a kept symbol";
            return false;
        }
    }
    const double estimate = estimateproducts(c, initialstates(g), s.keptnames);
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
    std::vector<leaf> leaves;
    if (!search(c, l, 0, leaves, why)) return false;
    lap("search");
    // The leaves side by side, each with a generator of its own.
    std::vector<std::vector<laurentterm>> found(leaves.size());
    std::vector<std::uint64_t> seeds(leaves.size());
    for (auto& x : seeds) x = c.random.next();
    parallel(leaves.size(), [&](std::size_t k) {
        context own(g, s, &names);
        own.random = rng(seeds[k]);
        leafterms(own, leaves[k], found[k]);
    });
    for (auto& f : found) out.terms.insert(out.terms.end(), f.begin(), f.end());
    lap("leaves");
    merge(out.terms);
    return true;
}

}  // namespace large
