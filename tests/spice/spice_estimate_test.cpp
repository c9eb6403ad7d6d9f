// The estimate of the terms of the largest tree sum against quelorn's own
// count of common trees (t 64), on the benchmark netlists, ladders and grids
// and the converted fixtures; and the note and refusal it leads to.
#include <gtest/gtest.h>

#include <cmath>

#include <map>
#include <regex>
#include <sstream>

#include "writing/quelorn_writer.h"
#include "writing/spice_estimate.h"
#include "spice_process.h"

namespace {

using quelornspice::netlist;
using spicetest::outcome;
using spicetest::scratchfolder;

// A quelorn netlist's text, as simple as the converter and the benchmarks write it, as plain values.
netlist readnetlist(const std::string& text) {
    netlist net;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // A line without a brace is kept whole, since find then gives npos.
        line = line.substr(0, line.find('{'));
        std::istringstream words(line);
        std::string word;
        // Lines of p, end and t leave no trace, so net.functions stays empty here: the estimate
        // sees only elements and ports, while quelorn gets the functions from the text itself.
        if (!(words >> word) || word == "p" || word == "end" || word == "t") continue;
        std::vector<int> labels;
        // Labels end at the word v, and what follows it is dropped. Any other word must be a
        // number, or std::stoi throws.
        for (std::string w; words >> w && w != "v";) labels.push_back(std::stoi(w));
        if (word == "f") {
            for (std::size_t k = 0; k < 4 && k < labels.size(); ++k) net.port[k] = labels[k];
        } else {
            // The labels are kept in number and order, as passive() tells the kinds of element
            // apart by their count: r1 1 2 gives two, gm1 3 0 2 0 gives four.
            net.statements.push_back({word, labels, false, 0.0});
        }
    }
    return net;
}

// The names in denominators are keys into common, so that the count of a function's denominator
// can be looked up after the run.
struct treecounts {
    std::map<std::string, double> common;  // per tree sum: quelorn's qualified common trees
    std::vector<std::string> denominators;
};

// quelorn's run of the netlist with t 64: each tree sum's count, and the denominators of the functions.
treecounts quelorncounts(std::string text, const scratchfolder& tmp) {
    // The last "end" is the closing line; t 64 has to stand before it. A text without one makes
    // insert throw std::out_of_range.
    const std::size_t end = text.rfind("end");
    text.insert(end, "t 64\n");
    // The exit status is not looked at here: a run that prints no counts leaves both members
    // empty, which expectbound turns into a failure.
    const outcome o = spicetest::run({QUELORN_BINARY}, tmp.file("counted.net", text), "", tmp.path);
    treecounts counts;
    // The anchor at the end keeps this pattern off the ratio lines, which go on with " / " after
    // the first bracket; of those only the name behind the slash is captured.
    const std::regex sum(R"(^Topological formula: \((\w+), \d-trees\) *$)");
    const std::regex ratio(R"(^Topological formula: [ -]\(\w+, \d-trees\) / \((\w+), \d-trees\))");
    const std::regex common(R"(^qualified common trees: *(\d+))");
    std::istringstream lines(o.out);
    std::string line, current;
    std::smatch m;
    // A count line does not name its sum: it belongs to the last sum line read, held in current. A
    // second count under the same name replaces the first.
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, sum)) current = m[1];
        else if (std::regex_search(line, m, common)) counts.common[current] = std::stod(m[1]);
        else if (std::regex_search(line, m, ratio)) counts.denominators.push_back(m[1]);
    }
    return counts;
}

bool passive(const netlist& net) {
    for (const auto& s : net.statements)
        if (s.labels.size() > 2) return false;
    return true;
}

