// Flattening: every subcircuit instance replaced by its elements, with
// instance-qualified names and nodes and every value a number; linear B
// sources become controlled sources, a K of several inductors one K a pair.
#include "flattening/spice_flatten.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "reading/spice_deck.h"
#include "devices/spice_devices.h"
#include "expressions/spice_poly.h"
#include "expressions/spice_values.h"
#include "flattening/spice_commas.h"
#include "flattening/spice_resistor.h"

namespace spice {

namespace {

// Far beyond any real design; stops a subcircuit that instantiates itself.
constexpr int maxnesting = 50;
constexpr std::size_t maxcoupled = 8;
// As many lines as a deck may have, written out flat, as many elements, and
// as many bytes as it may hold: subcircuits that instantiate each other twice
// at each of 30 levels, or long names nested deep, are refused before they
// fill the memory or take hours.
#ifdef QUELORN_SPICE_FLAT_CAP
constexpr std::size_t maxflat = QUELORN_SPICE_FLAT_CAP;
constexpr std::size_t maxflatbytes = maxflat * 32;
#else
constexpr std::size_t maxflat = 4000000;
constexpr std::size_t maxflatbytes = std::size_t{128} << 20;
#endif

const char* const sourcefunctions[] = {"sin", "sine", "pulse", "exp", "pwl", "sffm", "am", "trnoise", "trrandom"};

struct context {
    const deck& d;
    flatdeck& out;
    std::set<std::string> seen;  // flat node names already in out.nodenames
    double temp, tnom;           // circuit and nominal temperature, C
    double scale;                // .options scale=, on a resistor's l= and w= as ngspice takes them
    std::set<std::string> steppednames;
    std::size_t namebytes = 0;  // shown names and remarks of the elements in out so far
    std::size_t modelbytes = 0;  // the resistor models read so far, once for each resistor of one
};

struct instance {
    const subcircuit* def;
    std::string path, shownpath;              // "x1.", "X1."
    std::map<std::string, std::string> ports;  // local port name -> flat name
    parameters params;
};

// The flat name of a node word, and in shown the name as the deck writes it
// (SPICE is case-blind, the schematic is not): GND, X1.Mid.
std::string flatnode(const instance& in, const context& cx, const std::string& word, std::string& shown) {
    const std::string local = lower(word);
    if (isground(local)) {
        shown = word;
        return "0";
    }
    auto port = in.ports.find(local);
    if (port != in.ports.end()) {
        shown = port->second;
        return port->second;
    }
    if (std::find(cx.d.globals.begin(), cx.d.globals.end(), local) != cx.d.globals.end()) {
        shown = word;
        return local;
    }
    shown = in.shownpath + word;
    return in.path + local;
}

void addnodes(const instance& in, context& cx, const card& c, std::size_t count, element& e) {
    if (c.words.size() < 1 + count)
        refuse(c.from, c.words[0] + " needs " + std::to_string(count) + " nodes");
    for (std::size_t i = 1; i <= count; ++i) {
        std::string shown;
        const std::string node = flatnode(in, cx, c.words[i], shown);
        e.nodes.push_back(node);
        if (cx.seen.insert(node).second) cx.out.nodenames.push_back({node, shown});
    }
}

// The forms of E, F, G and H that are no linear controlled source, named by
// the word after the output nodes: poly(2), value={...}, laplace, table ...
void refusenonlinear(const card& c) {
    for (std::size_t i = 3; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        const std::string key = word.substr(0, word.find_first_of("=({"));
        for (const char* form : {"poly", "value", "vol", "cur", "table", "laplace", "freq"})
            if (key == form)
                refuse(c.from, c.words[0] + " is a nonlinear or behavioural source (" + form +
                                   "); quelorn-spice converts linear controlled sources only");
    }
}

// The words after the nodes of R, L and C: the value (positional or r= c= l=),
// temperature coefficients and temperatures, the multiplier m and scale, and
// the parasitics LTspice writes (Rser=, Rpar=, Cpar= of L; Rser=, Lser= of C).
struct passive {
    std::string value;
    double tc1 = 0.0, tc2 = 0.0, temp = 0.0, dtemp = 0.0, m = 1.0, scale = 1.0;
    bool hastemp = false, hastc = false, noisy = true;
    bool tc1given = false, tc2given = false;
    // A resistor's: ngspice's AC resistance (ac=), its model, length and width, tce.
    std::string acvalue;
    const card* model = nullptr;
    double length = 0.0, width = 0.0, tce = 0.0;
    bool lengthgiven = false, widthgiven = false, tcegiven = false;
    std::vector<std::pair<std::string, std::string>> parasitics;  // rser, lser, rpar, cpar: the value as written
};

// What a part database writes for a bill of materials: ratings, tolerance,
// maker and part number. An AC analysis does not see them.
bool isratingword(char kind, const std::string& key) {
    for (const char* word : {"tol", "pwr", "mfg", "pn", "type"})
        if (key == word) return true;
    return (kind == 'c' && (key == "v" || key == "irms")) || (kind == 'l' && key == "ipk");
}

bool isparasitic(char kind, const std::string& key) {
    return (kind == 'l' && (key == "rser" || key == "rpar" || key == "cpar")) ||
           (kind == 'c' && (key == "rser" || key == "lser"));
}

double keyvalue(const card& c, const std::string& text, const parameters& params) {
    return readvalue(text, params, c.from, c.words[0]);
}

// tc=a,b; also tc=a, b with a blank after the comma.
void readtc(const card& c, std::size_t& i, const parameters& params, passive& p) {
    std::string text = c.words[i].substr(c.words[i].find('=') + 1);
    if (!text.empty() && text.back() == ',' && i + 1 < c.words.size()) text += c.words[++i];
    const std::size_t comma = text.find(',');
    p.tc1 = keyvalue(c, text.substr(0, comma), params);
    if (comma != std::string::npos) p.tc2 = keyvalue(c, text.substr(comma + 1), params);
    p.hastc = p.tc1given = true;
    p.tc2given = p.tc2given || comma != std::string::npos;
}

// The words of a resistor that only ngspice's resistor has; false for another word.
bool readresistorword(const card& c, const std::string& key, const std::string& text, const parameters& params,
                      passive& p) {
    if (key == "ac") {
        if (text.empty()) keyvalue(c, text, params);  // refuses it as a value missing
        p.acvalue = text;
    } else if (key == "l" || key == "w") {
        (key == "l" ? p.length : p.width) = keyvalue(c, text, params);
        (key == "l" ? p.lengthgiven : p.widthgiven) = true;
    } else if (key == "tce") {
        p.tce = keyvalue(c, text, params);
        p.tcegiven = p.hastc = true;
    } else {
        return false;
    }
    return true;
}

passive readpassive(const card& c, char kind, const parameters& params, const subcircuit* scope) {
    passive p;
    for (std::size_t i = 3; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        const std::size_t eq = word.find('=');
        const std::string key = word.substr(0, eq), text = c.words[i].substr(eq == std::string::npos ? 0 : eq + 1);
        const card* model = kind == 'r' && eq == std::string::npos && !p.model ? findresistormodel(scope, word) : nullptr;
        if (model) {
            p.model = model;
        } else if (eq == std::string::npos && p.value.empty()) {
            p.value = c.words[i];
        } else if (kind == 'r' && word == "noiseless") {
            // LTspice's resistor without noise: the same resistor in an AC analysis.
        } else if (eq == std::string::npos) {
            refuse(c.from, c.words[0] + ": the word " + c.words[i] + " is not supported here: remove it");
        } else if (key.size() == 1 && key[0] == kind && p.value.empty()) {
            p.value = text;
        } else if (key == "tc") {
            readtc(c, i, params, p);
        } else if (key == "tc1" || key == "tc2") {
            (key == "tc1" ? p.tc1 : p.tc2) = keyvalue(c, text, params);
            (key == "tc1" ? p.tc1given : p.tc2given) = true;
            p.hastc = true;
        } else if (kind == 'r' && readresistorword(c, key, text, params, p)) {
        } else if (key == "temp") {
            p.temp = keyvalue(c, text, params);
            p.hastemp = true;
        } else if (key == "dtemp") {
            p.dtemp = keyvalue(c, text, params);
        } else if (key == "m" || key == "scale") {
            (key == "m" ? p.m : p.scale) = keyvalue(c, text, params);
            if ((key == "m" ? p.m : p.scale) <= 0.0) refuse(c.from, c.words[0] + ": " + key + " must be positive");
        } else if (key == "noisy") {
            p.noisy = keyvalue(c, text, params) != 0.0;
        } else if (isparasitic(kind, key)) {
            p.parasitics.push_back({key, text});
        } else if (key != "ic" && !isratingword(kind, key)) {
            refuse(c.from, c.words[0] + ": the word " + c.words[i] + " is not supported here: remove it");
        }
    }
    if (p.value.empty() && !p.model) refuse(c.from, c.words[0] + " needs a value");
    return p;
}

// What a resistor's model adds to the words of its line: the temperature
// coefficients the line leaves out, the nominal temperature and the flicker
// noise; and its resistance where the line gives no value.
double applymodel(context& cx, const card& c, const parameters& params, passive& p, element& e, double& tnom) {
    // Read again for every resistor, since its values may use the instance's
    // parameters: bounded as the expanded lines are.
    cx.modelbytes += p.model->text.size();
    if (cx.modelbytes > maxflatbytes)
        refuse(c.from, c.words[0] + ": the resistor models read for the resistors of the circuit expanded take more than " +
                           std::to_string(maxflatbytes >> 20) + " MB, which is past what quelorn-spice converts");
    const resistormodel m = readresistormodel(*p.model, params);
    if (!p.tc1given) p.tc1 = m.tc1;
    if (!p.tc2given) p.tc2 = m.tc2;
    if (!p.tcegiven && m.tcegiven) p.tce = m.tce, p.tcegiven = true;
    p.hastc = p.hastc || m.tc1given || m.tc2given || m.tcegiven;
    tnom = m.tnomgiven ? m.tnom : cx.tnom;
    const double l = p.lengthgiven ? p.length * cx.scale : m.defl, w = p.widthgiven ? p.width * cx.scale : m.defw;
    e.flicker = {m.kf, m.af, m.ef, noisearea(m, l, w, p.lengthgiven || p.widthgiven), p.m};
    return p.value.empty() ? modelresistance(m, l, w, c) : 0.0;
}

// As ngspice does: value (1 + tc1 dT + tc2 dT^2), or value 1.01^(tce dT),
// with dT from the nominal temperature; the multiplier m puts m elements in
// parallel, scale multiplies. A resistor's ac= is the resistance of the AC
// analysis, its value the DC one; its model may give the value.
passive passivevalue(context& cx, const instance& in, const card& c, char kind, element& e) {
    const parameters& params = in.params;
    passive p = readpassive(c, kind, params, in.def);
    bool stepped = false;
    double tnom = cx.tnom;
    const double frommodel = p.model ? applymodel(cx, c, params, p, e, tnom) : 0.0;
    const double written = p.value.empty() ? frommodel : readvalue(p.value, params, c.from, c.words[0], &stepped);
    const double dt = (p.hastemp ? p.temp : cx.temp + p.dtemp) - tnom;
    const double factor = p.tcegiven ? std::pow(1.01, p.tce * dt) : 1.0 + p.tc1 * dt + p.tc2 * dt * dt;
    const double parallel = kind == 'c' ? p.m : 1.0 / p.m;
    e.value = written * factor * p.scale * parallel;
    if (!p.acvalue.empty()) {
        e.dcvalue = e.value;
        bool acstepped = false;
        e.value = readvalue(p.acvalue, params, c.from, c.words[0], &acstepped) * factor * p.scale * parallel;
        stepped = stepped || acstepped;
    }
    // tce, or factors far out, can take the value past a double.
    if (!std::isfinite(e.value) || !std::isfinite(e.dcvalue))
        refuse(c.from, c.words[0] + ": its value at its temperature, " + shortnumber(e.value) + ", is no finite number");
    e.stepped = stepped || (p.hastc && cx.steppednames.count("temp"));
    e.noisy = p.noisy;
    e.dtemp = p.dtemp;
    e.tempgiven = p.hastemp;
    e.tcgiven = p.hastc;
    std::vector<std::string> how;
    if (!p.acvalue.empty()) how.push_back("ac=" + p.acvalue);
    else if (p.value.empty()) how.push_back("the model " + p.model->words[1]);
    else if (!isplainnumber(p.value)) how.push_back(p.value);
    if (p.hastc && dt != 0.0) how.push_back("temperature coefficients at " + shortnumber(dt + tnom) + " C");
    if (p.m != 1.0) how.push_back("m=" + shortnumber(p.m));
    if (p.scale != 1.0) how.push_back("scale=" + shortnumber(p.scale));
    if (how.empty()) return p;
    e.remark = ", " + shortnumber(e.value) + " from ";
    for (std::size_t k = 0; k < how.size(); ++k) e.remark += (k ? ", " : "") + how[k];
    return p;
}

// LTspice's model of a real part: Rser (and Lser of a C) in series with the
// element (also a V's Rser), Rpar and Cpar of an L across the whole; m parts
// in parallel.
// A series value of 0 is no element, nor a Cpar of 0; the series ones take
// new nodes.
std::vector<element> parasitics(const instance& in, context& cx, const card& c, const passive& p, element& e) {
    std::vector<element> series, across;
    for (const auto& [key, text] : p.parasitics) {
        element x = e;
        x.kind = key[0];
        x.name = key + "#" + e.name;
        x.shown += "#" + key;
        x.stepped = false;
        const double written = readvalue(text, in.params, c.from, c.words[0], &x.stepped);
        const bool inseries = key == "rser" || key == "lser";
        if ((inseries || key == "cpar") && written == 0.0 && !x.stepped) continue;
        if (key == "rpar" && written == 0.0 && !x.stepped)
            refuse(c.from, c.words[0] + ": Rpar=0 would short it: remove the word, or give the resistance");
        x.value = x.kind == 'c' ? written * p.m : written / p.m;
        x.remark = ", " + shortnumber(x.value) + " from " + key + "=" + text;
        (inseries ? series : across).push_back(x);
    }
    std::vector<std::string> points{e.nodes[0]};
    for (std::size_t k = 0; k < series.size(); ++k) {
        // A blank cannot be in a node name of the deck: these names are new.
        const std::string node = in.path + e.name + " " + std::to_string(k + 1);
        points.push_back(node);
        if (cx.seen.insert(node).second) cx.out.nodenames.push_back({node, e.shown + "#" + std::to_string(k + 1)});
    }
    points.push_back(e.nodes[1]);
    e.nodes = {points[0], points[1]};
    for (std::size_t k = 0; k < series.size(); ++k) series[k].nodes = {points[k + 1], points[k + 2]};
    series.insert(series.end(), across.begin(), across.end());
    return series;
}

// Words past the gain of E, F, G, H: initial conditions and temperature
// coefficients, which ngspice does not apply to them; anything else is refused.
void checkextras(const card& c, std::size_t from) {
    for (std::size_t i = from; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        const std::string key = word.substr(0, word.find('='));
        if (word.find('=') != std::string::npos && (key == "ic" || key == "tc" || key == "tc1" || key == "tc2"))
            continue;
        refuse(c.from, c.words[0] + ": the word " + c.words[i] + " is not supported here: remove it");
    }
}

std::size_t skipfunction(const card& c, std::size_t i) {
    for (; i < c.words.size(); ++i)
        if (c.words[i].find(')') != std::string::npos) return i;
    refuse(c.from, c.words[0] + ": a source function without its closing parenthesis");
}

bool isnumberword(const std::string& word, const parameters& params) {
    double v = 0.0;
    if (readnumber(word, v)) return true;
    if (!word.empty() && (word[0] == '{' || word[0] == '\'')) return true;
    bool stepped = false;
    return params.find(lower(word), stepped) != nullptr;
}

bool nextisnumber(const card& c, std::size_t i, const parameters& params) {
    return i + 1 < c.words.size() && isnumberword(c.words[i + 1], params);
}

// The magnitude with its phase after a comma: AC=0.5,0, AC 0.5,0, AC=0.5, 0.
bool acpair(const std::string& word, const parameters& params) {
    const std::size_t comma = topcomma(word);
    return comma != std::string::npos && isnumberword(word.substr(0, comma), params);
}

// AC [magnitude [phase]], AC=magnitude, ACMAG=magnitude, the magnitude and
// phase also as one word with a comma; only the magnitude matters.
void readac(const card& c, std::size_t& i, const parameters& params, bool magnitudeonly, element& e) {
    const std::string& what = c.words[0];
    const std::size_t eq = c.words[i].find('=');
    std::string magnitude;
    bool given = eq != std::string::npos;
    if (given) magnitude = c.words[i].substr(eq + 1);
    else if ((given = nextisnumber(c, i, params) || (i + 1 < c.words.size() && acpair(c.words[i + 1], params))))
        magnitude = c.words[++i];
    const std::size_t comma = topcomma(magnitude);
    if (comma != std::string::npos) {
        std::string phase = magnitude.substr(comma + 1);
        magnitude = magnitude.substr(0, comma);
        if (phase.empty() && i + 1 < c.words.size()) phase = c.words[++i];
        readvalue(phase, params, c.from, what);  // checked, not used
    } else if (!magnitudeonly && nextisnumber(c, i, params)) {
        readvalue(c.words[++i], params, c.from, what);
    }
    e.value = given ? readvalue(magnitude, params, c.from, what) : 1.0;
    e.ac = e.value != 0.0;
}

// V and I: DC, AC magnitude and phase, keyword forms, transient functions
// with or without parentheses; only the AC magnitude matters. LTspice's Rser=
// of a V is given back as written.
void readsource(const card& c, const parameters& params, element& e, std::string& rser) {
    const std::string what = c.words[0];
    bool positional = true;
    for (std::size_t i = 3; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        const std::size_t eq = word.find('=');
        const std::string head = word.substr(0, std::min(word.find('('), eq));
        const std::string text = eq == std::string::npos ? "" : c.words[i].substr(eq + 1);
        const bool function = std::find(std::begin(sourcefunctions), std::end(sourcefunctions), head) !=
                              std::end(sourcefunctions);
        if (word == "dc") {
            if (nextisnumber(c, i, params)) readvalue(c.words[++i], params, c.from, what);
        } else if (head == "dc" && eq != std::string::npos) {
            readvalue(text, params, c.from, what);
        } else if (word == "ac" || (eq != std::string::npos && (head == "ac" || head == "acmag"))) {
            readac(c, i, params, head == "acmag", e);
        } else if (head == "acphase" && eq != std::string::npos) {
            readvalue(text, params, c.from, what);
        } else if (head == "rser" && eq != std::string::npos && e.kind == 'v') {
            rser = text;
        } else if (function || head == "distof1" || head == "distof2") {
            if (word.find('(') != std::string::npos || (i + 1 < c.words.size() && c.words[i + 1][0] == '(')) {
                i = skipfunction(c, i);
            } else {
                while (nextisnumber(c, i, params)) ++i;
            }
            if (function && head != "trnoise" && head != "trrandom") e.waveform = true;
        } else if (positional && isnumberword(c.words[i], params)) {
            readvalue(c.words[i], params, c.from, what);  // the DC value: checked, not used
        } else {
            refuse(c.from, what + ": the word " + c.words[i] + " is not supported in a source");
        }
        positional = false;
    }
}

void readvaluepart(const card& c, std::size_t index, const parameters& params, element& e) {
    if (c.words.size() <= index) refuse(c.from, c.words[0] + " needs a value");
    e.value = readvalue(c.words[index], params, c.from, c.words[0], &e.stepped);
    if (!isplainnumber(c.words[index])) e.remark = ", " + shortnumber(e.value) + " from " + c.words[index];
}

void flattendef(instance in, context& cx, int depth);

const subcircuit* findsubckt(const subcircuit* scope, const std::string& name) {
    for (; scope; scope = scope->parent)
        for (const auto& child : scope->children)
            if (child->name == name) return child.get();
    return nullptr;
}

// One past the subcircuit name of an X line, where its parameters begin; 1 when it names none.
std::size_t instanceend(const card& c) {
    std::size_t last = c.words.size();
    while (last > 1 && (c.words[last - 1].find('=') != std::string::npos || lower(c.words[last - 1]) == "params:"))
        --last;
    return last;
}

void refusenesting(const card& c, const subcircuit* def) {
    refuse(c.from, "subcircuits nested more than " + std::to_string(maxnesting) + " deep: does " + def->name +
                       " instantiate itself?");
}

// What def makes with every instance in it expanded, counted from the
// definitions alone and each definition once, so that an expansion past the
// bounds of a deck is refused before it is made, naming the line where the
// count passes them: its lines (parameters and instances, which are read for
// every instance, too), and their bytes with the instance's path before the
// name of each element. Nesting too deep is refused as the expansion refuses it.
struct expansion {
    std::size_t lines = 0, elements = 0, bytes = 0;
};

expansion expanded(const subcircuit* def, int depth, std::map<const subcircuit*, expansion>& counted) {
    const auto known = counted.find(def);
    if (known != counted.end()) return known->second;
    // The top level's own lines are the deck as read, within the bounds of reading.
    const bool top = def->parent == nullptr;
    expansion total;
    if (!top)
        for (const auto* list : {&def->params, &def->defaults})
            for (const assignment& a : *list) {
                ++total.lines;
                total.bytes += a.name.size() + a.text.size();
            }
    for (const card& c : def->elements) {
        expansion line{1, 1, top ? 0 : c.text.size()};
        const std::size_t last = instanceend(c);
        const subcircuit* inner = std::tolower(static_cast<unsigned char>(c.words[0][0])) == 'x' && last >= 2
                                      ? findsubckt(def, lower(c.words[last - 1]))
                                      : nullptr;
        if (inner) {
            if (depth >= maxnesting) refusenesting(c, inner);
            const expansion below = expanded(inner, depth + 1, counted);
            line.lines += below.lines;
            line.elements = below.elements;
            line.bytes += below.bytes + below.elements * (c.words[0].size() + 1);
        }
        // Each count below is within its bound, a line's at most 1 MB: no sum here comes near overflowing.
        total.lines += line.lines;
        total.elements += line.elements;
        total.bytes += line.bytes;
        if (total.lines > maxflat || total.bytes > maxflatbytes)
            refuse(c.from, c.words[0] + ": the subcircuits expanded make more than " + std::to_string(maxflat) +
                               " lines or " + std::to_string(maxflatbytes >> 20) +
                               " MB: do they instantiate each other many times over?");
    }
    counted[def] = total;
    return total;
}

void instantiate(const instance& in, context& cx, const card& c, int depth) {
    const std::size_t last = instanceend(c);
    if (last < 2) refuse(c.from, c.words[0] + " needs the name of a subcircuit");
    const std::string name = lower(c.words[last - 1]);
    const subcircuit* def = findsubckt(in.def, name);
    if (!def) refuse(c.from, c.words[0] + ": no subcircuit " + c.words[last - 1] + " is defined (.subckt or .include)");
    if (last - 2 != def->ports.size())
        refuse(c.from, c.words[0] + " gives " + std::to_string(last - 2) + " nodes, subcircuit " + def->name +
                           " has " + std::to_string(def->ports.size()));
    if (depth >= maxnesting) refusenesting(c, def);
    instance inner;
    inner.def = def;
    inner.path = in.path + lower(c.words[0]) + ".";
    inner.shownpath = in.shownpath + c.words[0] + ".";
    for (std::size_t i = 0; i < def->ports.size(); ++i) {
        std::string shown;
        inner.ports[def->ports[i]] = flatnode(in, cx, c.words[i + 1], shown);
        if (cx.seen.insert(inner.ports[def->ports[i]]).second)
            cx.out.nodenames.push_back({inner.ports[def->ports[i]], shown});
    }
    // Defaults of the definition are read in the scope of the instance's caller,
    // and so are the values the instance gives.
    inner.params.parent = &in.params;
    inner.params.functions = in.params.functions;
    assign(def->defaults, inner.params);
    for (std::size_t i = last; i < c.words.size(); ++i) {
        if (lower(c.words[i]) == "params:") continue;
        const std::size_t eq = c.words[i].find('=');
        const std::string key = lower(c.words[i].substr(0, eq));
        bool stepped = false;
        inner.params.values[key] = readvalue(c.words[i].substr(eq + 1), in.params, c.from, c.words[0], &stepped);
        if (stepped) inner.params.stepped.insert(key);
        else inner.params.stepped.erase(key);  // a default of the definition may have been
    }
    flattendef(std::move(inner), cx, depth + 1);
}

// Adds e, made by c, to the flat deck: past what expanded counted, K lines of
// many inductors and B lines of many terms make several elements each, and
// each term of a B line names the whole line.
void add(context& cx, const card& c, element e) {
    cx.namebytes += e.shown.size() + e.remark.size();
    if (cx.out.elements.size() >= maxflat)
        refuse(c.from, c.words[0] + ": the circuit expanded has more than " + std::to_string(maxflat) +
                           " elements, which is past what quelorn-spice converts");
    if (cx.namebytes > maxflatbytes)
        refuse(c.from, c.words[0] + ": the names and values of the circuit expanded take more than " +
                           std::to_string(maxflatbytes >> 20) + " MB, which is past what quelorn-spice converts");
    cx.out.elements.push_back(std::move(e));
}

element elementof(const instance& in, const card& c, char kind) {
    element e;
    e.kind = kind;
    e.path = in.path;
    e.name = lower(c.words[0]);
    e.shown = in.shownpath + c.words[0];
    e.from = c.from;
    return e;
}

// K1 L1 L2 L3 0.9: every pair of the inductors coupled with the same factor.
void readcoupling(const instance& in, context& cx, const card& c) {
    if (c.words.size() < 4) refuse(c.from, c.words[0] + " needs the names of two inductors and a coupling factor");
    element k = elementof(in, c, 'k');
    readvaluepart(c, c.words.size() - 1, in.params, k);
    const std::size_t count = c.words.size() - 2;
    // Each pair is a two-port of quelorn's; its limits take a handful.
    if (count > maxcoupled)
        refuse(c.from, c.words[0] + " couples " + std::to_string(count) + " inductors; quelorn-spice takes at most " +
                           std::to_string(maxcoupled) + " in one K");
    for (std::size_t a = 1; a <= count; ++a)
        for (std::size_t b = a + 1; b <= count; ++b) {
            element e = k;
            e.refs = {lower(c.words[a]), lower(c.words[b])};
            if (count > 2) {
                e.name += ":" + e.refs[0] + ":" + e.refs[1];
                e.shown += "(" + c.words[a] + "," + c.words[b] + ")";
            }
            add(cx, c, e);
        }
}

// One term of a controlled source made of several: what it senses, its gain
// and that quantity as the line writes it.
struct term {
    signal sig;  // v: node words as written; i: a voltage source's name
    double value;
    std::string quantity;
};

// The flat name of a node word, noted among the deck's nodes.
std::string nodeof(const instance& in, context& cx, const std::string& word) {
    std::string shown;
    const std::string node = flatnode(in, cx, word, shown);
    if (cx.seen.insert(node).second) cx.out.nodenames.push_back({node, shown});
    return node;
}

// The terms of a source between base's two nodes: E and H sources in series
// for a voltage, G and F sources in parallel for a current, each sensing one
// signal; its mapping comment names its quantity in text, the line's source.
// A term of a POLY of degree two or more also names its polynomial.
void addterms(const instance& in, context& cx, const card& c, const element& base, bool voltage,
              const std::vector<term>& terms, const std::string& text, const std::shared_ptr<const polysource>& poly) {
    std::vector<std::string> points{base.nodes[0]};
    for (std::size_t k = 1; voltage && k < terms.size(); ++k) {
        // A blank cannot be in a node name of the deck: these names are new.
        const std::string node = in.path + base.name + " " + std::to_string(k);
        points.push_back(node);
        if (cx.seen.insert(node).second) cx.out.nodenames.push_back({node, base.shown + "#" + std::to_string(k)});
    }
    points.push_back(base.nodes[1]);
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const signal& sig = terms[k].sig;
        element e = base;
        e.kind = sig.kind == 'v' ? (voltage ? 'e' : 'g') : (voltage ? 'h' : 'f');
        if (terms.size() > 1) {
            e.name += "#" + std::to_string(k + 1);
            e.shown += "#" + std::to_string(k + 1);
        }
        if (voltage) e.nodes = {points[k], points[k + 1]};
        if (sig.kind == 'v') {
            e.nodes.push_back(nodeof(in, cx, sig.a));
            e.nodes.push_back(nodeof(in, cx, sig.b.empty() ? std::string("0") : sig.b));
        } else {
            e.refs = {sig.a};
        }
        e.value = terms[k].value;
        // Made per term as it is added, which bounds the bytes of all of them.
        e.remark = ", " + shortnumber(e.value) + " from " + terms[k].quantity + " in " + text;
        e.poly = poly;
        e.polyterm = k;
        add(cx, c, e);
    }
}

// A B source linear in node voltages and branch currents: V= becomes E and H
// sources in series, I= becomes G and F sources in parallel; a constant
// part is a DC value, which an AC analysis does not see.
void readbehavioural(const instance& in, context& cx, const card& c) {
    element base = elementof(in, c, 'b');
    addnodes(in, cx, c, 2, base);
    std::string text;
    for (std::size_t i = 3; i < c.words.size(); ++i) text += (i > 3 ? " " : "") + c.words[i];
    const std::string head = lower(text.substr(0, 2));
    if (head != "v=" && head != "i=") refuse(c.from, c.words[0] + " needs V=expression or I=expression");
    const bool voltage = head == "v=";
    bool stepped = false;
    const linearform f = evaluatelinear(text.substr(2), in.params, c.from, c.words[0], &stepped);
    base.stepped = stepped;
    std::vector<term> terms;
    for (const auto& t : f.terms)
        if (t.second != 0.0) {
            const signal& sig = t.first;
            terms.push_back({sig, t.second, std::string(1, sig.kind) + "(" + sig.a + (sig.b.empty() ? "" : "," + sig.b) + ")"});
        }
    if (terms.empty()) {
        base.kind = voltage ? 'v' : 'i';
        add(cx, c, base);
        return;
    }
    addterms(in, cx, c, base, voltage, terms, text, nullptr);
}

// E, F, G, H of the POLY form: one term per controlling quantity. Of degree
// one, the gains are the linear coefficients, and a term of gain 0 is
// none; of a higher degree, linearizepoly sets every gain at the operating
// point. The constant is a DC value, which an AC analysis does not see.
void readpolysource(const instance& in, context& cx, const card& c, char kind) {
    element base = elementof(in, c, kind);
    addnodes(in, cx, c, 2, base);
    const polyline p = readpoly(c, in.params);
    base.stepped = p.stepped;
    const bool voltage = kind == 'e' || kind == 'h', sensed = kind == 'f' || kind == 'h';
    const bool linear = islinear(p.coefficients, p.dimensions);
    auto poly = std::make_shared<polysource>();
    poly->coefficients = p.coefficients;
    poly->text = p.text;
    poly->shown = base.shown;
    std::vector<term> terms;
    for (std::size_t k = 0; k < p.dimensions; ++k) {
        signal sig;
        sig.kind = sensed ? 'i' : 'v';
        sig.a = p.controls[sensed ? k : 2 * k];
        if (!sensed) sig.b = p.controls[2 * k + 1];
        // Of a higher degree this gain stands until linearizepoly sets it.
        const double value = k + 1 < p.coefficients.size() ? p.coefficients[k + 1] : 0.0;
        if (linear && value == 0.0) continue;
        terms.push_back({sig, value, sensed ? "i(" + sig.a + ")" : "v(" + sig.a + "," + sig.b + ")"});
        if (!linear) poly->controls.push_back(sensed ? sig : signal{'v', nodeof(in, cx, sig.a), nodeof(in, cx, sig.b)});
    }
    if (terms.empty()) {
        base.kind = voltage ? 'v' : 'i';
        add(cx, c, base);
        return;
    }
    addterms(in, cx, c, base, voltage, terms, p.text, linear ? nullptr : std::shared_ptr<const polysource>(poly));
}

// S n+ n- nc+ nc- model and W n+ n- vcontrol model, with on or off after
// the model: a resistor whose value the switch's state at the operating point sets.
void readswitch(const instance& in, context& cx, const card& c, char kind) {
    element e = elementof(in, c, 'r');
    const std::size_t controls = kind == 's' ? 2 : 1;
    if (c.words.size() < 3 + controls + 1)
        refuse(c.from, c.words[0] + " needs 2 nodes, " +
                           (kind == 's' ? std::string("2 controlling nodes") : std::string("a controlling voltage source")) +
                           " and the name of its model");
    addnodes(in, cx, c, 2, e);
    auto sw = std::make_shared<switchcontrol>();
    // The controlling nodes are only looked up at the operating point: no element of the netlist has them.
    std::string shown;
    if (kind == 's') sw->control = {'v', flatnode(in, cx, c.words[3], shown), flatnode(in, cx, c.words[4], shown)};
    else sw->control = {'i', lower(c.words[3]), ""};
    sw->model = lower(c.words[3 + controls]);
    if (std::find(cx.d.models.begin(), cx.d.models.end(), sw->model) == cx.d.models.end())
        refuse(c.from, c.words[0] + ": no .model " + c.words[3 + controls] + " is defined (.model or .include)");
    for (std::size_t i = 4 + controls; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        if (word == "on" || word == "off") sw->on = word == "on";
        else refuse(c.from, c.words[0] + ": the word " + c.words[i] + " is not supported here: remove it");
    }
    e.control = sw;
    add(cx, c, e);
}

void readelement(const instance& in, context& cx, const card& line, int depth) {
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(line.words[0][0])));
    if (kind == 'x') return instantiate(in, cx, line, depth);
    if (kind == 'k') return readcoupling(in, cx, line);
    if (kind == 'b') return readbehavioural(in, cx, line);
    if ((kind == 'e' || kind == 'f' || kind == 'g' || kind == 'h') && ispoly(line)) return readpolysource(in, cx, line, kind);
    if (kind == 's' || kind == 'w') return readswitch(in, cx, line, kind);
    const bool devices = kind == 'd' || kind == 'q' || kind == 'm' || kind == 'j';
    const card c = devices ? line : commanodes(line, kind == 'e' || kind == 'g' ? 4 : 2);
    element e = elementof(in, c, kind);
    std::vector<element> extra;
    switch (kind) {
    case 'r': case 'l': case 'c':
        addnodes(in, cx, c, 2, e);
        extra = parasitics(in, cx, c, passivevalue(cx, in, c, kind, e), e);
        break;
    case 'e': case 'g':
        refusenonlinear(c);
        addnodes(in, cx, c, 4, e);
        readvaluepart(c, 5, in.params, e);
        checkextras(c, 6);
        break;
    case 'f': case 'h':
        refusenonlinear(c);
        addnodes(in, cx, c, 2, e);
        if (c.words.size() < 4) refuse(c.from, c.words[0] + " needs the name of the voltage source it senses");
        e.refs.push_back(lower(c.words[3]));
        readvaluepart(c, 4, in.params, e);
        checkextras(c, 5);
        break;
    case 'd': case 'q': case 'm': case 'j':
        addnodes(in, cx, c, devicenodes(c, cx.d.models), e);
        e.refs.push_back(lower(c.words[1 + e.nodes.size()]));
        break;
    default: {  // v, i
        addnodes(in, cx, c, 2, e);
        passive p;
        readsource(c, in.params, e, p.value);
        // The source's own resistance, between it and its n-: the nodes of the deck see a Thevenin source.
        if (!p.value.empty()) p.parasitics.push_back({"rser", p.value});
        extra = parasitics(in, cx, c, p, e);
        break;
    }
    }
    if (in.path.empty() && cx.steppednames.count(e.name)) e.stepped = true;
    add(cx, c, e);
    for (element& x : extra) add(cx, c, std::move(x));
}

