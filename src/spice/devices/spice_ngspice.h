// ngspice as the engine of the operating point: the circuit with a control
// block of ours, run without a shell in a folder and a process group of its
// own, for a bounded time.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "devices/spice_circuit.h"
#include "reading/spice_model.h"

namespace spice {

// The deck as ngspice expands it (subcircuits flattened, models
// renamed), one line each, from ngspice's listing.
std::vector<std::string> ngspicelisting(const ngspicedeck& deck);

// The values of vectors (@m1[gm], @q.x1.q3[cpi]) at the deck's DC operating
// point. Refuses, with ngspice's own first error line, when ngspice is missing,
// the operating point fails or a value is not a number; and when ngspice runs
// past deck.timeout, which ends it. A SIGINT, SIGTERM or SIGHUP while ngspice
// runs ends ngspice and removes its folder before it ends quelorn-spice.
std::map<std::string, double> ngspicevalues(const ngspicedeck& deck, const std::vector<std::string>& vectors);

// As ngspicevalues, with lines added to the deck and commands of ours that
// end in printing the names asked for.
std::map<std::string, double> ngspicerun(const ngspicedeck& deck, const std::string& lines, const std::string& commands,
                                         const std::vector<std::string>& names);

}  // namespace spice
