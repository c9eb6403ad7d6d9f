// The progress line of a long tree sum: its bound by the matrix-tree theorem,
// and the program run with standard error on a pseudo-terminal and off one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/edgelist.h"
#include "harness.h"
#include "trees/progress.h"

extern char** environ;

namespace {

double (*const progressclockofprogram)() = progressclock;

// Graphs by their edges on nodes 1..n, with their spanning-tree counts.
TEST(Progress, BoundIsTheSpanningTreeCount) {
    struct graph {
        const char* name;
        int nodes;
        std::vector<std::pair<int, int>> edges;
        double trees;
    } graphs[] = {
        {"one edge", 2, {{1, 2}}, 1},
        {"triangle", 3, {{1, 2}, {2, 3}, {3, 1}}, 3},
        {"K4", 4, {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}, 16},
        {"square with a double side and a loop", 4, {{1, 2}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {3, 3}}, 7},
        {"2 x 3 grid", 6, {{1, 2}, {2, 3}, {4, 5}, {5, 6}, {1, 4}, {2, 5}, {3, 6}}, 15},
        {"disconnected", 4, {{1, 2}, {3, 4}}, 0},
    };
    for (const graph& g : graphs) {
        minty_nodes = g.nodes;
        edges = static_cast<int>(g.edges.size());
        for (int e = 1; e <= edges; ++e) {
            i_d1[e] = g.edges[e - 1].first;
            i_d2[e] = g.edges[e - 1].second;
        }
        EXPECT_EQ(spanningtreebound(), g.trees) << g.name;
    }
}

std::string tempfile(const std::string& text) {
    char name[] = "/tmp/quelorn_progress_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return name;
}

std::string readall(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

struct run {
    std::string out, err;
    int status = -1;
};

// quelorn on netlist, standard output into a file; standard error on a new
// pseudo-terminal when onterminal, else into a file.
run quelornrun(const std::string& netlist, bool onterminal) {
    run r;
    std::string in = tempfile(netlist), out = tempfile(""), err = tempfile("");
    int master = -1, slave = -1;
    if (onterminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
    if (onterminal) {
        posix_spawn_file_actions_adddup2(&actions, slave, 2);
        posix_spawn_file_actions_addclose(&actions, master);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    }
    char program[] = QUELORN_BINARY;
    char* argv[] = {program, nullptr};
    pid_t pid;
    int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (onterminal) {
        close(slave);
        // The terminal's side ends (EIO) when the program has closed its standard error.
        char buffer[4096];
        for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                r.err.append(buffer, static_cast<std::size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        close(master);
    }
    if (spawned == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    }
    r.out = readall(out);
    if (!onterminal) r.err = readall(err);
    for (const std::string& name : {in, out, err}) unlink(name.c_str());
    return r;
}

// The output with the elapsed milliseconds left out (the outputs are large
// for a regular expression).
std::string withoutelapsed(const std::string& text) {
    static const std::string mark = "{elapsed time: ";
    std::string out;
    std::size_t k = 0;
    for (std::size_t at; (at = text.find(mark, k)) != std::string::npos;) {
        out.append(text, k, at + mark.size() - k);
        k = text.find('/', at);
        if (k == std::string::npos) return out;
    }
    return out + text.substr(k);
}

std::string grid4() { return readall(QUELORN_BENCH_NETS "/grid4.net"); }

// The lines written on the terminal: each begins with a carriage return; a
// line of blanks clears the one before. Checks their form and returns the
// nonblank ones.
std::vector<std::string> progresslines(const std::string& err) {
    std::vector<std::string> lines, shown;
    if (err.empty()) return shown;
    EXPECT_EQ(err.front(), '\r');
    EXPECT_EQ(err.back(), '\r');
    EXPECT_EQ(err.find('\n'), std::string::npos);
    for (std::size_t at = 1, next; at < err.size(); at = next + 1) {
        next = err.find('\r', at);
        if (next == std::string::npos) next = err.size();
        if (next > at) lines.push_back(err.substr(at, next - at));  // a clearing ends in a return of its own
    }
    EXPECT_TRUE(!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) << "not cleared";
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].find_first_not_of(' ') == std::string::npos) {
            EXPECT_TRUE(k > 0 && lines[k].size() >= lines[k - 1].size()) << "a blank line clears a shorter one";
            continue;
        }
        shown.push_back(lines[k]);
    }
    return shown;
}

// What quelorn prints while standard error is on a new pseudo-terminal, its
// output and the terminal's text.
std::pair<std::string, std::string> inprocessonterminal(const std::string& netlist) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    int saved = dup(2);
    dup2(slave, 2);
    std::string out = runinput(netlist);
    dup2(saved, 2);
    close(saved);
    close(slave);
    std::string err;
    char buffer[4096];
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    close(master);
    return {out, err};
}

