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

// The entries from the highest power down to s^0, 0 where no term stands.
std::string octavevector(const polynomial& p, const std::map<std::string, std::string>& ids) {
    if (p.iszero()) return "[0]";
    std::vector<std::string> entries(p.columns.back().power + 1, "0");
    for (const column& c : p.columns) {
        std::vector<std::string> terms;
        for (const term& t : c.terms) terms.push_back(infixterm(octavenumber(t.text), t, ids, 0));
        entries[c.power] = terms.size() == 1 ? terms[0] : "(" + infixjoin(terms) + ")";
    }
    std::string out = "[";
    for (std::size_t k = entries.size(); k-- > 0;) out += entries[k] + (k > 0 ? ", " : "]");
    return out;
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
        out << label << "_num = " << octavevector(f.numerator, ids) << ";\n";
        out << label << "_den = " << octavevector(f.denominator, ids) << ";\n";
    });
}

}  // namespace qexport
