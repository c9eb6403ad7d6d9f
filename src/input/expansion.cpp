// Element expansion. Each kind is a table of edges; node references are
// resolved when their field is filled, so new labels are numbered in table order.
#include "input/expansion.h"

#include <array>
#include <cstring>

#include "input/network_tables.h"

namespace {

enum class edgetable { passive, active };
enum class edgename { own, copy, a, o };

// Node references: N1..N4 are the typed labels, G1..G6 generated nodes.
enum noderef : int { N1 = 1, N2, N3, N4, G1 = 11, G2, G3, G4, G5, G6 };

struct step {
    edgetable table;
    edgename name;
    std::array<int, 4> nodes;  // passive edges use the first two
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
const step m_steps[] = {{P, own, {N3, G3}},
                        {A, ea, {G4, G2, G1, G3}},
                        {A, eo, {N1, G2, G2, G4}},
                        {A, eo, {G3, G1, G1, N3}},
                        {P, ea, {N1, G4}},
                        {P, copy, {G2, G5}},
                        {A, ea, {G6, N4, N2, G5}},
                        {A, eo, {G1, N4, N4, G6}},
                        {A, eo, {G5, N2, N2, G2}},
                        {P, ea, {G1, G6}}};

// The nodes of one statement: a typed label is looked up at its first use and
// a generated node created at its first use, then both are reused.
struct statementnodes {
    const std::uint32_t* labels;
    std::array<int, 5> typed{};
    std::array<int, 7> generated{};

    int resolve(int ref) {
        if (ref >= G1) {
            int& g = generated[ref - G1 + 1];
            if (g == 0) g = newnode();
            return g;
        }
        int& n = typed[ref];
        if (n == 0) n = nodeindex(static_cast<int>(labels[ref - 1]));
        return n;
    }
};

void settext(int slot, const char* text) {
    std::strncpy(namelist[slot].data(), text, namelen);
    namelist[slot][namelen] = '\0';
}

void addedge(const step& s, int ownslot, bool nullor, statementnodes& nodes) {
    if (s.name == eo || nullor) ++opampcnt;
    int slot = ++name_count;
    if (s.table == P) {
        passive_edge& e = passive_edges[++passive_count];
        e.name = slot;
        e.node1 = nodes.resolve(s.nodes[0]);
        e.node2 = nodes.resolve(s.nodes[1]);
    } else {
        active_edge& e = active_edges[++active_count];
        e.name = slot;
        e.out_plus = nodes.resolve(s.nodes[0]);
        e.out_minus = nodes.resolve(s.nodes[1]);
        e.in_plus = nodes.resolve(s.nodes[2]);
        e.in_minus = nodes.resolve(s.nodes[3]);
    }
    if (s.name == ea) settext(slot, "a");
    if (s.name == eo) settext(slot, "o");
    if (s.name == copy) settext(slot, namelist[ownslot].data());
}

template <std::size_t n>
void run(const step (&steps)[n], statementnodes& nodes, bool opamp) {
    int ownslot = name_count + 1;
    for (const step& s : steps) addedge(s, ownslot, opamp && s.name == own, nodes);
}

}  // namespace

void expandelement(elementkind kind, const std::uint32_t* labels) {
    statementnodes nodes;
    nodes.labels = labels;
    switch (kind) {
    case elementkind::oneport: run(oneport_steps, nodes, false); break;
    case elementkind::gm: run(gm_steps, nodes, false); break;
    case elementkind::o: run(gm_steps, nodes, true); break;
    case elementkind::gy: run(gy_steps, nodes, false); break;
    case elementkind::u: run(u_steps, nodes, false); break;
    case elementkind::b: run(b_steps, nodes, false); break;
    case elementkind::rm: run(rm_steps, nodes, false); break;
    case elementkind::m:
        // The mutual inductance creates its first two nodes before any edge.
        nodes.resolve(G1);
        nodes.resolve(G2);
        run(m_steps, nodes, false);
        break;
    }
}
