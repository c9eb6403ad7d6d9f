// quelorn-export --noise: the noise of a quelorn-spice --noise run as a CSV, its
// integral over the band, formulas, or a plot.
#include "noisemode.h"

#include <cmath>
#include <iostream>
#include <set>

#include "numerics/noise.h"
#include "numerics/numerics.h"
#include "reading/values.h"
#include "pictures/gnuplot.h"
#include "pictures/noiseplot.h"
#include "writers/names.h"
#include "writers/writer_noise.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// Runs the noise mode on a run that is already read. noisemode takes the noise analysis from the
// run's text and checks the --set names, then splits: without a sweep it writes formulas, with any
// given values substituted first; otherwise it completes the values and draws a plot, or writes
// the total or the sweep. Failures it detects return through here as status 1.
int refuse(const std::string& message) {
    std::cerr << "quelorn-export: " << message << "\n";
    return 1;
}

// The valued symbols of a density taken into its coefficient.
void substitutedensity(noisesource& s, const valuemap& values) {
    std::vector<std::pair<std::string, int>> kept;
    for (const auto& [name, exponent] : s.symbols) {
        auto it = values.find(name);
        if (it == values.end()) {
            kept.push_back({name, exponent});
            continue;
        }
        // T alone is shifted before the power is taken: a value of 27 with a tshift of 273 and
        // exponent 1 multiplies the coefficient by 300.
        s.coefficient *= std::pow(it->second + (name == "T" ? s.tshift : 0.0), exponent);
    }
    s.symbols = kept;
}

// With --deck-values a density takes the values of its transfer's netlist,
// where --set gives none; the constants stay the run's.
void putdeckdensities(noiseanalysis& a, const options& o) {
    if (!o.deckvalues) return;
    for (noisesource& s : a.sources) {
        valuemap deck;
        for (const auto& [name, value] : s.transfer->deckvalues)
            if (!o.values.count(name) && name != "k_B" && name != "q" && name != "T") deck.emplace(name, value);
        substitutedensity(s, deck);
    }
}

// A --set name that neither a function nor a density holds is a typo.
bool checknoiseset(const run& r, const noiseanalysis& a, const valuemap& values, std::string& error) {
    std::set<std::string> names = symbolnames(r);
    names.insert({"k_B", "q", "T"});
    for (const noisesource& s : a.sources)
        for (const auto& p : s.symbols) names.insert(p.first);
    for (const auto& value : values)
        if (!names.count(value.first)) {
            error = "--set " + displayname(value.first) + ": no function and no noise density holds this symbol" +
                    casehint(value.first, names);
            return false;
        }
    return true;
}

}  // namespace

int noisemode(const std::string& text, const run& r, const options& o) {
    noiseanalysis a;
    std::string error;
    if (!readnoise(text, r, a, error)) return refuse(error);
    if (!checknoiseset(r, a, o.values, error)) return refuse(error);
    putdeckdensities(a, o);
    if (!o.sweep) {
        formatoptions fo;
        fo.standalone = o.standalone;
        fo.values = o.values;
        if (o.values.empty()) {
            writenoiseformulas(r, a, fo, o.format, std::cout);
            return 0;
        }
        // The constants given by --set take the place of the run's.
        run substituted = r;
        for (netlist& n : substituted.netlists)
            for (function& f : n.functions) {
                substitute(f.numerator, o.values);
                substitute(f.denominator, o.values);
            }
        noiseanalysis b;
        if (!readnoise(text, substituted, b, error)) return refuse(error);
        putdeckdensities(b, o);
        for (const auto& [name, value] : o.values)
            if (b.constants.count(name)) b.constants[name] = value;
        for (noisesource& s : b.sources) substitutedensity(s, o.values);
        writenoiseformulas(substituted, b, fo, o.format, std::cout);
        return 0;
    }
    const valuemap values = noisevalues(a, o.values);
    if (!noiseready(a, values, error)) return refuse("--noise: " + error);
    if (!o.plotfile.empty()) {
        if (drawplot(noisescript(a, values, frequencies(o.band)), o.plotfile, error) != 0)
            return refuse("--plot: " + error);
    } else if (o.total) {
        writenoisetotal(a, values, o.band, std::cout);
    } else {
        writenoisesweep(a, values, o.band, std::cout);
    }
    return 0;
}

}  // namespace qexport
