// Diodes, BJTs, MOSFETs and JFETs replaced by the small-signal models
// ngspice's AC analysis uses, at ngspice's DC operating point: each model
// follows the device's AC load in ngspice stamp for stamp, and BSIM devices
// are written from the terminal matrices ngspice gives a copy of them.
#include "devices/spice_devices.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <complex>
#include <cstring>
#include <map>
#include <sstream>

#include "devices/spice_bsim_parasitics.h"
#include "devices/spice_ngspice.h"
#include "devices/spice_vbic.h"

namespace spice {

namespace {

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

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(lower(text));
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

std::string ngspicename(const element& e) {
    return e.path.empty() ? e.name : std::string(1, e.kind) + "." + e.path + e.name;
}

// The number after "key =" in a model line, or fallback.
double modelnumber(const std::string& text, const std::string& key, double fallback) {
    return modelsetting(text, key, fallback);
}

bool modelgives(const std::string& text, const std::string& key) {
    return modelnumber(text, key, 1e300) != 1e300;
}

// The model of each device and its type, from ngspice's listing of the deck.
std::vector<device> finddevices(const flatdeck& flat, const ngspicedeck& file) {
    std::vector<device> found;
    for (std::size_t i = 0; i < flat.elements.size(); ++i)
        if (std::string("dqmj").find(flat.elements[i].kind) != std::string::npos)
            found.push_back({i, ngspicename(flat.elements[i]), "", "", "", 1, {}, false, false});
    if (found.empty()) return found;
    std::map<std::string, std::vector<std::string>> lines;  // device or model name -> words
    std::map<std::string, std::string> models;               // model name -> its line
    for (const std::string& line : ngspicelisting(file)) {
        const std::vector<std::string> w = words(line);
        if (w.size() >= 3 && w[0] == ".model") models[w[1]] = lower(line);
        else if (!w.empty()) lines[w[0]] = w;
    }
    for (device& d : found) {
        const element& e = flat.elements[d.index];
        auto line = lines.find(d.name);
        if (line == lines.end() || line->second.size() < e.nodes.size() + 2)
            refuse(e.from, e.shown + ": ngspice does not list it as a device with a model");
        d.model = line->second[e.nodes.size() + 1];
        d.line = line->second;
        auto model = models.find(d.model);
        if (model == models.end())  // a binned model: nch.1, nch.2 ... share their type and level
            model = std::find_if(models.begin(), models.end(),
                                 [&](const auto& m) { return m.first.compare(0, d.model.size() + 1, d.model + ".") == 0; });
        if (model == models.end()) refuse(e.from, e.shown + ": there is no .model " + d.model + " for it");
        d.modeltext = model->second;
        const std::vector<std::string> w = words(model->second);
        d.type = w[2].substr(0, w[2].find('('));
        const double level = modelnumber(d.modeltext, "level", 1);
        d.level = level >= 0 && level <= 1000 ? static_cast<int>(level) : -1;
        d.bsim = e.kind == 'm' && (d.level == 8 || d.level == 49 || d.level == 14 || d.level == 54);
        d.vbic = e.kind == 'q' && vbiclevel(d.level);
    }
    return found;
}

std::string vec(const std::string& name, const std::string& param) { return "@" + name + "[" + param + "]"; }

const std::vector<std::string> diodeparams{"gd", "cd", "id", "vd", "area", "temp"};
const std::vector<std::string> diodemodel{"rs", "trs", "trs2", "tnom"};
const std::vector<std::string> bjtparams{"gm",    "gpi",  "gmu",  "go", "gx", "cqbe", "cqbc", "cqbx", "cqsub",
                                         "cexbc", "ic",   "ib",   "vbe", "vbc", "area", "m",   "temp"};
const std::vector<std::string> bjtmodel{"rc", "re", "trc1", "trc2", "tre1", "tre2", "tnom", "tf", "ptf"};
// What ngspice reports of a VBIC device: the first guesses of its network and the operating point.
const std::vector<std::string> vbicparams{"gm",   "go",   "gpi", "gmu", "gx", "cbe", "cbex", "cbc",
                                          "cbcx", "cbep", "cbcp", "ic", "ib", "vbe", "vbc", "area", "m"};
const std::vector<std::string> vbicmodel{"rcx", "rbx", "re", "rs", "rbp"};
// The parameters of VBIC's parasitic substrate transistor: its currents and charges.
const std::vector<std::string> vbicparasitic{"isp", "ibeip", "ibenp", "ibcip", "ibcnp", "cjep", "cjcp", "ccso"};
const std::vector<std::string> jfetparams{"gm", "gds", "ggs", "ggd", "qgs", "qgd", "area", "m", "id", "vgs", "vgd"};
const std::vector<std::string> jfetmodel{"gd", "gs"};
const std::vector<std::string> bsimparams{"id", "vgs", "vds", "vbs", "vth", "vdsat", "m", "nrd", "nrs"};
// The gate and body resistance networks of a BSIM4 device, with the junctions
// the body network moves to inner nodes.
const std::vector<std::string> bsim4params{"rgatemod", "rbodymod", "gbd",  "gbs",  "capbd", "capbs", "rbpb",
                                           "rbpd",     "rbps",     "rbdb", "rbsb", "l",     "w",     "nf",
                                           "xgw",      "ngcon"};
const std::vector<std::string> mosparams{"gm",  "gds", "gmbs", "gbd", "gbs", "cgs", "cgd", "cgb", "cbd",
                                         "cbs", "rd",  "rs",   "id",  "vgs", "vds", "von", "vdsat"};

// Names go into ngspice's control lines, whose language substitutes $, `
// and more: only plain ones are passed.
bool plainname(const std::string& name) {
    for (char ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && !std::strchr("_.:-+#", ch)) return false;
    return !name.empty();
}

bool plainassignment(const std::string& word) {
    const std::size_t eq = word.find('=');
    return eq != std::string::npos && plainname(word.substr(0, eq)) && plainname(word.substr(eq + 1));
}

bsimcard cardof(const device& d) { return {d.modeltext, d.line, d.level == 14 || d.level == 54}; }

// The voltages of a BSIM device's terminals d g s b, for the copies that hold
// it at its own operating point; "" where ngspice is not asked.
std::vector<std::string> terminalvoltages(const device& d) {
    std::vector<std::string> v;
    for (std::size_t t = 1; t <= 4; ++t) v.push_back(t < d.line.size() ? bsimnodevoltage(d.line[t]) : "");
    return v;
}

void checkdevice(const flatdeck& flat, const device& d) {
    const element& e = flat.elements[d.index];
    const auto refuseit = [&](const std::string& why) { refuse(e.from, e.shown + ": " + why); };
    if (!plainname(d.name) || !plainname(d.model))
        refuseit("quelorn-spice hands ngspice only device and model names of letters, digits and _ . : - + #: "
                 "rename " + (plainname(d.name) ? "its model " + d.model : "it"));
    // A BSIM device's copies take the instance parameters back from ngspice's listing, as name=number.
    // So do a VBIC device's, and the voltages of its terminal nodes are asked for by name.
    for (std::size_t w = d.vbic ? e.nodes.size() + 2 : 5; (d.bsim || d.vbic) && w < d.line.size(); ++w)
        if (!plainname(d.line[w]) && !plainassignment(d.line[w]))
            refuseit("ngspice lists its parameter " + escaped(d.line[w]) + ", which quelorn-spice does not hand back to it");
    for (std::size_t w = 1; d.vbic && w <= e.nodes.size() && w < d.line.size(); ++w)
        if (!plainname(d.line[w]))
            refuseit("quelorn-spice hands ngspice only node names of letters, digits and _ . : - + #: rename its node " +
                     escaped(d.line[w]));
    if (e.kind == 'd' && d.type != "d") refuseit("its model " + d.model + " is of type " + d.type + ", not d");
    if (e.kind == 'q') {
        if (d.type != "npn" && d.type != "pnp") refuseit("its model " + d.model + " is of type " + d.type + ", not npn or pnp");
        if (d.level != 1 && !d.vbic)
            refuseit("quelorn-spice linearizes the Gummel-Poon BJT (level 1) and VBIC (levels 4 and 9), not level " +
                     std::to_string(d.level));
        if (e.nodes.size() > 4)
            refuseit(d.vbic ? "its fifth node is the thermal node of VBIC's self-heating, which quelorn-spice does not linearize"
                            : "a BJT of level " + std::to_string(d.level) + " has no fifth node");
        if (!d.vbic && modelgives(d.modeltext, "rco"))
            refuseit("the quasi-saturation model (rco) of " + d.model + " is not linearized by quelorn-spice");
    }
    if (e.kind == 'm') {
        if (d.type != "nmos" && d.type != "pmos") refuseit("its model " + d.model + " is of type " + d.type + ", not nmos or pmos");
        if ((d.level < 1 || d.level > 3) && !d.bsim)
            refuseit("quelorn-spice linearizes the MOSFET models of levels 1, 2, 3 (Shichman-Hodges, Grove-Frohman, "
                     "empirical) and 8, 49, 14, 54 (BSIM3, BSIM4), not level " + std::to_string(d.level));
        const std::string cause = d.bsim ? bsimoutofreach(cardof(d)) : "";
        if (!cause.empty()) refuseit(cause + ": quelorn-spice does not linearize it");
    }
    if (e.kind == 'j') {
        if (d.type != "njf" && d.type != "pjf") refuseit("its model " + d.model + " is of type " + d.type + ", not njf or pjf");
        if (d.level != 1) refuseit("quelorn-spice linearizes the JFET of level 1, not level " + std::to_string(d.level));
    }
}

std::vector<std::string> vectorsof(const flatdeck& flat, const device& d) {
    std::vector<std::string> v;
    const auto add = [&](const std::string& name, const std::vector<std::string>& params) {
        for (const std::string& p : params) v.push_back(vec(name, p));
    };
    switch (flat.elements[d.index].kind) {
    case 'd': add(d.name, diodeparams), add(d.model, diodemodel); break;
    case 'q':
        if (d.vbic) {
            add(d.name, vbicparams), add(d.model, vbicmodel), add(d.model, vbicparasitic);
            for (const char* param : vbicmodelparams) v.push_back(vec(d.model, param));
            for (std::size_t n = 1; n <= flat.elements[d.index].nodes.size(); ++n)
                if (d.line[n] != "0") v.push_back("v(" + d.line[n] + ")");
            break;
        }
        add(d.name, bjtparams), add(d.model, bjtmodel);
        break;
    case 'j': add(d.name, jfetparams), add(d.model, jfetmodel); break;
    default:
        if (!d.bsim) {
            add(d.name, mosparams);
            break;
        }
        add(d.name, bsimparams);
        if (d.level == 14 || d.level == 54) add(d.name, bsim4params);
        for (const std::string& voltage : terminalvoltages(d))
            if (!voltage.empty()) v.push_back(voltage);
        break;
    }
    return v;
}

std::string brief(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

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

double at(const valuemap& values, const std::string& name, const std::string& param) {
    auto it = values.find(vec(name, param));
    if (it == values.end()) refuse(origin{name, 0}, "ngspice reported no " + vec(name, param));
    return it->second;
}

// Series conductance as the model's temperature sets it: area/(r(1 + t1 dt + t2 dt^2)).
double seriesconductance(double r, double t1, double t2, double dt, double scale) {
    if (r == 0.0) return 0.0;
    return scale / (r * (1.0 + t1 * dt + t2 * dt * dt));
}

void diode(builder& b, const device& d, const valuemap& v) {
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    const auto m = [&](const char* name) { return at(v, d.model, name); };
    const std::string a = b.dev.nodes[0], k = b.dev.nodes[1];
    // The area reported holds the multiplier.
    const double gs = seriesconductance(m("rs"), m("trs"), m("trs2"), p("temp") - m("tnom"), 1.0) * at(v, d.name, "area");
    const std::string ai = gs != 0.0 ? b.inner("a") : a;
    b.part("r", "rs", {a, ai}, gs != 0.0 ? 1.0 / gs : 0.0);
    b.part("g", "gd", {ai, k}, p("gd"));
    b.part("c", "cd", {ai, k}, p("cd"));
    b.flat.comments.push_back(b.dev.shown + " op: id = " + brief(p("id")) + " vd = " + brief(p("vd")));
}

// The series conductances are the model's per unit area; the charge states
// hold the capacitances in a small-signal load.
void jfet(builder& b, const device& d, const valuemap& v) {
    const element& e = b.dev;
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    const auto m = [&](const char* name) { return at(v, d.model, name); };
    const std::string dr = e.nodes[0], g = e.nodes[1], s = e.nodes[2];
    const double scale = p("area") * p("m"), gd = m("gd") * scale, gs = m("gs") * scale;
    const std::string di = gd != 0.0 ? b.inner("d") : dr;
    const std::string si = gs != 0.0 ? b.inner("s") : s;
    b.part("r", "rd", {dr, di}, gd != 0.0 ? 1.0 / gd : 0.0);
    b.part("r", "rs", {s, si}, gs != 0.0 ? 1.0 / gs : 0.0);
    b.part("gm", "gm", {di, si, g, si}, p("gm"));
    b.part("g", "gds", {di, si}, p("gds"));
    b.part("g", "ggs", {g, si}, p("ggs"));
    b.part("g", "ggd", {g, di}, p("ggd"));
    b.part("c", "cgs", {g, si}, p("qgs"));
    b.part("c", "cgd", {g, di}, p("qgd"));
    b.flat.comments.push_back(e.shown + " op: id = " + brief(p("id")) + " vgs = " + brief(p("vgs")) + " vgd = " +
                              brief(p("vgd")));
}

std::string bjtregion(double vbe, double vbc) {
    if (vbe > 0 && vbc <= 0) return "forward-active";
    if (vbe > 0) return "saturation";
    return vbc > 0 ? "reverse-active" : "cutoff";
}

void bjt(builder& b, const device& d, const valuemap& v) {
    const element& e = b.dev;
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    const auto m = [&](const char* name) { return at(v, d.model, name); };
    if (m("ptf") != 0.0 && m("tf") != 0.0)
        refuse(e.from, e.shown + ": the excess phase (ptf) of " + d.model +
                           " makes gm depend on frequency, which no element of quelorn expresses");
    const std::string c = e.nodes[0], base = e.nodes[1], em = e.nodes[2], sub = e.nodes.size() > 3 ? e.nodes[3] : "0";
    const double dt = p("temp") - m("tnom"), scale = p("area") * p("m");
    const double gc = seriesconductance(m("rc"), m("trc1"), m("trc2"), dt, scale);
    const double ge = seriesconductance(m("re"), m("tre1"), m("tre2"), dt, scale);
    const std::string ci = gc != 0.0 ? b.inner("c") : c;
    const std::string bi = p("gx") != 0.0 ? b.inner("b") : base;
    const std::string ei = ge != 0.0 ? b.inner("e") : em;
    // A lateral device (a pnp unless the model says subs=1) has its substrate capacitance at the base.
    const double subs = modelnumber(d.modeltext, "subs", d.type == "npn" ? 1 : -1);
    const std::string subcon = subs < 0 ? bi : ci;
    b.part("r", "rc", {c, ci}, gc != 0.0 ? 1.0 / gc : 0.0);
    b.part("r", "re", {em, ei}, ge != 0.0 ? 1.0 / ge : 0.0);
    b.part("g", "gx", {base, bi}, p("gx"));
    b.part("gm", "gm", {ci, ei, bi, ei}, p("gm"));
    b.part("g", "gpi", {bi, ei}, p("gpi"));
    b.part("gm", "gmu", {bi, ci, bi, ci}, p("gmu"));  // a word that begins with gm is a transconductance for quelorn
    b.part("g", "go", {ci, ei}, p("go"));
    b.part("c", "cpi", {bi, ei}, p("cqbe"));
    b.part("c", "cmu", {bi, ci}, p("cqbc"));
    b.part("c", "cbx", {base, ci}, p("cqbx"));
    if (subcon != sub) b.part("c", "csub", {subcon, sub}, p("cqsub"));
    b.transcapacitance("cexbc", bi, ei, ci, p("cexbc"));
    b.flat.comments.push_back(e.shown + " op: ic = " + brief(p("ic")) + " ib = " + brief(p("ib")) + " vbe = " +
                              brief(p("vbe")) + " vbc = " + brief(p("vbc")) + " region " +
                              bjtregion(p("vbe"), p("vbc")));
}

// The network measured of a VBIC device, its inner nodes made as its branches reach them.
void vbic(builder& b, const device& d, const valuemap& v, const std::vector<vbicbranch>& network) {
    const element& e = b.dev;
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    std::string node[vbicnodes];
    for (int t = 0; t < 4; ++t) node[t] = t < static_cast<int>(e.nodes.size()) ? e.nodes[t] : "0";
    const auto name = [&](int n) -> const std::string& {
        if (node[n].empty()) node[n] = b.inner(vbictag(n));
        return node[n];
    };
    for (const vbicbranch& r : network) {
        const std::string prefix = r.prefix;
        if (r.capacitive && (r.a != r.x || r.b != r.y)) {
            b.transcapacitance(r.param, name(r.x), name(r.y), name(r.a), name(r.b), r.value);
        } else if (r.a != r.x || r.b != r.y || prefix == "gm") {
            b.part("gm", r.param, {name(r.x), name(r.y), name(r.a), name(r.b)}, r.value);
        } else {
            b.part(r.prefix, r.param, {name(r.x), name(r.y)}, prefix == "r" ? 1.0 / r.value : r.value);
        }
    }
    b.flat.comments.push_back(e.shown + " op: ic = " + brief(p("ic")) + " ib = " + brief(p("ib")) + " vbe = " +
                              brief(p("vbe")) + " vbc = " + brief(p("vbc")) + " region " +
                              bjtregion(p("vbe"), p("vbc")));
}

void mosfet(builder& b, const device& d, const valuemap& v) {
    const element& e = b.dev;
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    const std::string dr = e.nodes[0], g = e.nodes[1], s = e.nodes[2], bulk = e.nodes[3];
    const std::string di = p("rd") != 0.0 ? b.inner("d") : dr;
    const std::string si = p("rs") != 0.0 ? b.inner("s") : s;
    // ngspice's vds is of the device's own polarity; below 0 it runs with drain and source swapped.
    const bool reverse = p("vds") < 0.0;
    const std::string from = reverse ? si : di, to = reverse ? di : si;
    b.part("r", "rd", {dr, di}, p("rd"));
    b.part("r", "rs", {s, si}, p("rs"));
    b.part("gm", "gm", {from, to, g, to}, p("gm"));
    b.part("gm", "gmbs", {from, to, bulk, to}, p("gmbs"));
    b.part("g", "gds", {di, si}, p("gds"));
    b.part("g", "gbd", {bulk, di}, p("gbd"));
    b.part("g", "gbs", {bulk, si}, p("gbs"));
    b.part("c", "cgs", {g, si}, p("cgs"));
    b.part("c", "cgd", {g, di}, p("cgd"));
    b.part("c", "cgb", {g, bulk}, p("cgb"));
    b.part("c", "cbd", {bulk, di}, p("cbd"));
    b.part("c", "cbs", {bulk, si}, p("cbs"));
    const double vgs = reverse ? p("vgs") - p("vds") : p("vgs"), vds = reverse ? -p("vds") : p("vds");
    const std::string region = vgs < p("von") ? "cutoff" : vds < p("vdsat") ? "triode" : "saturation";
    b.flat.comments.push_back(e.shown + " op: id = " + brief(p("id")) + " vgs = " + brief(p("vgs")) + " vds = " +
                              brief(p("vds")) + " region " + region + (reverse ? " (drain and source swapped)" : ""));
}

// A BSIM device's terminal admittance G + jwC over d g s b, measured on a copy
// of it that voltage sources hold at the device's operating point, at two
// frequencies: where the two disagree the device has inner nodes or a
// non-quasi-static model, which these matrices do not express. The sheet
// resistance's drain and source resistors, a BSIM4 gate resistance (rgatemod=1,
// 2, 3) and body resistance network (rbodymod=1, 2) are taken apart: a copy
// without them gives the intrinsic matrices, the gate network follows from a
// copy with the gate resistance alone (for rgatemod=3 from its inner gate
// voltages too) or, with gate tunnelling, from the card, the body resistors,
// junctions and series resistors are ngspice's, and each copy with them must
// agree with that network.
struct matrices {
    double g[4][4], c[4][4];  // of the intrinsic device, on d' g' s' b'
    double gate = 0.0;        // the gate resistance's conductance from g to g' (to gm for rgatemod=3); 0: none
    double gcrg = 0.0;        // rgatemod=3: the conductance from the middle gate node gm to g'
    double overlap[3] = {};   // rgatemod=3: the overlap capacitances from gm to d, s and b'
    bool body = false;        // a body network: inner nodes b', db and sb
    double rbody[5] = {};     // the conductances of rbpb rbpd rbps rbdb rbsb
    double gjbd = 0.0, capbd = 0.0, gjbs = 0.0, capbs = 0.0;  // the junctions d'-db and s'-sb
    bsimseries series;        // the sheet resistance's conductances d-d' and s-s'; 0: none
};

// The body resistors by name, with their nodes in terminaladmittance's numbering.
const char* const bodyresistors[5] = {"rbpb", "rbpd", "rbps", "rbdb", "rbsb"};
const int bodyends[5][2] = {{5, 3}, {5, 6}, {5, 7}, {6, 3}, {7, 3}};
constexpr int networknodes = 11;  // d g s b, then g' b' db sb gm d' s' 

using admittance = std::array<std::array<std::complex<double>, 4>, 4>;

const char* const terminals = "dgsb";
const double frequencies[2] = {0.15915494309189535, 159154943.09189535};  // w = 1 and 1e9

std::string harnessname(const char* what, std::size_t i, int t) {
    return std::string(what) + "quelornq" + std::string(1, terminals[t]) + std::to_string(i);
}

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// What copy i gives with terminal t driven at frequency k: the current of
// terminal u, or with u past the terminals the voltage of an inner gate node.
std::string reading(std::size_t i, int u, int t, int k) {
    return "quelornq" + std::to_string(i) + "_" + "dgsbmp"[u] + terminals[t] + std::to_string(k);
}

// The inner gate nodes of a BSIM4 device with rgatemod=3, as ngspice names them.
const char* const gatenodes[2] = {"midgate", "gate"};

struct harness {
    std::string lines, commands;
    std::vector<std::string> names;
};

// Copy i of device d, its terminals held by sources of their own, with extra
// words on its line; each terminal driven in turn at both frequencies.
// With inner, the voltages of the inner gate nodes as well.
void addcopy(harness& h, std::size_t i, const device& d, const std::array<double, 4>& bias, const std::string& extra,
             bool inner = false) {
    std::string copy = "mquelornq" + std::to_string(i);
    for (int t = 0; t < 4; ++t) {
        h.lines += harnessname("v", i, t) + " " + harnessname("", i, t) + " 0 dc " + number(bias[t]) + " ac 0\n";
        copy += " " + harnessname("", i, t);
    }
    for (std::size_t w = 5; w < d.line.size(); ++w) copy += " " + d.line[w];
    h.lines += copy + extra + "\n";
    for (int t = 0; t < 4; ++t) {
        for (int u = 0; u < 4; ++u)
            h.commands += "alter @" + harnessname("v", i, u) + "[acmag] = " + (u == t ? "1" : "0") + "\n";
        for (int k = 0; k < 2; ++k) {
            h.commands += "ac lin 1 " + number(frequencies[k]) + " " + number(frequencies[k]) + "\n";
            for (int u = 0; u < (inner ? 6 : 4); ++u) {
                const std::string name = reading(i, u, t, k);
                const std::string current = u < 4 ? "i(" + harnessname("v", i, u) + ")"
                                                   : "v(mquelornq" + std::to_string(i) + "#" + gatenodes[u - 4] + ")";
                h.commands += "let " + name + "r = real(" + current + ")\nlet " + name + "i = imag(" + current +
                              ")\nprint " + name + "r\nprint " + name + "i\n";
                h.names.push_back(name + "r");
                h.names.push_back(name + "i");
            }
        }
    }
}

// The intrinsic device's terminal voltages d' g' s' b' with the source at 0:
// ngspice's vds, vgs and vbs are of the device's own polarity.
std::array<double, 4> innerbias(const device& d, const valuemap& values) {
    const double type = d.type == "pmos" ? -1.0 : 1.0;
    return {type * at(values, d.name, "vds"), type * at(values, d.name, "vgs"), 0.0, type * at(values, d.name, "vbs")};
}

// The voltages of the device's own terminals with the source at 0, which hold
// a copy with all its networks at the device's operating point; the inner
// ones where ngspice is not asked for a terminal's node.
std::array<double, 4> outerbias(const device& d, const valuemap& values) {
    const std::vector<std::string> names = terminalvoltages(d);
    std::array<double, 4> v{};
    for (std::size_t t = 0; t < 4; ++t) {
        const bool ground = t + 1 < d.line.size() && (d.line[t + 1] == "0" || d.line[t + 1] == "gnd");
        if (names[t].empty() && !ground) return innerbias(d, values);
        v[t] = names[t].empty() ? 0.0 : values.at(names[t]);
    }
    return {v[0] - v[2], v[1] - v[2], 0.0, v[3] - v[2]};
}

// The device's current into its terminal is the source's current out of it.
admittance readcopy(const valuemap& y, std::size_t i, int k) {
    admittance a;
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t)
            a[u][t] = -std::complex<double>(y.at(reading(i, u, t, k) + "r"), y.at(reading(i, u, t, k) + "i"));
    return a;
}

double largest(const admittance& a) {
    double m = 0.0;
    for (const auto& row : a)
        for (const auto& v : row) m = std::max(m, std::abs(v));
    return m;
}

// The terminal admittance at w of the network m describes, with its body
// network and series resistances (outer) or without: the intrinsic matrices
// on d' g' s' b', the gate resistance, the junctions, the body resistors and
// the drain and source resistors, the inner nodes (4 g', 5 b', 6 db, 7 sb,
// 8 gm, 9 d', 10 s') eliminated one by one.
admittance terminaladmittance(const matrices& m, bool outer, double w) {
    const bool body = outer && m.body;
    const int gi = m.gate != 0.0 ? 4 : 1, bi = body ? 5 : 3;
    const int di = outer && m.series.drain != 0.0 ? 9 : 0, si = outer && m.series.source != 0.0 ? 10 : 2;
    const int db = body ? 6 : bi, sb = body ? 7 : bi;
    std::complex<double> y[networknodes][networknodes] = {};
    const int node[4] = {di, gi, si, bi};
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t) y[node[u]][node[t]] += std::complex<double>(m.g[u][t], w * m.c[u][t]);
    const auto branch = [&](int a, int b, std::complex<double> v) {
        y[a][a] += v, y[b][b] += v, y[a][b] -= v, y[b][a] -= v;
    };
    if (m.gcrg != 0.0) {
        branch(1, 8, m.gate), branch(8, gi, m.gcrg);
        const int ends[3] = {di, si, bi};
        for (int x = 0; x < 3; ++x) branch(8, ends[x], {0.0, w * m.overlap[x]});
    } else if (gi != 1) {
        branch(1, gi, m.gate);
    }
    branch(di, db, {m.gjbd, w * m.capbd});
    branch(si, sb, {m.gjbs, w * m.capbs});
    if (body)
        for (int r = 0; r < 5; ++r) branch(bodyends[r][0], bodyends[r][1], m.rbody[r]);
    if (di != 0) branch(0, di, m.series.drain);
    if (si != 2) branch(2, si, m.series.source);
    for (int k = networknodes - 1; k >= 4; --k) {
        if (y[k][k] == 0.0) continue;  // a node this network does not have
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j) y[i][j] -= y[i][k] * y[k][j] / y[k][k];
    }
    admittance out;
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t) out[u][t] = y[u][t];
    return out;
}

