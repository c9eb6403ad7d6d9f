// The designer's analyses: each checks what it needs of the run, then writes
// its CSV to standard output.
#include "analysismodes.h"

#include <functional>
#include <iostream>
#include <set>

#include "numerics/numerics.h"
#include "numerics/sweep.h"
#include "writers/names.h"
#include "writers/terminal.h"
#include "writers/writer_montecarlo.h"
#include "writers/writer_pzapprox.h"
#include "writers/writer_sens.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// Returns 1 so that a mode can end with return refuse(...); main delivers the spooled standard
// output only on status 0, so a refusal leaves no partial CSV there.
int refuse(const std::string& message) {
    std::cerr << "quelorn-export: " << message << "\n";
    return 1;
}

// A pattern that matches no symbol of the selected functions is a typo, as a --set name is.
bool patternsheld(const run& r, const options& o, std::string& error) {
    const std::set<std::string> names = symbolnames(r);
    for (const tolerance& t : o.spread.tolerances) {
        bool held = false;
        // Each tolerance is tried in a list of its own, where index 0 can only mean itself; with
        // the whole list, a pattern that matches nothing could hide behind another's match.
        for (const std::string& name : names) held = held || tolerancefor({t}, name) == 0;
        if (!held) {
            error = displayname(t.pattern) + ": no selected function holds a symbol it matches";
            return false;
        }
    }
    return true;
}

template <class Writer>
int sensitivities(run& r, const options& o, const char* option, Writer writer) {
    std::string error;
    if (!valuesready(r, o, error)) return refuse(std::string(option) + ": " + error);
    progressreport progress(option, "frequencies done");
    // std::ref makes the writer report to this progress object and not to a copy of it.
    writer(r, o.values, frequencies(o.band), std::cout, std::cerr, std::ref(progress));
    return 0;
}

}  // namespace

bool valuesready(const run& r, const options& o, std::string& error) {
    if (numericready(r, o.values, error)) return true;
    // The hint is added once, after the reason numericready gave, and one netlist with mapping
    // values is enough for it.
    for (const netlist& n : r.netlists)
        if (!o.deckvalues && !n.deckvalues.empty()) {
            error += " (the run's mapping comments give values: --deck-values takes them)";
            break;
        }
    return false;
}

int sensmode(run& r, const options& o) { return sensitivities(r, o, "--sens", writesens); }

int sensrankmode(run& r, const options& o) { return sensitivities(r, o, "--sens-rank", writesensrank); }

int pzapproxmode(run& r, const options& o) {
    std::string error;
    // The checks stop at the first failure, so error holds that one's reason.
    if (!valuesready(r, o, error) || !powersbounded(r, error)) return refuse("--pz-approx: " + error);
    // Without --approx the writer gets an eps of 0.
    writepzapprox(r, o.values, o.approx ? o.eps : 0.0, std::cout, std::cerr);
    return 0;
}

int montecarlomode(run& r, const options& o) {
    std::string error;
    if (!valuesready(r, o, error) || !patternsheld(r, o, error)) return refuse("--tolerance: " + error);
    progressreport progress("--tolerance", "frequencies done");
    // The writer itself can still fail here, and its reason in error then becomes the refusal.
    if (!writemontecarlo(r, o.values, o.spread, frequencies(o.band), std::cout, std::cerr, error, std::ref(progress)))
        return refuse("--tolerance: " + error);
    return 0;
}

}  // namespace qexport
