#include "large_dominant.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

#include <Eigen/Dense>
#include <complex>

#include "large_context.h"
#include "large_parallel.h"

namespace large {

namespace {

using cvec = std::vector<cld>;

// The tree sum with the states given, at the values, at each point s.
template <typename T>
cplx<T> valueat(const treesumgraph& g, const std::vector<symbolclass>& cls, const std::vector<double>& values,
                const std::vector<edgestate>& st, cplx<T> z) {
    edgepoint<cplx<T>> p;
    p.state = st;
    p.weight.assign(g.edges.size(), cplx<T>{T(1), T(0)});
    // A forced element edge is in every tree counted, so its admittance is a
    // factor of every term; the contracted determinant leaves it out.
    cplx<T> forced{T(1), T(0)};
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        const graphedge& d = g.edges[e];
        if (d.kind != edgekind::element || st[e] == edgestate::deleted) continue;
        const auto name = static_cast<std::size_t>(d.name);
        const cplx<T> w = admittancec<T>(cls[name], T(values[name]), z);
        if (st[e] == edgestate::weighted)
            p.weight[e] = w;
        else
            forced = forced * w;
    }
    return forced * treesumdet<T>(g, p);
}

// The same in double precision with Eigen's LU, rows and columns scaled by
// powers of two first: what ranks and steers the search, where speed counts
// and a few digits do; what is printed is checked against exactvalues.
cld fastvalueat(const treesumgraph& g, const std::vector<symbolclass>& cls, const std::vector<double>& values,
                const std::vector<edgestate>& st, cld z) {
    edgepoint<cplx<double>> p;
    p.state = st;
    p.weight.assign(g.edges.size(), cplx<double>{1, 0});
    cld forced{1, 0};
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        const graphedge& d = g.edges[e];
        if (d.kind != edgekind::element || st[e] == edgestate::deleted) continue;
        const auto name = static_cast<std::size_t>(d.name);
        const cld w = admittancec<long double>(cls[name], static_cast<long double>(values[name]), z);
        if (st[e] == edgestate::weighted)
            p.weight[e] = {static_cast<double>(w.re), static_cast<double>(w.im)};
        else
            forced = forced * w;
    }
    int n = 0, sign = 1;
    const std::vector<cplx<double>> a = treesummatrix<double>(g, p, n, sign);
    if (sign == 0) return {0, 0};
    if (n <= 0) return static_cast<long double>(sign) * forced;
    forced = static_cast<long double>(sign) * forced;
    Eigen::MatrixXcd m(n, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const cplx<double>& x = a[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)];
            m(r, c) = std::complex<double>(x.re, x.im);
        }
    long double scale = 1;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) {
            double largest = 0;
            for (int j = 0; j < n; ++j) {
                const std::complex<double> x = pass == 0 ? m(i, j) : m(j, i);
                largest = std::max(largest, std::fabs(x.real()) + std::fabs(x.imag()));
            }
            if (!(largest > 0)) return {0, 0};
            int e = 0;
            std::frexp(largest, &e);
            if (pass == 0)
                m.row(i) *= std::ldexp(1.0, -e);
            else
                m.col(i) *= std::ldexp(1.0, -e);
            scale = std::ldexp(scale, e);
        }
    const std::complex<double> d = Eigen::PartialPivLU<Eigen::MatrixXcd>(m).determinant();
    return forced * cld{static_cast<long double>(d.real()) * scale, static_cast<long double>(d.imag()) * scale};
}

cvec valuesat(const treesumgraph& g, const std::vector<symbolclass>& cls, const std::vector<double>& values,
              const std::vector<edgestate>& st, const cvec& points, bool threads) {
    cvec out(points.size());
    const auto job = [&](std::size_t k) { out[k] = fastvalueat(g, cls, values, st, points[k]); };
    if (threads)
        parallel(points.size(), job);
    else
        for (std::size_t k = 0; k < points.size(); ++k) job(k);
    return out;
}

long double size(cld a) { return std::hypot(a.re, a.im); }

