// The tree engines against each other: the generator against its plain
// reference, trace for trace, and output for output under bit 64 alone; the
// common-tree engine, which works the signs out on the way, against the
// reference, whose trees take the walks, output for output; on every golden
// case and on seeded random networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "harness.h"
#include "input/network_tables.h"
#include "input/parser.h"
#include "input/readers.h"
#include "input/streams.h"
#include "reference_nexttree.h"
#include "trees/nexttree.h"
#include "trees/product.h"

namespace {

// Runs every netlist of input like the program does, with extra trace bits set
// after parsing; the banner and the elapsed time are left out.
std::string runwith(const std::string& input, int extrabits, void (*generator)(), bool engine) {
    treegenerator = generator;
    commontree_engine = engine;
    std::string output = withinput(input, [&] {
        while (readnetlist() == 0) {
            testbits |= extrabits;
            analyze();
        }
    });
    treegenerator = nexttree;
    commontree_engine = true;
    return output;
}

std::string goldeninput(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::string s = text.str();
    std::size_t pos = 0;
    while (pos < s.size() && s[pos] == '#') {
        std::size_t eol = s.find('\n', pos);
        pos = eol == std::string::npos ? s.size() : eol + 1;
    }
    return s.substr(pos);
}

std::vector<std::filesystem::path> goldencases() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(GOLDEN_DIR))
        if (entry.path().extension() == ".net") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A connected random netlist of every element kind, some names shared. Small:
// the plain reference explores every dead branch.
std::string randomnetlist(std::mt19937& random) {
    const char* kinds[] = {"r", "l", "c", "g", "y", "z", "gm", "gy", "o", "u", "b", "rm", "m"};
    const int terminals[] = {2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4};
    int labels = 3 + random() % 3;
    std::string text;
    for (int n = 1; n < labels; ++n)  // a spanning path keeps every label connected
        text += "r" + std::to_string(random() % 3) + " " + std::to_string(n - 1) + " " + std::to_string(n) + "\n";
    int elements = 2 + random() % 4;
    bool mutual = false;
    for (int k = 0; k < elements; ++k) {
        int kind = random() % 13;
        if (kind == 12 && mutual) kind = random() % 12;  // one m at most: it brings 6 nodes
        mutual = mutual || kind == 12;
        text += std::string(kinds[kind]) + std::to_string(random() % 3);
        for (int t = 0; t < terminals[kind]; ++t) text += " " + std::to_string(random() % labels);
        text += "\n";
    }
    text += "f";
    for (int t = 0; t < 4; ++t) text += " " + std::to_string(random() % labels);
    return text + "\nn " + std::to_string(random() % 3) + "\nend\n";
}

TEST(engines, generator_matches_the_reference_on_golden_cases) {
    for (const auto& path : goldencases()) {
        if (path.stem() == "store_growth") continue;  // 16807 trees traced: slow, and K4 shows the same
        std::string input = goldeninput(path);
        EXPECT_EQ(maskvarying(runwith(input, 2 | 8, nexttree, false)),
                  maskvarying(runwith(input, 2 | 8, reference::nexttree, false)))
            << path.stem();
    }
}

TEST(engines, signs_on_the_way_match_the_walks_on_golden_cases) {
    for (const auto& path : goldencases()) {
        std::string input = goldeninput(path);
        std::string walked = maskvarying(runwith(input, 0, reference::nexttree, false));
        EXPECT_EQ(maskvarying(runwith(input, 0, nexttree, true)), walked) << path.stem();
        EXPECT_EQ(maskvarying(runwith(input, 64, nexttree, false)),
                  maskvarying(runwith(input, 64, reference::nexttree, false)))
            << path.stem();
    }
}

TEST(engines, all_three_agree_on_random_networks) {
    std::mt19937 random(20261221);
    for (int i = 0; i < 200; ++i) {
        std::string input = randomnetlist(random);
        std::string traced = runwith(input, 2 | 8 | 64, nexttree, false);
        ASSERT_EQ(traced, runwith(input, 2 | 8 | 64, reference::nexttree, false)) << input;
        ASSERT_EQ(runwith(input, 0, nexttree, true), runwith(input, 0, reference::nexttree, false)) << input;
        ASSERT_EQ(runwith(input, 64, nexttree, false), runwith(input, 64, reference::nexttree, false)) << input;
    }
}

}  // namespace
