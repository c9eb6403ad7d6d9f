// Formulas as plain text, one line per function: what calculators and most
// computer algebra systems read.
#include "writers/names.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

namespace {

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
    writeheadcomments(o, "#", out);
    for (const auto& [name, id] : ids)
        if (name != id) out << "# the name " << displayname(name) << " is written " << id << "\n";
    writefunctions(r, o, "#", out, [&](const netlist& n, const function& f) {
        out << functionlabel(r, n, f) << " = (" << textpolynomial(f.numerator, ids) << ") / ("
            << textpolynomial(f.denominator, ids) << ")\n";
    });
}

}  // namespace qexport
