// Reading a SPICE file into logical lines: comments, continuation lines,
// .control blocks, .include and .lib sections, and .end.
#pragma once
#include <string>
#include <vector>

#include "spice_model.h"

namespace spice {

// Reads the deck in path ("-" or empty: standard input) with every .include
// and .lib section in place. The first line is the title; lines after .end
// are ignored. Refuses an unreadable or missing file.
std::vector<card> readlines(const std::string& path, std::string& title);

// Splits a logical line into words: blanks separate, while {...} and '...'
// groups and name = value pairs stay one word each.
std::vector<std::string> splitwords(const std::string& text);

}  // namespace spice
