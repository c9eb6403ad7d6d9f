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

#include "devices/spice_bsim.h"
#include "devices/spice_bsim_parasitics.h"
#include "devices/spice_devicebuilder.h"
#include "devices/spice_ngspice.h"
#include "devices/spice_vbic.h"

namespace spice {

namespace {

// Listing lines and .model lines are compared in lower case throughout. Runs of blanks give no
// empty words, and an empty text gives an empty vector.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(lower(text));
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

// The path ends in its dot, so a MOSFET m3 inside x1 (path "x1.") becomes m.x1.m3, while one at
// the top level keeps its bare name.
std::string ngspicename(const element& e) {
    return e.path.empty() ? e.name : std::string(1, e.kind) + "." + e.path + e.name;
}

// The model of each device and its type, from ngspice's listing of the deck.
std::vector<device> finddevices(const flatdeck& flat, const ngspicedeck& file) {
    // The result is in the order of flat.elements, with index rising; linearize walks both lists
    // in step and relies on that.
    std::vector<device> found;
    for (std::size_t i = 0; i < flat.elements.size(); ++i)
        if (std::string("dqmj").find(flat.elements[i].kind) != std::string::npos)
            found.push_back({i, ngspicename(flat.elements[i]), "", "", "", 1, {}, false, false});
    // A deck without devices returns here, before ngspice is asked for a listing.
    if (found.empty()) return found;
    std::map<std::string, std::vector<std::string>> lines;  // device or model name -> words
    std::map<std::string, std::string> models;               // model name -> its line
    // The whole listing is read before a device is matched, so a .model line may come after the
    // devices that use it. Of two lines with the same first word the later one counts.
    for (const std::string& line : ngspicelisting(file)) {
        const std::vector<std::string> w = words(line);
        // The test for three words is what lets w[2] be read as the type further down.
        if (w.size() >= 3 && w[0] == ".model") models[w[1]] = lower(line);
        else if (!w.empty()) lines[w[0]] = w;
    }
    for (device& d : found) {
        const element& e = flat.elements[d.index];
        auto line = lines.find(d.name);
        if (line == lines.end() || line->second.size() < e.nodes.size() + 2)
            refuse(e.from, e.shown + ": ngspice does not list it as a device with a model");
        // The model follows the nodes: in "m1 d g s b nch" there are 4 nodes and the model is word
        // 5. The size test just above guarantees that this word exists.
        d.model = line->second[e.nodes.size() + 1];
        d.line = line->second;
        auto model = models.find(d.model);
        if (model == models.end())  // a binned model: nch.1, nch.2 ... share their type and level
            model = std::find_if(models.begin(), models.end(),
                                 [&](const auto& m) { return m.first.compare(0, d.model.size() + 1, d.model + ".") == 0; });
        // For a binned model the search compares with the dot included, so nch finds nch.1 but not
        // nch2. The first bin in name order supplies the text, and d.model keeps the name without
        // a bin.
        if (model == models.end()) refuse(e.from, e.shown + ": there is no .model " + d.model + " for it");
        d.modeltext = model->second;
        const std::vector<std::string> w = words(model->second);
        // The parenthesis may touch the type: "nmos(level=1" gives nmos. Without one, find returns
        // npos and the whole word is kept.
        d.type = w[2].substr(0, w[2].find('('));
        // The range is tested before the cast, because converting a double that int cannot hold is
        // undefined. Anything outside 0 to 1000, and a NaN too, becomes -1, which checkdevice
        // refuses for MOSFETs and JFETs.
        const double level = modelnumber(d.modeltext, "level", 1);
        d.level = level >= 0 && level <= 1000 ? static_cast<int>(level) : -1;
        // These two flags steer the rest: which vectors are asked for, whether a harness measures
        // the device, and which function writes its parts.
        d.bsim = e.kind == 'm' && (d.level == 8 || d.level == 49 || d.level == 14 || d.level == 54);
        d.vbic = e.kind == 'q' && vbiclevel(d.level);
    }
    return found;
}

// The lists from here on must hold every parameter that the matching builder function reads
// through at(), which refuses a name ngspice was not asked for. A new p("...") or m("...") below
// needs its entry here.
const std::vector<std::string> diodeparams{"gd", "cd", "id", "vd", "area", "temp"};
const std::vector<std::string> diodemodel{"rs", "trs", "trs2", "tnom"};
const std::vector<std::string> bjtparams{"gm",    "gpi",  "gmu",  "go", "gx", "cqbe", "cqbc", "cqbx", "cqsub",
                                         "cexbc", "ic",   "ib",   "vbe", "vbc", "area", "m",   "temp"};
const std::vector<std::string> bjtmodel{"rc", "re", "trc1", "trc2", "tre1", "tre2", "tnom", "tf", "ptf"};
// What ngspice reports of a VBIC device: the first guesses of its network and the operating point.
const std::vector<std::string> vbicparams{"gm",   "go",   "gpi", "gmu", "gx", "cbe", "cbex", "cbc",
                                          "cbcx", "cbep", "cbcp", "ic", "ib", "vbe", "vbc", "area", "m"};
// Of these, rcx, rbx, re and rs are only tested for being nonzero, to learn which series
// resistances exist; rbp is used as a number.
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
    // The cast matters because isalnum is undefined for a negative char, which a byte above 127
    // can be.
    for (char ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && !std::strchr("_.:-+#", ch)) return false;
    return !name.empty();
}

// Splits at the first "=" and wants a plain, nonempty word on each side: w=1e-06 passes, while
// "w=" and "a=b=c" do not, since "=" is itself no plain character.
bool plainassignment(const std::string& word) {
    const std::size_t eq = word.find('=');
    return eq != std::string::npos && plainname(word.substr(0, eq)) && plainname(word.substr(eq + 1));
}

// Runs for a device before vectorsof puts its names into vectors, and it narrows what the builder
// functions have to handle: the types, levels and node counts they do not expect are refused here,
// with the element's own line named.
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
    // Words 1 up to the node count are the terminals as ngspice lists them; vectorsof wraps them
    // in v(...).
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
        // Besides giving the user a reason, this keeps a BJT at four nodes or fewer, which the
        // four-entry loops and arrays of the VBIC code depend on.
        if (e.nodes.size() > 4)
            refuseit(d.vbic ? "its fifth node is the thermal node of VBIC's self-heating, which quelorn-spice does not linearize"
                            : "a BJT of level " + std::to_string(d.level) + " has no fifth node");
        // Giving rco is enough to be refused, whatever its value, because modelgives tests for its
        // presence.
        if (!d.vbic && modelgives(d.modeltext, "rco"))
            refuseit("the quasi-saturation model (rco) of " + d.model + " is not linearized by quelorn-spice");
    }
    if (e.kind == 'm') {
        if (d.type != "nmos" && d.type != "pmos") refuseit("its model " + d.model + " is of type " + d.type + ", not nmos or pmos");
        if ((d.level < 1 || d.level > 3) && !d.bsim)
            refuseit("quelorn-spice linearizes the MOSFET models of levels 1, 2, 3 (Shichman-Hodges, Grove-Frohman, "
                     "empirical) and 8, 49, 14, 54 (BSIM3, BSIM4), not level " + std::to_string(d.level));
        // An empty cause means that bsimoutofreach has no objection; it is asked about BSIM
        // devices only.
        const std::string cause = d.bsim ? bsimoutofreach(cardof(d)) : "";
        if (!cause.empty()) refuseit(cause + ": quelorn-spice does not linearize it");
    }
    if (e.kind == 'j') {
        if (d.type != "njf" && d.type != "pjf") refuseit("its model " + d.model + " is of type " + d.type + ", not njf or pjf");
        if (d.level != 1) refuseit("quelorn-spice linearizes the JFET of level 1, not level " + std::to_string(d.level));
    }
}

