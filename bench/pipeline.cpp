// The whole program on benchmark netlists, each run in a fresh process: the
// default run against the run with trace bit 512, and the peak memory per
// common tree.
#include "pipeline.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>

// Times child processes and reports their peak memory for two benchmarks. Input text goes into a
// temporary file, a child is spawned with that file as standard input, and a record of time,
// memory and success comes back to the table loops. Both benchmarks first run a tiny input, which
// shows that the executable works and gives the memory baseline subtracted from later peaks. The
// export benchmark also keeps one output of the program per case, since that output is both the
// exporter's input and the source of the symbol values passed to it.
extern char** environ;

namespace {

// The figures are filled in only when the child exits normally with status 0; otherwise ok stays
// false and they stay zero.
struct measure {
    double seconds = 0;
    long kilobytes = 0;  // peak resident set of the child
    bool ok = false;
};

// Runs program with args, the file inname as its standard input and its
// standard output into the file output ("/dev/null" to discard it).
measure runfile(const std::string& program, const std::vector<std::string>& args, const char* inname,
                const char* output) {
    measure m;
    // These actions take effect in the child only, replacing its descriptors 0 and 1; this process
    // keeps its own, and the child's standard error is inherited.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inname, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv borrows the characters of program and args, which outlive the spawn, and must end in a
    // null pointer. The first entry is the program path itself.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // The clock starts before the spawn, so process start and exit are part of the measured time.
    auto start = std::chrono::steady_clock::now();
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        rusage usage{};
        // wait4 gives the usage of this one child, whereas RUSAGE_CHILDREN would report the
        // largest peak among all children waited for so far.
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            m.kilobytes = usage.ru_maxrss;
            m.ok = true;
        }
    }
    return m;
}

// A temporary file holding text; empty name when it cannot be written.
std::string tempfile(const std::string& text) {
    // mkstemp overwrites the X's with the chosen name, so this has to be a writable array.
    char name[] = "/tmp/quelorn_pipeline_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return "";
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
        unlink(name);
        return "";
    }
    return name;
}

// Runs program with input as its standard input and its standard output into
// the file output ("/dev/null" to discard it).
measure runprogram(const std::string& program, const std::string& input, const char* output) {
    // The input is on disk before the child is started, which keeps writing it out of the measured
    // time.
    const std::string inname = tempfile(input);
    if (inname.empty()) return measure{};
    measure m = runfile(program, {}, inname.c_str(), output);
    unlink(inname.c_str());
    return m;
}

// The common trees that the t 64 counters report, summed over the tree sums.
long commontrees(const std::string& program, const std::string& netlist) {
    char outname[] = "/tmp/quelorn_pipeline_out_XXXXXX";
    int fd = mkstemp(outname);
    if (fd < 0) return -1;
    // Only the name is needed from here on: the child opens the file again itself and truncates
    // it.
    close(fd);
    measure m = runprogram(program, netlist + "t 64\nend\n", outname);
    long total = m.ok ? 0 : -1;
    if (FILE* f = std::fopen(outname, "r")) {
        char line[512];
        const char* counter = "qualified common trees:";
        // Only lines that start with the counter text count, and atol skips the blanks before the
        // number. Two such lines ending in 12 and 30 add 42.
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::strncmp(line, counter, std::strlen(counter)) == 0) total += std::atol(line + std::strlen(counter));
        std::fclose(f);
    }
    unlink(outname);
    return total;
}

