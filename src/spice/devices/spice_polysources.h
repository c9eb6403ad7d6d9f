// POLY sources of degree two or more, linearized at ngspice's operating point.
#pragma once
#include "devices/spice_ngspice.h"
#include "flattening/spice_flatten.h"

namespace spice {

// Sets the gain of every term of a POLY source of degree two or more in flat
// to the polynomial's partial derivative by the term's quantity at the values
// ngspice's operating point gives its quantities, with one comment per
// source holding them. A term of gain 0 there becomes a zero source (a short
// in series, an open in parallel). Does nothing when flat has no such source.
void linearizepoly(flatdeck& flat, const ngspicedeck& file);

}  // namespace spice
