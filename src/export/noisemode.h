// quelorn-export --noise: the noise of a quelorn-spice --noise run as a CSV, its
// integral over the band, formulas, or a plot.
#pragma once
#include <string>

#include "reading/model.h"
#include "reading/options.h"

namespace qexport {

// text is the run as read into r. Returns the exit status; messages go to standard error.
int noisemode(const std::string& text, const run& r, const options& o);

}  // namespace qexport
