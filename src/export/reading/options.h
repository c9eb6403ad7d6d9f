// The command line of quelorn-export.
#pragma once
#include <string>
#include <vector>

#include "numerics/montecarlo.h"
#include "reading/model.h"
#include "numerics/sweep.h"

namespace qexport {

struct options {
    std::vector<std::string> modes;   // every output asked for: "formulas", "sweep", "touchstone", "poles",
                                      // "plot", "pz", "approx", "noise", "loop", "sens", "sensrank", "pzapprox",
                                      // "montecarlo"
    std::string format = "text";
    bool standalone = false;
    valuemap values;                  // --set
    bool deckvalues = false;          // --deck-values: each netlist's mapping comments give values, --set over them
    std::vector<std::string> functions;  // -f, canonical names
    bool sweep = false;
    sweeprange band;
    bool touchstone = false;
    std::string plotfile;             // --plot: the Bode plot's file, with --sweep
    std::string pzfile;               // --pz: the pole-zero map's file
    bool approx = false;              // --approx EPS, with --sweep
    double eps = 0.0;
    bool noise = false;               // --noise: the noise of a quelorn-spice --noise run
    bool total = false;               // --total: with --noise and --sweep, the band's integral
    std::string loop;                 // --loop SYMBOL: its return ratio, asymptotic gain, direct transmission
    bool margins = false;             // --margins: with --loop and --sweep, the margins of the return ratio
    bool sens = false;                // --sens, with --sweep: every symbol's normalized sensitivity
    bool sensrank = false;            // --sens-rank, with --sweep: the symbols by their largest one
    bool pzapprox = false;            // --pz-approx: roots as coefficient ratios (--approx EPS simplifies them)
    montecarlo spread;                // --tolerance, --samples, --seed, with --sweep
    bool seedgiven = false;
    std::string file;                 // empty: standard input
    bool help = false;
};

// False with a one-line reason for anything it cannot take.
bool parseoptions(const std::vector<std::string>& args, options& o, std::string& error);

extern const char* const usage;

}  // namespace qexport