// The tree sum at every point of the sweep, to which the error is measured:
// long double, unless __float128 at a few points shows it losing digits
// (near the top of a wide band a matrix can), then __float128 everywhere.
cvec exactvalues(const treesumgraph& g, const std::vector<symbolclass>& cls, const std::vector<double>& values,
                 const std::vector<edgestate>& st, const cvec& points) {
    cvec out(points.size());
    parallel(points.size(), [&](std::size_t k) { out[k] = valueat<long double>(g, cls, values, st, points[k]); });
    const std::size_t n = points.size();
    const std::size_t probes[] = {0, n / 3, 2 * n / 3, n - 1};
    bool good = true;
    for (std::size_t k : probes) {
        const cplx<__float128> q = valueat<__float128>(g, cls, values, st, cplx<__float128>{points[k].re, points[k].im});
        const cld qd{static_cast<long double>(q.re), static_cast<long double>(q.im)};
        good = good && size(out[k] - qd) <= 1e-12L * size(qd);
    }
    if (good) return out;
    parallel(n, [&](std::size_t k) {
        const cplx<__float128> q = valueat<__float128>(g, cls, values, st, cplx<__float128>{points[k].re, points[k].im});
        out[k] = {static_cast<long double>(q.re), static_cast<long double>(q.im)};
    });
    return out;
}

double deviation(const cvec& a, const cvec& exact) {
    double worst = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const long double e = size(exact[k]);
        const long double d = size(a[k] - exact[k]);
        worst = std::max(worst, static_cast<double>(e > 0 ? d / e : (d > 0 ? 1e300L : 0)));
    }
    return worst;
}

cvec jomega(const std::vector<double>& hertz) {
    cvec s;
    for (double f : hertz) s.push_back({0, 2 * 3.14159265358979323846264338327950288L * f});
    return s;
}

// About a dozen frequencies of the sweep, its ends among them, to rank by.
std::vector<double> rankingfrequencies(const std::vector<double>& hertz) {
    std::vector<double> r;
    const std::size_t n = hertz.size(), want = 12;
    if (n <= want) return hertz;
    for (std::size_t k = 0; k < want; ++k) r.push_back(hertz[k * (n - 1) / (want - 1)]);
    return r;
}

struct sumstate {
    const treesumgraph& g;
    context& c;
    const dominantsettings& s;
    std::vector<symbolclass> cls;
    std::vector<int> names;  // canonical slots with an element edge
};

// Greedy decisions, round by round: every open option's error at once, then
// the options in increasing error tried one by one against the decisions
// taken so far (error(name, in) of an option; take(name, in) tries it and
// keeps it if it holds). A round that takes nothing ends them.
template <typename Error, typename Take>
void greedy(std::vector<int>& undecided, std::size_t slots, int rounds, double budget, const Error& error,
            const Take& take) {
    struct option {
        double error;
        int name;
        bool in;
    };
    for (int round = 0; round < rounds && !undecided.empty(); ++round) {
        std::vector<option> options(2 * undecided.size());
        parallel(options.size(), [&](std::size_t k) {
            options[k] = {error(undecided[k / 2], k % 2 == 1), undecided[k / 2], k % 2 == 1};
        });
        std::sort(options.begin(), options.end(), [](const option& a, const option& b) { return a.error < b.error; });
        std::vector<bool> done(slots, false);
        bool accepted = false;
        int refusals = 0;
        for (const option& o : options) {
            if (o.error > budget || refusals > 24) break;
            if (done[static_cast<std::size_t>(o.name)]) continue;
            if (take(o.name, o.in)) {
                done[static_cast<std::size_t>(o.name)] = true;
                accepted = true;
                refusals = 0;
            } else {
                ++refusals;
            }
        }
        std::vector<int> left;
        for (int name : undecided)
            if (!done[static_cast<std::size_t>(name)]) left.push_back(name);
        undecided = left;
        if (!accepted) break;
    }
}

void setname(const context& c, std::vector<edgestate>& st, int name, bool in) {
    for (std::size_t e : c.edgesof[static_cast<std::size_t>(name)]) st[e] = in ? edgestate::forced : edgestate::deleted;
}

