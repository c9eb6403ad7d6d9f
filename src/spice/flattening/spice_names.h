// quelorn element words for SPICE names: the right kind, unique after
// quelorn keeps 12 characters.
#pragma once
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace spice {

// The words given so far, and per cut name the number its next _n tries, so
// that many names with one cut take linear time.
struct takenwords {
    std::unordered_set<std::string> words;
    std::unordered_map<std::string, int> next;

    takenwords(std::initializer_list<std::string> reserved) : words(reserved) {}
};

// The word for an element of quelorn kind prefix (r l c u gm b rm m o) with
// the lower-case SPICE name own at instance path ("x1.x2.", "" at the top):
// R1 r1, RMAIN r_main, X1.X2.R1 r_x1x2_1. Words in taken are avoided and the
// word found is added. Refuses (returns "") only when no free word is left.
std::string quelornword(const std::string& prefix, const std::string& path, const std::string& own,
                        takenwords& taken);

}  // namespace spice
