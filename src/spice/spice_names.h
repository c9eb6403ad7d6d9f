// quelorn element words for SPICE names: the right kind, unique after
// quelorn keeps 12 characters.
#pragma once
#include <set>
#include <string>

namespace spice {

// The word for an element of quelorn kind prefix (r l c u gm b rm m o) with
// the lower-case SPICE name own at instance path ("x1.x2.", "" at the top):
// R1 r1, RMAIN r_main, X1.X2.R1 r_x1x2_1. Words in taken are avoided and the
// word found is added. Refuses (returns "") only when no free word is left.
std::string quelornword(const std::string& prefix, const std::string& path, const std::string& own,
                        std::set<std::string>& taken);

}  // namespace spice
