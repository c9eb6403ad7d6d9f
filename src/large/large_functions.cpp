// The function table: constant rows in the order the analysis walks them.
#include "large_functions.h"

#include <cstring>

namespace large {

namespace {
// Both pairs index the terminals of the f statement, plus before minus, so swapping the two
// numbers turns a port around.
constexpr terminalpair p1{0, 1};
constexpr terminalpair p2{2, 3};
// Filler for the s and f rows, whose quantity strings are blank. Both ends name terminal 0, so it
// is not a port.
constexpr terminalpair none{0, 0};
// These numbers are the topofun cases buildgraph switches on, so the two lists have to change
// together. V has no case of its own there: it is the graph without a port edge.
constexpr int V = 0, Wijkl = 1, Wijij = 2, Wklkl = 3, Wklij = 4, Uijkl = 5;
}  // namespace

// A row gives its function as a sign and two tree sums, numerator then denominator: z21 has +1,
// Wijkl and V, y21 has -1, Wijkl and Uijkl. The four rows of a family share one denominator. The
// order field is a permutation of 0 to 31 and not the row position: g11 sits in row 0 with order
// 20. With a row too few the array would still compile, its last names null, and findfunction
// would pass those to strcmp.
const std::array<functionrow, functioncount> functions = {{
    {"g11", "G11", 20, "g", p1, p1, "i", p1, "v", p1, "i", p2, +1, V, Wijij},
    {"g12", "G12", 3, "g", p1, p2, "i", p1, "i", p2, "v", p1, -1, Wklij, Wijij},
    {"g21", "G21", 0, "g", p2, p1, "v", p2, "v", p1, "i", p2, +1, Wijkl, Wijij},
    {"g22", "G22", 21, "g", p2, p2, "v", p2, "i", p2, "v", p1, +1, Uijkl, Wijij},
    {"h11", "H11", 22, "h", p1, p1, "v", p1, "i", p1, "v", p2, +1, Uijkl, Wklkl},
    {"h12", "H12", 1, "h", p1, p2, "v", p1, "v", p2, "i", p1, +1, Wklij, Wklkl},
    {"h21", "H21", 2, "h", p2, p1, "i", p2, "i", p1, "v", p2, -1, Wijkl, Wklkl},
    {"h22", "H22", 23, "h", p2, p2, "i", p2, "v", p2, "i", p1, +1, V, Wklkl},
    {"y11", "Y11", 4, "y", p1, p1, "i", p1, "v", p1, "v", p2, +1, Wklkl, Uijkl},
    {"y12", "Y12", 6, "y", p1, p2, "i", p1, "v", p2, "v", p1, -1, Wklij, Uijkl},
    {"y21", "Y21", 5, "y", p2, p1, "i", p2, "v", p1, "v", p2, -1, Wijkl, Uijkl},
    {"y22", "Y22", 7, "y", p2, p2, "i", p2, "v", p2, "v", p1, +1, Wijij, Uijkl},
    {"z11", "Z11", 8, "z", p1, p1, "v", p1, "i", p1, "i", p2, +1, Wijij, V},
    {"z12", "Z12", 10, "z", p1, p2, "v", p1, "i", p2, "i", p1, +1, Wklij, V},
    {"z21", "Z21", 9, "z", p2, p1, "v", p2, "i", p1, "i", p2, +1, Wijkl, V},
    {"z22", "Z22", 11, "z", p2, p2, "v", p2, "i", p2, "i", p1, +1, Wklkl, V},
    {"A", "A21", 24, "A", p2, p1, "v", p1, "v", p2, "i", p2, +1, Wijij, Wijkl},
    {"B", "B21", 25, "B", p2, p1, "v", p1, "-i", p2, "v", p2, +1, Uijkl, Wijkl},
    {"C", "C21", 26, "C", p2, p1, "i", p1, "v", p2, "i", p2, +1, V, Wijkl},
    {"D", "D21", 27, "D", p2, p1, "i", p1, "-i", p2, "v", p2, +1, Wklkl, Wijkl},
    {"a", "a12", 28, "a", p1, p2, "v", p2, "v", p1, "i", p1, +1, Wklkl, Wklij},
    {"b", "b12", 29, "b", p1, p2, "v", p2, "-i", p1, "v", p1, +1, Uijkl, Wklij},
    {"c", "c12", 30, "c", p1, p2, "i", p2, "v", p1, "i", p1, +1, V, Wklij},
    {"d", "d12", 31, "d", p1, p2, "i", p2, "-i", p1, "v", p1, +1, Wijij, Wklij},
    {"s11", "S11", 12, "s", p1, p1, " ", none, " ", none, " ", none, -1, Wklkl, Uijkl},
    {"s12", "S12", 13, "s", p1, p2, " ", none, " ", none, " ", none, +1, Wklij, Uijkl},
    {"s21", "S21", 14, "s", p2, p1, " ", none, " ", none, " ", none, +1, Wijkl, Uijkl},
    {"s22", "S22", 15, "s", p2, p2, " ", none, " ", none, " ", none, -1, Wijij, Uijkl},
    {"f11", "F11", 16, "F", p1, p1, " ", none, " ", none, " ", none, -1, V, Wijkl},
    {"f12", "F12", 17, "F", p1, p2, " ", none, " ", none, " ", none, -1, Wklkl, Wijkl},
    {"f21", "F21", 18, "F", p2, p1, " ", none, " ", none, " ", none, +1, Wijij, Wijkl},
    {"f22", "F22", 19, "F", p2, p2, " ", none, " ", none, " ", none, +1, Uijkl, Wijkl},
}};

// Matching is exact and case-sensitive, and the result is a row position, not the order field. "A"
// stops in the first pass at row 16 and "a" at row 20, while "A21" needs the second pass to reach
// row 16.
int findfunction(const char* word) {
    for (int row = 0; row < functioncount; ++row)
        if (std::strcmp(word, functions[row].lower) == 0) return row;
    for (int row = 0; row < functioncount; ++row)
        if (std::strcmp(word, functions[row].upper) == 0) return row;
    return -1;
}

}  // namespace large
