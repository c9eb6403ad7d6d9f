// Monte Carlo of the response: the coefficients of N and D sampled as
// polynomials in the varied symbols, a block of samples at a time through a
// shared tree of products, on several threads; then each frequency's
// statistics from every sample's response.
#include "numerics/montecarlo.h"

#include <fnmatch.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "numerics/numerics.h"
#include "numerics/sweep.h"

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
// depend on the threads, and work writes only its own piece. An exception in
// any piece (memory) is thrown here once every thread has ended.
template <class Work>
void inparallel(std::size_t count, std::size_t piece, Work work) {
    if (count == 0) return;
    const std::size_t pieces = (count + piece - 1) / piece;
    const unsigned threads = static_cast<unsigned>(
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), maxthreads, pieces}));
    std::vector<std::exception_ptr> failures(threads);
    auto share = [&](unsigned t) {
        try {
            for (std::size_t k = t; k < pieces; k += threads) work(k * piece, std::min(count, (k + 1) * piece));
        } catch (...) {
            failures[t] = std::current_exception();
        }
    };
    std::vector<std::thread> running;
    running.reserve(threads);
    unsigned started = 1;
    try {
        for (; started < threads; ++started) running.emplace_back(share, started);
    } catch (const std::system_error&) {
    }
    share(0);
    for (std::thread& r : running) r.join();
    for (unsigned rest = started; rest < threads; ++rest) share(rest);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// A term of a coefficient in the varied symbols: its nominal value and its
// varied factors, (symbol index, exponent), in ascending symbol order.
struct sampleterm {
    double value = 0.0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> factors;
};

// A polynomial being put in nested form in register depth: its groups of
// terms, each the quotient of one symbol's lowest power among them, and the
// multiply-add of each, done once the quotient is built in the register
// above.
struct nestframe {
    std::vector<std::vector<sampleterm>> groups;
    std::vector<samplestep> products;
    std::size_t next = 0;
    std::uint32_t depth = 0;
    bool waiting = false;
};

// How many terms hold each symbol, counted in place for the symbols touched.
struct holdings {
    std::vector<std::uint32_t> count, rank;
    std::vector<std::uint32_t> touched;
    explicit holdings(std::size_t varied) : count(varied, 0), rank(varied, 0) {}
};

// The symbols of the terms by how many of them hold each, most first; each
// one's place in that order in h.rank. Counted once for the whole
// polynomial: one pass, whatever its size.
void rank(const std::vector<sampleterm>& terms, holdings& h) {
    for (const sampleterm& t : terms)
        for (const auto& x : t.factors)
            if (h.count[x.first]++ == 0) h.touched.push_back(x.first);
    std::sort(h.touched.begin(), h.touched.end(), [&](std::uint32_t a, std::uint32_t b) {
        return h.count[a] != h.count[b] ? h.count[a] > h.count[b] : a < b;
    });
    for (std::uint32_t k = 0; k < h.touched.size(); ++k) h.rank[h.touched[k]] = k;
}

// The terms of a group divided by the lowest power of x among them; that power.
std::uint32_t divide(std::vector<sampleterm>& group, std::uint32_t x) {
    std::uint32_t lowest = ~0u;
    for (const sampleterm& t : group)
        for (const auto& factor : t.factors)
            if (factor.first == x) lowest = std::min(lowest, factor.second);
    for (sampleterm& t : group) {
        auto held = std::find_if(t.factors.begin(), t.factors.end(), [&](const auto& factor) { return factor.first == x; });
        if (held->second == lowest) t.factors.erase(held);
        else held->second -= lowest;
    }
    return lowest;
}

