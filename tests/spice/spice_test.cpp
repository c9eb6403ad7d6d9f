// quelorn-spice: each circuit converted, run through quelorn and evaluated,
// against ngspice's AC analysis of the unchanged deck; the refused inputs; the
// naming of elements and the reading of numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "output_reader.h"
#include "spice_names.h"
#include "spice_process.h"
#include "spice_values.h"

namespace {

using spicetest::outcome;
using spicetest::run;
using spicetest::scratchfolder;
using symbolmap = std::map<std::string, std::complex<double>>;

const std::string circuits = CIRCUITS_DIR;

outcome convert(const std::vector<std::string>& options, const std::string& file, const scratchfolder& tmp) {
    std::vector<std::string> argv{QUELORN_SPICE_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(file);
    return run(argv, "", "", tmp.path);
}

std::string analyse(const std::string& netlist, const scratchfolder& tmp) {
    const std::string input = tmp.file("converted.net", netlist);
    return run({QUELORN_BINARY}, input, "", tmp.path).out;
}

// The values of a netlist written with --values: "word labels... v value".
symbolmap valuesof(const std::string& netlist) {
    symbolmap values;
    std::istringstream lines(netlist);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() >= 3 && w[w.size() - 2] == "v") values[w[0]] = std::strtod(w.back().c_str(), nullptr);
    }
    return values;
}

// The values the mapping comments give, as scripts read them:
// "{M1 gm -> gm_m1 = 0.00030389553984431887}".
symbolmap mappingvalues(const std::string& netlist) {
    symbolmap values;
    std::istringstream lines(netlist);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t arrow = line.find(" -> "), eq = line.find(" = ", arrow);
        if (line.empty() || line[0] != '{' || arrow == std::string::npos || eq == std::string::npos) continue;
        const std::string word = line.substr(arrow + 4, eq - arrow - 4);
        values[word] = std::strtod(line.c_str() + eq + 3, nullptr);
    }
    return values;
}

// The deck as ngspice runs it: the fixture up to its .end, and a control block
// that writes the AC response with 16 digits.
std::string oracledeck(const std::string& fixture, const std::string& vectors, const std::string& data,
                       const std::string& band) {
    std::istringstream lines(spicetest::readtext(fixture));
    std::string deck, line;
    while (std::getline(lines, line)) {
        std::string key = line.substr(0, 4);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == ".end" && (line.size() == 4 || std::isspace(static_cast<unsigned char>(line[4])))) break;
        deck += line + "\n";
    }
    return deck + ".control\noption numdgt=15\nac " + band + "\nwrdata " + data + " " + vectors +
           "\nquit\n.endc\n.end\n";
}

struct response {
    double frequency;
    std::complex<double> value;
};

// wrdata's rows: per vector the frequency, the real and the imaginary part.
std::vector<response> ngspiceresponse(const std::string& fixture, const std::string& vector, const scratchfolder& tmp,
                                      const std::string& band = "dec 4 10 100k") {
    const std::string data = tmp.path + "/ac.txt";
    const std::string deck = tmp.file("oracle.cir", oracledeck(fixture, vector, data, band));
    const outcome o = run({spicetest::findprogram("ngspice"), "-b", deck}, "", circuits, tmp.path);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    std::vector<response> rows;
    std::istringstream text(spicetest::readtext(data));
    for (double f, re, im; text >> f >> re >> im;) rows.push_back({f, {re, im}});
    return rows;
}

struct oraclecase {
    const char* file;
    std::vector<std::string> options;
    const char* vector;  // what ngspice writes: the function for AC 1 at the input
    const char* function;
    const char* band = "dec 4 10 100k";  // the fixture's own .ac band for the transistor circuits
};

