// Tree sums against an independent algebraic reference. For a parsed netlist,
// every tree sum's store is evaluated at a random point and compared with the
// Binet-Cauchy form of the same sum, sum over common trees T of
// det(A_i,T) det(A_v,T) w(T), taken from the edge list the set-up left behind.
// The arithmetic is modulo the prime 2^61-1 in place of complex doubles: it is
// exact, so a single wrong sign or a missing tree shows without any tolerance,
// and at a random point two different polynomials of this degree agree with a
// probability below 1e-16.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analyze.h"
#include "analysis/edgelist.h"
#include "harness.h"
#include "input/network_tables.h"
#include "input/parser.h"
#include "input/readers.h"
#include "input/streams.h"
#include "trees/nexttree.h"
#include "trees/product.h"
#include "trees/treebuf.h"

namespace {

using u64 = std::uint64_t;
constexpr u64 prime = (u64{1} << 61) - 1;

u64 addmod(u64 a, u64 b) { return (a + b) % prime; }
u64 submod(u64 a, u64 b) { return (a + prime - b) % prime; }
u64 mulmod(u64 a, u64 b) { return static_cast<u64>(static_cast<unsigned __int128>(a) * b % prime); }
u64 powmod(u64 a, u64 e) {
    u64 r = 1;
    for (; e; e >>= 1, a = mulmod(a, a))
        if (e & 1) r = mulmod(r, a);
    return r;
}
u64 fromint(long long v) { return v >= 0 ? u64(v) % prime : submod(0, u64(-v) % prime); }

using modmatrix = std::vector<std::vector<u64>>;

u64 detmod(modmatrix a) {
    const std::size_t n = a.size();
    u64 det = 1;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        while (p < n && a[p][c] == 0) ++p;
        if (p == n) return 0;
        if (p != c) {
            std::swap(a[p], a[c]);
            det = submod(0, det);
        }
        det = mulmod(det, a[c][c]);
        const u64 inv = powmod(a[c][c], prime - 2);
        for (std::size_t r = c + 1; r < n; ++r) {
            if (a[r][c] == 0) continue;
            const u64 f = mulmod(a[r][c], inv);
            for (std::size_t k = c; k < n; ++k) a[r][k] = submod(a[r][k], mulmod(f, a[c][k]));
        }
    }
    return det;
}

// Fraction-free elimination: every intermediate is a minor, so tree counts stay exact.
long long detbareiss(std::vector<std::vector<__int128>> a) {
    const std::size_t n = a.size();
    if (n == 0) return 1;
    __int128 prev = 1;
    int sign = 1;
    for (std::size_t c = 0; c + 1 < n; ++c) {
        std::size_t p = c;
        while (p < n && a[p][c] == 0) ++p;
        if (p == n) return 0;
        if (p != c) {
            std::swap(a[p], a[c]);
            sign = -sign;
        }
        for (std::size_t r = c + 1; r < n; ++r) {
            for (std::size_t k = c + 1; k < n; ++k) a[r][k] = (a[r][k] * a[c][c] - a[r][c] * a[c][k]) / prev;
            a[r][c] = 0;
        }
        prev = a[c][c];
    }
    return static_cast<long long>(sign * a[n - 1][n - 1]);
}

int parse(const std::string& text) {
    int rc = 1;
    withinput(text, [&] { rc = readnetlist(); });
    return rc;
}

// The evaluation point: s and one weight per canonical name slot.
struct point {
    u64 s;
    std::array<u64, keywords> w;
};

point randompoint(std::mt19937_64& rng) {
    point x{};
    x.s = 2 + rng() % (prime - 2);
    for (u64& w : x.w) w = 2 + rng() % (prime - 2);
    return x;
}

u64 storevalue(const treebuf& store, const point& x) {
    u64 sum = 0;
    for (int p = 0; p < powercolumns; ++p)
        for (int k = 0; k < store.polycount[p]; ++k) {
            const termrow& row = store.termlist[store.at(k, p)];
            u64 term = mulmod(fromint(row.coefficient), powmod(x.s, p));
            for (int slot = 0; slot < keywords; ++slot) {
                int e = exponent(store, row, slot);
                if (e != 0) term = mulmod(term, powmod(x.w[slot], e));
            }
            sum = addmod(sum, term);
        }
    return sum;
}