// The body network of a BSIM4 device as ngspice's temperature setup makes it:
// a resistor below 1 milliohm is 1 kS, the others have gbmin beside them; with
// rbodymod=2 a model without rbps0 and rbpd0 joins db and sb to b' (1 kS)
// and leaves them gbmin to b, one without rbsbx0/rbsby0 or rbdbx0/rbdby0 only
// the latter. Each conductance counts m times; ngspice reports the junctions
// with m in them.
void bodynetwork(matrices& m, const device& d, const valuemap& values) {
    const auto p = [&](const char* name) { return at(values, d.name, name); };
    const auto given = [&](const char* key) { return modelgives(d.modeltext, key); };
    const double gbmin = modelnumber(d.modeltext, "gbmin", 1e-12);
    m.body = true;
    for (int r = 0; r < 5; ++r) {
        const double rb = p(bodyresistors[r]);
        m.rbody[r] = rb < 1e-3 ? 1e3 : gbmin + 1.0 / rb;
    }
    if (p("rbodymod") == 2.0) {
        const bool sides = given("rbps0") && given("rbpd0");
        if (!sides) m.rbody[1] = m.rbody[2] = 1e3;
        if (!sides || (!given("rbsbx0") && !given("rbsby0")) || (!given("rbdbx0") && !given("rbdby0")))
            m.rbody[3] = m.rbody[4] = gbmin;
    }
    for (double& g : m.rbody) g *= p("m");
    m.gjbd = p("gbd"), m.capbd = p("capbd"), m.gjbs = p("gbs"), m.capbs = p("capbs");
    // The intrinsic copy has the junctions from d and s to b: they move to db and sb.
    const double junction[2][2] = {{m.gjbd, m.capbd}, {m.gjbs, m.capbs}};
    for (int j = 0; j < 2; ++j) {
        const int x = 2 * j;  // d, s
        m.g[x][x] -= junction[j][0], m.g[3][3] -= junction[j][0], m.g[x][3] += junction[j][0], m.g[3][x] += junction[j][0];
        m.c[x][x] -= junction[j][1], m.c[3][3] -= junction[j][1], m.c[x][3] += junction[j][1], m.c[3][x] += junction[j][1];
    }
}

