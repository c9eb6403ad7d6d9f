// What of a BSIM device lies outside the intrinsic matrices that ngspice's
// copy of it gives: the settings whose small-signal model quelorn-spice does
// not build, and the drain and source resistances of the sheet resistance.
#pragma once
#include <string>
#include <vector>

namespace spice {

// The number after "key =" in a model line as ngspice lists it (scale
// suffixes as written: gbmin=1p), or fallback.
double modelsetting(const std::string& modeltext, const std::string& key, double fallback);

// A BSIM device's card as ngspice lists it: its model line (lower case) and
// its own line's words (name, nodes, model, then name=value words).
struct bsimcard {
    std::string modeltext;
    std::vector<std::string> line;
    bool bsim4 = false;
};

// A setting of the device: its own word key=value, else the model's, else fallback.
double bsimsetting(const bsimcard& card, const std::string& key, double fallback);

// Whether the device's own line gives key.
bool bsiminstancegives(const bsimcard& card, const std::string& key);

// The setting that puts the device out of quelorn-spice's reach, as a
// sentence naming it ("its non-quasi-static AC model (acnqsmod=1) ..."); ""
// when there is none.
std::string bsimoutofreach(const bsimcard& card);

// The conductances from d to d' and s to s' that ngspice puts in series with
// the intrinsic device: m/(rsh*nrd) and m/(rsh*nrs), 0 where there is none.
// nrd and nrs are the squares as ngspice reports them (its defaults applied).
struct bsimseries {
    double drain = 0.0, source = 0.0;
};
bsimseries bsimseriesconductances(const bsimcard& card, double nrd, double nrs, double m);

// The conductance of a BSIM4 gate electrode (rgatemod=1 and 3) from g to g'
// as ngspice's temperature setup computes it from rshg, the gate contacts and
// the drawn size (l, w, nf, xgw, ngcon as ngspice reports them), m times.
double bsim4gateconductance(const bsimcard& card, double l, double w, double nf, double xgw, double ngcon, double m);

// The print vector of a node's voltage, "" for ground or a name that is not
// handed to ngspice.
std::string bsimnodevoltage(const std::string& node);

}  // namespace spice