bool forced(int e) { return (dmap[e] & 7) != 0; }

u64 edgeweight(int e, const point& x) {
    if (e == 1) return 1;
    const u64 symbol = dmap[e] == 0 ? x.w[dbranchmap[e]] : 1;
    return mulmod(symbol, powmod(x.s, dpowermap[e]));
}

// Rows are the nodes 1..minty_nodes-1: the port element's extra node is the reference.
int incidence(const edgetable& d1, const edgetable& d2, int e, int node) {
    return (d1[e] == node) - (d2[e] == node);
}

// The common trees must hold every forced edge. Giving the forced edges a common
// factor t, the wanted sum is the coefficient of t^k in det(A_i D A_v^T), which is
// (-1)^k times the bordered determinant [[A_iR D_R A_vR^T, A_iF D_F], [A_vF^T, 0]]:
// one determinant in place of 2^k inclusion-exclusion terms.
u64 referencevalue(const point& x) {
    const int n = minty_nodes - 1;
    std::vector<int> fixed;
    for (int e = 1; e <= edges; ++e)
        if (forced(e)) fixed.push_back(e);
    const int k = static_cast<int>(fixed.size());
    modmatrix m(n + k, std::vector<u64>(n + k, 0));
    for (int e = 1; e <= edges; ++e) {
        if (forced(e)) continue;
        const u64 w = edgeweight(e, x);
        for (int a = 1; a <= n; ++a) {
            const int ia = incidence(i_d1, i_d2, e, a);
            if (ia == 0) continue;
            for (int b = 1; b <= n; ++b) {
                const int vb = incidence(v_d1, v_d2, e, b);
                if (vb != 0) m[a - 1][b - 1] = addmod(m[a - 1][b - 1], mulmod(fromint(ia * vb), w));
            }
        }
    }
    for (int j = 0; j < k; ++j) {
        const int e = fixed[j];
        for (int a = 1; a <= n; ++a) {
            m[a - 1][n + j] = mulmod(fromint(incidence(i_d1, i_d2, e, a)), edgeweight(e, x));
            m[n + j][a - 1] = fromint(incidence(v_d1, v_d2, e, a));
        }
    }
    const u64 det = detmod(std::move(m));
    return k % 2 ? submod(0, det) : det;
}

// Matrix-tree count of the i-graph, every edge weight 1.
long long itreecount() {
    const int n = minty_nodes - 1;
    std::vector<std::vector<__int128>> lap(n, std::vector<__int128>(n, 0));
    for (int e = 1; e <= edges; ++e) {
        const int a = i_d1[e], b = i_d2[e];
        if (a == b) continue;
        if (a <= n) ++lap[a - 1][a - 1];
        if (b <= n) ++lap[b - 1][b - 1];
        if (a <= n && b <= n) {
            --lap[a - 1][b - 1];
            --lap[b - 1][a - 1];
        }
    }
    return detbareiss(std::move(lap));
}

struct treesum {
    u64 store = 0;
    u64 reference = 0;
    int rawtrees = 0;
    long long itrees = 0;
    int rows = 0;      // rows listed in the store
    int unitrows = 0;  // of those, rows with coefficient +1
};

// Computes tree sum topofun of the parsed netlist and measures it at x, with the
// common-tree engine or with the generator.
treesum runtreesum(int topofun, const point& x, bool engine) {
    treesum t;
    topofun_done[topofun] = 1;
    commontree_engine = engine;
    capture([&] { topoformula(passive_total, active_count, actual_nodes, topofun); });
    commontree_engine = true;
    EXPECT_EQ(topofun_done[topofun], 1) << "topofun " << topofun << ": the tree sum was abandoned";
    if (topofun_done[topofun] != 1) return t;
    const treebuf& store = treebufs[topofun];
    t.store = storevalue(store, x);
    for (int p = 0; p < powercolumns; ++p)
        for (int k = 0; k < store.polycount[p]; ++k) {
            ++t.rows;
            if (store.termlist[store.at(k, p)].coefficient == 1) ++t.unitrows;
        }
    freetreebuf(treebufs[topofun]);
    topofun_done[topofun] = 0;
    t.reference = referencevalue(x);
    t.rawtrees = rawtrees;
    t.itrees = itreecount();
    return t;
}

