// The term store on hand-made keys: edge e of a term maps to the name slot
// dbranchmap[e], so a test picks its keys by choosing edge lists.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "analysis/edgelist.h"
#include "harness.h"
#include "input/network_tables.h"
#include "trees/treebuf.h"

namespace {

// Edge e stands for name slot e, so an edge list is a multiset of slots.
class store : public ::testing::Test {
protected:
    treebuf buf;
    void SetUp() override {
        testbits = 0;
        for (int e = 0; e <= edgecap; ++e) dbranchmap[e] = e <= 101 ? e : 0;
        ASSERT_EQ(inittreebuf(buf), 0);
    }
    void TearDown() override {
        freetreebuf(buf);
        testbits = 0;
    }
    int add(int sign, int power, const std::vector<int>& slots) {
        return addterm(sign, power, static_cast<int>(slots.size()), slots.data(), buf);
    }
    const termrow& at(int power, int position) { return buf.termlist[buf.at(position, power)]; }
    std::vector<int> key(int power, int position) {
        std::vector<int> k(keywords);
        densekey(buf, at(power, position), k.data());
        return k;
    }
};

std::vector<int> keyof(const std::vector<int>& slots) {
    std::vector<int> k(keywords, 0);
    for (int s : slots) ++k[s];
    return k;
}

std::string maskaddresses(const std::string& text) {
    static const std::regex address("0x[0-9a-f]{8,}");
    return std::regex_replace(text, address, "0xADDR");
}

TEST_F(store, equal_keys_merge_and_a_zero_coefficient_stays) {
    ASSERT_EQ(add(1, 2, {5, 7}), 0);
    ASSERT_EQ(add(-1, 2, {7, 5}), 0);  // the same key, whatever the edge order
    ASSERT_EQ(add(1, 2, {5, 5}), 0);   // two edges of one name: exponent 2
    EXPECT_EQ(buf.termcount, 2);
    EXPECT_EQ(buf.polycount[2], 2);
    EXPECT_EQ(key(2, 0), keyof({5, 5}));
    EXPECT_EQ(exponent(buf, at(2, 0), 5), 2);
    EXPECT_EQ(key(2, 1), keyof({5, 7}));
    EXPECT_EQ(at(2, 1).coefficient, 0);
    EXPECT_EQ(at(2, 1).flag, 0u);
}

TEST_F(store, columns_descend_by_key_with_the_empty_key_last) {
    // Inserted out of order; only the high slot 101 tells the middle two apart.
    ASSERT_EQ(add(1, 0, {}), 0);
    ASSERT_EQ(add(1, 0, {101}), 0);
    ASSERT_EQ(add(-1, 0, {2}), 0);
    ASSERT_EQ(add(1, 0, {101, 101}), 0);
    ASSERT_EQ(add(1, 1, {}), 0);  // another power has a column of its own
    ASSERT_EQ(buf.polycount[0], 4);
    EXPECT_EQ(key(0, 0), keyof({2}));
    EXPECT_EQ(key(0, 1), keyof({101, 101}));
    EXPECT_EQ(key(0, 2), keyof({101}));
    EXPECT_EQ(key(0, 3), keyof({}));
    EXPECT_EQ(at(0, 0).coefficient, -1);
    EXPECT_EQ(buf.polycount[1], 1);
    EXPECT_EQ(buf.termcount, 5);
}

TEST_F(store, random_terms_match_a_sorted_model) {
    std::mt19937 random(7);
    std::map<int, std::map<std::vector<int>, int, std::greater<>>> model;
    for (int i = 0; i < 3000; ++i) {
        int power = random() % 3;
        std::vector<int> slots;
        int size = random() % 4;
        for (int k = 0; k < size; ++k) slots.push_back(1 + random() % 6);
        int sign = random() % 2 ? 1 : -1;
        ASSERT_EQ(add(sign, power, slots), 0);
        model[power][keyof(slots)] += sign;
    }
    int rows = 0;
    for (const auto& [power, terms] : model) {
        ASSERT_EQ(buf.polycount[power], static_cast<int>(terms.size()));
        int position = 0;
        for (const auto& [k, coefficient] : terms) {
            EXPECT_EQ(key(power, position), k);
            EXPECT_EQ(at(power, position).coefficient, coefficient);
            ++position;
        }
        rows += position;
    }
    EXPECT_EQ(buf.termcount, rows);
}

TEST_F(store, poly_grows_at_the_101st_entry_of_a_column) {
    testbits = 64;
    std::string trace = capture([&] {
        for (int slot = 1; slot <= 100; ++slot) ASSERT_EQ(add(1, 3, {slot}), 0);
    });
    EXPECT_EQ(trace, "");
    trace = capture([&] { ASSERT_EQ(add(1, 3, {1, 1}), 0); });
    EXPECT_EQ(maskaddresses(trace),
              "resizing poly orig size =102, orig ptr =0xADDR\nnum of elements =204, pointer =0xADDR\n");
    EXPECT_EQ(buf.polycap, 204);
    EXPECT_EQ(buf.polycount[3], 101);
    EXPECT_EQ(key(3, 0), keyof({1, 1}));
    EXPECT_EQ(key(3, 100), keyof({100}));
}

TEST_F(store, termlist_and_termvalue_grow_at_row_4386) {
    testbits = 64;
    // 4385 rows spread over columns of at most 100 entries, so poly never grows.
    std::string trace = capture([&] {
        for (int row = 0; row < initialterms - 1; ++row) ASSERT_EQ(add(1, row / 100, {1 + row % 100}), 0);
    });
    EXPECT_EQ(trace, "");
    EXPECT_EQ(buf.termcap, initialterms);
    trace = capture([&] { ASSERT_EQ(add(1, 120, {}), 0); });
    EXPECT_EQ(maskaddresses(trace),
              "resizing termlist orig size =4386, orig ptr =0xADDR\nnum of elements =8772, pointer =0xADDR\n"
              "resizing termvalue orig size =4386, orig ptr =0xADDR\nnum of elements =8772, pointer =0xADDR\n");
    EXPECT_EQ(buf.termcap, 2 * initialterms);
    EXPECT_EQ(buf.termcount, initialterms);
    EXPECT_EQ(at(120, 0).coefficient, 1);  // the row written as the block grew
    EXPECT_EQ(key(120, 0), keyof({}));
    EXPECT_EQ(key(0, 0), keyof({1}));  // the rows moved with their block
}

TEST_F(store, bit_512_stores_nothing_and_bit_256_prints_the_key_line) {
    testbits = 256 | 512;
    netlist_number = 3;
    formula_serial = 12;
    std::string trace = capture([&] { ASSERT_EQ(add(-1, 2, {4, 9}), 0); });
    EXPECT_EQ(buf.termcount, 0);
    EXPECT_EQ(buf.polycount[2], 0);
    // netlist, serial, 0, 0, power, sign, then the edges.
    EXPECT_EQ(trace, " 3,12, 0, 0, 2,-1:,  4,  9\n");
}

}  // namespace
