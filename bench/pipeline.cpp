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
#include <cstring>

extern char** environ;

namespace {

struct measure {
    double seconds = 0;
    long kilobytes = 0;  // peak resident set of the child
    bool ok = false;
};

// Runs program with input as its standard input and its standard output into
// the file output ("/dev/null" to discard it).
measure runprogram(const std::string& program, const std::string& input, const char* output) {
    measure m;
    char inname[] = "/tmp/quelorn_pipeline_XXXXXX";
    int fd = mkstemp(inname);
    if (fd < 0) return m;
    bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fd);
    if (!written) {
        unlink(inname);
        return m;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inname, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid;
    auto start = std::chrono::steady_clock::now();
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            m.kilobytes = usage.ru_maxrss;
            m.ok = true;
        }
    }
    unlink(inname);
    return m;
}

// The common trees that the t 64 counters report, summed over the tree sums.
long commontrees(const std::string& program, const std::string& netlist) {
    char outname[] = "/tmp/quelorn_pipeline_out_XXXXXX";
    int fd = mkstemp(outname);
    if (fd < 0) return -1;
    close(fd);
    measure m = runprogram(program, netlist + "t 64\nend\n", outname);
    long total = m.ok ? 0 : -1;
    if (FILE* f = std::fopen(outname, "r")) {
        char line[512];
        const char* counter = "qualified common trees:";
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::strncmp(line, counter, std::strlen(counter)) == 0) total += std::atol(line + std::strlen(counter));
        std::fclose(f);
    }
    unlink(outname);
    return total;
}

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
        for (int i = 0; i < runs; ++i) {
            measure a = runprogram(program, c.netlist + "end\n", "/dev/null");
            measure b = runprogram(program, c.netlist + "t 512\nend\n", "/dev/null");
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
        double bytes = trees > 0 ? 1024.0 * static_cast<double>(peak - base.kilobytes) / static_cast<double>(trees) : 0;
        double f = median(full), b = median(bare);
        std::printf("%-14s %10.3f %10.3f %7.2f %10.1f %12ld %14.1f\n", c.name.c_str(), f, b, b > 0 ? f / b : 0.0,
                    static_cast<double>(peak) / 1024.0, trees, bytes);
        std::fflush(stdout);
    }
    return 0;
}