// Decides, name by name, the elements whose removal or contraction leaves
// the tree sum within budget of its exact value at the ranking points.
std::vector<edgestate> decide(sumstate& t, const cvec& points, const cvec& exact, double budget,
                              std::vector<edgestate> st, std::vector<int>& undecided) {
    greedy(
        undecided, t.c.edgesof.size(), 6, budget,
        [&](int name, bool in) {
            std::vector<edgestate> trial = st;
            setname(t.c, trial, name, in);
            return deviation(valuesat(t.g, t.cls, t.s.values, trial, points, false), exact);
        },
        [&](int name, bool in) {
            std::vector<edgestate> trial = st;
            setname(t.c, trial, name, in);
            if (deviation(valuesat(t.g, t.cls, t.s.values, trial, points, true), exact) > budget || vanishes(t.c, trial))
                return false;
            st = trial;
            return true;
        });
    // The names left, those whose smaller part weighs least first: near the
    // root the search then keeps to one heavy path, and splits where it must.
    std::vector<double> minor(undecided.size(), 0);
    parallel(undecided.size(), [&](std::size_t k) {
        const auto name = static_cast<std::size_t>(undecided[k]);
        std::vector<edgestate> in = st, out = st;
        for (std::size_t e : t.c.edgesof[name]) {
            in[e] = edgestate::forced;
            out[e] = edgestate::deleted;
        }
        const cvec a = valuesat(t.g, t.cls, t.s.values, in, points, false);
        const cvec b = valuesat(t.g, t.cls, t.s.values, out, points, false);
        double w = 0;
        for (std::size_t j = 0; j < points.size(); ++j)
            w = std::max(w, static_cast<double>(std::min(size(a[j]), size(b[j])) / size(exact[j])));
        minor[k] = w;
    });
    std::vector<std::size_t> order(undecided.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return minor[a] < minor[b]; });
    std::vector<int> sorted;
    for (std::size_t k : order) sorted.push_back(undecided[k]);
    undecided = sorted;
    return st;
}

// Decisions on both tree sums at once, judged by the function: an element of
// the bias circuitry, say, changes numerator and denominator alike and the
// function hardly at all, so it can go though neither sum could lose it alone.
void decidejoint(sumstate& tn, sumstate& td, int sign, const cvec& points, const cvec& h, double budget,
                 std::vector<edgestate>& stn, std::vector<edgestate>& std_, std::vector<int>& undecided) {
    const auto deviationof = [&](const std::vector<edgestate>& a, const std::vector<edgestate>& b) {
        const cvec n = valuesat(tn.g, tn.cls, tn.s.values, a, points, true);
        const cvec d = valuesat(td.g, td.cls, td.s.values, b, points, true);
        double worst = 0;
        for (std::size_t j = 0; j < points.size(); ++j) {
            const long double dd = size(d[j]);
            if (!(dd > 0)) return std::numeric_limits<double>::infinity();
            const cld q = static_cast<long double>(sign) * n[j] * inverse(d[j]);
            worst = std::max(worst, static_cast<double>(size(q - h[j]) / size(h[j])));
        }
        return worst;
    };
    greedy(
        undecided, tn.c.edgesof.size(), 3, budget,
        [&](int name, bool in) {
            std::vector<edgestate> a = stn, b = std_;
            setname(tn.c, a, name, in);
            setname(td.c, b, name, in);
            return deviationof(a, b);
        },
        [&](int name, bool in) {
            std::vector<edgestate> a = stn, b = std_;
            setname(tn.c, a, name, in);
            setname(td.c, b, name, in);
            if (deviationof(a, b) > budget || vanishes(td.c, b) || vanishes(tn.c, a)) return false;
            stn = a;
            std_ = b;
            return true;
        });
}

struct fullterm {
    std::vector<int> exps;  // by index in sumstate::names
    int spower = 0;
    long long coef = 0;
};

long long lift(std::uint64_t d) { return d < modulus / 2 ? static_cast<long long>(d) : -static_cast<long long>(modulus - d); }