// A gate resistance rgatemod=3 from the copy with it: the electrode
// resistance from g to gm, gcrg from gm to g', and the overlaps from gm, read
// off the inner gate voltages with the gate driven (the other terminals at 0).
// The intrinsic matrices lose the overlaps, which hang on gm.
void midgate(matrices& m, const valuemap& y, std::size_t copy, double w, const admittance& intrinsic) {
    const auto read = [&](int u) {
        const std::complex<double> v(y.at(reading(copy, u, 1, 1) + "r"), y.at(reading(copy, u, 1, 1) + "i"));
        return u < 4 ? -v : v;
    };
    const std::complex<double> vm = read(4), vp = read(5), ig = read(1), jw(0.0, w);
    m.gate = (ig / (1.0 - vm)).real();
    const int ends[3] = {0, 2, 3};
    std::complex<double> overlaps = 0.0;
    for (int x = 0; x < 3; ++x) {
        m.overlap[x] = ((read(ends[x]) - intrinsic[ends[x]][1] * vp) / (jw * (vp - vm))).real();
        overlaps += jw * m.overlap[x];
    }
    m.gcrg = ((ig - overlaps * vm) / (vm - vp)).real();
    for (int x = 0; x < 3; ++x) {
        const int t = ends[x];
        m.c[1][1] -= m.overlap[x], m.c[t][t] -= m.overlap[x], m.c[1][t] += m.overlap[x], m.c[t][1] += m.overlap[x];
    }
}

