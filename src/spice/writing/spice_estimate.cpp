// How many terms quelorn's tree sums of a converted netlist would have: the
// matrix-tree theorem on the graph of quelorn's expansion of its elements.
#include "writing/spice_estimate.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include <unistd.h>

namespace quelornspice {

namespace {

// quelorn's pace, measured on its benchmark netlists: time and memory per term.
constexpr double secondsperterm = 0.5e-6;
constexpr double bytesperterm = 72.0;

struct graph {
    int nodes = 0;
    std::vector<std::pair<int, int>> edges;    // one-port edges, and active edges at their output ends
    std::vector<std::pair<int, int>> nullors;  // at their output ends: in every common tree
};

// quelorn's expansion of one statement into edges between its labels and new
// nodes; the ends of each active edge are its output ends. Active edges that
// are not nullors count as edges.
void expand(const statement& s, graph& g) {
    const std::string& w = s.word;
    const char c0 = w.empty() ? '\0' : w[0], c1 = w.size() > 1 ? w[1] : '\0';
    const std::vector<int>& n = s.labels;
    auto edge = [&](int a, int b) { g.edges.push_back({a, b}); };
    auto nullor = [&](int a, int b) { g.nullors.push_back({a, b}); };
    auto node = [&]() { return g.nodes++; };
    const bool fourlabels = n.size() >= 4;
    if (fourlabels && (c0 == 'g' || c0 == 'G') && (c1 == 'm' || c1 == 'M')) {
        edge(n[0], n[1]);
    } else if (fourlabels && (c0 == 'o' || c0 == 'O')) {
        nullor(n[0], n[1]);
    } else if (fourlabels && (c0 == 'g' || c0 == 'G') && (c1 == 'y' || c1 == 'Y')) {
        edge(n[0], n[1]), edge(n[3], n[2]);
    } else if (fourlabels && (c0 == 'u' || c0 == 'U')) {
        const int g1 = node();
        edge(g1, n[1]), nullor(n[0], n[1]), edge(g1, n[0]);
    } else if (fourlabels && (c0 == 'b' || c0 == 'B')) {
        const int g1 = node();
        edge(n[1], n[0]), nullor(g1, n[3]), edge(n[2], g1);
    } else if (fourlabels && (c0 == 'r' || c0 == 'R') && (c1 == 'm' || c1 == 'M')) {
        const int g1 = node(), g2 = node();
        edge(n[2], g1), edge(g2, n[1]), nullor(n[0], n[1]), nullor(g1, n[3]), edge(n[0], g2);
    } else if (fourlabels && (c0 == 'm' || c0 == 'M')) {
        const int g1 = node(), g2 = node(), g3 = node(), g4 = node(), g5 = node(), g6 = node();
        edge(n[2], g3), edge(g4, g2), nullor(n[0], g2), nullor(g3, g1), edge(n[0], g4);
        edge(g2, g5), edge(g6, n[3]), nullor(g1, n[3]), nullor(g5, n[1]), edge(g1, g6);
    } else if (n.size() >= 2) {
        edge(n[0], n[1]);
    }
}

struct unionfind {
    std::vector<int> parent;
    explicit unionfind(int n) : parent(static_cast<std::size_t>(n)) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    }
    bool join(int a, int b) {
        a = find(a), b = find(b);
        if (a == b) return false;
        parent[b] = a;
        return true;
    }
};

constexpr double none = -HUGE_VAL;  // the log10 of no tree

// The log10 of the spanning trees of g that hold every edge of kept (which
// are contracted): of the determinant of the reduced Laplacian of the
// contracted graph, which no double holds past 10^308.
double log10spanningtrees(const graph& g, const std::vector<std::pair<int, int>>& kept) {
    unionfind merged(g.nodes);
    for (const auto& e : kept)
        if (!merged.join(e.first, e.second)) return none;  // a loop is in no tree
    std::vector<int> index(static_cast<std::size_t>(g.nodes), -1);
    int count = 0;
    for (int v = 0; v < g.nodes; ++v)
        if (merged.find(v) == v) index[v] = count++;
    unionfind connected(count);
    int parts = count;
    Eigen::MatrixXd laplacian = Eigen::MatrixXd::Zero(count, count);
    for (const auto& e : g.edges) {
        const int a = index[merged.find(e.first)], b = index[merged.find(e.second)];
        if (a == b) continue;
        laplacian(a, a) += 1.0, laplacian(b, b) += 1.0, laplacian(a, b) -= 1.0, laplacian(b, a) -= 1.0;
        if (connected.join(a, b)) --parts;
    }
    if (parts != 1) return none;
    if (count == 1) return 0.0;
    // Connected: the reduced Laplacian is positive definite, its log-determinant the sum of the logs of
    // the Cholesky factor's diagonal, which stays finite for any count of trees.
    const Eigen::LLT<Eigen::MatrixXd> factor(laplacian.bottomRightCorner(count - 1, count - 1));
    if (factor.info() != Eigen::Success) return none;
    const Eigen::VectorXd diagonal = factor.matrixL().toDenseMatrix().diagonal();
    return 2.0 * diagonal.array().log10().sum();
}

std::string formatted(const char* format, double value) {
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// 10^power as %.1e writes it, also past the doubles: "1.3e+07", "3.2e+412".
std::string powertext(double power) {
    if (power < 300.0) return formatted("%.1e", std::pow(10.0, power));
    double exponent = std::floor(power);
    double mantissa = std::round(std::pow(10.0, power - exponent) * 10.0) / 10.0;
    if (mantissa >= 10.0) mantissa = 1.0, exponent += 1.0;
    return formatted("%.1f", mantissa) + formatted("e+%.0f", exponent);
}

std::string duration(double seconds) {
    if (seconds < 120.0) return formatted("%.0f seconds", seconds);
    if (seconds < 7200.0) return formatted("%.0f minutes", seconds / 60.0);
    return formatted("%.0f hours", seconds / 3600.0);
}

}  // namespace

double log10largesttreesum(const netlist& net) {
    // The labels used, numbered 0, 1, ...; the new nodes of the expansions follow.
    std::map<int, int> labels;
    for (const statement& s : net.statements)
        for (int label : s.labels) labels.emplace(label, 0);
    for (int label : net.port) labels.emplace(label, 0);
    graph g;
    for (auto& l : labels) l.second = g.nodes++;
    netlist numbered = net;
    for (statement& s : numbered.statements)
        for (int& label : s.labels) label = labels[label];
    for (const statement& s : numbered.statements) expand(s, g);
    // V holds no port edge, the W sums the edge of port 1 or 2, U both; a port
    // edge in the tree is contracted like a nullor.
    const std::pair<int, int> port1{labels[net.port[0]], labels[net.port[1]]};
    const std::pair<int, int> port2{labels[net.port[2]], labels[net.port[3]]};
    const std::vector<std::vector<std::pair<int, int>>> sums{{}, {port1}, {port2}, {port1, port2}};
    double largest = none;
    for (const auto& ports : sums) {
        std::vector<std::pair<int, int>> kept = g.nullors;
        kept.insert(kept.end(), ports.begin(), ports.end());
        largest = std::max(largest, log10spanningtrees(g, kept));
    }
    return largest;
}

double largesttreesum(const netlist& net) {
    const double power = log10largesttreesum(net);
    return power == none ? 0.0 : std::round(std::pow(10.0, power));  // a count: exact below 2^53 but for rounding
}

bool pastmemory(double log10terms, double physical) {
    return physical > 0.0 && log10terms + std::log10(bytesperterm) > std::log10(physical);
}

double physicalmemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0.0;
}

std::string termsnote(double log10terms, double physical) {
    const std::string memory =
        pastmemory(log10terms, physical) ? formatted(", more than the %.0f GB of this machine", physical / 1e9) : "";
    const std::string rest = "; split the circuit, or convert a smaller part of it";
    if (log10terms >= 300.0)  // past the doubles: hours and gigabytes by their powers of ten too
        return "about " + powertext(log10terms) + " terms in the largest function: quelorn would need about " +
               powertext(log10terms + std::log10(secondsperterm / 3600.0)) + " hours and " +
               powertext(log10terms + std::log10(bytesperterm / 1e9)) + " GB" + memory + rest;
    const double terms = std::pow(10.0, log10terms), gigabytes = terms * bytesperterm / 1e9;
    return formatted("about %.1e terms in the largest function: quelorn would need about ", terms) +
           duration(terms * secondsperterm) + formatted(gigabytes < 10.0 ? " and %.1f GB" : " and %.0f GB", gigabytes) +
           memory + rest;
}

}  // namespace quelornspice
