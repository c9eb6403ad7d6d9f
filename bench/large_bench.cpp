// quelorn-large on the transistor-level decks of bench/large. Each deck is
// converted by quelorn-spice --any-size twice: with a few designer symbols kept
// and every other element a number (quelorn-large's exact mode), and fully
// symbolic (its dominant-term mode, from the band's start to the unity-gain
// frequency). Every program runs in a process of its own, so that its time and
// peak resident set are its alone.
#include "large_bench.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct largecase {
    const char* name;     // the deck bench/large/NAME.cir
    const char* symbols;  // quelorn-spice --symbols for the exact mode
    // The unity-gain frequency in Hz, the top of the dominant-term band. Found
    // once per deck by running ngspice on a copy whose .ac line had 400 points
    // a decade and whose .print asked for vdb(out), and interpolating
    // log-linearly where the gain last falls through 0 dB.
    double unitygain;
    bool againstquelorn;  // small enough for quelorn itself, for the speed-up
};

const largecase cases[] = {
    {"ua741", "gm_q1,gm_q17,cc", 7.12e5, false},
    {"miller_ota", "gm_m1,gm_m6,cc", 4.09e6, false},
    {"folded_cascode", "gm_m1,gm_m6,cl", 9.53e6, false},
    {"filter9", "c1a,c4a,rf4", 6.35e3, false},
    {"ce_two_stage", "gm_q1,gm_q2,ce1", 3.64e8, true},
};

// quelorn-large has no bound of its own; a run past this is reported as such
// rather than holding the benchmark.
const double largetimeout = 600;
const double quelorntimeout = 120;

