// Conversion of a flattened deck to a quelorn netlist: the ports, the sources
// set to zero, the element words, the node labels and quelorn's limits.
#pragma once
#include <string>
#include <vector>

#include "writing/quelorn_netlist.h"
#include "flattening/spice_flatten.h"

namespace spice {

struct options {
    std::vector<std::string> in, out;    // --in, --out: one or two node names; empty: from the deck
    bool values = false;                 // --values
    std::vector<std::string> functions;  // -p; empty: g21, or z21 for a current source input
    bool opamp = false;                  // --opamp-gain given
    double opampgain = 0.0;
    bool force = false;                  // --force: convert however many terms quelorn would need
    bool noise = false;                  // --noise
    bool zeroinput = false;              // every source set to zero; port 1 is --in (a noise transfer)
    std::vector<std::string> symbols;    // --symbols: shell patterns of the words kept symbolic; empty: all
    double timeout = 60.0;               // --timeout: seconds each ngspice run may take
    bool anysize = false;                // --any-size: past quelorn's limits, up to the labels 0-999, with the .ac band
};

struct conversion {
    quelornspice::netlist net;
    std::vector<std::string> notes;  // for standard error
};

// Refuses a deck past quelorn's node and edge limits before its devices are
// linearized, on what its other elements take alone (the devices only add):
// so that ngspice never runs for a circuit quelorn would refuse. A deck that
// convert refuses for another fault passes, for convert to name it.
void checkbounds(const flatdeck& flat, const std::vector<probe>& outputs, const options& opt, const std::string& file);

// file names the deck in messages about the whole deck.
conversion convert(const flatdeck& flat, const std::vector<probe>& outputs, const options& opt,
                   const std::string& file);

}  // namespace spice
