// Numbers computed here written as the shortest round-trip text.
#include "writers/numberformat.h"

#include <charconv>
#include <cmath>

namespace qexport {

std::string shortest(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace qexport
