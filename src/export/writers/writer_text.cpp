// Formulas as plain text, one line per function: what calculators and most
// computer algebra systems read.
#include "writers/names.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// The polynomial as infixjoin writes it, "a + b - c" or "0", term by term
// through one buffer that goes out whenever it grows large.
void textpolynomial(const polynomial& p, const spellings& ids, std::ostream& out) {
    std::string buffer, number, piece;
    bool first = true;
    for (const column& c : p.columns)
        for (const termview& t : c.terms) {
            number.clear();
            appendcoefficienttext(number, t);
            piece.clear();
            appendinfixterm(piece, number, t, ids, c.power);
            if (first) buffer += piece;
            else if (piece[0] == '-') buffer.append(" - ").append(piece, 1);
            else buffer.append(" + ").append(piece);
            first = false;
            if (buffer.size() >= 1 << 16) {
                out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                buffer.clear();
            }
        }
    if (first) buffer = "0";
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

}  // namespace

void writetext(const run& r, const formatoptions& o, std::ostream& out) {
    const auto ids = identifiers(symbolnames(r), language::text, {});
    out << "# quelorn-export: the functions of a quelorn run, N / D in ascending powers of s\n";
    writeheadcomments(o, "#", out);
    for (const auto& [name, id] : ids)
        if (name != id) out << "# the name " << displayname(name) << " is written " << id << "\n";
    const spellings byid = spellingsbyid(ids);
    writefunctions(r, o, "#", out, [&](const netlist& n, const function& f) {
        out << functionlabel(r, n, f) << " = (";
        textpolynomial(f.numerator, byid, out);
        out << ") / (";
        textpolynomial(f.denominator, byid, out);
        out << ")\n";
    });
}

}  // namespace qexport
