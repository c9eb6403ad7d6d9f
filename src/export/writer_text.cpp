// Formulas as plain text, one line per function: what calculators and most
// computer algebra systems read.
#include "names.h"
#include "numberformat.h"
#include "writers.h"

namespace qexport {

namespace {

// Writes each function as one line, label = (N) / (D), and puts everything else on lines that
// start with #. writetext settles one identifier per symbol name for the whole run, so a name is
// spelled alike in every netlist, and hands that map to textpolynomial, which gathers the terms of
// all columns into one joined expression.
std::string textpolynomial(const polynomial& p, const std::map<std::string, std::string>& ids) {
    std::vector<std::string> pieces;
    for (const column& c : p.columns)
        for (const term& t : c.terms) pieces.push_back(infixterm(t.text, t, ids, c.power));
    return infixjoin(pieces);
}

}  // namespace

void writetext(const run& r, const formatoptions& o, std::ostream& out) {
    const auto ids = identifiers(symbolnames(r), language::text, {});
    out << "# quelorn-export: the functions of a quelorn run, N / D in ascending powers of s\n";
    // displayname escapes line breaks, so a name cannot end its comment line early.
    for (const auto& [name, value] : o.values) out << "# set " << displayname(name) << " = " << shortest(value) << "\n";
    for (const std::string& line : o.headnotes) out << "# " << line << "\n";
    for (const auto& [name, id] : ids)
        if (name != id) out << "# the name " << displayname(name) << " is written " << id << "\n";
    for (const netlist& n : r.netlists) {
        out << "# netlist " << n.number << "\n";
        for (const function& f : n.functions) {
            // A function with a missing entry gets only its note, with no formula line.
            if (!f.missing.empty()) {
                out << "# " << missingnote(f) << "\n";
                continue;
            }
            for (const std::string& line : functioncomments(o, n, f)) out << "# " << line << "\n";
            if (f.admittanceform) out << "# " << f.name << " " << admittancenote << "\n";
            out << functionlabel(r, n, f) << " = (" << textpolynomial(f.numerator, ids) << ") / ("
                << textpolynomial(f.denominator, ids) << ")\n";
        }
    }
}

}  // namespace qexport