// Lists what to ask ngspice for one device: its own parameters under d.name and its model's under
// d.model. Devices that share a model repeat the model's vectors.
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
            // Ground is not asked for; measurevbic skips the same nodes when it fills in the bias.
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
        // Levels 14 and 54 are the BSIM4 ones; levels 8 and 49 go without these vectors.
        if (d.level == 14 || d.level == 54) add(d.name, bsim4params);
        // An empty entry marks a terminal whose voltage ngspice is not asked for.
        for (const std::string& voltage : terminalvoltages(d))
            if (!voltage.empty()) v.push_back(voltage);
        break;
    }
    return v;
}

// Series conductance as the model's temperature sets it: area/(r(1 + t1 dt + t2 dt^2)).
double seriesconductance(double r, double t1, double t2, double dt, double scale) {
    // A result of 0 means that there is no resistor, and callers then make no inner node.
    // Otherwise r = 10, t1 = 0.001, t2 = 0, dt = 100 and scale = 2 give 2 / (10 * 1.1), about
    // 0.182 S.
    if (r == 0.0) return 0.0;
    return scale / (r * (1.0 + t1 * dt + t2 * dt * dt));
}

void diode(builder& b, const device& d, const valuemap& v) {
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    const auto m = [&](const char* name) { return at(v, d.model, name); };
    const std::string a = b.dev.nodes[0], k = b.dev.nodes[1];
    // The area reported holds the multiplier.
    const double gs = seriesconductance(m("rs"), m("trs"), m("trs2"), p("temp") - m("tnom"), 1.0) * at(v, d.name, "area");
    // Without a series resistance the inner anode is the anode itself. The inner node is made only
    // when needed, since b.inner also records its name in flat.nodenames.
    const std::string ai = gs != 0.0 ? b.inner("a") : a;
    // A part of kind r takes ohms, hence the inversion. The 0 for a missing resistor matters: part
    // refuses a value that is not finite before it drops a zero one, so 1/0 would refuse the whole
    // device.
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
    // With gd = 0.01 in the model, area = 2 and m = 3 the drain conductance is 0.06 S, written
    // below as a resistor of about 16.7 ohms.
    const double scale = p("area") * p("m"), gd = m("gd") * scale, gs = m("gs") * scale;
    const std::string di = gd != 0.0 ? b.inner("d") : dr;
    const std::string si = gs != 0.0 ? b.inner("s") : s;
    b.part("r", "rd", {dr, di}, gd != 0.0 ? 1.0 / gd : 0.0);
    b.part("r", "rs", {s, si}, gs != 0.0 ? 1.0 / gs : 0.0);
    // The first two nodes carry the current and the last two control it: gm * v(g, si) flows from
    // di to si.
    b.part("gm", "gm", {di, si, g, si}, p("gm"));
    b.part("g", "gds", {di, si}, p("gds"));
    b.part("g", "ggs", {g, si}, p("ggs"));
    b.part("g", "ggd", {g, di}, p("ggd"));
    b.part("c", "cgs", {g, si}, p("qgs"));
    b.part("c", "cgd", {g, di}, p("qgd"));
    b.flat.comments.push_back(e.shown + " op: id = " + brief(p("id")) + " vgs = " + brief(p("vgs")) + " vgd = " +
                              brief(p("vgd")));
}

