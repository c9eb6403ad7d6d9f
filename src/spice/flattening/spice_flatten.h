// Flattening: every subcircuit instance replaced by its elements, with
// instance-qualified names and nodes and every value a number.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "flattening/spice_polysource.h"
#include "reading/spice_model.h"

namespace spice {

// A switch S (voltage-controlled) or W (current-controlled), which conducts
// as its state at the operating point says.
struct switchcontrol {
    signal control;     // v: flat node names a, b; i: the controlling source as written
    std::string model;  // as written, lower case
    bool on = false;    // the initial state "on" given
};

// The flicker noise of a resistor of a model, as ngspice takes it:
// m kf |I/m|^af / (area f^ef) with I its DC current; kf 0: none.
struct flickernoise {
    double kf = 0.0, af = 1.0, ef = 1.0, area = 1.0, m = 1.0;
};

struct element {
    char kind = 'r';                  // r l c e f g h k v i, lower case; d q m j devices; p a device's part
    std::string path;                 // lower-case instance path with its dots: "x1.x2.", "" at the top
    std::string name;                 // lower-case own name: "r1"
    std::string shown;                // as written, with the path: "X1.X2.R1"
    std::vector<std::string> nodes;   // flat lower-case node names, in the order written
    std::vector<std::string> refs;    // f, h: the sensed source; k: the two inductors (own names); devices: the model
    std::string prefix, word;         // p: the quelorn kind (g c gm r o) and word (gds_m1) of a small-signal part
    double value = 0.0;               // r l c: value; e g f h: gain; k: coupling; v i: AC magnitude
    bool ac = false;                  // v, i: a nonzero AC magnitude
    bool waveform = false;            // v, i: a time-dependent waveform (sin, pulse ...)
    bool stepped = false;             // the value uses a name a .step varies: no value with --values
    std::string remark;               // for the mapping comment: how the value was found
    bool noisy = true;                // r: noisy=0 silences its noise
    double dtemp = 0.0;               // r: dtemp=, added to the circuit's temperature in its noise
    bool tempgiven = false;           // r: temp= given
    bool tcgiven = false;             // r: tc=, tc1= or tc2= given (they act off the nominal temperature)
    std::shared_ptr<const polysource> poly;  // e g f h: a term of a POLY of degree two or more
    std::size_t polyterm = 0;                 // its quantity in poly->controls
    std::shared_ptr<const switchcontrol> control;  // r: a switch S or W, its resistance set by its state
    double dcvalue = 0.0;             // r: the DC resistance where ac= gives the AC analysis another; 0: value
    flickernoise flicker;             // r: of its model
    origin from;

    std::string fullname() const { return path + name; }
};

struct flatdeck {
    std::string title;
    std::vector<element> elements;  // in deck order, instances expanded in place
    std::vector<std::pair<std::string, std::string>> nodenames;  // flat name, as shown (X1.mid), first seen first
    std::vector<probe> inputs;       // named by .tf and .pz, for a deck without an AC source
    std::vector<std::string> notes;  // for standard error
    std::vector<std::string> comments;  // the operating points of the linearized devices
    double temp = 27.0;                 // the circuit's temperature, C
    std::vector<double> band;           // the deck's .ac start and stop frequencies, Hz; empty: none read
};

flatdeck flatten(const deck& d);

// A value in ten digits, as the remarks of mapping comments and messages give it.
std::string shortnumber(double v);

}  // namespace spice
