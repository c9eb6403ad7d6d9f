// quelorn-export's Monte Carlo on the RC ladder of 10 sections (10946 terms in
// its denominator), every symbol within 1 %, 10^6 samples: what the pace of
// the sampling is measured on. No test asserts a time.
#include "montecarlo_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "numerics/montecarlo.h"
#include "reading/reader.h"

// Builds a ladder netlist, has a child process turn it into symbolic output, parses that output
// into a function and times the sampling on it. The child runs once, outside every timing. What is
// timed runs in this process on the parsed function: first the coefficients alone, then the whole
// statistics at one frequency and over a sweep.
extern char** environ;

namespace {

// For size 2 the elements are r1 from 1 to 2, c1 from 2 to 0, r2 from 2 to 3 and c2 from 3 to 0,
// and the f line names node 3 as output. montecarlobench sets its values under these same names.
std::string ladder(int size) {
    std::string t;
    for (int k = 1; k <= size; ++k) {
        const std::string a = std::to_string(k), b = std::to_string(k + 1);
        t += "r" + a + " " + a + " " + b + "\nc" + a + " " + b + " 0\n";
    }
    return t + "f 1 0 " + std::to_string(size + 1) + " 0\np g21\nend\n";
}

// quelorn's output for netlist, through files in /tmp; empty when it failed.
std::string quelornoutput(const std::string& program, const std::string& netlist) {
    char in[] = "/tmp/quelorn_mcbench_in_XXXXXX", out[] = "/tmp/quelorn_mcbench_out_XXXXXX";
    const int infd = mkstemp(in), outfd = mkstemp(out);
    std::string text;
    if (infd >= 0 && outfd >= 0 && write(infd, netlist.data(), netlist.size()) == ssize_t(netlist.size())) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, infd, 0);
        posix_spawn_file_actions_adddup2(&actions, outfd, 1);
        // The descriptor the child gets by dup2 shares its file offset with infd, which the write
        // left at the end. Without the rewind the child would read end of file at once.
        lseek(infd, 0, SEEK_SET);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid;
        int status = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0 &&
            waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            // Opening by name starts at offset 0, whereas outfd shares the offset the child's
            // output has moved.
            std::ifstream file(out, std::ios::binary);
            std::ostringstream all;
            all << file.rdbuf();
            text = all.str();
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    for (int fd : {infd, outfd})
        if (fd >= 0) close(fd);
    unlink(in);
    unlink(out);
    return text;
}

// Takes the element at half the count after sorting, so an even count gives the upper of the two
// middle times: of 4 runs, the third fastest. runs must be at least 1, or t is empty.
template <class F>
double mediantime(int runs, F f) {
    std::vector<double> t;
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int montecarlobench(const std::string& program, int runs) {
    using namespace qexport;
    const int sections = 10;
    const std::string text = quelornoutput(program, ladder(sections));
    std::istringstream in(text);
    run r;
    std::string error;
    if (text.empty() || !readrun(in, r, error) || r.netlists.empty() || r.netlists[0].functions.empty()) {
        std::fprintf(stderr, "montecarlo: no quelorn output of the ladder %s\n", error.c_str());
        return 1;
    }
    // A reference into r, which therefore has to outlive every use of f below.
    const function& f = r.netlists[0].functions[0];
    valuemap values;
    for (int k = 1; k <= sections; ++k) values["r" + std::to_string(k)] = 1e3, values["c" + std::to_string(k)] = 1e-8;
    montecarlo m;
    m.tolerances.push_back({"*", 1.0, false});
    m.samples = 1000000;
    std::size_t terms = 0;
    for (const polynomial* p : {&f.numerator, &f.denominator})
        for (const column& c : p->columns) terms += c.terms.size();
    const sampler s = samplerof(f, values, variationof(f, m), m.seed);
    // Allocated once, outside the timed call. At 10^6 samples each entry of s.powers takes 8 MB.
    std::vector<double> coefficients(m.samples * s.powers.size());
    const double sampling = mediantime(runs, [&] { samplecoefficients(s, 0, m.samples, coefficients.data()); });
    std::vector<responsestats> stats;
    // The sweep has ten steps a decade from 1e3 to 1e5, both ends included, hence 21 points; k =
    // 10 gives 1e4, the single frequency of one.
    const std::vector<double> one = {1e4}, sweep = [] {
        std::vector<double> f;
        for (int k = 0; k <= 20; ++k) f.push_back(1e3 * std::pow(10.0, k / 10.0));
        return f;
    }();
    const double at1 = mediantime(runs, [&] { montecarlostats(f, values, m, one, stats, error); });
    const double at21 = mediantime(runs, [&] { montecarlostats(f, values, m, sweep, stats, error); });
    std::printf("RC ladder of %d sections, g21: %zu terms in %zu symbols, %zu steps per sample; 10^6 samples, every "
                "symbol within 1 %%, median of %d runs\n",
                sections, terms, s.spread.size(), s.steps.size(), runs);
    std::printf("  coefficients alone, one thread:  %.3f s\n", sampling);
    std::printf("  whole Monte Carlo at 1 frequency:  %.3f s\n", at1);
    std::printf("  whole Monte Carlo at 21 frequencies: %.3f s\n", at21);
    return 0;
}
