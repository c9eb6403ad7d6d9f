// Sorting the logical lines of a deck into subcircuit definitions, parameters,
// element lines and the outputs that dot commands name.
#pragma once
#include <vector>

#include "reading/spice_model.h"

namespace spice {

// Builds the deck from its lines; refuses unsupported dot commands and
// devices that are not linear.
void readdeck(const std::vector<card>& cards, deck& out);

// Whether word, in lower case, names ground.
bool isground(const std::string& word);

}  // namespace spice