void flattendef(instance in, context& cx, int depth) {
    assign(in.def->params, in.params);
    for (const card& c : in.def->elements) readelement(in, cx, c, depth);
}

// A value of the top level read apart from the circuit's: .temp, the
// temperatures of .options, the .ac band.
double topvalue(const assignment& a, const deck& d, double otherwise) {
    if (a.text.empty()) return otherwise;
    parameters top;
    top.functions = &d.functions;
    assign(d.top.params, top);
    return readvalue(a.text, top, a.from, "." + a.name);
}

// The .ac band as numbers; none where a word of it is no value, since the
// band only annotates the netlist.
std::vector<double> bandof(const deck& d) {
    if (d.band.size() != 2) return {};
    try {
        const double f1 = topvalue({"ac", d.band[0], d.bandfrom}, d, 0.0);
        const double f2 = topvalue({"ac", d.band[1], d.bandfrom}, d, 0.0);
        if (f1 > 0.0 && f2 >= f1) return {f1, f2};
    } catch (const refusal&) {
    }
    return {};
}

// What each .step varies: a parameter, or an element of the top level.
void notesteps(const deck& d, context& cx) {
    for (const assignment& s : d.steps) {
        std::string users;
        for (const element& e : cx.out.elements)
            if (e.stepped && users.size() < 200) users += (users.empty() ? "" : ", ") + e.shown;
        cx.out.notes.push_back(placetext(s.from) + ": .step varies " + s.name +
                               "; the function covers every step, with " +
                               (users.empty() ? std::string("no element using it") : "the values of " + users) +
                               " kept symbolic");
    }
}

}  // namespace

std::string shortnumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

flatdeck flatten(const deck& d) {
    flatdeck out;
    out.title = d.title;
    out.inputs = d.inputs;
    context cx{d, out, {}, topvalue(d.temp, d, 27.0), topvalue(d.tnom, d, 27.0), topvalue(d.scale, d, 1.0), {}, 0, 0};
    out.temp = cx.temp;
    out.band = bandof(d);
    instance top;
    top.def = &d.top;
    top.params.functions = &d.functions;
    for (const assignment& s : d.steps) {
        top.params.stepped.insert(s.name);
        cx.steppednames.insert(s.name);
        const auto defined = [&](const assignment& a) { return a.name == s.name; };
        if (!s.text.empty() && std::none_of(d.top.params.begin(), d.top.params.end(), defined))
            top.params.values[s.name] = readvalue(s.text, top.params, s.from, ".step " + s.name);
    }
    std::map<const subcircuit*, expansion> counted;
    expanded(&d.top, 0, counted);
    flattendef(std::move(top), cx, 0);
    notesteps(d, cx);
    out.notes.insert(out.notes.begin(), d.notes.begin(), d.notes.end());
    return out;
}

}  // namespace spice
