// The values that quelorn-spice's mapping comments give the symbols of a
// netlist: {R1 -> r1 = 1000}, {M1 gm -> gm_m1 = 0.00030389553984431887},
// {R2 -> r2 = 3000 from (rtot)}; quelorn echoes them with the netlist.
#pragma once
#include <string_view>

#include "reading/model.h"

namespace qexport {

// Every line of echo that is a whole mapping comment, as the Python package
// reads them (Netlist.mapping): a later comment for a name stands over an
// earlier one, and a name without a number ({E1 -> o1}, a number out of the
// doubles) has no value.
valuemap mappingvalues(std::string_view echo);

}  // namespace qexport