// The copies of one device: the intrinsic one, the one with the gate
// resistance alone, and the device as it is; the same copy where they coincide.
struct copyset {
    std::size_t device, intrinsic, gate, outer;
    bsimseries series;
    bool cardgate;  // the gate resistance is the card's, with no copy of its own
};

// Adds the copies of device n to the harness, numbered from next on. The
// copies without a network are held at the intrinsic device's voltages, the
// one with all of them at its terminals'.
copyset addcopies(harness& h, std::size_t& next, std::size_t n, const device& d, const valuemap& values) {
    const auto p = [&](const char* name) { return at(values, d.name, name); };
    const bool bsim4 = d.level == 14 || d.level == 54;
    const double rgatemod = bsim4 ? p("rgatemod") : 0.0;
    // A gate resistance is measured on a copy with it alone, which the DC gate
    // current of gate tunnelling would move off the operating point: then the
    // electrode (rgatemod=1) is the card's.
    const bsimcard card = cardof(d);
    const bool tunnelling = bsimsetting(card, "igcmod", 0.0) != 0.0 || bsimsetting(card, "igbmod", 0.0) != 0.0;
    const bool cardgate = rgatemod == 1.0 && tunnelling;
    const bool gate = (rgatemod == 1.0 || rgatemod == 2.0 || rgatemod == 3.0) && !cardgate;
    const bool body = bsim4 && p("rbodymod") != 0.0;
    const bsimseries series = bsimseriesconductances(card, p("nrd"), p("nrs"), p("m"));
    const bool resistive = series.drain != 0.0 || series.source != 0.0;
    const std::string plain = std::string(body ? " rbodymod=0" : "") + (resistive ? " nrd=0 nrs=0" : "");
    copyset c{n, next, next, next, series, cardgate};
    addcopy(h, next++, d, innerbias(d, values), (gate || cardgate ? " rgatemod=0" : "") + plain);
    if (gate) addcopy(h, c.gate = next++, d, innerbias(d, values), plain, rgatemod == 3.0);
    if (body || resistive || cardgate) addcopy(h, c.outer = next++, d, outerbias(d, values), "");
    else c.outer = c.gate;
    return c;
}

