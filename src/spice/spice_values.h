// SPICE numbers (scale suffixes, unit letters) and .param names in values.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "spice_model.h"

namespace spice {

// Parameter values visible in one scope, by lower-case name.
using parameters = std::map<std::string, double>;

// A number such as 4.7k, 10uF, 1meg, 2mil, 1e-9; false when text is not one.
bool readnumber(const std::string& text, double& value);

// A value as an element or .param writes it: a number, a parameter name, or
// either in braces or quotes. Refuses an unknown name or an expression; what
// names the element or parameter in the message.
double readvalue(const std::string& text, const parameters& known, const origin& from, const std::string& what);

// Adds the assignments to known in order; one may name another given before
// or after it on the same level.
void assign(const std::vector<assignment>& list, parameters& known);

}  // namespace spice