// The term of a leaf: every free name decided.
fullterm leafterm(sumstate& t, const std::vector<edgestate>& st) {
    fullterm term;
    term.exps.assign(t.names.size(), 0);
    for (std::size_t j = 0; j < t.names.size(); ++j) {
        const auto name = static_cast<std::size_t>(t.names[j]);
        int count = 0;
        for (std::size_t e : t.c.edgesof[name]) count += st[e] == edgestate::forced;
        term.exps[j] = namesign(t.cls[name]) * count;
        term.spower += ssign(t.cls[name]) * count;
    }
    // Every symbol edge is decided: the determinant is the integer sum of the
    // signs of the trees, which differ only in edges without a symbol.
    term.coef = lift(treesumdetmod(t.g, st, weightsmod(t.c, randomnames(t.c), t.c.random.residue())));
    return term;
}

// Every term of the tree sum with the states given, the undecided names free.
bool generate(sumstate& t, std::vector<edgestate>& st, const std::vector<int>& free, std::size_t k,
              std::vector<fullterm>& out, long long bound) {
    if (vanishes(t.c, st)) return true;
    if (k == free.size()) {
        if (static_cast<long long>(out.size()) >= bound) return false;
        fullterm term = leafterm(t, st);
        if (term.coef != 0) out.push_back(std::move(term));
        return true;
    }
    const std::vector<std::size_t>& edges = t.c.edgesof[static_cast<std::size_t>(free[k])];
    for (std::size_t mask = 0; mask < (std::size_t{1} << edges.size()); ++mask) {
        for (std::size_t b = 0; b < edges.size(); ++b)
            st[edges[b]] = (mask >> b) & 1 ? edgestate::forced : edgestate::deleted;
        if (!generate(t, st, free, k + 1, out, bound)) return false;
    }
    for (std::size_t e : edges) st[e] = edgestate::weighted;
    return true;
}

void mergeterms(std::vector<fullterm>& terms) {
    std::sort(terms.begin(), terms.end(), [](const fullterm& a, const fullterm& b) {
        return a.spower != b.spower ? a.spower < b.spower : a.exps < b.exps;
    });
    std::vector<fullterm> merged;
    for (fullterm& x : terms) {
        if (!merged.empty() && merged.back().spower == x.spower && merged.back().exps == x.exps)
            merged.back().coef += x.coef;
        else
            merged.push_back(std::move(x));
    }
    merged.erase(std::remove_if(merged.begin(), merged.end(), [](const fullterm& x) { return x.coef == 0; }), merged.end());
    terms = std::move(merged);
}

// x^k by squaring: a few products, where powl takes as long as a logarithm
// and an exponential, and the terms' values are taken at every sweep point.
long double integerpower(long double x, int k) {
    long double r = 1, b = k < 0 ? 1 / x : x;
    for (unsigned e = k < 0 ? -static_cast<unsigned>(k) : static_cast<unsigned>(k); e != 0; e >>= 1) {
        if (e & 1) r *= b;
        b *= b;
    }
    return r;
}

// A term's value at each point of the sweep.
cvec termvalues(const sumstate& t, const fullterm& x, const cvec& points) {
    long double magnitude = static_cast<long double>(x.coef);
    for (std::size_t j = 0; j < t.names.size(); ++j)
        if (x.exps[j] != 0)
            magnitude *= integerpower(static_cast<long double>(t.s.values[static_cast<std::size_t>(t.names[j])]), x.exps[j]);
    cvec v;
    for (const cld& z : points) {
        // (j w)^k
        const long double w = z.im;
        const int k = x.spower;
        const long double m = magnitude * integerpower(w, k);
        switch (((k % 4) + 4) % 4) {
            case 0: v.push_back({m, 0}); break;
            case 1: v.push_back({0, m}); break;
            case 2: v.push_back({-m, 0}); break;
            default: v.push_back({0, -m}); break;
        }
    }
    return v;
}

// Best-first generation: the search tree of the free names (each node the
// sum of the terms that agree with its choices, known at the ranking points
// from determinants) is grown where its nodes weigh most against the tree
// sum, and its leaves are the terms. The terms not yet generated sum to the
// nodes still open, so the error left is known at every step.
struct searchnode {
    std::vector<edgestate> st;
    std::size_t k = 0;   // free names decided
    cvec v;              // at the ranking points
    double weight = 0;   // largest |v| / |tree sum| over them
};