// The same with standard error on a file.
std::pair<std::string, std::string> inprocessoffterminal(const std::string& netlist) {
    std::string name = tempfile("");
    int saved = dup(2), file = open(name.c_str(), O_WRONLY);
    dup2(file, 2);
    std::string out = runinput(netlist);
    dup2(saved, 2);
    close(saved);
    close(file);
    std::string err = readall(name);
    unlink(name.c_str());
    return {out, err};
}

// With the line shown from the start: one line per tree sum of the 4 x 4 grid,
// its name, trees and bound (the grid's 100352 spanning trees for V, the
// extra node of the port element x adding none), each cleared.
TEST(Progress, LineOnATerminalOutputUnchanged) {
    progressafter = 0;
    auto [out, err] = inprocessonterminal(grid4());
    auto [quietout, quieterr] = inprocessoffterminal(grid4());
    progressafter = 1;
    EXPECT_EQ(withoutelapsed(out), withoutelapsed(quietout));
    EXPECT_EQ(quieterr, "");
    std::vector<std::string> shown = progresslines(err);
    ASSERT_FALSE(shown.empty()) << err;
    std::set<std::string> sums;
    for (const std::string& line : shown) {
        char name[16];
        long trees = 0, bound = 0;
        int end = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "quelorn: tree sum %15[A-Za-z]: %ld trees, at most %ld%n", name, &trees,
                              &bound, &end),
                  3)
            << line;
        EXPECT_EQ(line.find_first_not_of(' ', static_cast<std::size_t>(end)), std::string::npos) << line;
        EXPECT_GT(trees, 0) << line;
        EXPECT_LE(trees, bound) << line;
        if (std::string(name) == "V") {
            EXPECT_EQ(bound, 100352) << line;
        }
        sums.insert(name);
    }
    EXPECT_EQ(sums, (std::set<std::string>{"V", "Wijij"})) << err;
}

// A clock that moves on by a fixed step at every reading, which the program
// does once a tree sum starts and then every 4096 trees: what shows is then a
// matter of trees, not of the machine's speed.
double clockstep = 0, clocktime = 0;
double steppingclock() { return clocktime += clockstep; }

// The line shows at the first reading a second after the sum began, then at
// the first one half a second after the last line; with steps of powers of 2
// those are exactly trees 4096 / step and every 4096 * 0.5 / step after it.
// A step too small for any sum to reach a second shows nothing at all.
TEST(Progress, LineAfterASecondOfTheClockThenEveryHalfSecond) {
    const struct {
        double step;
        long first, every;  // trees at the first line and between lines; 0: no line
    } clocks[] = {
        {1.0 / 1024, 0, 0},           // V's 24 readings reach 0.0234 s
        {1.0 / 16, 16 * 4096, 8 * 4096},
        {1.0 / 4, 4 * 4096, 2 * 4096},
    };
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.step);
        clockstep = c.step;
        clocktime = 0;
        progressclock = steppingclock;
        auto [out, err] = inprocessonterminal(grid4());
        progressclock = progressclockofprogram;
        std::vector<std::string> shown = progresslines(err);
        if (c.first == 0) {
            EXPECT_EQ(err, "");
            continue;
        }
        ASSERT_FALSE(shown.empty()) << err;
        std::string sum;
        long previous = 0;
        std::set<std::string> sums;
        for (const std::string& line : shown) {
            char name[16];
            long trees = 0, bound = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "quelorn: tree sum %15[A-Za-z]: %ld trees, at most %ld", name, &trees,
                                  &bound),
                      3)
                << line;
            EXPECT_EQ(trees, name == sum ? previous + c.every : c.first) << line;
            EXPECT_LE(trees, bound) << line;
            sum = name, previous = trees;
            sums.insert(sum);
        }
        EXPECT_TRUE(sums.count("V")) << err;  // 100352 trees: past a second with either clock
    }
}

// The program itself, on a terminal and off one: the same output; off a
// terminal nothing is ever written, on one nothing but the progress line.
TEST(Progress, OutputTheSameOnATerminalAndOff) {
    run quiet = quelornrun(grid4(), false);
    run shown = quelornrun(grid4(), true);
    ASSERT_EQ(quiet.status, 0);
    ASSERT_EQ(shown.status, 0);
    EXPECT_EQ(quiet.err, "");
    for (const std::string& line : progresslines(shown.err)) EXPECT_EQ(line.rfind("quelorn: tree sum ", 0), 0u) << line;
    ASSERT_NE(quiet.out.find(" Numerator:"), std::string::npos);
    EXPECT_EQ(withoutelapsed(shown.out), withoutelapsed(quiet.out));
    EXPECT_NE(withoutelapsed(quiet.out), quiet.out);
}

}  // namespace
