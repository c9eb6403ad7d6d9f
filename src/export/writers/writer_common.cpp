// Pieces the formula writers share.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "writers/names.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

const char* const admittancenote =
    "printed in admittance form (trace bit 16): s*L stands for s/L, s*M for s/M, R for 1/R";

// Marks the ids met in any numerator or denominator, then looks up a name only for the marked
// ones, so a symbol used in many terms costs one lookup. Ids must be below symbolcount(), since
// they index the marks directly. The set returns the names sorted.
std::set<std::string> symbolnames(const run& r) {
    std::vector<char> used(symbolcount(), 0);
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions)
            for (const polynomial* p : {&f.numerator, &f.denominator})
                for (const column& c : p->columns) c.terms.eachsymbol([&](const factor& symbol) { used[symbol.first] = 1; });
    std::set<std::string> names;
    for (symbolid id = 0; id < used.size(); ++id)
        if (used[id]) names.insert(symbolname(id));
    return names;
}

// With several netlists the number keeps equal names apart: g21 of netlist 2 becomes g21_2.
std::string functionlabel(const run& r, const netlist& n, const function& f) {
    return r.netlists.size() > 1 ? f.name + "_" + std::to_string(n.number) : f.name;
}

// Empty unless an approximation is stored under this netlist's number and the function's name; the
// summary comes before any note.
std::vector<std::string> functioncomments(const formatoptions& o, const netlist& n, const function& f) {
    auto found = o.approximations.find({n.number, f.name});
    if (found == o.approximations.end()) return {};
    std::vector<std::string> lines = {found->second.summary};
    if (!found->second.note.empty()) lines.push_back(f.name + ": " + found->second.note);
    return lines;
}

bool printedinteger(const termview& t) {
    const double v = t.coefficient;
    // Zero is left out because the digit loop in coefficienttext would write nothing for it; nan
    // and the infinities fail the comparisons.
    return !t.computed && v != 0.0 && std::fabs(v) < 1e6 && v == std::trunc(v);
}

// to_chars in the general form with precision 6 writes what %g writes; an
// integer below 10^6 it writes as its digits, which are quicker made by hand.
std::string_view coefficienttext(const termview& t, coefficientspace& space) {
    // The view returned may point into space, so the caller must keep space alive while using it.
    char* const end = space.text + sizeof space.text;
    if (printedinteger(t)) {
        char* p = end;
        // Digits come last first, so they are laid down backwards from the end: -120 stores 0, 2,
        // 1, then the sign.
        for (long v = static_cast<long>(std::fabs(t.coefficient)); v != 0; v /= 10) *--p = static_cast<char>('0' + v % 10);
        if (t.coefficient < 0) *--p = '-';
        return {p, static_cast<std::size_t>(end - p)};
    }
    if (t.computed && std::isfinite(t.coefficient)) {  // as shortest() writes it
        const auto done = std::to_chars(space.text, end, t.coefficient);
        return {space.text, static_cast<std::size_t>(done.ptr - space.text)};
    }
    if (t.computed) return std::isnan(t.coefficient) ? "nan" : t.coefficient < 0 ? "-inf" : "inf";
    // Six significant digits: 1234567 becomes 1.23457e+06.
    const auto done = std::to_chars(space.text, end, t.coefficient, std::chars_format::general, 6);
    return {space.text, static_cast<std::size_t>(done.ptr - space.text)};
}

std::string coefficienttext(const termview& t) {
    coefficientspace space;
    // Copied into a string because space ends with this call.
    return std::string(coefficienttext(t, space));
}

// The first term of the first column that has terms decides; writers then negate numerator and
// denominator alike, which leaves the ratio unchanged.
bool writtennegated(const polynomial& denominator) {
    for (const column& c : denominator.columns)
        if (!c.terms.empty()) return c.terms[0].coefficient < 0.0;
    return false;
}

termview writtenterm(termview t, bool negate) {
    // Zero is passed over so that it does not turn into -0.
    if (negate && t.coefficient != 0.0 && !std::isnan(t.coefficient)) t.coefficient = -t.coefficient;
    return t;
}

std::string missingnote(const function& f) { return f.name + " is missing: " + f.missing; }

bool integertext(const std::string& text) {
    if (text.empty()) return false;
    std::size_t k = text[0] == '-' ? 1 : 0;
    // A lone minus is refused, and 16 characters at most keep the value within what std::stoll can
    // read in jsoncoefficient.
    if (k == text.size() || text.size() > 16) return false;
    for (; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    return true;
}

spellings spellingsbyid(const std::map<std::string, std::string>& ids) {
    spellings byid(symbolcount());
    for (symbolid id = 0; id < byid.size(); ++id) {
        auto found = ids.find(symbolname(id));
        // Ids whose name has no entry keep their default element.
        if (found != ids.end()) byid[id] = found->second;
    }
    return byid;
}

void writeheadcomments(const formatoptions& o, const char* comment, std::ostream& out) {
    for (const auto& [name, value] : o.values)
        out << comment << " set " << displayname(name) << " = " << shortest(value) << "\n";
    for (const std::string& line : o.headnotes) out << comment << " " << line << "\n";
}

// Calls formula once for each function that is not missing, after its comment lines. A formula
// that buffers its output must flush before returning, as writelatex does, or the next comments
// would overtake it.
void writefunctions(const run& r, const formatoptions& o, const char* comment, std::ostream& out,
                    const std::function<void(const netlist&, const function&)>& formula) {
    for (const netlist& n : r.netlists) {
        out << comment << " netlist " << n.number << "\n";
        for (const function& f : n.functions) {
            if (!f.missing.empty()) {
                out << comment << " " << missingnote(f) << "\n";
                continue;
            }
            for (const std::string& line : functioncomments(o, n, f)) out << comment << " " << line << "\n";
            if (f.admittanceform) out << comment << " " << f.name << " " << admittancenote << "\n";
            formula(n, f);
        }
    }
}

}  // namespace qexport