// Op amps are written for ngspice as E sources of gain 1e9: the ideal op amp
// of the conversion differs from them by about the noise gain over 1e9, at
// most 1e-7 here, well inside the 1e-6 compared.
const oraclecase oraclecases[] = {
    {"rc_lowpass.cir", {}, "v(out)", "g"},
    {"rlc_bandpass.cir", {}, "v(out)", "g"},
    {"twin_t.cir", {}, "v(/out)", "g"},
    {"sallen_key.cir", {}, "v(out)", "g"},
    {"sallen_key.cir", {"--in", "in", "--out", "out,0"}, "v(out)", "g"},
    {"inverting.cir", {"--opamp-gain", "1e6"}, "v(out)", "g"},
    {"noninverting.cir", {"--opamp-gain", "1meg"}, "v(out)", "g"},
    {"tow_thomas.cir", {"--opamp-gain", "1e6"}, "v(out)", "g"},
    {"coupled.cir", {}, "v(b)", "g"},
    {"f_and_h.cir", {}, "v(c)", "g"},
    {"bridged_t.cir", {}, "v(out)", "g"},
    {"syntax.cir", {}, "v(out)", "g"},
    {"current_drive.cir", {}, "v(out)", "z"},
    // Transistor circuits, linearized at ngspice's operating point.
    {"devices/diode.cir", {}, "v(out)", "g", "dec 4 1k 1g"},
    {"devices/cs_level1.cir", {}, "v(d)", "g", "dec 4 1k 10g"},
    {"devices/ota5.cir", {}, "v(out)", "g", "dec 4 1k 10g"},
    {"devices/cascode_level2.cir", {}, "v(out)", "g", "dec 4 1k 10g"},
    {"devices/reverse_nmos.cir", {}, "v(d)", "g", "dec 4 1k 10g"},
    {"devices/ce_stage.cir", {}, "v(c)", "g", "dec 4 10 10g"},
    {"devices/pnp_follower.cir", {}, "v(e)", "g", "dec 4 10 10g"},
    {"devices/bjt_diffpair.cir", {}, "v(c2,c1)", "g", "dec 4 10 10g"},
    {"devices/miller_level3.cir", {}, "v(out)", "g", "dec 4 1k 10g"},
    {"devices/subckt_temp.cir", {}, "v(out)", "g", "dec 4 10 10g"},
    {"devices/jfet_cs.cir", {}, "v(o)", "g", "dec 4 10 10g"},
    {"devices/bsim4_cs.cir", {}, "v(out)", "g", "dec 4 1k 100g"},
    {"devices/bsim3_follower.cir", {}, "v(out)", "g", "dec 4 1k 100g"},
    {"devices/bsim4_reverse.cir", {}, "v(d)", "g", "dec 4 1k 100g"},
};

class oracle : public testing::TestWithParam<oraclecase> {};

void compare(const std::string& output, const symbolmap& values, bool numeric, const std::vector<response>& expected,
             const char* letter, double tolerance) {
    std::vector<output_reader::functionblock> blocks;
    std::string error;
    ASSERT_TRUE(output_reader::readblocks(output, blocks, error)) << error << output;
    ASSERT_EQ(blocks.size(), 1u) << output;
    ASSERT_EQ(blocks[0].header.substr(0, 2), std::string(" ") + letter) << blocks[0].header;
    for (const response& r : expected) {
        const std::complex<double> s(0.0, 2.0 * M_PI * r.frequency);
        const auto n = output_reader::evaluate(blocks[0].numerator, s, values, !numeric);
        const auto d = output_reader::evaluate(blocks[0].denominator, s, values, !numeric);
        ASSERT_TRUE(n.unknown.empty() && d.unknown.empty()) << n.unknown << d.unknown;
        const std::complex<double> ratio = n.value / d.value / r.value;
        EXPECT_LT(std::abs(std::abs(ratio) - 1.0), tolerance) << "magnitude at " << r.frequency << " Hz";
        EXPECT_LT(std::abs(std::arg(ratio)), tolerance) << "phase at " << r.frequency << " Hz";
    }
}

