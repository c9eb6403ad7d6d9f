// Frequency responses of every function as CSV, at s = j*2*pi*f.
#include "numerics/sweep.h"

#include <cmath>
#include <complex>

#include "writers/numberformat.h"
#include "numerics/numerics.h"
#include "reading/values.h"

namespace qexport {

namespace {

// Parses a sweep range, expands it into a logarithmic frequency grid and writes one CSV row per
// function and grid point. A range should pass parsesweep before frequencies or writesweep takes
// it, since the grid divides by its F1 and points per decade without checking them. For each
// function, writesweep sums the columns once, evaluates the two sums at each frequency, and feeds
// the quotient to a phase tracker that carries its state from row to row.
const double pi = 3.14159265358979323846;

}  // namespace

// Adds the whole number of turns that lands nearest to the previous phase: after 170, a principal
// value of -170 gives round(340 / 360) = 1 turn and becomes 190. Calls must therefore follow the
// order of the sweep.
double phasetrack::next(std::complex<double> h) {
    double phase = std::atan2(h.imag(), h.real()) * 180.0 / pi;
    // atan2 gives -180 for a negative real part with an imaginary part of -0.
    if (phase <= -180.0) phase = 180.0;
    if (started) phase += 360.0 * std::round((last - phase) / 360.0);
    started = true;
    last = phase;
    return phase;
}

bool parsesweep(const std::string& text, sweeprange& band, std::string& error) {
    // Set before the checks so that each bare return false carries it; it stays set on success
    // too, so only the return value tells the outcome.
    error = "--sweep wants F1:F2[:N] with 0 < F1 <= F2 and N a whole number of points per decade, not '" + text + "'";
    const std::size_t a = text.find(':');
    if (a == std::string::npos) return false;
    const std::size_t b = text.find(':', a + 1);
    if (!parsevalue(text.substr(0, a), band.f1)) return false;
    if (!parsevalue(text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1), band.f2)) return false;
    if (b != std::string::npos) {
        const std::string n = text.substr(b + 1);
        // Six digits at most keep std::stoi within int.
        if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos) return false;
        band.perdecade = std::stoi(n);
    }
    // Written as a negation so that a NaN bound is refused too.
    if (!(band.f1 > 0.0 && band.f2 >= band.f1 && band.perdecade >= 1)) return false;
    // Every point costs a row per function and the curves' memory: at most 10^6.
    if ((std::log10(band.f2) - std::log10(band.f1)) * band.perdecade > maxfrequencies - 2) {
        // The 2 taken off the limit leave room for the point at k = 0 and for an F2 appended off
        // the grid.
        error = "--sweep " + text + ": more than " + std::to_string(maxfrequencies) + " frequencies";
        return false;
    }
    return true;
}

// For 1 to 50 at one point per decade this gives 1, 10 and then 50, appended because 100 is past
// the end; F1 = F2 gives a single point.
std::vector<double> frequencies(const sweeprange& band) {
    std::vector<double> f;
    // Past the doubles' range F2 / F1 and F2 * (1 + 1e-12) are infinite, and the
    // decades are then counted apart, or the grid would not end.
    const double ratio = band.f2 / band.f1;
    const double decades = std::isfinite(ratio) ? std::log10(ratio) : std::log10(band.f2) - std::log10(band.f1);
    for (int k = 0;; ++k) {
        // Computed afresh from k, so rounding does not build up along the grid.
        const double x = band.f1 * std::pow(10.0, double(k) / band.perdecade);
        // A grid point within rounding of F2 is F2.
        if (x > band.f2 * (1 + 1e-12) || double(k) / band.perdecade > decades + 1e-12) break;
        f.push_back(std::fabs(x - band.f2) <= 1e-12 * band.f2 ? band.f2 : x);
    }
    // The exact comparison works because a point close to F2 was stored as F2 itself.
    if (f.empty() || f.back() != band.f2) f.push_back(band.f2);
    return f;
}

void writesweep(const run& r, const valuemap& values, const sweeprange& band, std::ostream& out,
                std::ostream& notes, const progressline& progress) {
    const std::vector<double> grid = frequencies(band);
    std::size_t rows = 0, done = 0;
    for (const netlist& n : r.netlists) rows += n.functions.size() * grid.size();
    out << "netlist,function,frequency,real,imag,magnitude_db,phase_deg\n";
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            const std::string where = "netlist " + std::to_string(n.number) + ", " + f.name;
            if (!f.missing.empty()) {
                notes << "quelorn-export: " << where << " is missing (" << f.missing << "): no rows\n";
                // The total counts passed-over functions as well, so their share is added here.
                done += grid.size();
                continue;
            }
            if (vanishes(f.denominator, values)) {
                notes << "quelorn-export: " << where << " has the denominator 0: no rows\n";
                done += grid.size();
                continue;
            }
            const columnsums num = sumcolumns(f.numerator, values), den = sumcolumns(f.denominator, values);
            // A new tracker for each function, so no phase carries over from the one before.
            phasetrack phase;
            for (double freq : grid) {
                // Reported before the row is written: counts start at 0 and stay below the total.
                if (progress) progress(done++, rows);
                const std::complex<double> s(0.0, 2 * pi * freq);
                const std::complex<double> h = evaluate(num, s) / evaluate(den, s);
                const double magnitude = std::abs(h);
                out << n.number << "," << f.name << "," << shortest(freq) << "," << shortest(h.real()) << ","
                    << shortest(h.imag()) << "," << shortest(20.0 * std::log10(magnitude)) << ",";
                // At a zero or non-finite response the phase field stays empty and the tracker is
                // not advanced, so the next usable point continues from the last real phase.
                if (magnitude != 0.0 && std::isfinite(magnitude)) out << shortest(phase.next(h));
                out << "\n";
            }
        }
}

}  // namespace qexport
