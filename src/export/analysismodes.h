// The designer's analyses of quelorn-export: sensitivities, approximate roots
// as formulas, and Monte Carlo of the response.
#pragma once
#include "reading/model.h"
#include "reading/options.h"

namespace qexport {

// numericready, with a pointer to --deck-values where the run's mapping
// comments give values that it does not take.
bool valuesready(const run& r, const options& o, std::string& error);

// Each returns the exit status; refusals go to standard error as one line.
int sensmode(run& r, const options& o);
int sensrankmode(run& r, const options& o);
int pzapproxmode(run& r, const options& o);
int montecarlomode(run& r, const options& o);

}  // namespace qexport
