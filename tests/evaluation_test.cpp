// Unit correction, cancellation and printing on hand-made stores, where a
// netlist that produces the case would be hard to find or to read.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "evaluation/cancellation.h"
#include "evaluation/numformat.h"
#include "evaluation/printpoly.h"
#include "evaluation/ratio.h"
#include "evaluation/units.h"
#include "harness.h"
#include "input/namemaps.h"
#include "input/network_tables.h"
#include "trees/treebuf.h"

namespace {

struct term {
    int power;
    std::vector<std::pair<int, int>> exponents;  // slot, exponent
    int coefficient;
};

// Names: slot 2 R1, 3 R2, 4 L1, 5 C1 (reactive: L1, C1; ohm-unit: R1, R2, L1).
class evaluation : public ::testing::Test {
protected:
    treebuf buf;
    void SetUp() override {
        testbits = 0;
        const char* names[] = {"", "x", "R1", "R2", "L1", "C1"};
        name_count = 5;
        for (int i = 1; i <= name_count; ++i) std::strcpy(namelist[i].data(), names[i]);
        namevalue.fill(0.0);
        buildmaps();
        combineinit();
        ASSERT_EQ(inittreebuf(buf), 0);
    }
    void TearDown() override {
        freetreebuf(buf);
        unitexp.fill(0);
    }
    // Appends rows to their columns in the given order, as a copy would hold them.
    void fill(const std::vector<term>& terms) {
        // Hand-made columns may repeat a key, as no tree sum does.
        buf.keysdistinct = false;
        for (const term& t : terms) {
            termrow& row = buf.termlist[buf.termcount];
            int key[keywords] = {};
            for (auto [slot, e] : t.exponents) key[slot] = e;
            ASSERT_EQ(setkey(buf, row, key), 0);
            row.coefficient = t.coefficient;
            row.flag = 0;
            buf.at(buf.polycount[t.power]++, t.power) = buf.termcount++;
        }
    }
    std::vector<int> column(int p) {
        std::vector<int> rows;
        for (int k = 0; k < buf.polycount[p]; ++k) rows.push_back(buf.at(k, p));
        return rows;
    }
    int exponent(int row, int slot) {
        const termrow& r = buf.termlist[row];
        return buf.evaluated ? evaluatedexponent(buf, r, slot) : ::exponent(buf, r, slot);
    }
    int coefficient(int row) { return buf.termlist[row].coefficient; }
};

TEST_F(evaluation, resistor_exponents_turn_around_and_stay_in_their_column) {
    fill({{0, {}, 1}, {0, {{2, 1}}, 1}, {0, {{2, 2}}, 1}, {0, {{2, 3}}, 0}});
    eval_branchtag(buf);
    EXPECT_EQ(unitexp[2], 2);  // the row with coefficient 0 does not count
    ASSERT_EQ(correctunits(buf), 0);
    EXPECT_EQ(column(0), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(exponent(0, 2), 2);
    EXPECT_EQ(exponent(1, 2), 1);
    EXPECT_EQ(exponent(2, 2), 0);
    EXPECT_EQ(exponent(3, 2), -1);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(buf.termlist[r].flag, 1u);
}

TEST_F(evaluation, inductor_rows_change_places_between_powers) {
    fill({{0, {{2, 1}}, 1}, {1, {{4, 1}}, 1}});
    eval_branchtag(buf);
    ASSERT_EQ(correctunits(buf), 0);
    // R1 (max 1) and L1 (max 1) both turn around: row 0 gets L1 and power 1.
    EXPECT_EQ(column(0), (std::vector<int>{1}));
    EXPECT_EQ(column(1), (std::vector<int>{0}));
    EXPECT_EQ(exponent(0, 4), 1);
    EXPECT_EQ(exponent(1, 2), 1);
}

TEST_F(evaluation, moved_row_merges_into_an_equal_corrected_row_only) {
    // unitexp from an earlier function: L1 2. Row 0 (power 0, no L1) becomes L1^2 and
    // moves to power 2, where the uncorrected row 2 stands: appended without a
    // comparison. Row 1 (L1^1) stays at power 1. Row 2 (L1^2) becomes L1^0 and moves
    // to the emptied column 0.
    unitexp[4] = 2;
    fill({{0, {}, 3}, {1, {{4, 1}}, 1}, {2, {{4, 2}}, 1}});
    ASSERT_EQ(correctunits(buf), 0);
    EXPECT_EQ(column(0), (std::vector<int>{2}));
    EXPECT_EQ(column(1), (std::vector<int>{1}));
    EXPECT_EQ(column(2), (std::vector<int>{0}));

    // Tree sums never hold one key in two columns, but a hand-made store can: both
    // rows become L1^2 C1^2 at power 4, and the second merges into the first.
    freetreebuf(buf);
    ASSERT_EQ(inittreebuf(buf), 0);
    unitexp.fill(0);
    unitexp[4] = 2;
    buf.polycount.fill(0);
    fill({{1, {{5, 2}}, 1}, {3, {{5, 2}}, 4}});
    ASSERT_EQ(correctunits(buf), 0);
    EXPECT_EQ(column(4), (std::vector<int>{0}));
    EXPECT_EQ(coefficient(0), 5);
    EXPECT_EQ(buf.polycount[1] + buf.polycount[3], 0);
}

TEST_F(evaluation, a_row_that_stays_comes_before_one_moved_in_before_it) {
    // Columns of distinct keys, as a tree sum holds them, whose rows all become L1
    // at power 1 (L1's maximum 1): row 0 moves in first and is appended after row
    // 1; row 1 then stays, ahead of it; row 2 moves in last and merges into the
    // first equal row in position order, row 1; the second pass merges row 0 too.
    fill({{0, {}, 1}, {1, {}, 2}, {2, {}, 4}});
    buf.keysdistinct = true;
    unitexp[4] = 1;
    ASSERT_EQ(correctunits(buf), 0);
    EXPECT_EQ(column(0), (std::vector<int>{}));
    EXPECT_EQ(column(1), (std::vector<int>{1}));
    EXPECT_EQ(column(2), (std::vector<int>{}));
    EXPECT_EQ(coefficient(1), 7);
    EXPECT_EQ(exponent(1, 4), 1);
}

TEST_F(evaluation, second_pass_merges_equal_rows_its_probes_reach) {
    // Column 0 lists R1^1, R2^1, R1^1 (the last equal to the first). Without an
    // ohm maximum nothing changes; the probe from position 2 looks at position 0
    // first ((2-1)/2 = 0) and finds the equal row.
    fill({{0, {{2, 1}}, 1}, {0, {{3, 1}}, 1}, {0, {{2, 1}}, 2}});
    ASSERT_EQ(correctunits(buf), 0);
    EXPECT_EQ(column(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(coefficient(0), 3);
}

TEST_F(evaluation, appending_to_a_full_column_grows_poly_first) {
    testbits = 64;
    std::vector<term> terms;
    for (int i = 0; i < 101; ++i) terms.push_back({1, {{5, 1}, {2, i + 1}}, 1});
    terms.push_back({0, {{4, 1}}, 1});  // its power is 1: it moves to the full column
    fill(terms);
    std::string trace = capture([&] { ASSERT_EQ(correctunits(buf), 0); });
    EXPECT_NE(trace.find("resizing poly orig size =102"), std::string::npos) << trace;
    EXPECT_EQ(buf.polycap, 204);
    EXPECT_EQ(buf.polycount[1], 102);
    EXPECT_EQ(buf.at(101, 1), 101);
}

TEST_F(evaluation, common_sign_gcd_and_symbols_cancel) {
    treebuf other;
    ASSERT_EQ(inittreebuf(other), 0);
    // Numerator 2 R1 C1 s - 4 R1 R2 C1 s^2; denominator 6 R1 R2 C1^2 s^3.
    fill({{1, {{2, 1}, {5, 1}}, 2}, {2, {{2, 1}, {3, 1}, {5, 1}}, -4}});
    std::swap(buf, other);
    fill({{3, {{2, 1}, {3, 1}, {5, 2}}, 6}});
    std::swap(buf, other);
    testbits = 32;
    makecancellationlist(buf);
    makecancellationlist(other);
    EXPECT_EQ(minpower, 1);
    EXPECT_EQ(commonsign, 1);
    EXPECT_EQ(commongcd, 2);
    std::string report = capture([&] { evaluateliterals(buf); });
    EXPECT_EQ(report, "common factors to cancel in all terms of both num and denom:\n+2  R1    C1   \n");
    evaluateliterals(other);
    EXPECT_EQ(buf.termvalue[0], 1.0);
    EXPECT_EQ(buf.termvalue[1], -2.0);
    EXPECT_EQ(other.termvalue[0], 3.0);
    EXPECT_EQ(exponent(1, 3), 1);
    EXPECT_EQ(exponent(1, 2), 0);
    std::string printed = capture([&] { printpoly(buf); });
    EXPECT_EQ(printed,
              "\n + s^0  (\n         1\n\n        )\n + s^1  (\n         -2 R2   \n\n        )\n");
    printed = capture([&] { printpoly(other); });
    EXPECT_EQ(printed, "\n + s^2  (\n         3 R2    C1   \n\n        )\n");
    freetreebuf(other);
}

TEST_F(evaluation, all_negative_coefficients_print_positive) {
    fill({{0, {}, -3}, {1, {{5, 1}}, -6}});
    makecancellationlist(buf);
    testbits = 32;
    std::string report = capture([&] { evaluateliterals(buf); });
    EXPECT_EQ(report, "common factors to cancel in all terms of both num and denom:\n-3 \n");
    EXPECT_EQ(buf.termvalue[0], 1.0);
    EXPECT_EQ(buf.termvalue[1], 2.0);
}

TEST_F(evaluation, numeric_names_merge_terms_and_a_zero_sum_is_not_printed) {
    namevalue[3] = 2.0;  // R2 = 2
    namevalue[4] = 0.5;  // L1 = 0.5
    // Column 0: R1 R2 (value 2), R1 L1^2 (0.25, merges), C1 R2 (2), -4 C1 L1 (-2, cancels).
    fill({{0, {{2, 1}, {3, 1}}, 1}, {0, {{2, 1}, {4, 2}}, 1}, {0, {{5, 1}, {3, 1}}, 1}, {0, {{5, 1}, {4, 1}}, -4},
          {2, {}, 0}, {2, {{5, 1}}, 0}});
    makecancellationlist(buf);
    EXPECT_EQ(minpower, 0);  // the column of zero rows does not count
    evaluateliterals(buf);
    ASSERT_EQ(buf.polycount[0], 2);
    EXPECT_EQ(buf.termvalue[buf.at(0, 0)], 2.25);  // R1 first: larger exponent of a lower slot
    EXPECT_EQ(buf.termvalue[buf.at(1, 0)], 0.0);
    EXPECT_EQ(buf.termvalue[4], 0.0);
    std::string printed = capture([&] { printpoly(buf); });
    EXPECT_EQ(printed, "\n + s^0  (\n         2.25 R1   \n\n        )\n");
}

TEST_F(evaluation, printer_fields_and_value_formats) {
    fill({{0, {}, 1}, {12, {{2, 1}, {5, 10}}, 1}, {12, {}, 1}});
    makecancellationlist(buf);
    evaluateliterals(buf);
    buf.termvalue[0] = 1234567.0;
    buf.termvalue[2] = -0.000001;
    std::string printed = capture([&] { printpoly(buf); });
    EXPECT_EQ(printed,
              "\n + s^0  (\n         1.23457e+06\n\n        )"
              "\n + s^12 (\n         1 R1    C1^10\n         -1e-06\n\n        )\n");
}

TEST_F(evaluation, empty_polynomial_prints_zero_and_its_report_lists_nothing) {
    fill({{0, {{2, 1}}, 0}});
    makecancellationlist(buf);
    testbits = 32;
    std::string report = capture([&] { evaluateliterals(buf); });
    EXPECT_EQ(report, "common factors to cancel in all terms of both num and denom:\n-1 \n");
    EXPECT_EQ(capture([&] { printpoly(buf); }), "        0\n");
}

// The printer's numbers against printf's %g itself.
TEST(number_format, agrees_with_printf) {
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 7.0, 10.0, 999999.0, 1000000.0, -999999.0, 1e6 - 0.5,
                                  123456.5, 1234567.0, 0.1, 0.5, 1.5, 2.5, 0.00001, 0.0001, 0.000123456789, 1e-5,
                                  9.999995, 9.9999949, 99999.95, 999999.5, 0.30000000000000004, 1.0 / 3.0, 2.0 / 3.0,
                                  1e300, -1e-300, 5e-324, 2.2250738585072014e-308, 2.225e-308, 1.7976931348623157e308,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                                  2147483647.0, -2147483648.0, 4294967296.0, 12.345650, 0.125, 1.0000005, 1.0000015};
    for (int e = -320; e <= 308; ++e) {
        values.push_back(std::pow(10.0, e));
        values.push_back(-2.5 * std::pow(10.0, e));
        values.push_back(1.2345650 * std::pow(10.0, e));
    }
    std::mt19937_64 random(13);
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(static_cast<double>(static_cast<int>(random() % 4000000) - 2000000));
        values.push_back(static_cast<double>(random() % 100000000) / 1000.0);
    }
    int wrong = 0;
    for (double v : values) {
        char expected[64], got[64];
        std::snprintf(expected, sizeof expected, "%g", v);
        int n = formatg(v, got);
        got[n] = '\0';
        if (std::strcmp(expected, got) != 0 && ++wrong <= 10) ADD_FAILURE() << expected << " printed as " << got;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
