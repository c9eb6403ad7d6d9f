// Benchmark of the tree engines on families of growing networks. For every case
// it reports raw i-trees, common trees, trees per second and whole-netlist time
// for the plain reference generator, the program's generator and the
// common-tree engine. No test asserts a time; the figures are for reading.
//
//   quelorn_bench                      every family, sizes growing to a time budget
//   quelorn_bench peer FAMILY SIZE     the common-tree engine and Boost.Graph's
//                                      two-graph enumeration on every tree sum
//                                      (when built with Boost)
//   quelorn_bench sums FAMILY SIZE     the common-tree engine alone on every
//                                      tree sum (for a profiler)
//   quelorn_bench pipeline [RUNS [PROGRAM]]
//                                      the program (this build's by default)
//                                      in a fresh process per run, on the
//                                      netlists of bench/nets and the op-amp
//                                      biquad cascades of 8 and 9 sections:
//                                      default run, t 512 run, their ratio
//                                      (median of RUNS), peak memory, bytes
//                                      per common tree
//   quelorn_bench export [RUNS]         quelorn-export on quelorn's output for the
//                                      same netlists: every format, --poles,
//                                      --sweep 10:1e6:50 and --approx 0.01 with
//                                      every value set, --set of one symbol;
//                                      median time against quelorn's on the
//                                      netlist, peak memory, bytes per term
//   quelorn_bench large [CASE]         quelorn-large on the transistor-level
//                                      decks of bench/large converted by
//                                      quelorn-spice: exact in a few symbols,
//                                      and the dominant terms up to the
//                                      unity-gain frequency; time, peak memory,
//                                      terms kept
//   quelorn_bench montecarlo [RUNS]   quelorn-export's Monte Carlo on the RC
//                                      ladder of 10 sections (about 10^4
//                                      terms), 10^6 samples, every symbol
//                                      varied: the coefficients alone and the
//                                      whole statistics, median of RUNS
//   quelorn_bench FAMILY SIZE ENGINE [nostore]
//                                      one run (for callgrind): ENGINE is
//                                      reference, generator or common; nostore
//                                      sets trace bit 512, so that only the
//                                      trees and their signs are computed
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "analysis/edgelist.h"
#include "analysis/paramtable.h"
#include "input/network_tables.h"
#include "trees/treebuf.h"
#include "boost_peer.h"
#include "large_bench.h"
#include "montecarlo_bench.h"
#include "pipeline.h"
#include "input/parser.h"
#include "input/readers.h"
#include "input/streams.h"
#include "reference_nexttree.h"
#include "trees/nexttree.h"
#include "trees/product.h"

