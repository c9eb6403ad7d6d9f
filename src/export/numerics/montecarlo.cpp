// Monte Carlo of the response: the coefficients of N and D sampled as
// polynomials in the varied symbols, a block of samples at a time through a
// shared tree of products, on several threads; then each frequency's
// statistics from every sample's response.
#include "numerics/montecarlo.h"

#include <fnmatch.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <unordered_map>

#include "numerics/numerics.h"

namespace qexport {

namespace {

const double pi = 3.14159265358979323846;
constexpr std::size_t blocksamples = 128;  // a block's levels and draws stay in the first cache
constexpr unsigned maxthreads = 8;

std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// 53 random bits as a double in [0, 1).
double unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1p-53; }

// Calls work(from, to) over [0, count) in pieces on up to maxthreads threads;
// where no thread can be had, the rest runs in this one. The pieces do not
// depend on the threads, and work writes only its own piece.
template <class Work>
void inparallel(std::size_t count, std::size_t piece, Work work) {
    const std::size_t pieces = (count + piece - 1) / piece;
    const unsigned threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), maxthreads, pieces});
    auto share = [&](unsigned t) {
        for (std::size_t k = t; k < pieces; k += threads) work(k * piece, std::min(count, (k + 1) * piece));
    };
    std::vector<std::thread> running;
    unsigned t = 1;
    try {
        for (; t < threads; ++t) running.emplace_back(share, t);
    } catch (const std::system_error&) {
    }
    share(0);
    for (std::thread& r : running) r.join();
    for (unsigned rest = t; rest < threads; ++rest) share(rest);
}

// The tree of products: a node per distinct run of leading varied factors,
// its leaves the slots whose terms end there.
struct plantree {
    struct node {
        std::vector<std::pair<std::uint32_t, int>> children;  // factor code (index << 16 | exponent), node
        std::vector<std::pair<std::uint32_t, double>> leaves;  // slot, coefficient
    };
    std::vector<node> nodes{1};
    std::unordered_map<std::uint64_t, int> child, leaf;  // (node, code) -> node; (node, slot) -> leaf position

    void add(const std::vector<std::uint32_t>& codes, std::uint32_t slot, double coefficient) {
        int at = 0;
        for (std::uint32_t code : codes) {
            const std::uint64_t key = std::uint64_t(at) << 32 | code;
            auto found = child.find(key);
            if (found == child.end()) {
                found = child.emplace(key, static_cast<int>(nodes.size())).first;
                nodes[at].children.emplace_back(code, static_cast<int>(nodes.size()));
                nodes.emplace_back();
            }
            at = found->second;
        }
        const std::uint64_t key = std::uint64_t(at) << 32 | slot;
        auto found = leaf.find(key);
        if (found == leaf.end()) {
            leaf.emplace(key, static_cast<int>(nodes[at].leaves.size()));
            nodes[at].leaves.emplace_back(slot, coefficient);
        } else {
            nodes[at].leaves[found->second].second += coefficient;
        }
    }
};

// The steps of the tree, depth first without recursion: a node's level
// (the product of its parent's and its factor), its leaves, then each
// child's subtree. A level is overwritten only once its subtree is done.
void flatten(const plantree& tree, sampler& s) {
    struct visit {
        int node, depth;
        std::uint32_t code;
    };
    std::vector<visit> stack{{0, 0, 0}};
    while (!stack.empty()) {
        const visit v = stack.back();
        stack.pop_back();
        if (v.depth > 0) {
            samplestep level;
            level.depth = v.depth, level.index = v.code >> 16, level.exponent = v.code & 0xffff;
            s.steps.push_back(level);
            s.depth = std::max(s.depth, v.depth);
        }
        const plantree::node& n = tree.nodes[v.node];
        for (const auto& [slot, c] : n.leaves) {
            samplestep leaf;
            leaf.leaf = true, leaf.depth = v.depth, leaf.index = slot, leaf.coefficient = c;
            s.steps.push_back(leaf);
        }
        for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) stack.push_back({c->second, v.depth + 1, c->first});
    }
}

}  // namespace

int tolerancefor(const std::vector<tolerance>& tolerances, const std::string& name) {
    for (std::size_t k = 0; k < tolerances.size(); ++k)
        if (fnmatch(tolerances[k].pattern.c_str(), name.c_str(), 0) == 0) return static_cast<int>(k);
    return -1;
}

