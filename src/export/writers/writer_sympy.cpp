// Formulas as a Python script that builds SymPy expressions without
// evaluating them, so that numerator and denominator stay as printed.
#include <stdexcept>

#include "writers/names.h"
#include "writers/outbuffer.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// Exact where quelorn printed the number: an Integer, or the decimal as a
// Rational; a Float where it was computed here.
std::string sympynumber(const termview& t) {
    const std::string text = coefficienttext(t);
    // Infinities and NaN are sorted out before the computed test, so they become SymPy's own
    // constants and never reach Float, Integer or Rational.
    if (text == "inf") return "sympy.oo";
    if (text == "-inf") return "-sympy.oo";
    // A search rather than a comparison, so that "-nan" is caught too.
    if (text.find("nan") != std::string::npos) return "sympy.nan";
    if (t.computed) return "sympy.Float(" + text + ")";
    if (integertext(text)) return "sympy.Integer(" + text + ")";
    // The quotes matter: from the string '2.5e-07' SymPy makes exactly 1/4000000, while an
    // unquoted number would first be rounded to a binary float.
    return "sympy.Rational('" + text + "')";
}

std::string power(const std::string& base, int exponent) {
    // Exponent 1 gives the bare name, so no power of 1 stays in the unevaluated tree.
    return exponent == 1 ? base : "sympy.Pow(" + base + ", " + std::to_string(exponent) + ", evaluate=False)";
}

// Collects the factors first, each with a leading comma, so they can follow the coefficient
// directly: 3 with r1, c2^2 and s gives sympy.Mul(sympy.Integer(3), r1, sympy.Pow(c2, 2,
// evaluate=False), s, evaluate=False).
std::string sympyterm(const termview& t, int spower, const spellings& ids) {
    std::string factors;
    for (const auto& [name, exponent] : t.symbols) {
        if (name >= ids.size() || ids[name].empty()) throw std::out_of_range("a symbol without an identifier");
        factors += ", " + power(ids[name], exponent);
    }
    if (spower > 0) factors += ", " + power("s", spower);
    // A constant term is returned as the bare number, without a Mul around it.
    if (factors.empty()) return sympynumber(t);
    return "sympy.Mul(" + sympynumber(t) + factors + ", evaluate=False)";
}

// sympyterm written into out: an integer quelorn printed goes by hand, the
// rest as sympyterm makes it.
void writesympyterm(const termview& t, int spower, const spellings& ids, outbuffer& out) {
    // Both paths must yield the same text for a term, so a change to the form in sympyterm has to
    // be repeated below.
    if (!printedinteger(t)) {
        out << sympyterm(t, spower, ids);
        return;
    }
    // Holds the characters that the view from coefficienttext shows, so it has to outlive that
    // use.
    coefficientspace space;
    // Decides the opening Mul and its closing part alike, which keeps the parentheses balanced.
    const bool factors = !t.symbols.empty() || spower > 0;
    if (factors) out << "sympy.Mul(";
    out << "sympy.Integer(" << coefficienttext(t, space) << ')';
    for (const auto& [name, exponent] : t.symbols) {
        if (name >= ids.size() || ids[name].empty()) throw std::out_of_range("a symbol without an identifier");
        out << ", ";
        if (exponent == 1) out << ids[name];
        else out << "sympy.Pow(" << ids[name] << ", ", out.number(exponent), out << ", evaluate=False)";
    }
    if (spower > 0) {
        out << ", ";
        // The cast cannot wrap, since spower is above 0 here.
        if (spower == 1) out << 's';
        else out << "sympy.Pow(s, ", out.number(static_cast<unsigned long>(spower)), out << ", evaluate=False)";
    }
    if (factors) out << ", evaluate=False)";
}

// The polynomial as one expression, written term by term; negated where negate is set.
void sympypolynomial(const polynomial& p, bool negate, const spellings& ids, std::ostream& stream) {
    // Counted over all columns, because zero, one and several terms each take a different form.
    std::size_t count = 0;
    for (const column& c : p.columns) count += c.terms.size();
    if (count == 0) {
        stream << "sympy.Integer(0)";
        return;
    }
    if (count == 1) {
        // Reads the only term from the first column, which relies on no empty column standing
        // before it. The prefix test below matches a bare constant only, as a term with factors
        // starts with sympy.Mul.
        const std::string term = sympyterm(writtenterm(p.columns[0].terms[0], negate), p.columns[0].power, ids);
        // A lone Rational would be split by sympy.fraction; times an unevaluated 1 it stays whole.
        if (term.compare(0, 15, "sympy.Rational(") == 0) stream << "sympy.Mul(" << term << ", sympy.Integer(1), evaluate=False)";
        else stream << term;
        return;
    }
    outbuffer out(stream);
    out << "sympy.Add(";
    // Each term is followed by a comma, the last one too, because evaluate=False always comes
    // after it.
    for (const column& c : p.columns)
        for (const termview& t : c.terms) writesympyterm(writtenterm(t, negate), c.power, ids, out), out << ", ";
    out << "evaluate=False)";
}

}  // namespace

void writesympy(const run& r, const formatoptions& o, std::ostream& out) {
    const std::set<std::string> names = symbolnames(r);
    const auto ids = identifiers(names, language::sympy, {});
    // Terms carry symbol ids, so they look up here; the declarations below go by name through ids.
    const spellings byid = spellingsbyid(ids);
    out << "# quelorn-export: the functions of a quelorn run as SymPy expressions.\n"
           "# netlists[k] maps function names to N/D, built unevaluated: sympy.fraction\n"
           "# gives N and D back as printed, or both negated where D's first term (of its\n"
           "# lowest power of s) was printed negative; a missing function is None.\n"
           "import sympy\n\n";
    for (const auto& [name, value] : o.values) out << "# set " << displayname(name) << " = " << shortest(value) << "\n";
    for (const std::string& line : o.headnotes) out << "# " << line << "\n";
    out << "s = sympy.Symbol('s')\n";
    // The script must define its symbols before the list that uses them. The variable takes the
    // identifier, while the Symbol keeps the original name.
    for (const std::string& name : names) {
        out << ids.at(name) << " = sympy.Symbol(" << pythonliteral(name) << ")";
        if (ids.at(name) != name) out << "  # the name " << displayname(name);
        out << "\n";
    }
    out << "\nnetlists = [\n";
    for (const netlist& n : r.netlists) {
        out << "    {  # netlist " << n.number << "\n";
        for (const function& f : n.functions) {
            for (const std::string& line : functioncomments(o, n, f)) out << "        # " << line << "\n";
            out << "        '" << f.name << "': ";
            if (!f.missing.empty()) {
                // The comma stands before the comment, which would otherwise swallow it and break
                // the dictionary.
                out << "None,  # " << f.missing << "\n";
                continue;
            }
            // Taken from the denominator but applied to both polynomials, so the quotient keeps
            // its value.
            const bool negate = writtennegated(f.denominator);
            // Written as N times D to the power -1, with evaluation off at both levels, so SymPy
            // cannot cancel or rearrange common factors while building it.
            out << "sympy.Mul(";
            sympypolynomial(f.numerator, negate, byid, out);
            out << ", sympy.Pow(";
            sympypolynomial(f.denominator, negate, byid, out);
            out << ", -1, evaluate=False), evaluate=False),";
            // Has to come after the entry's comma, since the rest of the line is a Python comment.
            if (f.admittanceform) out << "  # " << admittancenote;
            out << "\n";
        }
        out << "    },\n";
    }
    out << "]\n";
}

}  // namespace qexport
