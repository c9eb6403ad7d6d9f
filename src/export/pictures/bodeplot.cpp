// The gnuplot script of a Bode plot: magnitude in dB and unwrapped phase in
// degrees of one or more responses over a logarithmic frequency axis.
#include "pictures/bodeplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pictures/gnuplot.h"
#include "pictures/plotdata.h"

namespace qexport {

namespace {

const double nan = std::nan("");
const double pi = 3.14159265358979323846;

// The principal phase in degrees, in (-180, 180]: arg gives -180 for -1 - 0i.
double phasedegrees(std::complex<double> h) {
    if (h.imag() == 0.0 && h.real() < 0.0) return 180.0;
    double degrees = std::arg(h) * 180.0 / pi;
    return degrees <= -180.0 ? degrees + 360.0 : degrees;
}

// The column of the points, for ranges and isolated points.
std::vector<double> columnof(const std::vector<bodepoint>& points, double bodepoint::*field) {
    std::vector<double> values;
    for (const bodepoint& p : points) values.push_back(p.*field);
    return values;
}

// A value that no neighbour joins to a line is drawn as a dot.
bool isolated(const std::vector<double>& v, std::size_t i) {
    return std::isfinite(v[i]) && (i == 0 || !std::isfinite(v[i - 1])) &&
           (i + 1 == v.size() || !std::isfinite(v[i + 1]));
}

std::string rangeline(const char* axis, double low, double high) {
    return std::string("set ") + axis + "range [" + plotnumber(low) + ":" + plotnumber(high) + "]\n";
}

// A tic label as on the decades: mantissa and SI prefix ("1.5k").
std::string siprefixed(double hz) {
    static const char* prefixes[] = {"y", "z", "a", "f", "p", "n", "u", "m", "", "k", "M", "G", "T", "P", "E", "Z", "Y"};
    int group = static_cast<int>(std::floor(std::log10(hz) / 3.0));
    group = std::max(-8, std::min(8, group));
    char text[48];
    std::snprintf(text, sizeof text, "%.6g%s", hz / std::pow(1000.0, group), prefixes[group + 8]);
    return text;
}

// Less than two decades show few decade tics: tics at a round step instead.
std::string steptics(double low, double high, bool labelled) {
    double rough = (high - low) / 5.0;
    double step = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * step >= rough) {
            step *= factor;
            break;
        }
    std::string tics;
    for (double k = std::ceil(low / step); k * step <= high; ++k)
        tics += (tics.empty() ? "" : ", ") + (labelled ? gnuplotstring(siprefixed(k * step)) + " " : "") + plotnumber(k * step);
    return "set xtics (" + tics + ")\nset mxtics default\n";
}

// Shared frequency axis: decades as major tics while the sweep spans enough of
// them, counted from a power of 10 (gnuplot would count from the range's start).
std::string frequencyaxis(const std::vector<std::vector<bodepoint>>& all, bool labelled) {
    std::vector<double> frequencies;
    for (const auto& points : all)
        for (const bodepoint& p : points) frequencies.push_back(p.frequency);
    double low = 1.0, high = 10.0;
    finiterange(frequencies, low, high);
    if (high <= low) low /= std::sqrt(10.0), high *= std::sqrt(10.0);
    std::string commands = "set logscale x 10\n" + rangeline("x", low, high);
    commands += labelled ? "set format x '%.0s%c'\n" : "set format x ''\n";
    double decades = std::log10(high / low);
    if (decades < 2.0) return commands + steptics(low, high, labelled) + "set grid xtics ytics\n";
    double step = decades <= 12.0 ? 10.0 : std::pow(10.0, std::ceil(decades / 12.0));
    return commands + "set xtics " + plotnumber(std::pow(10.0, std::floor(std::log10(low)))) + ", " +
           plotnumber(step) + "\nset mxtics 10\nset grid xtics mxtics ytics\n";
}

// The magnitude axis: gnuplot's own range where the curves span leastdb or
// more, else leastdb around their middle, moved to whole dB (widened where
// that would cut the curves); a default band where nothing is drawn.
std::string magnitudeaxis(const std::vector<double>& values) {
    double low = 0.0, high = 0.0;
    if (!finiterange(values, low, high)) return rangeline("y", -100.0, 0.0) + "set ytics autofreq\n";
    if (high - low >= leastdb) return "set yrange [*:*]\nset ytics autofreq\n";
    double middle = (low + high) / 2.0;
    return rangeline("y", std::min(std::round(middle - leastdb / 2.0), std::floor(low)) + 0.0,
                     std::max(std::round(middle + leastdb / 2.0), std::ceil(high)) + 0.0) +
           "set ytics autofreq\n";
}

// The phase axis: from and to multiples of 45 degrees around the curves, at
// least 90 apart, with tics at a multiple of 45 that gives at most nine.
std::string phaseaxis(const std::vector<double>& values) {
    double low = 0.0, high = 0.0;
    if (!finiterange(values, low, high)) return rangeline("y", -180.0, 180.0) + "set ytics 45\n";
    double bottom = 45.0 * std::floor(low / 45.0), top = 45.0 * std::ceil(high / 45.0);
    // Widened on the side where the curves come closer to the edge.
    while (top - bottom < 90.0) {
        if (low - bottom <= top - high) bottom -= 45.0;
        if (top - bottom < 90.0 && top - high <= low - bottom) top += 45.0;
    }
    double step = 45.0;
    while (step < 360.0 && (top - bottom) / step > 8.0) step *= 2.0;
    if ((top - bottom) / step > 8.0) step = 360.0 * std::ceil((top - bottom) / (8.0 * 360.0));
    bottom = step * std::floor(bottom / step) + 0.0, top = step * std::ceil(top / step) + 0.0;  // no -0
    return rangeline("y", bottom, top) + "set ytics " + plotnumber(step) + "\n";
}

bool identicallyzero(const curve& c) {
    for (std::complex<double> h : c.responses)
        if (h != 0.0) return false;
    return !c.responses.empty();
}

// The plot command of one panel: each curve's line, and its lone points as dots.
std::string plotcommand(const std::vector<curve>& curves, const std::vector<std::vector<bodepoint>>& all,
                        double bodepoint::*field, int column, bool titles) {
    std::string command = "plot ";
    for (std::size_t k = 0; k < curves.size(); ++k) {
        std::string n = std::to_string(k + 1), lc = " lc " + linecolour(k);
        std::string style = " lw 2" + lc + (curves[k].dashed ? " dt 2" : " dt 1");
        std::vector<double> values = columnof(all[k], field);
        double low, high;
        std::string title = curves[k].label;
        if (identicallyzero(curves[k]))
            title += " = 0";
        else if (!finiterange(columnof(all[k], &bodepoint::magnitudedb), low, high))
            title += " (no finite value)";
        title = titles ? " title " + gnuplotstring(title) : " notitle";
        if (k) command += ", \\\n     ";
        if (finiterange(values, low, high))
            command += "$curve" + n + " using 1:" + std::to_string(column) + " with lines" + style + title;
        else
            command += "NaN with lines" + style + title;
        bool dots = false;
        for (std::size_t i = 0; i < values.size(); ++i) dots = dots || isolated(values, i);
        if (dots)
            command += ", \\\n     $dots" + n + " using 1:" + std::to_string(column) +
                       " with points pt 7 ps 0.6" + lc + " notitle";
    }
    return (curves.empty() ? command + "NaN notitle" : command) + "\n";
}

// The curve's rows, and its lone values (else NaN) for the dots.
std::string curvedata(const std::vector<bodepoint>& points, std::size_t k) {
    std::vector<std::vector<double>> rows, dots;
    std::vector<double> magnitude = columnof(points, &bodepoint::magnitudedb);
    std::vector<double> phase = columnof(points, &bodepoint::phasedeg);
    for (std::size_t i = 0; i < points.size(); ++i) {
        rows.push_back({points[i].frequency, magnitude[i], phase[i]});
        if (isolated(magnitude, i) || isolated(phase, i))
            dots.push_back({points[i].frequency, isolated(magnitude, i) ? magnitude[i] : nan,
                            isolated(phase, i) ? phase[i] : nan});
    }
    std::string n = std::to_string(k + 1);
    return datablock("$curve" + n, rows) + (dots.empty() ? "" : datablock("$dots" + n, dots));
}

// What a panel's marks leave behind is cleared before the next panel.
std::string marked(const std::string& marks, const std::string& plot) {
    return marks.empty() ? plot : marks + plot + "unset label\nunset arrow\n";
}

}  // namespace

