// Conversion of a flattened deck to a quelorn netlist: the ports, the sources
// set to zero, the element words, the node labels and quelorn's limits.
#include "writing/spice_convert.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "reading/spice_deck.h"
#include "writing/spice_estimate.h"
#include "flattening/spice_names.h"
#include "writing/spice_symbols.h"
#include "writing/quelorn_writer.h"

namespace spice {

namespace {

// quelorn refuses a netlist past these counts after its end statement, which
// adds one node and one one-port edge (the port element) of its own.
constexpr int maxnodes = 34;
constexpr int maxpassive = 59;
constexpr int maxactive = 29;

// Nodes joined by shorted voltage sources, as a union-find over node ids.
struct nodeset {
    std::map<std::string, int> index;
    std::vector<std::string> shown;
    std::vector<int> parent;

    int add(const std::string& name, const std::string& text) {
        auto it = index.find(name);
        if (it != index.end()) return it->second;
        const int id = static_cast<int>(parent.size());
        index[name] = id;
        shown.push_back(text);
        parent.push_back(id);
        return id;
    }
    int find(int id) {
        while (parent[id] != id) id = parent[id] = parent[parent[id]];
        return id;
    }
    // Ground stays the root of its group.
    void join(int a, int b, int ground) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (b == find(ground)) std::swap(a, b);
        parent[b] = a;
    }
};

struct pending {
    std::size_t element = 0;
    std::string word;        // the quelorn prefix until the statement is named
    std::vector<int> nodes;  // node ids
    bool hasvalue = false;
    double value = 0.0;
};

struct state {
    const flatdeck& flat;
    const options& opt;
    origin file;
    nodeset nodes;
    int ground = 0;
    std::map<std::string, std::size_t> byname;            // full name -> element
    std::map<std::size_t, std::vector<std::size_t>> sensors;   // v -> the f and h that sense it
    std::map<std::size_t, std::size_t> sensed;             // f, h -> its v
    std::map<std::size_t, std::vector<std::size_t>> couplings; // l -> its k
    std::map<std::size_t, std::array<std::size_t, 2>> coupled; // k -> its two l
    std::map<std::size_t, std::array<int, 2>> ports;       // f, h, k halves, l: nodes of the chain
    std::map<std::pair<std::size_t, std::size_t>, std::array<int, 2>> kports;  // (k, l) -> its port
    long input = -1;
    std::array<int, 4> port{};
    std::vector<std::string> notes;
    std::vector<std::string> comments;
    std::vector<pending> statements;
};

const element& at(const state& st, std::size_t i) { return st.flat.elements[i]; }

void indexnames(state& st) {
    for (std::size_t i = 0; i < st.flat.elements.size(); ++i) {
        const element& e = at(st, i);
        auto done = st.byname.emplace(e.fullname(), i);
        if (!done.second)
            refuse(e.from, e.shown + " is defined twice (also at " + placetext(at(st, done.first->second).from) +
                               "): rename one of them");
    }
}

// A name as an element in a subcircuit gives it: its own level first, then the levels around it.
std::size_t resolve(const state& st, const element& e, const std::string& ref, char kind, const char* what) {
    std::string path = e.path;
    for (;;) {
        auto it = st.byname.find(path + ref);
        if (it != st.byname.end() && at(st, it->second).kind == kind) return it->second;
        if (path.empty()) break;
        const std::size_t dot = path.rfind('.', path.size() - 2);
        path = dot == std::string::npos ? "" : path.substr(0, dot + 1);
    }
    refuse(e.from, e.shown + ": there is no " + what + " " + ref + " for it to use");
}

void resolverefs(state& st) {
    for (std::size_t i = 0; i < st.flat.elements.size(); ++i) {
        const element& e = at(st, i);
        if (e.kind == 'f' || e.kind == 'h') {
            const std::size_t v = resolve(st, e, e.refs[0], 'v', "voltage source");
            st.sensed[i] = v;
            st.sensors[v].push_back(i);
        } else if (e.kind == 'k') {
            const std::size_t a = resolve(st, e, e.refs[0], 'l', "inductor");
            const std::size_t b = resolve(st, e, e.refs[1], 'l', "inductor");
            if (a == b) refuse(e.from, e.shown + " couples the inductor " + e.refs[0] + " with itself");
            st.coupled[i] = {a, b};
            st.couplings[a].push_back(i);
            st.couplings[b].push_back(i);
        }
    }
}

void addnodes(state& st) {
    for (const auto& n : st.flat.nodenames) st.nodes.add(n.first, n.second);
    st.ground = st.nodes.add("0", "0");
}

int lookup(state& st, const std::string& name, const origin& from) {
    std::string key = lower(name);
    if (isground(key)) key = "0";
    auto it = st.nodes.index.find(key);
    if (it == st.nodes.index.end())
        refuse(from, "the port node " + name + " is not in the netlist: name a node of the circuit");
    return it->second;
}

bool issource(const element& e) { return e.kind == 'v' || e.kind == 'i'; }

// A diode or transistor not yet replaced by its small-signal parts.
bool isdevice(const element& e) { return e.kind == 'd' || e.kind == 'q' || e.kind == 'm' || e.kind == 'j'; }

void portacross(state& st, int a, int b) {
    st.port[0] = a;
    st.port[1] = b;
    const std::set<int> across{a, b};
    const auto& elements = st.flat.elements;
    for (std::size_t i = 0; i < elements.size() && st.input < 0 && !st.opt.zeroinput; ++i) {
        const element& e = elements[i];
        if (issource(e) && e.path.empty() &&
            std::set<int>{st.nodes.index[e.nodes[0]], st.nodes.index[e.nodes[1]]} == across)
            st.input = static_cast<long>(i);
    }
}

void sourceinput(state& st, std::size_t i) {
    st.input = static_cast<long>(i);
    const element& e = at(st, i);
    const int plus = st.nodes.index[e.nodes[0]], minus = st.nodes.index[e.nodes[1]];
    // A current source drives its current from n+ through itself to n-: it enters the circuit at n-.
    st.port[0] = e.kind == 'v' ? plus : minus;
    st.port[1] = e.kind == 'v' ? minus : plus;
}

bool toplevelsource(const state& st, std::size_t i) { return issource(at(st, i)) && at(st, i).path.empty(); }

// The input named by .tf (a source) or .pz (two nodes); false when neither names one.
bool analysisinput(state& st) {
    for (const probe& p : st.flat.inputs) {
        if (!p.source.empty()) {
            for (std::size_t i = 0; i < st.flat.elements.size(); ++i)
                if (toplevelsource(st, i) && at(st, i).name == p.source) {
                    sourceinput(st, i);
                    return true;
                }
            continue;
        }
        if (!st.nodes.index.count(isground(p.plus) ? "0" : p.plus)) continue;
        portacross(st, lookup(st, p.plus, p.from), p.minus.empty() ? st.ground : lookup(st, p.minus, p.from));
        return true;
    }
    return false;
}

// The source with an AC value at the top level that a .noise line refers its
// input noise to; -1 when it names none.
long noiseinput(const state& st) {
    for (const probe& p : st.flat.inputs)
        for (std::size_t i = 0; p.noise && i < st.flat.elements.size(); ++i)
            if (toplevelsource(st, i) && at(st, i).name == p.source && at(st, i).ac) return static_cast<long>(i);
    return -1;
}

// The source with an AC value that .noise names, else the first with one;
// else the first with a waveform, which a deck written for a transient run
// drives its input with; else .tf or .pz. A source with a DC value only is a
// supply, never the input.
void chooseinput(state& st) {
    const auto& elements = st.flat.elements;
    if (!st.opt.in.empty()) {
        const int a = lookup(st, st.opt.in[0], st.file);
        const int b = st.opt.in.size() > 1 ? lookup(st, st.opt.in[1], st.file) : st.ground;
        portacross(st, a, b);
    } else {
        const long named = noiseinput(st);
        if (named >= 0) sourceinput(st, static_cast<std::size_t>(named));
        for (std::size_t i = 0; i < elements.size() && st.input < 0; ++i)
            if (toplevelsource(st, i) && elements[i].ac) sourceinput(st, i);
        for (std::size_t i = 0; i < elements.size() && st.input < 0; ++i)
            if (toplevelsource(st, i) && elements[i].waveform && !st.sensors.count(i)) {
                sourceinput(st, i);
                st.notes.push_back(placetext(elements[i].from) + ": " + elements[i].shown +
                                   " has no AC value; its waveform makes it the input (--in chooses another)");
            }
        if (st.input < 0 && !analysisinput(st)) {
            // A test bench in a subcircuit drives from inside it: name that source, the user may want its nodes.
            std::string inside;
            for (std::size_t i = 0; i < elements.size() && inside.empty(); ++i)
                if (issource(elements[i]) && elements[i].ac)
                    inside = " (" + elements[i].shown + ", inside a subcircuit, has one)";
            refuse(st.file, "no input: no independent source at the top level has an AC value or a waveform" + inside +
                                "; give --in NODE[,NODE]");
        }
    }
    // Port 1 across one node has no voltage to drive: every function of it is 0/0.
    if (st.port[0] == st.port[1]) {
        if (!st.opt.in.empty())
            refuse(st.file, "--in " + st.opt.in[0] + (st.opt.in.size() > 1 ? "," + st.opt.in[1] : "") +
                                ": the two nodes of port 1 are one node; give two different nodes");
        if (st.input < 0)
            refuse(st.file, "the input that .pz names has both its nodes on one node; give --in NODE[,NODE]");
        const element& e = elements[static_cast<std::size_t>(st.input)];
        refuse(e.from, e.shown + ", the input source, has both its ends on one node; give --in NODE[,NODE]");
    }
    if (st.input >= 0 && st.sensors.count(static_cast<std::size_t>(st.input))) {
        const element& e = elements[static_cast<std::size_t>(st.input)];
        refuse(e.from, e.shown + " is the input source and is sensed by an F or H as well: "
                                 "sense its current with a separate zero-valued V in series");
    }
}

// The nodes as the AC analysis joins them: every voltage source but the
// input is a short there, one that senses a current too.
nodeset acnodes(state& st) {
    nodeset merged = st.nodes;
    for (std::size_t i = 0; i < st.flat.elements.size(); ++i) {
        const element& e = at(st, i);
        if (e.kind == 'v' && static_cast<long>(i) != st.input)
            merged.join(st.nodes.index[e.nodes[0]], st.nodes.index[e.nodes[1]], st.ground);
    }
    return merged;
}

// Whether the voltage from a to b is the one across port 1, once the shorts
// join their nodes. A port 1 that they join into one node is no port: the
// sources set to zero refuse it, naming the one that shorts it.
bool acrossinput(state& st, nodeset& merged, int a, int b) {
    const int p = merged.find(st.port[0]), q = merged.find(st.port[1]);
    return p != q && std::set<int>{merged.find(a), merged.find(b)} == std::set<int>{p, q};
}

// The first output named that is one node voltage and not the input itself,
// a node shorted to the input's counting as the input's. Across a current
// source the input voltage is no trivial output: over the current it is the
// driving-point impedance, which a Norton deck asks for.
void chooseoutput(state& st, const std::vector<probe>& outputs) {
    const bool voltagedrive = st.input < 0 || at(st, static_cast<std::size_t>(st.input)).kind == 'v';
    if (!st.opt.out.empty()) {
        st.port[2] = lookup(st, st.opt.out[0], st.file);
        st.port[3] = st.opt.out.size() > 1 ? lookup(st, st.opt.out[1], st.file) : st.ground;
        return;
    }
    nodeset merged = acnodes(st);
    const probe* every = nullptr;
    const probe* input = nullptr;
    const probe* ratio = nullptr;
    for (const probe& p : outputs) {
        if (p.bare && !st.nodes.index.count(p.plus)) continue;
        if (p.every) {
            if (!every) every = &p;
            continue;
        }
        const int plus = lookup(st, p.plus, p.from);
        const int minus = p.minus.empty() ? st.ground : lookup(st, p.minus, p.from);
        if (!p.overplus.empty()) {
            const int a = lookup(st, p.overplus, p.from);
            const int b = p.overminus.empty() ? st.ground : lookup(st, p.overminus, p.from);
            if (!voltagedrive || !acrossinput(st, merged, a, b)) {
                if (!ratio) ratio = &p;
                continue;
            }
        }
        // A noise transfer keeps the signal's output, also across its own port 1.
        if (voltagedrive && !st.opt.zeroinput && acrossinput(st, merged, plus, minus)) {
            if (!input) input = &p;
            continue;
        }
        st.port[2] = plus;
        st.port[3] = minus;
        return;
    }
    if (every)
        refuse(every->from, every->word + " names every node, not one output: give --out NODE[,NODE]");
    if (ratio)
        refuse(ratio->from, "the output " + ratio->word + " is a ratio to another voltage than the input's: "
                                                          "give --in NODE[,NODE] and --out NODE[,NODE]");
    if (input)
        refuse(input->from, "the output " + input->word + " is the input port, and no other output is named: "
                                                          "give --out NODE[,NODE]");
    refuse(st.file, "no output: no .print, .plot, .probe, .save, .meas or .noise names a node voltage; give --out NODE[,NODE]");
}

void zerosources(state& st) {
    nodeset shorts = st.nodes;  // a source that senses a current shorts its nodes too, though they stay apart
    for (std::size_t i = 0; i < st.flat.elements.size(); ++i) {
        const element& e = at(st, i);
        if (!issource(e)) continue;
        if (static_cast<long>(i) == st.input) {
            st.comments.push_back(e.shown + " -> port 1, removed");
            continue;
        }
        if (e.kind == 'v') {
            const int a = st.nodes.index[e.nodes[0]], b = st.nodes.index[e.nodes[1]];
            if (!st.sensors.count(i)) st.nodes.join(a, b, st.ground);
            shorts.join(a, b, st.ground);
            if (shorts.find(st.port[0]) == shorts.find(st.port[1]))
                refuse(e.from, e.shown + " shorts port 1: it joins " + st.nodes.shown[st.port[0]] + " and " +
                                   st.nodes.shown[st.port[1]] + ", which the input drives, "
                                   "and the function would be 0/0; remove it, or give --in across other nodes");
        }
        if (e.ac)
            st.notes.push_back(placetext(e.from) + ": " + e.shown +
                               " has an AC value of its own; it is set to zero here, while a simulator would add its response");
        st.comments.push_back(e.shown + (e.kind == 'i'          ? " -> open"
                                         : st.sensors.count(i) ? " -> short that senses a current"
                                                               : " -> short"));
    }
}

// n - 1 new nodes between first and last, so that n ports lie in series.
std::vector<int> chain(state& st, int first, int last, std::size_t n, const std::string& text) {
    std::vector<int> points{first};
    for (std::size_t k = 1; k < n; ++k) {
        const std::string name = "#" + std::to_string(st.nodes.parent.size());
        points.push_back(st.nodes.add(name, "(" + text + ", " + std::to_string(k) + ")"));
    }
    points.push_back(last);
    return points;
}

// Every F and H of one sensing source has its input port in series in the
// source's place; every K of one inductor has its port in series with it.
void buildchains(state& st) {
    for (const auto& s : st.sensors) {
        const element& v = at(st, s.first);
        const std::vector<int> p = chain(st, st.nodes.index[v.nodes[0]], st.nodes.index[v.nodes[1]], s.second.size(),
                                         "series node of the sensing source " + v.shown);
        for (std::size_t k = 0; k < s.second.size(); ++k) st.ports[s.second[k]] = {p[k], p[k + 1]};
    }
    for (const auto& c : st.couplings) {
        const element& l = at(st, c.first);
        const std::vector<int> p = chain(st, st.nodes.index[l.nodes[0]], st.nodes.index[l.nodes[1]],
                                         c.second.size() + 1, "series node of the inductor " + l.shown);
        st.ports[c.first] = {p[0], p[1]};
        for (std::size_t k = 0; k < c.second.size(); ++k) st.kports[{c.second[k], c.first}] = {p[k + 1], p[k + 2]};
    }
}

const char* prefixof(const state& st, const element& e) {
    if (e.kind == 'p') return e.prefix.c_str();
    switch (e.kind) {
    case 'r': return "r";
    case 'l': return "l";
    case 'c': return "c";
    case 'e': return st.opt.opamp && std::fabs(e.value) >= st.opt.opampgain ? "o" : "u";
    case 'g': return "gm";
    case 'f': return "b";
    case 'h': return "rm";
    default: return "m";
    }
}

std::vector<int> nodesof(state& st, std::size_t i, const std::string& prefix) {
    const element& e = at(st, i);
    std::vector<int> ids;
    if (e.kind == 'k') {
        const auto& l = st.coupled[i];
        const auto a = st.kports[{i, l[0]}], b = st.kports[{i, l[1]}];
        return {a[0], a[1], b[0], b[1]};
    }
    for (const std::string& n : e.nodes) ids.push_back(st.nodes.index[n]);
    if (e.kind == 'l' && st.ports.count(i)) return {st.ports[i][0], st.ports[i][1]};
    if (e.kind == 'f' || e.kind == 'h') ids.insert(ids.end(), st.ports[i].begin(), st.ports[i].end());
    if (prefix == "o" && e.value < 0) std::swap(ids[2], ids[3]);  // a negative gain: the inputs swapped
    return ids;
}

double valueof(const state& st, std::size_t i) {
    const element& e = at(st, i);
    if (e.kind != 'k') return e.value;
    const auto& l = st.coupled.at(i);
    const double product = at(st, l[0]).value * at(st, l[1]).value;
    if (product <= 0.0) refuse(e.from, e.shown + " couples inductors whose values differ in sign or are 0");
    return e.value * std::sqrt(product);
}

// A value a .step varies; for K, the mutual inductance of a stepped inductor too.
bool stepped(const state& st, std::size_t i) {
    const element& e = at(st, i);
    if (e.kind != 'k') return e.stepped;
    const auto& l = st.coupled.at(i);
    return e.stepped || at(st, l[0]).stepped || at(st, l[1]).stepped;
}

// Words are given after the limits are checked: a deck past them is refused
// before any work that grows with it beyond counting.
void buildstatements(state& st, bool withdevices = true) {
    for (std::size_t i = 0; i < st.flat.elements.size(); ++i) {
        const element& e = at(st, i);
        if (issource(e) || (!withdevices && isdevice(e))) continue;
        pending s;
        s.element = i;
        s.word = prefixof(st, e);
        s.nodes = nodesof(st, i, s.word);
        st.statements.push_back(s);
    }
}

// The mapping comment, with the element's value in every mode (a device's
// part at the operating point, a K's mutual inductance with its coupling), so
// that a run can be evaluated from its own comments; a computed value says
// what it was computed from. An ideal op amp has no value.
std::string mappingcomment(const state& st, std::size_t i, const std::string& word) {
    const element& e = at(st, i);
    const std::string head = e.shown + " -> " + word;
    if (word[0] == 'o') return head + e.remark;
    const std::size_t from = e.remark.find(" from ");
    const std::string how = from == std::string::npos ? "" : e.remark.substr(from);
    if (e.kind != 'k') return head + " = " + quelornspice::valuetext(e.value) + how;
    const auto& l = st.coupled.at(i);
    const double product = at(st, l[0]).value * at(st, l[1]).value;
    const std::string coupling = "coupling " + quelornspice::valuetext(e.value) + how;
    if (!(product > 0.0)) return head + ", " + coupling;  // valueof refuses it where a value is written
    return head + " = " + quelornspice::valuetext(e.value * std::sqrt(product)) + " from " + coupling;
}

void namestatements(state& st) {
    takenwords taken{"x", "a", "o"};  // the port element, the unit elements and nullors quelorn makes
    std::vector<bool> matched(st.opt.symbols.size());
    for (pending& s : st.statements) {
        const element& e = at(st, s.element);
        const std::string prefix = s.word;
        s.word = e.kind == 'p' ? quelornword(prefix, "", "?" + e.word.substr(prefix.size()), taken)
                               : quelornword(prefix, e.path, e.name, taken);
        if (s.word.empty()) refuse(e.from, e.shown + ": no free quelorn name is left for it: rename it");
        // A device's parameters are shown "Q1 gm": the device's name is the part before the blank.
        const std::string spicename = e.kind == 'p' ? e.shown.substr(0, e.shown.rfind(' ')) : e.shown;
        const bool symbolic = st.opt.symbols.empty() || keepssymbol(st.opt.symbols, s.word, spicename, matched);
        if ((st.opt.values || !symbolic) && prefix != "o" && !stepped(st, s.element)) {
            s.hasvalue = true;
            s.value = valueof(st, s.element);
            if (s.value == 0.0)
                refuse(e.from, e.shown + " has the value 0, which quelorn reads as no value: "
                                         "give it a nonzero value, or convert without --values");
        }
        st.comments.push_back(mappingcomment(st, s.element, s.word));
    }
    checksymbols(st.opt.symbols, matched, st.file);
}

struct resources {
    int nodes = 0, passive = 1, active = 0;  // the port element is one-port edge 1
};

// What quelorn's expansion of each element word takes.
void count(const std::string& word, resources& r) {
    const char c0 = word[0], c1 = word.size() > 1 ? word[1] : '\0';
    if ((c0 == 'g' && c1 == 'm') || c0 == 'o') {
        r.active += 1;
    } else if (c0 == 'u' || c0 == 'b') {
        r.nodes += 1, r.passive += 1, r.active += 2;
    } else if (c0 == 'r' && c1 == 'm') {
        r.nodes += 2, r.passive += 2, r.active += 3;
    } else if (c0 == 'm') {
        r.nodes += 6, r.passive += 4, r.active += 6;
    } else {
        r.passive += 1;
    }
}

// atleast: the devices are not counted yet, which can only add to the counts.
// The node labels of quelorn's netlist language: 0 to 999.
constexpr int maxlabels = 1000;

void checklimits(const state& st, int labels, bool atleast = false) {
    if (st.opt.anysize) {
        if (labels > maxlabels)
            refuse(st.file, std::string(atleast ? "the converted netlist needs at least " : "the converted netlist needs ") +
                                std::to_string(labels) + " node labels, ground among them" +
                                (atleast ? " before its diodes and transistors are linearized" : "") +
                                "; a quelorn netlist has the labels 0 to 999: convert a smaller part of the circuit");
        return;
    }
    resources r;
    for (const pending& s : st.statements) count(s.word, r);
    const int nodes = labels + r.nodes + 1;
    const std::string needs = atleast ? "the converted netlist needs at least " : "the converted netlist needs ";
    const std::string before = atleast ? " before its diodes and transistors are linearized" : "";
    if (nodes > maxnodes)
        refuse(st.file, needs + std::to_string(nodes - 1) + " nodes (" +
                            std::to_string(labels) + " nodes of the circuit, " + std::to_string(r.nodes) +
                            " that its u, b, rm and m elements add" + before + "); quelorn takes at most " +
                            std::to_string(maxnodes - 1) + ": convert a smaller part of the circuit, or give --any-size for quelorn-large");
    if (r.passive > maxpassive)
        refuse(st.file, needs + std::to_string(r.passive - 1) + " one-port edges" + before +
                            "; quelorn takes at most " + std::to_string(maxpassive - 1) +
                            ": convert a smaller part of the circuit, or give --any-size for quelorn-large");
    if (r.active > maxactive)
        refuse(st.file, needs + std::to_string(r.active) + " two-port edges" + before + "; quelorn takes at most " +
                            std::to_string(maxactive) + ": convert a smaller part of the circuit, or give --any-size for quelorn-large");
}

// Labels in order of first appearance, ground 0; only nodes the netlist uses get one.
std::vector<int> labelnodes(state& st, int& used) {
    std::set<int> roots;
    for (const pending& s : st.statements)
        for (int id : s.nodes) roots.insert(st.nodes.find(id));
    for (int id : st.port) roots.insert(st.nodes.find(id));
    std::vector<int> label(st.nodes.parent.size(), -1);
    int next = 1;
    for (std::size_t id = 0; id < label.size(); ++id) {
        const int root = st.nodes.find(static_cast<int>(id));
        if (!roots.count(root) || label[root] >= 0) continue;
        label[root] = root == st.nodes.find(st.ground) ? 0 : next++;
    }
    used = static_cast<int>(roots.size());
    for (std::size_t id = 0; id < label.size(); ++id) label[id] = label[st.nodes.find(static_cast<int>(id))];
    return label;
}

quelornspice::netlist assemble(state& st) {
    int used = 0;
    const std::vector<int> label = labelnodes(st, used);
    checklimits(st, used);
    namestatements(st);
    quelornspice::netlist net;
    net.comments.push_back("converted from " + st.file.file + " by quelorn-spice: " + st.flat.title);
    if (st.opt.anysize && st.flat.band.size() == 2)
        net.comments.push_back("band " + quelornspice::valuetext(st.flat.band[0]) + " " +
                               quelornspice::valuetext(st.flat.band[1]));
    for (std::size_t id = 0; id < label.size(); ++id)
        if (label[id] >= 0) net.comments.push_back("node " + st.nodes.shown[id] + " = " + std::to_string(label[id]));
    net.comments.insert(net.comments.end(), st.flat.comments.begin(), st.flat.comments.end());
    net.comments.insert(net.comments.end(), st.comments.begin(), st.comments.end());
    for (const pending& p : st.statements) {
        quelornspice::statement s{p.word, {}, p.hasvalue, p.value};
        for (int id : p.nodes) s.labels.push_back(label[id]);
        net.statements.push_back(s);
    }
    for (int k = 0; k < 4; ++k) net.port[k] = label[st.port[k]];
    return net;
}

}  // namespace

