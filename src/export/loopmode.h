// quelorn-export --loop SYMBOL: the return ratio, asymptotic gain and direct
// transmission of every function as formulas, a CSV over a sweep, the
// margins of the return ratio, or its Bode plot.
#pragma once

#include "reading/model.h"
#include "reading/options.h"

namespace qexport {

// r is the run as read (with -f applied, without the deck's values: the
// loops are split before any value goes in). Returns the exit status;
// messages go to standard error.
int loopmode(run& r, const options& o);

}  // namespace qexport
