// The 32 two-port functions quelorn can print, in its table order: canonical
// names, the names a p statement takes, and what each header line shows.
#pragma once
#include <array>
#include <string>

namespace qexport {

struct functionrow {
    const char* name;   // canonical: g21, A, s11, F11 ...
    const char* lower;  // the names the p statement compares with, in this order
    const char* upper;
    const char* letter;
    std::array<int, 2> porta, portb;  // terminal indices 0..3 into the f statement
    const char* numq;
    std::array<int, 2> numport;
    const char* denq;
    std::array<int, 2> denport;
    const char* condq;
    std::array<int, 2> condport;
    int numsum, densum;  // tree sums, 0..5
    bool scattering;     // an s or F row: second pass, normalization header
};

constexpr int functioncount = 32;
const std::array<functionrow, functioncount>& functionrows();

// The row a p statement with this word selects (lower names first), or -1.
int rowbyparameter(const std::string& word);

// The header line quelorn prints for row under these port labels and
// normalization code, without its leading blank.
std::string headerfor(int row, const std::array<int, 4>& labels, unsigned normalization);

}  // namespace qexport
