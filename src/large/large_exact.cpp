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

// The exact structure of one leaf's polynomial in s at the numbers: which
// powers are non-zero, and each coefficient's residue.
struct leafshape {
    int lo = 1, hi = 0;  // powers with a non-zero coefficient, lo > hi: none
    int inductors = 0;
    std::vector<std::uint64_t> residues;  // by power + inductors
    bool numeric = false;                 // numbers are left in it (else one integer)
};

leafshape shapeof(context& c, const leaf& l) {
    leafshape sh;
    const auto [caps, inductors] = reactivecounts(c, l.st);
    sh.inductors = inductors;
    std::vector<std::uint64_t> names = randomnames(c);
    for (std::size_t k = 0; k < c.s.values.size(); ++k)
        if (c.s.values[k] != 0.0) names[k] = c.exact[k];
    sh.residues = scaledpolynomial(c, l.st, -1, caps + inductors, inductors, names, c.random.residue());
    for (int j = 0; j <= caps + inductors; ++j)
        if (sh.residues[static_cast<std::size_t>(j)] != 0) {
            if (sh.lo > sh.hi) sh.lo = j;
            sh.hi = j;
        }
    for (std::size_t e = 0; e < c.g.edges.size(); ++e)
        sh.numeric = sh.numeric || (c.g.edges[e].kind == edgekind::element && l.st[e] == edgestate::weighted);
    return sh;
}

// The determinant of a small matrix, by Gaussian elimination with partial pivoting.
template <typename T>
cplx<T> smalldet(std::vector<cplx<T>> a, int n) {
    cplx<T> det{T(1), T(0)};
    for (int k = 0; k < n; ++k) {
        int pr = k;
        for (int r = k + 1; r < n; ++r)
            if (magnitude1(a[static_cast<std::size_t>(r * n + k)]) > magnitude1(a[static_cast<std::size_t>(pr * n + k)])) pr = r;
        if (!(magnitude1(a[static_cast<std::size_t>(pr * n + k)]) > T(0))) return {T(0), T(0)};
        if (pr != k) {
            for (int c = 0; c < n; ++c) std::swap(a[static_cast<std::size_t>(k * n + c)], a[static_cast<std::size_t>(pr * n + c)]);
            det = -det;
        }
        const cplx<T> inv = inverse(a[static_cast<std::size_t>(k * n + k)]);
        det = det * a[static_cast<std::size_t>(k * n + k)];
        for (int r = k + 1; r < n; ++r) {
            const cplx<T> m = a[static_cast<std::size_t>(r * n + k)] * inv;
            for (int c = k + 1; c < n; ++c)
                a[static_cast<std::size_t>(r * n + c)] = a[static_cast<std::size_t>(r * n + c)] - m * a[static_cast<std::size_t>(k * n + c)];
        }
    }
    return det;
}

// Every leaf's value at one point. All leaves are the matrix without the
// kept edges (the base), bordered by the kept edges each one forces: one
// factorization of the base serves them all, each leaf then being
// det(base) det(a_i^T base^-1 a_v) over the edges it forces.
template <typename T>
std::vector<cplx<T>> leafvalues(const context& c, const std::vector<leaf>& leaves, const std::vector<std::size_t>& kept,
                                const std::vector<edgestate>& base, bool schur, cplx<T> z) {
    const treesumgraph& g = c.g;
    edgepoint<cplx<T>> pt;
    pt.weight.assign(g.edges.size(), cplx<T>{T(1), T(0)});
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        const graphedge& d = g.edges[e];
        if (d.kind != edgekind::element) continue;
        const auto name = static_cast<std::size_t>(d.name);
        if (c.s.values[name] != 0.0) pt.weight[e] = admittancec<T>(c.cls[name], T(c.s.values[name]), z);
    }
    std::vector<cplx<T>> out(leaves.size());
    if (!schur) {
        for (std::size_t k = 0; k < leaves.size(); ++k) {
            pt.state = leaves[k].st;
            out[k] = treesumdet<T>(g, pt);
        }
        return out;
    }
    pt.state = base;
    int n = 0;
    std::vector<cplx<T>> a = treesummatrix(g, pt, n);
    const factored<T> f = factor(std::move(a), n);
    if (f.singular) {
        for (std::size_t k = 0; k < leaves.size(); ++k) {
            pt.state = leaves[k].st;
            out[k] = treesumdet<T>(g, pt);
        }
        return out;
    }
    // base^-1 a_v for every kept edge; node 1 is the reference.
    std::vector<std::vector<cplx<T>>> x(kept.size());
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const graphedge& d = g.edges[kept[j]];
        std::vector<cplx<T>> b(static_cast<std::size_t>(n), cplx<T>{T(0), T(0)});
        if (d.v1 != 1) b[static_cast<std::size_t>(d.v1 - 2)] = b[static_cast<std::size_t>(d.v1 - 2)] + cplx<T>{T(1), T(0)};
        if (d.v2 != 1) b[static_cast<std::size_t>(d.v2 - 2)] = b[static_cast<std::size_t>(d.v2 - 2)] - cplx<T>{T(1), T(0)};
        x[j] = solve(f, b);
    }
    const auto ai = [&](std::size_t j, const std::vector<cplx<T>>& v) {
        const graphedge& d = g.edges[kept[j]];
        cplx<T> s{T(0), T(0)};
        if (d.i1 != 1) s = s + v[static_cast<std::size_t>(d.i1 - 2)];
        if (d.i2 != 1) s = s - v[static_cast<std::size_t>(d.i2 - 2)];
        return s;
    };
    for (std::size_t k = 0; k < leaves.size(); ++k) {
        std::vector<std::size_t> in;
        for (std::size_t j = 0; j < kept.size(); ++j)
            if (leaves[k].st[kept[j]] == edgestate::forced) in.push_back(j);
        const int m = static_cast<int>(in.size());
        std::vector<cplx<T>> small(static_cast<std::size_t>(m * m));
        for (int p = 0; p < m; ++p)
            for (int q = 0; q < m; ++q) small[static_cast<std::size_t>(p * m + q)] = ai(in[static_cast<std::size_t>(p)], x[in[static_cast<std::size_t>(q)]]);
        out[k] = f.det * smalldet(small, m);
    }
    return out;
}