// Every tree sum of the netlist against its reference; the raw tree count too
// where the enumeration has nothing to force.
std::array<treesum, topofuncount> checknetlist(const std::string& text, bool nullorfree, const point& x) {
    SCOPED_TRACE("netlist:\n" + text);
    std::array<treesum, topofuncount> sums{};
    if (parse(text) != 0) {
        ADD_FAILURE() << "netlist refused";
        return sums;
    }
    for (int topofun = 0; topofun < topofuncount; ++topofun) {
        sums[topofun] = runtreesum(topofun, x, false);
        const treesum& t = sums[topofun];
        EXPECT_EQ(t.store, t.reference) << "topofun " << topofun << ", generator";
        if (topofun == 0 && nullorfree) {
            EXPECT_EQ(t.rawtrees, t.itrees) << "topofun 0: raw i-trees against the matrix-tree count";
        }
        EXPECT_EQ(runtreesum(topofun, x, true).store, t.reference) << "topofun " << topofun << ", common trees";
    }
    return sums;
}

// Element statements: prefix, terminals, nodes the expansion generates and active
// edges it adds. The kinds that bring nullors come last.
struct elementkind {
    const char* prefix;
    int terminals;
    int generated;
    int actives;
};

const elementkind kinds[] = {
    {"r", 2, 0, 0}, {"l", 2, 0, 0},  {"c", 2, 0, 0},  {"g", 2, 0, 0}, {"y", 2, 0, 0},
    {"z", 2, 0, 0}, {"gm", 4, 0, 1}, {"gy", 4, 0, 2}, {"o", 4, 0, 1}, {"u", 4, 1, 2},
    {"b", 4, 1, 2}, {"rm", 4, 2, 3}, {"m", 4, 6, 6},
};
constexpr int nullorfreekinds = 8;
constexpr int kindcount = sizeof kinds / sizeof kinds[0];

// Within the parser's limits: with at most 6 labels, 33 nodes before the end
// statement adds the port element's node, and 29 active edges.
constexpr int generatedbudget = 27;
constexpr int activebudget = 29;

struct unionfind {
    std::vector<int> parent;
    explicit unionfind(int n) : parent(n) {
        for (int i = 0; i < n; ++i) parent[i] = i;
    }
    int find(int i) { return parent[i] == i ? i : parent[i] = find(parent[i]); }
    void join(int a, int b) { parent[find(a)] = find(b); }
};