// Zero counts as not forward biased. For example vbe = 0.65 with vbc = -4.35 is forward-active,
// and with vbc = 0.6 saturation. The word goes only into the operating point comment; no part
// depends on it.
std::string bjtregion(double vbe, double vbc) {
    if (vbe > 0 && vbc <= 0) return "forward-active";
    if (vbe > 0) return "saturation";
    return vbc > 0 ? "reverse-active" : "cutoff";
}

void bjt(builder& b, const device& d, const valuemap& v) {
    const element& e = b.dev;
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    const auto m = [&](const char* name) { return at(v, d.model, name); };
    // Both must be nonzero, because the phase comes from the product of ptf and tf; a model that
    // gives ptf but no tf passes.
    if (m("ptf") != 0.0 && m("tf") != 0.0)
        refuse(e.from, e.shown + ": the excess phase (ptf) of " + d.model +
                           " makes gm depend on frequency, which no element of quelorn expresses");
    // A BJT written with three nodes has its substrate at ground.
    const std::string c = e.nodes[0], base = e.nodes[1], em = e.nodes[2], sub = e.nodes.size() > 3 ? e.nodes[3] : "0";
    // Here the multiplier is a separate factor, unlike the diode, whose reported area already
    // holds it.
    const double dt = p("temp") - m("tnom"), scale = p("area") * p("m");
    const double gc = seriesconductance(m("rc"), m("trc1"), m("trc2"), dt, scale);
    const double ge = seriesconductance(m("re"), m("tre1"), m("tre2"), dt, scale);
    const std::string ci = gc != 0.0 ? b.inner("c") : c;
    // The base resistance varies with bias, so its conductance gx is taken from the operating
    // point and not computed from the model as gc and ge are.
    const std::string bi = p("gx") != 0.0 ? b.inner("b") : base;
    const std::string ei = ge != 0.0 ? b.inner("e") : em;
    // A lateral device (a pnp unless the model says subs=1) has its substrate capacitance at the base.
    const double subs = modelnumber(d.modeltext, "subs", d.type == "npn" ? 1 : -1);
    // The substrate capacitance goes to the inner node, behind the series resistance where there
    // is one.
    const std::string subcon = subs < 0 ? bi : ci;
    b.part("r", "rc", {c, ci}, gc != 0.0 ? 1.0 / gc : 0.0);
    b.part("r", "re", {em, ei}, ge != 0.0 ? 1.0 / ge : 0.0);
    b.part("g", "gx", {base, bi}, p("gx"));
    b.part("gm", "gm", {ci, ei, bi, ei}, p("gm"));
    b.part("g", "gpi", {bi, ei}, p("gpi"));
    // Controlled by the voltage across its own two nodes, this transconductance acts as a plain
    // conductance between bi and ci.
    b.part("gm", "gmu", {bi, ci, bi, ci}, p("gmu"));  // a word that begins with gm is a transconductance for quelorn
    b.part("g", "go", {ci, ei}, p("go"));
    b.part("c", "cpi", {bi, ei}, p("cqbe"));
    b.part("c", "cmu", {bi, ci}, p("cqbc"));
    // This share of the base-collector capacitance starts at the outer base, ahead of gx. Without
    // an inner base it lies in parallel with cmu.
    b.part("c", "cbx", {base, ci}, p("cqbx"));
    if (subcon != sub) b.part("c", "csub", {subcon, sub}, p("cqsub"));
    // The base-emitter charge also follows the base-collector voltage: a current jw*cexbc*v(bi,
    // ci) leaves bi and enters ei, which no capacitor between two of these nodes can give.
    b.transcapacitance("cexbc", bi, ei, ci, p("cexbc"));
    b.flat.comments.push_back(e.shown + " op: ic = " + brief(p("ic")) + " ib = " + brief(p("ib")) + " vbe = " +
                              brief(p("vbe")) + " vbc = " + brief(p("vbc")) + " region " +
                              bjtregion(p("vbe"), p("vbc")));
}

