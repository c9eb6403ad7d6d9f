// The reader of quelorn's language: tokens, statements and element expansion,
// into the plain values of one netlist. Every character of the text reaches the
// echo once, in quelorn's order, so that the echo is what quelorn prints.
#include "large_reader.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "large_functions.h"

namespace large {

namespace {

constexpr int wordcap = 128;  // the word buffer, its NUL included
constexpr std::size_t namelen = 12;
constexpr int maxlabel = 999;
constexpr int firstgenerated = 1000;

enum class charclass { separator, token, eof };

struct reader {
    const std::string& text;
    std::size_t& pos;
    readerstate& state;
    netlist& n;
    std::string& error;
    std::string word;            // as read: NULs included, at most wordcap - 1 characters
    int namecount = 1;           // last used name slot
    int valueslot = 1;
    int lastlabel = firstgenerated - 1;
    int elements = 0;
    int statements = 0;
    bool portseen = false;
    bool paramseen = false;
    bool more = true;
    std::array<int, maxlabel + 1> labelnode{};  // internal node of a typed label, 0: not met yet
};

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length > 0) out.append(buffer, static_cast<std::size_t>(length) < sizeof buffer ? length : sizeof buffer - 1);
}

// The text a C string would see: up to the first NUL.
std::string ctext(const std::string& s) { return s.substr(0, std::strlen(s.c_str())); }

void fail(reader& r, const std::string& why) {
    if (r.error.empty()) r.error = "netlist " + std::to_string(r.n.number) + ": " + why;
}

bool is_separator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; }

void echo_pending(reader& r) {
    if (r.state.lastchar != 0) r.n.echo.push_back(static_cast<char>(r.state.lastchar));
}

// Comment characters are echoed and kept; a comment does not end a token.
// A comment the input leaves open is kept as far as it goes.
charclass nextchar(reader& r, bool begun) {
    int depth = 0;
    std::string comment;
    for (;;) {
        if (r.pos >= r.text.size()) {
            r.state.lastchar = 0;
            if (depth > 0) r.n.comments.push_back(comment);
            return charclass::eof;
        }
        int c = static_cast<unsigned char>(r.text[r.pos++]);
        r.state.lastchar = c;
        if (c == '{') ++depth;
        if (depth > 0) {
            r.n.echo.push_back(static_cast<char>(c));
            comment.push_back(static_cast<char>(c));
            if (c == '}' && --depth == 0) {
                r.n.comments.push_back(comment);
                comment.clear();
            }
            continue;
        }
        if (is_separator(c)) {
            if (begun) return charclass::separator;
            r.n.echo.push_back(static_cast<char>(c));
            continue;
        }
        return charclass::token;
    }
}

int readword(reader& r) {
    r.word.clear();
    echo_pending(r);
    for (;;) {
        charclass k = nextchar(r, !r.word.empty());
        if (k == charclass::eof) return r.word.empty() ? -1 : 0;
        if (k == charclass::separator) return 0;
        // No room: the character stays pending, is echoed by the next read and is lost.
        if (r.word.size() >= wordcap - 1) return 0;
        r.word.push_back(static_cast<char>(r.state.lastchar));
    }
}

int readnumber(reader& r, std::uint32_t& value) {
    value = 0;
    bool begun = false;
    echo_pending(r);
    for (;;) {
        charclass k = nextchar(r, begun);
        if (k == charclass::eof) return begun ? 0 : -1;
        if (k == charclass::separator) return 0;
        int c = r.state.lastchar;
        if (c >= '0' && c <= '9') {
            value = value * 10u + static_cast<std::uint32_t>(c - '0');
            begun = true;
        }
    }
}

// Mantissa times repeated factors of 0.1 or 10.0, each rounded; past 0 or
// infinity further factors change nothing.
double scale(double value, std::uint32_t exponent) {
    bool negative = static_cast<std::int32_t>(exponent) < 0;
    std::uint32_t count = negative ? 0u - exponent : exponent;
    double factor = negative ? 0.1 : 10.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (value == 0.0 || value - value != 0.0) break;
        value *= factor;
    }
    return value;
}

struct valuetoken {
    double value = 0.0;
    double sign = 1.0;
    bool point = false;
    std::uint32_t fraction = 0;  // digits after the point
    int mode = 0;                // 0 mantissa, 1 positive, -1 negative exponent
    std::uint32_t exponent = 0;  // wraps as a 32-bit integer
    bool started = false;
};

