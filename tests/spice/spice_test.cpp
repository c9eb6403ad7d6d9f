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
#include "flattening/spice_commas.h"
#include "flattening/spice_names.h"
#include "spice_process.h"
#include "expressions/spice_values.h"

namespace {

using spicetest::outcome;
using spicetest::run;
using spicetest::scratchfolder;
using symbolmap = std::map<std::string, std::complex<double>>;

// Drives the converter as a child process and judges it by exit status, standard output and
// standard error. In the comparison tests a fixture takes two paths, through ngspice to rows of
// frequency and complex response, and through convert() and analyse() to a printed function;
// compare() evaluates that function at the frequencies of the rows. Tables of cases feed the
// parameterised tests, so a new circuit or refused input is a new row. The tests share no state
// but the constant tables: files go into a scratch folder made by the test or loop pass that uses
// it. Two tests call the naming and number-reading functions directly.
const std::string circuits = CIRCUITS_DIR;

// Puts the options before the file name, as a user would type them. A nonzero status is not
// treated as an error here, because the refusal tests want it; callers that need a netlist assert
// status 0 before they use the output.
outcome convert(const std::vector<std::string>& options, const std::string& file, const scratchfolder& tmp) {
    std::vector<std::string> argv{QUELORN_SPICE_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(file);
    return run(argv, "", "", tmp.path);
}

std::string analyse(const std::string& netlist, const scratchfolder& tmp) {
    // quelorn gets the netlist on standard input. Its status is dropped and its output returned,
    // so a netlist it rejects shows up later, when the output does not parse into the expected
    // number of function blocks.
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
        // The size test has to come first: with fewer than two words, size() - 2 would wrap round
        // to a huge index. The line "c1 2 0 v 1e-09" has five words, the fourth is "v", and so c1
        // maps to 1e-9. Statements left symbolic have no "v" there and are passed over.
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
        // The search for " = " starts at the arrow, so an equals sign in the element's own name is
        // not taken for the value's. If there is no arrow, the start is npos, the second search
        // fails too, and the test below drops the line.
        const std::size_t arrow = line.find(" -> "), eq = line.find(" = ", arrow);
        if (line.empty() || line[0] != '{' || arrow == std::string::npos || eq == std::string::npos) continue;
        // In the example above the arrow is at index 6 and " = " at 15, so the word starts at 10
        // and is 15 - 6 - 4 = 5 characters long: gm_m1. The number starts at 18, and strtod stops
        // by itself at the closing brace.
        const std::string word = line.substr(arrow + 4, eq - arrow - 4);
        values[word] = std::strtod(line.c_str() + eq + 3, nullptr);
    }
    return values;
}

// The deck as ngspice runs it: the fixture up to its .end, and a control block
// that writes the AC response with 16 digits.
std::string oracledeck(const std::string& fixture, const std::string& vectors, const std::string& data,
                       const std::string& band) {
    // The lines are copied in order from the first, which SPICE takes as the title; a line put
    // before it would turn the fixture's title into an element line.
    std::istringstream lines(spicetest::readtext(fixture));
    std::string deck, line;
    while (std::getline(lines, line)) {
        std::string key = line.substr(0, 4);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Four characters alone would also match .ends and cut the deck at its first subcircuit. A
        // fifth character must therefore be absent or white space: ".END" and ".end " stop the
        // copy, ".ends" does not. Had .end been copied, the control block would stand behind the
        // end of the deck.
        if (key == ".end" && (line.size() == 4 || std::isspace(static_cast<unsigned char>(line[4])))) break;
        deck += line + "\n";
    }
    return deck + ".control\noption numdgt=15\nac " + band + "\nwrdata " + data + " " + vectors +
           "\nquit\n.endc\n.end\n";
}

// The frequency is in hertz; compare() turns it into the angular frequency.
struct response {
    double frequency;
    std::complex<double> value;
};

// wrdata's rows: per vector the frequency, the real and the imaginary part.
std::vector<response> ngspiceresponse(const std::string& fixture, const std::string& vector, const scratchfolder& tmp,
                                      const std::string& band = "dec 4 10 100k") {
    // The oracle deck lies in the scratch folder, not beside the fixture, so ngspice is started
    // with the circuits folder as its current folder, where relative includes of a fixture can
    // still be found.
    const std::string data = tmp.path + "/ac.txt";
    const std::string deck = tmp.file("oracle.cir", oracledeck(fixture, vector, data, band));
    const outcome o = run({spicetest::findprogram("ngspice"), "-b", deck}, "", circuits, tmp.path);
    // An EXPECT and not an ASSERT, because ASSERT macros return without a value and do not compile
    // in a function that returns one. After a failure the function carries on and may return few
    // rows or none, which is why the oracle test checks the row count.
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    std::vector<response> rows;
    std::istringstream text(spicetest::readtext(data));
    // One vector gives three columns, so the text is read as a run of triples. Reading stops at
    // the first triple that is incomplete or not numeric. The default band, four points a decade
    // over the four decades from 10 Hz to 100 kHz, should give about 17 rows.
    for (double f, re, im; text >> f >> re >> im;) rows.push_back({f, {re, im}});
    return rows;
}

// An aggregate filled by position. The last two members have defaults, so most rows leave them
// out, but a row that sets its own band must write nullptr for the reference to get there. A new
// member belongs at the end, with a default, or the existing rows shift.
struct oraclecase {
    const char* file;
    // Given to both conversions of the test, which adds --values itself for the numeric one; a row
    // should not name it.
    std::vector<std::string> options;
    const char* vector;  // what ngspice writes: the function for AC 1 at the input
    // The letter quelorn's header must show: g for a circuit driven by a voltage source, z for one
    // driven by a current source. A wrong choice of input type is thus caught before any number is
    // compared.
    const char* function;
    // The deck ngspice runs when it differs: the same circuit in ngspice's own
    // words, or with the AC value at the input that a transient deck lacks.
    const char* reference = nullptr;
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
    {"norton_tank.cir", {}, "v(tank)", "z"},
    // The four wrong answers: temperature, a one-argument .lib, the input with
    // a waveform only beside a supply, an output that is the input.
    {"temperature_dot.cir", {}, "v(out)", "g"},
    {"temperature_options.cir", {}, "v(out)", "g"},
    {"lib_one_argument.cir", {}, "v(out)", "g", "lib_one_argument_ngspice.cir"},
    {"sine_input.cir", {}, "v(out)", "g", "sine_input_ngspice.cir"},
    {"output_is_input.cir", {}, "v(out)", "g"},
    // The dialect.
    {"expressions.cir", {}, "v(c)", "g"},
    {"sources.cir", {}, "v(out)", "g"},
    {"sources_ac_keyword.cir", {}, "v(out)", "g"},
    {"element_keywords.cir", {}, "v(out)", "g"},
    {"behavioural.cir", {}, "v(c)", "g"},
    {"coupled_three.cir", {}, "v(out)", "g", "coupled_three_ngspice.cir"},
    {"analyses.cir", {}, "v(out)", "g"},
    {"quoted_include.cir", {}, "v(out)", "g"},
    {"ltspice_parasitics.cir", {}, "v(c)", "g", "ltspice_parasitics_ngspice.cir"},
    {"ltspice_source_rser.cir", {}, "v(y)", "g", "ltspice_source_rser_ngspice.cir"},
    // PSpice's POLY sources: of degree one as written, of higher degree at the operating point.
    {"poly_linear.cir", {}, "v(n7)", "g"},
    {"poly_nonlinear.cir", {}, "v(f)", "g"},
    // Switches at their state at the operating point: ngspice's AC analysis
    // takes every switch as open, so the closed ones are checked against
    // their ron in its place.
    {"switches_off.cir", {}, "v(out)", "g"},
    {"switches_on.cir", {}, "v(out)", "g", "switches_on_ngspice.cir"},
    {"comma_pairs.cir", {}, "v(out)/0.5", "g"},            // AC=0.5,0 and E1 b 0 a,0 2
    {"noise/ac_resistance.cir", {}, "v(out)", "g"},        // ac= is the AC analysis' resistance
    {"noise/resistor_model.cir", {}, "v(out)", "g"},       // rsh, l, w, narrow, short, tc1, tc2, tce, tnom
    {"noise/noise_control.cir", {}, "v(out)", "g"},
    {"ac_output_first.cir", {}, "v(7)", "g"},              // .probe tran V(8) first, V(8) the input's node
    // Transistor circuits, linearized at ngspice's operating point.
    {"devices/diode.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 1g"},
    {"devices/cs_level1.cir", {}, "v(d)", "g", nullptr, "dec 4 1k 10g"},
    {"devices/ota5.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 10g"},
    {"devices/cascode_level2.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 10g"},
    {"devices/reverse_nmos.cir", {}, "v(d)", "g", nullptr, "dec 4 1k 10g"},
    {"devices/ce_stage.cir", {}, "v(c)", "g", nullptr, "dec 4 10 10g"},
    {"devices/pnp_follower.cir", {}, "v(e)", "g", nullptr, "dec 4 10 10g"},
    {"devices/bjt_diffpair.cir", {}, "v(c2,c1)", "g", nullptr, "dec 4 10 10g"},
    {"devices/miller_level3.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 10g"},
    {"devices/subckt_temp.cir", {}, "v(out)", "g", nullptr, "dec 4 10 10g"},
    {"devices/jfet_cs.cir", {}, "v(o)", "g", nullptr, "dec 4 10 10g"},
    {"devices/bsim4_cs.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 100g"},
    {"devices/bsim3_follower.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 100g"},
    {"devices/bsim4_reverse.cir", {}, "v(d)", "g", nullptr, "dec 4 1k 100g"},
    {"devices/bsim4_gate_resistance.cir", {}, "v(d)", "g", nullptr, "dec 4 1k 100g"},
    {"devices/bsim4_body_resistance.cir", {}, "v(d)", "g", nullptr, "dec 4 1k 100g"},
    {"devices/bsim4_body_scaled.cir", {}, "v(d)", "g", nullptr, "dec 4 1k 100g"},
    {"devices/bsim4_body_modes.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 100g"},
    {"devices/bsim4_mid_gate.cir", {}, "v(d)", "g", nullptr, "dec 4 1k 100g"},
    // Foundry and PTM cards: rsh's drain and source resistors, gate tunnelling
    // beside the gate electrode and the body network.
    {"devices/bsim3_rsh.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 100g"},
    {"devices/bsim4_body_suffixes.cir", {}, "v(d)", "g", nullptr, "dec 4 1k 100g"},
    {"ptm45_cs.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 100g"},
    {"ptm65_degenerated.cir", {}, "v(out)", "g", nullptr, "dec 4 1k 100g"},
    // VBIC, its network identified from a copy of each device.
    {"devices/vbic_ce.cir", {}, "v(c)", "g", nullptr, "dec 4 10 10g"},
    {"devices/vbic_diffpair.cir", {}, "v(c2,c1)", "g", nullptr, "dec 4 10 10g"},
    {"devices/vbic_pnp_subckt.cir", {}, "v(out)", "g", nullptr, "dec 4 10 10g"},
    {"devices/vbic_foundry_card.cir", {}, "v(c)", "g", nullptr, "dec 4 10 10g"},
    {"devices/vbic_saturated.cir", {}, "v(c)", "g", nullptr, "dec 4 10 10g"},
    {"devices/vbic_default_model.cir", {}, "v(o)", "g", nullptr, "dec 4 10 10g"},
};

// Holds no state; it exists to tie the table's type to the parameterised test.
class oracle : public testing::TestWithParam<oraclecase> {};

// Parses quelorn's output into function blocks, then checks numerator over denominator against
// ngspice row by row. With symbols, values must hold a number for each word the function uses;
// with numeric coefficients the caller passes an empty map. The ASSERTs return from this function,
// not from the calling test, which goes on with its next statement.
void compare(const std::string& output, const symbolmap& values, bool numeric, const std::vector<response>& expected,
             const char* letter, double tolerance) {
    std::vector<output_reader::functionblock> blocks;
    std::string error;
    ASSERT_TRUE(output_reader::readblocks(output, blocks, error)) << error << output;
    ASSERT_EQ(blocks.size(), 1u) << output;
    // The header is expected to start with a space and the letter, for example " g". The block
    // count is asserted first, so that index 0 exists.
    ASSERT_EQ(blocks[0].header.substr(0, 2), std::string(" ") + letter) << blocks[0].header;
    for (const response& r : expected) {
        // The AC response is the transfer function on the imaginary axis, s = j*2*pi*f: a row at
        // 1000 Hz is evaluated at s = j6283.19.
        const std::complex<double> s(0.0, 2.0 * M_PI * r.frequency);
        const auto n = output_reader::evaluate(blocks[0].numerator, s, values, !numeric);
        const auto d = output_reader::evaluate(blocks[0].denominator, s, values, !numeric);
        // A word that has no value is reported by name and ends the comparison, instead of letting
        // a meaningless number fail at every frequency.
        ASSERT_TRUE(n.unknown.empty() && d.unknown.empty()) << n.unknown << d.unknown;
        // Dividing by the reference makes the test relative, so one tolerance serves a gain of
        // 1e-6 as well as one of 1e6. If a zero denominator or reference makes the ratio infinite
        // or NaN, the magnitude test fails, since neither is below the tolerance.
        const std::complex<double> ratio = n.value / d.value / r.value;
        EXPECT_LT(std::abs(std::abs(ratio) - 1.0), tolerance) << "magnitude at " << r.frequency << " Hz";
        // The angle of the ratio, in radians, and not a difference of two angles: responses at
        // +179.9999 and -179.9999 degrees lie 0.0002 degrees apart here, while subtracting their
        // angles would give almost 360.
        EXPECT_LT(std::abs(std::arg(ratio)), tolerance) << "phase at " << r.frequency << " Hz";
    }
}

TEST_P(oracle, printed_function_equals_ngspice_ac_analysis) {
    const oraclecase& c = GetParam();
    // Without ngspice there is nothing to compare with, so the test is reported as skipped, not as
    // passed.
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    const std::string fixture = circuits + "/" + c.file;
    // A reference deck replaces the fixture for ngspice alone; the conversions below still read
    // the fixture, which is what the test is about.
    const std::vector<response> expected =
        ngspiceresponse(c.reference ? circuits + "/" + c.reference : fixture, c.vector, tmp, c.band);
    // compare() loops over these rows and would succeed on an empty list without having checked
    // anything. Every band in the table spans at least four decades at four points each, so fewer
    // than ten rows means that the ngspice run went wrong.
    ASSERT_GE(expected.size(), 10u);

    // The fixture is converted twice. The run with --values supplies the number behind each word,
    // and the symbolic run supplies the function those numbers are put into. This works because
    // both conversions are expected to give an element the same word.
    std::vector<std::string> numeric = c.options;
    numeric.push_back("--values");
    const outcome withvalues = convert(numeric, fixture, tmp);
    ASSERT_EQ(withvalues.status, 0) << withvalues.err;
    const outcome symbolic = convert(c.options, fixture, tmp);
    ASSERT_EQ(symbolic.status, 0) << symbolic.err;
    // The search covers the whole output, comments included, so a fixture whose title held a lone
    // v between spaces would fail here as well.
    EXPECT_EQ(symbolic.out.find(" v "), std::string::npos) << "a value in the symbolic netlist";
    const symbolmap values = valuesof(withvalues.out);
    // Every value a mapping comment states is the element's value, to the last bit.
    for (const auto& [word, value] : mappingvalues(symbolic.out)) {
        // Asserted first because at() throws on a missing key. The comparison after it is exact:
        // both numbers are decimal text read by strtod, so they agree only if the converter prints
        // enough digits in both places. Mapping comments without a value, such as "{C1 -> c1}",
        // never reach this loop.
        ASSERT_EQ(values.count(word), 1u) << word;
        EXPECT_EQ(values.at(word), value) << word;
    }

    // Symbols with the values in double precision; coefficients to six digits.
    compare(analyse(symbolic.out, tmp), values, false, expected, c.function, 1e-6);
    // Rounding to six digits changes a coefficient by up to 5 parts in a million, already more
    // than the 1e-6 used for the symbolic function. The limit of 1e-4 leaves a factor of twenty
    // for several rounded coefficients acting together.
    compare(analyse(withvalues.out, tmp), {}, true, expected, c.function, 1e-4);
}

// GoogleTest wants test names that are unique and made of letters, digits and underscores, so the
// folder and the extension are cut off and the row's index is added. The two sallen_key rows
// become sallen_key3 and sallen_key_options4. The index also means that a row put in the middle of
// the table renames the tests after it.
INSTANTIATE_TEST_SUITE_P(circuits, oracle, testing::ValuesIn(oraclecases), [](const auto& info) {
    std::string name = info.param.file;
    // For a name without a slash, find gives npos, and npos + 1 wraps to 0, so substr returns the
    // whole name. "devices/ota5.cir" becomes "ota5.cir".
    name = name.substr(name.find('/') + 1);
    name = name.substr(0, name.find('.')) + (info.param.options.empty() ? "" : "_options") +
           std::to_string(info.index);
    return name;
});

}  // namespace