// The network measured of a VBIC device, its inner nodes made as its branches reach them.
void vbic(builder& b, const device& d, const valuemap& v, const std::vector<vbicbranch>& network) {
    const element& e = b.dev;
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    // Entries 0 to 3 are the terminals and are filled first. The others stay empty until a branch
    // uses them.
    std::string node[vbicnodes];
    for (int t = 0; t < 4; ++t) node[t] = t < static_cast<int>(e.nodes.size()) ? e.nodes[t] : "0";
    // Makes an inner node at its first use and returns the same name afterwards, so each is
    // recorded once and unused ones do not appear in flat.nodenames.
    const auto name = [&](int n) -> const std::string& {
        if (node[n].empty()) node[n] = b.inner(vbictag(n));
        return node[n];
    };
    for (const vbicbranch& r : network) {
        const std::string prefix = r.prefix;
        // A branch carries current from x to y under the control of v(a, b). When a, b are x, y it
        // is an ordinary two-terminal part; a capacitance controlled from elsewhere needs the
        // nullor construction.
        if (r.capacitive && (r.a != r.x || r.b != r.y)) {
            b.transcapacitance(r.param, name(r.x), name(r.y), name(r.a), name(r.b), r.value);
        } else if (r.a != r.x || r.b != r.y || prefix == "gm") {
            // A branch of kind gm comes here even when its own voltage controls it, because it is
            // written with four nodes.
            b.part("gm", r.param, {name(r.x), name(r.y), name(r.a), name(r.b)}, r.value);
        } else {
            // The network holds conductances, while a resistor part takes ohms.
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
    // rd and rs are used as resistances in ohms here, not as conductances like the JFET's gd and
    // gs, so they reach part without inversion.
    const std::string di = p("rd") != 0.0 ? b.inner("d") : dr;
    const std::string si = p("rs") != 0.0 ? b.inner("s") : s;
    // ngspice's vds is of the device's own polarity; below 0 it runs with drain and source swapped.
    const bool reverse = p("vds") < 0.0;
    // The controlled currents run from the terminal acting as drain to the one acting as source,
    // and the latter is also the reference of the control. With vds = -2, gm * v(g, di) flows from
    // si to di. The conductances and capacitances below keep their own nodes.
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
    // In reverse the gate voltage is counted from the terminal acting as source: vgs = 1 and vds =
    // -2 become 3 and 2. With von = 0.7 and vdsat = 2.3 that is triode. Only the region uses
    // these; the comment shows the voltages as ngspice reported them.
    const double vgs = reverse ? p("vgs") - p("vds") : p("vgs"), vds = reverse ? -p("vds") : p("vds");
    const std::string region = vgs < p("von") ? "cutoff" : vds < p("vdsat") ? "triode" : "saturation";
    b.flat.comments.push_back(e.shown + " op: id = " + brief(p("id")) + " vgs = " + brief(p("vgs")) + " vds = " +
                              brief(p("vds")) + " region " + region + (reverse ? " (drain and source swapped)" : ""));
}

// The VBIC devices measured in one run of ngspice, each on a copy of its own.
std::map<std::size_t, std::vector<vbicbranch>> measurevbic(const flatdeck& flat, const std::vector<device>& devices,
                                                           const valuemap& values, const ngspicedeck& file) {
    std::vector<vbiccopy> copies;
    // Entry i says which device copy i stands for. The result is keyed by that position in
    // devices, not by the index in flat.elements, and linearize looks it up the same way.
    std::vector<std::size_t> which;
    for (std::size_t n = 0; n < devices.size(); ++n) {
        const device& d = devices[n];
        if (!d.vbic) continue;
        const element& e = flat.elements[d.index];
        // The words handed over start at the model: of "q1 c b e qmod area=2" the copy gets qmod
        // and area=2.
        vbiccopy c{d.name, {d.line.begin() + static_cast<long>(e.nodes.size()) + 1, d.line.end()}, {0, 0, 0, 0}, {}, false, 0.0, {}, {}};
        // Each ungrounded terminal is given the voltage found in the main run, so that the copy is
        // measured at the device's own operating point.
        for (std::size_t t = 0; t < e.nodes.size(); ++t)
            if (d.line[t + 1] != "0") {
                const auto it = values.find("v(" + d.line[t + 1] + ")");
                if (it == values.end()) refuse(e.from, "ngspice reported no voltage of the node " + d.line[t + 1]);
                c.bias[t] = it->second;
            }
        // The order is that of the terminals: collector, base, emitter, substrate.
        const char* const series[4] = {"rcx", "rbx", "re", "rs"};
        for (int s = 0; s < 4; ++s) c.series[s] = at(values, d.model, series[s]) != 0.0;
        const double rbp = at(values, d.model, "rbp");
        // A conductance scaled to the whole device: rbp = 100 with area = 2 and m = 1 gives 0.02
        // S. An rbp of 0 gives 0 and no division.
        c.rbp = rbp > 0.0 ? at(values, d.name, "area") * at(values, d.name, "m") / rbp : 0.0;
        for (const char* param : {"gm", "go", "gpi", "gmu", "gx", "cbe", "cbex", "cbc", "cbcx", "cbep", "cbcp"})
            c.reported[param] = at(values, d.name, param);
        for (const char* param : vbicmodelparams) c.model[param] = at(values, d.model, param);
        // One nonzero current or charge parameter is enough for the parasitic transistor to count
        // as present.
        c.parasitic = std::any_of(vbicparasitic.begin(), vbicparasitic.end(),
                                  [&](const std::string& p) { return at(values, d.model, p) != 0.0; });
        copies.push_back(c);
        which.push_back(n);
    }
    std::map<std::size_t, std::vector<vbicbranch>> result;
    // Without a VBIC device there is no second run of ngspice.
    if (copies.empty()) return result;
    const vbicharness h = vbicmeasurement(copies);
    const valuemap y = ngspicerun(file, h.lines, h.commands, h.names);
    // result[which[i]] creates the entry that vbicidentify fills. A device for which it finds no
    // network is refused and not approximated.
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

}  // namespace

// Tells how many words after the name are nodes, which for a BJT can only be seen from where a
// known model name stands. The names in models have to be lower case, as only the card's word is
// lowered.
std::size_t devicenodes(const card& c, const std::vector<std::string>& models) {
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(c.words[0][0])));
    std::size_t nodes = kind == 'd' ? 2 : kind == 'j' ? 3 : kind == 'm' ? 4 : 3;
    const auto known = [&](const std::string& word) {
        const std::string model = lower(word);
        return std::any_of(models.begin(), models.end(), [&](const std::string& m) {
            return m == model || m.compare(0, model.size() + 1, model + ".") == 0;  // binned: nch.1, nch.2 ...
        });
    };
    // In "q1 c b e s qmod" word 4 is no model, so it is the substrate and there are 4 nodes. In
    // "q1 c b e qmod 2" it is one, so 2 is a parameter and there are 3.
    if (kind == 'q' && c.words.size() > 5 &&
        std::find(models.begin(), models.end(), lower(c.words[4])) == models.end())
        nodes = 4;
    // VBIC's thermal node comes fifth, before the model.
    if (kind == 'q' && nodes == 4 && c.words.size() > 6 && !known(c.words[5]) && known(c.words[6])) nodes = 5;
    // Has to come before the model is looked up, since it guarantees that words[nodes + 1] exists:
    // a MOSFET with its 4 nodes needs 6 words.
    if (c.words.size() < nodes + 2)
        refuse(c.from, c.words[0] + " needs " + std::to_string(nodes) + " nodes and the name of its model");
    if (!known(c.words[nodes + 1])) refuse(c.from, c.words[0] + ": no .model " + c.words[nodes + 1] + " is defined (.model or .include)");
    return nodes;
}

