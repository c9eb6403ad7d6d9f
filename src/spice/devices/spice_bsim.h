// BSIM3 and BSIM4 MOSFETs, written from the terminal matrices ngspice gives
// copies of them.
#pragma once
#include <cstddef>
#include <map>
#include <vector>

#include "devices/spice_bsim_parasitics.h"
#include "devices/spice_circuit.h"
#include "devices/spice_devicebuilder.h"

namespace spice {

// A BSIM device's terminal admittance G + jwC over d g s b, measured on a copy
// of it that voltage sources hold at the device's operating point, at two
// frequencies: where the two disagree the device has inner nodes or a
// non-quasi-static model, which these matrices do not express. The sheet
// resistance's drain and source resistors, a BSIM4 gate resistance (rgatemod=1,
// 2, 3) and body resistance network (rbodymod=1, 2) are taken apart: a copy
// without them gives the intrinsic matrices, the gate network follows from a
// copy with the gate resistance alone (for rgatemod=3 from its inner gate
// voltages too) or, with gate tunnelling, from the card, the body resistors,
// junctions and series resistors are ngspice's, and each copy with them must
// agree with that network.
struct matrices {
    double g[4][4], c[4][4];  // of the intrinsic device, on d' g' s' b'
    double gate = 0.0;        // the gate resistance's conductance from g to g' (to gm for rgatemod=3); 0: none
    double gcrg = 0.0;        // rgatemod=3: the conductance from the middle gate node gm to g'
    double overlap[3] = {};   // rgatemod=3: the overlap capacitances from gm to d, s and b'
    bool body = false;        // a body network: inner nodes b', db and sb
    double rbody[5] = {};     // the conductances of rbpb rbpd rbps rbdb rbsb
    double gjbd = 0.0, capbd = 0.0, gjbs = 0.0, capbs = 0.0;  // the junctions d'-db and s'-sb
    bsimseries series;        // the sheet resistance's conductances d-d' and s-s'; 0: none
};

// The matrices of every BSIM device of devices (by its index there), all
// copies measured in one run of ngspice; refuses a device whose copies
// disagree with the network that the matrices express.
std::map<std::size_t, matrices> measurebsim(const flatdeck& flat, const std::vector<device>& devices,
                                            const valuemap& values, const ngspicedeck& file);

// The parts of a BSIM device from its matrices, with the source (the drain
// when it runs in reverse) as reference: per pair of the other terminals one
// conductance and one capacitor for the reciprocal part, a transconductance
// and a transcapacitance for the rest, and one of each to the reference.
void bsim(builder& b, const device& d, const valuemap& v, const matrices& mat);

}  // namespace spice
