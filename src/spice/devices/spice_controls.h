// The controlling quantities of POLY sources and switches at ngspice's DC
// operating point: node voltages and the currents of voltage sources.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "devices/spice_ngspice.h"
#include "flattening/spice_flatten.h"

namespace spice {

// Every node voltage and branch current of the deck at its operating point,
// by ngspice's names, the values of vectors (@smod[ron]) besides, and the
// voltage sources of flat by their full names.
struct operatingpoint {
    std::map<std::string, double> values;
    std::map<std::string, const element*> sources;
};
operatingpoint dcpoint(const flatdeck& flat, const ngspicedeck& deck, const std::vector<std::string>& vectors);

// The value of s at the point: v(a,b) of flat nodes, or the current of the
// voltage source s.a as user (at its level or a level around it) names it.
double dcvalue(const operatingpoint& point, const element& user, const signal& s);

// The name ngspice gives e after expanding its subcircuits: s1, s.x1.s1.
std::string ngspiceelement(const element& e);

// What a mapping comment says of s: v(x1.out,0), i(vsense).
std::string signaltext(const signal& s);

}  // namespace spice