// 3 to 6 labels, 3 to 8 elements with names drawn from a few per kind (so texts
// repeat), resistors added until the graph is connected with every two-port read
// as two one-ports, a port statement somewhere in between, and end.
std::string randomnetlist(std::mt19937_64& rng, bool nullors) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<u64>(n)); };
    std::vector<int> labels;
    const int labelcount = 3 + pick(4);
    while (static_cast<int>(labels.size()) < labelcount) {
        int label = pick(8) == 0 ? 900 + pick(100) : pick(20);
        bool seen = false;
        for (int l : labels) seen = seen || l == label;
        if (!seen) labels.push_back(label);
    }
    unionfind joined(labelcount);
    std::vector<std::string> lines;
    int generated = 0, actives = 0;
    const int elements = 3 + pick(6);
    for (int i = 0; i < elements; ++i) {
        const elementkind* k = &kinds[pick(nullors ? kindcount : nullorfreekinds)];
        if (generated + k->generated > generatedbudget || actives + k->actives > activebudget) k = &kinds[0];
        generated += k->generated;
        actives += k->actives;
        std::string name = k->prefix + std::to_string(1 + pick(3));
        if (k->prefix == std::string("o") && pick(3) == 0) name = "o";  // the generated nullors' own text
        int t[4];
        for (int j = 0; j < k->terminals; j += 2) {
            t[j] = pick(labelcount);
            // A port of an element shorted on itself now and then; mostly a real pair.
            t[j + 1] = pick(8) == 0 ? t[j] : (t[j] + 1 + pick(labelcount - 1)) % labelcount;
        }
        std::string line = name;
        for (int j = 0; j < k->terminals; ++j) line += " " + std::to_string(labels[t[j]]);
        lines.push_back(line);
        joined.join(t[0], t[1]);
        if (k->terminals == 4) joined.join(t[2], t[3]);
    }
    // Without a passive background most random nullor circuits are degenerate and
    // every tree sum comes out empty; half the netlists get a resistor per node.
    const bool background = pick(2) == 0;
    for (int j = 1; j < labelcount; ++j)
        if (background || joined.find(j) != joined.find(0)) {
            const int other = pick(j);
            lines.push_back("r" + std::to_string(1 + pick(3)) + " " + std::to_string(labels[other]) + " " +
                            std::to_string(labels[j]));
            joined.join(other, j);
        }
    int port[4];
    for (int j = 0; j < 4; j += 2) {
        port[j] = pick(labelcount);
        port[j + 1] = pick(8) == 0 ? port[j] : (port[j] + 1 + pick(labelcount - 1)) % labelcount;
    }
    if (pick(3) == 0) port[3] = port[1];  // a common terminal, as with a grounded two-port
    std::string f = "f";
    for (int p : port) f += " " + std::to_string(labels[p]);
    lines.insert(lines.begin() + pick(static_cast<int>(lines.size()) + 1), f);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text + "end\n";
}

// Every tree sum advances the run's counters; other tests print them and expect
// the values of a fresh run.
class TreeSumProperty : public ::testing::Test {
protected:
    int savedserial = 0;
    int savednetlist = 0;
    void SetUp() override {
        savedserial = formula_serial;
        savednetlist = netlist_number;
    }
    void TearDown() override {
        formula_serial = savedserial;
        netlist_number = savednetlist;
        testbits = 0;
    }
};

TEST_F(TreeSumProperty, RandomNetlistsMatchTheBinetCauchyReference) {
    constexpr int netlists = 1000;
    for (int seed = 1; seed <= netlists; ++seed) {
        std::mt19937_64 rng(seed);
        const bool nullors = seed % 3 != 0;
        const std::string text = randomnetlist(rng, nullors);
        SCOPED_TRACE("seed " + std::to_string(seed));
        checknetlist(text, !nullors, randompoint(rng));
    }
}

// Small networks whose tree counts are known by hand. The port of K4 lies across
// the edge 1-2, so the 2-trees separating 1 from 2 are the 8 trees through 1-2.
const char* const triangle = "r1 1 2\nr2 2 3\nr3 3 1\nf 1 2 1 2\nend\n";
const char* const k4 = "r1 1 2\nr2 1 3\nr3 1 4\nr4 2 3\nr5 2 4\nr6 3 4\nf 1 2 1 2\nend\n";

struct handcase {
    const char* text;
    int topofun;
    int rawtrees;
    int unitrows;  // rows, every one with coefficient +1: passive trees keep their sign
};

const handcase handcases[] = {
    {triangle, 0, 3, 3},
    {triangle, 2, 2, 2},
    {k4, 0, 16, 16},
    {k4, 2, 8, 8},
};

TEST_F(TreeSumProperty, HandCountedNetworks) {
    std::mt19937_64 rng(7);
    for (const handcase& c : handcases) {
        const auto sums = checknetlist(c.text, true, randompoint(rng));
        const treesum& t = sums[c.topofun];
        SCOPED_TRACE(std::string("topofun ") + std::to_string(c.topofun) + ", netlist:\n" + c.text);
        EXPECT_EQ(t.rawtrees, c.rawtrees);
        EXPECT_EQ(t.rows, c.unitrows);
        EXPECT_EQ(t.unitrows, c.unitrows);
    }
}

}  // namespace