namespace {

// One deck that must be refused and what the refusal must say. The name is used unchanged as the
// test's name, so it has to be unique and free of spaces, dots and dashes.
struct refusedcase {
    const char* name;
    const char* deck;  // written as deck.cir; "" : no file at all
    // Passed before the deck's name. They matter where the refusal comes from an option that reads
    // well but does not fit the deck, such as an output node or a pattern that matches nothing.
    std::vector<std::string> options;
    const char* message;  // a part of the one line on standard error
    int line;             // the line the message names; 0: the file only
};

const refusedcase refusedcases[] = {
    {"unreadable_file", "", {}, "deck.cir: No such file or directory", 0},
    {"missing_include", "t\nV1 in 0 AC 1\nR1 in out 1\n.include nowhere.inc\n.print ac v(out)\n", {}, "nowhere.inc", 4},
    {"missing_lib_section", "t\n.lib lib/filters.lib nosuch\n", {}, "has no section nosuch", 2},
    {"transmission_line", "t\nV1 in 0 AC 1\nT1 in 0 out 0 z0=50 td=1n\n", {}, "not supported", 3},
    {"device_without_model", "t\nV1 in 0 AC 1\nD1 in out dmod\n", {}, "D1: no .model dmod is defined", 3},
    {"poly_without_dimension", "t\nV1 in 0 AC 1\nE1 out 0 poly in 0 0 1\n", {}, "E1: POLY(in) is no number of controlling quantities", 3},
    {"poly_dimension_zero", "t\nV1 in 0 AC 1\nG1 out 0 POLY(0) 1m\n", {}, "G1: POLY(0) has no controlling quantity", 3},
    {"poly_too_many_dimensions", "t\nV1 in 0 AC 1\nE1 out 0 POLY(21) in 0 0 1\n", {},
     "E1: POLY(21) has more controlling quantities than the 20 quelorn-spice takes", 3},
    {"poly_without_coefficients", "t\nV1 in 0 AC 1\nE1 out 0 POLY(2) (in,0) (out,0)\n", {},
     "E1: POLY(2) needs 4 controlling nodes and at least one coefficient", 3},
    {"poly_without_sources", "t\nV1 in 0 AC 1\nVS in a 0\nH1 out 0 POLY(2) VS\n", {},
     "H1: POLY(2) needs 2 controlling voltage sources and at least one coefficient", 4},
    {"poly_bad_coefficient", "t\nV1 in 0 AC 1\nG1 out 0 POLY(1) in 0 0 {2*}\n", {}, "G1: cannot read the value {2*}", 3},
    {"poly_unknown_source", "t\nV1 in 0 AC 1\nR1 in out 1\nF1 out 0 POLY(1) VX 0 2\n.print ac v(out)\n", {},
     "F1: there is no voltage source vx for it to use", 4},
    {"poly_unknown_source_of_higher_degree",
     "t\nV1 in 0 AC 1\nR1 in out 1\nF1 out 0 POLY(1) VX 0 2 3\n.print ac v(out)\n", {},
     "F1: there is no voltage source vx for it to use", 4},
    {"behavioural_source", "t\nV1 in 0 AC 1\nG1 out 0 value={v(in)*2}\n", {}, "nonlinear or behavioural", 3},
    {"dot_command", "t\nV1 in 0 AC 1\nR1 in out 1\n.if (1)\n", {}, "dot command .if", 4},
    {"expression", "t\n.param r=1k\nV1 in 0 AC 1\nR1 in out {2*}\n.print ac v(out)\n", {},
     "R1: cannot read the value {2*}: a value is missing before '}'", 4},
    {"unknown_operator", "t\nV1 in 0 AC 1\nR1 in out {5 % 2}\n", {},
     "R1: cannot read the value {5 % 2}: unexpected '%'", 3},
    {"unknown_parameter", "t\nV1 in 0 AC 1\nR1 in out {rx}\n.print ac v(out)\n", {}, "no parameter rx", 3},
    {"missing_sensing_source", "t\nV1 in 0 AC 1\nR1 in out 1\nF1 out 0 Vx 2\n.print ac v(out)\n", {},
     "no voltage source vx", 4},
    {"sensed_input", "t\nV1 in 0 AC 1\nR1 in out 1\nF1 out 0 V1 2\n.print ac v(out)\n", {}, "is sensed by an F or H", 2},
    {"v_star_only", "t\nV1 in 0 AC 1\nR1 in out 1\n.print ac V(*)\n", {}, "V(*) names every node, not one output", 4},
    {"parallel_short", "t\nV1 in 0 AC 1\nR1 in out 1k\nL1 out 0 1m Rser=1 Rpar=0\n.print ac v(out)\n", {},
     "L1: Rpar=0 would short it", 4},
    {"ratio_output", "t\nV1 in 0 AC 1\nR1 in out 1\nR2 out b 1\nR3 b 0 1\n.print ac v(out)/v(b)\n", {},
     "the output v(out)/v(b) is a ratio to another voltage than the input's", 6},
    {"output_only_the_input", "t\nV1 in 0 AC 1\nR1 in out 1\nR2 out 0 1\n.print ac v(in)\n", {},
     "the output v(in) is the input port", 5},
    {"output_shorted_to_the_input", "t\nV1 in 0 AC 1\nVs in x 0\nR1 x out 1\nR2 out 0 1\n.print tran v(x)\n", {},
     "the output v(x) is the input port", 6},
    {"resistor_model_without_resistance", "t\nV1 in 0 AC 1\nR1 in 0 rm\n.model rm r (tc1=1e-3)\n", {},
     "R1: its model rm gives no resistance", 3},
    {"resistor_model_narrower_than_narrow", "t\nV1 in 0 AC 1\nR1 in 0 rm w=0.2u\n.model rm r rsh=1 narrow=0.1u\n", {},
     "R1: its model rm gives no positive resistance", 3},
    {"resistor_model_parameter", "t\nV1 in 0 AC 1\nR1 in 0 1k rm\n.model rm r (rsh=1 level=2)\n", {},
     ".model rm: ngspice's resistor model has no parameter level", 4},
    {"resistor_value_past_a_double", "t\n.temp 1e6\nV1 in 0 AC 1\nR1 in 0 1k tce=1\n", {}, "is no finite number", 4},
    {"supply_only", "t\nVCC in 0 DC 5\nR1 in out 1\nR2 out 0 1\n.print ac v(out)\n", {}, "no input", 0},
    {"coupled_unknown_inductor", "t\nV1 in 0 AC 1\nL1 in 0 1\nL2 out 0 1\nK1 L1 L2 L3 1\n.print ac v(out)\n", {},
     "K1(L1,L3): there is no inductor l3", 5},
    {"nonlinear_b", "t\nV1 in 0 AC 1\nB1 out 0 V=V(in)*V(in)\n.print ac v(out)\n", {}, "B1 is nonlinear", 3},
    {"b_without_value", "t\nV1 in 0 AC 1\nB1 out 0 X=1\n", {}, "B1 needs V=expression", 3},
    {"parameter_cycle", "t\n.param a={b+1} b={2*a}\nV1 in 0 AC 1\nR1 in out {a}\n", {}, "depends on itself", 2},
    {"division_by_zero", "t\nV1 in 0 AC 1\nR1 in out {1/(2-2)}\n", {}, "R1: the value {1/(2-2)} is not a finite", 3},
    {"unknown_function", "t\nV1 in 0 AC 1\nR1 in out {foo(2)}\n", {}, "no function foo()", 3},
    {"alter_in_control", "t\nV1 in 0 AC 1\nR1 in out 1\n.control\nalter R1 2\n.endc\n", {},
     "control command alter", 5},
    {"several_temperatures", "t\n.temp 27 50\nV1 in 0 AC 1\n", {}, ".temp with 2 temperatures", 2},
    {"model_step", "t\n.step NPN 2N2222(VA) 10 100 10\n", {}, ".step of 2N2222(VA)", 2},
    {"switch_without_model", "t\nV1 in 0 AC 1\nS1 in out c 0 sw\n", {}, "S1: no .model sw is defined", 3},
    {"switch_without_control", "t\nV1 in 0 AC 1\n.model wm csw\nW1 in out wm\n", {},
     "W1 needs 2 nodes, a controlling voltage source and the name of its model", 4},
    {"switch_unknown_word", "t\nV1 in 0 AC 1\n.model sm sw\nS1 in out in 0 sm closed\n", {},
     "S1: the word closed is not supported here", 4},
    {"switch_model_name_for_ngspice", "t\n.model s$m sw\nV1 a 0 DC 1 AC 1\nR1 a b 1k\nS1 b 0 a 0 s$m\n.print ac v(b)\n", {},
     "S1: quelorn-spice hands ngspice only model names of letters, digits and _ . : - + #: rename its model s$m", 5},
    {"switch_without_resistance", "t\n.model sm sw ron=0\nV1 a 0 DC 1 AC 1\nR1 a b 1k\nS1 b 0 a 0 sm\n.print ac v(b)\n", {},
     "S1: its model sm gives ron = 0, which is no resistance", 5},
    {"z_device", "t\nV1 in 0 AC 1\nZ1 in out 0 zm\n", {}, "Z1 is a nonlinear device", 3},
    {"xspice", "t\nV1 in 0 AC 1\nA1 in out amp\n", {}, "the element A1 is not supported", 3},
    {"lossy_line", "t\nV1 in 0 AC 1\nO1 in 0 out 0 lmod\n", {}, "the element O1", 3},
    {"port_source", "t\nV1 in 0 dc 0 ac 1 portnum 1 z0 50\n.sp lin 10 1 10\n", {}, "the word portnum", 2},
    {"include_folder", "t\nV1 in 0 AC 1\n.include lib\n", {}, "lib is a folder", 3},
    {"port_node_missing", "t\nV1 in 0 AC 1\nR1 in out 1\n.print ac v(nowhere)\n", {}, "port node nowhere", 4},
    {"out_node_missing", "t\nV1 in 0 AC 1\nR1 in out 1\n", {"--out", "x9"}, "port node x9", 0},
    {"no_output", "t\nV1 in 0 AC 1\nR1 in out 1\n", {}, "no output", 0},
    {"no_input", "t\nR1 in out 1\n.print ac v(out)\n", {}, "no input", 0},
    {"pz_input_on_one_node", "t\nR1 in out 1k\nR2 out 0 1k\n.pz 0 gnd out 0 vol pz\n", {},
     "the input that .pz names has both its nodes on one node", 0},
    {"input_inside_subcircuit", "t\n.subckt bench a\nV1 a 0 AC 1\n.ends\nX1 in bench\nR1 in out 1\n.print ac v(out)\n",
     {}, "(X1.V1, inside a subcircuit, has one); give --in", 0},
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
    {"bsim_non_quasi_static",
     "t\n.model n4 nmos level=54 version=4.8 toxe=2n acnqsmod=1\nVIN in 0 DC 0.7 AC 1\nVD d 0 1\n"
     "M1 d in 0 0 n4 w=2u l=0.18u\n.print ac v(d)\n",
     {}, "M1: its non-quasi-static model (acnqsmod=1) has an inner charge node", 5},
    {"bsim_gate_resistance_with_gate_current",
     "t\n.model n4 nmos level=54 version=4.8 toxe=2n igcmod=1 rgatemod=2 rshg=200\nVIN in 0 DC 0.7 AC 1\n"
     "VD d 0 1\nM1 d in 0 0 n4 w=2u l=0.18u\n.print ac v(d)\n",
     {}, "M1: ngspice's copy of it with its gate resistance (rgatemod=2) differs from the network", 5},
    {"bsim_resistive_source_and_drain",
     "t\n.model n4 nmos level=54 version=4.8 rdsmod=1 rsh=20 rbodymod=1\nVIN in 0 DC 0.7 AC 1\nVD d 0 1\n"
     "M1 d in 0 0 n4 w=2u l=0.18u nrd=2 nrs=2\n.print ac v(d)\n",
     {}, "M1: its source and drain resistances (rdsmod=1) depend on the bias", 5},
    {"bsim3_area_calculation_method",
     "t\n.model n3 nmos level=49 acm=2 rsh=20\nVIN in 0 DC 0.9 AC 1\nVD d 0 1\nM1 d in 0 0 n3 w=2u l=0.5u\n"
     ".print ac v(d)\n",
     {}, "M1: its source and drain resistances come from the area calculation method (acm=2)", 5},
    {"bsim4_layout_resistances",
     "t\n.model n4 nmos level=54 version=4.8 rsh=20 rgeomod=1\nVIN in 0 DC 0.7 AC 1\nVD d 0 1\n"
     "M1 d in 0 0 n4 w=2u l=0.18u nrd=2\n.print ac v(d)\n",
     {}, "M1: its source and drain resistances come from the layout (rgeomod=1)", 5},
    {"vbic_thermal_node",
     "t\n.model qv npn level=4 rth=300 cth=1n\nVIN b 0 DC 0.8 AC 1\nVC c 0 2\nR1 c o 1k\nQ1 o b 0 0 dt qv\n"
     "RT dt 0 1meg\n.print ac v(o)\n",
     {}, "Q1: its fifth node is the thermal node of VBIC's self-heating, which quelorn-spice does not linearize", 6},
    {"devices_past_the_limits",
     "t\n.model nm nmos level=1 lambda=0.02 tox=10n cgso=1n cgdo=1n cbd=1f cbs=1f\nV1 g 0 DC 1 AC 1\nVD d 0 DC 2\n"
     "R1 d o 1k\nRS s 0 100\nM1 o g s 0 nm\nM2 o g s 0 nm\nM3 o g s 0 nm\nM4 o g s 0 nm\nM5 o g s 0 nm\n"
     "M6 o g s 0 nm\nM7 o g s 0 nm\nM8 o g s 0 nm\nM9 o g s 0 nm\n.print ac v(o)\n",
     {}, "one-port edges; quelorn takes at most 58", 0},
};

// Like the oracle class, it carries the parameter type and nothing else.
class refused : public testing::TestWithParam<refusedcase> {};

// Checks the whole contract of a refusal: status 1, an empty standard output, and a single line
// that begins with the program, the file and the line. A script can therefore rely on the status
// and never finds half a netlist.
TEST_P(refused, one_line_on_standard_error_status_1_nothing_written) {
    const refusedcase& c = GetParam();
    scratchfolder tmp;
    // The fixture folder's library is reachable from the deck through a link.
    const std::string deck = std::string(c.deck).empty() ? tmp.path + "/deck.cir" : tmp.file("deck.cir", c.deck);
    // Asserted, because without the link the cases that use lib would be refused for a missing
    // file and not for the section or the folder they are about.
    ASSERT_EQ(symlink((circuits + "/lib").c_str(), (tmp.path + "/lib").c_str()), 0);
    const outcome o = convert(c.options, deck, tmp);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Needed before the next check. On an empty string find gives npos, and size() - 1 wraps to
    // the same value, so the one-line test would pass with no message at all.
    ASSERT_FALSE(o.err.empty());
    // The first newline has to be the last character, which proves in one comparison both that the
    // message ends with a newline and that it has no second line.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    const std::string place = deck + (c.line > 0 ? ":" + std::to_string(c.line) + ": " : ": ");
    EXPECT_EQ(o.err.find("quelorn-spice: " + place), 0u) << o.err;
}

// The row's name alone is the test's name, so rows can be moved or inserted without renaming
// others.
INSTANTIATE_TEST_SUITE_P(inputs, refused, testing::ValuesIn(refusedcases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the one case the other device tests skip, so it runs whether ngspice is installed or not.
// The full message is compared, since it has to tell the user what to install.
TEST(quelornspice, devices_without_ngspice_on_path_are_refused) {
    scratchfolder tmp;
    const std::string deck = tmp.file("deck.cir", "t\n.model dd d\nV1 a 0 DC 1 AC 1\nR1 a b 1k\nD1 b 0 dd\n.print ac v(b)\n");
    // env replaces PATH by the scratch folder, which holds no ngspice. env itself is named by its
    // full path, and the converter must be too, because env looks up a bare name in the new PATH.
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
    // Three patterns separated by commas, with shell-like wildcards: gm_m[12] stands for two
    // words, gds_* for the five output conductances and cl for itself, which makes the eight words
    // expected below.
    const outcome o = convert({"--symbols", "gm_m[12],gds_*,cl"}, fixture, tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::set<std::string> expected{"gm_m1", "gm_m2", "gds_m1", "gds_m2", "gds_m3", "gds_m4", "gds_m5", "cl"};
    std::set<std::string> symbols;
    std::istringstream lines(o.out);
    // Two counts that must agree at the end: mapping comments that state a value, and statements
    // of the netlist. They differ if an element loses its comment or its comment loses the value.
    int comments = 0, statements = 0;
    for (std::string line; std::getline(lines, line);) {
        // The comparison adds 0 or 1, so a mapping comment without a value is not counted. Such
        // lines start with a brace and are left out of the statements by the next test.
        if (line.find(" -> ") != std::string::npos) comments += line.find(" = ") != std::string::npos;
        // Leaves the element statements by dropping comments, the f line with the ports, the p
        // line with the parameters and the final end. It looks at the first letter alone, so it
        // holds for this fixture's words; an element word starting with f or p would be dropped as
        // well.
        if (line.empty() || line[0] == '{' || line[0] == 'f' || line[0] == 'p' || line == "end") continue;
        ++statements;
        // A statement without " v " has no number and so stayed a symbol; its first word is the
        // name.
        if (line.find(" v ") == std::string::npos) symbols.insert(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(symbols, expected) << o.out;
    EXPECT_EQ(comments, statements) << o.out;
    // The eight symbols carry no number in the first netlist, so their values come from a second
    // conversion with --values. The words held as numbers are in that map too, which does no harm.
    const outcome withvalues = convert({"--values"}, fixture, tmp);
    ASSERT_EQ(withvalues.status, 0) << withvalues.err;
    // The looser 1e-4 applies although symbols remain, because the other elements enter the
    // coefficients as numbers and are printed rounded. The band is the one the table uses for this
    // fixture.
    compare(analyse(o.out, tmp), valuesof(withvalues.out), false, ngspiceresponse(fixture, "v(out)", tmp, "dec 4 1k 10g"),
            "g", 1e-4);
}

// An RC ladder of n sections: n + 1 nodes besides ground.
std::string ladderdeck(int sections, const std::string& ac) {
    std::string deck = "ladder\n.param fmin=10\nV1 n0 0 AC 1\n";
    for (int k = 1; k <= sections; ++k)
        deck += "R" + std::to_string(k) + " n" + std::to_string(k - 1) + " n" + std::to_string(k) + " 1k\nC" +
                std::to_string(k) + " n" + std::to_string(k) + " 0 1n\n";
    return deck + ac + ".print ac v(n" + std::to_string(sections) + ")\n";
}

// Past quelorn's limits only with --any-size, up to the labels 0-999, with the deck's band.
TEST(quelornspice, any_size_goes_past_the_limits_up_to_the_labels) {
    const struct {
        int sections;
        std::string ac;
        std::vector<std::string> options;
        int status;
        const char* expect;  // in the output, or in the message
    } cases[] = {
        {40, ".ac dec 10 1 1g\n", {}, 1, "needs 42 nodes (42 nodes of the circuit"},
        {40, ".ac dec 10 1 1g\n", {"--any-size"}, 0, "{band 1 1e+09}\n"},
        {40, ".ac lin 100 {fmin} 2.5meg\n", {"--any-size", "--values"}, 0, "{band 10 2.5e+06}\n"},
        {40, "", {"--any-size"}, 0, "{node n40 = 41}\n"},
        {998, "", {"--any-size"}, 0, "r998 998 999\n"},
        {999, "", {"--any-size"}, 1, "needs 1001 node labels, ground among them; a quelorn netlist has the labels 0 to 999"},
    };
    for (const auto& c : cases) {
        scratchfolder tmp;
        const outcome o = convert(c.options, tmp.file("deck.cir", ladderdeck(c.sections, c.ac)), tmp);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE((c.status == 0 ? o.out : o.err).find(c.expect), std::string::npos) << o.err << o.out.substr(0, 400);
        if (c.status == 0) {
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(o.out.find("{band") == std::string::npos, c.ac.empty());
        }
    }
    scratchfolder tmp;
    const outcome plain = convert({}, tmp.file("deck.cir", ladderdeck(10, ".ac dec 10 1 1g\n")), tmp);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("{band"), std::string::npos);  // without the option nothing changes
}

// A device's name keeps every parameter of it, in any case, as a SPICE name
// is matched; an element's SPICE name keeps it too.
TEST(quelornspice, symbols_by_device_and_spice_name) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    const outcome o = convert({"--symbols", "m1,CL"}, circuits + "/devices/ota5.cir", tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    std::set<std::string> symbols;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '{' && line[0] != 'f' && line[0] != 'p' && line != "end" &&
            line.find(" v ") == std::string::npos)
            symbols.insert(line.substr(0, line.find(' ')));
    const std::set<std::string> expected{"gm_m1",  "gmbs_m1", "gds_m1", "gbd_m1", "gbs_m1",
                                         "cgs_m1", "cgd_m1",  "cbd_m1", "cbs_m1", "cl"};
    EXPECT_EQ(symbols, expected) << o.out;
}

// Device parameters are named parameter_device with the instance path, cut to
// quelorn's 12 characters and kept apart.
TEST(quelornspice, device_parameter_names) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    // The two long names agree in their first eight characters and so collide once cut. The diodes
    // sit in a subcircuit so that the instance path takes up part of the twelve characters as
    // well.
    const std::string deck = tmp.file("deck.cir", "t\n.model dd d is=1e-14 cjo=1p\n.subckt pair a\n"
                                                  "D3 a 0 dd\nDlongname1 a 0 dd\nDlongname2 a 0 dd\n.ends\n"
                                                  "V1 in 0 DC 1 AC 1\nR1 in b 1k\nX1 b pair\n.print ac v(b)\n");
    const outcome o = convert({}, deck, tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    // gd_x1dlongname1 is cut to the twelve characters gd_x1dlongna. Dlongname2 would give the same
    // word, so it is cut to ten and gets _2, again twelve in all. The expected texts stop before
    // the numbers, because this test is about names.
    for (const char* line : {"{X1.D3 gd -> gd_x1d3 = ", "{X1.D3 cd -> cd_x1d3 = ", "{X1.Dlongname1 gd -> gd_x1dlongna = ",
                             "{X1.Dlongname2 gd -> gd_x1dlong_2 = ", "{X1.D3 op: id = "})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
}

// The netlist quelorn-spice writes but for its first line, which names the deck.
std::string afterfirstline(const std::string& text) { return text.substr(std::min(text.find('\n'), text.size())); }

// ngspice runs a copy without the deck's own control block and analyses,
// with its relative includes found; the deck itself stays as it was. A deck
// on standard input (or "-") runs as the same file would, its includes found
// in the current folder as the reader finds them.
TEST(quelornspice, ngspice_runs_a_copy_of_the_deck) {
    // The deck has a diode, and its operating point comes from ngspice.
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    ASSERT_EQ(mkdir((tmp.path + "/models").c_str(), 0700), 0);
    tmp.file("models/d.lib", ".model dd d is=1e-14 rs=5\n");
    // Holds what the copy must leave out: an analysis, a .print that runs over a continuation
    // line, and a control block that quits. Were .print dropped without its "+ v(a)", that line
    // would attach itself to the statement before it.
    const std::string text = "t\n.include models/d.lib\nV1 a 0 DC 1 AC 1\nR1 a b 1k\nD1 b 0 dd\n.op\n"
                             ".print ac v(b)\n+ v(a)\n.control\nquit\n.endc\n.end\n";
    const std::string deck = tmp.file("deck.cir", text);
    // Started in the root folder on purpose: models/d.lib can then be found only by way of the
    // deck's own folder, not the current one.
    const outcome o = run({QUELORN_SPICE_BINARY, deck}, "", "/", tmp.path);
    ASSERT_EQ(o.status, 0) << o.err;
    // The value 5 stands in the included model file and nowhere in the deck, so this line proves
    // that the include was read.
    EXPECT_NE(o.out.find("{D1 rs -> rs_d1 = 5}"), std::string::npos) << o.out;
    // Compares the deck byte for byte with what was written, since the converter works on a file
    // that belongs to the user.
    EXPECT_EQ(spicetest::readtext(deck), text);
    // Standard input can be asked for by giving no file or by "-"; both forms must behave alike.
    for (const std::vector<std::string>& argv : {std::vector<std::string>{QUELORN_SPICE_BINARY},
                                                 std::vector<std::string>{QUELORN_SPICE_BINARY, "-"}}) {
        // With the deck on standard input there is no file whose folder could be searched, so the
        // current folder is set to the one that holds models.
        const outcome piped = run(argv, deck, tmp.path, tmp.path);
        ASSERT_EQ(piped.status, 0) << piped.err;
        // The first line names the source of the deck, which differs between a file and standard
        // input. All that follows has to be identical.
        EXPECT_EQ(afterfirstline(piped.out), afterfirstline(o.out));
        // Elsewhere the include is missing for the reader, before ngspice runs.
        const outcome elsewhere = run(argv, deck, "/", tmp.path);
        // The same deck started from the root folder fails with status 1, and the message gives
        // the include by the path written in the deck.
        EXPECT_EQ(elsewhere.status, 1);
        EXPECT_NE(elsewhere.err.find("models/d.lib"), std::string::npos) << elsewhere.err;
    }
    // A BSIM deck, measured in its harness, converts from standard input as from its file.
    const std::string bsim = circuits + "/devices/bsim4_gate_resistance.cir";
    // The piped run starts in the root folder, so it can succeed only if nothing the conversion
    // needs is looked for in the current folder.
    const outcome fromfile = convert({}, bsim, tmp), piped = run({QUELORN_SPICE_BINARY}, bsim, "/", tmp.path);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(afterfirstline(piped.out), afterfirstline(fromfile.out));
}

// The deck is one that converts, so the failure can come from the options alone. The cases are an
// unknown option, an unknown parameter, a port with three nodes, a negative gain, an option with
// its value left empty and a pattern list that ends in a comma.
TEST(quelornspice, usage_errors_exit_1_with_the_usage) {
    scratchfolder tmp;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--bogus"}, {"-p", "q99"}, {"--in", "a,b,c"}, {"--opamp-gain", "-1"}, {"--in="},
          {"--symbols", "r1,"}}) {
        const outcome o = convert(options, circuits + "/rc_lowpass.cir", tmp);
        EXPECT_EQ(o.status, 1) << options[0];
        EXPECT_EQ(o.out, "");
        // The usage text runs over several lines, so the one-line rule of the refused decks is not
        // checked here.
        EXPECT_NE(o.err.find("usage:"), std::string::npos);
    }
}

// Words of the right kind that stay unique in quelorn's 12 characters.
TEST(quelornspice, element_words) {
    // Starts with three words that are already taken and grows as words are handed out. The last
    // case shows the effect: prefix o with the name e leaves just "o", which is taken, and becomes
    // o_2.
    spice::takenwords taken{"x", "a", "o"};
    const struct {
        const char *prefix, *path, *own, *word;
    } cases[] = {
        {"r", "", "r1", "r1"},          {"r", "", "rmain", "r_main"},  {"r", "x1.x2.", "r1", "r_x1x2_1"},
        {"u", "", "e1", "u1"},          {"gm", "", "g1", "gm1"},       {"b", "", "f1", "b1"},
        {"rm", "", "h1", "rm1"},        {"m", "", "k1", "m1"},         {"l", "", "l/in{1}", "l_in_1_"},
        {"r", "", "r1", "r1_2"},        {"c", "", "cabcdefghijklmn", "cabcdefghijk"},
        {"c", "", "cabcdefghijklxyz", "cabcdefghi_2"}, {"o", "", "e", "o_2"},
    };
    // The order of the cases matters because they share one set: r1 is free the first time and
    // gives r1_2 the second. The prefix replaces the name's first letter, as in e1 to u1; the dots
    // of the path vanish, and other odd characters become underscores. cabcdefghijklxyz cut to
    // twelve equals the word before it, so it is cut to ten and ends in _2.
    for (const auto& c : cases) EXPECT_EQ(spice::quelornword(c.prefix, c.path, c.own, taken), c.word) << c.own;
}

// Node pairs with a comma are split into the nodes an element has, no further;
// a word that is no node pair is left as written.
TEST(quelornspice, node_pairs_split_at_commas) {
    const struct {
        std::vector<std::string> words;
        std::size_t count;
        std::vector<std::string> split;
    } cases[] = {
        {{"E1", "4", "0", "3,5", "1e5"}, 4, {"E1", "4", "0", "3", "5", "1e5"}},
        {{"E1", "4,0", "3,", "5", "1e5"}, 4, {"E1", "4", "0", "3", "5", "1e5"}},
        {{"E1", "4", "0", "3", ",5", "2"}, 4, {"E1", "4", "0", "3", "5", "2"}},
        {{"R1", "a,b,1k"}, 2, {"R1", "a", "b", "1k"}},
        {{"V1", "in", "0", "AC=0.5,0"}, 2, {"V1", "in", "0", "AC=0.5,0"}},
        {{"E1", "out", "0", "poly(1)", "a,b", "0", "1"}, 4, {"E1", "out", "0", "poly(1)", "a,b", "0", "1"}},
        {{"R1", "Net-(R1-Pad1),x", "0", "1k"}, 2, {"R1", "Net-(R1-Pad1),x", "0", "1k"}},
        {{"R1", ",", "a", "b", "1"}, 2, {"R1", "a", "b", "1"}},
        {{"R1"}, 2, {"R1"}},
    };
    for (const auto& c : cases) {
        spice::card line;
        line.words = c.words;
        EXPECT_EQ(spice::commanodes(line, c.count).words, c.split) << c.words.size();
    }
    EXPECT_EQ(spice::topcomma("{max(1,2)},0"), 10u);
    EXPECT_EQ(spice::topcomma("'a,b'"), std::string::npos);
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
        // Outputs that are no one output, or the input itself, are passed over.
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b 0 1\n.print ac v(*) v(a) v(0,a) v(b)\n", "f 1 0 2 0", "p g21"},
        // A difference of two voltages is one output; a ratio is one only to the input.
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.control\nac dec 1 1 10\nplot v(c) - v(b)\n.endc\n", "f 1 0 3 2",
         "p g21"},
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.print ac v(c)/v(b) vdb(c)-vdb(b) vm(c)-vm(b) v(b)\n", "f 1 0 2 0",
         "p g21"},
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.control\nlet g = db(v(c)/v(a))\n.endc\n", "f 1 0 3 0", "p g21"},
        // Control blocks after the dot lines, .tf and .pz after both.
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.tf v(b) V1\n.control\nac dec 1 1 10\nplot vdb(c)\n.endc\n",
         "f 1 0 3 0", "p g21"},
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.control\nlet h = v(b)/v(a)\nwrdata x.txt v(c)\n.endc\n"
         ".print ac v(c,b)\n", "f 1 0 3 2", "p g21"},
        {"t\nV1 a 0 DC 1\nR1 a b 1\nR2 b 0 1\n.tf v(b) V1\n", "f 1 0 2 0", "p g21"},
        // LTspice's .net names its output and input the same way, its port resistances after them.
        {"t\nV2 a 0 DC 1\nV1 c 0 DC 1\nR1 a b 1\nR2 b c 1\n.net v(b) V1 Rin=50 Rout=50\n", "f 1 0 2 0", "p g21"},
        {"t\nR1 a b 1\nR2 b 0 1\nC1 b 0 1\n.pz a 0 b 0 vol pz\n", "f 1 0 2 0", "p g21"},
        // A supply is never the input; a waveform is, after every AC value.
        {"t\nVCC a 0 DC 5\nV1 c 0 SIN 0 1 1k\nV2 d 0 PULSE(0 1 0 1n 1n 1u 2u)\nR1 a b 1\nR2 b c 1\nR3 b d 1\n"
         ".probe v(b)\n", "f 1 0 2 0", "p g21"},
        {"t\nV1 c 0 SIN 0 1 1k\nR1 c b 1\nR2 b d 1\nI2 d 0 AC 1\n.probe v(b)\n", "f 0 2 1 0", "p z21"},
        // An output of the AC analysis before one of another; .noise after all of them.
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.print tran v(b)\n.meas ac m max vdb(c)\n", "f 1 0 3 0", "p g21"},
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.noise v(c) V1 dec 1 1 10\n.print tran v(b)\n", "f 1 0 2 0", "p g21"},
        {"t\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.control\nnoise v(c, b) v1 dec 1 1 10\n.endc\n", "f 1 0 3 2",
         "p g21"},
        // The source .noise names is the input among those with an AC value.
        {"t\nV2 c x AC 1\nRx x 0 1\nV1 a 0 AC 1\nR1 a b 1\nR2 b c 1\n.noise v(b) V1 dec 1 1 10\n", "f 2 0 3 0",
         "p g21"},
        // A node that a voltage source joins to the input's is the input's.
        {"t\nV1 a 0 AC 1\nVs a b 0\nR1 b c 1\nR2 c 0 1\n.print ac v(b) v(c)\n", "f 1 0 2 0", "p g21"},
        {"t\nV1 a 0 AC 1\nVCC g 0 5\nR1 a b 1\nR2 b g 1\n.print ac v(a,g) v(b)\n", "f 1 0 2 0", "p g21"},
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
    EXPECT_NE(o.out.find("{R(1) -> r_1_ = 1000}"), std::string::npos) << o.out;
    const std::string output = analyse(o.out, tmp);
    std::vector<output_reader::functionblock> blocks;
    std::string error;
    ASSERT_TRUE(output_reader::readblocks(output, blocks, error)) << error;
    EXPECT_EQ(blocks.size(), 2u) << output;
}

