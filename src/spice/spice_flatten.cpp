// Flattening: every subcircuit instance replaced by its elements, with
// instance-qualified names and nodes and every value a number.
#include "spice_flatten.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "spice_deck.h"
#include "spice_devices.h"
#include "spice_values.h"

namespace spice {

namespace {

// Far beyond any real design; stops a subcircuit that instantiates itself.
constexpr int maxnesting = 50;

// Matched against the lower-cased text before any '(' of a source word, so both "SIN(0" and a bare
// "sin" are found; readsource tests distof1 and distof2 beside this list.
const char* const sourcefunctions[] = {"sin", "pulse", "exp", "pwl", "sffm", "am", "trnoise", "trrandom"};

// One context serves the whole recursion and holds references only, so the deck and the result
// must outlive it. Because seen is shared by all levels, a node is listed once in out.nodenames,
// with the spelling met first.
struct context {
    const deck& d;
    flatdeck& out;
    std::set<std::string> seen;  // flat node names already in out.nodenames
};

// One level of the hierarchy while it is being expanded. The top level has empty paths and no
// ports; def is also where the search for subcircuit names starts.
struct instance {
    const subcircuit* def;
    std::string path, shownpath;              // "x1.", "X1."
    std::map<std::string, std::string> ports;  // local port name -> flat name
    parameters params;
};

// The flat name of a node word, and in shown the name as the deck writes it
// (SPICE is case-blind, the schematic is not): GND, X1.Mid.
std::string flatnode(const instance& in, const context& cx, const std::string& word, std::string& shown) {
    // The order of the tests is the scoping rule: ground is ground at every depth, a port hides a
    // global of the same name, and only what is left becomes local. Inside X1.X2 the word Mid
    // gives x1.x2.mid, shown as X1.X2.Mid.
    const std::string local = lower(word);
    if (isground(local)) {
        shown = word;
        return "0";
    }
    auto port = in.ports.find(local);
    if (port != in.ports.end()) {
        // This spelling never reaches the node list: instantiate recorded the port's node, as the
        // caller wrote it, before the body was read.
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

// Words 1 to count are the nodes, so two nodes need at least three words. An element with both
// ends on one node keeps both entries in e.nodes, since positions carry meaning; only the node
// list drops repeats.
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
        // Cut at the first of = ( { so that poly(2) gives poly and value={...} gives value.
        const std::string key = word.substr(0, word.find_first_of("=({"));
        for (const char* form : {"poly", "value", "vol", "cur", "table", "laplace", "freq"})
            if (key == form)
                refuse(c.from, c.words[0] + " is a nonlinear or behavioural source (" + form +
                                   "); quelorn-spice converts linear controlled sources only");
    }
}

// Words past the value: initial conditions and temperature coefficients change
// nothing in an AC analysis at the nominal temperature; anything else is refused.
// A resistor's noisy=, dtemp= and temp= change its noise only.
void checkextras(const card& c, std::size_t from, const parameters& params, element* resistor = nullptr) {
    for (std::size_t i = from; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        const std::string key = word.substr(0, word.find('='));
        const bool assigned = word.find('=') != std::string::npos;
        if (assigned && (key == "ic" || key == "tc" || key == "tc1" || key == "tc2")) {
            // Only the presence of a coefficient is kept; the noise run uses it to refuse a
            // resistor away from the nominal temperature.
            if (resistor) resistor->tcgiven = true;
            continue;
        }
        if (assigned && resistor && (key == "noisy" || key == "dtemp" || key == "temp")) {
            // The +1 steps over the '='. The value is read for temp= too, though only its presence
            // is stored, so that a malformed number is still refused.
            const double v = readvalue(c.words[i].substr(key.size() + 1), params, c.from, c.words[0] + " " + key);
            if (key == "noisy") resistor->noisy = v != 0.0;
            if (key == "dtemp") resistor->dtemp = v;
            if (key == "temp") resistor->tempgiven = true;
            continue;
        }
        refuse(c.from, c.words[0] + ": the word " + c.words[i] + " is not supported here: remove it");
    }
}

// Returns the index of the word holding the ')', not the one after it, because the caller's loop
// steps on by itself: for "sin(0 1 1k)" in words 3 to 5 it returns 5.
std::size_t skipfunction(const card& c, std::size_t i) {
    for (; i < c.words.size(); ++i)
        if (c.words[i].find(')') != std::string::npos) return i;
    refuse(c.from, c.words[0] + ": a source function without its closing parenthesis");
}

// A braced or quoted word counts as a number without being evaluated; whether it has a value is
// settled only if readvalue is called on it.
bool isnumberword(const std::string& word, const parameters& params) {
    double v = 0.0;
    if (readnumber(word, v)) return true;
    if (!word.empty() && (word[0] == '{' || word[0] == '\'')) return true;
    return params.count(lower(word)) != 0;
}

// V and I: DC, AC magnitude and phase, transient functions; only the AC magnitude matters.
void readsource(const card& c, const parameters& params, element& e) {
    const std::string what = c.words[0];
    // True only for the first word after the nodes, the one place where a bare DC value may stand.
    bool positional = true;
    for (std::size_t i = 3; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        const std::string head = word.substr(0, word.find('('));
        if (word == "dc") {
            if (i + 1 < c.words.size() && isnumberword(c.words[i + 1], params)) ++i;
        } else if (word == "ac") {
            // AC without a number means magnitude 1. In "V1 a 0 dc 5 ac 2 90" the 5 is skipped, 2
            // becomes e.value and 90 is skipped as the phase; "ac 0" leaves e.ac false.
            e.value = 1.0;
            if (i + 1 < c.words.size() && isnumberword(c.words[i + 1], params))
                e.value = readvalue(c.words[++i], params, c.from, what);
            if (i + 1 < c.words.size() && isnumberword(c.words[i + 1], params)) ++i;  // the phase
            e.ac = e.value != 0.0;
        } else if (std::find(std::begin(sourcefunctions), std::end(sourcefunctions), head) !=
                       std::end(sourcefunctions) ||
                   head == "distof1" || head == "distof2") {
            // The parenthesis may be attached to the name or begin the next word; both forms are
            // skipped up to the closing one.
            if (word.find('(') != std::string::npos || (i + 1 < c.words.size() && c.words[i + 1][0] == '('))
                i = skipfunction(c, i);
        } else if (positional && isnumberword(c.words[i], params)) {
            readvalue(c.words[i], params, c.from, what);  // the DC value: checked, not used
        } else {
            refuse(c.from, what + ": the word " + c.words[i] + " is not supported in a source");
        }
        positional = false;
    }
}

// The index depends on the nodes and names before the value: 3 after two nodes, 5 after four.
void readvaluepart(const card& c, std::size_t index, const parameters& params, element& e) {
    if (c.words.size() <= index) refuse(c.from, c.words[0] + " needs a value");
    e.value = readvalue(c.words[index], params, c.from, c.words[0]);
}

// Declared early because the calls form a cycle: flattendef, readelement, instantiate, then
// flattendef one level deeper.
void flattendef(const instance& in, context& cx, int depth);

// Searches the innermost scope first, so a nested definition hides an outer one of the same name.
// The name must come in lower case, and the deck keeps ownership of the result.
const subcircuit* findsubckt(const subcircuit* scope, const std::string& name) {
    for (; scope; scope = scope->parent)
        for (const auto& child : scope->children)
            if (child->name == name) return child.get();
    return nullptr;
}

void instantiate(const instance& in, context& cx, const card& c, int depth) {
    std::size_t last = c.words.size();
    // Walks back over the trailing assignments until last is one past the subcircuit name. "X1 a b
    // amp gain=2" has five words: last stops at 4, word 3 is amp, and last - 2 = 2 nodes remain.
    while (last > 1 && (c.words[last - 1].find('=') != std::string::npos || lower(c.words[last - 1]) == "params:"))
        --last;
    if (last < 2) refuse(c.from, c.words[0] + " needs the name of a subcircuit");
    const std::string name = lower(c.words[last - 1]);
    // The search starts from the definition containing this card, so subcircuits local to it are
    // found.
    const subcircuit* def = findsubckt(in.def, name);
    if (!def) refuse(c.from, c.words[0] + ": no subcircuit " + c.words[last - 1] + " is defined (.subckt or .include)");
    if (last - 2 != def->ports.size())
        refuse(c.from, c.words[0] + " gives " + std::to_string(last - 2) + " nodes, subcircuit " + def->name +
                           " has " + std::to_string(def->ports.size()));
    if (depth >= maxnesting)
        refuse(c.from, "subcircuits nested more than " + std::to_string(maxnesting) + " deep: does " + def->name +
                           " instantiate itself?");
    instance inner;
    inner.def = def;
    inner.path = in.path + lower(c.words[0]) + ".";
    inner.shownpath = in.shownpath + c.words[0] + ".";
    for (std::size_t i = 0; i < def->ports.size(); ++i) {
        std::string shown;
        // Resolved in the caller's scope, so a port passed down through several levels already
        // maps to its final flat name.
        inner.ports[def->ports[i]] = flatnode(in, cx, c.words[i + 1], shown);
        // Recorded here so that a node touching nothing but instances is still listed, with the
        // caller's spelling.
        if (cx.seen.insert(inner.ports[def->ports[i]]).second)
            cx.out.nodenames.push_back({inner.ports[def->ports[i]], shown});
    }
    // Defaults of the definition are read in the scope of the instance's caller.
    inner.params = in.params;
    assign(def->defaults, inner.params);
    std::vector<assignment> given;
    for (std::size_t i = last; i < c.words.size(); ++i)
        if (lower(c.words[i]) != "params:") {
            const std::size_t eq = c.words[i].find('=');
            given.push_back({lower(c.words[i].substr(0, eq)), c.words[i].substr(eq + 1), c.from});
        }
    // Given values are read from the caller's parameters, not from inner.params: r=r passes the
    // caller's r on, and one assignment cannot affect another.
    parameters outer = in.params;
    for (const assignment& a : given) inner.params[a.name] = readvalue(a.text, outer, a.from, c.words[0]);
    flattendef(inner, cx, depth + 1);
}

void readelement(const instance& in, context& cx, const card& c, int depth) {
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(c.words[0][0])));
    // An instance yields no element of its own; its contents are appended at this point, which
    // keeps the deck's order.
    if (kind == 'x') return instantiate(in, cx, c, depth);
    element e;
    e.kind = kind;
    e.path = in.path;
    e.name = lower(c.words[0]);
    e.shown = in.shownpath + c.words[0];
    e.from = c.from;
    switch (kind) {
    case 'r': case 'l': case 'c':
        addnodes(in, cx, c, 2, e);
        readvaluepart(c, 3, in.params, e);
        checkextras(c, 4, in.params, kind == 'r' ? &e : nullptr);
        break;
    case 'e': case 'g':
        // Must precede addnodes, which would otherwise take poly(2) for a controlling node.
        refusenonlinear(c);
        addnodes(in, cx, c, 4, e);
        readvaluepart(c, 5, in.params, e);
        checkextras(c, 6, in.params);
        break;
    case 'f': case 'h':
        refusenonlinear(c);
        addnodes(in, cx, c, 2, e);
        if (c.words.size() < 4) refuse(c.from, c.words[0] + " needs the name of the voltage source it senses");
        // References stay as local lower-case names without the instance path, which is kept
        // beside them in e.path.
        e.refs.push_back(lower(c.words[3]));
        readvaluepart(c, 4, in.params, e);
        checkextras(c, 5, in.params);
        break;
    case 'k':
        if (c.words.size() < 3) refuse(c.from, c.words[0] + " needs the names of two inductors");
        e.refs = {lower(c.words[1]), lower(c.words[2])};
        readvaluepart(c, 3, in.params, e);
        checkextras(c, 4, in.params);
        break;
    case 'd': case 'q': case 'm': case 'j':
        addnodes(in, cx, c, devicenodes(c, cx.d.models), e);
        // devicenodes decides how many words are nodes, and the model name is the word right after
        // them.
        e.refs.push_back(lower(c.words[1 + e.nodes.size()]));
        break;
    default:  // v, i
        addnodes(in, cx, c, 2, e);
        readsource(c, in.params, e);
        break;
    }
    cx.out.elements.push_back(e);
}

void flattendef(const instance& in, context& cx, int depth) {
    // Works on a copy, so the definition's own parameters reach this instance and those nested in
    // it but not its siblings.
    instance here = in;
    assign(in.def->params, here.params);
    for (const card& c : in.def->elements) readelement(here, cx, c, depth);
}

}  // namespace

// A refusal is thrown through all levels, so the caller gets a complete flat deck or none.
flatdeck flatten(const deck& d) {
    flatdeck out;
    out.title = d.title;
    context cx{d, out, {}};
    instance top;
    top.def = &d.top;
    flattendef(top, cx, 0);
    return out;
}

}  // namespace spice
