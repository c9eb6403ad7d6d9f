// The parts of a BSIM card outside the intrinsic matrices, against ngspice's
// setup and temperature code worked by hand: the settings that put a device
// out of reach, the sheet resistance's series conductances, the gate electrode.
#include <gtest/gtest.h>

#include <sstream>

#include "devices/spice_bsim_parasitics.h"

namespace {

using spice::bsimcard;

bsimcard card(const std::string& model, const std::string& line, bool bsim4) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return {model, words, bsim4};
}

struct reachcase {
    const char* model;
    const char* line;
    bool bsim4;
    const char* cause;  // a part of the sentence; "" : in reach
};

const reachcase reachcases[] = {
    {".model n4 nmos (level=54 acnqsmod=1)", "m1 d g s b n4", true, "(acnqsmod=1)"},
    {".model n4 nmos (level=54 acnqsmod=1)", "m1 d g s b n4 acnqsmod=0", true, ""},  // the line's own counts
    {".model n4 nmos (level=54)", "m1 d g s b n4 trnqsmod=1", true, "(trnqsmod=1)"},
    {".model n3 nmos (level=49 nqsmod=1)", "m1 d g s b n3", false, "(nqsmod=1)"},
    {".model n4 nmos (level=54 rdsmod = 1)", "m1 d g s b n4", true, "(rdsmod=1) depend on the bias"},
    {".model n4 nmos (level=54 rsh=20 rgeomod=1)", "m1 d g s b n4 nrd=2", true, "(rgeomod=1)"},
    {".model n4 nmos (level=54 rsh=20 rgeomod=1)", "m1 d g s b n4 nrd=2 nrs=2", true, ""},
    {".model n4 nmos (level=54 rgeomod=1)", "m1 d g s b n4", true, ""},  // no sheet resistance, no resistors
    {".model n3 nmos (level=49 acm=3 rs=5)", "m1 d g s b n3", false, "(acm=3)"},
    {".model n3 nmos (level=49 acm=2)", "m1 d g s b n3", false, ""},
    // PTM's cards: rsh with rdsmod=0 and no squares on the line.
    {".model nmos nmos (level=54 rdsmod=0 rgatemod=1 igcmod=1 igbmod=1 rbodymod=1 rsh=5)", "m1 d g s b nmos w=1u",
     true, ""},
};

TEST(bsimparasitics, out_of_reach_names_the_setting_found) {
    for (const reachcase& c : reachcases) {
        const std::string cause = spice::bsimoutofreach(card(c.model, c.line, c.bsim4));
        if (std::string(c.cause).empty())
            EXPECT_EQ(cause, "") << c.model << " / " << c.line;
        else
            EXPECT_NE(cause.find(c.cause), std::string::npos) << c.model << " / " << c.line << ": " << cause;
    }
}

struct seriescase {
    const char* model;
    const char* line;
    bool bsim4;
    double nrd, nrs, m;  // as ngspice reports them
    double drain, source;
};

const seriescase seriescases[] = {
    // BSIM3 takes one square where the line gives none.
    {".model n3 nmos (level=49 rsh=6.8)", "m1 d g s b n3", false, 1, 1, 1, 1 / 6.8, 1 / 6.8},
    {".model n3 nmos (level=49 rsh=6.8)", "m1 d g s b n3 nrd=3 nrs=0.5 m=2", false, 3, 0.5, 2, 2 / 20.4, 2 / 3.4},
    {".model n3 nmos (level=49 rsh=10)", "m1 d g s b n3 nrd=0", false, 0, 1, 1, 0, 0.1},
    {".model n3 nmos (level=49)", "m1 d g s b n3", false, 1, 1, 1, 0, 0},
    {".model n3 nmos (level=49 rsh=-10)", "m1 d g s b n3 nrd=-1", false, -1, 1, 1, 0, 0},
    // BSIM4 only where the line gives the squares.
    {".model n4 nmos (level=54 rsh=5)", "m1 d g s b n4", true, 1, 1, 1, 0, 0},
    {".model n4 nmos (level=54 rsh=5)", "m1 d g s b n4 nrd=2", true, 2, 1, 1, 0.1, 0},
};

