// Switches S and W at their state at ngspice's operating point.
#pragma once
#include "devices/spice_ngspice.h"
#include "flattening/spice_flatten.h"

namespace spice {

// The state ngspice's operating point leaves a switch in, whose controlling
// quantity is x: on above threshold + |hysteresis|, off below threshold -
// |hysteresis|; between them, with a positive hysteresis, the state it
// started in (on only when the line says on), with none or a negative one,
// on (ngspice's previous state there is the initial off, which it turns on).
bool switchon(double x, double threshold, double hysteresis, bool initiallyon);

// Sets the resistance of every switch of flat to its model's ron or roff as
// its state at the operating point says, with a comment holding the state and
// a note for every switch on (ngspice's own AC analysis takes every switch
// as off). Does nothing when flat has no switch.
void setswitches(flatdeck& flat, const ngspicedeck& file);

}  // namespace spice
