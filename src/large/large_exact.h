// A tree sum exact in the symbols kept (the names without a value), every
// other element a number: the coefficient of each product of kept symbols and
// each power of s, found from determinants, never from trees.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "large_graph.h"

namespace large {

// One term: the exponent of each kept symbol (by its index in keptnames) and
// of s, as the admittances give them (an ohm-like symbol and an inductance
// count negative), with its coefficient.
struct laurentterm {
    std::vector<int> exps;
    int spower = 0;
    long double value = 0;
    std::uint64_t residue = 0;    // the coefficient modulo the prime: exactly whether it is zero
};

// What the printed form needs from the whole symbolic expansion, where every
// name is a symbol: the lowest exponent of each name and of s over its terms,
// and whether a term has a positive coefficient (and a common divisor of all).
struct fullkeyfacts {
    bool zero = true;              // no term at all
    std::vector<int> minexp;       // by canonical slot; meaningful where the name has an edge
    std::vector<bool> hasname;     // by canonical slot: the name has an element edge here
    int mins = 0;
    bool positive = false;         // a term with a coefficient above 0 was found
    bool negative = false;         // and one below 0
    long long divisor = 0;         // gcd of the coefficients of the terms seen (0: none seen)
};

struct treesumexact {
    std::vector<laurentterm> terms;
    fullkeyfacts facts;
};

struct exactsettings {
    std::vector<double> values;    // by canonical slot; 0: the name is a kept symbol
    std::vector<int> keptnames;    // canonical slots of the kept symbols, in slot order
    long long maxproducts = 65536; // bound on products of kept symbols
    std::uint64_t seed = 1;
};

// Names whose edges a tree sum cannot enumerate by subsets (too many edges of
// one name, or too many kept edges) are refused; why says so.
// names: the text of every slot, for the classes and for messages.
bool exacttreesum(const treesumgraph& g, const exactsettings& s, const std::vector<std::string>& names,
                  treesumexact& out, std::string& why);

// Looks for a negative term where the printed sign needs one: a numerator
// taken with a minus sign whose denominator shows no positive term.
void looknegative(const treesumgraph& g, const exactsettings& s, const std::vector<std::string>& names, fullkeyfacts& f);

// The admittance of an element edge of name value x at s, by class.
template <typename T>
T admittance(symbolclass c, T x, T s);

}  // namespace large