void valuechar(valuetoken& v, int c) {
    if (c >= '0' && c <= '9') {
        v.started = true;
        if (v.mode != 0) {
            v.exponent = v.exponent * 10u + static_cast<std::uint32_t>(c - '0');
        } else {
            v.value = v.value * 10.0 + (c - '0');
            if (v.point) ++v.fraction;
        }
    } else if (c == '.') {
        if (!v.point && v.mode == 0) v.point = true;
    } else if (c == 'e' || c == 'E') {
        v.mode = 1;
    } else if (c == '-') {
        if (v.mode == 1) v.mode = -1;
        if (!v.started) {
            v.started = true;
            v.sign = -1.0;
        }
    }
}

int readvalue(reader& r, double& value) {
    valuetoken v;
    echo_pending(r);
    for (;;) {
        charclass k = nextchar(r, v.started);
        if (k != charclass::token) {
            if (k == charclass::eof && !v.started) return -1;
            std::uint32_t e = v.mode == 0 ? 0u : v.mode > 0 ? v.exponent : 0u - v.exponent;
            value = scale(v.value, e - v.fraction) * v.sign;
            return 0;
        }
        valuechar(v, r.state.lastchar);
    }
}

// Name slots and values grow together; the slot above the last used one holds
// the word being read and any value a v statement gives it before an element takes it.
void growslots(reader& r, int slot) {
    if (r.n.names.size() <= static_cast<std::size_t>(slot)) r.n.names.resize(slot + 1);
    if (r.n.values.size() <= static_cast<std::size_t>(slot)) r.n.values.resize(slot + 1, 0.0);
}

void setslot(reader& r, int slot, const std::string& text) {
    growslots(r, slot);
    r.n.names[slot] = text;
}

int nodeindex(reader& r, std::uint32_t typed) {
    int label = static_cast<int>(typed);
    if (label > maxlabel || label < 0) {
        fail(r, "node label " + std::to_string(label) + " is past the labels 0 to " + std::to_string(maxlabel));
        return 1;
    }
    int& node = r.labelnode[label];
    if (node == 0) {
        node = ++r.n.nodecount;
        r.n.nodelabels.push_back(label);
    }
    return node;
}

int newnode(reader& r) {
    ++r.n.nodecount;
    r.n.nodelabels.push_back(++r.lastlabel);
    return r.n.nodecount;
}

// ---- element expansion

enum class edgetable { passive, active };
enum class edgename { own, copy, a, o };
enum noderef : int { N1 = 1, N2, N3, N4, G1 = 11, G2, G3, G4, G5, G6 };

struct step {
    edgetable table;
    edgename name;
    std::array<int, 4> nodes;  // a passive edge uses the first two
};

constexpr edgetable P = edgetable::passive;
constexpr edgetable A = edgetable::active;
constexpr edgename own = edgename::own;
constexpr edgename copy = edgename::copy;
constexpr edgename ea = edgename::a;
constexpr edgename eo = edgename::o;

const step oneport_steps[] = {{P, own, {N1, N2}}};
const step gm_steps[] = {{A, own, {N1, N2, N3, N4}}};
const step gy_steps[] = {{A, own, {N1, N2, N3, N4}}, {A, copy, {N4, N3, N1, N2}}};
const step u_steps[] = {{A, own, {G1, N2, N3, N4}}, {A, eo, {N1, N2, N2, G1}}, {P, ea, {G1, N1}}};
const step b_steps[] = {{A, own, {N2, N1, G1, N4}}, {A, eo, {G1, N4, N4, N3}}, {P, ea, {N3, G1}}};
const step rm_steps[] = {{P, own, {N3, G1}},
                         {A, ea, {G2, N2, N4, G1}},
                         {A, eo, {N1, N2, N2, G2}},
                         {A, eo, {G1, N4, N4, N3}},
                         {P, ea, {N1, G2}}};
const step m_steps[] = {{P, own, {N3, G3}},  {A, ea, {G4, G2, G1, G3}}, {A, eo, {N1, G2, G2, G4}},
                        {A, eo, {G3, G1, G1, N3}}, {P, ea, {N1, G4}},  {P, copy, {G2, G5}},
                        {A, ea, {G6, N4, N2, G5}}, {A, eo, {G1, N4, N4, G6}}, {A, eo, {G5, N2, N2, G2}},
                        {P, ea, {G1, G6}}};

enum class elementkind { oneport, gm, o, gy, u, b, rm, m };

// A typed label is looked up at its first use and a generated node created at
// its first use, both reused after: node numbers follow the table order.
struct statementnodes {
    std::array<std::uint32_t, 4> labels{};
    std::array<int, 5> typed{};
    std::array<int, 7> generated{};
};

