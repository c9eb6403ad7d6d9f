// quelorn-spice: each circuit converted, run through quelorn and evaluated,
// against ngspice's AC analysis of the unchanged deck; the refused inputs; the
// naming of elements and the reading of numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <sstream>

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

// The deck as ngspice runs it: the fixture up to its .end, and a control block
// that writes the AC response with 16 digits.
std::string oracledeck(const std::string& fixture, const std::string& vectors, const std::string& data) {
    std::istringstream lines(spicetest::readtext(fixture));
    std::string deck, line;
    while (std::getline(lines, line)) {
        std::string key = line.substr(0, 4);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == ".end" && (line.size() == 4 || std::isspace(static_cast<unsigned char>(line[4])))) break;
        deck += line + "\n";
    }
    return deck + ".control\noption numdgt=15\nac dec 4 10 100k\nwrdata " + data + " " + vectors +
           "\nquit\n.endc\n.end\n";
}

struct response {
    double frequency;
    std::complex<double> value;
};

// wrdata's rows: per vector the frequency, the real and the imaginary part.
std::vector<response> ngspiceresponse(const std::string& fixture, const std::string& vector, const scratchfolder& tmp) {
    const std::string data = tmp.path + "/ac.txt";
    const std::string deck = tmp.file("oracle.cir", oracledeck(fixture, vector, data));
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
    const std::vector<response> expected = ngspiceresponse(fixture, c.vector, tmp);
    ASSERT_GE(expected.size(), 10u);

    std::vector<std::string> numeric = c.options;
    numeric.push_back("--values");
    const outcome withvalues = convert(numeric, fixture, tmp);
    ASSERT_EQ(withvalues.status, 0) << withvalues.err;
    const outcome symbolic = convert(c.options, fixture, tmp);
    ASSERT_EQ(symbolic.status, 0) << symbolic.err;
    EXPECT_EQ(symbolic.out.find(" v "), std::string::npos) << "a value in the symbolic netlist";
    const symbolmap values = valuesof(withvalues.out);

    // Symbols with the values in double precision; coefficients to six digits.
    compare(analyse(symbolic.out, tmp), values, false, expected, c.function, 1e-6);
    compare(analyse(withvalues.out, tmp), {}, true, expected, c.function, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(circuits, oracle, testing::ValuesIn(oraclecases), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.')) + (info.param.options.empty() ? "" : "_options") +
           std::to_string(info.index);
    return name;
});

}  // namespace
