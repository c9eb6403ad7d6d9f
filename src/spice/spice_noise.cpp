// The noise run of a deck: the signal netlist, then one netlist per noise
// source with the transimpedance from its node pair to the output.
#include "spice_noise.h"

#include <cmath>

#include "quelorn_writer.h"
#include "spice_values.h"

namespace spice {

namespace {

constexpr double nominal = 27.0;  // Celsius: ngspice's default temperature and tnom

// The circuit's temperature in kelvin: the first .temp, else 27 C.
double temperature(const deck& d) {
    if (d.temperatures.empty()) return nominal + celsiustokelvin;
    const card& c = d.temperatures.front();
    if (d.temperatures.size() > 1 || c.words.size() != 2)
        refuse(c.from, ".temp: the noise analysis takes one temperature, one .temp with one value");
    double celsius = 0.0;
    if (!readnumber(c.words[1], celsius) || !(celsius > -celsiustokelvin) || celsius > 1e6)
        refuse(c.from, ".temp: " + c.words[1] + " is no temperature in degrees Celsius above absolute zero");
    return celsius + celsiustokelvin;
}

struct source {
    std::size_t element;
    std::string kind;     // thermal
    std::string formula;  // the density in k_B, q, T and element symbols
    double density;       // A^2/Hz at the deck's values
};

// T as the formula writes it: ngspice's resistor noise takes the circuit's
// temperature plus dtemp (an element's temp= changes its resistance only).
std::string temperaturetext(double dtemp) {
    if (dtemp == 0.0) return "T";
    return std::string("(T") + (dtemp < 0 ? "-" : "+") + quelornspice::valuetext(std::fabs(dtemp)) + ")";
}

void resistornoise(const element& e, std::size_t i, const std::string& word, const options& opt, double kelvin,
                   std::vector<source>& out) {
    if (!e.noisy) return;
    const double dtemp = e.tempgiven ? 0.0 : e.dtemp;
    if (e.tcgiven && (kelvin != nominal + celsiustokelvin || e.tempgiven || dtemp != 0.0))
        refuse(e.from, e.shown + ": tc changes the resistance away from 27 C, which the conversion does not model: "
                                 "remove tc, or give the resistance at this temperature");
    if (!(e.value > 0.0)) refuse(e.from, e.shown + ": only a positive resistance has a thermal noise for --noise");
    const double t = kelvin + dtemp;
    if (!(t > 0.0)) refuse(e.from, e.shown + ": dtemp takes its temperature below absolute zero");
    const std::string r = opt.values ? quelornspice::valuetext(e.value) : word;
    out.push_back({i, "thermal", "4*k_B*" + temperaturetext(dtemp) + "/" + r, 4.0 * boltzmann * t / e.value});
}

}  // namespace

noiserun convertnoise(const flatdeck& flat, const deck& d, const options& opt, const std::string& file) {
    if (!opt.functions.empty())
        refuse(origin{file, 0}, "--noise writes its own functions (g21 or z21, then z21 per source): leave out -p");
    const double kelvin = temperature(d);
    noiserun run;
    conversion signal = convert(flat, d.outputs, opt, file);
    run.notes = signal.notes;
    signal.net.comments.push_back("noise constants k_B = " + quelornspice::valuetext(boltzmann) +
                                  " q = " + quelornspice::valuetext(charge) +
                                  " T = " + quelornspice::valuetext(kelvin));

    // The element words in the order of the statements: every element but the sources.
    std::vector<source> sources;
    std::size_t statement = 0;
    for (std::size_t i = 0; i < flat.elements.size(); ++i) {
        const element& e = flat.elements[i];
        if (e.kind == 'v' || e.kind == 'i') continue;
        const std::string& word = signal.net.statements.at(statement++).word;
        if (e.kind == 'r') resistornoise(e, i, word, opt, kelvin, sources);
    }
    run.netlists.push_back(signal.net);

    for (const source& s : sources) {
        const element& e = flat.elements[s.element];
        options transfer = opt;
        transfer.in = {e.nodes[0], e.nodes[1]};
        transfer.zeroinput = true;
        transfer.functions = {"z21"};
        conversion c = convert(flat, d.outputs, transfer, file);
        if (c.net.port[0] == c.net.port[1]) {
            run.notes.push_back(placetext(e.from) + ": " + e.shown +
                                " is shorted once the sources are set to zero: its noise does not reach the output");
            continue;
        }
        c.net.comments.insert(c.net.comments.begin(), "noise " + e.shown + " " + s.kind + " i2 = " + s.formula +
                                                          " = " + quelornspice::valuetext(s.density));
        run.netlists.push_back(c.net);
    }
    if (run.netlists.size() == 1) run.notes.push_back(placetext(origin{file, 0}) + ": the circuit has no noise source");
    return run;
}

}  // namespace spice