// The steps of convert up to its statements, each element but the devices when withdevices is false.
void prepare(state& st, const std::vector<probe>& outputs, bool withdevices) {
    indexnames(st);
    resolverefs(st);
    addnodes(st);
    chooseinput(st);
    chooseoutput(st, outputs);
    zerosources(st);
    buildchains(st);
    buildstatements(st, withdevices);
}

void checkbounds(const flatdeck& flat, const std::vector<probe>& outputs, const options& opt, const std::string& file) {
    if (std::none_of(flat.elements.begin(), flat.elements.end(), isdevice)) return;
    state st{flat, opt, origin{file, 0}, {}, 0, {}, {}, {}, {}, {}, {}, {}, -1, {}, {}, {}, {}};
    try {
        prepare(st, outputs, false);
    } catch (const refusal&) {
        return;  // convert names the fault once the devices are linearized, as it always has
    }
    // A device's terminals stay nodes of its parts, which always include the
    // junction conductances ngspice gives gmin at least; a MOSFET's gate and
    // a BJT's substrate may carry only capacitances, which can be 0.
    std::set<int> roots;
    for (const pending& s : st.statements)
        for (int id : s.nodes) roots.insert(st.nodes.find(id));
    for (int id : st.port) roots.insert(st.nodes.find(id));
    for (const element& e : flat.elements) {
        if (!isdevice(e)) continue;
        const std::size_t terminals = e.kind == 'd' ? 2 : 3;
        for (std::size_t k = 0; k < std::min(terminals + (e.kind == 'm'), e.nodes.size()); ++k)
            if (!(e.kind == 'm' && k == 1)) roots.insert(st.nodes.find(st.nodes.index[e.nodes[k]]));
    }
    checklimits(st, static_cast<int>(roots.size()), true);
}