struct search {
    std::vector<int> free;
    std::vector<searchnode> open;  // a heap by weight
    cvec residual;                 // sum of the open nodes at the ranking points
    long long expansions = 0;
    long long bound = 0;           // expansions at most: fewer the larger the matrix, a step costing its order cubed
};

double weightof(const cvec& v, const cvec& exact) {
    double w = 0;
    for (std::size_t j = 0; j < v.size(); ++j) w = std::max(w, static_cast<double>(size(v[j]) / size(exact[j])));
    return w;
}

bool lighter(const searchnode& a, const searchnode& b) { return a.weight < b.weight; }

// Grows the search until the open nodes weigh at most target at every ranking
// point, or the bound on terms is reached (false).
// Each step takes the heaviest open nodes and dives from each, side by side,
// always into its heaviest child down to a term; the other children stay
// open. A dive finds a term in as many steps as there are free names left.
enum class growth { reached, paused, failed };

growth grow(sumstate& t, search& s, const cvec& ranking, const cvec& exact, double target, std::vector<fullterm>& terms,
            long long steps) {
    const auto left = [&] { return weightof(s.residual, exact); };
    const long long stop = s.expansions + steps;
    while (!s.open.empty() && left() > target) {
        if (s.expansions > s.bound) return growth::failed;
        if (s.expansions >= stop) return growth::paused;
        std::vector<searchnode> batch;
        // A batch of a fixed size, so that the terms found do not depend on the machine's cores.
        while (!s.open.empty() && batch.size() < 32) {
            std::pop_heap(s.open.begin(), s.open.end(), lighter);
            batch.push_back(std::move(s.open.back()));
            s.open.pop_back();
        }
        struct dive {
            std::vector<searchnode> siblings;
            searchnode end;  // the leaf reached
            bool leaf = false;
            long long steps = 0;
        };
        std::vector<dive> dives(batch.size());
        std::vector<std::uint64_t> seeds(batch.size());
        for (auto& x : seeds) x = t.c.random.next();
        parallel(batch.size(), [&](std::size_t b) {
            context own(t.c);
            own.random = rng(seeds[b]);
            dive& d = dives[b];
            searchnode node = std::move(batch[b]);
            while (node.k < s.free.size()) {
                const std::vector<std::size_t>& edges = t.c.edgesof[static_cast<std::size_t>(s.free[node.k])];
                std::vector<searchnode> children;
                for (std::size_t mask = 0; mask < (std::size_t{1} << edges.size()); ++mask) {
                    searchnode child;
                    child.st = node.st;
                    child.k = node.k + 1;
                    for (std::size_t e = 0; e < edges.size(); ++e)
                        child.st[edges[e]] = (mask >> e) & 1 ? edgestate::forced : edgestate::deleted;
                    if (vanishes(own, child.st)) continue;
                    child.v = valuesat(t.g, t.cls, t.s.values, child.st, ranking, false);
                    child.weight = weightof(child.v, exact);
                    children.push_back(std::move(child));
                }
                ++d.steps;
                if (children.empty()) return;  // nothing below (the node was zero after all)
                std::size_t heaviest = 0;
                for (std::size_t k = 1; k < children.size(); ++k)
                    if (children[k].weight > children[heaviest].weight) heaviest = k;
                for (std::size_t k = 0; k < children.size(); ++k)
                    if (k != heaviest) d.siblings.push_back(std::move(children[k]));
                node = std::move(children[heaviest]);
            }
            d.end = std::move(node);
            d.leaf = true;
        });
        for (dive& d : dives) {
            s.expansions += d.steps;
            // What left the open set: the node the dive began at; what joined it:
            // the siblings; the leaf becomes a term.
            for (searchnode& x : d.siblings) {
                s.open.push_back(std::move(x));
                std::push_heap(s.open.begin(), s.open.end(), lighter);
            }
            if (d.leaf) {
                const fullterm term = leafterm(t, d.end.st);
                if (term.coef != 0) {
                    if (static_cast<long long>(terms.size()) >= t.s.maxterms) return growth::failed;
                    terms.push_back(term);
                }
            }
        }
        // The open nodes' sum, afresh: the dives' starting nodes left it.
        cvec sum(s.residual.size(), cld{0, 0});
        for (const searchnode& x : s.open)
            for (std::size_t j = 0; j < sum.size(); ++j) sum[j] = sum[j] + x.v[j];
        s.residual = sum;
    }
    return growth::reached;
}