std::vector<bodepoint> bodepoints(const curve& c) {
    std::vector<bodepoint> points;
    double previous = nan;
    bodepoint largest{0.0, nan, nan};
    for (std::size_t i = 0; i < c.frequencies.size() && i < c.responses.size(); ++i) {
        double f = c.frequencies[i];
        if (!std::isfinite(f) || f <= 0.0) continue;
        std::complex<double> h = c.responses[i];
        double magnitude = std::abs(h);
        bodepoint p{f, nan, nan};
        if (std::isfinite(magnitude) && magnitude > 0.0) {
            p.magnitudedb = 20.0 * std::log10(magnitude);
            p.phasedeg = phasedegrees(h);
            if (std::isfinite(previous))
                p.phasedeg += 360.0 * std::round((previous - p.phasedeg) / 360.0);
            previous = p.phasedeg;
            if (!std::isfinite(largest.magnitudedb) || p.magnitudedb > largest.magnitudedb) largest = p;
        }
        points.push_back(p);
    }
    // Where |H| is largest the phase reads as a data sheet gives it, 0 or 180 in
    // the passband of an amplifier, whatever the stages below it have turned.
    const double turns = std::ceil((largest.phasedeg - 180.0) / 360.0);
    if (std::isfinite(turns) && turns != 0.0)
        for (bodepoint& p : points) p.phasedeg -= 360.0 * turns;
    return points;
}