namespace {

std::string n(int k) { return std::to_string(k); }

// RC ladder of size sections: r from node k to k+1, c from k+1 to ground 0.
std::string ladder(int size) {
    std::string t;
    for (int k = 1; k <= size; ++k) t += "r" + n(k) + " " + n(k) + " " + n(k + 1) + "\nc" + n(k) + " " + n(k + 1) + " 0\n";
    return t + "f 1 0 " + n(size + 1) + " 0\np g21\n";
}

// Sallen-Key low-pass sections (the help's circuit 1) in cascade, ground 0.
std::string sallenkey(int size) {
    std::string t;
    for (int k = 0; k < size; ++k) {
        int in = 1 + 3 * k, a = in + 1, b = in + 2, out = in + 3;
        std::string s = n(k + 1);
        t += "r1_" + s + " " + n(in) + " " + n(a) + "\nr2_" + s + " " + n(a) + " " + n(b) + "\n";
        t += "c1_" + s + " " + n(out) + " " + n(a) + "\nc2_" + s + " " + n(b) + " 0\n";
        t += "U" + s + " " + n(out) + " 0 " + n(b) + " 0\n";
    }
    return t + "f 1 0 " + n(1 + 3 * size) + " 0\np g21\n";
}

// Multiple-feedback low-pass biquads with an ideal op amp each, in cascade.
std::string opampbiquads(int size) {
    std::string t;
    for (int k = 0; k < size; ++k) {
        int in = 1 + 3 * k, a = in + 1, b = in + 2, out = in + 3;
        std::string s = n(k + 1);
        t += "r1_" + s + " " + n(in) + " " + n(a) + "\nr2_" + s + " " + n(a) + " " + n(out) + "\n";
        t += "r3_" + s + " " + n(a) + " " + n(b) + "\nc1_" + s + " " + n(a) + " 0\nc2_" + s + " " + n(b) + " " +
             n(out) + "\n";
        t += "o" + s + " " + n(out) + " 0 0 " + n(b) + "\n";
    }
    return t + "f 1 0 " + n(1 + 3 * size) + " 0\np g21\n";
}

// size x size resistor grid, z21 between opposite corners.
std::string grid(int size) {
    std::string t;
    auto node = [size](int i, int j) { return i * size + j + 1; };
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            if (j + 1 < size) t += "r" + n(node(i, j)) + "_" + n(node(i, j + 1)) + " " + n(node(i, j)) + " " + n(node(i, j + 1)) + "\n";
            if (i + 1 < size) t += "r" + n(node(i, j)) + "_" + n(node(i + 1, j)) + " " + n(node(i, j)) + " " + n(node(i + 1, j)) + "\n";
        }
    return t + "f 1 " + n(size * size) + " " + n(size) + " " + n(size * size - size + 1) + "\np z21\n";
}

// All 32 functions of a Sallen-Key cascade of size sections.
std::string allfunctions(int size) {
    std::string t = sallenkey(size);
    return t.substr(0, t.rfind("p g21\n"));
}

struct family {
    const char* name;
    std::string (*netlist)(int);
    int first;
    int last;  // the next size is out of reach (a 5 x 5 grid has 557,568,000 trees)
};

const family families[] = {{"ladder", ladder, 2, 16},           {"sallenkey", sallenkey, 1, 8},
                           {"opampbiquad", opampbiquads, 1, 9}, {"grid", grid, 2, 4},
                           {"all32", allfunctions, 1, 6}};

struct result {
    double seconds = 0;
    long raw = 0;
    long common = 0;
};

// The counters of every tree sum: the traced path prints them under t 64.
void sumcounters(const std::string& out, result& r) {
    const char* rawline = "raw i-trees  evaluated:";
    const char* commonline = "qualified common trees:";
    for (std::size_t at = out.find(rawline); at != std::string::npos; at = out.find(rawline, at + 1))
        r.raw += std::atol(out.c_str() + at + std::strlen(rawline));
    for (std::size_t at = out.find(commonline); at != std::string::npos; at = out.find(commonline, at + 1))
        r.common += std::atol(out.c_str() + at + std::strlen(commonline));
}

// One whole netlist, as the program runs it; the output is kept in memory.
result run(const std::string& netlist, const std::string& engine, bool nostore = false) {
    bool counters = engine != "common";
    int bits = (counters ? 64 : 0) | (nostore ? 512 : 0);
    std::string text = netlist + (bits ? "t " + std::to_string(bits) + "\n" : "") + "end\n";
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    char* data = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    instream = in;
    outstream = out;
    lastchar = 0;
    treegenerator = engine == "reference" ? reference::nexttree : nexttree;
    commontree_engine = engine == "common";
    auto start = std::chrono::steady_clock::now();
    while (readnetlist() == 0) analyze();
    result r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fclose(out);
    std::fclose(in);
    sumcounters(std::string(data, size), r);
    std::free(data);
    return r;
}

