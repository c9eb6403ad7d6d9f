// Name maps and the parameter table, checked on hand-made name lists.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "analysis/paramtable.h"
#include "harness.h"
#include "input/namemaps.h"
#include "input/network_tables.h"

namespace {

// Loads hand-made names into the global name list, then checks the maps buildmaps derives from it
// and the lookup done by findbranch; the parameter table is checked on its own. Names start at
// slot 1 and the tables are shared globals, so a test sets its names before building or searching.
// Slots above name_count keep whatever text they held.
void setnames(const std::vector<std::string>& names) {
    name_count = static_cast<int>(names.size());
    for (int i = 1; i <= name_count; ++i) std::strcpy(namelist[i].data(), names[i - 1].c_str());
}

TEST(buildmaps, classifies_names_and_shares_canonical_slots) {
    setnames({"x", "r1", "c1", "r1", "R1", "a", "o", "O3", "o", "M1", "m1x", "M1", "L2", "z", "g", "A", "y"});
    // Filled with a nonzero value so the zeros checked at the end prove that buildmaps clears it.
    unitexp.fill(7);
    buildmaps();
    const int slots = name_count;
    std::vector<int> branch(branchmap.begin() + 1, branchmap.begin() + 1 + slots);
    std::vector<int> power(powermap.begin() + 1, powermap.begin() + 1 + slots);
    std::vector<int> f(fmap.begin() + 1, fmap.begin() + 1 + slots);
    // A repeated name takes its first slot: r1 in slot 4 maps to 2. Case counts, so R1 keeps slot
    // 5.
    EXPECT_EQ(branch, (std::vector<int>{1, 2, 3, 2, 5, 6, 7, 8, 7, 10, 11, 10, 13, 14, 15, 16, 17}));
    EXPECT_EQ(power, (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(f, (std::vector<int>{0, 0, 0, 0, 0, 16, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<int> ohm(ohmlist.begin(), ohmlist.begin() + ohmcount);
    // Repeats are left out: r1 is listed as 2 but not 4, M1 as 10 but not 12.
    EXPECT_EQ(ohm, (std::vector<int>{2, 5, 10, 11, 13, 14}));
    for (int v : unitexp) EXPECT_EQ(v, 0);
}

TEST(buildmaps, capacitor_only_network_has_no_ohm_names) {
    setnames({"x", "C5"});
    buildmaps();
    EXPECT_EQ(ohmcount, 0);
    EXPECT_EQ(powermap[2], 1);
}

TEST(findbranch, slot_outside_the_names_is_reported_and_returned) {
    setnames({"x", "r1"});
    std::strcpy(namelist[3].data(), "q7");
    std::string out = capture([] { EXPECT_EQ(findbranch(3), 3); });
    EXPECT_EQ(out, "can't find q7 <=> branch[3] in 2 branches\n");
    // Slot 3 is still beyond name_count, but its text now matches slot 2, which is returned
    // silently.
    std::strcpy(namelist[3].data(), "r1");
    out = capture([] { EXPECT_EQ(findbranch(3), 2); });
    EXPECT_EQ(out, "");
}

TEST(paramtable, orders_form_a_permutation_and_each_row_needs_two_tree_sums) {
    std::set<int> orders;
    for (int row = 0; row < paramcount; ++row) {
        const paramdef& p = paramtable[row];
        orders.insert(p.order);
        EXPECT_NE(p.num_topofun, p.den_topofun) << row;
        EXPECT_EQ(is_sf_row(p), row >= 24) << row;
        EXPECT_TRUE(p.sign == 1 || p.sign == -1) << row;
    }
    // With 32 distinct integers, a minimum of 0 and a maximum of 31 leave no gap.
    EXPECT_EQ(orders.size(), 32u);
    EXPECT_EQ(*orders.begin(), 0);
    EXPECT_EQ(*orders.rbegin(), 31);
}

}  // namespace