// The terms of every leaf: integer leaves from residues, the others read on
// circles together.
void leafterms(context& c, const std::vector<leaf>& leaves, std::vector<laurentterm>& out) {
    std::vector<leafshape> shapes(leaves.size());
    std::vector<std::uint64_t> seeds(leaves.size());
    for (auto& x : seeds) x = c.random.next();
    parallel(leaves.size(), [&](std::size_t k) {
        context own(c);
        own.random = rng(seeds[k]);
        shapes[k] = shapeof(own, leaves[k]);
    });
    std::vector<leaf> numeric;
    std::vector<const leafshape*> numericshape;
    for (std::size_t k = 0; k < leaves.size(); ++k) {
        const leafshape& sh = shapes[k];
        if (sh.lo > sh.hi) continue;  // zero at these numbers
        if (!sh.numeric) {
            // Every symbol edge decided: the coefficient is an integer, the sum of
            // the signs of trees that differ only in edges without a symbol.
            const std::uint64_t d = sh.residues[static_cast<std::size_t>(sh.lo)];
            const long double v = d < modulus / 2 ? static_cast<long double>(d) : -static_cast<long double>(modulus - d);
            out.push_back({leaves[k].exps, sh.lo - sh.inductors + leaves[k].sshift, v, 0, d});
            continue;
        }
        numeric.push_back(leaves[k]);
        numericshape.push_back(&sh);
    }
    if (numeric.empty()) return;
    std::vector<std::size_t> kept;
    std::vector<edgestate> base = initialstates(c.g);
    for (int name : c.s.keptnames)
        for (std::size_t e : c.edgesof[static_cast<std::size_t>(name)]) {
            kept.push_back(e);
            base[e] = edgestate::deleted;
        }
    // The base must be regular for the bordering to serve every leaf.
    std::vector<std::uint64_t> names = randomnames(c);
    for (std::size_t k = 0; k < c.s.values.size(); ++k)
        if (c.s.values[k] != 0.0) names[k] = c.exact[k];
    const bool schur = numeric.size() > 1 && !kept.empty() &&
                       treesumdetmod(c.g, base, weightsmod(c, names, c.random.residue())) != 0;
    circlegroup group;
    for (const leafshape* sh : numericshape) {
        polyspec p;
        p.lo = sh->lo - sh->inductors;
        p.hi = sh->hi - sh->inductors;
        for (int j = sh->lo; j <= sh->hi; ++j) p.nonzero.push_back(sh->residues[static_cast<std::size_t>(j)] != 0);
        group.polys.push_back(p);
    }
    group.tolerance = c.s.tolerance;
    group.f = [&](cld z) { return leafvalues<long double>(c, numeric, kept, base, schur, z); };
    group.fq = [&](cqd z) { return leafvalues<__float128>(c, numeric, kept, base, schur, z); };
    std::vector<std::vector<long double>> values, bounds;
    circlestats stats;
    circlecoefficients(group, values, bounds, stats);
    if (std::getenv("QL_DEBUG"))
        std::fprintf(stderr, "%zu leaves%s: %d circles, %d quad, %ld evaluations, worst %g\n", numeric.size(),
                     schur ? " on one factorization" : "", stats.circles, stats.quadcircles, stats.evaluations, stats.worst);
    for (std::size_t k = 0; k < numeric.size(); ++k) {
        const polyspec& p = group.polys[k];
        for (int j = p.lo; j <= p.hi; ++j) {
            const auto J = static_cast<std::size_t>(j - p.lo);
            if (!p.nonzero[J]) continue;
            out.push_back({numeric[k].exps, j + numeric[k].sshift, values[k][J], bounds[k][J],
                           numericshape[k]->residues[static_cast<std::size_t>(j + numericshape[k]->inductors)]});
        }
    }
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

void looknegative(const treesumgraph& g, const exactsettings& s, const std::vector<std::string>& names, fullkeyfacts& f) {
    if (f.negative || f.zero) return;
    context c(g, s, &names);
    f.negative = findsign(c, -1);
}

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
    leafterms(c, leaves, out.terms);
    lap("leaves");
    merge(out.terms);
    return true;
}

}  // namespace large
