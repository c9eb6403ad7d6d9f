#include "large_exact.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "large_context.h"
#include "large_det.h"
#include "large_interp.h"
#include "large_modular.h"
#include "large_parallel.h"

namespace large {

namespace {

// The numeric polynomial in s of one choice of the kept symbols.
struct leaf {
    std::vector<edgestate> st;
    std::vector<int> exps;  // by kept index
    int sshift = 0;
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

// The terms of every leaf: integer leaves from residues, the others from
// residues modulo many primes.
bool leafterms(context& c, const std::vector<leaf>& leaves, std::vector<laurentterm>& out) {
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
            out.push_back({leaves[k].exps, sh.lo - sh.inductors + leaves[k].sshift, v, d});
            continue;
        }
        numeric.push_back(leaves[k]);
        numericshape.push_back(&sh);
    }
    if (numeric.empty()) return true;
    std::vector<std::size_t> kept;
    std::vector<edgestate> base = initialstates(c.g);
    for (int name : c.s.keptnames)
        for (std::size_t e : c.edgesof[static_cast<std::size_t>(name)]) {
            kept.push_back(e);
            base[e] = edgestate::deleted;
        }
    // Exactly, by residues modulo many primes: floating values of these
    // matrices lose digits where it matters most.
    std::vector<std::vector<std::size_t>> forced(numeric.size());
    std::vector<int> lo(numeric.size()), hi(numeric.size());
    for (std::size_t k = 0; k < numeric.size(); ++k) {
        for (std::size_t j = 0; j < kept.size(); ++j)
            if (numeric[k].st[kept[j]] == edgestate::forced) forced[k].push_back(j);
        lo[k] = numericshape[k]->lo - numericshape[k]->inductors;
        hi[k] = numericshape[k]->hi - numericshape[k]->inductors;
    }
    std::vector<std::vector<long double>> values;
    if (!exactpolynomials(c.g, base, kept, forced, c.s.values, c.cls, lo, hi, values)) return false;
    for (std::size_t k = 0; k < numeric.size(); ++k) {
        for (int j = lo[k]; j <= hi[k]; ++j) {
            const auto J = static_cast<std::size_t>(j - lo[k]);
            const std::uint64_t r = numericshape[k]->residues[static_cast<std::size_t>(j + numericshape[k]->inductors)];
            if (r == 0) continue;
            out.push_back({numeric[k].exps, j + numeric[k].sshift, values[k][J], r});
        }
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
    if (!leafterms(c, leaves, out.terms)) {
        why = "the exact coefficients need integers past the bound of this program";
        return false;
    }
    merge(out.terms);
    return true;
}

}  // namespace large
