// The 32 two-port functions quelorn can print, in its table order.
#include "reading/functiontable.h"

#include <cstdio>

namespace qexport {

namespace {

// Index pairs into the four labels given to headerfor. The scattering rows hold none only to fill
// the port fields, which headerfor does not read for them.
constexpr std::array<int, 2> p1{0, 1}, p2{2, 3}, none{0, 0};

// Tree sums: 0 V, 1 Wijkl, 2 Wijij, 3 Wklkl, 4 Wklij, 5 Uijkl.
const std::array<functionrow, functioncount> rows = {{
    {"g11", "g11", "G11", "g", p1, p1, "i", p1, "v", p1, "i", p2, 0, 2, false},
    {"g12", "g12", "G12", "g", p1, p2, "i", p1, "i", p2, "v", p1, 4, 2, false},
    {"g21", "g21", "G21", "g", p2, p1, "v", p2, "v", p1, "i", p2, 1, 2, false},
    {"g22", "g22", "G22", "g", p2, p2, "v", p2, "i", p2, "v", p1, 5, 2, false},
    {"h11", "h11", "H11", "h", p1, p1, "v", p1, "i", p1, "v", p2, 5, 3, false},
    {"h12", "h12", "H12", "h", p1, p2, "v", p1, "v", p2, "i", p1, 4, 3, false},
    {"h21", "h21", "H21", "h", p2, p1, "i", p2, "i", p1, "v", p2, 1, 3, false},
    {"h22", "h22", "H22", "h", p2, p2, "i", p2, "v", p2, "i", p1, 0, 3, false},
    {"y11", "y11", "Y11", "y", p1, p1, "i", p1, "v", p1, "v", p2, 3, 5, false},
    {"y12", "y12", "Y12", "y", p1, p2, "i", p1, "v", p2, "v", p1, 4, 5, false},
    {"y21", "y21", "Y21", "y", p2, p1, "i", p2, "v", p1, "v", p2, 1, 5, false},
    {"y22", "y22", "Y22", "y", p2, p2, "i", p2, "v", p2, "v", p1, 2, 5, false},
    {"z11", "z11", "Z11", "z", p1, p1, "v", p1, "i", p1, "i", p2, 2, 0, false},
    {"z12", "z12", "Z12", "z", p1, p2, "v", p1, "i", p2, "i", p1, 4, 0, false},
    {"z21", "z21", "Z21", "z", p2, p1, "v", p2, "i", p1, "i", p2, 1, 0, false},
    {"z22", "z22", "Z22", "z", p2, p2, "v", p2, "i", p2, "i", p1, 3, 0, false},
    {"A", "A", "A21", "A", p2, p1, "v", p1, "v", p2, "i", p2, 2, 1, false},
    {"B", "B", "B21", "B", p2, p1, "v", p1, "-i", p2, "v", p2, 5, 1, false},
    {"C", "C", "C21", "C", p2, p1, "i", p1, "v", p2, "i", p2, 0, 1, false},
    {"D", "D", "D21", "D", p2, p1, "i", p1, "-i", p2, "v", p2, 3, 1, false},
    {"a", "a", "a12", "a", p1, p2, "v", p2, "v", p1, "i", p1, 3, 4, false},
    {"b", "b", "b12", "b", p1, p2, "v", p2, "-i", p1, "v", p1, 5, 4, false},
    {"c", "c", "c12", "c", p1, p2, "i", p2, "v", p1, "i", p1, 0, 4, false},
    {"d", "d", "d12", "d", p1, p2, "i", p2, "-i", p1, "v", p1, 2, 4, false},
    {"s11", "s11", "S11", "s", p1, p1, " ", none, " ", none, " ", none, 3, 5, true},
    {"s12", "s12", "S12", "s", p1, p2, " ", none, " ", none, " ", none, 4, 5, true},
    {"s21", "s21", "S21", "s", p2, p1, " ", none, " ", none, " ", none, 1, 5, true},
    {"s22", "s22", "S22", "s", p2, p2, " ", none, " ", none, " ", none, 2, 5, true},
    {"F11", "f11", "F11", "F", p1, p1, " ", none, " ", none, " ", none, 0, 1, true},
    {"F12", "f12", "F12", "F", p1, p2, " ", none, " ", none, " ", none, 3, 1, true},
    {"F21", "f21", "F21", "F", p2, p1, " ", none, " ", none, " ", none, 2, 1, true},
    {"F22", "f22", "F22", "F", p2, p2, " ", none, " ", none, " ", none, 5, 1, true},
}};

}  // namespace

// A row's position in this table is its number: rowbyparameter returns it and headerfor takes it,
// so reordering the rows changes what stored numbers mean.
const std::array<functionrow, functioncount>& functionrows() { return rows; }

// The match is exact and case-sensitive, and all lower names are tried before any upper name.
// "G21" finds nothing in the first loop and gives row 2 in the second; "A" and "A21" both give row
// 16, while "A12" and an empty word give -1.
int rowbyparameter(const std::string& word) {
    for (int k = 0; k < functioncount; ++k)
        if (word == rows[k].lower) return k;
    for (int k = 0; k < functioncount; ++k)
        if (word == rows[k].upper) return k;
    return -1;
}

// Neither row nor the labels are checked, so row must lie in 0 to functioncount - 1 and a -1 from
// rowbyparameter has to be handled before the call.
std::string headerfor(int row, const std::array<int, 4>& labels, unsigned normalization) {
    const functionrow& f = rows[row];
    // Large enough for the longer format even when all ten labels print at the full 11 characters
    // of a 32-bit int.
    char line[256];
    if (f.scattering) {
        // Code 0 is Y0, 1 is Z0 and every other value prints as unity. Row 29 with labels 1, 0, 2,
        // 0 and code 1 gives "F( 1, 0; 2, 0) for Z0 normalization".
        const char* norm = normalization == 0 ? "Y0" : normalization == 1 ? "Z0" : "unity";
        std::snprintf(line, sizeof line, "%s( %d, %d; %d, %d) for %s normalization", f.letter, labels[f.porta[0]],
                      labels[f.porta[1]], labels[f.portb[0]], labels[f.portb[1]], norm);
    } else {
        // With labels 1, 0, 2, 0, row 2 gives "g( 2, 0; 1, 0) = v( 2, 0)/v( 1, 0) for i( 2, 0)=0".
        // A minus sign is part of the denq text, so row 17 prints "/-i( 2, 0)" without a case of
        // its own. The normalization code has no effect here.
        std::snprintf(line, sizeof line, "%s( %d, %d; %d, %d) = %s( %d, %d)/%s( %d, %d) for %s( %d, %d)=0", f.letter,
                      labels[f.porta[0]], labels[f.porta[1]], labels[f.portb[0]], labels[f.portb[1]], f.numq,
                      labels[f.numport[0]], labels[f.numport[1]], f.denq, labels[f.denport[0]],
                      labels[f.denport[1]], f.condq, labels[f.condport[0]], labels[f.condport[1]]);
    }
    return line;
}

}  // namespace qexport
