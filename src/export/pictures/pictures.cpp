// What the plots of a run draw: each function's response over a sweep and its
// poles and zeros, labelled for the legend.
#include "pictures/pictures.h"

#include <complex>

#include "numerics/numerics.h"
#include "numerics/poles.h"

namespace qexport {

// Both plots take their legend names from here, so a function reads the same in the response plot
// and in the pole-zero map. The suffix carries n.number, not the position in r.netlists.
std::string plotlabel(const run& r, const netlist& n, const function& f) {
    return r.netlists.size() > 1 ? f.name + " (netlist " + std::to_string(n.number) + ")" : f.name;
}

curve responsecurve(const std::string& label, const function& f, const valuemap& values,
                    const std::vector<double>& frequencies) {
    const double twopi = 2.0 * 3.14159265358979323846;
    curve c{label, frequencies, {}, false};
    // The symbol values stay fixed over the sweep, so the columns are summed once here and only s
    // changes in the loop.
    const columnsums num = sumcolumns(f.numerator, values), den = sumcolumns(f.denominator, values);
    for (double hz : frequencies) {
        const std::complex<double> s(0.0, twopi * hz);
        // No frequency is skipped, even where den is 0 at this s and the quotient is not finite,
        // so responses[i] always belongs to frequencies[i].
        c.responses.push_back(evaluate(num, s) / evaluate(den, s));
    }
    return c;
}

bool drawable(const netlist& n, const function& f, const valuemap& values, std::ostream& notes) {
    const std::string where = "quelorn-export: netlist " + std::to_string(n.number) + ", " + f.name;
    // Tested before the denominator, so a missing function gets this one note and vanishes is not
    // asked about it.
    if (!f.missing.empty()) {
        notes << where << " is missing (" << f.missing << "): not drawn\n";
        return false;
    }
    if (vanishes(f.denominator, values)) {
        notes << where << " has the denominator 0: not drawn\n";
        return false;
    }
    return true;
}

std::vector<curve> bodecurves(const run& r, const valuemap& values, const std::vector<double>& frequencies,
                              std::ostream& notes) {
    std::vector<curve> curves;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions)
            if (drawable(n, f, values, notes)) curves.push_back(responsecurve(plotlabel(r, n, f), f, values, frequencies));
    return curves;
}

// The order inside pzset matters: denominator roots go first, as poles. Both members have the same
// type, so a swap would still compile.
std::vector<pzset> pzsets(const run& r, const valuemap& values, std::ostream& notes) {
    std::vector<pzset> sets;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions)
            if (drawable(n, f, values, notes))
                sets.push_back(pzset{plotlabel(r, n, f), roots(coefficients(f.denominator, values)),
                                     roots(coefficients(f.numerator, values))});
    return sets;
}

}  // namespace qexport
