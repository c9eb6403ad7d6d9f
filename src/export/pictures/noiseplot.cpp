// The gnuplot script of a noise plot: output and input-referred densities and
// the largest contributions over a logarithmic frequency axis.
#include "pictures/noiseplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pictures/gnuplot.h"
#include "pictures/plotdata.h"

namespace qexport {

namespace {

// Beside the two totals, the contributions drawn: the largest over the band.
constexpr std::size_t drawncontributions = 4;

// The density axis reaches this far below the largest density drawn: a part
// smaller than that holds a hundred-millionth of the noise power, and would
// only squeeze the others into the top of the picture.
constexpr double densitydepth = 1e-4;

// A drawn value; a log axis shows no 0, no negative and nothing infinite.
std::string plotvalue(double v) {
    if (!std::isfinite(v) || v <= 0.0) return "NaN";
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// A log axis over the positive finite values of columns of rows, from whole
// decades, no deeper than densitydepth below the largest; "" when there is none.
std::string densityrange(const char* axis, const std::vector<std::vector<double>>& rows,
                         const std::vector<std::size_t>& columns) {
    std::vector<double> values;
    for (const auto& row : rows)
        for (std::size_t c : columns)
            if (std::isfinite(row[c]) && row[c] > 0.0) values.push_back(row[c]);
    double low = 0.0, high = 0.0;
    if (!finiterange(values, low, high)) return "";
    double top = std::ceil(std::log10(high)), bottom = std::floor(std::log10(std::max(low, high * densitydepth)));
    if (bottom >= top) bottom = top - 1.0;
    return std::string("set ") + axis + "range [" + plotnumber(std::pow(10.0, bottom)) + ":" +
           plotnumber(std::pow(10.0, top)) + "]\n";
}

// "T = 300.15 K" for the title, or "" without a finite temperature.
std::string temperaturetext(const valuemap& values) {
    auto t = values.find("T");
    if (t == values.end() || !std::isfinite(t->second)) return "";
    char text[48];
    std::snprintf(text, sizeof text, "T = %.6g K", t->second);
    return text;
}

}  // namespace

std::string noisescript(const noiseanalysis& a, const valuemap& values, const std::vector<double>& frequencies) {
    std::vector<std::vector<double>> table;  // f, onoise, inoise, per element
    std::vector<double> largest(a.elements.size(), 0.0);
    for (double f : frequencies) {
        const noisepoint p = evaluatenoise(a, values, f);
        std::vector<double> row{f, std::sqrt(p.total()), std::sqrt(p.total() / std::max(p.gain2, 1e-20))};
        std::vector<double> perelement(a.elements.size(), 0.0);
        for (std::size_t k = 0; k < a.sources.size(); ++k) {
            const std::size_t e = static_cast<std::size_t>(
                std::find(a.elements.begin(), a.elements.end(), ngspicename(a.sources[k].element)) - a.elements.begin());
            perelement[e] += p.outputs[k];
        }
        for (std::size_t e = 0; e < perelement.size(); ++e) {
            row.push_back(std::sqrt(perelement[e]));
            if (std::isfinite(perelement[e])) largest[e] = std::max(largest[e], perelement[e]);
        }
        table.push_back(row);
    }
    std::vector<std::size_t> order(a.elements.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return largest[x] > largest[y]; });
    // An element whose noise never reaches the output has no line on a log axis.
    order.erase(std::remove_if(order.begin(), order.end(), [&](std::size_t e) { return !(largest[e] > 0.0); }),
                order.end());
    if (order.size() > drawncontributions) order.resize(drawncontributions);

    std::string script = "$noise << EOD\n";
    for (const auto& row : table) {
        for (std::size_t k = 0; k < row.size(); ++k) script += (k ? " " : "") + plotvalue(row[k]);
        script += "\n";
    }
    // The output's columns share the left axis; a current's input noise, in
    // A/sqrt(Hz), has the right one to itself.
    std::vector<std::size_t> outputcolumns{1};
    for (std::size_t e : order) outputcolumns.push_back(3 + e);
    if (!a.currentinput) outputcolumns.push_back(2);
    std::string temperature = temperaturetext(values);
    // The title at the top, the legend under it and above the densities, where
    // it covers no curve: the plot's top margin leaves room for its rows.
    const double keyrows = std::ceil((2.0 + static_cast<double>(order.size())) / 3.0);
    script += "EOD\nset label 1 " +
              gnuplotstring("Output and input-referred noise density" + (temperature.empty() ? "" : ", " + temperature)) +
              " at screen 0.5, 0.975 center\n"
              "set key at screen 0.5, 0.945 center top horizontal maxcols 3 samplen 4 width 2\n"
              "set tmargin at screen " + plotnumber(0.925 - 0.028 * keyrows) +
              "\nset logscale xy 10\nset format x '%.0s%c'\nset format y '%.0s%c'\n"
              "set mxtics 10\nset mytics 10\nset grid xtics mxtics ytics\nset xlabel 'frequency (Hz)'\n" +
              densityrange("y", table, outputcolumns);
    if (a.currentinput) {
        script += "set ylabel 'output noise density (V/√Hz)'\nset ytics nomirror\n"
                  "set logscale y2 10\nset format y2 '%.0s%c'\nset y2tics\nset my2tics 10\n"
                  "set y2label 'input-referred noise density (A/√Hz)'\n" +
                  densityrange("y2", table, {2});
    } else {
        script += "set ylabel 'noise density (V/√Hz)'\n";
    }
    // The total goes first and wider, in black; the contributions dashed over
    // it, so that the largest, nearly the total, shows in the gaps of its
    // dashes and not under it.
    script += "plot $noise using 1:2 with lines lw 3.5 lc rgb 'black' title 'onoise', \\\n"
              "     $noise using 1:3" + std::string(a.currentinput ? " axes x1y2" : "") +
              " with lines lw 2 lc " + linecolour(0) + " title " +
              gnuplotstring(a.currentinput ? "inoise (right axis)" : "inoise");
    std::size_t colour = 1;
    for (std::size_t e : order)
        script += ", \\\n     $noise using 1:" + std::to_string(4 + e) + " with lines lw 2 dt (8, 5) lc " +
                  linecolour(colour++) + " title " + gnuplotstring("onoise " + a.elements[e]);
    return script + "\n";
}

}  // namespace qexport
