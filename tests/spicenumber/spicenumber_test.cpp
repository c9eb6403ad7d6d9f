// SPICE numbers: one table for the shared reader and both companions' use of it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reading/values.h"
#include "expressions/spice_values.h"
#include "spicenumber.h"

namespace {

// One accepted spelling and the value that the shared reader and both companions must give for it;
// the text is also printed when a check fails, to identify the row.
struct numbercase {
    const char* text;
    // Suffix case does not matter, so 1M is 1e-3 and 1F is 1e-15, and letters after the scale are
    // ignored. An exponent and a suffix multiply: 1.5e-3k is 1.5e-3 * 1e3 = 1.5.
    double value;
};

// Values exact where the decimal they spell is a double's nearest: 10n is 1e-8.
const numbercase numbers[] = {
    {"1", 1.0},          {"10n", 1e-8},       {"10nF", 1e-8},      {"1k", 1e3},          {"2.2K", 2200.0},
    {"4.7k", 4.7e3},     {"1meg", 1e6},       {"1MEG", 1e6},       {"1Meg", 1e6},        {"1M", 1e-3},
    {"1m", 1e-3},        {"1mH", 1e-3},       {"3u", 3e-6},        {"10uF", 10e-6},      {"4p", 4e-12},
    {".5p", 0.5e-12},    {"5f", 5e-15},       {"1F", 1e-15},       {"2g", 2e9},          {"7G", 7e9},
    {"1t", 1e12},        {"3a", 3e-18},       {"2mil", 50.8e-6},   {"2MIL", 50.8e-6},    {"1e3", 1000.0},
    {"1e-3", 1e-3},      {"-1.5", -1.5},      {"-2.2n", -2.2e-9},  {"1.5e-3k", 1.5},     {"1.5e3k", 1.5e6},
    {"47kOhm", 47e3},    {"3ohm", 3.0},       {".5", 0.5},         {"100Hz", 100.0},     {"0V", 0.0},
    {"10mA", 10e-3},     {"1e", 1.0},         {"4.7\xc2\xb5", 4.7e-6}, {"4.7\xb5" "F", 4.7e-6},
};

// Refused for lacking leading digits (k, e3, meg), for what follows the number (1k5, 1_k) or for
// exceeding a double's range (1e999). By contrast 1e is accepted above as 1.
const char* const notnumbers[] = {"", "k", "e3", "abc", "1k5", "1k2", "1.2.3", "1e999", "nan", "inf",
                                  "1 k", "0x10", "1_k", "meg"};

TEST(spicenumber, table_read_alike_by_both_companions) {
    for (const auto& c : numbers) {
        double shared = 0.0, converter = 0.0, exported = 0.0;
        ASSERT_TRUE(spicenumber::readspicenumber(c.text, shared)) << c.text;
        // The tolerance is relative, so it shrinks to nothing for 0V, which must read as exactly
        // zero.
        EXPECT_NEAR(shared, c.value, std::fabs(c.value) * 1e-15) << c.text;
        ASSERT_TRUE(spice::readnumber(c.text, converter)) << c.text;
        ASSERT_TRUE(qexport::parsevalue(c.text, exported)) << c.text;
        // No tolerance here: a companion that rounds differently from the shared reader fails,
        // even if it is close to the table's value.
        EXPECT_EQ(converter, shared) << c.text;
        EXPECT_EQ(exported, shared) << c.text;
    }
    EXPECT_EQ([] { double v = 0; spicenumber::readspicenumber("10n", v); return v; }(), 1e-8);
    for (const char* text : notnumbers) {
        double v = 0.0;
        EXPECT_FALSE(spicenumber::readspicenumber(text, v)) << text;
        EXPECT_FALSE(spice::readnumber(text, v)) << text;
        EXPECT_FALSE(qexport::parsevalue(text, v)) << text;
    }
}

TEST(spicenumber, problems_name_what_is_wrong) {
    // 2meg2 shows that the longest suffix is reported, meg and not m, and that the suggested
    // spelling turns the suffix into the decimal point.
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"1k5", "'1k5' is not a number: a digit follows its scale suffix k (write 1.5k)"},
        {"2meg2", "'2meg2' is not a number: a digit follows its scale suffix meg (write 2.2meg)"},
        {"1_k", "'1_k' is not a number: '_' after it"},
        {"abc", "'abc' is not a number"},
        {"1e999", "'1e999' is out of range"},
    };
    for (const auto& c : cases) EXPECT_EQ(spicenumber::spicenumberproblem(c.text), c.problem) << c.text;
}

}  // namespace
