// The output of quelorn-large: quelorn's under its own banner, with every
// coefficient in full (the shortest text that reads back to its double) and
// a dominant-terms comment after a function's header. Written here by hand
// from quelorn's own output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"

namespace {

const std::string quelornbanner = "{program file name quelorn}\n";
const std::string largebanner = "{program file name quelorn-large}\n";
const std::string dominantnote =
    "{dominant terms: largest error 0.0412 <= 0.05 from 1 to 1e+07 Hz, 20 points per decade; kept 37 terms of "
    "about 1.1e+21}\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// quelorn's output of the lowpass as quelorn-large would print it: its
// banner, and the comment after the header.
std::string aslarge(const std::string& output) {
    const std::string header = " g( 2, 3; 1, 3) = v( 2, 3)/v( 1, 3) for i( 2, 3)=0\n";
    return replaced(replaced(output, quelornbanner, largebanner), header, header + dominantnote);
}

const std::string& lowpass() {
    static const std::string text = readtextfile(std::string(EXAMPLES_DIR) + "/lowpass.out");
    return text;
}

// One resistor's z11 whose numerator is the coefficient alone, under a banner.
std::string oneterm(const std::string& banner, const std::string& coefficient) {
    return banner +
           "\ninput data:\nr1 1 0 f 1 0 1 0 p z11 end\n\n Function:\n"
           " z( 1, 0; 1, 0) = v( 1, 0)/i( 1, 0) for i( 1, 0)=0\n\n Numerator:\n\n + s^0  (\n         " +
           coefficient + " r1   \n\n        )\n\n Denominator:\n\n + s^0  (\n         1\n\n        )\n\n"
           " End:\n\n\ninput data:\n\n{elapsed time: 0/1000 sec.}\n";
}

// The banner and the comment change nothing that any format writes.
TEST(ExportLarge, ItsOutputOfQuelornsCoefficientsWritesAsQuelornsDoes) {
    ASSERT_EQ(lowpass().compare(0, quelornbanner.size(), quelornbanner), 0);
    const std::string large = aslarge(lowpass());
    const std::string values = "r1=1000,r2=2200,c1=1e-7,c2=4.7e-8,U=1";
    const std::vector<std::vector<std::string>> runs = {
        {"--format", "text"},   {"--format", "latex"},  {"--format", "sympy"},
        {"--format", "octave"}, {"--format", "json"},   {"--format", "arrays"},
        {"--set", values},      {"--set", values, "--sweep", "1:1e5:3"},
        {"--set", values, "--poles"},
        {"--set", values, "--approx", "0.1", "--sweep", "1:1e5:3"},
    };
    for (const std::vector<std::string>& args : runs) {
        std::string said;
        for (const std::string& a : args) said += a + " ";
        SCOPED_TRACE(said);
        const outcome theirs = quelornexport(args, large), ours = quelornexport(args, lowpass());
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(theirs.status, 0) << theirs.err;
        EXPECT_EQ(theirs.out, ours.out);
        EXPECT_EQ(theirs.err, ours.err);
    }
}

// A coefficient of 17 digits goes through every format as printed, and its
// JSON number is the same double.
TEST(ExportLarge, FullPrecisionCoefficientsKeepEveryDigit) {
    const std::string full = "-5.156930000000001";
    const std::string large =
        replaced(aslarge(lowpass()), "         -1 r2    c2   \n", "         " + full + " r2    c2   \n");
    for (const char* format : {"text", "latex", "sympy", "octave", "json", "arrays"}) {
        SCOPED_TRACE(format);
        const outcome o = quelornexport({"--format", format}, large);
        ASSERT_EQ(o.status, 0) << o.err;
        // The denominator is written with its constant term positive.
        EXPECT_NE(o.out.find(full.substr(1)), std::string::npos) << o.out;
    }
    const outcome json = quelornexport({"--format", "json"}, large);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    bool seen = false;
    for (const auto& column : doc["netlists"][0]["functions"][0]["denominator"])
        for (const auto& t : column["terms"])
            if (t["symbols"] == nlohmann::json({{"r2", 1}, {"c2", 1}})) {
                seen = true;
                EXPECT_EQ(t["coefficient"].get<double>(), std::strtod(full.c_str(), nullptr));
            }
    EXPECT_TRUE(seen);

    // quelorn's own output keeps its strict %g.
    const std::string strict = replaced(lowpass(), "         -1 r2    c2   \n", "         " + full + " r2    c2   \n");
    const outcome refused = quelornexport({"--format", "json"}, strict);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_NE(refused.err.find("'" + full + "' is not a number as quelorn prints it"), std::string::npos)
        << refused.err;
}

// Under each banner, which coefficient texts its program can have printed:
// quelorn's %g, and quelorn-large's shortest text (or %g, which names the
// same double), never a longer or padded one.
TEST(ExportLarge, CoefficientTextsByBanner) {
    struct item {
        const char* text;
        bool quelorn, large;
    };
    const std::vector<item> table = {
        {"-1", true, true},
        {"2.5e-07", true, true},
        {"0.001", true, true},
        {"1e+21", true, true},
        {"1e-12", true, true},
        {"5.156930000000001", false, true},
        {"0.30000000000000004", false, true},
        {"1234567", false, true},
        {"1234567890123456774144", false, true},  // fixed wins the tie of lengths
        {"1e-04", false, true},
        {"-2.2250738585072014e-308", false, true},
        {"5.1569300000000010", false, false},      // a digit past the shortest
        {"1.2345678901234568e+21", false, false},  // the same double, not the text it prints as
        {"1.2345678901234567e+21", false, false},
        {"100000000", false, false},               // the shortest is 1e+08
        {"1.0", false, false},
        {"+3", false, false},
        {"0x10", false, false},
        {"1e999", false, false},
        {"1.23456789012345678901234567890", false, false},
    };
    for (const item& c : table) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(quelornexport({"--format", "json"}, oneterm(quelornbanner, c.text)).status, c.quelorn ? 0 : 1);
        const outcome o = quelornexport({"--format", "json"}, oneterm(largebanner, c.text));
        ASSERT_EQ(o.status, c.large ? 0 : 1) << o.err;
        if (!c.large) {
            EXPECT_NE(o.err.find("line 12: "), std::string::npos) << o.err;
            continue;
        }
        const nlohmann::json doc = nlohmann::json::parse(o.out);
        EXPECT_EQ(doc["netlists"][0]["functions"][0]["numerator"][0]["terms"][0]["coefficient"].get<double>(),
                  std::strtod(c.text, nullptr));
    }
}

TEST(ExportLarge, ABannerThatOnlyStartsAsItsIsRefused) {
    for (const char* banner : {"{program file name quelorn-larger}\n", "{program file name quelorn-large} \n",
                               "{program file name quelorn-}\n"}) {
        SCOPED_TRACE(banner);
        const outcome o = quelornexport({"--format", "json"}, oneterm(banner, "1"));
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("not quelorn output"), std::string::npos) << o.err;
    }
}

}  // namespace
