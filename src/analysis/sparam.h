// The scattering-parameter embedding: unit-gain buffers and normalizing
// elements attached to both ports, added to the network tables once per netlist.
#pragma once

void sparam();