// An upper bound of every tree sum quelorn forms, and for passive networks
// within a factor of 10 of the denominator's count.
void expectbound(const std::string& text, const std::string& what) {
    scratchfolder tmp;
    const netlist net = readnetlist(text);
    // One figure stands for the whole netlist, so it has to reach the largest of the sums,
    // whichever function that sum belongs to.
    const double estimate = quelornspice::largesttreesum(net);
    const treecounts counts = quelorncounts(text, tmp);
    // With nothing parsed the loops below would pass without checking anything. The assertion
    // leaves only this function, so a caller's loop goes on to its next netlist.
    ASSERT_FALSE(counts.common.empty() || counts.denominators.empty()) << what;
    for (const auto& c : counts.common) EXPECT_GE(estimate, c.second) << what << ": " << c.first;
    for (const std::string& d : counts.denominators) {
        ASSERT_TRUE(counts.common.count(d)) << what << ": " << d;
        // With a denominator count of 21, a passive network's estimate must lie from 21 to 210; an
        // active one is held to the lower limit alone.
        if (passive(net)) {
            EXPECT_LE(estimate, 10.0 * counts.common.at(d)) << what << ": " << d;
        }
    }
}

TEST(estimate, bounds_the_common_trees_of_the_benchmark_netlists) {
    for (const char* name : {"grid4.net", "rc11.net", "sallenkey5.net", "invlp15.net"})
        expectbound(spicetest::readtext(std::string(BENCH_NETS_DIR) + "/" + name), name);
}

netlist ladder(int sections, const std::string& function) {
    netlist net;
    for (int k = 1; k <= sections; ++k) {
        net.statements.push_back({"r" + std::to_string(k), {k, k + 1}, false, 0.0});
        net.statements.push_back({"c" + std::to_string(k), {k + 1, 0}, false, 0.0});
    }
    // Two sections give r1 1-2, c1 2-0, r2 2-3, c2 3-0 and the ports 1 0 and 3 0: the output is
    // the node after the last resistor.
    net.port = {1, 0, sections + 1, 0};
    net.functions = {function};
    return net;
}

// Rows x columns nodes 1..rows*columns, ports at opposite corners.
netlist grid(int rows, int columns, const std::string& function) {
    netlist net;
    // Numbering starts at 1, so no grid node is ground: in a 3x4 grid, node(2, 3) is 2*4 + 3 + 1 =
    // 12.
    auto node = [&](int i, int j) { return i * columns + j + 1; };
    int k = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            // Each node links only to its right and lower neighbour, so no resistor is made twice;
            // a 3x4 grid has 9 + 8 = 17.
            if (j + 1 < columns) net.statements.push_back({"r" + std::to_string(++k), {node(i, j), node(i, j + 1)}});
            if (i + 1 < rows) net.statements.push_back({"r" + std::to_string(++k), {node(i, j), node(i + 1, j)}});
        }
    // For 3x4 the ports are 1 12 and 4 9, one on each diagonal.
    net.port = {node(0, 0), node(rows - 1, columns - 1), node(0, columns - 1), node(rows - 1, 0)};
    net.functions = {function};
    return net;
}

TEST(estimate, bounds_the_common_trees_of_ladders_and_grids) {
    const struct {
        const char* what;
        netlist net;
    } cases[] = {
        {"ladder 1", ladder(1, "g21")},        {"ladder 2", ladder(2, "g21")},   {"ladder 5", ladder(5, "z21")},
        {"ladder 8", ladder(8, "y11")},        {"ladder 12", ladder(12, "g21")}, {"grid 2x2", grid(2, 2, "z11")},
        {"grid 2x5", grid(2, 5, "g21")},       {"grid 3x3", grid(3, 3, "z21")},  {"grid 3x4", grid(3, 4, "y21")},
        {"grid 4x4", grid(4, 4, "z11")},
    };
    // The netlist goes through its written form, so quelorn and the estimate both start from the
    // same text.
    for (const auto& c : cases) expectbound(quelornspice::writenetlist(c.net), c.what);
}