// Replaces each device of flat by its small-signal parts. The order is fixed: the devices are
// found and checked, one run gives their operating point values, the harness measurements start
// from those values, and only then are parts written.
void linearize(flatdeck& flat, const ngspicedeck& file) {
    const std::vector<device> devices = finddevices(flat, file);
    if (devices.empty()) return;
    std::vector<std::string> vectors;
    for (const device& d : devices) {
        checkdevice(flat, d);
        for (const std::string& v : vectorsof(flat, d)) vectors.push_back(v);
    }
    const valuemap values = ngspicevalues(file, vectors);
    const std::map<std::size_t, matrices> measured = measurebsim(flat, devices, values, file);
    const std::map<std::size_t, std::vector<vbicbranch>> vbicnetworks = measurevbic(flat, devices, values, file);
    // Parts are gathered apart from flat.elements, because device.index and the builder's dev both
    // refer into that vector, which must not change until the loop ends.
    std::vector<element> out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < flat.elements.size(); ++i) {
        // Anything but the next device is copied unchanged, so the parts of a device stand where
        // the device stood.
        if (next >= devices.size() || devices[next].index != i) {
            out.push_back(flat.elements[i]);
            continue;
        }
        // next is already advanced when the measured networks are looked up, so next - 1 is this
        // device's position: 0 for the first one.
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
    // The builders have by now added their inner nodes and comments to flat directly; only the
    // elements are replaced here.
    flat.elements = std::move(out);
}

}  // namespace spice