int resolve(reader& r, statementnodes& s, int ref) {
    if (ref >= G1) {
        int& g = s.generated[ref - G1 + 1];
        if (g == 0) g = newnode(r);
        return g;
    }
    int& node = s.typed[ref];
    if (node == 0) node = nodeindex(r, s.labels[ref - 1]);
    return node;
}

void addedge(reader& r, const step& st, int ownslot, statementnodes& s) {
    int slot = ++r.namecount;
    if (st.table == P) {
        passiveedge e;
        e.name = slot;
        e.node1 = resolve(r, s, st.nodes[0]);
        e.node2 = resolve(r, s, st.nodes[1]);
        r.n.passive.push_back(e);
    } else {
        activeedge e;
        e.name = slot;
        e.outplus = resolve(r, s, st.nodes[0]);
        e.outminus = resolve(r, s, st.nodes[1]);
        e.inplus = resolve(r, s, st.nodes[2]);
        e.inminus = resolve(r, s, st.nodes[3]);
        r.n.active.push_back(e);
    }
    if (st.name == ea) setslot(r, slot, "a");
    if (st.name == eo) setslot(r, slot, "o");
    if (st.name == copy) {
        std::string text = r.n.names[ownslot];  // taken before the slots may move
        setslot(r, slot, text);
    }
}

template <std::size_t count>
void run(reader& r, const step (&steps)[count], statementnodes& s) {
    int ownslot = r.namecount + 1;
    for (const step& st : steps) {
        addedge(r, st, ownslot, s);
        if (!r.error.empty()) return;
    }
}

void expand(reader& r, elementkind kind, statementnodes& s) {
    switch (kind) {
    case elementkind::oneport: run(r, oneport_steps, s); break;
    case elementkind::gm:
    case elementkind::o: run(r, gm_steps, s); break;
    case elementkind::gy: run(r, gy_steps, s); break;
    case elementkind::u: run(r, u_steps, s); break;
    case elementkind::b: run(r, b_steps, s); break;
    case elementkind::rm: run(r, rm_steps, s); break;
    case elementkind::m:
        // The mutual inductance creates its first two nodes before any edge.
        resolve(r, s, G1);
        resolve(r, s, G2);
        run(r, m_steps, s);
        break;
    }
}

// ---- statements

void endsinside(reader& r) { fail(r, "the input ends inside the statement '" + ctext(r.word) + "'"); }

bool readlabels(reader& r, std::array<std::uint32_t, 4>& labels, int count) {
    for (int i = 0; i < count; ++i) {
        if (readnumber(r, labels[i]) == -1) {
            endsinside(r);
            return false;
        }
        appendf(r.n.echo, "%u", labels[i]);
    }
    return true;
}

bool element(reader& r, elementkind kind, int labelcount) {
    if (++r.elements > maxelements) {
        fail(r, "more than " + std::to_string(maxelements) + " elements");
        return false;
    }
    statementnodes s;
    if (!readlabels(r, s.labels, labelcount)) return false;
    expand(r, kind, s);
    if (r.error.empty() && r.namecount > maxnameslots)
        fail(r, "more than " + std::to_string(maxnameslots) + " name slots");
    return r.error.empty();
}

bool portstatement(reader& r) {
    if (r.portseen) {
        fail(r, "a second f statement gives the ports again");
        return false;
    }
    r.portseen = true;
    std::array<std::uint32_t, 4> labels{};
    if (!readlabels(r, labels, 4)) return false;
    for (int i = 0; i < 4; ++i) r.n.portlabels[i] = labels[i];
    for (int i = 0; i < 4 && r.error.empty(); ++i) r.n.portnodes[i] = nodeindex(r, labels[i]);
    return r.error.empty();
}

// The function's name is read whole, not cut to a name's length, and kept out of the name slots.
bool paramstatement(reader& r) {
    if (!r.paramseen) {
        r.paramseen = true;
        r.n.selected.fill(false);
    }
    if (readword(r) == -1) {
        fail(r, "the input ends inside the statement 'p'");
        return false;
    }
    std::string name = ctext(r.word);
    r.n.echo += name;
    int row = findfunction(name.c_str());
    if (row >= 0)
        r.n.selected[row] = true;
    else
        r.n.echo += " " + name + " does not match the list of parameter names, see help info.\n";
    return true;
}

bool intstatement(reader& r, unsigned& target) {
    std::uint32_t value = 0;
    if (readnumber(r, value) == -1) {
        endsinside(r);
        return false;
    }
    target = value;
    appendf(r.n.echo, "%u", value);
    return true;
}

