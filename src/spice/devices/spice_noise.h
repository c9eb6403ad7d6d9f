// The noise run of a deck: the signal netlist, then one netlist per noise
// source with the transimpedance from its node pair to the output.
#pragma once
#include <string>
#include <vector>

#include "writing/spice_convert.h"
#include "reading/spice_model.h"
#include "devices/spice_ngspice.h"

namespace spice {

// ngspice's constants, as its noise analysis uses them.
constexpr double boltzmann = 1.38064852e-23;  // J/K
constexpr double charge = 1.6021766208e-19;   // C
constexpr double celsiustokelvin = 273.15;

struct noiserun {
    std::vector<quelornspice::netlist> netlists;
    std::vector<std::string> notes;
};

// Each noise netlist is headed by the comment "noise ELEMENT KIND i2 = FORMULA
// = NUMBER"; netlist 1 by "noise constants k_B = .. q = .. T = ..".
noiserun convertnoise(const flatdeck& flat, const deck& d, const options& opt, const ngspicedeck& ngdeck);

}  // namespace spice
