// What the plot scripts share: numbers as gnuplot reads them, inline data
// blocks, axis ranges that stay sensible for flat or missing data, and the
// colours of the lines.
#include "pictures/plotdata.h"

#include <cmath>
#include <cstdio>

namespace qexport {

std::string plotnumber(double x) {
    if (!std::isfinite(x)) return "NaN";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

std::string datablock(const std::string& name, const std::vector<std::vector<double>>& rows) {
    std::string block = name + " << EOD\n";
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) block += (i ? " " : "") + plotnumber(row[i]);
        block += "\n";
    }
    return block + "EOD\n";
}

bool finiterange(const std::vector<double>& values, double& low, double& high) {
    bool any = false;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        if (!any || v < low) low = v;
        if (!any || v > high) high = v;
        any = true;
    }
    return any;
}

namespace {

// Blue, vermillion, bluish green, violet, brown, magenta, grey. The Python
// package's figures draw in the same order.
const char* const palette[] = {"#0072b2", "#d55e00", "#009e73", "#9400d3", "#8c564b", "#c0007a", "#666666"};

}  // namespace

std::string linecolour(std::size_t k) {
    return std::string("rgb '") + palette[k % (sizeof palette / sizeof palette[0])] + "'";
}

}  // namespace qexport