// The step that adds x^exponent times the group's quotient into register
// depth (or starts it); a quotient that is a number needs no register of its
// own, and the group is then left empty.
samplestep productof(std::vector<sampleterm>& group, std::uint32_t x, std::uint32_t exponent, std::uint32_t depth,
                     bool adds) {
    samplestep product;
    product.what = adds ? samplestep::multiplyadd : samplestep::multiply;
    product.depth = depth, product.index = x, product.exponent = exponent;
    if (std::all_of(group.begin(), group.end(), [](const sampleterm& t) { return t.factors.empty(); })) {
        product.what = adds ? samplestep::scaledadd : samplestep::scaled;
        for (const sampleterm& t : group) product.coefficient += t.value;
        group.clear();
    }
    return product;
}

// The polynomial of terms in register depth: its constant terms a set, the
// others grouped by the most held of their symbols, each group waiting for
// its quotient to be built in the register above.
nestframe frameof(std::vector<sampleterm> terms, std::uint32_t depth, holdings& h, sampler& s) {
    nestframe f;
    f.depth = depth;
    samplestep set;
    set.what = samplestep::set, set.depth = depth;
    for (const sampleterm& t : terms)
        if (t.factors.empty()) set.coefficient += t.value;
    rank(terms, h);
    std::vector<std::vector<sampleterm>> byrank(h.touched.size());
    for (sampleterm& t : terms) {
        if (t.factors.empty()) continue;
        std::uint32_t best = ~0u;
        for (const auto& x : t.factors) best = std::min(best, h.rank[x.first]);
        byrank[best].push_back(std::move(t));
    }
    const bool constant = set.coefficient != 0.0 || h.touched.empty();
    if (constant) s.steps.push_back(set);
    for (std::uint32_t k = 0; k < byrank.size(); ++k) {
        if (byrank[k].empty()) continue;
        const std::uint32_t x = h.touched[k], exponent = divide(byrank[k], x);
        f.products.push_back(productof(byrank[k], x, exponent, depth, constant || !f.products.empty()));
        f.groups.push_back(std::move(byrank[k]));
    }
    for (std::uint32_t x : h.touched) h.count[x] = 0;
    h.touched.clear();
    s.registers = std::max(s.registers, depth + 2);
    return f;
}

