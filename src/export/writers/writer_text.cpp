// Formulas as plain text, one line per function: what calculators and most
// computer algebra systems read.
#include "writers/names.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// The polynomial as infixjoin writes it, "a + b - c" or "0", term by term.
void textpolynomial(const polynomial& p, const std::map<std::string, std::string>& ids, std::ostream& out) {
    bool first = true;
    for (const column& c : p.columns)
        for (const term& t : c.terms) {
            const std::string piece = infixterm(coefficienttext(t), t, ids, c.power);
            if (first) out << piece;
            else if (piece[0] == '-') out.write(" - ", 3).write(piece.data() + 1, static_cast<std::streamsize>(piece.size() - 1));
            else out << " + " << piece;
            first = false;
        }
    if (first) out << "0";
}

}  // namespace

void writetext(const run& r, const formatoptions& o, std::ostream& out) {
    const auto ids = identifiers(symbolnames(r), language::text, {});
    out << "# quelorn-export: the functions of a quelorn run, N / D in ascending powers of s\n";
    writeheadcomments(o, "#", out);
    for (const auto& [name, id] : ids)
        if (name != id) out << "# the name " << displayname(name) << " is written " << id << "\n";
    writefunctions(r, o, "#", out, [&](const netlist& n, const function& f) {
        out << functionlabel(r, n, f) << " = (";
        textpolynomial(f.numerator, ids, out);
        out << ") / (";
        textpolynomial(f.denominator, ids, out);
        out << ")\n";
    });
}

}  // namespace qexport
