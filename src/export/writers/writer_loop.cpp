// The CSVs of --loop: T, Ainf and H0 over a sweep, and the margins of T.
#include "writers/writer_loop.h"

#include <cmath>

#include "writers/numberformat.h"

namespace qexport {

namespace {

// A margin's field: empty where there is none.
std::string field(double v) { return std::isnan(v) ? "" : shortest(v); }

}  // namespace

// The first reason found wins: an unprinted function is reported as missing before its other text
// is looked at, and loopdefined is asked only about functions that passed both earlier tests. Both
// writers below call this before loopresponse, so the sweep and the margins leave out the same
// functions for the same values.
std::string loopskipped(const loopnetlist& n, const loopfunctions& l, const valuemap& values) {
    const std::string where = "netlist " + std::to_string(n.head.number) + ", " + l.name;
    if (!l.printed) return where + " is missing (" + l.missing + ")";
    if (!l.missing.empty()) return where + ": " + l.missing;
    const std::string undefined = loopdefined(l, values);
    return undefined.empty() ? "" : where + ": " + undefined;
}

void writeloopsweep(const looprun& loops, const valuemap& values, const std::vector<double>& frequencies,
                    std::ostream& out, std::ostream& notes, const progressline& progress) {
    std::size_t rows = 0, done = 0;
    // The total counts the functions that will be skipped too, so the skip branch below has to
    // advance done by a whole sweep.
    for (const loopnetlist& n : loops) rows += n.functions.size() * frequencies.size();
    out << "netlist,function,frequency,t_real,t_imag,ainf_real,ainf_imag,h0_real,h0_imag\n";
    for (const loopnetlist& n : loops)
        for (const loopfunctions& l : n.functions) {
            const std::string skipped = loopskipped(n, l, values);
            if (!skipped.empty()) {
                notes << "quelorn-export: " << skipped << ": no rows\n";
                // With three functions at 100 frequencies rows is 300; if the second is skipped,
                // done still moves from 100 to 200 and the third runs on to 299.
                done += frequencies.size();
                continue;
            }
            const std::vector<loopvalue> v = loopresponse(l, values, frequencies);
            for (std::size_t k = 0; k < v.size(); ++k) {
                // Progress may be an empty callable, its default, hence the test. It gets the
                // number of rows before this one, so the last report is rows - 1.
                if (progress) progress(done++, rows);
                out << n.head.number << "," << l.name << "," << shortest(frequencies[k]) << "," << shortest(v[k].t.real())
                    << "," << shortest(v[k].t.imag()) << "," << shortest(v[k].ainf.real()) << ","
                    << shortest(v[k].ainf.imag()) << "," << shortest(v[k].h0.real()) << "," << shortest(v[k].h0.imag())
                    << "\n";
            }
        }
}

void writeloopmargins(const looprun& loops, const valuemap& values, const std::vector<double>& frequencies,
                      std::ostream& out, std::ostream& notes) {
    out << "netlist,function,crossover_hz,phase_margin_deg,gain_margin_db\n";
    for (const loopnetlist& n : loops)
        for (const loopfunctions& l : n.functions) {
            const std::string skipped = loopskipped(n, l, values);
            if (!skipped.empty()) {
                notes << "quelorn-export: " << skipped << ": no margins\n";
                continue;
            }
            std::vector<std::complex<double>> t;
            for (const loopvalue& v : loopresponse(l, values, frequencies)) t.push_back(v.t);
            // t[k] belongs to frequencies[k], so the values must stay in sweep order.
            const margins m = loopmargins(frequencies, t);
            // Each margin is tested for NaN by itself and the commas stay, so a function without
            // any margin still gets a row, such as "1,g21,,,".
            out << n.head.number << "," << l.name << "," << field(m.crossoverhz) << "," << field(m.phasemargindeg) << ","
                << field(m.gainmargindb) << "\n";
        }
}

}  // namespace qexport
