// quelorn-export --deck-values on a symbolic conversion of a transistor deck:
// the values of the mapping comments, through quelorn, against ngspice's AC
// analysis of the deck, and --set over one of them against ngspice's of the
// deck with that value changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <sstream>

#include "spice_process.h"

namespace {

using spicetest::outcome;
using spicetest::run;
using spicetest::scratchfolder;

const std::string circuits = CIRCUITS_DIR;

struct point {
    double frequency;
    std::complex<double> value;
};

// The deck up to its .end, each line through edit, and a control block that
// writes the AC response of vector with 15 digits.
std::vector<point> ngspice(const std::string& fixture, const std::string& vector, const std::string& band,
                           const std::function<std::string(const std::string&)>& edit, const scratchfolder& tmp) {
    std::istringstream lines(spicetest::readtext(fixture));
    std::string deck, line;
    while (std::getline(lines, line) && line != ".end") deck += edit(line) + "\n";
    const std::string data = tmp.path + "/ac.txt";
    deck += ".control\noption numdgt=15\nac " + band + "\nwrdata " + data + " " + vector + "\nquit\n.endc\n.end\n";
    const outcome o = run({spicetest::findprogram("ngspice"), "-b", tmp.file("oracle.cir", deck)}, "", circuits, tmp.path);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    std::vector<point> rows;
    std::istringstream text(spicetest::readtext(data));
    for (double f, re, im; text >> f >> re >> im;) rows.push_back({f, {re, im}});
    return rows;
}

// The sweep's CSV: netlist,function,frequency,real,imag,magnitude_db,phase_deg.
std::vector<point> readsweep(const std::string& csv) {
    std::vector<point> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        if (cells.size() < 5) continue;
        rows.push_back({std::strtod(cells[2].c_str(), nullptr),
                        {std::strtod(cells[3].c_str(), nullptr), std::strtod(cells[4].c_str(), nullptr)}});
    }
    return rows;
}

void compare(const std::vector<point>& ours, const std::vector<point>& theirs, const std::string& what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    ASSERT_GE(ours.size(), 30u) << what;
    for (std::size_t k = 0; k < ours.size(); ++k) {
        EXPECT_NEAR(ours[k].frequency, theirs[k].frequency, 1e-9 * theirs[k].frequency) << what;
        EXPECT_LE(std::abs(ours[k].value - theirs[k].value), 1e-9 * std::abs(theirs[k].value))
            << what << " at " << theirs[k].frequency << " Hz: " << ours[k].value << " against " << theirs[k].value;
    }
}

TEST(deckvalues, symbolic_transistor_stage_with_the_decks_values_equals_ngspice) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    const std::string fixture = circuits + "/devices/ce_stage.cir";
    const outcome converted = run({QUELORN_SPICE_BINARY, fixture}, "", "", tmp.path);
    ASSERT_EQ(converted.status, 0) << converted.err;
    ASSERT_EQ(converted.out.find(" v "), std::string::npos) << "a value in the symbolic netlist";
    const std::string output = tmp.file("ce.out", run({QUELORN_BINARY}, tmp.file("ce.net", converted.out), "", tmp.path).out);
    auto exportsweep = [&](std::vector<std::string> args) {
        args.insert(args.begin(), QUELORN_EXPORT_BINARY);
        return run(args, output, "", tmp.path);
    };

    // Without the values every symbol is missing.
    const outcome bare = exportsweep({"--sweep", "10:1e9:4"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.err.find("gm_q1"), std::string::npos) << bare.err;

    const auto same = [](const std::string& line) { return line; };
    const outcome valued = exportsweep({"--deck-values", "--sweep", "10:1e9:4"});
    ASSERT_EQ(valued.status, 0) << valued.err;
    EXPECT_EQ(valued.err, "");
    compare(readsweep(valued.out), ngspice(fixture, "v(c)", "dec 4 10 1e9", same, tmp), "the deck's values");

    // The emitter's bypass capacitor carries no DC: the operating point, and
    // so every transistor value, stays.
    const outcome changed = exportsweep({"--deck-values", "--set", "ce=1u", "--sweep", "10:1e9:4"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    const auto onemicro = [](const std::string& line) { return line.rfind("CE ", 0) == 0 ? "CE e 0 1u" : line; };
    const std::vector<point> theirs = ngspice(fixture, "v(c)", "dec 4 10 1e9", onemicro, tmp);
    compare(readsweep(changed.out), theirs, "--set ce=1u over the deck's 10u");
    // The smaller bypass takes much of the mid-band gain: the set value was taken.
    const std::vector<point> before = readsweep(valued.out);
    double apart = 0.0;
    for (std::size_t k = 0; k < theirs.size() && k < before.size(); ++k)
        apart = std::max(apart, std::abs(theirs[k].value - before[k].value) / std::abs(before[k].value));
    EXPECT_GT(apart, 0.3);
}

}  // namespace