const family* findfamily(const char* name) {
    for (const family& f : families)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

long peakkilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void table(double budget) {
    std::printf("%-12s %4s %-9s %12s %12s %12s %12s %10s\n", "family", "size", "engine", "raw trees", "common",
                "raw/s", "common/s", "seconds");
    for (const family& f : families) {
        bool slowreference = false, slowgenerator = false;
        for (int size = f.first; size <= f.last; ++size) {
            std::string netlist = f.netlist(size);
            result generator;
            bool any = false, generatorran = false;
            for (const char* engine : {"reference", "generator", "common"}) {
                if ((std::strcmp(engine, "reference") == 0 && slowreference) ||
                    (std::strcmp(engine, "generator") == 0 && slowgenerator))
                    continue;
                result r = run(netlist, engine);
                if (std::strcmp(engine, "generator") == 0) generator = r, generatorran = true;
                any = true;
                if (std::strcmp(engine, "common") == 0) {
                    // The engine prints no counters; the count is the generator's, when it ran.
                    if (!generatorran) {
                        std::printf("%-12s %4d %-9s %12s %12s %12s %12s %10.3f\n", f.name, size, engine, "-", "-",
                                    "-", "-", r.seconds);
                        std::fflush(stdout);
                        if (r.seconds > budget) any = false;
                        continue;
                    }
                    r.common = generator.common, r.raw = 0;
                }
                std::printf("%-12s %4d %-9s %12ld %12ld %12.0f %12.0f %10.3f\n", f.name, size, engine, r.raw,
                            r.common, r.raw / r.seconds, r.common / r.seconds, r.seconds);
                std::fflush(stdout);
                if (r.seconds > budget) {
                    if (std::strcmp(engine, "reference") == 0) slowreference = true;
                    if (std::strcmp(engine, "generator") == 0) slowgenerator = true;
                    if (std::strcmp(engine, "common") == 0) any = false;
                }
            }
            if (!any || (slowgenerator && generator.common == 0)) break;
        }
    }
    std::printf("peak resident memory: %ld KiB\n", peakkilobytes());
}

constexpr double minimumseconds = 0.2;

// Seconds per run of work, repeated until the runs take minimumseconds.
template <typename work>
double averageseconds(work run) {
    int runs = 0;
    auto start = std::chrono::steady_clock::now();
    double total = 0;
    do {
        run();
        ++runs;
        total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (total < minimumseconds);
    return total / runs;
}

// Every first-pass tree sum of the netlist with the common-tree engine and,
// with withpeer, once more with the peer on the same edge list; the counts must
// then agree.
int sums(const family& f, int size, bool withpeer) {
    std::string text = f.netlist(size) + "end\n";
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    FILE* sink = std::fopen("/dev/null", "w");
    instream = in;
    outstream = sink;
    lastchar = 0;
    if (readnetlist() != 0) return 1;
    std::printf("%-12s %4s %-6s %10s %9s %9s %10s %10s %9s %7s %7s\n", "family", "size", "sum", "common", "seconds",
                "no store", "peer found", "genuine", "seconds", "ratio", "no st.");
    topofun_done.fill(0);
    int mismatches = 0;
    for (int row = 0; row < paramcount; ++row) {
        const paramdef& p = paramtable[row];
        if (!paramselect[row] || is_sf_row(p)) continue;
        for (int t : {p.num_topofun, p.den_topofun}) {
            if (topofun_done[t]) continue;
            // Once with trace bit 512, which stops every term before the store:
            // the enumeration with its signs alone; then as the program runs it.
            // A short run is repeated, so that both sides are timed warm.
            double seconds[2];
            for (int stored = 0; stored < 2; ++stored) {
                testbits = stored ? 0 : 512;
                seconds[stored] = averageseconds([t] {
                    topofun_done[t] = 1;
                    topoformula(passive_total, active_count, actual_nodes, t);
                    if (topofun_done[t]) freetreebuf(treebufs[t]);
                });
            }
            topofun_done[t] = 1;
            peerresult r;
#ifdef QUELORN_BOOST_PEER
            if (withpeer) {
                // The peer's own time is its enumeration; the runs stop by the
                // clock, since a sum without trees takes no enumeration at all.
                double total = 0;
                int runs = 0;
                auto start = std::chrono::steady_clock::now();
                do {
                    r = boostpeer();
                    total += r.seconds;
                    ++runs;
                } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
                         minimumseconds);
                r.seconds = total / runs;
            }
#endif
            if (!withpeer) r.genuine = commontrees;
            if (r.genuine != commontrees) ++mismatches;
            auto ratio = [&r](double ours) { return ours > 0 ? r.seconds / ours : 0.0; };
            std::printf("%-12s %4d %-6s %10d %9.6f %9.6f %10ld %10ld %9.4f %7.0f %7.0f\n", f.name, size,
                        topofunname[t], commontrees, seconds[1], seconds[0], r.reported, r.genuine, r.seconds,
                        ratio(seconds[1]), ratio(seconds[0]));
        }
    }
    std::fclose(sink);
    std::fclose(in);
    return mismatches == 0 ? 0 : 1;
}

}  // namespace

