// What the plot scripts share: numbers as gnuplot reads them, inline data
// blocks, axis ranges that stay sensible for flat or missing data, and the
// colours of the lines.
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

// The colour of the k-th line (from 0) as gnuplot reads it, rgb '#rrggbb'. The
// colours stand out from a white background (a contrast of 3:1 or more: no
// yellow, no pale blue), are told apart with a red-green colour weakness, and
// come round again past the last; black is left out, for a line that the
// others cross.
std::string linecolour(std::size_t k);

}  // namespace qexport
