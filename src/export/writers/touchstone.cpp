// The s functions of one netlist as a Touchstone 1.1 two-port file.
#include <cmath>
#include <complex>

#include "writers/names.h"
#include "writers/numberformat.h"
#include "numerics/numerics.h"
#include "numerics/sweep.h"

namespace qexport {

namespace {

// Evaluates the four s functions of one netlist over a frequency sweep and writes them as a table
// of real and imaginary parts. The netlist is picked first, then the reference resistance is
// settled and the denominators tested, so a failure there leaves the output untouched. Only then
// do the header and the rows go out, one row per frequency. A failure returns false with its
// reason in error; one met during the sweep comes after the header and earlier rows are already
// written.
const double pi = 3.14159265358979323846;
const char* const order[4] = {"s11", "s21", "s12", "s22"};  // the file's column order

// A function recorded as missing counts as absent. The pointer leads into n.functions, so it holds
// only while that netlist stays unchanged.
const function* find(const netlist& n, const char* name) {
    for (const function& f : n.functions)
        if (f.name == name && f.missing.empty()) return &f;
    return nullptr;
}

// The reference resistance of the normalization; false when its symbol has no value.
bool reference(const netlist& n, const valuemap& values, double& ref, std::string& error) {
    if (n.norm == normalization::unity) {
        ref = 1.0;
        return true;
    }
    const char* symbol = n.norm == normalization::y0 ? "Y0" : "Z0";
    auto v = values.find(symbol);
    if (v == values.end()) {
        error = std::string("--touchstone: the reference needs a value for ") + symbol + " (--set " + symbol + "=...)";
        return false;
    }
    // The file holds the reference resistance: a positive and finite one.
    ref = n.norm == normalization::y0 ? 1.0 / v->second : v->second;
    std::string given = std::string("--touchstone: the reference ") + symbol + "=" + shortest(v->second);
    // Written as !(v > 0) so that NaN is refused too; v <= 0 would let it through.
    if (!(v->second > 0) || !std::isfinite(v->second)) {
        error = given + " must be positive and finite";
        return false;
    }
    // A positive Y0 can still overflow when inverted: 1e-310 passes the test above, but 1/Y0 is
    // infinite.
    if (!std::isfinite(ref)) {
        error = given + " is too small: its resistance 1/Y0 is not finite";
        return false;
    }
    return true;
}

// Must name the same symbol as reference() looked up: the sweep's error text fetches it with
// values.at, which throws on an unknown key.
const char* referencename(const netlist& n) {
    return n.norm == normalization::unity ? "unity" : n.norm == normalization::y0 ? "Y0" : "Z0";
}

}  // namespace

bool writetouchstone(const run& r, const valuemap& values, const sweeprange& band, std::ostream& out,
                     std::string& error) {
    std::vector<const netlist*> holders;
    for (const netlist& n : r.netlists) {
        bool all = true;
        for (const char* name : order) all = all && find(n, name) != nullptr;
        if (all) holders.push_back(&n);
    }
    if (holders.size() != 1) {
        error = holders.empty() ? "--touchstone: no netlist holds all of s11, s21, s12 and s22 (p s11 p s21 p s12 p s22, or no p statement)"
                                : "--touchstone: " + std::to_string(holders.size()) +
                                      " netlists hold s11, s21, s12 and s22; give it one";
        return false;
    }
    const netlist& n = *holders[0];
    double ref = 0.0;
    if (!reference(n, values, ref, error)) return false;
    const function* s[4];
    // s[k] keeps the order of the column names, so the sweep writes s21 before s12.
    for (int k = 0; k < 4; ++k) {
        s[k] = find(n, order[k]);
        if (vanishes(s[k]->denominator, values)) {
            error = std::string("--touchstone: ") + order[k] + " has the denominator 0";
            return false;
        }
    }
    out << "! quelorn-export: the s parameters of netlist " << n.number << "\n";
    out << "# HZ S RI R " << shortest(ref) << "\n";
    for (double freq : frequencies(band)) {
        // The row shows the frequency in Hz, but s is j times the angular frequency: 1 Hz is
        // evaluated at about 6.283j.
        const std::complex<double> jw(0.0, 2 * pi * freq);
        out << shortest(freq);
        for (const function* f : s) {
            const std::complex<double> h = evaluate(f->numerator, jw, values) / evaluate(f->denominator, jw, values);
            if (!std::isfinite(h.real()) || !std::isfinite(h.imag())) {
                // Numbers out of range (a reference far from the network's values) or a pole on the axis.
                error = "--touchstone: " + f->name + " is not a finite number at " + shortest(freq) + " Hz (reference " +
                        referencename(n) + (n.norm == normalization::unity ? "" : "=" + shortest(values.at(referencename(n)))) + ")";
                return false;
            }
            out << " " << shortest(h.real()) << " " << shortest(h.imag());
        }
        out << "\n";
    }
    return true;
}

}  // namespace qexport
