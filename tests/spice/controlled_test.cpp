// quelorn-spice: POLY sources and switches. The order of a polynomial's
// products; a POLY of degree one converted without ngspice, one of higher
// degree needing it; the state of each switch against ngspice's own
// operating point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "expressions/spice_poly.h"
#include "spice_process.h"

namespace {

using spicetest::outcome;
using spicetest::run;
using spicetest::scratchfolder;

// The exponents of the coefficients p1, p2 ... of POLY(3), as SPICE orders them.
TEST(poly, products_in_spice_order) {
    const std::vector<std::vector<unsigned long>> expected = {
        {1, 0, 0}, {0, 1, 0}, {0, 0, 1},                                          // x1 x2 x3
        {2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2},       // degree 2
        {3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {1, 1, 1}, {1, 0, 2},       // degree 3
        {0, 3, 0}, {0, 2, 1}, {0, 1, 2}, {0, 0, 3}, {4, 0, 0}};
    std::vector<unsigned long> e{1, 0, 0};
    for (std::size_t k = 0; k < expected.size(); ++k, spice::nextproduct(e)) EXPECT_EQ(e, expected[k]) << "p" << k + 1;
    std::vector<unsigned long> one{1};
    for (unsigned long degree = 1; degree < 5; ++degree, spice::nextproduct(one)) EXPECT_EQ(one[0], degree);
}

TEST(poly, partial_derivatives) {
    // 1 + 2a + 3b + 4a^2 + 5ab + 6b^2 + 7a^3 at a = 2, b = -1.
    const std::vector<double> p{1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> d = spice::partials(p, {2.0, -1.0});
    EXPECT_DOUBLE_EQ(d[0], 2 + 8 * 2 + 5 * -1 + 21 * 4);
    EXPECT_DOUBLE_EQ(d[1], 3 + 5 * 2 + 12 * -1);
    EXPECT_TRUE(spice::islinear({0, 1, 2, 0, 0}, 2));
    EXPECT_FALSE(spice::islinear({0, 1, 2, 0, 1e-30}, 2));
    // A constant alone has no slope; a power past what a double holds has no finite one.
    EXPECT_EQ(spice::partials({5}, {1.0}), std::vector<double>{0.0});
    std::vector<double> huge(2000, 0.0);
    huge.back() = 1.0;
    EXPECT_FALSE(std::isfinite(spice::partials(huge, {10.0})[0]));
}

// A POLY of degree one is its linear coefficients: no operating point, no
// ngspice; one of degree two needs it.
TEST(poly, degree_one_needs_no_ngspice) {
    scratchfolder tmp;
    const std::string deck = "t\nV1 in 0 AC 1\nR1 in a 1k\nVS a b 0\nR2 b 0 1k\n"
                             "E1 e 0 POLY(2) (a,0) (b,0) 0.5 2 -1\nH1 h e POLY(1) VS 7 100\nR3 h 0 1k\n.print ac v(h)\n";
    const std::string path = tmp.file("deck.cir", deck);
    const outcome o = run({"/usr/bin/env", "PATH=" + tmp.path, QUELORN_SPICE_BINARY, path}, "", "", tmp.path);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("{E1#1 -> u1_1 = 2 from v(a,0) in POLY(2) (a,0) (b,0) 0.5 2 -1}"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("{H1 -> rm1 = 100 from i(vs) in POLY(1) VS 7 100}"), std::string::npos) << o.out;
    std::string square = deck;
    square.replace(square.find("0.5 2 -1"), 8, "0.5 2 -1 1");
    const outcome needs = run({"/usr/bin/env", "PATH=" + tmp.path, QUELORN_SPICE_BINARY, tmp.file("deck.cir", square)},
                              "", "", tmp.path);
    EXPECT_EQ(needs.status, 1);
    EXPECT_NE(needs.err.find("ngspice is not on PATH"), std::string::npos) << needs.err;
}

struct switchcase {
    const char* model;    // the .model line's parameters
    const char* control;  // the controlling value: volts for S, amperes for W
    const char* keyword;  // on, off or nothing after the model
    bool current;         // W, sensing the current of VC through a 1 ohm resistor
};

// Whether the switch conducts at ngspice's operating point: 1 V across 1k in
// series with it, ron 100 and roff 1meg, tells.
bool ngspiceon(const std::string& deck, const scratchfolder& tmp) {
    const std::string path = tmp.file("op.cir", deck + ".control\nop\nprint v(a)\n.endc\n.end\n");
    const outcome o = run({spicetest::findprogram("ngspice"), "-b", path}, "", "", tmp.path);
    const std::size_t at = o.out.find("v(a) = ");
    EXPECT_NE(at, std::string::npos) << o.out << o.err;
    return at != std::string::npos && std::strtod(o.out.c_str() + at + 7, nullptr) < 0.5;
}

// Every side of the threshold and the hysteresis band, with and without the
// initial state, of both kinds: the state written is the one ngspice's
// operating point leaves the switch in.
TEST(switches, state_is_ngspice_operating_point_state) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    const switchcase cases[] = {
        {"vt=1 vh=0.5", "2", "", false},    {"vt=1 vh=0.5", "0", "on", false},  {"vt=1 vh=0.5", "1.2", "", false},
        {"vt=1 vh=0.5", "1.2", "on", false}, {"vt=1 vh=0.5", "0.8", "off", false}, {"vt=1 vh=-0.5", "1.2", "off", false},
        {"vt=1 vh=-0.5", "0.4", "on", false}, {"vt=1", "1", "off", false},        {"vt=1", "0.999", "", false},
        {"it=1m ih=0.2m", "1.1m", "", true}, {"it=1m ih=0.2m", "1.1m", "on", true}, {"it=1m ih=0.2m", "-5m", "on", true},
        {"", "0.1", "", false},
    };
    for (const switchcase& c : cases) {
        scratchfolder tmp;
        const std::string what = std::string(c.model) + " at " + c.control + " " + c.keyword;
        std::ostringstream deck;
        deck << "t\nV1 in 0 DC 1 AC 1\nR1 in a 1k\n";
        if (c.current) deck << "VC c 0 DC " << c.control << "\nRC c 0 1\nW1 a 0 VC smod " << c.keyword << "\n";
        else deck << "VC c 0 DC " << c.control << "\nS1 a 0 c 0 smod " << c.keyword << "\n";
        deck << ".model smod " << (c.current ? "csw" : "sw") << " " << c.model << " ron=100 roff=1meg\n.print ac v(a)\n";
        const outcome o = run({QUELORN_SPICE_BINARY, tmp.file("deck.cir", deck.str())}, "", "", tmp.path);
        ASSERT_EQ(o.status, 0) << what << ": " << o.err;
        const bool on = o.out.find(" = 100 from ron of smod, on at ") != std::string::npos;
        EXPECT_TRUE(on || o.out.find(" = 1e+06 from roff of smod, off at ") != std::string::npos) << what << o.out;
        EXPECT_EQ(on, ngspiceon(deck.str(), tmp)) << what;
        EXPECT_EQ(on, o.err.find("is on at the operating point and is written as ron = 100") != std::string::npos)
            << what << ": " << o.err;
    }
}

}  // namespace
