// Numbers typed on the command line: SPICE scale suffixes and unit letters,
// and the NAME=VALUE lists of --set.
#pragma once
#include <set>
#include <string>

#include "reading/model.h"

namespace qexport {

// "10n", "10nF", "1MEG", "2.2k", "2mil", "1e-3": value times the scale of its
// suffix (any case, so M is milli); letters after the suffix are a unit and
// are ignored. False for anything else, 1k5 included.
bool parsevalue(const std::string& text, double& value);

// "r1=1k,c1=10n" into values: each name is what stands before the last "=".
// False with a reason naming the piece that is not NAME=VALUE.
bool parseassignments(const std::string& list, valuemap& values, std::string& error);

// What the refusal of a --set name that no function holds adds: quelorn keeps
// the case of names, so u is not U, and where held has names that differ from
// name in the case of ASCII letters only, "; did you mean U?" (or "U or u2?"
// for several, in held's order, shown as comments show names); else nothing.
std::string casehint(const std::string& name, const std::set<std::string>& held);

}  // namespace qexport