TEST(bsimparasitics, series_conductances_as_ngspice_sets_them_up) {
    for (const seriescase& c : seriescases) {
        const spice::bsimseries g = spice::bsimseriesconductances(card(c.model, c.line, c.bsim4), c.nrd, c.nrs, c.m);
        EXPECT_DOUBLE_EQ(g.drain, c.drain) << c.model << " / " << c.line;
        EXPECT_DOUBLE_EQ(g.source, c.source) << c.model << " / " << c.line;
    }
}

TEST(bsimparasitics, gate_electrode_from_rshg_contacts_and_drawn_size) {
    // rshg (xgw + weffcj/3/ngcon) / (ngcon nf (l + xl - xgl)), weffcj = w/nf + xw - 2 dwj.
    const bsimcard plain = card(".model n4 nmos (level=54 rshg=200)", "m1 d g s b n4", true);
    EXPECT_DOUBLE_EQ(spice::bsim4gateconductance(plain, 0.18e-6, 2e-6, 1, 0, 1, 1), 1 / (200 * (2e-6 / 3) / 0.18e-6));
    const bsimcard ptm = card(".model nmos nmos (level=54 xl=-20e-9 rshg=0.4 ngcon=1 xgw=0 xgl=0)", "m1 d g s b nmos",
                              true);
    EXPECT_NEAR(spice::bsim4gateconductance(ptm, 90e-9, 2e-6, 1, 0, 1, 1), 0.2625, 1e-15);
    // dwj defaults to dwc, and that to wint; two fingers halve the width and double the contacts' count.
    const bsimcard offset = card(".model n4 nmos (level=54 rshg=10 wint=0.1u)", "m1 d g s b n4", true);
    const double r = 10 * (0.5e-6 + (2e-6 / 2 - 0.2e-6) / 3 / 2) / (2 * 2 * 1e-6);
    EXPECT_DOUBLE_EQ(spice::bsim4gateconductance(offset, 1e-6, 2e-6, 2, 0.5e-6, 2, 3), 3 / r);
    // No resistance at all is 1 kS.
    const bsimcard none = card(".model n4 nmos (level=54 rshg=0)", "m1 d g s b n4", true);
    EXPECT_DOUBLE_EQ(spice::bsim4gateconductance(none, 1e-6, 1e-6, 1, 0, 1, 2), 2e3);
}

// ngspice lists a card as written: its numbers keep their scale suffixes.
TEST(bsimparasitics, card_numbers_with_scale_suffixes) {
    const std::string model = ".model n4 nmos (level=54 gbmin=10p xl = -20n wint=5e-009,rshg=0.4)";
    EXPECT_DOUBLE_EQ(spice::modelsetting(model, "gbmin", 1), 10e-12);
    EXPECT_DOUBLE_EQ(spice::modelsetting(model, "xl", 1), -20e-9);
    EXPECT_DOUBLE_EQ(spice::modelsetting(model, "wint", 1), 5e-9);
    EXPECT_DOUBLE_EQ(spice::modelsetting(model, "rshg", 1), 0.4);
    EXPECT_DOUBLE_EQ(spice::modelsetting(model, "l", 7), 7);  // no key that only ends in it
    EXPECT_DOUBLE_EQ(spice::bsimsetting(card(model, "m1 d g s b n4 gbmin=2p", true), "gbmin", 1), 2e-12);
}

TEST(bsimparasitics, node_voltages_only_for_plain_names) {
    EXPECT_EQ(spice::bsimnodevoltage("out"), "v(out)");
    EXPECT_EQ(spice::bsimnodevoltage("x1.n3"), "v(x1.n3)");
    for (const char* node : {"0", "gnd", "", "a-b", "n$1", "v(x)", "a b"}) EXPECT_EQ(spice::bsimnodevoltage(node), "") << node;
}

}  // namespace