// What a copy with networks has, for a message: "gate resistance (rgatemod=2) and body network".
std::string networksof(double rgatemod, bool gate, bool body, bool series) {
    std::vector<std::string> parts;
    if (gate) parts.push_back("gate resistance (rgatemod=" + std::to_string(static_cast<int>(rgatemod)) + ")");
    if (body) parts.push_back("body network");
    if (series) parts.push_back("drain and source resistances");
    std::string text;
    for (std::size_t k = 0; k < parts.size(); ++k)
        text += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    return text;
}

// How far the copy's admittance is from the network's, relative to its largest.
double mismatch(const admittance& model, const admittance& measured) {
    double worst = 0.0;
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t) {
            const double d = std::abs(model[u][t] - measured[u][t]);
            worst = std::isfinite(d) ? std::max(worst, d) : HUGE_VAL;
        }
    return worst / largest(measured);
}

// The intrinsic matrices from the copy without networks at w = 1; "" when
// its admittance at the higher frequency says it is no G + jwC.
std::string intrinsicmatrices(matrices& m, const admittance& low, const admittance& high, const double w[2]) {
    double gmax = 0.0, cmax = 0.0, gerr = 0.0, cerr = 0.0;
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t) {
            m.g[u][t] = low[u][t].real();
            m.c[u][t] = low[u][t].imag() / w[0];
            gerr = std::max(gerr, std::fabs(high[u][t].real() - m.g[u][t]));
            cerr = std::max(cerr, std::fabs(high[u][t].imag() / w[1] - m.c[u][t]));
            gmax = std::max(gmax, std::fabs(m.g[u][t]));
            cmax = std::max(cmax, std::fabs(m.c[u][t]));
        }
    if (gerr <= 1e-9 * gmax && cerr <= 1e-9 * cmax) return "";
    return "ngspice's copy of it without its networks has an admittance that varies with frequency otherwise "
           "than a conductance and capacitance matrix of its terminals";
}

