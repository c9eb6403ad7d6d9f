// Sorting the logical lines of a deck into subcircuit definitions, parameters,
// element lines and the outputs that dot commands name.
#include "spice_deck.h"

#include <cctype>
#include <cstring>

namespace spice {

namespace {

// Dot commands that set up analyses or output, not the circuit.
const char* const skipped[] = {".ac", ".op", ".tran", ".dc", ".noise", ".disto", ".pz", ".tf", ".sens",
                               ".options", ".option", ".opt", ".temp", ".four", ".width",
                               ".nodeset", ".ic", ".func", ".csparam"};

// Dot commands searched for voltages; readdot does so at the top level only.
const char* const outputs[] = {".print", ".plot", ".probe", ".save", ".meas", ".measure"};

bool among(const std::string& key, const char* const* list, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (key == list[i]) return true;
    return false;
}

// Splits at the first '=', so "R=1K" gives the name r and the value 1K: only the name is folded to
// lower case. An empty name or value is refused.
assignment readassignment(const std::string& word, const origin& from) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size())
        refuse(from, "expected name=value, found '" + word + "'");
    return {lower(word.substr(0, eq)), word.substr(eq + 1), from};
}

// Opens a definition nested in scope and moves scope into it, so the lines that follow land there
// until .ends. ".subckt Amp in out params: gain=10" gives the name amp, the ports in and out, and
// the default gain=10.
void readsubckt(const card& c, subcircuit*& scope) {
    if (c.words.size() < 2) refuse(c.from, ".subckt needs a name");
    auto def = std::make_unique<subcircuit>();
    def->name = lower(c.words[1]);
    def->parent = scope;
    def->from = c.from;
    for (std::size_t i = 2; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        if (word == "params:") continue;
        if (word.find('=') != std::string::npos) {
            // Takes the word as written, not the lower-case copy, so the value keeps its case.
            def->defaults.push_back(readassignment(c.words[i], c.from));
        } else if (!def->defaults.empty()) {
            refuse(c.from, "node " + c.words[i] + " after the parameters of .subckt " + c.words[1]);
        } else {
            def->ports.push_back(word);
        }
    }
    scope->children.push_back(std::move(def));
    // The child lives on the heap behind a unique_ptr, so this pointer and the parent pointers to
    // it stay valid when children grows.
    scope = scope->children.back().get();
}

// The text inside the parentheses that open at text[open], nested ones included.
std::string bracketed(const std::string& text, std::size_t open, std::size_t& close) {
    int depth = 0;
    for (close = open; close < text.size(); ++close) {
        if (text[close] == '(') ++depth;
        // The parenthesis that brings depth back to 0 ends the text, and close is left on it: for
        // "v(a(1))" with open at 1 the result is "a(1)" and close is 6.
        if (text[close] == ')' && --depth == 0) return text.substr(open + 1, close - open - 1);
    }
    // With no matching parenthesis close equals text.size(), which lets the caller tell this from
    // an empty "()".
    return "";
}