// Sorts its own copy. For an even count it takes the upper of the two middle values, so 1, 2, 3, 4
// gives 3; v must not be empty, which the callers check first.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int pipelinebench(const std::string& program, const std::vector<pipelinecase>& cases, int runs) {
    measure base = runprogram(program, "r1 1 0\nf 1 0 1 0\np z11\nend\n", "/dev/null");
    if (!base.ok) {
        std::fprintf(stderr, "cannot run %s\n", program.c_str());
        return 1;
    }
    std::printf("%-14s %10s %10s %7s %10s %12s %14s\n", "netlist", "default s", "t 512 s", "ratio", "peak MB",
                "common trees", "bytes per tree");
    for (const pipelinecase& c : cases) {
        std::vector<double> full, bare;
        long peak = 0;
        // The two variants alternate so that a slow drift of the machine's load touches both
        // alike.
        for (int i = 0; i < runs; ++i) {
            measure a = runprogram(program, c.netlist + "end\n", "/dev/null");
            measure b = runprogram(program, c.netlist + "t 512\nend\n", "/dev/null");
            // A failure ends the case's runs, but the pairs completed before it still produce a
            // row below.
            if (!a.ok || !b.ok) {
                std::printf("%-14s failed\n", c.name.c_str());
                break;
            }
            full.push_back(a.seconds);
            bare.push_back(b.seconds);
            peak = std::max(peak, a.kilobytes);
        }
        if (full.empty()) continue;
        long trees = commontrees(program, c.netlist);
        // Peaks are in kilobytes, hence the factor 1024. A peak of 5000 over a base of 3000 with
        // 1000 trees gives 2048 bytes per tree; without a positive tree count the column shows 0.
        double bytes = trees > 0 ? 1024.0 * static_cast<double>(peak - base.kilobytes) / static_cast<double>(trees) : 0;
        double f = median(full), b = median(bare);
        std::printf("%-14s %10.3f %10.3f %7.2f %10.1f %12ld %14.1f\n", c.name.c_str(), f, b, b > 0 ? f / b : 0.0,
                    static_cast<double>(peak) / 1024.0, trees, bytes);
        std::fflush(stdout);
    }
    return 0;
}

namespace {

// What the export benchmark needs of one quelorn output: its term lines and a
// value for every symbol (r 1k, c 1n, l 1u, anything else 2).
struct outputfacts {
    long terms = 0;
    // allvalues is a comma-separated list of name=value for each distinct symbol; onevalue is the
    // first entry of that list.
    std::string allvalues, onevalue;
};

outputfacts readfacts(const char* name) {
    outputfacts facts;
    std::vector<std::string> names;
    FILE* f = std::fopen(name, "r");
    if (f == nullptr) return facts;
    char* line = nullptr;
    std::size_t capacity = 0;
    for (ssize_t got; (got = getline(&line, &capacity, f)) > 0;) {
        std::string l(line, static_cast<std::size_t>(got));
        // A term line has exactly nine leading blanks and then text. The length test comes before
        // l[9] is read.
        if (l.compare(0, 9, "         ") != 0 || l.size() < 11 || l[9] == ' ') continue;
        ++facts.terms;
        // Searching for a blank from column 9 steps over the first token of the line; only the
        // tokens after it are taken as symbols.
        std::size_t pos = l.find(' ', 9);
        while (pos != std::string::npos) {
            std::size_t start = l.find_first_not_of(" \n", pos);
            if (start == std::string::npos) break;
            pos = l.find_first_of(" \n", start);
            std::string token = l.substr(start, pos - start);
            // The exponent is cut off, so R1^2 and R1 become the same name.
            std::size_t caret = token.rfind('^');
            if (caret != std::string::npos && caret > 0) token.erase(caret);
            names.push_back(token);
        }
        // Symbols recur from term to term, so dropping duplicates along the way keeps the list
        // from growing with the number of terms.
        if (names.size() > 4096) {
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
        }
    }
    // getline reuses and enlarges one buffer for all lines, so it is freed once, after the loop.
    std::free(line);
    std::fclose(f);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& n : names) {
        // The first letter decides, in either case: R12 becomes R12=1k and gm becomes gm=2. The
        // cast to unsigned char is needed because tolower is undefined for negative values other
        // than EOF.
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(n[0])));
        const std::string value = n + "=" + (c == 'r' ? "1k" : c == 'c' ? "1n" : c == 'l' ? "1u" : "2");
        facts.allvalues += (facts.allvalues.empty() ? "" : ",") + value;
        if (facts.onevalue.empty()) facts.onevalue = value;
    }
    return facts;
}

