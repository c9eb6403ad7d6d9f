// A name as one CSV field that spreadsheets and pandas read back.
#pragma once
#include <string>

namespace qexport {

// The name itself where it is printable ASCII without commas or quotes; else
// in double quotes, a quote doubled and every byte outside printable ASCII as
// \xHH, as comments show names.
std::string csvfield(const std::string& name);

}  // namespace qexport