// The netlists of bench/nets without their end statement, then the biquads.
std::vector<pipelinecase> pipelinecases() {
    std::vector<pipelinecase> cases;
    for (const char* name : {"grid4", "rc11", "invlp15", "sallenkey5"}) {
        std::string path = std::string(QUELORN_BENCH_NETS) + "/" + name + ".net";
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
            std::fclose(f);
        }
        std::size_t end = text.rfind("\nend");
        if (end == std::string::npos) {
            std::fprintf(stderr, "no netlist in %s\n", path.c_str());
            continue;
        }
        cases.push_back({name, text.substr(0, end + 1)});
    }
    for (int size : {8, 9}) cases.push_back({"opampbiquad" + n(size), opampbiquads(size)});
    return cases;
}

int main(int argc, char** argv) {
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "montecarlo") == 0)
        return montecarlobench(QUELORN_PROGRAM, argc == 3 ? std::max(1, std::atoi(argv[2])) : 3);
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "large") == 0)
        return largebench(argc == 3 ? argv[2] : nullptr);
    if (argc >= 2 && argc <= 4 && std::strcmp(argv[1], "pipeline") == 0)
        return pipelinebench(argc == 4 ? argv[3] : QUELORN_PROGRAM, pipelinecases(),
                             argc >= 3 ? std::max(1, std::atoi(argv[2])) : 1);
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "export") == 0)
        return exportbench(QUELORN_PROGRAM, QUELORN_EXPORT_PROGRAM, pipelinecases(),
                           argc == 3 ? std::max(1, std::atoi(argv[2])) : 1);
    if (argc == 4 && (std::strcmp(argv[1], "peer") == 0 || std::strcmp(argv[1], "sums") == 0)) {
        const family* f = findfamily(argv[2]);
#ifndef QUELORN_BOOST_PEER
        if (std::strcmp(argv[1], "peer") == 0) {
            std::fprintf(stderr, "built without Boost.Graph: no peer\n");
            return 2;
        }
#endif
        return f == nullptr ? 2 : sums(*f, std::atoi(argv[3]), std::strcmp(argv[1], "peer") == 0);
    }
    if (argc == 4 || argc == 5) {
        const family* f = findfamily(argv[1]);
        if (f == nullptr) {
            std::fprintf(stderr, "unknown family %s\n", argv[1]);
            return 2;
        }
        result r = run(f->netlist(std::atoi(argv[2])), argv[3], argc == 5 && std::strcmp(argv[4], "nostore") == 0);
        std::printf("%s %s %s: raw %ld common %ld seconds %.3f peak %ld KiB\n", argv[1], argv[2], argv[3], r.raw,
                    r.common, r.seconds, peakkilobytes());
        return 0;
    }
    table(argc == 2 ? std::atof(argv[1]) : 2.0);
    return 0;
}
