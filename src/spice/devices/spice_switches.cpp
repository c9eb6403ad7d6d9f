// Switches S and W: in a small-signal analysis a resistor, ron or roff as the
// switch's state at the operating point says.
#include "devices/spice_switches.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "devices/spice_controls.h"

namespace spice {

namespace {

// A model name goes into ngspice's control lines, whose language substitutes $, ` and more.
bool plainname(const std::string& name) {
    // The cast keeps a negative char out of isalnum, whose behaviour is undefined for it.
    for (char ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && !std::strchr("_.:-+#", ch)) return false;
    return !name.empty();
}

// Filled in two stages: findmodels sets the name, and setswitches the four numbers once the
// operating point has been run.
struct modelvalues {
    std::string name;  // ngspice's: smod, x1:smod
    double ron = 0.0, roff = 0.0, threshold = 0.0, hysteresis = 0.0;
};

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(lower(line));
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

// The model of each switch as ngspice's listing names it: the word after
// the nodes and the controlling source.
std::map<std::size_t, modelvalues> findmodels(const flatdeck& flat, const ngspicedeck& file) {
    // Keyed by the lower-cased first word of each line; of two lines with the same first word the
    // later one stays.
    std::map<std::string, std::vector<std::string>> lines;
    for (const std::string& line : ngspicelisting(file)) {
        std::vector<std::string> w = words(line);
        // std::move is only a cast here, so w[0] is still intact when it is read as the key. Lines
        // starting with a dot are directives, not elements.
        if (!w.empty() && w[0][0] != '.') lines[w[0]] = std::move(w);
    }
    std::map<std::size_t, modelvalues> models;
    for (std::size_t i = 0; i < flat.elements.size(); ++i) {
        const element& e = flat.elements[i];
        if (!e.control) continue;
        // Word 0 is the element's name. An S line has two nodes and two controlling nodes before
        // its model, so the model is word 5; a W line has two nodes and one source name, so it is
        // word 4.
        const std::size_t at = e.control->control.kind == 'v' ? 5 : 4;
        const auto line = lines.find(ngspiceelement(e));
        if (line == lines.end() || line->second.size() <= at)
            refuse(e.from, e.shown + ": ngspice does not list it as a switch with a model");
        const std::string& model = line->second[at];
        if (!plainname(model))
            refuse(e.from, e.shown + ": quelorn-spice hands ngspice only model names of letters, digits and _ . : - + #: "
                                     "rename its model " + model);
        // The key is the index into flat.elements, so elements must not be added, removed or
        // reordered until setswitches is through.
        models[i].name = model;
    }
    return models;
}

// For smod and ron this gives @smod[ron], both the vector asked for and the key its value is
// looked up by.
std::string vec(const std::string& model, const char* param) { return "@" + model + "[" + param + "]"; }

// A vector missing from the results makes at() throw instead of passing for 0.
double valueof(const operatingpoint& point, const std::string& name) { return point.values.at(name); }

void setswitch(element& e, const modelvalues& m, double x, flatdeck& flat) {
    const bool on = switchon(x, m.threshold, m.hysteresis, e.control->on);
    const double r = on ? m.ron : m.roff;
    // Written as a negated comparison so that NaN is refused too, along with zero and negative
    // values.
    if (!(r > 0.0) || !std::isfinite(r))
        refuse(e.from, e.shown + ": its model " + m.name + " gives " + (on ? "ron" : "roff") + " = " + shortnumber(r) +
                           ", which is no resistance");
    const std::string quantity = signaltext(e.control->control);
    e.value = r;
    e.remark = ", " + shortnumber(r) + " from " + (on ? "ron" : "roff") + " of " + m.name + ", " + (on ? "on" : "off") +
               " at " + quantity + " = " + shortnumber(x);
    flat.comments.push_back(e.shown + " op: " + quantity + " = " + shortnumber(x) + " " + (on ? "on" : "off"));
    if (on)
        flat.notes.push_back(placetext(e.from) + ": " + e.shown + " is on at the operating point and is written as ron = " +
                             shortnumber(r) + "; ngspice's AC analysis takes every switch as off (roff)");
    // Last, because the state, the quantity's text and the loops over e.control all depend on it;
    // without it the element counts as a plain resistance and a second setswitches passes it over.
    e.control.reset();
}

}  // namespace

bool switchon(double x, double threshold, double hysteresis, bool initiallyon) {
    // With threshold 1 and hysteresis 0.2, 1.3 is on, 0.7 is off and 1.1 keeps the initial state;
    // with hysteresis -0.2, 1.1 is on. With hysteresis 0, x equal to the threshold is on.
    const double h = std::fabs(hysteresis);
    if (x > threshold + h) return true;
    if (x < threshold - h) return false;
    return hysteresis > 0.0 ? initiallyon : true;
}

void setswitches(flatdeck& flat, const ngspicedeck& file) {
    bool any = false;
    for (const element& e : flat.elements) any = any || e.control;
    if (!any) return;
    std::map<std::size_t, modelvalues> models = findmodels(flat, file);
    std::vector<std::string> vectors;
    std::set<std::string> asked;  // a model once, however many switches it has
    for (const auto& [i, m] : models) {
        const bool voltage = flat.elements[i].control->control.kind == 'v';
        // Voltage-controlled models name their threshold and hysteresis vt and vh,
        // current-controlled ones it and ih.
        for (const char* p : {"ron", "roff", voltage ? "vt" : "it", voltage ? "vh" : "ih"})
            if (asked.insert(vec(m.name, p)).second) vectors.push_back(vec(m.name, p));
    }
    // A single run serves all switches, and it comes before the loop below changes any element.
    const operatingpoint point = dcpoint(flat, file, vectors);
    for (auto& [i, m] : models) {
        element& e = flat.elements[i];
        const bool voltage = e.control->control.kind == 'v';
        m.ron = valueof(point, vec(m.name, "ron"));
        m.roff = valueof(point, vec(m.name, "roff"));
        m.threshold = valueof(point, vec(m.name, voltage ? "vt" : "it"));
        m.hysteresis = valueof(point, vec(m.name, voltage ? "vh" : "ih"));
        setswitch(e, m, dcvalue(point, e, e.control->control), flat);
    }
}

}  // namespace spice
