// Pairs written with a comma: node pairs of element lines (E1 4 0 3,5 1e5) and
// a source's AC magnitude with its phase (AC=0.5,0), as ngspice reads them.
#pragma once
#include <string>

#include "reading/spice_model.h"

namespace spice {

// The position of the first comma of text outside brackets, braces and
// quotes; npos when there is none.
std::size_t topcomma(const std::string& text);

// c with its first count node words split at commas, so that "3,5" and
// "3, 5" are two nodes; the words after the nodes stay as written. A word
// with a bracket, brace, quote or = is no node pair and ends the splitting.
card commanodes(const card& c, std::size_t count);

}  // namespace spice
