// The approximate roots as formulas of the symbols, with their values and the
// exact roots beside them.
#include "writers/writer_pzapprox.h"

#include <cmath>
#include <string>

#include "numerics/numerics.h"
#include "numerics/pzapprox.h"
#include "writers/names.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// Prints approximate zeros and poles as CSV rows, with formulas in the symbols. For each function
// that is not missing, the numerator and then the denominator go through approximateroots, and
// each ratio found becomes one row whose formula is built from its two sums. Ratios that could not
// be formed follow the rows of their kind as comment lines. Spellings are settled once for the
// whole run, so a symbol reads the same in every formula.
bool oneterm(const polynomial& p) { return p.columns.size() == 1 && p.columns[0].terms.size() == 1; }

// -a(k-1)/a(k) with the signs folded into the lead, so that both parts start
// positive: "-1/(r1*c1)", "(r1*c1*U - r2*c2)/(r1*r2*c1*c2)".
std::string ratioformula(const ratioroot& r, const spellings& ids) {
    // The sign is read off the first term of the first column, so a column that is present must
    // hold at least one term.
    const auto negative = [](const polynomial& p) { return !p.columns.empty() && p.columns[0].terms[0].coefficient < 0; };
    const std::string above = textsum(r.above, negative(r.above), ids), below = textsum(r.below, negative(r.below), ids);
    // A divisor goes without parentheses only as a single factor: 1/r1 is fine, but 1/r1*c1 would
    // read as (1/r1)*c1, so r1*c1 becomes 1/(r1*c1).
    const bool bare = oneterm(r.below) && below.find_first_of("*^") == std::string::npos;
    return (r.negated ? "-" : "") + (oneterm(r.above) ? above : "(" + above + ")") + "/" +
           (bare ? below : "(" + below + ")");
}

// RE, or RE+IMj / RE-IMj for a complex root.
std::string roottext(std::complex<double> z) {
    // This also holds for an imaginary part of -0.0, which therefore prints as a real root.
    if (z.imag() == 0.0) return shortest(z.real());
    // Only the plus is added here, since a negative number brings its own minus: 1 and -2 give
    // 1-2j.
    return shortest(z.real()) + (std::signbit(z.imag()) ? "" : "+") + shortest(z.imag()) + "j";
}

void writekind(const std::string& row, const std::string& where, const char* kind, const polynomial& p,
               const valuemap& values, double eps, const spellings& ids, std::ostream& out) {
    const ratioroots found = approximateroots(p, values, eps);
    for (const ratioroot& r : found.roots) {
        out << row << kind << "," << r.index << "," << ratioformula(r, ids) << "," << shortest(r.approx) << ",";
        // Without an exact root both fields stay empty but their commas remain, so separated keeps
        // its column.
        if (r.hasexact) out << roottext(r.exact) << "," << shortest(r.relativeerror);
        else out << ",";
        out << "," << (r.separated ? "yes" : "no") << "\n";
    }
    // Ratio k needs two neighbouring coefficients: with lowest 0 and k 2 these are s^1 and s^2.
    for (int k : found.skipped)
        out << "# " << where << ", " << kind << " " << k << ": no ratio, s^" << found.lowest + k - 1 << " or s^"
            << found.lowest + k << " has no term\n";
}

}  // namespace

void writepzapprox(const run& r, const valuemap& values, double eps, std::ostream& out, std::ostream& notes) {
    out << "netlist,function,kind,index,formula,approx,exact,relative_error,separated\n";
    const auto ids = identifiers(symbolnames(r), language::text, {});
    for (const auto& [name, id] : ids)
        if (name != id) out << "# the name " << displayname(name) << " is written " << id << "\n";
    const spellings byid = spellingsbyid(ids);
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            const std::string where = "netlist " + std::to_string(n.number) + ", " + f.name;
            if (!f.missing.empty()) {
                // The reason goes to notes, not into the CSV.
                notes << "quelorn-export: " << where << " is missing (" << f.missing << "): no rows\n";
                continue;
            }
            const std::string row = std::to_string(n.number) + "," + f.name + ",";
            writekind(row, where, "zero", f.numerator, values, eps, byid, out);
            writekind(row, where, "pole", f.denominator, values, eps, byid, out);
        }
}

}  // namespace qexport
