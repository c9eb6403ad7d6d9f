// ngspice's resistor model (.model NAME r ...): the resistance of a resistor
// that gives its geometry instead of a value, its temperature coefficients
// and its flicker noise.
#pragma once
#include <string>

#include "expressions/spice_values.h"
#include "reading/spice_model.h"

namespace spice {

struct resistormodel {
    std::string name;                                   // as the deck writes it
    double rsh = 0.0, narrow = 0.0, shorten = 0.0;      // sheet resistance; narrow= (dw=), short= (dlr=)
    double defw = 10e-6, defl = 10e-6;                  // the width and length of an instance that gives none
    double r = 0.0;                                     // r= (res=): the resistance where rsh gives none; 0: none
    double tc1 = 0.0, tc2 = 0.0, tce = 0.0;
    bool tc1given = false, tc2given = false, tcegiven = false;
    bool tnomgiven = false;
    double tnom = 27.0;                                 // C
    double kf = 0.0, af = 1.0, lf = 1.0, wf = 1.0, ef = 1.0;  // flicker noise
};

// The .model line of type r (or res) called name, lower case, that scope or
// a level around it holds; nullptr when there is none.
const card* findresistormodel(const subcircuit* scope, const std::string& name);

// The parameters of the model line c, their values read with params.
// Refuses a word that is no parameter of ngspice's resistor model.
resistormodel readresistormodel(const card& c, const parameters& params);

// The resistance at the nominal temperature of an instance without a value,
// of length l and width w, as ngspice computes it: rsh (l - 2 short) / (w -
// 2 narrow) where rsh, l and w are all given, else the model's r. Refuses,
// for element c, a model that gives neither, and a resistance not above 0.
double modelresistance(const resistormodel& m, double l, double w, const card& c);

// The area ngspice divides the flicker noise by: (l - 2 short)^lf (w - 2
// narrow)^wf where the instance gives l or w, else 1.
double noisearea(const resistormodel& m, double l, double w, bool geometry);

}  // namespace spice
