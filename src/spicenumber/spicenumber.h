// SPICE numbers as both companions read them: a decimal number, a scale
// suffix (f p n u m k meg g t mil a, any case, the micro sign as u) and unit
// letters after it, so that 4.7k, 10uF, 1MEG and 2mil are numbers.
#pragma once
#include <string>

namespace spicenumber {

// The value of text, true when all of it is such a number and the value is
// finite. "10n" reads as the double nearest 1e-8, as the decimal 10e-9 would.
bool readspicenumber(const std::string& text, double& value);

// Why readspicenumber refused text, in words for a message: "'1k5' is not a
// number: a digit follows its scale suffix k (write 1.5k)".
std::string spicenumberproblem(const std::string& text);

}  // namespace spicenumber