// Every expansion quelorn makes (u, o, b, rm, m, gm, gy) on converted decks and small netlists of its own.
TEST(estimate, bounds_the_common_trees_of_active_networks) {
    const struct {
        const char* file;
        std::vector<std::string> options;
    } decks[] = {
        {"coupled.cir", {}}, {"f_and_h.cir", {}}, {"sallen_key.cir", {}}, {"tow_thomas.cir", {"--opamp-gain", "1e6"}},
        {"syntax.cir", {}},  {"twin_t.cir", {}},
    };
    for (const auto& d : decks) {
        scratchfolder tmp;
        std::vector<std::string> argv{QUELORN_SPICE_BINARY};
        argv.insert(argv.end(), d.options.begin(), d.options.end());
        argv.push_back(std::string(CIRCUITS_DIR) + "/" + d.file);
        const outcome o = spicetest::run(argv, "", "", tmp.path);
        // The converter's output is the netlist under test, so a failed conversion ends the whole
        // test, the later decks included.
        ASSERT_EQ(o.status, 0) << o.err;
        expectbound(o.out, d.file);
    }
    // The four labels of gm1 make the network active, so only the upper bound is checked; two p
    // lines ask for two functions, each with its own denominator.
    expectbound("r1 1 2\nr2 2 0\ngm1 3 0 2 0\nr3 3 0\nc1 3 4\nr4 4 0\nf 1 0 4 0\np g21\np y11\nend\n", "gm");
    expectbound("r1 1 2\ngy1 2 0 3 0\nc1 3 0\nr2 3 4\nr3 4 0\nf 1 0 4 0\np g21\np z11\nend\n", "gy");
}

// Nullors contracted, an isolated port node, a port edge that would close a loop with a nullor.
TEST(estimate, trees_that_cannot_exist_count_nothing) {
    // Node 2 of port 2 touches no element, and r2 hangs between nodes 3 and 4 apart from the rest,
    // so no tree can reach every node.
    EXPECT_EQ(quelornspice::largesttreesum(readnetlist("r1 1 0\nr2 3 4\nf 1 0 2 0\nend\n")), 0.0);
    EXPECT_EQ(quelornspice::largesttreesum(readnetlist("o1 1 1 2 0\nr1 1 2\nf 1 0 2 0\nend\n")), 0.0);
    // The counterpart to the zeros: r1 alone joins the only two nodes, and the result must be
    // exactly 1.
    EXPECT_EQ(quelornspice::largesttreesum(readnetlist("r1 1 0\nf 1 0 1 0\nend\n")), 1.0);
}

// Rows x columns resistors between the input and ground: 4 x 5 about 1.3e7 terms, 5 x 5 about 1.7e9.
std::string griddeck(int rows, int columns) {
    std::string deck = "grid\nV1 n0_0 0 AC 1\n";
    int k = 0;
    auto node = [](int i, int j) { return "n" + std::to_string(i) + "_" + std::to_string(j); };
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            if (j + 1 < columns) deck += "R" + std::to_string(++k) + " " + node(i, j) + " " + node(i, j + 1) + " 1k\n";
            if (i + 1 < rows) deck += "R" + std::to_string(++k) + " " + node(i, j) + " " + node(i + 1, j) + " 1k\n";
        }
    // R0 is the grid's only resistor to ground. Its name cannot clash, as the others count from
    // R1.
    return deck + "R0 " + node(rows - 1, columns - 1) + " 0 1k\n.print ac v(" + node(rows - 1, columns - 1) + ")\n";
}

// 5.2e8 terms take about 37 GB: more than a machine of 24 GB holds, less than one of 64.
TEST(estimate, the_note_says_where_the_memory_needed_is_past_the_machines) {
    // The memory size is in bytes; at 0.0 the note must make no comparison and pastmemory must say
    // no.
    const struct {
        double physical;
        bool past;
        const char* note;
    } cases[] = {
        {24e9, true, "about 5.2e+08 terms in the largest function: quelorn would need about 4 minutes and 37 GB, "
                     "more than the 24 GB of this machine; split the circuit, or convert a smaller part of it"},
        {64e9, false, "about 5.2e+08 terms in the largest function: quelorn would need about 4 minutes and 37 GB; "
                      "split the circuit, or convert a smaller part of it"},
        {0.0, false, "about 5.2e+08 terms in the largest function: quelorn would need about 4 minutes and 37 GB; "
                     "split the circuit, or convert a smaller part of it"},
    };
    for (const auto& c : cases) {
        // Both functions take the decimal logarithm of the count, not the count. The figures
        // expected here fit about 72 bytes and half a microsecond a term: 5.2e8 * 72 is 37 GB.
        EXPECT_EQ(quelornspice::pastmemory(std::log10(5.2e8), c.physical), c.past) << c.physical;
        EXPECT_EQ(quelornspice::termsnote(std::log10(5.2e8), c.physical), c.note);
    }
}