struct sumresult {
    std::vector<fullterm> terms;
    std::vector<cvec> values;  // per term, at the sweep
    cvec exact;                // the tree sum at the sweep
    fullkeyfacts facts;
    double total = 0;          // estimated terms of the whole tree sum
    std::vector<fullterm> merged;  // the terms, equal ones summed: what values and the kept flags are of
    search grown;              // the best-first search, kept between attempts
    bool started = false;
    std::vector<edgestate> preset;  // the decisions taken on both sums, where to start
    std::vector<int> presetfree;
    bool complete = false;     // every term of what is left generated
    bool reached = false;      // the search is within its target
};

bool dominantsum(sumstate& t, const cvec& sweep, const cvec& ranking, const cvec& exactranking, double budget,
                 double target, long long steps, sumresult& r, std::string& why) {
    if (!r.started) {
        r.started = true;
        std::vector<int> free;
        free = r.presetfree;
        std::vector<edgestate> st = decide(t, ranking, exactranking, budget, r.preset, free);
        const double estimate = estimateproducts(t.c, st, free);
        r.terms.clear();
        if (estimate <= 4096 || target == 0) {
            // Few enough, or all of them asked for: every term, from residues alone.
            if (!generate(t, st, free, 0, r.terms, t.s.maxterms)) {
                why = "more than " + std::to_string(t.s.maxterms) + " terms would be generated (--max-terms N, or a larger --error)";
                return false;
            }
            r.complete = r.reached = true;
        } else {
            r.grown.free = free;
            const double order = std::max(1, t.g.nodes - 1 + static_cast<int>(free.size() / 8));
            r.grown.bound = std::min<long long>(t.s.maxexpansions, std::max(2000.0, 2e10 / (order * order * order)));
            searchnode root;
            root.st = st;
            root.v = valuesat(t.g, t.cls, t.s.values, st, ranking, true);
            root.weight = weightof(root.v, exactranking);
            r.grown.residual = root.v;
            r.grown.open.push_back(std::move(root));
        }
    }
    if (!r.complete) {
        const growth g = grow(t, r.grown, ranking, exactranking, target, r.terms, steps);
        r.reached = g == growth::reached;
        if (g == growth::failed) {
            why = static_cast<long long>(r.terms.size()) >= t.s.maxterms
                      ? "more than " + std::to_string(t.s.maxterms) + " terms are needed (--max-terms N, or a larger --error)"
                      : "the search for the dominant terms passed its bound of " + std::to_string(r.grown.bound) +
                            " steps with " + std::to_string(r.terms.size()) + " terms found (a larger --error, or a narrower --band)";
            return false;
        }
        if (r.grown.open.empty()) r.complete = true;
    }
    std::vector<fullterm> merged = r.terms;
    mergeterms(merged);
    r.values.clear();
    r.merged = merged;
    for (const fullterm& x : merged) r.values.push_back(termvalues(t, x, sweep));
    return true;
}

double functionerror(const cvec& n, const cvec& d, const cvec& h) {
    double worst = 0;
    for (std::size_t k = 0; k < h.size(); ++k) {
        const long double dd = size(d[k]);
        if (!(dd > 0)) return std::numeric_limits<double>::infinity();
        const cld q = n[k] * inverse(d[k]);
        const long double hh = size(h[k]);
        const long double e = size(q - h[k]);
        worst = std::max(worst, static_cast<double>(hh > 0 ? e / hh : (e > 0 ? 1e300L : 0)));
    }
    return worst;
}

