// The CSVs of the normalized sensitivities, row by row and ranked.
#include "writers/writer_sens.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "numerics/numerics.h"
#include "numerics/sensitivity.h"
#include "writers/csvfield.h"
#include "writers/numberformat.h"

namespace qexport {

namespace {

// Writes normalized sensitivities over a frequency grid, either as one row per symbol and
// frequency or as one ranking per function. Both writers hand three callbacks to eachfunction,
// which skips functions without rows, prepares the sums once per function and evaluates them at
// each frequency. The callbacks share local variables of their writer: start resets them for a
// function, visit prints or gathers, and finish prints the ranking from what was gathered.
const double pi = 3.14159265358979323846;

// Whether f has rows; notes say why not where it has none.
bool hasrows(const netlist& n, const function& f, const valuemap& values, std::ostream& notes) {
    // The tests form one chain, so a function gets at most one note. The missing test comes before
    // the polynomials are looked at, and the denominator before the numerator, so 0/0 is reported
    // as a denominator of 0.
    const std::string where = "quelorn-export: netlist " + std::to_string(n.number) + ", " + f.name;
    if (!f.missing.empty()) notes << where << " is missing (" << f.missing << "): no rows\n";
    else if (vanishes(f.denominator, values)) notes << where << " has the denominator 0: no rows\n";
    else if (vanishes(f.numerator, values)) notes << where << " is 0: no rows\n";
    else if (unvalued(f.numerator, {}).empty() && unvalued(f.denominator, {}).empty())
        notes << where << " holds no symbol: no rows\n";
    else return true;
    return false;
}

// Counts progress steps, one per function and frequency whatever the number of symbols: two
// netlists of three functions at 10 frequencies give 60. Functions that turn out to have no rows
// are included.
std::size_t rowcount(const run& r, std::size_t frequencies) {
    std::size_t rows = 0;
    for (const netlist& n : r.netlists) rows += n.functions.size() * frequencies;
    return rows;
}

// Calls visit(frequency, S or nullptr) at every frequency of the grid for
// each function that has rows, after start(n, f, sums).
template <class Start, class Visit, class Finish>
void eachfunction(const run& r, const valuemap& values, const std::vector<double>& grid, std::ostream& notes,
                  const progressline& progress, Start start, Visit visit, Finish finish) {
    const std::size_t rows = rowcount(r, grid.size());
    std::size_t done = 0;
    // One vector serves all frequencies and is passed on by pointer, so a visit must use its
    // values before it returns.
    std::vector<std::complex<double>> s;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            if (!hasrows(n, f, values, notes)) {
                // A skipped function still counts its whole grid, which keeps done in step with
                // the total from rowcount.
                done += grid.size();
                continue;
            }
            const sensitivitysums sums = sensitivitysetup(f, values);
            start(n, f, sums);
            for (double freq : grid) {
                // Reported before the work of this step, so the first call passes 0 and the count
                // never reaches rows.
                if (progress) progress(done++, rows);
                // The grid is in Hz, so s = j*2*pi*f: 1 Hz gives about 6.283j.
                const bool valued = sensitivitiesat(sums, std::complex<double>(0.0, 2 * pi * freq), s);
                visit(freq, valued ? &s : nullptr);
            }
            finish();
        }
}

}  // namespace

void writesens(const run& r, const valuemap& values, const std::vector<double>& grid, std::ostream& out,
               std::ostream& notes, const progressline& progress) {
    out << "netlist,function,frequency,symbol,sens_mag,sens_phase_deg\n";
    std::string row;
    std::vector<std::string> names;
    eachfunction(
        r, values, grid, notes, progress,
        [&](const netlist& n, const function& f, const sensitivitysums& sums) {
            row = std::to_string(n.number) + "," + f.name + ",";
            names.clear();
            // Quoting is done once per function. Position j here must match position j of the
            // values, as both follow sums.symbols.
            for (symbolid id : sums.symbols) names.push_back(csvfield(symbolname(id)));
        },
        [&](double freq, const std::vector<std::complex<double>>* s) {
            const std::string at = row + shortest(freq) + ",";
            for (std::size_t j = 0; j < names.size(); ++j) {
                out << at << names[j] << ",";
                // With no value, one more comma after the symbol's own leaves magnitude and phase
                // empty while the row keeps six fields.
                if (s) out << shortest(sensmagnitude((*s)[j])) << "," << shortest(sensphasedeg((*s)[j]));
                else out << ",";
                out << "\n";
            }
        },
        [] {});
}

void writesensrank(const run& r, const valuemap& values, const std::vector<double>& grid, std::ostream& out,
                   std::ostream& notes, const progressline& progress) {
    out << "netlist,function,rank,symbol,sens_mag,frequency\n";
    std::string row;
    std::vector<symbolid> symbols;
    std::vector<double> largest, at;  // the sens_mag of largest size and its frequency; NaN: none yet
    eachfunction(
        r, values, grid, notes, progress,
        [&](const netlist& n, const function& f, const sensitivitysums& sums) {
            row = std::to_string(n.number) + "," + f.name + ",";
            symbols = sums.symbols;
            largest.assign(symbols.size(), std::nan(""));
            at.assign(symbols.size(), std::nan(""));
        },
        [&](double freq, const std::vector<std::complex<double>>* s) {
            // A frequency without values ends the loop at once and leaves the maxima as they were.
            for (std::size_t j = 0; s && j < symbols.size(); ++j) {
                const double m = sensmagnitude((*s)[j]);
                // The negated comparison is true while largest[j] is NaN, so the first real value
                // gets in; a plain > would reject it forever. Sizes are compared but the sign is
                // kept, and ties keep the earlier grid entry: -3 at 10 Hz stays when 3 follows at
                // 100 Hz.
                if (!std::isnan(m) && !(std::fabs(m) <= std::fabs(largest[j]))) largest[j] = m, at[j] = freq;
            }
        },
        [&] {
            // Indices are sorted instead of the values, so symbols, largest and at stay aligned.
            std::vector<std::size_t> order(symbols.size());
            for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
            // NaN (never valued) last: its size compares as -1.
            auto size = [&](std::size_t j) { return std::isnan(largest[j]) ? -1.0 : std::fabs(largest[j]); };
            // Stability keeps equal sizes in the order of symbols. A true 0 still ranks before a
            // symbol without a value, as 0 > -1.
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return size(a) > size(b); });
            for (std::size_t k = 0; k < order.size(); ++k) {
                const std::size_t j = order[k];
                out << row << k + 1 << "," << csvfield(symbolname(symbols[j])) << ",";
                // A symbol that never had a value keeps its rank, with both last fields empty.
                if (!std::isnan(largest[j])) out << shortest(largest[j]) << "," << shortest(at[j]);
                else out << ",";
                out << "\n";
            }
        });
}

}  // namespace qexport
