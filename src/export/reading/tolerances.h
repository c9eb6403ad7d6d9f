// The PATTERN=PERCENT lists of --tolerance.
#pragma once
#include <string>
#include <vector>

#include "numerics/montecarlo.h"

namespace qexport {

// "R*=1,C*=5%g" appended to into: false with a reason for a piece that is not
// PATTERN=PERCENT, PERCENT a plain number from 0 to 100, optionally followed
// by % and then by g for a Gaussian (PERCENT its standard deviation).
bool parsetolerances(const std::string& list, std::vector<tolerance>& into, std::string& error);

// A whole number from low to high, digits only.
bool parsecount(const std::string& text, unsigned long long low, unsigned long long high, unsigned long long& value);

}  // namespace qexport