// A row label with a function that builds the exporter's arguments from the facts of the current
// case. Lambdas without captures convert to this plain function pointer.
struct exportmode {
    const char* name;
    std::vector<std::string> (*args)(const outputfacts&);
};

const exportmode exportmodes[] = {
    {"text", [](const outputfacts&) { return std::vector<std::string>{"--format", "text"}; }},
    {"latex", [](const outputfacts&) { return std::vector<std::string>{"--format", "latex"}; }},
    {"octave", [](const outputfacts&) { return std::vector<std::string>{"--format", "octave"}; }},
    {"sympy", [](const outputfacts&) { return std::vector<std::string>{"--format", "sympy"}; }},
    {"json", [](const outputfacts&) { return std::vector<std::string>{"--format", "json"}; }},
    {"poles", [](const outputfacts& f) { return std::vector<std::string>{"--poles", "--set", f.allvalues}; }},
    {"sweep", [](const outputfacts& f) {
         return std::vector<std::string>{"--sweep", "10:1e6:50", "--set", f.allvalues};
     }},
    {"set one", [](const outputfacts& f) { return std::vector<std::string>{"--set", f.onevalue}; }},
    {"approx", [](const outputfacts& f) {
         return std::vector<std::string>{"--approx", "0.01", "--sweep", "10:1e6:50", "--set", f.allvalues};
     }},
};

}  // namespace

int exportbench(const std::string& program, const std::string& exporter, const std::vector<pipelinecase>& cases,
                int runs) {
    const std::string tiny = tempfile("{program file name quelorn}\n");
    // Holds the program's output for the current case; each case's first run truncates and refills
    // it.
    const std::string sink = tiny.empty() ? "" : tempfile("");
    measure base = tiny.empty() ? measure{} : runfile(exporter, {}, tiny.c_str(), "/dev/null");
    if (!base.ok || sink.empty()) {
        std::fprintf(stderr, "cannot run %s\n", exporter.c_str());
        if (!tiny.empty()) unlink(tiny.c_str());
        return 1;
    }
    std::printf("%-14s %-8s %10s %10s %9s %8s %10s %10s\n", "netlist", "mode", "terms", "quelorn s", "export s",
                "ratio", "peak MB", "B per term");
    for (const pipelinecase& c : cases) {
        const std::string netlist = tempfile(c.netlist + "end\n");
        if (netlist.empty() || !runfile(program, {}, netlist.c_str(), sink.c_str()).ok) {
            std::printf("%-14s failed\n", c.name.c_str());
            if (!netlist.empty()) unlink(netlist.c_str());
            continue;
        }
        // Read once per case, as the file does not change while the modes run.
        const outputfacts facts = readfacts(sink.c_str());
        for (const exportmode& mode : exportmodes) {
            std::vector<double> ours, theirs;
            long peak = 0;
            for (int i = 0; i < runs; ++i) {
                // The timed runs of the program write to /dev/null, leaving the saved output
                // intact for the exporter.
                measure q = runfile(program, {}, netlist.c_str(), "/dev/null");
                measure e = runfile(exporter, mode.args(facts), sink.c_str(), "/dev/null");
                if (!q.ok || !e.ok) break;
                theirs.push_back(q.seconds);
                ours.push_back(e.seconds);
                peak = std::max(peak, e.kilobytes);
            }
            // One failing mode is reported by itself and the remaining modes still run.
            if (ours.empty()) {
                std::printf("%-14s %-8s failed\n", c.name.c_str(), mode.name);
                continue;
            }
            const double q = median(theirs), e = median(ours);
            const double perterm = facts.terms > 0 ? 1024.0 * static_cast<double>(peak - base.kilobytes) / facts.terms : 0;
            std::printf("%-14s %-8s %10ld %10.3f %9.3f %8.2f %10.1f %10.1f\n", c.name.c_str(), mode.name, facts.terms,
                        q, e, q > 0 ? e / q : 0.0, static_cast<double>(peak) / 1024.0, perterm);
            std::fflush(stdout);
        }
        unlink(netlist.c_str());
    }
    unlink(sink.c_str());
    unlink(tiny.c_str());
    return 0;
}
