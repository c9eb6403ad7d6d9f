// The gnuplot script of a pole-zero map: the roots of each function's
// numerator and denominator in the complex plane, in Hz.
#include "pictures/pzplot.h"

#include <algorithm>
#include <cmath>

#include "pictures/gnuplot.h"
#include "pictures/plotdata.h"

namespace qexport {

namespace {

// Turns the roots of several functions into one gnuplot script. Each set becomes rows in Hz,
// written as inline data blocks with plot entries that refer to them, while a list of all the rows
// settles one window for the whole picture. The unit chosen from that window scales the axis
// limits here but the points only inside gnuplot, so the script must set it before its plot
// command.
const double twopi = 2.0 * 3.14159265358979323846;

// Each row is a real and an imaginary part: a root at -6283.185 rad/s gives about {-1000, 0}. The
// result is empty when no root is finite.
std::vector<std::vector<double>> hertzrows(const std::vector<std::complex<double>>& roots) {
    std::vector<std::vector<double>> rows;
    for (std::complex<double> r : roots)
        if (std::isfinite(r.real()) && std::isfinite(r.imag())) rows.push_back({r.real() / twopi, r.imag() / twopi});
    return rows;
}

// The axes' unit: Hz or the multiple of it that keeps tic labels short.
struct unit {
    double size;
    const char* name;
};

// The table must run from the largest size down, since the first that fits is taken: 1120 gives
// kHz, 999 stays in Hz.
unit unitfor(double largest) {
    static const unit units[] = {{1e12, "THz"}, {1e9, "GHz"}, {1e6, "MHz"}, {1e3, "kHz"}};
    for (const unit& u : units)
        if (largest >= u.size) return u;
    return {1.0, "Hz"};
}

// A window holding every root and the origin, neither axis squeezed to a line
// against the other, since both are drawn to the same scale; in Hz.
void window(const std::vector<std::vector<double>>& points, double& xlow, double& xhigh, double& ymax) {
    xlow = xhigh = ymax = 0.0;
    for (const auto& p : points) {
        xlow = std::min(xlow, p[0]), xhigh = std::max(xhigh, p[0]);
        ymax = std::max(ymax, std::fabs(p[1]));
    }
    double xspan = xhigh - xlow;
    // No roots, or all of them at the origin: without this the ranges would have no width.
    if (xspan == 0.0 && ymax == 0.0) {
        xlow = -1.0, xhigh = ymax = 1.0;
        return;
    }
    // A lone pole at -1000 has xspan 1000 and ymax 0; ymax becomes 250, and the padding makes the
    // window -1120 to 120 by -280 to 280.
    if (2.0 * ymax < 0.5 * xspan) ymax = 0.25 * xspan;
    // A pair at 1000 and -1000 on the imaginary axis has xspan 0, so x is widened to -1000 to
    // 1000.
    if (xspan < 2.0 * ymax) {
        double widen = (2.0 * ymax - xspan) / 2.0;
        xlow -= widen, xhigh += widen;
    }
    double pad = 0.12 * (xhigh - xlow);
    xlow -= pad, xhigh += pad, ymax *= 1.12;
}

std::string axes(const std::vector<std::vector<double>>& points, unit& u) {
    double xlow, xhigh, ymax;
    window(points, xlow, xhigh, ymax);
    u = unitfor(std::max({-xlow, xhigh, ymax}));
    return "set xrange [" + plotnumber(xlow / u.size) + ":" + plotnumber(xhigh / u.size) + "]\n" +
           "set yrange [" + plotnumber(-ymax / u.size) + ":" + plotnumber(ymax / u.size) + "]\n" +
           "set xlabel 'real part (" + u.name + ")'\nset ylabel 'imaginary part (" + u.name + ")'\n";
}

std::string entry(const std::string& data, std::size_t k, int pointtype, const std::string& title) {
    return data + " using ($1/unit):($2/unit) with points pt " + std::to_string(pointtype) + " ps 1.8 lw 2 lc " +
           linecolour(k) + " title " + gnuplotstring(title);
}

// A legend entry without points.
std::string note(std::size_t k, const std::string& title) {
    // Plotting NaN draws no point but still gives the legend its line.
    return "NaN with points pt 2 ps 1.8 lw 2 lc " + linecolour(k) + " title " + gnuplotstring(title);
}

}  // namespace

std::string pzscript(const std::vector<pzset>& sets) {
    std::string script, plot;
    std::vector<std::vector<double>> all;
    for (std::size_t k = 0; k < sets.size(); ++k) {
        // The block names come from the position, so two sets with the same label do not collide.
        std::string n = std::to_string(k + 1);
        auto poles = hertzrows(sets[k].poles), zeros = hertzrows(sets[k].zeros);
        all.insert(all.end(), poles.begin(), poles.end());
        all.insert(all.end(), zeros.begin(), zeros.end());
        std::vector<std::string> entries;
        if (!poles.empty()) {
            script += datablock("$poles" + n, poles);
            entries.push_back(entry("$poles" + n, k, 2, sets[k].label + " poles"));
        }
        if (!zeros.empty()) {
            script += datablock("$zeros" + n, zeros);
            entries.push_back(entry("$zeros" + n, k, 6, sets[k].label + " zeros"));
        }
        if (entries.empty()) entries.push_back(note(k, sets[k].label + ": no finite poles or zeros"));
        for (const std::string& e : entries) plot += (plot.empty() ? "plot " : ", \\\n     ") + e;
    }
    if (plot.empty()) plot = "plot NaN notitle";
    unit u;
    // This fills u, so it must come before the return expression reads u.size.
    std::string axis = axes(all, u);
    return script + axis + "unit = " + plotnumber(u.size) + "\n" +
           "set size ratio -1\n"
           "set xzeroaxis lt -1\nset yzeroaxis lt -1\nset grid\n"
           "set format '%g'\n"
           "set key outside right top\n" +
           plot + "\n";
}

}  // namespace qexport
