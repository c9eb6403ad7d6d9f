// Sorting the logical lines of a deck into subcircuit definitions, parameters,
// element lines and the outputs that dot commands name.
#include "reading/spice_deck.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace spice {

namespace {

// Dot commands that set up analyses or output, not the circuit.
const char* const skipped[] = {".op", ".tran", ".dc", ".disto", ".sens", ".sp",
                               ".four", ".fourier", ".width", ".nodeset", ".ic", ".csparam", ".backanno"};

const char* const controloutputs[] = {"print", "plot", "wrdata", "let"};

const char* const outputs[] = {".print", ".plot", ".probe", ".save", ".meas", ".measure"};

// The analyses other than AC that an output line may name as its second word
// (.print tran v(8)): their outputs come after those of AC and of lines that
// name none, since a transient output can be the input's own node.
const char* const otheranalyses[] = {"tran", "dc", "op", "noise", "disto", "tf", "sens", "pz", "sp", "four", "pss"};

bool among(const std::string& key, const char* const* list, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (key == list[i]) return true;
    return false;
}

assignment readassignment(const std::string& word, const origin& from) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size())
        refuse(from, "expected name=value, found '" + word + "'");
    return {lower(word.substr(0, eq)), word.substr(eq + 1), from};
}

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
            def->defaults.push_back(readassignment(c.words[i], c.from));
        } else if (!def->defaults.empty()) {
            refuse(c.from, "node " + c.words[i] + " after the parameters of .subckt " + c.words[1]);
        } else {
            def->ports.push_back(word);
        }
    }
    scope->children.push_back(std::move(def));
    scope = scope->children.back().get();
}

// For each '(' of text the position of the ')' that closes it, npos for none:
// found in one pass, so that a line of a million "v(" is read in linear time.
std::vector<std::size_t> closings(const std::string& text) {
    std::vector<std::size_t> close(text.size(), std::string::npos), open;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '(') open.push_back(k);
        if (text[k] == ')' && !open.empty()) {
            close[open.back()] = k;
            open.pop_back();
        }
    }
    return close;
}

