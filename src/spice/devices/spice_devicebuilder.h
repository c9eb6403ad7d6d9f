// What the device models share: a device as ngspice's listing gives it, the
// builder that writes its small-signal parts in its place, and the values
// ngspice reports at the operating point.
#pragma once
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "devices/spice_bsim_parasitics.h"
#include "flattening/spice_flatten.h"
#include "reading/spice_model.h"

namespace spice {

using valuemap = std::map<std::string, double>;

// One device with what ngspice's listing says of it.
struct device {
    std::size_t index;      // in flat.elements
    std::string name;       // as ngspice names it: m1, m.x1.m3
    std::string model;      // ngspice's name of its model: nch, x1:nch
    std::string type;       // d npn pnp nmos pmos
    std::string modeltext;  // the .model line, lower case
    int level = 1;
    std::vector<std::string> line;  // its line in the listing, lower case words
    bool bsim = false;              // a BSIM3 or BSIM4 MOSFET, measured in a harness
    bool vbic = false;              // a VBIC BJT, measured in a harness of its own
};

inline std::string vec(const std::string& name, const std::string& param) { return "@" + name + "[" + param + "]"; }

// The number after "key =" in a model line, or fallback.
inline double modelnumber(const std::string& text, const std::string& key, double fallback) {
    return modelsetting(text, key, fallback);
}

inline bool modelgives(const std::string& text, const std::string& key) {
    return modelnumber(text, key, 1e300) != 1e300;
}

// The voltages of a BSIM device's terminals d g s b, for the copies that hold
// it at its own operating point; "" where ngspice is not asked.
inline std::vector<std::string> terminalvoltages(const device& d) {
    std::vector<std::string> v;
    for (std::size_t t = 1; t <= 4; ++t) v.push_back(t < d.line.size() ? bsimnodevoltage(d.line[t]) : "");
    return v;
}

inline std::string brief(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

inline double at(const valuemap& values, const std::string& name, const std::string& param) {
    auto it = values.find(vec(name, param));
    if (it == values.end()) refuse(origin{name, 0}, "ngspice reported no " + vec(name, param));
    return it->second;
}

inline bsimcard cardof(const device& d) { return {d.modeltext, d.line, d.level == 14 || d.level == 54}; }

// Builds the parts of one device in place of it.
struct builder {
    flatdeck& flat;
    const element& dev;
    std::vector<element>& out;

    // An internal node of the device, tagged b for Q1's inner base and shown as Q1:b.
    std::string inner(const std::string& tag) {
        const std::string name = "#" + dev.fullname() + ":" + tag;
        flat.nodenames.push_back({name, dev.shown + ":" + tag});
        return name;
    }
    // A part: prefix is its quelorn kind, param the ngspice parameter it carries.
    // One whose terminals (or controlling terminals) are one node carries nothing.
    void part(const char* prefix, const std::string& param, std::vector<std::string> nodes, double value) {
        if (!std::isfinite(value))
            refuse(dev.from, dev.shown + ": its " + param + " at the operating point is not a finite number");
        if (value == 0.0 && std::string(prefix) != "o") return;
        if (nodes[0] == nodes[1] || (nodes.size() == 4 && nodes[2] == nodes[3])) return;
        element e;
        e.kind = 'p';
        e.prefix = prefix;
        e.word = lower(param) + "_" + dev.path + dev.name;
        e.name = "#" + param + "_" + dev.fullname();
        e.shown = dev.shown + " " + param;
        e.nodes = std::move(nodes);
        e.value = value;
        e.from = dev.from;
        out.push_back(e);
    }
    // A current jw*c*v(x, b) that leaves x and enters y: a capacitor from x to
    // a node that a nullor holds at v(b) and whose current it passes to y.
    void transcapacitance(const std::string& param, const std::string& x, const std::string& y, const std::string& b,
                          double c) {
        if (c == 0.0 || x == y || x == b) return;
        const std::string k = inner(param);
        part("c", param, {x, k}, c);
        part("o", "o" + param.substr(1), {k, y, k, b}, 0.0);
    }
    // A current jw*c*v(a, b) that leaves x and enters y, for a control apart
    // from x: a nullor holds a node at v(a) and draws the capacitor's current
    // from x, another holds its far end at v(b) and passes it to y.
    void transcapacitance(const std::string& param, const std::string& x, const std::string& y, const std::string& a,
                          const std::string& b, double c) {
        if (x == a) return transcapacitance(param, x, y, b, c);
        if (c == 0.0 || x == y || a == b) return;
        const std::string near = inner(param + "a"), far = inner(param + "b");
        part("o", "o" + param.substr(1) + "a", {x, near, near, a}, 0.0);
        part("c", param, {near, far}, c);
        part("o", "o" + param.substr(1) + "b", {far, y, far, b}, 0.0);
    }
};

}  // namespace spice