cvec sum(const std::vector<cvec>& values, const std::vector<bool>& keep, std::size_t points) {
    cvec s(points, cld{0, 0});
    for (std::size_t k = 0; k < values.size(); ++k)
        if (keep[k])
            for (std::size_t j = 0; j < points; ++j) s[j] = s[j] + values[k][j];
    return s;
}

// Drops the smallest terms, one by one, while the function stays within
// target at every point of the sweep.
void prune(sumresult& num, sumresult& den, int sign, const cvec& h, double target, std::vector<bool>& keepnum,
           std::vector<bool>& keepden) {
    const std::size_t points = h.size();
    keepnum.assign(num.merged.size(), true);
    keepden.assign(den.merged.size(), true);
    cvec n = sum(num.values, keepnum, points), d = sum(den.values, keepden, points);
    for (auto& x : n) x = static_cast<long double>(sign) * x;
    struct candidate {
        double importance;
        bool numerator;
        std::size_t index;
    };
    std::vector<candidate> order;
    const auto importance = [&](const cvec& v, const cvec& exact) {
        double worst = 0;
        for (std::size_t j = 0; j < points; ++j) worst = std::max(worst, static_cast<double>(size(v[j]) / size(exact[j])));
        return worst;
    };
    for (std::size_t k = 0; k < num.merged.size(); ++k) order.push_back({importance(num.values[k], num.exact), true, k});
    for (std::size_t k = 0; k < den.merged.size(); ++k) order.push_back({importance(den.values[k], den.exact), false, k});
    std::sort(order.begin(), order.end(), [](const candidate& a, const candidate& b) { return a.importance < b.importance; });
    int refusals = 0;
    for (const candidate& c : order) {
        if (refusals > 64) break;
        cvec trial = c.numerator ? n : d;
        const cvec& v = c.numerator ? num.values[c.index] : den.values[c.index];
        for (std::size_t j = 0; j < points; ++j)
            trial[j] = trial[j] - (c.numerator ? static_cast<long double>(sign) * v[j] : v[j]);
        const double e = c.numerator ? functionerror(trial, d, h) : functionerror(n, trial, h);
        if (e <= target) {
            (c.numerator ? n : d) = trial;
            (c.numerator ? keepnum : keepden)[c.index] = false;
            refusals = 0;
        } else {
            ++refusals;
        }
    }
}

void totalterms(sumstate& t, sumresult& r) {
    r.total = estimateproducts(t.c, initialstates(t.g), t.names, 32);
}

}  // namespace