TEST_P(oracle, printed_function_equals_ngspice_ac_analysis) {
    const oraclecase& c = GetParam();
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    const std::string fixture = circuits + "/" + c.file;
    const std::vector<response> expected = ngspiceresponse(fixture, c.vector, tmp, c.band);
    ASSERT_GE(expected.size(), 10u);

    std::vector<std::string> numeric = c.options;
    numeric.push_back("--values");
    const outcome withvalues = convert(numeric, fixture, tmp);
    ASSERT_EQ(withvalues.status, 0) << withvalues.err;
    const outcome symbolic = convert(c.options, fixture, tmp);
    ASSERT_EQ(symbolic.status, 0) << symbolic.err;
    EXPECT_EQ(symbolic.out.find(" v "), std::string::npos) << "a value in the symbolic netlist";
    const symbolmap values = valuesof(withvalues.out);
    // Every value a mapping comment states is the element's value, to the last bit.
    for (const auto& [word, value] : mappingvalues(symbolic.out)) {
        ASSERT_EQ(values.count(word), 1u) << word;
        EXPECT_EQ(values.at(word), value) << word;
    }

    // Symbols with the values in double precision; coefficients to six digits.
    compare(analyse(symbolic.out, tmp), values, false, expected, c.function, 1e-6);
    compare(analyse(withvalues.out, tmp), {}, true, expected, c.function, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(circuits, oracle, testing::ValuesIn(oraclecases), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(name.find('/') + 1);
    name = name.substr(0, name.find('.')) + (info.param.options.empty() ? "" : "_options") +
           std::to_string(info.index);
    return name;
});

}  // namespace