conversion convert(const flatdeck& flat, const std::vector<probe>& outputs, const options& opt,
                   const std::string& file) {
    state st{flat, opt, origin{file, 0}, {}, 0, {}, {}, {}, {}, {}, {}, {}, -1, {}, {}, {}, {}};
    prepare(st, outputs, true);
    conversion result;
    result.net = assemble(st);
    const bool current = st.input >= 0 && opt.in.empty() && at(st, static_cast<std::size_t>(st.input)).kind == 'i';
    result.net.functions = opt.functions.empty() ? std::vector<std::string>{current ? "z21" : "g21"} : opt.functions;
    result.notes = flat.notes;
    result.notes.insert(result.notes.end(), st.notes.begin(), st.notes.end());
    for (std::string& note : result.notes) note = escaped(note);
    // A run that no machine would finish is refused before it starts, unless asked for; a netlist
    // of any size is for a program that does not form every term.
    if (opt.anysize) return result;
    const double terms = quelornspice::log10largesttreesum(result.net);
    if (terms > quelornspice::notedterms) {
        const double physical = quelornspice::physicalmemory();
        const std::string note = quelornspice::termsnote(terms, physical);
        if ((terms > quelornspice::refusedterms || quelornspice::pastmemory(terms, physical)) && !opt.force)
            refuse(st.file, note + " (or give --force; --any-size writes it for quelorn-large, which does not form every term)");
        result.notes.push_back(note);
    }
    return result;
}

}  // namespace spice