std::string trimmed(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// A v(a), v(a,b) or AC form vdb vm vp vr vi of either at text[i]; on success
// next is the position after its closing parenthesis.
bool readvoltage(const std::string& text, const std::vector<std::size_t>& closing, std::size_t i, probe& p,
                 std::size_t& next) {
    if (text[i] != 'v' || (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')))
        return false;
    std::size_t j = i + 1;
    for (const char* form : {"db", "m", "p", "r", "i"})
        if (text.compare(j, std::strlen(form), form) == 0) {
            j += std::strlen(form);
            break;
        }
    while (j < text.size() && text[j] == ' ') ++j;
    if (j >= text.size() || text[j] != '(') return false;
    const std::size_t close = closing[j];
    if (close == std::string::npos) return false;
    const std::string inside = text.substr(j + 1, close - j - 1);
    int depth = 0;
    std::size_t comma = std::string::npos;
    for (std::size_t k = 0; k < inside.size(); ++k) {
        if (inside[k] == '(') ++depth;
        if (inside[k] == ')') --depth;
        if (inside[k] == ',' && depth == 0) comma = k;
    }
    p.plus = trimmed(inside.substr(0, comma));
    p.minus = comma == std::string::npos ? "" : trimmed(inside.substr(comma + 1));
    p.every = p.plus.find('*') != std::string::npos || p.minus.find('*') != std::string::npos;
    next = close + 1;
    return !p.plus.empty();
}

bool plainvoltage(const std::string& text, std::size_t i) {
    std::size_t j = i + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    return j < text.size() && text[j] == '(';
}

// v(a)-v(b) is v(a,b); v(a)/v(b) and vdb(a)-vdb(b) keep the voltage divided
// by, which makes them a function of this input only when that is the input's
// (a difference of two-node or magnitude forms is kept the same way: it is no
// one voltage).
void joinvoltage(const std::string& text, const std::vector<std::size_t>& closing, std::size_t i, probe& p,
                 std::size_t& next) {
    std::size_t k = next;
    while (k < text.size() && text[k] == ' ') ++k;
    if (k >= text.size() || (text[k] != '-' && text[k] != '/')) return;
    const char op = text[k];
    do ++k;
    while (k < text.size() && text[k] == ' ');
    probe q;
    std::size_t after = 0;
    if (k >= text.size() || !readvoltage(text, closing, k, q, after) || q.every) return;
    if (op == '-' && p.minus.empty() && q.minus.empty() && plainvoltage(text, i) && plainvoltage(text, k)) {
        p.minus = q.plus;
    } else {
        // vdb(a)-vdb(b), vp(a)-vp(b): the ratio in decibels or its phase.
        p.overplus = q.plus;
        p.overminus = q.minus;
    }
    next = after;
}

// The outputs of one line in the order written; in .save and .probe a bare
// word may name a node too (or nothing: all, an analysis type, @r1[i]).
void readoutputs(const card& c, std::vector<probe>& outputs) {
    const std::string text = lower(c.text);
    const std::string key = lower(c.words[0]);
    const bool bare = key == ".save" || key == ".probe";
    const std::vector<std::size_t> closing = closings(text);
    std::size_t i = key.size();
    while (i < text.size()) {
        probe p;
        p.from = c.from;
        std::size_t next = 0;
        if (readvoltage(text, closing, i, p, next)) {
            joinvoltage(text, closing, i, p, next);
            p.word = c.text.substr(i, next - i);
            outputs.push_back(p);
            i = next;
            continue;
        }
        const bool wordstart = text[i] != ' ' && text[i] != '\t' && (text[i - 1] == ' ' || text[i - 1] == '\t');
        if (bare && wordstart) {
            std::size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
            const std::string word = text.substr(i, end - i);
            if (word.find_first_of("(=") == std::string::npos) {
                p.plus = word;
                p.bare = true;
                p.word = c.text.substr(i, end - i);
                outputs.push_back(p);
                i = end;
                continue;
            }
        }
        ++i;
    }
}

// Outputs found after the dot lines of AC: dot lines of other analyses,
// control blocks, .tf and .pz, .noise; and the inputs .noise names.
struct laterlines {
    std::vector<probe> otheranalysis, control, analyses, noise, noiseinputs;
};

// .noise v(out[,ref]) SOURCE ..., also as a control command: the output, and
// the source the input noise is referred to. A line of another form is left
// for ngspice to judge; the conversion reads it as no output.
void readnoise(const card& c, laterlines& later) {
    const std::string text = lower(c.text);
    const std::vector<std::size_t> closing = closings(text);
    std::size_t i = c.words[0].size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    probe out;
    out.from = c.from;
    std::size_t next = 0;
    if (i >= text.size() || !readvoltage(text, closing, i, out, next) || out.every) return;
    out.word = c.text.substr(i, next - i);
    later.noise.push_back(out);
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    std::size_t end = next;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end == next) return;
    probe in;
    in.source = text.substr(next, end - next);
    in.word = c.text.substr(next, end - next);
    in.from = c.from;
    in.noise = true;
    later.noiseinputs.push_back(in);
}

// .param a=1 b={2*a} c = a + 1: a word with = before any bracket starts an
// assignment, other words continue the value before them.
void readparams(const card& c, subcircuit& scope) {
    std::vector<assignment> list;
    for (std::size_t i = 1; i < c.words.size(); ++i) {
        const std::string& word = c.words[i];
        const std::size_t eq = word.find('=');
        const bool starts = eq != std::string::npos && eq > 0 && word.find_first_of("{('") > eq &&
                            word.compare(eq, 2, "==") != 0;
        if (starts) list.push_back(readassignment(word, c.from));
        else if (!list.empty()) list.back().text += " " + word;
        else refuse(c.from, "expected name=value, found '" + word + "'");
    }
    scope.params.insert(scope.params.end(), list.begin(), list.end());
}

// .func name(a, b) {expression}, also with = before the expression.
void readfunc(const card& c, deck& d) {
    const std::string text = trimmed(c.text.substr(c.words[0].size()));
    const std::size_t open = text.find('('), close = text.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open || open == 0)
        refuse(c.from, ".func needs name(arguments) and an expression");
    function f;
    f.from = c.from;
    const std::string name = lower(trimmed(text.substr(0, open)));
    std::string args = text.substr(open + 1, close - open - 1);
    for (std::size_t start = 0; start <= args.size();) {
        const std::size_t comma = std::min(args.find(',', start), args.size());
        const std::string arg = lower(trimmed(args.substr(start, comma - start)));
        if (!arg.empty()) f.args.push_back(arg);
        start = comma + 1;
    }
    f.body = trimmed(text.substr(close + 1));
    if (!f.body.empty() && f.body[0] == '=') f.body = trimmed(f.body.substr(1));
    if (f.body.size() >= 2 && ((f.body.front() == '{' && f.body.back() == '}') ||
                               (f.body.front() == '\'' && f.body.back() == '\'')))
        f.body = f.body.substr(1, f.body.size() - 2);
    if (f.body.empty()) refuse(c.from, ".func " + name + " needs an expression");
    d.functions[name] = f;
}

void readoptions(const card& c, deck& d) {
    for (std::size_t i = 1; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = word.substr(0, eq);
        if (key == "temp" || key == "tnom") (key == "temp" ? d.temp : d.tnom) = readassignment(c.words[i], c.from);
        if (key == "scale") d.scale = readassignment(c.words[i], c.from);
    }
}

// .step [lin|oct|dec|list] [param] NAME ...: the name the steps vary, and its first value.
void readstep(const card& c, deck& d) {
    for (std::size_t i = 1; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        if (word == "lin" || word == "oct" || word == "dec" || word == "list" || word == "param") continue;
        // .step NPN 2N2222(VA) ...: a model parameter.
        const std::size_t model = i + 1 < c.words.size() && c.words[i + 1].find('(') != std::string::npos ? i + 1 : i;
        if (c.words[model].find_first_of("(=") != std::string::npos)
            refuse(c.from, ".step of " + c.words[model] + " is not supported: step a .param or an element value");
        // Its first value: the value of a name that no .param defines (LTspice's .step param R list 1k 2k).
        std::string first;
        for (std::size_t k = model + 1; k < c.words.size() && first.empty(); ++k) {
            const std::string next = lower(c.words[k]);
            if (next != "list" && next != "lin" && next != "oct" && next != "dec") first = c.words[k];
        }
        d.steps.push_back({word, first, c.from});
        return;
    }
    refuse(c.from, ".step needs the name of what it steps");
}

// .tf v(out) vin, .pz in 0 out 0 vol pz, LTspice's .net v(out) V1 rin=50:
// outputs and inputs for a deck that names none otherwise.
void readanalysis(const card& c, const std::string& key, deck& d, laterlines& later) {
    if (key == ".tf" || key == ".net") {
        readoutputs(c, later.analyses);
        std::size_t last = c.words.size();
        while (last > 2 && c.words[last - 1].find('=') != std::string::npos) --last;  // rin=50 rout=50
        if (last >= 3) {
            probe p;
            p.source = lower(c.words[last - 1]);
            p.word = c.words[last - 1];
            p.from = c.from;
            d.inputs.push_back(p);
        }
    } else if (c.words.size() >= 5) {
        probe in, out;
        in.plus = lower(c.words[1]), in.minus = lower(c.words[2]), in.word = c.words[1] + " " + c.words[2];
        out.plus = lower(c.words[3]), out.minus = lower(c.words[4]), out.word = c.words[3] + " " + c.words[4];
        in.from = out.from = c.from;
        d.inputs.push_back(in);
        later.analyses.push_back(out);
    }
}

void readcontrol(const card& c, laterlines& later) {
    const std::string key = lower(c.words[0]);
    if (key == "alter" || key == "altermod")
        refuse(c.from, "the control command " + c.words[0] +
                           " changes the circuit, which quelorn-spice does not follow: remove it, or change the deck");
    if (among(key, controloutputs, std::size(controloutputs))) readoutputs(c, later.control);
    if (key == "noise") readnoise(c, later);
}

void readdot(const card& c, subcircuit*& scope, deck& d, laterlines& later) {
    const std::string key = lower(c.words[0]);
    if (key == ".subckt") {
        readsubckt(c, scope);
    } else if (key == ".ends") {
        if (!scope->parent) refuse(c.from, ".ends without a .subckt to end");
        scope = const_cast<subcircuit*>(scope->parent);
    } else if (key == ".param") {
        readparams(c, *scope);
    } else if (key == ".func") {
        readfunc(c, d);
    } else if (key == ".title") {
        d.title = trimmed(c.text.substr(c.words[0].size()));
    } else if (key == ".global") {
        for (std::size_t i = 1; i < c.words.size(); ++i) d.globals.push_back(lower(c.words[i]));
    } else if (key == ".temp") {
        if (c.words.size() != 2) refuse(c.from, ".temp with " + std::to_string(c.words.size() - 1) +
                                                    " temperatures: give one, quelorn-spice converts at one temperature");
        d.temp = {"temp", c.words[1], c.from};
    } else if (key == ".options" || key == ".option" || key == ".opt") {
        readoptions(c, d);
    } else if (key == ".step") {
        readstep(c, d);
    } else if (key == ".ac") {
        // .ac dec 10 1 1g, .ac lin 100 1k 10k: the last two words are the band.
        if (!scope->parent && d.band.empty() && c.words.size() >= 4) {
            d.band = {c.words[c.words.size() - 2], c.words.back()};
            d.bandfrom = c.from;
        }
    } else if (key == ".tf" || key == ".pz" || key == ".net") {
        if (!scope->parent) readanalysis(c, key, d, later);
    } else if (key == ".model") {
        if (c.words.size() > 1) d.models.push_back(lower(c.words[1]));
        if (c.words.size() > 1) scope->models.emplace(lower(c.words[1]), c);
    } else if (key == ".noise") {
        if (!scope->parent) readnoise(c, later);
    } else if (among(key, outputs, std::size(outputs))) {
        const bool other = c.words.size() > 1 && among(lower(c.words[1]), otheranalyses, std::size(otheranalyses));
        if (!scope->parent) readoutputs(c, other ? later.otheranalysis : d.outputs);
    } else if (!among(key, skipped, std::size(skipped))) {
        refuse(c.from, "the dot command " + c.words[0] +
                           " is not supported: remove it, or convert the circuit without it");
    }
}

void checkelement(const card& c) {
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(c.words[0][0])));
    // d q m j s w: linearized at ngspice's operating point
    if (kind != '\0' && std::strchr("rlcefghkvixbdqmjsw", kind)) return;
    if (kind == 'z')
        refuse(c.from, c.words[0] + " is a nonlinear device; quelorn-spice converts linear circuits only: "
                                    "replace it by its small-signal model of R, C, E, F, G, H");
    refuse(c.from, "the element " + c.words[0] +
                       " is not supported: quelorn-spice reads R, L, C, E, F, G, H, K, B, V, I and X");
}

}  // namespace

bool isground(const std::string& word) { return word == "0" || word == "gnd"; }

void readdeck(const std::vector<card>& cards, deck& out) {
    subcircuit* scope = &out.top;
    laterlines later;
    for (const card& c : cards) {
        if (c.words.empty()) continue;
        if (c.control) {
            readcontrol(c, later);
        } else if (c.words[0][0] == '.') {
            readdot(c, scope, out, later);
        } else {
            checkelement(c);
            scope->elements.push_back(c);
        }
    }
    if (scope->parent) refuse(scope->from, ".subckt " + scope->name + " has no .ends");
    for (const auto* list : {&later.otheranalysis, &later.control, &later.analyses, &later.noise})
        out.outputs.insert(out.outputs.end(), list->begin(), list->end());
    out.inputs.insert(out.inputs.end(), later.noiseinputs.begin(), later.noiseinputs.end());
}

}  // namespace spice