// The steps that leave the polynomial of terms in register 0, without
// recursion: a stack of the polynomials being nested, one per register.
void nest(std::vector<sampleterm> terms, holdings& h, sampler& s) {
    std::vector<nestframe> stack;
    stack.push_back(frameof(std::move(terms), 0, h, s));
    while (!stack.empty()) {
        nestframe& f = stack.back();
        if (f.waiting) s.steps.push_back(f.products[f.next - 1]), f.waiting = false;
        if (f.next == f.groups.size()) {
            stack.pop_back();
            continue;
        }
        std::vector<sampleterm> group = std::move(f.groups[f.next++]);
        f.waiting = true;
        if (group.empty()) continue;  // a scaled step: its number is in it
        const std::uint32_t above = f.depth + 1;
        stack.push_back(frameof(std::move(group), above, h, s));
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
    holdings h(v.symbols.size());
    for (const polynomial* p : {&f.numerator, &f.denominator}) {
        for (const column& c : p->columns) {
            std::vector<sampleterm> terms;
            terms.reserve(c.terms.size());
            for (const termview& t : c.terms) {
                sampleterm term;
                term.value = termvalue(t, values);
                for (const auto& [id, exponent] : t.symbols)
                    if (index[id] >= 0) term.factors.emplace_back(index[id], exponent);
                std::sort(term.factors.begin(), term.factors.end());
                terms.push_back(std::move(term));
            }
            nest(std::move(terms), h, s);
            samplestep store;
            store.what = samplestep::store, store.index = static_cast<std::uint32_t>(s.powers.size());
            s.steps.push_back(store);
            s.powers.push_back(c.power);
        }
        if (p == &f.numerator) s.numeratorslots = s.powers.size();
    }
    return s;
}

namespace {

// The work on one block, each in a loop of its own so that it is done on
// vectors: the registers and draws are apart, as the restricts say.
constexpr std::size_t B = blocksamples;

inline __attribute__((always_inline)) void fill(double* __restrict out, double c) {
    for (std::size_t b = 0; b < B; ++b) out[b] = c;
}

inline __attribute__((always_inline)) void multiplyadd(double* __restrict out, const double* __restrict quotient,
                                                       const double* __restrict x) {
    for (std::size_t b = 0; b < B; ++b) out[b] += quotient[b] * x[b];
}

inline __attribute__((always_inline)) void scaledadd(double* __restrict out, double c, const double* __restrict x) {
    for (std::size_t b = 0; b < B; ++b) out[b] += c * x[b];
}

inline __attribute__((always_inline)) void scaled(double* __restrict out, double c, const double* __restrict x) {
    for (std::size_t b = 0; b < B; ++b) out[b] = c * x[b];
}

inline __attribute__((always_inline)) void multiply(double* __restrict out, const double* __restrict x) {
    for (std::size_t b = 0; b < B; ++b) out[b] *= x[b];
}

inline __attribute__((always_inline)) void product(double* __restrict out, const double* __restrict quotient,
                                                   const double* __restrict x) {
    for (std::size_t b = 0; b < B; ++b) out[b] = quotient[b] * x[b];
}

// r^e into out, by squaring: a printed exponent can be large.
inline __attribute__((always_inline)) void raise(const double* __restrict r, std::uint32_t e, double* __restrict out,
                                                 double* __restrict square) {
    fill(out, 1.0);
    std::copy(r, r + B, square);
    for (; e != 0; e >>= 1) {
        if (e & 1) multiply(out, square);
        if (e > 1) multiply(square, square);
    }
}

}  // namespace

// The machine's wider vectors where it has them: the multiply-adds over a
// block are most of the work.
__attribute__((target_clones("arch=x86-64-v3", "default")))
void samplecoefficients(const sampler& s, std::size_t from, std::size_t to, double* into) {
    const std::size_t slots = s.powers.size(), varied = s.spread.size();
    std::vector<double> registers((s.registers + 2) * B, 0.0), r(varied * B), sums(slots * B);
    double* power = &registers[s.registers * B];
    double* square = &registers[(s.registers + 1) * B];
    for (std::size_t first = from; first < to; first += B) {
        const std::size_t count = std::min(B, to - first);
        for (std::size_t v = 0; v < varied; ++v)
            for (std::size_t b = 0; b < count; ++b)
                r[v * B + b] = 1.0 + s.spread[v] * draw(s.streams[v], first + b, s.gaussian[v]);
        for (const samplestep& step : s.steps) {
            double* out = &registers[step.depth * B];
            if (step.what == samplestep::set) {
                fill(out, step.coefficient);
            } else if (step.what == samplestep::store) {
                std::copy(out, out + B, &sums[step.index * B]);
            } else {
                const double* x = &r[step.index * B];
                if (step.exponent != 1) raise(x, step.exponent, power, square), x = power;
                switch (step.what) {
                    case samplestep::multiply: product(out, out + B, x); break;
                    case samplestep::scaledadd: scaledadd(out, step.coefficient, x); break;
                    case samplestep::scaled: scaled(out, step.coefficient, x); break;
                    default: multiplyadd(out, out + B, x); break;
                }
            }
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
    return a == b || h == low ? a : a + (h - low) * (b - a);
}

namespace {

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

// About the first value, so that equal values have exactly their value as
// mean and 0 as deviation, and a large mean costs no digits of the spread.
double mean(const std::vector<double>& v) {
    const double shift = std::isfinite(v[0]) ? v[0] : 0.0;
    double sum = 0.0;
    for (double x : v) sum += x - shift;
    return shift + sum / v.size();
}

// With N - 1: the sample's own spread.
double deviation(const std::vector<double>& v, double m) {
    double sum = 0.0;
    for (double x : v) sum += x == m ? 0.0 : (x - m) * (x - m);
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
