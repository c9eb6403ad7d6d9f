// The noise run of a deck: the signal netlist, then one netlist per noise
// source with the transimpedance from its node pair to the output.
#include "devices/spice_noise.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "writing/quelorn_writer.h"
#include "devices/spice_ngspice.h"
#include "expressions/spice_values.h"

namespace spice {

namespace {


// The circuit's temperature in kelvin, as the conversion read it (.temp, .options temp=).
double temperature(const flatdeck& flat) { return flat.temp + celsiustokelvin; }

struct source {
    std::size_t element;  // the resistor, or the device's part that carries it
    std::string shown;    // the element or device as the deck spells it
    std::string kind;     // thermal; a device's: rs rc rb re rd id ic ib 1overf
    std::string formula;  // the density in k_B, q, T and element symbols
    double density;       // A^2/Hz at the deck's values (at 1 Hz for 1overf)
    std::string plus, minus;  // the node pair, flat names
};

// T as the formula writes it: ngspice's resistor noise takes the circuit's
// temperature plus dtemp (an element's temp= changes its resistance only).
std::string temperaturetext(double dtemp) {
    if (dtemp == 0.0) return "T";
    return std::string("(T") + (dtemp < 0 ? "-" : "+") + quelornspice::valuetext(std::fabs(dtemp)) + ")";
}

// ngspice takes the thermal noise of a resistor with ac= from its DC
// resistance, which no symbol of the netlist stands for: the formula holds its number.
void resistornoise(const element& e, std::size_t i, const std::string& word, double kelvin,
                   std::vector<source>& out) {
    if (!e.noisy) return;
    const double dtemp = e.tempgiven ? 0.0 : e.dtemp;
    const double r = e.dcvalue != 0.0 ? e.dcvalue : e.value;
    if (!(r > 0.0)) refuse(e.from, e.shown + ": only a positive resistance has a thermal noise for --noise");
    const double t = kelvin + dtemp;
    if (!(t > 0.0)) refuse(e.from, e.shown + ": its temperature (the circuit's with dtemp) is below absolute zero");
    const std::string over = e.dcvalue != 0.0 ? quelornspice::valuetext(e.dcvalue) : word;
    out.push_back({i, e.shown, "thermal", "4*k_B*" + temperaturetext(dtemp) + "/" + over, 4.0 * boltzmann * t / r,
                   e.nodes[0], e.nodes[1]});
}

// The name ngspice gives an element: r1 at the top, r.x1.r1 inside X1.
std::string ngspicename(const element& e) {
    return e.path.empty() ? e.name : std::string(1, e.kind) + "." + e.fullname();
}

bool hasflicker(const element& e) { return e.kind == 'r' && e.noisy && e.flicker.kf != 0.0; }

// The name goes into ngspice's control lines, whose language substitutes $,
// ` and more: only a plain one is passed, as for the devices.
void checkplain(const element& e) {
    const std::string name = ngspicename(e);
    for (char ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && !std::strchr("_.:-+#", ch))
            refuse(e.from, e.shown + ": quelorn-spice hands ngspice only element names of letters, digits and "
                                     "_ . : - + # for the current its flicker noise takes: rename it");
}

// The flicker noise of the resistors whose model gives kf, at their DC
// currents from ngspice, each after the resistor's thermal noise.
void resistorflicker(const flatdeck& flat, const ngspicedeck& ngdeck, std::vector<source>& sources) {
    std::vector<std::string> vectors;
    for (const element& e : flat.elements)
        if (hasflicker(e)) {
            checkplain(e);
            vectors.push_back("@" + ngspicename(e) + "[i]");
        }
    if (vectors.empty()) return;
    const std::map<std::string, double> v = ngspicevalues(ngdeck, vectors);
    std::vector<source> out;
    for (const source& s : sources) {
        out.push_back(s);
        const element& e = flat.elements[s.element];
        if (s.kind != "thermal" || !hasflicker(e)) continue;
        const flickernoise& f = e.flicker;
        const double current = v.at("@" + ngspicename(e) + "[i]");
        const double a = f.m * f.kf * std::pow(std::fabs(current / f.m), f.af) / f.area;
        if (!std::isfinite(a)) refuse(e.from, e.shown + ": its flicker noise has no finite value (kf, af, l, w)");
        if (a == 0.0) continue;
        const std::string over = f.ef == 1.0 ? "/f" : "/f^" + quelornspice::valuetext(f.ef);
        out.push_back({s.element, e.shown, "1overf", quelornspice::valuetext(a) + over, a, e.nodes[0], e.nodes[1]});
    }
    sources = out;
}

// A device's small-signal part, named "#PARAM_DEVICE" and shown "DEVICE PARAM" by the linearization.
struct part {
    std::size_t index;
    std::string param, word;  // its ngspice parameter; its word, or its value where the netlist writes one
};

struct device {
    std::string fullname, shown;  // x1.q3, X1.Q3
    std::vector<part> parts;
    char kind() const { return fullname[fullname.rfind('.') == std::string::npos ? 0 : fullname.rfind('.') + 1]; }
    std::string ngspicename() const {
        const std::size_t dot = fullname.rfind('.');
        return dot == std::string::npos ? fullname : std::string(1, kind()) + "." + fullname;
    }
    const part* find(const std::string& param) const {
        for (const part& p : parts)
            if (p.param == param) return &p;
        return nullptr;
    }
};

std::vector<device> devicesof(const flatdeck& flat, const std::vector<std::string>& words) {
    std::vector<device> devices;
    for (std::size_t i = 0; i < flat.elements.size(); ++i) {
        const element& e = flat.elements[i];
        if (e.kind != 'p' || e.name.size() < 2) continue;
        const std::size_t cut = e.name.find('_');
        const std::size_t blank = e.shown.rfind(' ');
        if (cut == std::string::npos || blank == std::string::npos) continue;
        const std::string fullname = e.name.substr(cut + 1);
        if (devices.empty() || devices.back().fullname != fullname) devices.push_back({fullname, e.shown.substr(0, blank), {}});
        devices.back().parts.push_back({i, e.name.substr(1, cut - 1), words[i]});
    }
    return devices;
}

// The .model line of each device as ngspice lists the deck: the first word
// after the device's name that names a .model.
std::map<std::string, std::string> modelsof(const std::vector<device>& devices, const ngspicedeck& ngdeck) {
    std::map<std::string, std::string> models;
    if (devices.empty()) return models;
    std::map<std::string, std::string> lines;  // model name -> its line
    std::vector<std::vector<std::string>> cards;
    for (const std::string& line : ngspicelisting(ngdeck)) {
        std::istringstream in(lower(line));
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        if (w.size() >= 2 && w[0] == ".model") lines[w[1]] = " " + lower(line) + " ";
        if (!w.empty()) cards.push_back(w);
    }
    for (const device& d : devices)
        for (const auto& w : cards)
            if (w[0] == d.ngspicename())
                for (std::size_t k = 1; k < w.size() && !models.count(d.fullname); ++k)
                    if (lines.count(w[k])) models[d.fullname] = lines[w[k]];
    return models;
}

// The value of key= in a model line (parentheses and commas as blanks), or fallback.
double modelvalue(std::string text, const std::string& key, double fallback, const origin& from) {
    for (char& c : text)
        if (c == '(' || c == ')' || c == ',') c = ' ';
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string word; in >> word;) {
        // "kf = 1e-14", "kf= 1e-14" and "kf=1e-14" alike
        const std::size_t eq = word.find('=');
        if (eq != std::string::npos && eq > 0) {
            w.push_back(word.substr(0, eq));
            w.push_back("=");
            if (eq + 1 < word.size()) w.push_back(word.substr(eq + 1));
        } else {
            w.push_back(word);
        }
    }
    for (std::size_t k = 0; k + 2 < w.size(); ++k)
        if (w[k] == key && w[k + 1] == "=") {
            double v = 0.0;
            if (!readnumber(w[k + 2], v)) refuse(from, "the model's " + key + " = " + w[k + 2] + " is no number");
            return v;
        }
    return fallback;
}

std::string vec(const std::string& name, const std::string& param) { return "@" + name + "[" + param + "]"; }

// The node pair of a part: its first two nodes.
void across(const flatdeck& flat, const part& p, source& s) {
    s.plus = flat.elements[p.index].nodes[0];
    s.minus = flat.elements[p.index].nodes[1];
}

// Thermal noise of a series resistance (an r part) or of a conductance (a g part).
void seriesnoise(const flatdeck& flat, const device& d, const char* param, const char* kind, double kelvin,
                 std::vector<source>& out, double factor = 1.0) {
    const part* p = d.find(param);
    if (!p) return;
    const element& e = flat.elements[p->index];
    if (!(e.value > 0.0)) return;
    source s{p->index, d.shown, kind, "", 0.0, "", ""};
    const bool resistance = e.prefix == "r";
    s.formula = "4*k_B*T" + (factor != 1.0 ? "*" + quelornspice::valuetext(factor) : "") +
                std::string(resistance ? "/" : "*") + p->word;
    s.density = 4.0 * boltzmann * kelvin * factor * (resistance ? 1.0 / e.value : e.value);
    across(flat, *p, s);
    out.push_back(s);
}

// The channel's thermal noise of a MOSFET of level 1-3 or a JFET, as ngspice
// takes it: 4 k T (2/3) gm across the channel.
void channelnoise(const flatdeck& flat, const device& d, double kelvin, std::vector<source>& out) {
    const part* gm = d.find("gm");
    if (!gm || !(flat.elements[gm->index].value > 0.0)) return;
    source s{gm->index, d.shown, "id", "8*k_B*T*" + gm->word + "/3",
             4.0 * boltzmann * kelvin * 2.0 / 3.0 * flat.elements[gm->index].value, "", ""};
    across(flat, *gm, s);
    out.push_back(s);
}

void currentnoise(const flatdeck& flat, const device& d, const part* at, const char* kind, double current, double kf,
                  double af, std::vector<source>& out) {
    if (!at) return;
    source s{at->index, d.shown, kind, "2*q*" + quelornspice::valuetext(std::fabs(current)),
             2.0 * charge * std::fabs(current), "", ""};
    across(flat, *at, s);
    if (current != 0.0) out.push_back(s);
    if (kf == 0.0) return;
    // ngspice's flicker noise: kf |I|^af / f.
    const double a = kf * std::pow(std::max(std::fabs(current), 1e-38), af);
    out.push_back({at->index, d.shown, "1overf", quelornspice::valuetext(a) + "/f", a, s.plus, s.minus});
}

// The sources of each device, in its order of ngspice's noise model.
void devicenoise(const flatdeck& flat, const std::vector<device>& devices, const ngspicedeck& ngdeck, double kelvin,
                 std::vector<source>& out) {
    if (devices.empty()) return;
    const std::map<std::string, std::string> models = modelsof(devices, ngdeck);
    std::vector<std::string> vectors;
    for (const device& d : devices) {
        const std::string n = d.ngspicename();
        const origin& from = flat.elements[d.parts.front().index].from;
        if (!models.count(d.fullname)) refuse(from, d.shown + ": ngspice lists no model for it");
        const double level = modelvalue(models.at(d.fullname), "level", 1.0, from);
        if (d.kind() == 'm' && !(level == 1.0 || level == 2.0 || level == 3.0))
            refuse(from, d.shown + ": the noise of a BSIM MOSFET (level " + quelornspice::valuetext(level) +
                             ") is not modelled under --noise yet; --noise takes levels 1, 2 and 3");
        if (d.kind() == 'q' && (level == 4.0 || level == 9.0))
            refuse(from, d.shown + ": the noise of a VBIC BJT (level " + quelornspice::valuetext(level) +
                             ") is not modelled under --noise yet; --noise takes the Gummel-Poon BJT (level 1)");
        if (d.kind() == 'd') vectors.insert(vectors.end(), {vec(n, "id"), vec(n, "area")});
        if (d.kind() == 'q') vectors.insert(vectors.end(), {vec(n, "ic"), vec(n, "ib")});
        if (d.kind() == 'm' && modelvalue(models.at(d.fullname), "kf", 0.0, from) != 0.0)
            vectors.insert(vectors.end(), {vec(n, "id"), vec(n, "w"), vec(n, "l"), vec(n, "m")});
        if (d.kind() == 'j') vectors.push_back(vec(n, "id"));
    }
    const std::map<std::string, double> v =
        vectors.empty() ? std::map<std::string, double>{} : ngspicevalues(ngdeck, vectors);
    for (const device& d : devices) {
        const std::string n = d.ngspicename(), m = models.at(d.fullname);
        const origin& from = flat.elements[d.parts.front().index].from;
        const double kf = modelvalue(m, "kf", 0.0, from), af = modelvalue(m, "af", 1.0, from);
        if (d.kind() == 'd') {
            // ngspice's diode takes the area (with m) once more in the noise of rs than in its conductance.
            seriesnoise(flat, d, "rs", "rs", kelvin, out, v.at(vec(n, "area")));
            currentnoise(flat, d, d.find("gd"), "id", v.at(vec(n, "id")), kf, af, out);
        } else if (d.kind() == 'q') {
            seriesnoise(flat, d, "rc", "rc", kelvin, out);
            seriesnoise(flat, d, "gx", "rb", kelvin, out);
            seriesnoise(flat, d, "re", "re", kelvin, out);
            currentnoise(flat, d, d.find("gm"), "ic", v.at(vec(n, "ic")), 0.0, 0.0, out);
            currentnoise(flat, d, d.find("gpi"), "ib", v.at(vec(n, "ib")), kf, af, out);
        } else if (d.kind() == 'j') {
            seriesnoise(flat, d, "rd", "rd", kelvin, out);
            seriesnoise(flat, d, "rs", "rs", kelvin, out);
            channelnoise(flat, d, kelvin, out);
            const part* gm = d.find("gm");
            if (kf != 0.0 && gm) {
                // ngspice's JFET: kf |id|^af / f across the channel.
                const double a = kf * std::pow(std::max(std::fabs(v.at(vec(n, "id"))), 1e-38), af);
                source s{gm->index, d.shown, "1overf", quelornspice::valuetext(a) + "/f", a, "", ""};
                across(flat, *gm, s);
                out.push_back(s);
            }
        } else {
            seriesnoise(flat, d, "rd", "rd", kelvin, out);
            seriesnoise(flat, d, "rs", "rs", kelvin, out);
            channelnoise(flat, d, kelvin, out);
            const part* gm = d.find("gm");
            if (kf != 0.0 && gm) {
                // ngspice's levels 1-3: kf |id|^af / (f w m (l - 2 ld) cox^2), cox of tox (1e-7 m where not given).
                const double tox = modelvalue(m, "tox", 1e-7, from), ld = modelvalue(m, "ld", 0.0, from);
                const double cox = 3.9 * 8.854214871e-12 / (tox > 0.0 ? tox : 1e-7);
                const double length = v.at(vec(n, "l")) - 2.0 * ld;
                const double a = kf * std::pow(std::max(std::fabs(v.at(vec(n, "id"))), 1e-38), af) /
                                 (v.at(vec(n, "w")) * v.at(vec(n, "m")) * length * cox * cox);
                if (!(length > 0.0) || !std::isfinite(a)) refuse(from, d.shown + ": its flicker noise has no finite value (l, ld, w)");
                source s{gm->index, d.shown, "1overf", quelornspice::valuetext(a) + "/f", a, "", ""};
                across(flat, *gm, s);
                out.push_back(s);
            }
        }
    }
}

}  // namespace

