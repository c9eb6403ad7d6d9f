// Reads the output of a quelorn run into the plain values of model.h.
#pragma once
#include <istream>
#include <string>
#include <string_view>

#include "reading/model.h"

namespace qexport {

// Fills out with every netlist that printed at least one function block.
// Returns false with a one-line reason when text is not quelorn output or a
// function block is not in the printed form.
bool readrun(const std::string& text, run& out, std::string& error);
// The same from a stream, read by blocks: the banner first, then only the
// lines at hand (the error is "cannot read the input" when the stream fails).
bool readrun(std::istream& in, run& out, std::string& error);

// One printed term line ("         -1 r1    c2^2 "), into t. False when the
// line is not in the printed form.
bool readtermline(const std::string& line, term& t);
// The same, with why set when the line is a term line that quelorn cannot
// have printed: a coefficient %g does not print, or an exponent 0.
bool readtermline(std::string_view line, term& t, std::string& why);

}  // namespace qexport
