// The parameter function table: constant data, read by the parser, the help
// text and the analysis driver.
#include "analysis/paramtable.h"

namespace {
// Terminal indices, not node numbers: the + terminal comes first, so swapping a pair would reverse
// that port's polarity.
constexpr portpair p1{0, 1};
constexpr portpair p2{2, 3};
// Both indices are 0, which is itself a valid terminal, so a blank quantity string is what marks
// these entries as unused.
constexpr portpair none{0, 0};
// Indices into topofunname and the layout tables of topoformula. The first letter pair names the
// port whose edge lies in the v-graph, the second the port in the i-graph; ij is port 1, kl port
// 2.
constexpr int V = 0, Wijkl = 1, Wijij = 2, Wklkl = 3, Wklij = 4, Uijkl = 5;
}  // namespace

// Each row's function is sign * num_topofun / den_topofun: z21 is +Wijkl/V, y21 is -Wijkl/Uijkl.
// Rows with the same letter share a denominator. The s rows use the y rows' sums with opposite
// signs. The order values are a permutation of 0..31 and differ from the row positions.
const std::array<paramdef, paramcount> paramtable = {{
    {20, "g", p1, p1, "i", p1, "v", p1, "i", p2, +1, V, Wijij},
    {3, "g", p1, p2, "i", p1, "i", p2, "v", p1, -1, Wklij, Wijij},
    {0, "g", p2, p1, "v", p2, "v", p1, "i", p2, +1, Wijkl, Wijij},
    {21, "g", p2, p2, "v", p2, "i", p2, "v", p1, +1, Uijkl, Wijij},
    {22, "h", p1, p1, "v", p1, "i", p1, "v", p2, +1, Uijkl, Wklkl},
    {1, "h", p1, p2, "v", p1, "v", p2, "i", p1, +1, Wklij, Wklkl},
    {2, "h", p2, p1, "i", p2, "i", p1, "v", p2, -1, Wijkl, Wklkl},
    {23, "h", p2, p2, "i", p2, "v", p2, "i", p1, +1, V, Wklkl},
    {4, "y", p1, p1, "i", p1, "v", p1, "v", p2, +1, Wklkl, Uijkl},
    {6, "y", p1, p2, "i", p1, "v", p2, "v", p1, -1, Wklij, Uijkl},
    {5, "y", p2, p1, "i", p2, "v", p1, "v", p2, -1, Wijkl, Uijkl},
    {7, "y", p2, p2, "i", p2, "v", p2, "v", p1, +1, Wijij, Uijkl},
    {8, "z", p1, p1, "v", p1, "i", p1, "i", p2, +1, Wijij, V},
    {10, "z", p1, p2, "v", p1, "i", p2, "i", p1, +1, Wklij, V},
    {9, "z", p2, p1, "v", p2, "i", p1, "i", p2, +1, Wijkl, V},
    {11, "z", p2, p2, "v", p2, "i", p2, "i", p1, +1, Wklkl, V},
    {24, "A", p2, p1, "v", p1, "v", p2, "i", p2, +1, Wijij, Wijkl},
    {25, "B", p2, p1, "v", p1, "-i", p2, "v", p2, +1, Uijkl, Wijkl},
    {26, "C", p2, p1, "i", p1, "v", p2, "i", p2, +1, V, Wijkl},
    {27, "D", p2, p1, "i", p1, "-i", p2, "v", p2, +1, Wklkl, Wijkl},
    {28, "a", p1, p2, "v", p2, "v", p1, "i", p1, +1, Wklkl, Wklij},
    {29, "b", p1, p2, "v", p2, "-i", p1, "v", p1, +1, Uijkl, Wklij},
    {30, "c", p1, p2, "i", p2, "v", p1, "i", p1, +1, V, Wklij},
    {31, "d", p1, p2, "i", p2, "-i", p1, "v", p1, +1, Wijij, Wklij},
    {12, "s", p1, p1, " ", none, " ", none, " ", none, -1, Wklkl, Uijkl},
    {13, "s", p1, p2, " ", none, " ", none, " ", none, +1, Wklij, Uijkl},
    {14, "s", p2, p1, " ", none, " ", none, " ", none, +1, Wijkl, Uijkl},
    {15, "s", p2, p2, " ", none, " ", none, " ", none, -1, Wijij, Uijkl},
    {16, "F", p1, p1, " ", none, " ", none, " ", none, -1, V, Wijkl},
    {17, "F", p1, p2, " ", none, " ", none, " ", none, -1, Wklkl, Wijkl},
    {18, "F", p2, p1, " ", none, " ", none, " ", none, +1, Wijij, Wijkl},
    {19, "F", p2, p2, " ", none, " ", none, " ", none, +1, Uijkl, Wijkl},
}};

// Parallel to paramtable by position, so both must be reordered together. A and a differ only in
// case.
const std::array<const char*, paramcount> paramname_lower = {
    "g11", "g12", "g21", "g22", "h11", "h12", "h21", "h22", "y11", "y12", "y21",
    "y22", "z11", "z12", "z21", "z22", "A",   "B",   "C",   "D",   "a",   "b",
    "c",   "d",   "s11", "s12", "s21", "s22", "f11", "f12", "f21", "f22"};

// Same positions again, here with subscripts on the chain rows: A21 has port 2 first, a12 port 1.
const std::array<const char*, paramcount> paramname_upper = {
    "G11", "G12", "G21", "G22", "H11", "H12", "H21", "H22", "Y11", "Y12", "Y21",
    "Y22", "Z11", "Z12", "Z21", "Z22", "A21", "B21", "C21", "D21", "a12", "b12",
    "c12", "d12", "S11", "S12", "S21", "S22", "F11", "F12", "F21", "F22"};

// Must follow the numbering V = 0 to Uijkl = 5.
const std::array<const char*, topofuncount> topofunname = {"V",     "Wijkl", "Wijij",
                                                           "Wklkl", "Wklij", "Uijkl"};

// Tests the order value, not the position: s11 sits at index 24 with order 12, while index 12
// holds z11 with order 8.
bool is_sf_row(const paramdef& row) { return row.order >= 12 && row.order <= 19; }
