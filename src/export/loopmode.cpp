// quelorn-export --loop SYMBOL: the return ratio, asymptotic gain and direct
// transmission of every function as formulas, a CSV over a sweep, the
// margins of the return ratio, or its Bode plot.
#include "loopmode.h"

#include <iostream>
#include <map>

#include "numerics/loop.h"
#include "numerics/numerics.h"
#include "pictures/gnuplot.h"
#include "pictures/loopplot.h"
#include "writers/names.h"
#include "writers/terminal.h"
#include "writers/writer_loop.h"
#include "writers/writers.h"

namespace qexport {

namespace {

int refuse(const std::string& message) {
    std::cerr << "quelorn-export: " << message << "\n";
    return 1;
}

void substituteall(function& f, const valuemap& values) {
    substitute(f.numerator, values);
    substitute(f.denominator, values);
}

// values into every function of the loops; with --deck-values each
// netlist's own where --set gives none.
void putvalues(looprun& loops, const options& o, bool setvalues) {
    for (loopnetlist& n : loops) {
        valuemap values = setvalues ? o.values : valuemap{};
        if (o.deckvalues)
            for (const auto& [name, value] : n.head.deckvalues) values.emplace(name, value);
        if (values.empty()) continue;
        for (loopfunctions& l : n.functions)
            if (l.missing.empty())
                for (function* f : {&l.t, &l.ainf, &l.h0}) substituteall(*f, values);
    }
}

std::vector<std::string> loopheadnotes(const std::string& x) {
    const std::string name = displayname(x);
    return {"the loop of " + name + ": N = N0 + " + name + " N1, D = D0 + " + name + " D1; return ratio T = " + name +
                " D1/D0, asymptotic gain Ainf = N1/D1, direct transmission H0 = N0/D0",
            "so that H = Ainf T/(1+T) + H0/(1+T), and 1 + T = D/D0 is the return difference"};
}

int loopformulas(looprun& loops, const options& o) {
    putvalues(loops, o, true);
    static const std::map<std::string, formulawriter> writers = {
        {"text", writetext}, {"latex", writelatex}, {"sympy", writesympy}, {"octave", writeoctave}, {"json", writejson},
        {"arrays", writearrays}};
    formatoptions fo;
    fo.standalone = o.standalone;
    fo.values = o.values;
    // JSON and arrays take headnotes for an approximation's object: their
    // functions' headers say what each is.
    if (o.format != "json" && o.format != "arrays") fo.headnotes = loopheadnotes(o.loop);
    writers.at(o.format)(loopformularun(std::move(loops)), fo, std::cout);
    return 0;
}

int loopnumbers(looprun& loops, const options& o) {
    const char* option = o.margins ? "--margins" : !o.plotfile.empty() ? "--plot" : "--sweep";
    putvalues(loops, o, false);
    std::string error;
    if (!loopready(loops, o.values, error)) {
        if (!o.deckvalues)
            for (const loopnetlist& n : loops)
                if (!n.head.deckvalues.empty()) {
                    error += " (the run's mapping comments give values: --deck-values takes them)";
                    break;
                }
        return refuse(std::string(option) + ": " + error);
    }
    const std::vector<double> grid = frequencies(o.band);
    if (o.margins) {
        writeloopmargins(loops, o.values, grid, std::cout, std::cerr);
    } else if (!o.plotfile.empty()) {
        if (drawplot(loopplotscript(loops, o.values, grid, std::cerr), o.plotfile, error) != 0)
            return refuse("--plot: " + error);
    } else {
        progressreport progress("--sweep", "frequencies done");
        writeloopsweep(loops, o.values, grid, std::cout, std::cerr, std::ref(progress));
    }
    return 0;
}

}  // namespace

int loopmode(run& r, const options& o) {
    looprun loops;
    std::string error;
    if (!splitloops(r, o.loop, loops, error)) return refuse(error);
    r.netlists.clear();  // the loops hold what is left of it
    return o.sweep ? loopnumbers(loops, o) : loopformulas(loops, o);
}

}  // namespace qexport