namespace {

struct refusedcase {
    const char* name;
    const char* deck;  // written as deck.cir; "" : no file at all
    std::vector<std::string> options;
    const char* message;  // a part of the one line on standard error
    int line;             // the line the message names; 0: the file only
};

const refusedcase refusedcases[] = {
    {"unreadable_file", "", {}, "cannot read the file", 0},
    {"missing_include", "t\nV1 in 0 AC 1\nR1 in out 1\n.include nowhere.inc\n.print ac v(out)\n", {}, "nowhere.inc", 4},
    {"missing_lib_section", "t\n.lib lib/filters.lib nosuch\n", {}, "has no section nosuch", 2},
    {"transmission_line", "t\nV1 in 0 AC 1\nT1 in 0 out 0 z0=50 td=1n\n", {}, "not supported", 3},
    {"switch", "t\nV1 in 0 AC 1\nS1 in out c 0 smod\n", {}, "nonlinear device", 3},
    {"device_without_model", "t\nV1 in 0 AC 1\nD1 in out dmod\n", {}, "D1: no .model dmod is defined", 3},
    {"poly_source", "t\nV1 in 0 AC 1\nE1 out 0 poly(1) in 0 0 1\n", {}, "nonlinear or behavioural", 3},
    {"behavioural_source", "t\nV1 in 0 AC 1\nG1 out 0 value={v(in)*2}\n", {}, "nonlinear or behavioural", 3},
    {"dot_command", "t\nV1 in 0 AC 1\nR1 in out 1\n.step param r 1 2 1\n", {}, "dot command .step", 4},
    {"expression", "t\n.param r=1k\nV1 in 0 AC 1\nR1 in out {2*r}\n.print ac v(out)\n", {}, "is an expression", 4},
    {"unknown_parameter", "t\nV1 in 0 AC 1\nR1 in out {rx}\n.print ac v(out)\n", {}, "no parameter rx", 3},
    {"missing_sensing_source", "t\nV1 in 0 AC 1\nR1 in out 1\nF1 out 0 Vx 2\n.print ac v(out)\n", {},
     "no voltage source vx", 4},
    {"sensed_input", "t\nV1 in 0 AC 1\nR1 in out 1\nF1 out 0 V1 2\n.print ac v(out)\n", {}, "is sensed by an F or H", 2},
    {"port_node_missing", "t\nV1 in 0 AC 1\nR1 in out 1\n.print ac v(nowhere)\n", {}, "port node nowhere", 4},
    {"out_node_missing", "t\nV1 in 0 AC 1\nR1 in out 1\n", {"--out", "x9"}, "port node x9", 0},
    {"no_output", "t\nV1 in 0 AC 1\nR1 in out 1\n", {}, "no output", 0},
    {"no_input", "t\nR1 in out 1\n.print ac v(out)\n", {}, "no input", 0},
    {"zero_value", "t\nV1 in 0 AC 1\nR1 in out 0\nR2 out 0 1\n.print ac v(out)\n", {"--values"}, "has the value 0", 3},
    {"unknown_subcircuit", "t\nV1 in 0 AC 1\nX1 in out amp\n.print ac v(out)\n", {}, "no subcircuit amp", 3},
    {"subckt_without_ends", "t\n.subckt amp a b\nR1 a b 1\n", {}, "has no .ends", 2},
    {"recursive_subckt", "t\n.subckt loop a\nX1 a loop\n.ends\nV1 in 0 AC 1\nX1 in loop\n.print ac v(in)\n", {},
     "nested more than", 3},
    {"wrong_node_count", "t\n.subckt amp a b\nR1 a b 1\n.ends\nV1 in 0 AC 1\nX1 in amp\n.print ac v(in)\n", {},
     "gives 1 nodes", 6},
    {"duplicate_name", "t\nV1 in 0 AC 1\nR1 in out 1\nr1 out 0 2\n.print ac v(out)\n", {}, "defined twice", 4},
    {"lone_continuation", "t\n+ R1 in out 1\n", {}, "continuation line", 2},
    {"bad_number", "t\nV1 in 0 AC 1\nR1 in out 1k5\n.print ac v(out)\n", {}, "R1: '1k5' is not a number: a digit follows its scale suffix k (write 1.5k)", 3},
    {"too_many_nodes",
     "t\nV1 n0 0 AC 1\nR1 n0 n1 1\nR2 n1 n2 1\nR3 n2 n3 1\nR4 n3 n4 1\nR5 n4 n5 1\nR6 n5 n6 1\nR7 n6 n7 1\n"
     "E1 n7 0 n6 0 2\nE2 n8 0 n7 0 2\nE3 n9 0 n8 0 2\nE4 n10 0 n9 0 2\nE5 n11 0 n10 0 2\nE6 n12 0 n11 0 2\n"
     "E7 n13 0 n12 0 2\nE8 n14 0 n13 0 2\nE9 n15 0 n14 0 2\nE10 n16 0 n15 0 2\nE11 n17 0 n16 0 2\n"
     "E12 n18 0 n17 0 2\nE13 n19 0 n18 0 2\nE14 n20 0 n19 0 2\n.print ac v(n20)\n",
     {}, "nodes of the circuit", 0},
    {"too_many_two_ports",
     "t\nV1 n0 0 AC 1\nE1 n1 0 n0 0 2\nE2 n2 0 n0 0 2\nE3 n3 0 n0 0 2\nE4 n4 0 n0 0 2\nE5 n5 0 n0 0 2\n"
     "E6 n6 0 n0 0 2\nE7 n7 0 n0 0 2\nE8 n8 0 n0 0 2\nE9 n9 0 n0 0 2\nE10 n10 0 n0 0 2\nE11 n11 0 n0 0 2\n"
     "E12 n12 0 n0 0 2\nE13 n13 0 n0 0 2\nE14 n14 0 n0 0 2\nE15 n15 0 n0 0 2\n.print ac v(n15)\n",
     {}, "30 two-port edges; quelorn takes at most 29", 0},
    {"symbols_match_nothing", "t\nV1 in 0 AC 1\nR1 in out 1\nC1 out 0 1\n.print ac v(out)\n", {"--symbols", "r*,q*"},
     "the pattern 'q*' matches no element", 0},
    {"no_operating_point",
     "t\n.model dd d is=1e-14\nV1 a 0 DC 1e6 AC 1\nD1 a 0 dd\nD2 a b dd\nR1 b 0 1\n.print ac v(b)\n", {},
     "ngspice found no DC operating point: Error", 0},
    {"device_type_and_model_differ", "t\n.model qn npn\nV1 a 0 DC 1 AC 1\nM1 a a 0 0 qn\n.print ac v(a)\n", {},
     "ngspice cannot read the deck: Error on line 4 or its substitute: m1 a a 0 0 qn / incorrect model type", 0},
    {"device_name_for_ngspice", "t\n.model dd d\nV1 a 0 DC 1 AC 1\nR1 a b 1k\nD$x b 0 dd\n.print ac v(b)\n", {},
     "D$x: quelorn-spice hands ngspice only device and model names of letters", 5},
    {"bjt_excess_phase", "t\n.model qn npn tf=1n ptf=30\nV1 b 0 DC 0.7 AC 1\nVC c 0 2\nR1 c o 1k\nQ1 o b 0 qn\n.print ac v(o)\n",
     {}, "Q1: the excess phase (ptf) of qn makes gm depend on frequency", 6},
    {"bsim_gate_resistance",
     "t\n.model n4 nmos level=54 version=4.8 rgatemod=1 rshg=20\nVIN in 0 DC 0.7 AC 1\nVD d 0 1\n"
     "M1 d in 0 0 n4 w=2u l=0.18u\n.print ac v(d)\n",
     {}, "M1: its small-signal model is no conductance and capacitance matrix of its terminals", 5},
    {"devices_past_the_limits",
     "t\n.model nm nmos level=1 lambda=0.02 tox=10n cgso=1n cgdo=1n cbd=1f cbs=1f\nV1 g 0 DC 1 AC 1\nVD d 0 DC 2\n"
     "R1 d o 1k\nRS s 0 100\nM1 o g s 0 nm\nM2 o g s 0 nm\nM3 o g s 0 nm\nM4 o g s 0 nm\nM5 o g s 0 nm\n"
     "M6 o g s 0 nm\nM7 o g s 0 nm\nM8 o g s 0 nm\nM9 o g s 0 nm\n.print ac v(o)\n",
     {}, "one-port edges; quelorn takes at most 58", 0},
};

class refused : public testing::TestWithParam<refusedcase> {};

TEST_P(refused, one_line_on_standard_error_status_1_nothing_written) {
    const refusedcase& c = GetParam();
    scratchfolder tmp;
    // The fixture folder's library is reachable from the deck through a link.
    const std::string deck = std::string(c.deck).empty() ? tmp.path + "/deck.cir" : tmp.file("deck.cir", c.deck);
    ASSERT_EQ(symlink((circuits + "/lib").c_str(), (tmp.path + "/lib").c_str()), 0);
    const outcome o = convert(c.options, deck, tmp);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    const std::string place = deck + (c.line > 0 ? ":" + std::to_string(c.line) + ": " : ": ");
    EXPECT_EQ(o.err.find("quelorn-spice: " + place), 0u) << o.err;
}

INSTANTIATE_TEST_SUITE_P(inputs, refused, testing::ValuesIn(refusedcases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(quelornspice, devices_without_ngspice_on_path_are_refused) {
    scratchfolder tmp;
    const std::string deck = tmp.file("deck.cir", "t\n.model dd d\nV1 a 0 DC 1 AC 1\nR1 a b 1k\nD1 b 0 dd\n.print ac v(b)\n");
    const outcome o = run({"/usr/bin/env", "PATH=" + tmp.path, QUELORN_SPICE_BINARY, deck}, "", "", tmp.path);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "quelorn-spice: " + deck + ": ngspice is not on PATH: quelorn-spice needs it for the operating "
                     "point of its devices (Debian package ngspice)\n");
}

// Only the words matched stay symbols; the others carry their values, the
// mapping comments list every element with its value, and the function is
// the one ngspice computes.
TEST(quelornspice, symbols_keep_only_the_matched_words_and_the_response) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    const std::string fixture = circuits + "/devices/ota5.cir";
    const outcome o = convert({"--symbols", "gm_m[12],gds_*,cl"}, fixture, tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::set<std::string> expected{"gm_m1", "gm_m2", "gds_m1", "gds_m2", "gds_m3", "gds_m4", "gds_m5", "cl"};
    std::set<std::string> symbols;
    std::istringstream lines(o.out);
    int comments = 0, statements = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" -> ") != std::string::npos) comments += line.find(" = ") != std::string::npos;
        if (line.empty() || line[0] == '{' || line[0] == 'f' || line[0] == 'p' || line == "end") continue;
        ++statements;
        if (line.find(" v ") == std::string::npos) symbols.insert(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(symbols, expected) << o.out;
    EXPECT_EQ(comments, statements) << o.out;
    const outcome withvalues = convert({"--values"}, fixture, tmp);
    ASSERT_EQ(withvalues.status, 0) << withvalues.err;
    compare(analyse(o.out, tmp), valuesof(withvalues.out), false, ngspiceresponse(fixture, "v(out)", tmp, "dec 4 1k 10g"),
            "g", 1e-4);
}

// Device parameters are named parameter_device with the instance path, cut to
// quelorn's 12 characters and kept apart; a deck with devices comes from a file.
TEST(quelornspice, device_parameter_names) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    const std::string deck = tmp.file("deck.cir", "t\n.model dd d is=1e-14 cjo=1p\n.subckt pair a\n"
                                                  "D3 a 0 dd\nDlongname1 a 0 dd\nDlongname2 a 0 dd\n.ends\n"
                                                  "V1 in 0 DC 1 AC 1\nR1 in b 1k\nX1 b pair\n.print ac v(b)\n");
    const outcome o = convert({}, deck, tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* line : {"{X1.D3 gd -> gd_x1d3 = ", "{X1.D3 cd -> cd_x1d3 = ", "{X1.Dlongname1 gd -> gd_x1dlongna = ",
                             "{X1.Dlongname2 gd -> gd_x1dlong_2 = ", "{X1.D3 op: id = "})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    const outcome piped = run({QUELORN_SPICE_BINARY}, deck, "", tmp.path);
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("a deck with devices is read from a file"), std::string::npos) << piped.err;
}