TEST(quelornspice, other_ac_sources_are_zeroed_with_a_note) {
    scratchfolder tmp;
    // Two sources have an AC value. V1 comes first and is the input; I2 is set to zero, and a
    // current source of zero is an open circuit, hence "{I2 -> open}". The user has to be told,
    // because ngspice would add both contributions.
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
    for (const char* line : {"{node X1.mid = 3}", "{X1.Ra -> r_x1_a = 1}", "{X2.Rb -> r_x2_b = 1}", "f 1 0 2 0"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
}

// As a schematic editor writes a deck: the title as a .title line, ground as
// GND, net names in mixed case; the comments show them as the schematic does.
TEST(quelornspice, schematic_names_keep_their_spelling) {
    scratchfolder tmp;
    // Ground is written both GND and gnd, and the name R1 occurs at the top and inside the
    // subcircuit. Neither may lead to a second ground node or to a refusal for a duplicate name.
    const std::string deck = tmp.file("deck.cir", ".title KiCad schematic\n.subckt buf In Out\nR1 In Mid 1k\n"
                                                  "R2 Mid Out 1k\n.ends\nV1 /in GND AC 1\n"
                                                  "R1 /in Net-(C1-Pad1) 10k\nC1 Net-(C1-Pad1) gnd 10n\n"
                                                  "X1 Net-(C1-Pad1) /out buf\nR2 /out 0 1k\n.save V(/out)\n");
    const outcome o = convert({}, deck, tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    // Node names compare without regard to case but are printed as first met, so ground shows as
    // GND. X1.Mid is 4 because /in, the net between R1 and C1, and /out come before it.
    for (const char* line : {": KiCad schematic}", "{node /in = 1}", "{node GND = 0}", "{node Net-(C1-Pad1) = 2}",
                             "{node X1.Mid = 4}"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
}

}  // namespace

namespace {

// The values ngspice's parameter expressions give (ngspice 39, by .param and
// an operating point): log is natural, ** and ^ take |x|, left to right, and
// bind above unary minus; int truncates, nint rounds half to even; c ? x : y
// binds below || and &&, those below the comparisons.
TEST(quelornspice, expressions_read_as_ngspice_reads_them) {
    // Each text is evaluated with k = 3 and one user function. Where a reading is in doubt the
    // numbers decide it: {2^3^2} is (2^3)^2 = 64 and not 2^9 = 512, and {-2^2} is -4 because the
    // minus applies last. The micro sign appears in its two-byte UTF-8 form and as a single byte;
    // both scale by 1e-6.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"{log(10)}", 2.302585092994046},  {"{ln(10)}", 2.302585092994046}, {"{log10(1000)+exp(1)}", 5.718281828459045},
        {"{int(-2.5)}", -2},   {"{int(2.7)}", 2},      {"{nint(2.5)}", 2},     {"{nint(-2.5)}", -2},
        {"{nint(3.5)}", 4},    {"{nint(0.5)}", 0},     {"{floor(-2.5)}", -3},  {"{ceil(-2.5)}", -2},
        {"{pwr(-2,3)}", 8},    {"{pow(-2,3)}", -8},    {"{(-2)**3}", 8},       {"{(-2)^3}", 8},
        {"{-2^2}", -4},        {"{-2**2}", -4},        {"{2**-1}", 0.5},       {"{2^3^2}", 64},
        {"{10/4}", 2.5},       {"{atan(1)}", M_PI / 4}, {"{min(1,2)+max(3,4)}", 5}, {"{abs(-3)+sqrt(4)}", 5},
        {"{tanh(1)+sinh(1)+cosh(1)}", 3.47987598441481}, {"'2*pi'", 2 * M_PI}, {"{ 1k * 2 }", 2000},
        {"{2.2u*1e6}", 2.2},  {"{(1+2)*-(3-1)}", -6}, {"{2\xc2\xb5*1e6}", 2}, {"{2\xb5*1e6}", 2}, {"{k*2}", 6}, {"{twice(k)+1}", 7},
        // Conditions: comparisons and logic give 1 or 0, below them c ? x : y.
        {"{k > 2 ? 2k : 1k}", 2000}, {"{(k == 3) ? 1n : 2n}", 1e-9}, {"{k < 0 || k >= 3 ? 5 : 6}", 5},
        {"{!k ? 7 : 8}", 8},  {"{k != 3 && 1 ? 9 : 10}", 10}, {"{1 + 2 > 2 ? 1 ? 11 : 12 : 13}", 11},
        {"{k <> 3 ? 14 : 15}", 15}, {"{2 <= 1 ? 16 : -17}", -17}, {"{(k > 1) + (k < 1)}", 1},
    };
    // Stands in for the .param and .func lines of a deck.
    spice::parameters names;
    names.values["k"] = 3;
    // A function with its argument names and its body as text. {twice(k)+1} puts 3 for x, gets 2*3
    // = 6, and adds 1.
    const std::map<std::string, spice::function> functions{{"twice", {{"x"}, "2*x", {}}}};
    // The names hold a pointer to the functions, so the map has to live as long as they are used.
    names.functions = &functions;
    // The tolerance is relative with a small absolute part. Without the second term a case whose
    // value is 0, such as {nint(0.5)}, would have a tolerance of zero.
    for (const auto& c : cases)
        EXPECT_NEAR(spice::readvalue(c.text, names, {"-", 1}, "R1"), c.value, 1e-12 * std::fabs(c.value) + 1e-15)
            << c.text;
}

struct bytedeck {
    const char* name;
    // A std::string and not a C string, since the bytes include NULs, at which a C string would
    // end.
    std::string bytes;
    const char* message;  // "": converts, to the netlist of the plain deck
};

// Widens each byte to a two-byte unit whose other byte is zero, which is right for ASCII text
// alone. The letter t becomes 74 00 in little-endian order and 00 74 in big-endian order.
std::string utf16(const std::string& text, bool little, bool mark = true) {
    // The byte-order mark is U+FEFF in the chosen order: FF FE for little-endian, FE FF for
    // big-endian. Without the mark a reader has to tell the order from where the zero bytes fall.
    std::string out = !mark ? "" : little ? "\xff\xfe" : "\xfe\xff";
    // The braces build a string of exactly two characters. A string literal or pointer would stop
    // at the zero byte and lose half of the unit.
    for (char c : text) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

// Decks as editors and fuzzers write them: UTF-16 with its byte-order mark or
// without it, a
// UTF-8 byte-order mark, NUL bytes (shown escaped in the one line refused).
TEST(quelornspice, encodings_and_nul_bytes) {
    const std::string plain = "t\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 1n\n.print ac v(out)\n";
    const bytedeck cases[] = {
        {"utf16le", utf16(plain, true), ""},
        {"utf16be", utf16(plain, false), ""},
        {"utf16le_unmarked", utf16(plain, true, false), ""},  // as LTspice writes its netlists
        {"utf16be_unmarked", utf16(plain, false, false), ""},
        {"utf8bom", "\xef\xbb\xbf" + plain, ""},
        {"utf16_refused", utf16("t\nV1 in 0 AC 1\nZ1 in out c zm\n", true), "deck.cir:3: Z1 is a nonlinear device"},
        {"nul_element", std::string("t\nV1 in 0 AC 1\n\0 in 0 1\n", 24), "deck.cir:3: the element \\x00 is not supported"},
        {"nul_in_word", std::string("t\nV1 in 0 AC 1\nR1 in 0 1\0k\n", 26), "deck.cir:3: R1: cannot read the value 1\\x00k"},
    };
    scratchfolder tmp;
    const outcome reference = convert({}, tmp.file("deck.cir", plain), tmp);
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const bytedeck& c : cases) {
        const outcome o = convert({}, tmp.file("deck.cir", c.bytes), tmp);
        if (std::string(c.message).empty()) {
            EXPECT_EQ(o.status, 0) << c.name << o.err;
            EXPECT_EQ(o.out, reference.out) << c.name;
            continue;
        }
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << c.name << ": " << o.err;
    }
}

// Files that never end, folders, a tree of includes that opens a file a
// million times, a line past the bound, expressions past theirs: each refused
// with one short line naming the file.
std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int k = 0; k < count; ++k) out += text;
    return out;
}

TEST(quelornspice, hostile_files_refused_by_name) {
    scratchfolder tmp;
    std::string funcs = "t\n";
    for (int k = 0; k < 40; ++k)
        funcs += ".func f" + std::to_string(k) + "(x) {f" + std::to_string(k + 1) + "(x)+f" + std::to_string(k + 1) + "(x)}\n";
    funcs += ".func f40(x) {x}\nV1 in 0 AC 1\nR1 in 0 {f0(1)}\n";
    // Each value alone stays within the deck's budget, the two together do not.
    const std::string group = "(" + repeated("x+", 499) + "x)";
    std::string largebody = "t\n.func g0(x) {" + group + repeated("+" + group, 179) + "}\n";
    for (int k = 1; k <= 9; ++k) {
        const std::string before = "g" + std::to_string(k - 1) + "(x)";
        largebody += ".func g" + std::to_string(k) + "(x) {" + before + "+" + before + "}\n";
    }
    largebody += "V1 in 0 AC 1\nR1 in 0 {g9(1)}\nR2 in 0 {g9(1)}\n";
    // Recursion through three definitions, each 1500 operations tall to its call.
    std::string mutual = "t\n";
    for (const char* call : {"f g", "g h", "h f"})
        mutual += std::string(".func ") + call[0] + "(x) {" + call[2] + "(x)" + repeated("+1", 1500) + "}\n";
    mutual += "V1 in 0 AC 1\nR1 in 0 {f(1)}\n";
    const std::string longbody = group + repeated("+" + group, 699);  // 700 KB, 700000 operations
    const std::string longbodies = "t\n.func a(x) {" + longbody + "}\n.func b(x) {" + longbody +
                                   "}\nV1 in 0 AC 1\nR1 in 0 {a(1)+b(1)}\n";
    std::string nested = "t\n";
    for (int k = 0; k <= 50; ++k)
        nested += ".func n" + std::to_string(k) + "(x) {" + (k < 50 ? "n" + std::to_string(k + 1) + "(x)+1" : "x") +
                  "}\n";
    nested += "V1 in 0 AC 1\nR1 in 0 {n0(1)}\n";
    std::string chain = "t\nV1 in 0 AC 1\n.include f0.inc\n";
    for (int k = 0; k < 20; ++k) {
        const std::string next = "f" + std::to_string(k + 1) + ".inc";
        tmp.file("f" + std::to_string(k) + ".inc", k < 19 ? ".include " + next + "\n.include " + next + "\n" : "R1 in 0 1\n");
    }
    const struct {
        const char* name;
        std::string deck;  // as written to deck.cir; "": the folder itself as FILE
        std::string message;
    } cases[] = {
        {"dev_zero", "t\nV1 in 0 AC 1\n.include /dev/zero\n", "quelorn-spice: /dev/zero:1: the line is longer than 1 MB"},
        {"folder_included", "t\nV1 in 0 AC 1\n.include " + tmp.path + "\n", "deck.cir:3: the file " + tmp.path + " is a folder"},
        {"folder_as_file", "", "quelorn-spice: " + tmp.path + ": the file " + tmp.path + " is a folder"},
        {"fan_out", chain, "the deck opens more than 1000 files"},
        {"long_line", "t\nV1 in 0 AC 1\nR1 in 0 1 " + std::string(1100000, 'x') + "\n", "deck.cir:3: the line is longer than 1 MB"},
        {"long_continued_line", "t\nV1 in 0 AC 1\nR1 in 0 1" + repeated("\n+ " + std::string(1000, 'x'), 1100) + "\n",
         "deck.cir:3: the line with its continuation lines is longer than 1 MB"},
        // Expressions that would run off the stack or run for ever.
        {"deep_parentheses", "t\nV1 in 0 AC 1\nR1 in 0 {" + std::string(100000, '(') + "1" + std::string(100000, ')') + "}\n",
         "deck.cir:3: R1: cannot read the value {((((("},
        {"long_sum", "t\nV1 in 0 AC 1\nR1 in 0 {1" + repeated("+1", 100000) + "}\n", "operations deep"},
        {"func_fan_out", funcs, "deck.cir:44: R1: cannot read the value {f0(1)}: the values of the deck take more than "
                                "100000000 operations to evaluate"},
        {"func_fan_out_large_body", largebody, "deck.cir:14: R2: cannot read the value {g9(1)}: the values of the deck "
                                               "take more than 100000000 operations to evaluate"},
        {"func_calls_itself_deep", "t\n.func f(x) {f(x)" + repeated("+1", 500) + "}\n.param p={f(1)}\nV1 in 0 AC 1\n",
         "deck.cir:3: parameter p: cannot read the value {f(1)}: .func f calls itself"},
        {"func_recursion_through_others", mutual, "deck.cir:6: R1: cannot read the value {f(1)}: .func h calls itself"},
        {"func_bodies_too_long", longbodies, "deck.cir:5: R1: cannot read the value {a(1)+b(1)}: the .func bodies it "
                                             "calls are more than 1000000 operations long"},
        {"func_nested_too_deep", nested, "R1: cannot read the value {n0(1)}: calls of .func definitions nested more "
                                         "than 50 deep"},
    };
    for (const auto& c : cases) {
        const std::string file = c.deck.empty() ? tmp.path : tmp.file("deck.cir", c.deck);
        const outcome o = convert({}, file, tmp);
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_EQ(o.out, "") << c.name;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << c.name << ": " << o.err.substr(0, 300);
        EXPECT_LT(o.err.size(), 400u) << c.name;
    }
}

// .func calls nested as decks nest them: a chain 50 definitions deep into
// bodies 1990 operations tall, which a machine frame for each operation would
// not hold; recursion that a condition ends; arguments that hide parameters,
// bound by position, the last of a repeated name counting.
TEST(quelornspice, func_calls_nested_evaluate) {
    std::map<std::string, spice::function> functions{
        {"par", {{"a", "b"}, "a*b/(a+b)", {}}},
        {"quad", {{"x"}, "par(x, x) + par(2*x, k)", {}}},
        {"hide", {{"k"}, "k*10", {}}},
        {"diff", {{"a", "b"}, "a-b", {}}},
        {"swapped", {{"b", "a"}, "a-b", {}}},
        {"last", {{"x", "x"}, "x", {}}},
        {"fact", {{"n"}, "n <= 1 ? 1 : n*fact(n-1)", {}}},
        {"scaled", {{"x"}, "x*k", {}}},
    };
    for (int k = 1; k <= 50; ++k)
        functions["chain" + std::to_string(k)] = {
            {"x"}, (k < 50 ? "chain" + std::to_string(k + 1) + "(x)" : std::string("x")) + repeated("+1", 1990), {}};
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"{quad(6)}", 3 + 12.0 * 3 / 15}, {"{hide(2)+k}", 23},          {"{diff(5,2)+swapped(5,2)*10}", -27},
        {"{last(1,2)}", 2},               {"{fact(10)}", 3628800},      {"{chain1(0.5)}", 0.5 + 50 * 1990},
        {"{chain1(1)-chain1(0)}", 1},     {"{scaled(scaled(2))}", 18},
    };
    spice::parameters names;
    names.values["k"] = 3;
    names.functions = &functions;
    for (const auto& c : cases)
        EXPECT_NEAR(spice::readvalue(c.text, names, {"-", 1}, "R1"), c.value, 1e-12 * std::fabs(c.value)) << c.text;
    // A name a .step varies makes stepped what a body computes from it.
    names.stepped.insert("k");
    bool stepped = false;
    spice::readvalue("{par(1,1)}", names, {"-", 1}, "R1", &stepped);
    EXPECT_FALSE(stepped);
    spice::readvalue("{scaled(1)}", names, {"-", 1}, "R1", &stepped);
    EXPECT_TRUE(stepped);
}