// The gate network from the card or the copy with it alone; "" or why not.
std::string gatenetwork(matrices& m, const copyset& set, const device& d, const valuemap& values, const valuemap& y,
                        const admittance& high, double w) {
    const auto p = [&](const char* name) { return at(values, d.name, name); };
    const double rgatemod = d.level == 14 || d.level == 54 ? p("rgatemod") : 0.0;
    // At the higher frequency the gate's own admittance is large enough for the differences to tell.
    if (set.gate != set.intrinsic && rgatemod == 3.0) {
        midgate(m, y, set.gate, w, high);
        if (!(m.gcrg > 0.0) || !std::isfinite(m.gcrg))
            return "its middle gate node (rgatemod=3) has no positive conductance to the inner gate";
    } else if (set.gate != set.intrinsic) {
        const std::complex<double> outhigh = readcopy(y, set.gate, 1)[1][1];
        m.gate = (outhigh * high[1][1] / (high[1][1] - outhigh)).real();
    } else if (set.cardgate) {
        m.gate = bsim4gateconductance(cardof(d), p("l"), p("w"), p("nf"), p("xgw"), p("ngcon"), p("m"));
    }
    if ((set.gate != set.intrinsic || set.cardgate) && (!(m.gate > 0.0) || !std::isfinite(m.gate)))
        return "its gate resistance (rgatemod=" + std::to_string(static_cast<int>(rgatemod)) +
               ") comes out as no positive resistance";
    return "";
}

// Each copy with networks against the network written for it; "" or the
// first that disagrees. The copy with all of them sits at ngspice's node
// voltages, which the last Newton step leaves a little off the device's own
// operating point (relative changes near 1e-8): it is compared to 1e-6.
std::string checkcopies(const matrices& m, const copyset& set, double rgatemod, const valuemap& y, const double w[2]) {
    for (const auto& [copy, outer] : {std::pair{set.gate, false}, std::pair{set.outer, true}}) {
        if (copy == set.intrinsic || (!outer && copy == set.outer)) continue;
        for (int k = 0; k < 2; ++k) {
            const double off = mismatch(terminaladmittance(m, outer, w[k]), readcopy(y, copy, k));
            if (off <= (outer ? 1e-6 : 1e-9)) continue;
            char text[32];
            std::snprintf(text, sizeof text, "%.2g", off);
            const bool series = outer && (m.series.drain != 0.0 || m.series.source != 0.0);
            return "ngspice's copy of it with its " + networksof(rgatemod, m.gate != 0.0, outer && m.body, series) +
                   " differs from the network quelorn-spice builds for them by " + text + " of its largest admittance";
        }
    }
    return "";
}

