// Symbol names held once for the whole program: a term holds small ids, so
// that a name written in every term costs its bytes once.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qexport {

// Ids and exponents take two bytes each, and a term holds a symbol of
// exponent 1 by its id alone, whose high bit marks the others: quelorn prints
// at most 102 names per netlist and exponents far below 65536.
using symbolid = std::uint16_t;
using symbolpower = std::uint16_t;  // a symbol's exponent in a term
constexpr std::size_t maxsymbols = 32768;

// The id of name, the same for every equal name; false when maxsymbols
// names have ids already and name is not one of them.
bool internname(std::string_view name, symbolid& id);

// The same where the names are known to be few (tests, the command line).
symbolid internname(std::string_view name);

// The name of an id that internname gave.
const std::string& symbolname(symbolid id);

// How many names have ids (ids are 0 ... count - 1).
std::size_t symbolcount();

}  // namespace qexport
