// --symbols: the element words that stay symbolic, chosen by shell patterns;
// every other element is written with its value.
#pragma once
#include <string>
#include <vector>

#include "reading/spice_model.h"

namespace spice {

// Whether the quelorn word, or in any case the SPICE name (a device's name for
// each of its parameters: Q1 for "Q1 gm"), matches one of patterns; marks in
// matched the patterns it matches.
bool keepssymbol(const std::vector<std::string>& patterns, const std::string& word, const std::string& spicename,
                 std::vector<bool>& matched);

// Refuses, naming it, the first pattern that matched no word.
void checksymbols(const std::vector<std::string>& patterns, const std::vector<bool>& matched, const origin& file);

}  // namespace spice