std::map<std::size_t, matrices> measure(const flatdeck& flat, const std::vector<device>& devices,
                                        const valuemap& values, const ngspicedeck& file) {
    harness h;
    std::vector<copyset> copies;
    std::size_t next = 0;
    for (std::size_t n = 0; n < devices.size(); ++n)
        if (devices[n].bsim) copies.push_back(addcopies(h, next, n, devices[n], values));
    std::map<std::size_t, matrices> result;
    if (copies.empty()) return result;
    const valuemap y = ngspicerun(file, h.lines, h.commands, h.names);
    const double w[2] = {2 * M_PI * frequencies[0], 2 * M_PI * frequencies[1]};
    for (const copyset& set : copies) {
        const device& d = devices[set.device];
        const element& e = flat.elements[d.index];
        const bool bsim4 = d.level == 14 || d.level == 54;
        const admittance high = readcopy(y, set.intrinsic, 1);
        matrices m{};
        m.series = set.series;
        std::string why = intrinsicmatrices(m, readcopy(y, set.intrinsic, 0), high, w);
        if (why.empty()) why = gatenetwork(m, set, d, values, y, high, w[1]);
        if (why.empty() && bsim4 && at(values, d.name, "rbodymod") != 0.0) bodynetwork(m, d, values);
        if (why.empty()) why = checkcopies(m, set, bsim4 ? at(values, d.name, "rgatemod") : 0.0, y, w);
        if (!why.empty()) refuse(e.from, e.shown + ": " + why + ": quelorn-spice does not linearize it");
        result[set.device] = m;
    }
    return result;
}

// The VBIC devices measured in one run of ngspice, each on a copy of its own.
std::map<std::size_t, std::vector<vbicbranch>> measurevbic(const flatdeck& flat, const std::vector<device>& devices,
                                                           const valuemap& values, const ngspicedeck& file) {
    std::vector<vbiccopy> copies;
    std::vector<std::size_t> which;
    for (std::size_t n = 0; n < devices.size(); ++n) {
        const device& d = devices[n];
        if (!d.vbic) continue;
        const element& e = flat.elements[d.index];
        vbiccopy c{d.name, {d.line.begin() + static_cast<long>(e.nodes.size()) + 1, d.line.end()}, {0, 0, 0, 0}, {}, false, 0.0, {}, {}};
        for (std::size_t t = 0; t < e.nodes.size(); ++t)
            if (d.line[t + 1] != "0") {
                const auto it = values.find("v(" + d.line[t + 1] + ")");
                if (it == values.end()) refuse(e.from, "ngspice reported no voltage of the node " + d.line[t + 1]);
                c.bias[t] = it->second;
            }
        const char* const series[4] = {"rcx", "rbx", "re", "rs"};
        for (int s = 0; s < 4; ++s) c.series[s] = at(values, d.model, series[s]) != 0.0;
        const double rbp = at(values, d.model, "rbp");
        c.rbp = rbp > 0.0 ? at(values, d.name, "area") * at(values, d.name, "m") / rbp : 0.0;
        for (const char* param : {"gm", "go", "gpi", "gmu", "gx", "cbe", "cbex", "cbc", "cbcx", "cbep", "cbcp"})
            c.reported[param] = at(values, d.name, param);
        for (const char* param : vbicmodelparams) c.model[param] = at(values, d.model, param);
        c.parasitic = std::any_of(vbicparasitic.begin(), vbicparasitic.end(),
                                  [&](const std::string& p) { return at(values, d.model, p) != 0.0; });
        copies.push_back(c);
        which.push_back(n);
    }
    std::map<std::size_t, std::vector<vbicbranch>> result;
    if (copies.empty()) return result;
    const vbicharness h = vbicmeasurement(copies);
    const valuemap y = ngspicerun(file, h.lines, h.commands, h.names);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const device& d = devices[which[i]];
        if (!vbicidentify(y, i, copies[i], result[which[i]])) {
            const element& e = flat.elements[d.index];
            refuse(e.from, e.shown + ": no network of VBIC's branches gives the currents ngspice's AC analysis finds "
                                     "for it: quelorn-spice does not linearize it");
        }
    }
    return result;
}

// Letters in the order the usual names take them: gbd, cgs, cbs.
int rank(char letter) { return static_cast<int>(std::string("gbds").find(letter)); }

std::string pairname(char a, char b) { return rank(a) < rank(b) ? std::string{a, b} : std::string{b, a}; }

