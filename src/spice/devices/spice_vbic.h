// VBIC bipolar transistors (BJT levels 4 and 9): the small-signal network of
// ngspice's AC load over the device's inner nodes, identified from a copy of
// the device that voltage sources hold at its operating point.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace spice {

// Whether ngspice reads a BJT of this level as VBIC.
bool vbiclevel(int level);

// The nodes of the network: the terminals, then the inner nodes ngspice gives
// the device (cx bx ei si only where the model has rcx, rbx, re, rs).
enum vbicnode { vc, vb, ve, vs, vcx, vci, vbx, vbi, vei, vbp, vsi, vbicnodes };

// The tag of an inner node in the device's node names: Q1:bi.
const char* vbictag(int node);

// One branch of the network: a current from x to y of value * v(a, b), times
// jw where capacitive. prefix and param name the quelorn part it becomes;
// an r part carries a conductance here, written as its resistance.
struct vbicbranch {
    const char* prefix;
    const char* param;
    int x, y, a, b;
    bool capacitive;
    double value;
};

// A device to measure: ngspice's name, the words of its copy's line after
// the nodes (model, instance parameters), its terminal voltages c b e s, and
// whether it has each of the series resistances rcx rbx re rs, whether its
// model has the parasitic substrate transistor (without it the node bp has
// nothing but rbp, which carries no current), the conductance of rbp at the
// model's nominal value, where the search for it begins, what ngspice
// reports of the device itself (gm go gpi gmu gx cbe cbex cbc cbcx cbep cbcp),
// and the model parameters that decide whether a branch exists at all (see
// vbicmodelparams).
struct vbiccopy {
    std::string name;
    std::vector<std::string> words;
    double bias[4];
    bool series[4];
    bool parasitic;
    double rbp;
    std::map<std::string, double> reported;
    std::map<std::string, double> model;
};

// The model parameters without which a branch carries no more than ngspice's
// gmin: the partition of the base current (wbe), avalanche (avc1),
// quasi-saturation (gamm), the Early voltages and knee currents that make the
// base charge and so rbi depend on the junctions (ver, vef, ikf, ikr), and
// the transit time (tf).
extern const char* const vbicmodelparams[8];

// The lines, commands and printed names that measure the copies in one
// ngspice run: each terminal driven in turn at a few frequencies, with the
// terminal currents and the inner node voltages ngspice can report.
struct vbicharness {
    std::string lines, commands;
    std::vector<std::string> names;
};
vbicharness vbicmeasurement(const std::vector<vbiccopy>& copies);

// The network of copy i from the run's values, starting from the parameters
// ngspice reports of the copy (gm go gpi gmu gx cbe cbex cbc cbcx cbep cbcp),
// which are its branches or close to them; branches that carry nothing
// measurable are left out. The copy finds its own operating point, which
// ngspice converges to its tolerances only: the branches ngspice reports take
// the device's own values in the end. Returns false when no network of VBIC's
// branches gives the copy's measured currents and voltages within 1e-9.
bool vbicidentify(const std::map<std::string, double>& values, std::size_t i, const vbiccopy& copy,
                  std::vector<vbicbranch>& network);

}  // namespace spice
