// The CSV of the Monte Carlo statistics.
#include "writers/writer_montecarlo.h"

#include "numerics/numerics.h"
#include "writers/numberformat.h"

namespace qexport {

// Rows go out function by function, so on false the header and the rows of earlier functions are
// already in out.
bool writemontecarlo(const run& r, const valuemap& values, const montecarlo& m, const std::vector<double>& grid,
                     std::ostream& out, std::ostream& notes, std::string& error, const progressline& progress) {
    out << "netlist,function,frequency,mean_db,std_db,p01_db,p99_db,mean_deg,std_deg\n";
    std::size_t functions = 0, done = 0;
    for (const netlist& n : r.netlists) functions += n.functions.size();
    std::vector<responsestats> stats;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            const std::string where = "netlist " + std::to_string(n.number) + ", " + f.name;
            // done counts functions here, not rows, and rises before the tests below, so skipped
            // functions count too. With two functions and 50 frequencies the second one reports
            // from 50 on, out of 100.
            const std::size_t before = done++ * grid.size();
            const auto tell = [&](std::size_t k, std::size_t) {
                if (progress) progress(before + k, functions * grid.size());
            };
            // The order of the tests matters: a missing function is sorted out before its
            // polynomials are evaluated, and a 0/0 is reported by its denominator. A numerator of
            // 0 gives no rows either, as the magnitude 0 has no finite value in dB.
            if (!f.missing.empty()) notes << "quelorn-export: " << where << " is missing (" << f.missing << "): no rows\n";
            else if (vanishes(f.denominator, values)) notes << "quelorn-export: " << where << " has the denominator 0: no rows\n";
            else if (vanishes(f.numerator, values)) notes << "quelorn-export: " << where << " is 0: no rows\n";
            else if (!montecarlostats(f, values, m, grid, stats, error, tell)) return error = where + ": " + error, false;
            else
                for (std::size_t j = 0; j < grid.size(); ++j) {
                    // stats is shared by all functions and read only after montecarlostats
                    // succeeded for this one; stats[j] belongs to grid[j].
                    const responsestats& s = stats[j];
                    out << n.number << "," << f.name << "," << shortest(grid[j]) << "," << shortest(s.meandb) << ","
                        << shortest(s.stddb) << "," << shortest(s.p01db) << "," << shortest(s.p99db) << ","
                        << shortest(s.meandeg) << "," << shortest(s.stddeg) << "\n";
                }
        }
    return true;
}

}  // namespace qexport