std::uint64_t drawstream(std::uint64_t seed, const std::string& name) {
    std::uint64_t h = 0xcbf29ce484222325u;  // FNV-1a of the name's bytes
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3u;
    return mix(seed ^ mix(h));
}

double draw(std::uint64_t stream, std::uint64_t sample, bool gaussian) {
    if (!gaussian) return 2.0 * unit(mix(stream + sample)) - 1.0;
    // Box and Muller's transform of two uniforms, the first in (0, 1].
    const double a = 1.0 - unit(mix(stream + 2 * sample)), b = unit(mix(stream + 2 * sample + 1));
    return std::sqrt(-2.0 * std::log(a)) * std::cos(2.0 * pi * b);
}

variation variationof(const function& f, const montecarlo& m) {
    variation v;
    std::vector<char> seen(symbolcount(), 0);
    for (const polynomial* p : {&f.numerator, &f.denominator})
        for (const column& c : p->columns)
            c.terms.eachsymbol([&](const factor& x) {
                if (seen[x.first]) return;
                seen[x.first] = 1;
                const int k = tolerancefor(m.tolerances, symbolname(x.first));
                if (k < 0) return;
                v.symbols.push_back(x.first);
                v.spread.push_back(m.tolerances[k].percent / 100.0);
                v.gaussian.push_back(m.tolerances[k].gaussian);
            });
    return v;
}

sampler samplerof(const function& f, const valuemap& map, const variation& v, std::uint64_t seed) {
    sampler s;
    s.spread = v.spread;
    s.gaussian = v.gaussian;
    for (symbolid id : v.symbols) s.streams.push_back(drawstream(seed, symbolname(id)));
    std::vector<int> index(symbolcount(), -1);
    for (std::size_t k = 0; k < v.symbols.size(); ++k) index[v.symbols[k]] = static_cast<int>(k);
    const valuetable values(map);
    plantree tree;
    std::vector<std::uint32_t> codes;
    for (const polynomial* p : {&f.numerator, &f.denominator}) {
        for (const column& c : p->columns) {
            const std::uint32_t slot = static_cast<std::uint32_t>(s.powers.size());
            s.powers.push_back(c.power);
            for (const termview& t : c.terms) {
                codes.clear();
                for (const auto& [id, exponent] : t.symbols)
                    if (index[id] >= 0) codes.push_back(std::uint32_t(index[id]) << 16 | exponent);
                std::sort(codes.begin(), codes.end());
                tree.add(codes, slot, termvalue(t, values));
            }
        }
        if (p == &f.numerator) s.numeratorslots = s.powers.size();
    }
    flatten(tree, s);
    return s;
}

void samplecoefficients(const sampler& s, std::size_t from, std::size_t to, double* into) {
    constexpr std::size_t B = blocksamples;
    const std::size_t slots = s.powers.size(), varied = s.spread.size();
    std::vector<double> levels((s.depth + 1) * B, 1.0), r(varied * B), sums(slots * B);
    for (std::size_t first = from; first < to; first += B) {
        const std::size_t count = std::min(B, to - first);
        for (std::size_t v = 0; v < varied; ++v)
            for (std::size_t b = 0; b < count; ++b)
                r[v * B + b] = 1.0 + s.spread[v] * draw(s.streams[v], first + b, s.gaussian[v]);
        std::fill(sums.begin(), sums.end(), 0.0);
        for (const samplestep& step : s.steps) {
            double* __restrict out = step.leaf ? &sums[step.index * B] : &levels[step.depth * B];
            const double* __restrict level = &levels[(step.leaf ? step.depth : step.depth - 1) * B];
            if (step.leaf) {
                const double c = step.coefficient;
                for (std::size_t b = 0; b < B; ++b) out[b] += c * level[b];
                continue;
            }
            const double* __restrict x = &r[step.index * B];
            for (std::size_t b = 0; b < B; ++b) out[b] = level[b] * x[b];
            for (std::uint32_t e = 1; e < step.exponent; ++e)
                for (std::size_t b = 0; b < B; ++b) out[b] *= x[b];
        }
        for (std::size_t b = 0; b < count; ++b)
            for (std::size_t k = 0; k < slots; ++k) into[(first - from + b) * slots + k] = sums[k * B + b];
    }
}