struct outcome {
    bool started = false;
    bool timedout = false;
    int status = 0;  // as wait4 gives it
    double seconds = 0;
    long kilobytes = 0;  // peak resident set of the child
    bool ok() const { return started && !timedout && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs program with args, inname as its standard input and its standard
// output and error into outname and errname. The child leads a process group
// of its own, so that past timeout it is stopped with whatever it started
// (quelorn-spice's ngspice).
outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& inname,
            const std::string& outname, const std::string& errname, double timeout) {
    outcome o;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inname.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    auto start = std::chrono::steady_clock::now();
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return o;
    o.started = true;
    rusage usage{};
    for (;;) {
        pid_t got = wait4(pid, &o.status, WNOHANG, &usage);
        if (got == pid) break;
        if (got < 0) {
            o.started = false;
            return o;
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout) {
            kill(-pid, SIGKILL);
            wait4(pid, &o.status, 0, &usage);
            o.timedout = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.kilobytes = usage.ru_maxrss;
    return o;
}

std::string readfile(const std::string& name) {
    std::string text;
    if (FILE* f = std::fopen(name.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
        std::fclose(f);
    }
    return text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string tempname(const char* tag) {
    std::string name = std::string("/tmp/quelorn_large_") + tag + "_XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0) return "";
    close(fd);
    return buffer.data();
}

// What a failing run said: its exit, then the first lines of its standard
// error (or of its output when the error is empty).
std::string failure(const outcome& o, const std::string& outname, const std::string& errname) {
    std::string why;
    if (!o.started)
        why = "could not be started";
    else if (o.timedout)
        return "stopped past its time limit";
    else if (WIFSIGNALED(o.status))
        why = std::string("killed by signal ") + std::to_string(WTERMSIG(o.status));
    else
        why = "exit " + std::to_string(WEXITSTATUS(o.status));
    std::string said = readfile(errname);
    if (said.empty()) said = readfile(outname);
    std::vector<std::string> saidlines = lines(said);
    for (std::size_t k = 0; k < saidlines.size() && k < 3; ++k) why += (k == 0 ? ": " : " / ") + saidlines[k];
    return why;
}

// The functions asked for by a netlist's p statements, in order.
std::vector<std::string> functionnames(const std::string& netlist) {
    std::vector<std::string> names;
    for (const std::string& line : lines(netlist))
        if (line.size() > 2 && line[0] == 'p' && line[1] == ' ')
            for (std::size_t at = 2; at < line.size();) {
                std::size_t end = line.find_first_of(" ,", at);
                if (end == std::string::npos) end = line.size();
                if (end > at) names.push_back(line.substr(at, end - at));
                at = end + 1;
            }
    return names;
}

// The band's start from quelorn-spice's {band F1 F2} comment; fallback without
// one.
double bandstart(const std::string& netlist, double fallback) {
    std::size_t at = netlist.find("{band ");
    return at == std::string::npos ? fallback : std::atof(netlist.c_str() + at + 6);
}

struct termcount {
    long numerator = 0, denominator = 0;
};

// Term lines of each function's Numerator and Denominator blocks: nine blanks,
// then a coefficient.
std::vector<termcount> countterms(const std::vector<std::string>& output) {
    std::vector<termcount> counts;
    int block = 0;  // 1 numerator, 2 denominator
    for (const std::string& line : output) {
        if (line.rfind(" Function:", 0) == 0) {
            counts.emplace_back();
            block = 0;
        } else if (line.rfind(" Numerator:", 0) == 0) {
            block = 1;
        } else if (line.rfind(" Denominator:", 0) == 0) {
            block = 2;
        } else if (line.rfind(" End:", 0) == 0 || (!line.empty() && line[0] != ' ')) {
            block = 0;
        } else if (block != 0 && line.size() > 9 && line.find_first_not_of(' ') == 9 &&
                   std::strchr("0123456789+-.", line[9]) != nullptr) {
            if (counts.empty()) counts.emplace_back();
            (block == 1 ? counts.back().numerator : counts.back().denominator)++;
        }
    }
    return counts;
}

std::string describe(const std::vector<termcount>& counts, const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        std::string name = k < names.size() ? names[k] : "function " + std::to_string(k + 1);
        char part[160];
        std::snprintf(part, sizeof part, "%s%s %ld (num %ld, den %ld)", k == 0 ? "" : ", ", name.c_str(),
                      counts[k].numerator + counts[k].denominator, counts[k].numerator, counts[k].denominator);
        text += part;
    }
    return text.empty() ? "no function found in the output" : text;
}

std::string timing(const outcome& o) {
    char text[80];
    std::snprintf(text, sizeof text, "%.2f s %.1f MB", o.seconds, o.kilobytes / 1024.0);
    return text;
}

void onecase(const largecase& c) {
    const std::string deck = std::string(QUELORN_LARGE_DECKS) + "/" + c.name + ".cir";
    const std::string exactnet = tempname("exact"), fullnet = tempname("full"), out = tempname("out"),
                      err = tempname("err");
    if (exactnet.empty() || fullnet.empty() || out.empty() || err.empty()) {
        std::printf("%s: no temporary files\n", c.name);
        return;
    }

    outcome conversion = run(QUELORN_SPICE_PROGRAM, {"--any-size", "--symbols", c.symbols, deck}, "/dev/null",
                             exactnet, err, largetimeout);
    if (!conversion.ok()) {
        std::printf("%s exact: quelorn-spice %s\n", c.name, failure(conversion, exactnet, err).c_str());
    } else {
        const std::string netlist = readfile(exactnet);
        const std::vector<std::string> names = functionnames(netlist);
        outcome exact = run(QUELORN_LARGE_PROGRAM, {}, exactnet, out, err, largetimeout);
        if (exact.ok())
            std::printf("%s exact in %s: %s, terms %s\n", c.name, c.symbols, timing(exact).c_str(),
                        describe(countterms(lines(readfile(out))), names).c_str());
        else
            std::printf("%s exact in %s: quelorn-large %s after %.2f s\n", c.name, c.symbols,
                        failure(exact, out, err).c_str(), exact.seconds);
        if (c.againstquelorn) {
            outcome plain = run(QUELORN_PROGRAM, {}, exactnet, out, err, quelorntimeout);
            if (plain.timedout)
                std::printf("%s exact, quelorn: stopped past %.0f s\n", c.name, quelorntimeout);
            else if (!plain.ok())
                std::printf("%s exact, quelorn: %s after %.2f s\n", c.name, failure(plain, out, err).c_str(),
                            plain.seconds);
            else if (exact.ok())
                std::printf("%s exact, quelorn: %s, %.1f times quelorn-large's time\n", c.name,
                            timing(plain).c_str(), plain.seconds / std::max(exact.seconds, 1e-6));
            else
                std::printf("%s exact, quelorn: %s\n", c.name, timing(plain).c_str());
        }
        std::fflush(stdout);
    }

    conversion = run(QUELORN_SPICE_PROGRAM, {"--any-size", deck}, "/dev/null", fullnet, err, largetimeout);
    if (!conversion.ok()) {
        std::printf("%s dominant: quelorn-spice %s\n", c.name, failure(conversion, fullnet, err).c_str());
    } else {
        const std::string netlist = readfile(fullnet);
        const double start = bandstart(netlist, 1);
        char band[80];
        std::snprintf(band, sizeof band, "%g:%g", start, c.unitygain);
        outcome dominant = run(QUELORN_LARGE_PROGRAM, {"--error", "0.05", "--band", band}, fullnet, out, err,
                               largetimeout);
        if (dominant.ok()) {
            const std::vector<std::string> output = lines(readfile(out));
            std::printf("%s dominant E=0.05 %s Hz: %s, terms kept %s\n", c.name, band, timing(dominant).c_str(),
                        describe(countterms(output), functionnames(netlist)).c_str());
            for (const std::string& line : output)
                if (line.find("{dominant terms") != std::string::npos) std::printf("    %s\n", line.c_str());
        } else {
            std::printf("%s dominant E=0.05 %s Hz: quelorn-large %s after %.2f s\n", c.name, band,
                        failure(dominant, out, err).c_str(), dominant.seconds);
        }
    }
    std::fflush(stdout);
    for (const std::string& name : {exactnet, fullnet, out, err}) unlink(name.c_str());
}

}  // namespace

int largebench(const char* only) {
    const bool missing = access(QUELORN_LARGE_PROGRAM, X_OK) != 0;
    if (missing) std::printf("no quelorn-large at %s: its runs fail below\n", QUELORN_LARGE_PROGRAM);
    bool any = false;
    for (const largecase& c : cases)
        if (only == nullptr || std::strcmp(only, c.name) == 0) {
            onecase(c);
            any = true;
        }
    if (!any) {
        std::fprintf(stderr, "unknown case %s; the cases are", only);
        for (const largecase& c : cases) std::fprintf(stderr, " %s", c.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    return missing ? 1 : 0;
}
