// Writes a quelorn netlist as the text quelorn reads.
#pragma once
#include <string>

#include "writing/quelorn_netlist.h"

namespace quelornspice {

// Braces inside a comment would end it early or open a new one in quelorn's
// nested comments: { becomes (, } becomes ), control characters blanks.
std::string commentsafe(const std::string& text);

// A value that quelorn's reader gives back as the same double where it can.
std::string valuetext(double value);

std::string writenetlist(const netlist& net);

}  // namespace quelornspice