double quantile(std::vector<double>& v, double q) {
    if (v.empty() || std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); })) return std::nan("");
    const double h = (v.size() - 1) * q;
    const std::size_t low = static_cast<std::size_t>(std::floor(h));
    std::nth_element(v.begin(), v.begin() + low, v.end());
    const double a = v[low];
    if (low + 1 >= v.size()) return a;
    const double b = *std::min_element(v.begin() + low + 1, v.end());
    return a == b ? a : a + (h - low) * (b - a);
}

namespace {

// In (-180, 180] at the first point, then within 180 degrees of the last: the sweep's phase.
struct phasetrack {
    bool started = false;
    double last = 0.0;
    double next(std::complex<double> h) {
        double phase = std::atan2(h.imag(), h.real()) * 180.0 / pi;
        if (phase <= -180.0) phase = 180.0;
        if (started) phase += 360.0 * std::round((last - phase) / 360.0);
        started = true;
        last = phase;
        return phase;
    }
};

// The polynomial of slots [first, last) of one sample at s, by Horner's rule
// over the printed powers; raised[k] is s to the gap below slot k.
std::complex<double> horner(const double* a, std::size_t first, std::size_t last,
                            const std::vector<std::complex<double>>& raised) {
    std::complex<double> sum = 0.0;
    for (std::size_t k = last; k-- > first;) sum = (sum + a[k]) * raised[k];
    return sum;
}

// s to the power between each slot and the one below it in its polynomial.
std::vector<std::complex<double>> gaps(const sampler& s, std::complex<double> at) {
    std::vector<std::complex<double>> raised(s.powers.size());
    for (std::size_t k = 0; k < s.powers.size(); ++k) {
        const bool first = k == 0 || k == s.numeratorslots;
        raised[k] = std::pow(at, first ? s.powers[k] : s.powers[k] - s.powers[k - 1]);
    }
    return raised;
}

double mean(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return sum / v.size();
}

// With N - 1: the sample's own spread.
double deviation(const std::vector<double>& v, double m) {
    double sum = 0.0;
    for (double x : v) sum += (x - m) * (x - m);
    return std::sqrt(sum / (v.size() - 1));
}

responsestats statsof(std::vector<double>& db, const std::vector<double>& deg) {
    responsestats r;
    r.meandb = mean(db);
    r.stddb = deviation(db, r.meandb);
    r.meandeg = mean(deg);
    r.stddeg = deviation(deg, r.meandeg);
    r.p01db = quantile(db, 0.01);
    r.p99db = quantile(db, 0.99);
    return r;
}

}  // namespace

bool montecarlostats(const function& f, const valuemap& values, const montecarlo& m,
                     const std::vector<double>& frequencies, std::vector<responsestats>& stats, std::string& error,
                     const progressline& progress) {
    const variation v = variationof(f, m);
    const sampler s = samplerof(f, values, v, m.seed);
    const std::size_t slots = s.powers.size(), n = m.samples;
    if (n > samplebytes / sizeof(double) / (slots + 2)) {
        error = std::to_string(n) + " samples of " + std::to_string(slots) + " coefficients each need more than " +
                std::to_string(samplebytes >> 20) + " MiB; at most " +
                std::to_string(samplebytes / sizeof(double) / (slots + 2)) + " samples";
        return false;
    }
    std::vector<double> coefficients(n * slots), db(n), deg(n);
    inparallel(n, 8192, [&](std::size_t from, std::size_t to) { samplecoefficients(s, from, to, &coefficients[from * slots]); });
    const columnsums num = sumcolumns(f.numerator, values), den = sumcolumns(f.denominator, values);
    phasetrack phase;
    stats.clear();
    for (std::size_t j = 0; j < frequencies.size(); ++j) {
        if (progress) progress(j, frequencies.size());
        const std::complex<double> at(0.0, 2 * pi * frequencies[j]);
        const std::complex<double> nominal = evaluate(num, at) / evaluate(den, at);
        const double size = std::abs(nominal);
        const double centre = size != 0.0 && std::isfinite(size) ? phase.next(nominal) : std::nan("");
        const std::vector<std::complex<double>> raised = gaps(s, at);
        inparallel(n, 8192, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const double* a = &coefficients[i * slots];
                const std::complex<double> h = horner(a, 0, s.numeratorslots, raised) /
                                               horner(a, s.numeratorslots, slots, raised);
                db[i] = 20.0 * std::log10(std::abs(h));
                deg[i] = centre + std::arg(h / nominal) * 180.0 / pi;
            }
        });
        stats.push_back(statsof(db, deg));
    }
    return true;
}

}  // namespace qexport
