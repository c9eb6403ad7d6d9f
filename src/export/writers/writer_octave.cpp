// Formulas as MATLAB/Octave code: numerator and denominator as row vectors
// in descending powers of s, for polyval, roots, tf and freqs.
#include "writers/names.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

namespace {

std::string octavenumber(const std::string& text) {
    if (text == "inf") return "Inf";
    if (text == "-inf") return "-Inf";
    if (text.find("nan") != std::string::npos) return "NaN";
    return text;
}

// The most terms one statement adds up: Octave's parser recurses once per
// operator, and a long sum in one statement overflows its stack.
constexpr std::size_t pieceterms = 100;

// The statements that assign the row vector of p to name, from the highest
// power down to s^0, 0 where no term stands. A column of more than
// pieceterms terms starts with its first ones in the vector, and the rest is
// added to that entry in statements of at most pieceterms terms each.
void octavevector(const std::string& name, const polynomial& p, const spellings& ids, std::ostream& out) {
    if (p.iszero()) {
        out << name << " = [0];\n";
        return;
    }
    const std::size_t size = static_cast<std::size_t>(p.columns.back().power) + 1;
    std::vector<std::string> entries(size, "0");
    auto piece = [&](const column& c, std::size_t from) {
        std::vector<std::string> terms;
        for (std::size_t k = from; k < c.terms.size() && k < from + pieceterms; ++k)
            terms.push_back(infixterm(octavenumber(coefficienttext(c.terms[k])), c.terms[k], ids, 0));
        return terms;
    };
    for (const column& c : p.columns) {
        std::vector<std::string> terms = piece(c, 0);
        entries[c.power] = terms.size() == 1 ? terms[0] : "(" + infixjoin(terms) + ")";
    }
    out << name << " = [";
    for (std::size_t k = entries.size(); k-- > 0;) out << entries[k] << (k > 0 ? ", " : "];\n");
    for (const column& c : p.columns)
        for (std::size_t from = pieceterms; from < c.terms.size(); from += pieceterms) {
            const std::string entry = name + "(" + std::to_string(size - static_cast<std::size_t>(c.power)) + ")";
            std::vector<std::string> terms = piece(c, from);
            terms.insert(terms.begin(), entry);
            out << entry << " = " << infixjoin(terms) << ";\n";
        }
}

}  // namespace

void writeoctave(const run& r, const formatoptions& o, std::ostream& out) {
    std::set<std::string> variables;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            variables.insert(functionlabel(r, n, f) + "_num");
            variables.insert(functionlabel(r, n, f) + "_den");
        }
    const std::set<std::string> names = symbolnames(r);
    const auto ids = identifiers(names, language::octave, variables);
    const spellings byid = spellingsbyid(ids);
    out << "% quelorn-export: the functions of a quelorn run, for polyval, roots, tf and freqs:\n"
           "% numerator and denominator as row vectors in descending powers of s.\n";
    writeheadcomments(o, "%", out);
    if (!names.empty()) {
        out << "% assign the element values first:";
        for (const std::string& name : names) out << " " << ids.at(name);
        out << "\n";
    }
    for (const auto& [name, id] : ids)
        if (name != id) out << "% the name " << displayname(name) << " is written " << id << "\n";
    writefunctions(r, o, "%", out, [&](const netlist& n, const function& f) {
        const std::string label = functionlabel(r, n, f);
        octavevector(label + "_num", f.numerator, byid, out);
        octavevector(label + "_den", f.denominator, byid, out);
    });
}

}  // namespace qexport
