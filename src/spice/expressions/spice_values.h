// SPICE numbers (scale suffixes, unit letters), values written as numbers or
// expressions, and the .param assignments of one level.
#pragma once
#include <string>
#include <vector>

#include "expressions/spice_expr.h"
#include "reading/spice_model.h"

namespace spice {

// Parameter values and functions visible in one scope.
using parameters = scope;

// A number such as 4.7k, 10uF, 1meg, 2mil, 1e-9; false when text is not one.
bool readnumber(const std::string& text, double& value);

// A value as an element or .param writes it: a number, or an expression of
// parameters, bare or in braces or quotes. Refuses an unknown name or a fault
// of the expression; what names the element or parameter in the message.
// stepped, when given, tells whether the value uses a name a .step varies.
double readvalue(const std::string& text, const parameters& known, const origin& from, const std::string& what,
                 bool* stepped = nullptr);

// Whether text is a plain number, not an expression.
bool isplainnumber(const std::string& text);

// Adds the assignments to known; one may use another given before or after
// it in the list, and a name it assigns itself reads the value from outside.
// Linear in the length of the list; refuses a cycle.
void assign(const std::vector<assignment>& list, parameters& known);

}  // namespace spice