noiserun convertnoise(const flatdeck& flat, const deck& d, const options& opt, const ngspicedeck& ngdeck) {
    const std::string& file = ngdeck.name;
    if (!opt.functions.empty())
        refuse(origin{file, 0}, "--noise writes its own functions (g21 or z21, then z21 per source): leave out -p");
    const double kelvin = temperature(flat);
    noiserun run;
    conversion signal = convert(flat, d.outputs, opt, file);
    run.notes = signal.notes;
    signal.net.comments.push_back("noise constants k_B = " + quelornspice::valuetext(boltzmann) +
                                  " q = " + quelornspice::valuetext(charge) +
                                  " T = " + quelornspice::valuetext(kelvin));

    // The element words in the order of the statements (every element but the
    // sources), or their values where the netlist writes them.
    std::vector<std::string> words(flat.elements.size());
    std::size_t statement = 0;
    for (std::size_t i = 0; i < flat.elements.size(); ++i) {
        const element& e = flat.elements[i];
        if (e.kind == 'v' || e.kind == 'i') continue;
        const quelornspice::statement& st = signal.net.statements.at(statement++);
        words[i] = st.hasvalue ? quelornspice::valuetext(st.value) : st.word;
    }
    std::vector<source> sources;
    for (std::size_t i = 0; i < flat.elements.size(); ++i)
        if (flat.elements[i].kind == 'r') resistornoise(flat.elements[i], i, words[i], kelvin, sources);
    resistorflicker(flat, ngdeck, sources);
    devicenoise(flat, devicesof(flat, words), ngdeck, kelvin, sources);
    // In deck order: a device's sources where its first part stands.
    std::map<std::string, std::size_t> first;
    for (const source& s : sources) first.emplace(s.shown, s.element);
    for (const source& s : sources) first[s.shown] = std::min(first[s.shown], s.element);
    std::stable_sort(sources.begin(), sources.end(),
                     [&](const source& a, const source& b) { return first[a.shown] < first[b.shown]; });
    run.netlists.push_back(signal.net);

    for (const source& s : sources) {
        const element& e = flat.elements[s.element];
        options transfer = opt;
        transfer.in = {s.plus, s.minus};
        transfer.zeroinput = true;
        transfer.functions = {"z21"};
        conversion c = convert(flat, d.outputs, transfer, file);
        if (c.net.port[0] == c.net.port[1]) {
            run.notes.push_back(placetext(e.from) + ": " + s.shown + " " + s.kind +
                                " is shorted once the sources are set to zero: its noise does not reach the output");
            continue;
        }
        c.net.comments.insert(c.net.comments.begin(), "noise " + s.shown + " " + s.kind + " i2 = " + s.formula +
                                                          " = " + quelornspice::valuetext(s.density));
        run.netlists.push_back(c.net);
    }
    if (run.netlists.size() == 1) run.notes.push_back(placetext(origin{file, 0}) + ": the circuit has no noise source");
    return run;
}

}  // namespace spice
