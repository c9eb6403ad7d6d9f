// Reading a SPICE file into logical lines: encodings, comments, continuation
// lines, .control blocks, .include and .lib, .end, and the bounds of all of it.
#pragma once
#include <string>
#include <vector>

#include "reading/spice_model.h"

namespace spice {

// Reads the deck in path ("-" or empty: standard input) with every .include
// and .lib in place, the lines of .control blocks marked. The first line is
// the title; lines after .end are ignored. Refuses an unreadable or missing
// file, and a line, a deck or a tree of includes past its bound; notes gets
// what the reader chose for the user to know (an include found by case).
std::vector<card> readlines(const std::string& path, std::string& title, std::vector<std::string>& notes);

// Which files a deck may include: any the user can read; or only the plain
// files of its folder's tree, named relative to the folder without ".." (a
// deck from elsewhere, the folder and its links trusted); or none.
enum class includes { anywhere, inside, none };

// Reads the deck whose file holds bytes, named name in messages, as readlines
// reads a file, its relative includes found in folder ("": the current one)
// as far as reach lets them be.
std::vector<card> readtextlines(const std::string& name, const std::string& bytes, const std::string& folder,
                                std::string& title, std::vector<std::string>& notes,
                                includes reach = includes::anywhere);

// Splits a logical line into words: blanks separate, while {...} and '...'
// groups and name = value pairs stay one word each.
std::vector<std::string> splitwords(const std::string& text);

}  // namespace spice
