// Diodes, BJTs, MOSFETs and JFETs replaced by the small-signal models
// ngspice's AC analysis uses, at ngspice's DC operating point.
#pragma once
#include <string>
#include <vector>

#include "flattening/spice_flatten.h"
#include "devices/spice_ngspice.h"

namespace spice {

// How many nodes the device line c has before its model (a Q has a
// substrate node when its fourth word is not one of the deck's models).
std::size_t devicenodes(const card& c, const std::vector<std::string>& models);

// Replaces every d, q, m and j element of flat by its small-signal parts (kind
// p), with internal nodes where the model has series resistances, and adds one
// comment per device with its operating point. file is the deck as read,
// which ngspice runs unchanged. Does nothing when flat has no devices.
void linearize(flatdeck& flat, const ngspicedeck& file);

}  // namespace spice