// ngspice runs a copy without the deck's own control block and analyses,
// with its relative includes found; the deck itself stays as it was.
TEST(quelornspice, ngspice_runs_a_copy_of_the_deck) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    ASSERT_EQ(mkdir((tmp.path + "/models").c_str(), 0700), 0);
    tmp.file("models/d.lib", ".model dd d is=1e-14 rs=5\n");
    const std::string text = "t\n.include models/d.lib\nV1 a 0 DC 1 AC 1\nR1 a b 1k\nD1 b 0 dd\n.op\n"
                             ".print ac v(b)\n+ v(a)\n.control\nquit\n.endc\n.end\n";
    const std::string deck = tmp.file("deck.cir", text);
    const outcome o = run({QUELORN_SPICE_BINARY, deck}, "", "/", tmp.path);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("{D1 rs -> rs_d1 = 5}"), std::string::npos) << o.out;
    EXPECT_EQ(spicetest::readtext(deck), text);
}

TEST(quelornspice, usage_errors_exit_1_with_the_usage) {
    scratchfolder tmp;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--bogus"}, {"-p", "q99"}, {"--in", "a,b,c"}, {"--opamp-gain", "-1"}, {"--in="},
          {"--symbols", "r1,"}}) {
        const outcome o = convert(options, circuits + "/rc_lowpass.cir", tmp);
        EXPECT_EQ(o.status, 1) << options[0];
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("usage:"), std::string::npos);
    }
}