std::string trimmed(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// A v(a), v(a,b) or AC form vdb vm vp vr vi of either at text[i]; on success
// next is the position after its closing parenthesis.
bool readvoltage(const std::string& text, std::size_t i, probe& p, std::size_t& next) {
    // A letter, digit or underscore before the v makes it the tail of a longer name, as in
    // "rv(a)". The text must already be in lower case.
    if (text[i] != 'v' || (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')))
        return false;
    std::size_t j = i + 1;
    // At most one form is skipped; a plain "v(" matches none and goes straight on to the
    // parenthesis.
    for (const char* form : {"db", "m", "p", "r", "i"})
        if (text.compare(j, std::strlen(form), form) == 0) {
            j += std::strlen(form);
            break;
        }
    while (j < text.size() && text[j] == ' ') ++j;
    if (j >= text.size() || text[j] != '(') return false;
    std::size_t close = 0;
    const std::string inside = bracketed(text, j, close);
    if (close >= text.size()) return false;
    int depth = 0;
    std::size_t comma = std::string::npos;
    for (std::size_t k = 0; k < inside.size(); ++k) {
        if (inside[k] == '(') ++depth;
        if (inside[k] == ')') --depth;
        // Only a comma outside inner parentheses separates the two nodes: "a(1,2),b" splits into
        // "a(1,2)" and "b".
        if (inside[k] == ',' && depth == 0) comma = k;
    }
    // Without a comma substr(0, npos) takes the whole text, and minus stays empty, which stands
    // for ground.
    p.plus = trimmed(inside.substr(0, comma));
    p.minus = comma == std::string::npos ? "" : trimmed(inside.substr(comma + 1));
    next = close + 1;
    return !p.plus.empty();
}

// The outputs of one line in the order written; in .save and .probe a bare
// word may name a node too (or nothing: all, an analysis type, @r1[i]).
void readoutputs(const card& c, deck& d) {
    const std::string text = lower(c.text);
    const std::string key = lower(c.words[0]);
    const bool bare = key == ".save" || key == ".probe";
    // Starts after the command word, which is never empty, so text[i - 1] below always exists.
    std::size_t i = key.size();
    while (i < text.size()) {
        probe p;
        p.from = c.from;
        std::size_t next = 0;
        // Voltages are tried before bare words, so "v(out)" in a .save line is read as a voltage.
        // Jumping to next keeps its node names from being read again.
        if (readvoltage(text, i, p, next)) {
            d.outputs.push_back(p);
            i = next;
            continue;
        }
        const bool wordstart = text[i] != ' ' && text[i] != '\t' && (text[i - 1] == ' ' || text[i - 1] == '\t');
        if (bare && wordstart) {
            std::size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
            const std::string word = text.substr(i, end - i);
            // A word holding '(' or '=' is no bare name; the scan goes on through it one character
            // at a time, so a voltage inside an expression is still found.
            if (word.find_first_of("(=") == std::string::npos) {
                p.plus = word;
                p.bare = true;
                d.outputs.push_back(p);
                i = end;
                continue;
            }
        }
        ++i;
    }
}

// Handles one dot command; scope is a reference because .subckt moves it to a new definition and
// .ends back to the enclosing one.
void readdot(const card& c, subcircuit*& scope, deck& d) {
    const std::string key = lower(c.words[0]);
    if (key == ".subckt") {
        readsubckt(c, scope);
    } else if (key == ".ends") {
        if (!scope->parent) refuse(c.from, ".ends without a .subckt to end");
        // The cast only undoes the const of the parent field: the object was reached through a
        // non-const scope when readsubckt stored it.
        scope = const_cast<subcircuit*>(scope->parent);
    } else if (key == ".param") {
        for (std::size_t i = 1; i < c.words.size(); ++i) scope->params.push_back(readassignment(c.words[i], c.from));
    } else if (key == ".title") {
        // Replaces a title set earlier, so the last .title line wins.
        d.title = trimmed(c.text.substr(c.words[0].size()));
    } else if (key == ".temp") {
        d.temperatures.push_back(c);
    } else if (key == ".global") {
        for (std::size_t i = 1; i < c.words.size(); ++i) d.globals.push_back(lower(c.words[i]));
    } else if (key == ".model") {
        // Names from all levels go into one list for the whole deck, whatever definition the line
        // stands in.
        if (c.words.size() > 1) d.models.push_back(lower(c.words[1]));
    } else if (among(key, outputs, std::size(outputs))) {
        // Output lines inside a definition are passed over without a refusal.
        if (!scope->parent) readoutputs(c, d);
    } else if (!among(key, skipped, std::size(skipped))) {
        refuse(c.from, "the dot command " + c.words[0] +
                           " is not supported: remove it, or convert the circuit without it");
    }
}

// Judges an element by its first letter alone, in either case; a refusal here ends the reading of
// the deck.
void checkelement(const card& c) {
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(c.words[0][0])));
    if (std::strchr("rlcefghkvixdqmj", kind)) return;  // d q m j: linearized at ngspice's operating point
    if (std::strchr("zbsw", kind))
        refuse(c.from, c.words[0] + " is a nonlinear device; quelorn-spice converts linear circuits only: "
                                    "replace it by its small-signal model of R, C, E, F, G, H");
    refuse(c.from, "the element " + c.words[0] +
                       " is not supported: quelorn-spice reads R, L, C, E, F, G, H, K, V, I and X");
}

}  // namespace

bool isground(const std::string& word) { return word == "0" || word == "gnd"; }

// Walks the cards once, in order, with scope on the innermost open definition. The parent pointers
// of first-level definitions lead to out.top, so out must stay at its address while they are in
// use.
void readdeck(const std::vector<card>& cards, deck& out) {
    subcircuit* scope = &out.top;
    for (const card& c : cards) {
        if (c.words.empty()) continue;
        if (c.words[0][0] == '.') {
            readdot(c, scope, out);
        } else {
            checkelement(c);
            scope->elements.push_back(c);
        }
    }
    // A scope that still has a parent was never closed; with several open, the message names the
    // innermost.
    if (scope->parent) refuse(scope->from, ".subckt " + scope->name + " has no .ends");
}

}  // namespace spice
