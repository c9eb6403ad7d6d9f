// The Bode plot of the return ratios of --loop, with their margins marked.
#include "pictures/loopplot.h"

#include <cmath>
#include <cstdio>

#include "pictures/gnuplot.h"
#include "pictures/plotdata.h"
#include "writers/writer_loop.h"

namespace qexport {

namespace {

const double pi = 3.14159265358979323846;

double principaldegrees(std::complex<double> h) {
    const double degrees = std::atan2(h.imag(), h.real()) * 180.0 / pi;
    return degrees <= -180.0 ? 180.0 : degrees;
}

// The plot moves a curve's phase by whole turns (bodepoints); the margins
// count from the principal phase of the first point drawn: what to add to
// the margins' phase to draw it on the plot's.
double plottedturns(const curve& c) {
    for (const bodepoint& p : bodepoints(c))
        if (std::isfinite(p.phasedeg))
            for (std::size_t i = 0; i < c.frequencies.size(); ++i)
                if (c.frequencies[i] == p.frequency) return p.phasedeg - principaldegrees(c.responses[i]);
    return 0.0;
}

std::string fixed(double v, const char* unit) {
    char text[64];
    // Tenths where they mean something; a margin far past any circuit's in few digits.
    std::snprintf(text, sizeof text, std::fabs(v) < 1e6 ? "%.1f %s" : "%.4g %s", v, unit);
    return text;
}

std::string vertical(double hz, const std::string& colour) {
    return "set arrow from " + plotnumber(hz) + ", graph 0 to " + plotnumber(hz) + ", graph 1 nohead dt 3 lw 1 lc " +
           colour + "\n";
}

std::string level(double y) {
    return "set arrow from graph 0, first " + plotnumber(y) + " to graph 1, first " + plotnumber(y) +
           " nohead dt 2 lw 1 lc rgb '#808080'\n";
}

std::string dot(const std::string& text, double hz, double y, const std::string& colour) {
    return "set label " + gnuplotstring(text) + " at " + plotnumber(hz) + ", " + plotnumber(y) +
           " left front noenhanced textcolor " + colour + " point pt 7 ps 1 lc " + colour + " offset 1, 1\n";
}

// The marks of one curve's margins, and the levels they are read on once.
void markmargins(const curve& c, const margins& m, std::size_t k, panelmarks& marks, bool& zerodb,
                 std::vector<double>& phaselevels) {
    const std::string colour = linecolour(k);
    const double turns = plottedturns(c);
    if (std::isfinite(m.crossoverhz)) {
        marks.magnitude += vertical(m.crossoverhz, colour);
        marks.phase += vertical(m.crossoverhz, colour) +
                       dot("PM " + fixed(m.phasemargindeg, "deg"), m.crossoverhz, m.phasemargindeg - 180.0 + turns, colour);
        zerodb = true;
    }
    if (std::isfinite(m.phasecrossoverhz)) {
        marks.phase += vertical(m.phasecrossoverhz, colour);
        marks.magnitude += vertical(m.phasecrossoverhz, colour) +
                           dot("GM " + fixed(m.gainmargindb, "dB"), m.phasecrossoverhz, -m.gainmargindb, colour);
        phaselevels.push_back(-180.0 + turns);
    }
}

}  // namespace

std::string loopplotscript(const looprun& loops, const valuemap& values, const std::vector<double>& frequencies,
                           std::ostream& notes) {
    std::vector<curve> curves;
    panelmarks marks;
    bool zerodb = false;
    std::vector<double> phaselevels;
    for (const loopnetlist& n : loops)
        for (const loopfunctions& l : n.functions) {
            const std::string skipped = loopskipped(n, l, values);
            if (!skipped.empty()) {
                notes << "quelorn-export: " << skipped << ": not drawn\n";
                continue;
            }
            curve c{l.t.name + (loops.size() > 1 ? " (netlist " + std::to_string(n.head.number) + ")" : ""),
                    frequencies, {}, false};
            for (const loopvalue& v : loopresponse(l, values, frequencies)) c.responses.push_back(v.t);
            markmargins(c, loopmargins(c.frequencies, c.responses), curves.size(), marks, zerodb, phaselevels);
            curves.push_back(std::move(c));
        }
    if (zerodb) marks.magnitude = level(0.0) + marks.magnitude;
    for (std::size_t k = 0; k < phaselevels.size(); ++k) {
        bool drawn = false;
        for (std::size_t j = 0; j < k; ++j) drawn = drawn || phaselevels[j] == phaselevels[k];
        if (!drawn) marks.phase = level(phaselevels[k]) + marks.phase;
    }
    return bodescript(curves, marks);
}

}  // namespace qexport
