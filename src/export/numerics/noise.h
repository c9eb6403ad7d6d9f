// Noise: the sources that quelorn-spice --noise states in its comments, their
// densities through each transfer to the output, and the band's integral.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "reading/model.h"
#include "numerics/sweep.h"

namespace qexport {

// One current source: density = coefficient * product of symbols^exponent *
// f^fexponent (A^2/Hz), where the symbol T stands for (T + tshift).
struct noisesource {
    std::string element;   // as the deck spells it: R1, X1.R2
    std::string kind;      // thermal, shot, flicker ...
    double coefficient = 1.0;
    std::vector<std::pair<std::string, int>> symbols;  // k_B, q, T and element symbols; exponent != 0
    double tshift = 0.0;
    double fexponent = 0.0;
    double stated = 0.0;   // the number the comment gives
    std::string formula;   // the density as written
    const netlist* transfer = nullptr;  // its z21 from the source's node pair to the output
};

struct noiseanalysis {
    const netlist* signal = nullptr;  // netlist 1: the function from the input
    const function* gain = nullptr;   // its first function
    bool currentinput = false;        // z21: the input is a current, input noise in A/sqrt(Hz)
    std::vector<noisesource> sources;  // in run order
    valuemap constants;                // k_B, q, T as the run states them
    std::vector<std::string> elements;  // element names as ngspice's vectors have them (r1, q.x1.q3), first seen first
};

// The noise comments of text (the run as read into r) into a; false with a
// one-line reason for a run without them or with a comment out of form.
bool readnoise(const std::string& text, const run& r, noiseanalysis& a, std::string& error);

// The constants, then the --set values over them.
valuemap noisevalues(const noiseanalysis& a, const valuemap& set);

// Every symbol of the transfers, the gain and the densities has a value; false
// naming those that have none.
bool noiseready(const noiseanalysis& a, const valuemap& values, std::string& error);

// At frequency f: each source's output density (V^2/Hz) and |H|^2 of the gain.
struct noisepoint {
    double frequency = 0.0;
    std::vector<double> outputs;  // per source
    double gain2 = 0.0;
    double total() const;
};
noisepoint evaluatenoise(const noiseanalysis& a, const valuemap& values, double f);

// The name of an element in a.elements: lower case, in a subcircuit with its letter first (q.x1.q3).
std::string ngspicename(const std::string& element);

// The density of s at f (A^2/Hz).
double sourcedensity(const noisesource& s, const valuemap& values, double f);

// The CSV of the densities over the band, in V/sqrt(Hz) (A/sqrt(Hz) at the input of a current).
void writenoisesweep(const noiseanalysis& a, const valuemap& values, const sweeprange& band, std::ostream& out);

// The integrals over the band as ngspice takes them: each source's density
// fitted by a power law between neighbouring points and integrated exactly.
void writenoisetotal(const noiseanalysis& a, const valuemap& values, const sweeprange& band, std::ostream& out);

}  // namespace qexport
