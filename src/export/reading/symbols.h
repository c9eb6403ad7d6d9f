// Symbol names held once for the whole program: a term holds small ids, so
// that a name written in every term costs its bytes once.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qexport {

using symbolid = std::uint32_t;

// The id of name, the same for every equal name.
symbolid internname(std::string_view name);

// The name of an id that internname gave.
const std::string& symbolname(symbolid id);

// How many names have ids (ids are 0 ... count - 1).
std::size_t symbolcount();

}  // namespace qexport