// The parts of a BSIM device from its matrices, with the source (the drain
// when it runs in reverse) as reference: per pair of the other terminals one
// conductance and one capacitor for the reciprocal part, a transconductance
// and a transcapacitance for the rest, and one of each to the reference.
void bsim(builder& b, const device& d, const valuemap& v, const matrices& mat) {
    const element& e = b.dev;
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    const bool reverse = p("vds") < 0.0;
    const int ref = reverse ? 0 : 2;
    const int others[3] = {reverse ? 2 : 0, 1, 3};
    std::string letter = "dgsb";
    if (reverse) std::swap(letter[0], letter[2]);
    std::vector<std::string> nodes = e.nodes;
    // The sheet resistance's resistors lead to d' and s', as for levels 1 to 3.
    if (mat.series.drain != 0.0) {
        nodes[0] = b.inner("d");
        b.part("r", "rd", {e.nodes[0], nodes[0]}, 1.0 / mat.series.drain);
    }
    if (mat.series.source != 0.0) {
        nodes[2] = b.inner("s");
        b.part("r", "rs", {e.nodes[2], nodes[2]}, 1.0 / mat.series.source);
    }
    const std::string mid = mat.gcrg != 0.0 ? b.inner("gm") : "";
    if (mat.gate != 0.0) {
        nodes[1] = b.inner("g");
        b.part("r", "rg", {e.nodes[1], mid.empty() ? nodes[1] : mid}, 1.0 / mat.gate);
    }
    if (!mid.empty()) b.part("g", "gcrg", {mid, nodes[1]}, mat.gcrg);
    if (mat.body) {
        // The channel's body is b'; the junctions go from the drain and source to db and sb.
        std::string node[8];  // in terminaladmittance's numbering
        node[3] = e.nodes[3], node[5] = nodes[3] = b.inner("bp"), node[6] = b.inner("db"), node[7] = b.inner("sb");
        for (int k = 0; k < 5; ++k)
            b.part("r", bodyresistors[k], {node[bodyends[k][0]], node[bodyends[k][1]]}, 1.0 / mat.rbody[k]);
        b.part("g", "gjbd", {nodes[0], node[6]}, mat.gjbd);
        b.part("c", "capbd", {nodes[0], node[6]}, mat.capbd);
        b.part("g", "gjbs", {nodes[2], node[7]}, mat.gjbs);
        b.part("c", "capbs", {nodes[2], node[7]}, mat.capbs);
    }
    if (!mid.empty()) {
        b.part("c", "cgdo", {mid, nodes[0]}, mat.overlap[0]);
        b.part("c", "cgso", {mid, nodes[2]}, mat.overlap[1]);
        b.part("c", "cgbo", {mid, nodes[3]}, mat.overlap[2]);
    }
    const std::string& r = nodes[ref];
    double g[4][4], c[4][4];
    std::copy(&mat.g[0][0], &mat.g[0][0] + 16, &g[0][0]);
    std::copy(&mat.c[0][0], &mat.c[0][0] + 16, &c[0][0]);
    for (int x = 0; x < 3; ++x)
        for (int y = x + 1; y < 3; ++y) {
            int i = others[x], j = others[y];
            // The larger coupling is the controlled one: gm from the gate, not the gate from the drain.
            if (std::fabs(g[i][j]) + std::fabs(c[i][j]) < std::fabs(g[j][i]) + std::fabs(c[j][i])) std::swap(i, j);
            const std::string li(1, letter[i]), lj(1, letter[j]);
            const std::string pair = pairname(letter[i], letter[j]);
            const std::string ni = nodes[i], nj = nodes[j];
            const double gp = -g[j][i], gt = g[i][j] - g[j][i];
            b.part("g", "g" + pair, {ni, nj}, gp);
            const std::string gmname = li == "d" && lj == "g" ? "gm" : li == "d" && lj == "b" ? "gmbs" : "gm" + li + lj;
            b.part("gm", gmname, {ni, r, nj, r}, gt);
            g[i][i] -= gp, g[j][j] -= gp;
            const double cp = -c[j][i], ct = c[j][i] - c[i][j];
            b.part("c", "c" + pair, {ni, nj}, cp);
            b.transcapacitance("cx" + li + lj, ni, r, nj, ct);
            c[i][i] -= cp + ct, c[j][j] -= cp;
        }
    for (int x = 0; x < 3; ++x) {
        const int i = others[x];
        const std::string pair = pairname(letter[i], letter[ref]);
        b.part("g", "g" + pair, {nodes[i], r}, g[i][i]);
        b.part("c", "c" + pair, {nodes[i], r}, c[i][i]);
    }
    const double vgs = reverse ? p("vgs") - p("vds") : p("vgs"), vds = reverse ? -p("vds") : p("vds");
    const std::string region = vgs < p("vth") ? "cutoff" : vds < p("vdsat") ? "triode" : "saturation";
    b.flat.comments.push_back(e.shown + " op: id = " + brief(p("id")) + " vgs = " + brief(p("vgs")) + " vds = " +
                              brief(p("vds")) + " vth = " + brief(p("vth")) + " region " + region +
                              (reverse ? " (drain and source swapped)" : ""));
}

}  // namespace

std::size_t devicenodes(const card& c, const std::vector<std::string>& models) {
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(c.words[0][0])));
    std::size_t nodes = kind == 'd' ? 2 : kind == 'j' ? 3 : kind == 'm' ? 4 : 3;
    const auto known = [&](const std::string& word) {
        const std::string model = lower(word);
        return std::any_of(models.begin(), models.end(), [&](const std::string& m) {
            return m == model || m.compare(0, model.size() + 1, model + ".") == 0;  // binned: nch.1, nch.2 ...
        });
    };
    if (kind == 'q' && c.words.size() > 5 &&
        std::find(models.begin(), models.end(), lower(c.words[4])) == models.end())
        nodes = 4;
    // VBIC's thermal node comes fifth, before the model.
    if (kind == 'q' && nodes == 4 && c.words.size() > 6 && !known(c.words[5]) && known(c.words[6])) nodes = 5;
    if (c.words.size() < nodes + 2)
        refuse(c.from, c.words[0] + " needs " + std::to_string(nodes) + " nodes and the name of its model");
    if (!known(c.words[nodes + 1])) refuse(c.from, c.words[0] + ": no .model " + c.words[nodes + 1] + " is defined (.model or .include)");
    return nodes;
}

void linearize(flatdeck& flat, const ngspicedeck& file) {
    const std::vector<device> devices = finddevices(flat, file);
    if (devices.empty()) return;
    std::vector<std::string> vectors;
    for (const device& d : devices) {
        checkdevice(flat, d);
        for (const std::string& v : vectorsof(flat, d)) vectors.push_back(v);
    }
    const valuemap values = ngspicevalues(file, vectors);
    const std::map<std::size_t, matrices> measured = measure(flat, devices, values, file);
    const std::map<std::size_t, std::vector<vbicbranch>> vbicnetworks = measurevbic(flat, devices, values, file);
    std::vector<element> out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < flat.elements.size(); ++i) {
        if (next >= devices.size() || devices[next].index != i) {
            out.push_back(flat.elements[i]);
            continue;
        }
        const device& d = devices[next++];
        builder b{flat, flat.elements[i], out};
        switch (flat.elements[i].kind) {
        case 'd': diode(b, d, values); break;
        case 'q':
            if (d.vbic) vbic(b, d, values, vbicnetworks.at(next - 1));
            else bjt(b, d, values);
            break;
        case 'j': jfet(b, d, values); break;
        default:
            if (d.bsim) bsim(b, d, values, measured.at(next - 1));
            else mosfet(b, d, values);
            break;
        }
    }
    flat.elements = std::move(out);
}

}  // namespace spice