// .step: the stepped value stays a symbol with --values, and a note says so;
// so do the values computed from it, a B source's gain and a K of its inductor.
TEST(quelornspice, stepped_values_stay_symbolic) {
    const struct {
        const char* deck;
        const char* note;
        const char* statements;
    } cases[] = {
        {"t\n.param rx=1k\n.step param rx 1k 10k 1k\nV1 in 0 AC 1\nR1 in out {rx}\nR2 out 0 {2*rx}\nC1 out 0 1n\n"
         "B1 b 0 V={rx/1k}*V(out)\nR3 b 0 1\n.print ac v(out)\n",
         "deck.cir:3: .step varies rx; the function covers every step, with the values of R1, R2, B1 kept symbolic",
         "\nr1 1 2\nr2 2 0\nc1 2 0 v 1e-09\nu1 3 0 2 0\nr3 3 0 v 1\n"},
        {"t\n.step lin L1 1m 2m 1m\nV1 in 0 AC 1\nR1 in a 1\nL1 a 0 1m\nL2 b 0 1m\nR2 b 0 1\nK1 L1 L2 0.5\n"
         ".print ac v(b)\n",
         "deck.cir:2: .step varies l1; the function covers every step, with the values of L1 kept symbolic",
         "\nr1 1 2 v 1\nl1 2 4\nl2 3 5 v 0.001\nr2 3 0 v 1\nm1 4 0 5 0\n"},
        // As LTspice writes it: the .step defines the name, its first value is the value.
        {"t\nV1 in 0 AC 1\nR1 in out {rx}\nC1 out 0 1n\n.step oct param rx list 1k 16k\n.print ac v(out)\n",
         "deck.cir:5: .step varies rx; the function covers every step, with the values of R1 kept symbolic",
         "{R1 -> r1 = 1000 from (rx)}\n{C1 -> c1 = 1e-09}\nr1 1 2\nc1 2 0 v 1e-09\n"},
    };
    for (const auto& c : cases) {
        scratchfolder tmp;
        const outcome o = convert({"--values"}, tmp.file("deck.cir", c.deck), tmp);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find(c.note), std::string::npos) << o.err;
        EXPECT_NE(o.out.find(c.statements), std::string::npos) << o.out;
    }
}

// An include named as a schematic made where case does not count names it.
TEST(quelornspice, include_found_by_case_with_a_note) {
    scratchfolder tmp;
    ASSERT_EQ(mkdir((tmp.path + "/Lib").c_str(), 0700), 0);
    tmp.file("Lib/Load.INC", "R2 out 0 1k\n");
    const std::string deck = tmp.file("deck.cir", "t\nV1 in 0 AC 1\nR1 in out 1k\n.include lib/load.inc\n.print ac v(out)\n");
    const outcome o = convert({}, deck, tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("{R2 -> r2 = 1000}"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("note: " + deck + ":4: no file " + tmp.path + "/lib/load.inc; read " + tmp.path +
                         "/Lib/Load.INC, whose name differs in case only"), std::string::npos) << o.err;
}

}  // namespace
