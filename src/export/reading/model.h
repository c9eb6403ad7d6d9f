// The functions of a quelorn run as plain values: what the reader fills and
// every writer, the numerics and the plots read.
#pragma once
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "reading/symbols.h"
#include "reading/termlist.h"

namespace qexport {

// The coefficient's text is not kept: quelorn printed it with %g, which
// gives it back from the value (coefficienttext, writers.h).
struct column {
    int power = 0;  // of s, as printed (counted from the lowest power present in either polynomial)
    termlist terms;
};

struct polynomial {
    std::vector<column> columns;  // ascending powers; none: printed as the lone 0
    bool iszero() const { return columns.empty(); }
};

struct function {
    std::string name;    // canonical: g11 ... z22, A B C D, a b c d, s11 ... s22, F11 ... F22
    std::string header;  // the header line without quelorn's leading blank
    polynomial numerator, denominator;
    std::string missing;          // non-empty: the function was not printed in full, and why
    bool admittanceform = false;  // printed after the trace bit 16 note: s*L stands for s/L
};

enum class normalization { y0, z0, unity };

struct netlist {
    int number = 0;                 // 1-based, counting every "input data:" section
    std::array<int, 4> ports{};     // node labels of the f statement: port 1 (i, j), port 2 (k, l)
    normalization norm = normalization::y0;
    std::vector<function> functions;  // in the order printed
    std::map<std::string, double> deckvalues;  // what its echo's mapping comments give: {R1 -> r1 = 1000}
};

// A message that quelorn printed into the echo of a netlist.
struct quelornmessage {
    int netlist = 0;
    std::string text;  // as printed, without the advice after it
};

// Every netlist that printed at least one function block or lost one for memory.
struct run {
    std::vector<netlist> netlists;
    std::vector<quelornmessage> notes;  // quelorn went on after these: a name cut short, a parameter
                                        // name it does not know, a node label over 999
    quelornmessage stop;                // where quelorn stopped before the end of its input; text
                                        // empty: it read the input to the end
};

// Numeric values of symbols, by name as printed.
using valuemap = std::map<std::string, double>;

}  // namespace qexport