// Words of the right kind that stay unique in quelorn's 12 characters.
TEST(quelornspice, element_words) {
    std::set<std::string> taken{"x", "a", "o"};
    const struct {
        const char *prefix, *path, *own, *word;
    } cases[] = {
        {"r", "", "r1", "r1"},          {"r", "", "rmain", "r_main"},  {"r", "x1.x2.", "r1", "r_x1x2_1"},
        {"u", "", "e1", "u1"},          {"gm", "", "g1", "gm1"},       {"b", "", "f1", "b1"},
        {"rm", "", "h1", "rm1"},        {"m", "", "k1", "m1"},         {"l", "", "l/in{1}", "l_in_1_"},
        {"r", "", "r1", "r1_2"},        {"c", "", "cabcdefghijklmn", "cabcdefghijk"},
        {"c", "", "cabcdefghijklxyz", "cabcdefghi_2"}, {"o", "", "e", "o_2"},
    };
    for (const auto& c : cases) EXPECT_EQ(spice::quelornword(c.prefix, c.path, c.own, taken), c.word) << c.own;
}

// Port 2 from the first output the deck names, skipping words that name no node.
TEST(quelornspice, output_and_port_choice) {
    const struct {
        const char* deck;
        const char* fline;
        const char* p;
    } cases[] = {
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.save all b\n.print ac v(c)\n", "f 1 0 2 0", "p g21"},
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.meas ac x max vdb(c,b)\n", "f 1 0 3 2", "p g21"},
        {"t\nV1 a 0 1\nV2 c 0 AC 1\nR1 a b 1\nR2 b c 1\n.probe v(b)\n", "f 1 0 2 0", "p g21"},
        {"t\nI1 a 0 AC 1\nR1 a b 1\nR2 b 0 1\n.probe v(b)\n", "f 0 1 2 0", "p z21"},
        {"t\nV1 a b AC 1\nR1 a b 1\nR2 b 0 1\n.probe v(a)\n", "f 1 2 1 0", "p g21"},
        {"t\nV1 a 0 AC 1\nVz b c 0\nR1 a b 1\nR2 c 0 1\n.probe v(c)\n", "f 1 0 2 0", "p g21"},
    };
    for (const auto& c : cases) {
        scratchfolder tmp;
        const outcome o = convert({}, tmp.file("deck.cir", c.deck), tmp);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(std::string("\n") + c.fline + "\n" + c.p + "\nend\n"), std::string::npos) << c.deck << o.out;
    }
}

