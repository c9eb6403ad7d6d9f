// --approx over a whole run: every function simplified to the bound, and what
// the formula writers state about each.
#include "numerics/approxrun.h"

#include "numerics/approx.h"
#include "writers/names.h"
#include "writers/numberformat.h"

namespace qexport {

namespace {

// Run is const run (the functions are copied from) or run (each is moved from,
// left without terms once simplified): std::move of a const function is a copy.
template <class Run>
runapproximation approximateall(Run& r, const valuemap& values, const std::vector<double>& frequencies, double eps,
                                const progressline& progress) {
    runapproximation result;
    for (auto& n : r.netlists) {
        netlist simplified{n.number, n.ports, n.norm, {}, n.deckvalues};
        for (auto& f : n.functions) {
            if (!f.missing.empty()) {
                simplified.functions.push_back(std::move(f));
                continue;
            }
            approximation a = approximate(std::move(f), values, frequencies, eps, progress);
            result.statements[{n.number, a.simplified.name}] =
                approxstatement{a.kept, a.total, a.largesterror, approxsummary(a.simplified.name, a), a.note};
            simplified.functions.push_back(std::move(a.simplified));
        }
        result.simplified.netlists.push_back(std::move(simplified));
    }
    return result;
}

}  // namespace

runapproximation approximaterun(const run& r, const valuemap& values, const std::vector<double>& frequencies,
                                double eps, const progressline& progress) {
    return approximateall(r, values, frequencies, eps, progress);
}

runapproximation approximaterun(run&& r, const valuemap& values, const std::vector<double>& frequencies, double eps,
                                const progressline& progress) {
    return approximateall(r, values, frequencies, eps, progress);
}

std::vector<std::string> approxheadnotes(double eps, const sweeprange& band, const valuemap& values) {
    std::vector<std::string> lines = {
        "approximated: |H_simplified - H| <= " + shortest(eps) + " |H| at every frequency of the sweep from " +
            shortest(band.f1) + " to " + shortest(band.f2) + " Hz, " + std::to_string(band.perdecade) +
            " per decade, where H is finite and not 0",
        "the symbols stay; these values only ranked the terms:"};
    for (const auto& [name, value] : values) lines.back() += " " + displayname(name) + "=" + shortest(value);
    return lines;
}

}  // namespace qexport