bool valuestatement(reader& r) {
    double value = 0.0;
    if (readvalue(r, value) == -1) {
        endsinside(r);
        return false;
    }
    growslots(r, r.valueslot);
    r.n.values[r.valueslot] = value;
    appendf(r.n.echo, "%g", value);
    return true;
}

// The port element x is passive edge 1, from an extra node to internal node 1.
void endstatement(reader& r) {
    r.n.passive[0] = {1, r.n.nodecount + 1, 1};
    setslot(r, 1, "x");
    ++r.n.nodecount;
    r.n.nodelabels.push_back(0);
    r.more = false;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

elementkind fournodekind(char l0) {
    return l0 == 'b' ? elementkind::b
         : l0 == 'g' ? elementkind::gm
         : l0 == 'o' ? elementkind::o
         : l0 == 'r' ? elementkind::rm
                     : elementkind::u;
}

bool statement(reader& r, char l0, char l1) {
    if (((l0 == 'g' || l0 == 'r') && l1 == 'm') || l0 == 'o' || l0 == 'u' || l0 == 'b')
        return element(r, fournodekind(l0), 4);
    if (l0 == 'm') return element(r, elementkind::m, 4);
    if (l0 == 'g' && l1 == 'y') return element(r, elementkind::gy, 4);
    if (l0 == 'f') return portstatement(r);
    if (l0 == 'p') return paramstatement(r);
    if (l0 != '\0' && std::strchr("gzyrlc", l0) != nullptr) return element(r, elementkind::oneport, 2);
    if (l0 == 'n') return intstatement(r, r.n.normalization);
    if (l0 == 'e') {
        endstatement(r);
        return true;
    }
    if (l0 == 'h') {
        fail(r, "h asks for quelorn's help text, which quelorn-large does not print");
        return false;
    }
    if (l0 == 't') return intstatement(r, r.n.testbits);
    if (l0 == 'v') return valuestatement(r);
    fail(r, "unrecognized element prefix '" + ctext(r.word) + "'");
    return false;
}

// Every statement word, keywords included, is cut to a name's length and
// placed in the slot an element would take.
bool nextstatement(reader& r) {
    std::size_t length = r.word.size();
    if (length > namelen) {
        appendf(r.n.echo, "following branch name was truncated to %d characters:\n", static_cast<int>(namelen));
        r.word.resize(namelen);
    }
    std::string name = ctext(r.word);
    setslot(r, r.namecount + 1, name);
    r.n.echo += name;
    char c0 = r.word[0];
    char c1 = length > 1 ? r.word[1] : '\0';
    if (lower(c0) != 'v') r.valueslot = r.namecount + 1;
    ++r.statements;
    return statement(r, lower(c0), lower(c1));
}

// All slots sharing a text carry the value of the lowest slot with that text
// that has a value.
void propagatevalues(netlist& n) {
    std::unordered_map<std::string, double> first;
    for (std::size_t i = 0; i < n.names.size(); ++i)
        if (n.values[i] != 0.0) first.emplace(n.names[i], n.values[i]);
    for (std::size_t j = 0; j < n.names.size(); ++j) {
        auto it = first.find(n.names[j]);
        if (it != first.end()) n.values[j] = it->second;
    }
}

void startnetlist(reader& r) {
    netlist& n = r.n;
    n = netlist{};
    n.number = ++r.state.netlists;
    n.names = {"", ""};
    n.values = {0.0, 0.0};
    n.passive.resize(1);
    n.nodelabels = {0};
    n.selected.fill(true);
    n.echo = "\ninput data:\n";
}

int finishnetlist(reader& r) {
    netlist& n = r.n;
    n.names.resize(r.namecount + 1);
    n.values.resize(r.namecount + 1, 0.0);
    propagatevalues(n);
    n.echo += "\n\n";
    if (!r.portseen) {
        fail(r, "no f statement gives the ports");
        return -1;
    }
    return 0;
}

}  // namespace

int readnetlist(const std::string& text, std::size_t& pos, readerstate& state, netlist& n, std::string& error) {
    error.clear();
    reader r{text, pos, state, n, error, {}};
    startnetlist(r);
    while (r.more) {
        if (readword(r) == -1) {
            if (r.statements == 0) return 1;
            fail(r, "the input ends before the end statement");
            return -1;
        }
        if (!nextstatement(r)) return -1;
    }
    return finishnetlist(r);
}

}  // namespace large
