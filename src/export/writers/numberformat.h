// Numbers computed here written as the shortest text that reads back to the
// same double.
#pragma once
#include <string>

namespace qexport {

// "0.001", "1e-06", "2.5e+07", "-inf", "nan".
std::string shortest(double value);

}  // namespace qexport
