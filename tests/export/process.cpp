// Runs a program with an argument vector (no shell) on a given standard input.
#include "process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Forks a child with redirected standard streams, execs the program in it, then gathers exit
// status and captured text in the parent. Input passes through a temporary file, as do both
// outputs unless the limits name a path or ask for a pipe. The four-argument runprogram does this
// work, and the other program-running helpers go through it.
const char* const python = "/usr/bin/python3";

namespace {

// A temporary file holding text; removed by the destructor.
struct tempfile {
    std::string path;
    explicit tempfile(const std::string& text) {
        char name[] = "/tmp/quelorn_export_testXXXXXX";
        const int fd = mkstemp(name);
        path = name;
        std::size_t done = 0;
        while (fd >= 0 && done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (fd >= 0) close(fd);
    }
    ~tempfile() { std::remove(path.c_str()); }
};

}  // namespace

std::string readtextfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

outcome runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    return runprogram(program, args, input, childlimits{});
}

outcome runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                   const childlimits& limits) {
    // Empty texts still create files, so the child has paths to open; the destructors remove them
    // after the results are read back.
    tempfile in(input), out(""), err("");
    const std::string& outpath = limits.stdoutpath.empty() ? out.path : limits.stdoutpath;
    outcome result;
    int channel[2] = {-1, -1};
    if (limits.stdoutpipe && pipe(channel) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen(in.path.c_str(), "rb", stdin) ||
            !std::freopen(outpath.c_str(), limits.appendstdout ? "ab" : "wb", stdout) ||
            !std::freopen(err.path.c_str(), "wb", stderr))
            _exit(127);
        // Comes after the freopen calls, so the pipe replaces whatever file standard output was
        // just given.
        if (limits.stdoutpipe && (dup2(channel[1], STDOUT_FILENO) < 0 || close(channel[0]) != 0)) _exit(127);
        // Limits are set after the fork, so the test process keeps its own, and they carry over
        // execv.
        if (limits.addressbytes) {
            rlimit limit{limits.addressbytes, limits.addressbytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (limits.filebytes) {
            rlimit limit{limits.filebytes, limits.filebytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; _exit skips destructors, so the child can't delete files
        // the parent still needs.
        _exit(127);
    }
    std::string piped;
    if (limits.stdoutpipe) {
        // While the parent holds a write end, read would never report end of file.
        close(channel[1]);
        char block[1 << 16];
        // Drained before waitpid, since a child blocked on a full pipe would never exit.
        for (ssize_t got; (got = read(channel[0], block, sizeof block)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            piped.append(block, static_cast<std::size_t>(got));
        }
        close(channel[0]);
    }
    int status = 0;
    // A child killed by a signal keeps the default status -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = limits.stdoutpipe ? piped : readtextfile(out.path);
    result.err = readtextfile(err.path);
    return result;
}

std::string quelorn(const std::string& netlist) { return runprogram(QUELORN_BINARY, {}, netlist).out; }

outcome quelornexport(const std::vector<std::string>& args, const std::string& input) {
    return runprogram(QUELORN_EXPORT_BINARY, args, input);
}

bool havesympy() {
    // The static makes the probe run once per process; later calls reuse its status.
    static const int status = access(python, X_OK) == 0 ? runprogram(python, {"-c", "import sympy"}, "").status : 1;
    return status == 0;
}