// A count past the doubles is written by its power of ten, never as inf.
TEST(estimate, a_count_past_the_doubles_keeps_its_power_of_ten) {
    // 10^0.5 is 3.16, hence 3.2e+412; the hours and gigabytes, past the doubles too, need the same
    // treatment.
    EXPECT_EQ(quelornspice::termsnote(412.5),
              "about 3.2e+412 terms in the largest function: quelorn would need about 4.4e+402 hours and 2.3e+405 GB; "
              "split the circuit, or convert a smaller part of it");
    EXPECT_EQ(quelornspice::termsnote(std::log10(1.2e7)),
              "about 1.2e+07 terms in the largest function: quelorn would need about 6 seconds and 0.9 GB; "
              "split the circuit, or convert a smaller part of it");
    // 10^0.99999 rounds to 10.0 at one decimal, which has to carry into the exponent: 1.0e+300,
    // not 10.0e+299.
    EXPECT_EQ(quelornspice::termsnote(299.99999).substr(0, 20), "about 1.0e+300 terms");
    // The comparison with the machine's memory must also hold where the bytes needed fit no
    // double.
    EXPECT_EQ(quelornspice::termsnote(1000.0, 24e9),
              "about 1.0e+1000 terms in the largest function: quelorn would need about 1.4e+990 hours and 7.2e+992 GB, "
              "more than the 24 GB of this machine; split the circuit, or convert a smaller part of it");
}

TEST(estimate, a_note_past_1e7_terms_and_a_refusal_past_1e9_unless_forced) {
    // The clause on this machine's memory is optional, because the result depends on where the
    // test runs.
    const std::regex note(R"(^quelorn-spice: note: about \d\.\de\+\d+ terms in the largest function: quelorn would need )"
                          R"(about \d+ (seconds|minutes|hours) and [0-9.]+ GB(, more than the \d+ GB of this machine)?; [^\n]*\n$)");
    const struct {
        // The grids fall on either side of both limits: 4x4 stays silent, 4x5 gets the note, 5x5
        // is refused, and --force turns that refusal back into a note.
        int rows, columns;
        std::vector<std::string> options;
        int status;
        const char* message;  // a part of standard error; "" : nothing there
    } cases[] = {
        {4, 4, {}, 0, ""},
        {4, 5, {}, 0, "note: about 1.3e+07 terms"},
        {5, 5, {}, 1, ": about 1.7e+09 terms in the largest function"},
        {5, 5, {"--force"}, 0, "note: about 1.7e+09 terms"},
    };
    for (const auto& c : cases) {
        scratchfolder tmp;
        std::vector<std::string> argv{QUELORN_SPICE_BINARY};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const std::string deck = tmp.file("grid.cir", griddeck(c.rows, c.columns));
        argv.push_back(deck);
        const outcome o = spicetest::run(argv, "", "", tmp.path);
        EXPECT_EQ(o.status, c.status) << o.err;
        // A silent case stops here, since an empty stream could not match the note's pattern
        // below.
        if (*c.message == '\0') {
            EXPECT_EQ(o.err, "");
            continue;
        }
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // The first newline is also the last character, so the message is exactly one line.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
        if (c.status == 0) {
            EXPECT_TRUE(std::regex_search(o.err, note)) << o.err;
            // The end line shows that the netlist was written to its close, note or not.
            EXPECT_NE(o.out.find("\nend\n"), std::string::npos);
        } else {
            // A refusal names the deck where a note has the word note, and must point to the
            // option that lifts it.
            EXPECT_EQ(o.err.find("quelorn-spice: " + deck + ": about "), 0u) << o.err;
            EXPECT_NE(o.err.find("--force"), std::string::npos) << o.err;
            EXPECT_EQ(o.out, "");
        }
    }
}

}  // namespace
