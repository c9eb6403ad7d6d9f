// What the plot scripts share: numbers as gnuplot reads them, inline data
// blocks, and axis ranges that stay sensible for flat or missing data.
#pragma once
#include <string>
#include <vector>

namespace qexport {

// x as gnuplot reads it back exactly; NaN for a value that is not drawn.
std::string plotnumber(double x);

// The data block name << EOD, its rows, EOD.
std::string datablock(const std::string& name, const std::vector<std::vector<double>>& rows);

// The lowest and highest finite value of values; false when there is none.
bool finiterange(const std::vector<double>& values, double& low, double& high);

}  // namespace qexport
