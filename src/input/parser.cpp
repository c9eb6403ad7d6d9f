// The netlist parser: statements, limits, value propagation, the resource
// report and the internal dump.
#include "input/parser.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "analysis/paramtable.h"
#include "input/expansion.h"
#include "input/namemaps.h"
#include "input/network_tables.h"
#include "input/printhelp.h"
#include "input/readers.h"
#include "input/streams.h"

namespace {

// Turns a typed netlist into the network tables, one statement at a time. Each pass reads a word,
// parks it in the name slot after the last used one and branches on its first two letters.
// Elements go through expandelement, which claims the slot and adds edges; other statements leave
// the slot to be overwritten. After e, values are spread over equal names and the name maps are
// built, so both see the finished tables. An outcome of stop makes readnetlist return 1.
constexpr int wordcap = 128;

// Per-netlist state of the parser.
struct netliststate {
    char word[wordcap];
    int length;
    // Slot that a v statement fills. It is noted before expansion because an element may add
    // generated names: u1 typed into slot 2 leaves name_count at 4, yet its value belongs in slot
    // 2.
    int valueslot;
    bool portseen;
    bool paramseen;
    bool more;
};

enum class outcome { next, stop };

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names and passive edges start at 1, not 0, because slot 1 and edge 1 are held for the port
// element that endstatement writes. Every parameter starts selected and stays so unless a p
// statement comes. namelist keeps its old text, as slots are rewritten when they are claimed.
void resettables(netliststate& st) {
    testbits = 0;
    normalization = 0;
    opampcnt = 0;
    passive_count = 1;
    name_count = 1;
    node_count = 0;
    last_label = 999;
    active_count = 0;
    nodelist.fill(0);
    paramselect.fill(1);
    namevalue.fill(0.0);
    st.valueslot = 1;
    st.portseen = false;
    st.paramseen = false;
    st.more = true;
}

// Reads count labels, each echoed as it is read. False at end of input.
bool readlabels(std::uint32_t* labels, int count) {
    for (int i = 0; i < count; ++i) {
        if (readnumber(labels[i]) == -1) return false;
        std::fprintf(outstream, "%u", labels[i]);
    }
    return true;
}

outcome element(elementkind kind, int labelcount) {
    std::uint32_t labels[4] = {0, 0, 0, 0};
    if (!readlabels(labels, labelcount)) return outcome::stop;
    expandelement(kind, labels);
    return outcome::next;
}

outcome portstatement(netliststate& st) {
    if (st.portseen) {
        std::fprintf(outstream, "error-- more than one port indicator is used\n");
        return outcome::stop;
    }
    st.portseen = true;
    std::uint32_t labels[4] = {0, 0, 0, 0};
    if (!readlabels(labels, 4)) return outcome::stop;
    for (int i = 0; i < 4; ++i) portlabel[i] = static_cast<int>(labels[i]);
    // The labels are all read before the first is registered. A label new to the network becomes a
    // node here, so the place of f among the statements affects the internal numbering.
    for (int i = 0; i < 4; ++i) portnodes[i] = nodeindex(portlabel[i]);
    return outcome::next;
}

int findparam(const char* name, const std::array<const char*, paramcount>& names) {
    for (int row = 0; row < paramcount; ++row)
        if (std::strcmp(name, names[row]) == 0) return row;
    return -1;
}

// The first p of a netlist clears the full selection, and each p then adds the parameter it names.
// The name must match an entry of one of the two spelling tables exactly. An unknown name is
// reported and reading goes on, but the clearing has happened: with no valid p, nothing stays
// selected.
outcome paramstatement(netliststate& st) {
    if (!st.paramseen) {
        st.paramseen = true;
        paramselect.fill(0);
    }
    if (readword(st.length, wordcap, st.word) == -1) return outcome::stop;
    std::fprintf(outstream, "%s", st.word);
    int row = findparam(st.word, paramname_lower);
    if (row < 0) row = findparam(st.word, paramname_upper);
    if (row >= 0)
        paramselect[row] = 1;
    else
        std::fprintf(outstream, " %s does not match the list of parameter names, see help info.\n", st.word);
    return outcome::next;
}

outcome intstatement(int& target) {
    std::uint32_t value = 0;
    if (readnumber(value) == -1) return outcome::stop;
    target = static_cast<int>(value);
    std::fprintf(outstream, "%u", value);
    return outcome::next;
}

outcome valuestatement(const netliststate& st) {
    double value = 0.0;
    if (readvalue(value) == -1) return outcome::stop;
    namevalue[st.valueslot] = value;
    std::fprintf(outstream, "%g", value);
    return outcome::next;
}

// The port element x is passive edge 1, from an extra node to internal node 1.
void endstatement(netliststate& st) {
    // Uses node_count + 1 before the count goes up: a network of 5 nodes gets x between nodes 6
    // and 1. nodelist is not set for node 6, so the dump shows it with label 0.
    passive_edges[1] = {1, node_count + 1, 1};
    std::strcpy(namelist[1].data(), "x");
    ++node_count;
    st.more = false;
}

void printhelpprompt(const char* word) {
    std::fprintf(outstream,
                 "unrecognized element prefix-- '%s': must be r,l,c,g,y,z,gm,gy,o,u,b,rm,m,n,f,e,v\n",
                 word);
    std::fprintf(outstream, "h as input prints help\n");
}

// The order of the tests matters. gm, rm and gy must be caught before the one-port test, which
// looks at the first letter alone: gm2 takes four labels, while g2 and gx fall through to it and
// take two. Case is folded first, so GM5 is a gm.
outcome statement(netliststate& st, char c0, char c1) {
    char l0 = lower(c0), l1 = lower(c1);
    if (((l0 == 'g' || l0 == 'r') && l1 == 'm') || l0 == 'o' || l0 == 'u' || l0 == 'b') {
        elementkind kind = l0 == 'b'   ? elementkind::b
                           : l0 == 'g' ? elementkind::gm
                           : l0 == 'o' ? elementkind::o
                           : l0 == 'r' ? elementkind::rm
                                       : elementkind::u;
        return element(kind, 4);
    }
    if (l0 == 'm') return element(elementkind::m, 4);
    if (l0 == 'g' && l1 == 'y') return element(elementkind::gy, 4);
    if (l0 == 'f') return portstatement(st);
    if (l0 == 'p') return paramstatement(st);
    if (std::strchr("gzyrlc", l0) != nullptr && l0 != '\0') return element(elementkind::oneport, 2);
    if (l0 == 'n') return intstatement(normalization);
    if (l0 == 'e') {
        endstatement(st);
        return outcome::next;
    }
    if (l0 == 'h') {
        printhelp();
        return outcome::stop;
    }
    if (l0 == 't') return intstatement(testbits);
    if (l0 == 'v') return valuestatement(st);
    printhelpprompt(st.word);
    return outcome::stop;
}

void print_limit(const char* what, int count, int limit) {
    std::fprintf(outstream, "number of %s(= %d) exceeds limit of %d\n or improper input applied\n", what,
                 count, limit);
}

// The limits are checked only after a whole statement, in this order.
bool withinlimits() {
    // Reaching a limit already refuses, so 59 passive edges, x included, are the most accepted.
    // Each edge takes one name slot, which caps accepted names at 59 + 29 = 88; one more m
    // statement can add 10 to reach 98, still inside the 103 slots.
    if (passive_count >= passive_limit) {
        print_limit("one-port elements", passive_count, passive_limit - 1);
        return false;
    }
    if (active_count >= active_limit) {
        print_limit("two-port elements", active_count, active_limit - 1);
        return false;
    }
    if (node_count >= node_limit) {
        print_limit("nodes", node_count, node_limit - 1);
        return false;
    }
    return true;
}

// Reads and carries out one statement. False when the run must stop.
bool nextstatement(netliststate& st) {
    if (readword(st.length, wordcap, st.word) == -1) return false;
    if (st.length > namelen) {
        std::fprintf(outstream, "following branch name was truncated to %d characters:\n", namelen);
        st.word[namelen] = '\0';
    }
    // The slot holds the (truncated) name and zeros after it.
    nametext& slot = namelist[name_count + 1];
    slot.fill('\0');
    std::memcpy(slot.data(), st.word, strnlen(st.word, namelen));
    std::fprintf(outstream, "%s", st.word);
    char c0 = st.word[0];
    char c1 = st.length > 1 ? st.word[1] : '\0';
    if (lower(c0) != 'v') st.valueslot = name_count + 1;
    if (statement(st, c0, c1) == outcome::stop) return false;
    // The limits also apply after e, whose extra node counts: 34 nodes pass until then, but e
    // makes 35 and the netlist is refused.
    return withinlimits();
}

// Every slot sharing a text gets the value of the lowest slot with that text
// that has one.
void propagatevalues() {
    // Ascending order makes the lowest valued slot win. With r1 in slots 2, 5 and 7 and values 10
    // at 5 and 20 at 7, slot 5 writes 10 to 2 and 7 before 7 is reached. A value of 0 counts as
    // none, and R1 and r1 are different names.
    for (int i = 0; i <= name_count; ++i) {
        if (namevalue[i] == 0.0) continue;
        for (int j = 0; j <= name_count; ++j)
            if (j != i && std::strcmp(namelist[i].data(), namelist[j].data()) == 0) namevalue[j] = namevalue[i];
    }
}

void printportreminder() {
    std::fprintf(outstream, "please provide a port node indication: f (lower case or upper case),\n");
    std::fprintf(outstream,
                 "whitespace, +port1 node#, whitespace, -port1 node#, whitespace, +port2 node#, "
                 "whitespace, -port2 node#\n\r");
    std::fprintf(outstream, "example:\n");
    std::fprintf(outstream, "f 1 0 2 4\n");
}

void printresources() {
    std::fprintf(outstream, " currently configured resource limits:\n");
    std::fprintf(outstream, "branch name list limit:%d, used:%d\n", name_limit, name_count);
    std::fprintf(outstream, "node list limit:%d, used:%d\n", node_limit, node_count);
    std::fprintf(outstream, "passive edges limit:%d, used:%d\n", passive_limit, passive_count);
    std::fprintf(outstream, "active edges limit:%d, used:%d\n", active_limit, active_count);
}

}  // namespace

