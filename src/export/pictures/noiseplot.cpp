// The gnuplot script of a noise plot: output and input-referred densities and
// the largest contributions over a logarithmic frequency axis.
#include "pictures/noiseplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pictures/gnuplot.h"

namespace qexport {

namespace {

// Beside the two totals, the contributions drawn: the largest over the band.
constexpr std::size_t drawncontributions = 4;

// A drawn value; a log axis shows no 0, no negative and nothing infinite.
std::string plotvalue(double v) {
    if (!std::isfinite(v) || v <= 0.0) return "NaN";
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

}  // namespace

std::string noisescript(const noiseanalysis& a, const valuemap& values, const std::vector<double>& frequencies) {
    std::vector<std::vector<double>> rows;  // f, onoise, inoise, per element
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
        rows.push_back(row);
    }
    std::vector<std::size_t> order(a.elements.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return largest[x] > largest[y]; });
    // An element whose noise never reaches the output has no line on a log axis.
    order.erase(std::remove_if(order.begin(), order.end(), [&](std::size_t e) { return !(largest[e] > 0.0); }),
                order.end());
    if (order.size() > drawncontributions) order.resize(drawncontributions);

    std::string script = "$noise << EOD\n";
    for (const auto& row : rows) {
        for (std::size_t k = 0; k < row.size(); ++k) script += (k ? " " : "") + plotvalue(row[k]);
        script += "\n";
    }
    script += "EOD\n"
              "set logscale xy 10\nset format x '%.0s%c'\nset format y '%.0e'\n"
              "set grid xtics mxtics ytics\nset xlabel 'frequency (Hz)'\n"
              "set ylabel 'noise density (V/sqrt(Hz))'\nset key outside top center horizontal maxcols 3\n";
    script += "plot $noise using 1:2 with lines lw 2 lc 1 title 'onoise', \\\n"
              "     $noise using 1:3 with lines lw 2 lc 2 title " +
              gnuplotstring(a.currentinput ? "inoise (A/sqrt(Hz))" : "inoise") + "";
    int colour = 3;
    for (std::size_t e : order)
        script += ", \\\n     $noise using 1:" + std::to_string(4 + e) + " with lines lw 1 dt 2 lc " +
                  std::to_string(colour++) + " title " + gnuplotstring("onoise " + a.elements[e]);
    return script + "\n";
}

}  // namespace qexport
