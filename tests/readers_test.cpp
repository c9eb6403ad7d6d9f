// The number readers' arithmetic and the word reader's capacity rule, checked
// on the reader itself; the echo of whole netlists is covered by golden cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "harness.h"
#include "input/readers.h"
#include "input/streams.h"

namespace {

double times(double value, double factor, int count) {
    for (int i = 0; i < count; ++i) value *= factor;
    return value;
}

struct valuecase {
    const char* text;
    double expected;
};

TEST(readvalue, scales_by_repeated_multiplication) {
    const valuecase cases[] = {
        {"4.7e-12", times(47.0, 0.1, 13)},
        {"1e3", 1000.0},
        {"-11", -11.0},
        {".5", times(5.0, 0.1, 1)},
        {"1.5.3", times(153.0, 0.1, 2)},   // the second point is ignored
        {"1e3.5", times(1.0, 10.0, 35)},   // a point in the exponent is ignored
        {"2E-1-", times(2.0, 0.1, 1)},     // a minus after the exponent's own is ignored
        {"12-3", 123.0},                   // a minus after mantissa digits is ignored
        {"1e-+2", times(1.0, 0.1, 2)},
        {"1e-e2", 100.0},                  // a later e cancels the exponent's minus
        {"3x.k2", times(32.0, 0.1, 1)},    // other characters are skipped
        {"1e4294967296", 1.0},             // the exponent wraps at 32 bits
        {"1e4294967295", times(1.0, 0.1, 1)},
        {"5e99999999999", HUGE_VAL},       // stops once infinite
        {"5e-99999999999", 0.0},           // stops once zero
    };
    for (const valuecase& c : cases) {
        double value = 42.0;
        std::string echo = withinput(c.text, [&] { EXPECT_EQ(readvalue(value), 0) << c.text; });
        EXPECT_EQ(value, c.expected) << c.text;
        EXPECT_EQ(echo, "") << c.text;
    }
}

TEST(readvalue, lone_minus_is_negative_zero_and_no_token_is_end_of_input) {
    double value = 1.0;
    withinput("-", [&] { EXPECT_EQ(readvalue(value), 0); });
    EXPECT_EQ(value, 0.0);
    EXPECT_TRUE(std::signbit(value));

    std::string echo = withinput(" {c} \n", [&] { EXPECT_EQ(readvalue(value), -1); });
    EXPECT_EQ(echo, " {c} \n");
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(lastchar, 0);
}

TEST(readnumber, skips_non_digits_and_wraps_at_32_bits) {
    struct numbercase {
        const char* text;
        std::uint32_t expected;
        const char* echo;
    };
    const numbercase cases[] = {
        {"007", 7, ""},
        {"abc 12", 12, " "},         // abc is neither echoed nor stored
        {"12ab34", 1234, ""},
        {"-5", 5, ""},
        {"x\ny 3", 3, "\n "},
        {"4294967297", 1, ""},       // modulo 2^32
        {"4294967295", 4294967295u, ""},
    };
    for (const numbercase& c : cases) {
        std::uint32_t value = 99;
        std::string echo = withinput(c.text, [&] { EXPECT_EQ(readnumber(value), 0) << c.text; });
        EXPECT_EQ(value, c.expected) << c.text;
        EXPECT_EQ(echo, c.echo) << c.text;
    }
    std::uint32_t value = 99;
    std::string echo = withinput("ab -", [&] { EXPECT_EQ(readnumber(value), -1); });
    EXPECT_EQ(echo, " ");
}

TEST(readword, overlong_word_keeps_capacity_minus_one_and_drops_the_next) {
    std::string text(127, 'w');
    text += "XYz";  // characters 128, 129, 130
    char buffer[128];
    int length = 0;
    std::string first, second;
    std::string echo = withinput(text, [&] {
        EXPECT_EQ(readword(length, 128, buffer), 0);
        first.assign(buffer);
        EXPECT_EQ(length, 127);
        EXPECT_EQ(readword(length, 128, buffer), 0);  // prints the pending X, then reads "Yz"
        second.assign(buffer);
        EXPECT_EQ(readword(length, 128, buffer), -1);
    });
    EXPECT_EQ(first, std::string(127, 'w'));
    EXPECT_EQ(second, "Yz");
    EXPECT_EQ(echo, "X");
}

TEST(readword, comment_joins_pieces_and_separator_stays_pending) {
    char buffer[128];
    int length = 0;
    std::string word;
    std::string echo = withinput("r{a {nested} note}1;x", [&] {
        EXPECT_EQ(readword(length, 128, buffer), 0);
        word.assign(buffer);
        EXPECT_EQ(lastchar, ';');
    });
    EXPECT_EQ(word, "r1");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(echo, "{a {nested} note}");
}

TEST(readword, nul_byte_is_stored_and_counted) {
    char buffer[128];
    int length = 0;
    withinput(std::string("a\0b c", 5), [&] { EXPECT_EQ(readword(length, 128, buffer), 0); });
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("a\0b", 3));
}

}  // namespace