void printdump(bool embedded) {
    std::fprintf(outstream,
                 "Internal representation of data including generated elements and reassigned node#s:\n");
    if (embedded) std::fprintf(outstream, "this includes embedding circuitry for evaluating scattering parameters.\n");
    std::fprintf(outstream, "edge,name,node#'s...\n");
    for (int i = 1; i <= passive_count; ++i) {
        const passive_edge& e = passive_edges[i];
        std::fprintf(outstream, "%3d %s %d %d\n", i, namelist[e.name].data(), e.node1, e.node2);
    }
    for (int j = 1; j <= active_count; ++j) {
        const active_edge& e = active_edges[j];
        std::fprintf(outstream, "%3d %s %d %d %d %d\n", passive_count + j, namelist[e.name].data(), e.out_plus,
                     e.out_minus, e.in_plus, e.in_minus);
    }
    std::fprintf(outstream, "%3d f %d %d %d %d\n", passive_count + active_count + 1, portnodes[0], portnodes[1],
                 portnodes[2], portnodes[3]);
    std::fprintf(outstream, "internal node#  input node#:\n");
    for (int k = 1; k <= node_count; ++k) std::fprintf(outstream, "         %5d    %d\n", k, nodelist[k]);
    std::fprintf(outstream, embedded ? "\nedge namelist: index, value\n" : "\nedge namelist: index, value, numeric value\n");
    for (int k = 1; k <= name_count; ++k) {
        if (namevalue[k] != 0.0)
            std::fprintf(outstream, "%3d, %s %g\n", k, namelist[k].data(), namevalue[k]);
        else
            std::fprintf(outstream, "%3d, %s\n", k, namelist[k].data());
    }
    std::fprintf(outstream, "\n");
}

int readnetlist() {
    static netliststate st;
    std::fprintf(outstream, "\ninput data:\n");
    ++netlist_number;
    resettables(st);
    while (st.more)
        if (!nextstatement(st)) return 1;
    // Waits for the whole netlist, since a value may be given at a later use of the name.
    propagatevalues();
    std::fprintf(outstream, "\n\n");
    if (!st.portseen) {
        printportreminder();
        return 1;
    }
    if (testbits & 64) printresources();
    passive_total = passive_count;
    // Takes off the extra node that endstatement added, while passive_total keeps edge 1.
    actual_nodes = node_count - 1;
    buildmaps();
    if (testbits & 1) printdump(false);
    return 0;
}
