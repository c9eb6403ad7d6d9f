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
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "analysis/edgelist.h"
#include "harness.h"
#include "trees/progress.h"

extern char** environ;

namespace {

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

// A 4 x 5 resistor grid short of one edge, every resistor of one name so that
// the terms combine: one tree sum takes a few seconds and little memory.
std::string slowgrid() {
    const int rows = 4, columns = 5;
    auto node = [](int i, int j) { return i * columns + j + 1; };
    std::vector<std::string> lines;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            if (j + 1 < columns) lines.push_back("r " + std::to_string(node(i, j)) + " " + std::to_string(node(i, j + 1)));
            if (i + 1 < rows) lines.push_back("r " + std::to_string(node(i, j)) + " " + std::to_string(node(i + 1, j)));
        }
    lines.pop_back();
    std::string netlist;
    for (const std::string& line : lines) netlist += line + "\n";
    return netlist + "f 1 20 5 16\np z11\nend\n";
}

TEST(Progress, LineOnATerminalOnlyAndOutputUnchanged) {
    const std::string netlist = slowgrid();
    run quiet = quelornrun(netlist, false);
    run shown = quelornrun(netlist, true);
    ASSERT_EQ(quiet.status, 0);
    ASSERT_EQ(shown.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(maskvarying(shown.out), maskvarying(quiet.out));
    ASSERT_NE(quiet.out.find(" Numerator:"), std::string::npos);

    // Lines rewritten in place, each from the start of the line, the last one
    // blanked out.
    ASSERT_GE(shown.err.size(), 2u);
    EXPECT_EQ(shown.err.front(), '\r');
    EXPECT_EQ(shown.err.back(), '\r');
    EXPECT_EQ(shown.err.find('\n'), std::string::npos);
    std::vector<std::string> lines;
    for (std::size_t at = 1, next; at < shown.err.size(); at = next + 1) {
        next = shown.err.find('\r', at);
        lines.push_back(shown.err.substr(at, next - at));
    }
    ASSERT_GE(lines.size(), 2u) << shown.err;
    EXPECT_EQ(lines.back().find_first_not_of(' '), std::string::npos) << "not cleared";
    EXPECT_GE(lines.back().size(), lines[lines.size() - 2].size());
    static const std::regex progress(R"(quelorn: tree sum (V|Wijkl|Wijij|Wklkl|Wklij|Uijkl): ([0-9]+) trees, at most ([0-9]+) *)");
    // Between two sums the line is cleared; within one the count grows.
    long previous = 0;
    for (const std::string& line : lines) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            previous = 0;
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, progress)) << line;
        long trees = std::stol(m[2]), bound = std::stol(m[3]);
        EXPECT_LE(trees, bound) << line;
        EXPECT_GT(trees, previous) << line;
        previous = trees;
    }
}

}  // namespace