bool dominantfunction(const treesumgraph& numgraph, const treesumgraph& dengraph, int sign, const dominantsettings& s,
                      dominantresult& out, std::string& why) {
    exactsettings symbolic;
    symbolic.values.assign(s.values.size(), 0.0);  // every name a symbol for the residue tests
    symbolic.seed = s.seed;
    context cn(numgraph, symbolic, &s.names), cd(dengraph, symbolic, &s.names);
    std::vector<int> names;
    for (std::size_t k = 1; k < s.values.size(); ++k)
        if (!cn.edgesof[k].empty() || !cd.edgesof[k].empty()) names.push_back(static_cast<int>(k));
    std::vector<symbolclass> cls(s.values.size(), symbolclass::conductance);
    for (std::size_t k = 0; k < s.values.size(); ++k) cls[k] = classof(s.names[k]);
    sumstate tn{numgraph, cn, s, cls, names}, td{dengraph, cd, s, cls, names};
    const cvec sweep = jomega(s.hertz), ranking = jomega(rankingfrequencies(s.hertz));
    sumresult rn, rd;
    lowestexponents(cn, rn.facts);
    lowestexponents(cd, rd.facts);
    if (rd.facts.zero) {
        why = "the denominator is zero: the circuit's equations are singular and no function exists";
        return false;
    }
    signfacts(cn, rn.facts);
    signfacts(cd, rd.facts);
    const std::vector<edgestate> stn = initialstates(numgraph), std_ = initialstates(dengraph);
    rn.exact = exactvalues(numgraph, cls, s.values, stn, sweep);
    rd.exact = exactvalues(dengraph, cls, s.values, std_, sweep);
    cvec h(sweep.size());
    for (std::size_t k = 0; k < sweep.size(); ++k) {
        if (!(size(rd.exact[k]) > 0)) {
            why = "the denominator vanishes at a frequency of the sweep";
            return false;
        }
        h[k] = static_cast<long double>(sign) * rn.exact[k] * inverse(rd.exact[k]);
    }
    const cvec exactrn = valuesat(numgraph, cls, s.values, stn, ranking, true),
               exactrd = valuesat(dengraph, cls, s.values, std_, ranking, true);
    totalterms(tn, rn);
    totalterms(td, rd);
    // Part of the error for what is decided before generation; the searches
    // then grow side by side a few thousand steps at a time until the
    // function, with every term found, is well within the error; the smallest
    // terms are dropped while it stays within it. The function's error can be
    // far below its numerator's and denominator's own: what they have in
    // common leaves the ratio.
    double budget = s.error / 8, target = s.error / 4, joint = s.error / 3;
    cvec hr(ranking.size());
    for (std::size_t k = 0; k < ranking.size(); ++k)
        hr[k] = static_cast<long double>(sign) * exactrn[k] * inverse(exactrd[k]);
    const auto presets = [&] {
        std::vector<edgestate> a = initialstates(numgraph), b = initialstates(dengraph);
        std::vector<int> undecided = names;
        if (!rn.facts.zero && joint > 0) decidejoint(tn, td, sign, ranking, hr, joint, a, b, undecided);
        rn.preset = a;
        rd.preset = b;
        rn.presetfree = rd.presetfree = undecided;
    };
    presets();
    const long long round = 2000;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (!rn.facts.zero && !dominantsum(tn, sweep, ranking, exactrn, budget, target, round, rn, why)) return false;
        if (!dominantsum(td, sweep, ranking, exactrd, budget, target, round, rd, why)) return false;
        std::vector<bool> keepnum(rn.merged.size(), true), keepden(rd.merged.size(), true);
        const bool exhaustive = s.error == 0;
        const auto errorof = [&] {
            cvec n = sum(rn.values, keepnum, sweep.size()), d = sum(rd.values, keepden, sweep.size());
            for (auto& x : n) x = static_cast<long double>(sign) * x;
            return rn.facts.zero ? 0.0 : functionerror(n, d, h);
        };
        const bool numdone = rn.facts.zero || rn.reached, dendone = rd.reached;
        if (!exhaustive) {
            const double all = errorof();
            if (all > 0.9 * s.error && !(numdone && dendone)) continue;  // grow on
            if (all <= 0.9 * s.error) prune(rn, rd, sign, h, s.error * 0.98, keepnum, keepden);
        }
        const double e = exhaustive ? 0 : errorof();
        if (exhaustive || e <= s.error) {
            out = dominantresult{};
            out.names = names;
            out.largest = e;
            out.total = rn.total + rd.total;
            out.num.facts = rn.facts;
            out.den.facts = rd.facts;
            const auto copy = [&](const sumresult& r, const std::vector<bool>& keep, treesumexact& to) {
                for (std::size_t k = 0; k < r.merged.size(); ++k)
                    if (keep[k]) to.terms.push_back({r.merged[k].exps, r.merged[k].spower, static_cast<long double>(r.merged[k].coef), 1});
            };
            copy(rn, keepnum, out.num);
            copy(rd, keepden, out.den);
            out.kept = static_cast<int>(out.num.terms.size() + out.den.terms.size());
            return true;
        }
        // Both searches within their targets and still too far: tighter.
        target /= 3;
        if ((rn.facts.zero || rn.complete) && rd.complete) {
            // Everything left after the decisions is there: decide less.
            if (budget < 1e-12) break;
            budget /= 4;
            joint /= 4;
            presets();
            rn.started = rd.started = false;
            rn.complete = rd.complete = false;
            rn.grown = search{};
            rd.grown = search{};
        }
    }
    why = "the error could not be brought within the bound asked";
    return false;
}

}  // namespace large