std::string bodescript(const std::vector<curve>& curves) { return bodescript(curves, panelmarks{}); }

std::string bodescript(const std::vector<curve>& curves, const panelmarks& marks) {
    std::vector<std::vector<bodepoint>> all;
    std::vector<double> magnitudes, phases;
    std::string script;
    for (std::size_t k = 0; k < curves.size(); ++k) {
        all.push_back(bodepoints(curves[k]));
        for (const bodepoint& p : all.back()) magnitudes.push_back(p.magnitudedb), phases.push_back(p.phasedeg);
        script += curvedata(all.back(), k);
    }
    // Fixed margins keep the two panels' frequency axes aligned whatever the tic
    // labels; the legend above them, two to a row, gets the room its rows need.
    double rows = std::ceil(static_cast<double>(std::max<std::size_t>(curves.size(), 1)) / 2.0);
    double top = 0.97 - 0.025 * rows, height = (top - 0.10 - 0.04) / 2.0;
    script += frequencyaxis(all, false) +
              "set lmargin at screen 0.12\nset rmargin at screen 0.96\n"
              "set multiplot\n"
              "set key at screen 0.54, 0.99 center top horizontal maxcols 2 samplen 3\n"
              "set tmargin at screen " + plotnumber(top) + "\nset bmargin at screen " + plotnumber(top - height) +
              "\nunset xlabel\nset ylabel 'magnitude (dB)'\n" +
              magnitudeaxis(magnitudes) +
              marked(marks.magnitude, plotcommand(curves, all, &bodepoint::magnitudedb, 2, true));
    script += "unset key\nset tmargin at screen " + plotnumber(0.10 + height) +
              "\nset bmargin at screen 0.10\n" + frequencyaxis(all, true) +
              "set xlabel 'frequency (Hz)'\nset ylabel 'phase (degrees)'\n" +
              phaseaxis(phases) +
              marked(marks.phase, plotcommand(curves, all, &bodepoint::phasedeg, 3, false)) + "unset multiplot\n";
    return script;
}

}  // namespace qexport