// Braces in a name or the title would open or close quelorn's comments.
TEST(quelornspice, braces_in_names_keep_the_comments_whole) {
    scratchfolder tmp;
    const std::string deck = tmp.file("deck.cir", "title {with} braces}\nV1 a{ 0 AC 1\nR{1} a{ }b 1k\nC}1 }b 0 1n\n"
                                                  ".probe v(}b)\n");
    const outcome o = convert({"-p", "g21,z21"}, deck, tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("{node a( = 1}"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("{R(1) -> r_1_}"), std::string::npos) << o.out;
    const std::string output = analyse(o.out, tmp);
    std::vector<output_reader::functionblock> blocks;
    std::string error;
    ASSERT_TRUE(output_reader::readblocks(output, blocks, error)) << error;
    EXPECT_EQ(blocks.size(), 2u) << output;
}

TEST(quelornspice, other_ac_sources_are_zeroed_with_a_note) {
    scratchfolder tmp;
    const outcome o = convert({}, tmp.file("deck.cir", "t\nV1 a 0 AC 1\nI2 0 b AC 1\nR1 a b 1\nR2 b 0 1\n.probe v(b)\n"), tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("note: " + tmp.path + "/deck.cir:3: I2 has an AC value"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("{I2 -> open}"), std::string::npos);
}

TEST(quelornspice, standard_input_and_flattened_names) {
    scratchfolder tmp;
    const std::string input = tmp.file("in.cir", "t\n.subckt half a b\nRa a mid 1\nRb mid b 1\n.ends\n"
                                                 "V1 in 0 AC 1\nX1 in out half\nX2 out 0 half\n.save out\n");
    const outcome o = run({QUELORN_SPICE_BINARY}, input, "", tmp.path);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* line : {"{node X1.mid = 3}", "{X1.Ra -> r_x1_a}", "{X2.Rb -> r_x2_b}", "f 1 0 2 0"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
}

// As a schematic editor writes a deck: the title as a .title line, ground as
// GND, net names in mixed case; the comments show them as the schematic does.
TEST(quelornspice, schematic_names_keep_their_spelling) {
    scratchfolder tmp;
    const std::string deck = tmp.file("deck.cir", ".title KiCad schematic\n.subckt buf In Out\nR1 In Mid 1k\n"
                                                  "R2 Mid Out 1k\n.ends\nV1 /in GND AC 1\n"
                                                  "R1 /in Net-(C1-Pad1) 10k\nC1 Net-(C1-Pad1) gnd 10n\n"
                                                  "X1 Net-(C1-Pad1) /out buf\nR2 /out 0 1k\n.save V(/out)\n");
    const outcome o = convert({}, deck, tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* line : {": KiCad schematic}", "{node /in = 1}", "{node GND = 0}", "{node Net-(C1-Pad1) = 2}",
                             "{node X1.Mid = 4}"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
}

}  // namespace
