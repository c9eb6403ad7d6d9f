// The designer's analyses of quelorn-export against computations of their
// own: sensitivities against centred differences, ratio roots against the
// exact roots, Monte Carlo statistics against a sampling of the test's own;
// and their refusals, one line each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <sstream>

#include "numerics/montecarlo.h"
#include "numerics/numerics.h"
#include "numerics/poles.h"
#include "numerics/sweep.h"
#include "process.h"
#include "reading/reader.h"
#include "reading/tolerances.h"
#include "writers/writer_montecarlo.h"
#include "writers/writer_pzapprox.h"
#include "writers/writer_sens.h"

namespace {

using complexd = std::complex<double>;
using qexport::valuemap;
const double pi = 3.14159265358979323846;

// With node 3 as the reference and r1 = r2 = R, c1 = c2 = C, the denominator of g21 is 1 + (3 -
// U)sRC + (sRC)^2, so U alone sets the damping. The pole tests below rely on this.
const char* const lowpass = "r1 1 4\nr2 4 5\nc1 2 4\nc2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n";
const char* const highpass = "c1 1 4\nc2 4 5\nr1 4 2\nr2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n";
// Two elements of one name: terms with r1^2.
const char* const attenuator = "r1 1 3\nr1 3 2\nr2 3 0\nf 1 0 2 0\np y21\nend\n";
// The gain at s = 0 is gm1*r1*gm2*r2, which is 100 * 100 = 1e4 with the values below. cc bridges
// the two stages, which pushes the two poles far apart and adds the zero at gm2/cc.
const char* const twostage = "gm1 2 0 1 0\nr1 2 0\nc1 2 0\ncc 2 3\ngm2 3 0 2 0\nr2 3 0\ncl 3 0\nf 1 0 3 0\np g21\nend\n";
const valuemap twostagevalues = {{"gm1", 1e-4}, {"r1", 1e6}, {"c1", 1e-13}, {"cc", 2e-12},
                                 {"gm2", 1e-3}, {"r2", 1e5}, {"cl", 1e-11}};

// A netlist that cannot be read is reported with its error text, but the run is returned all the
// same, since a gtest ASSERT cannot be used in a function that returns a value. Callers reach into
// it with at(), which throws on an empty run.
qexport::run readquelorn(const std::string& netlist) {
    qexport::run r;
    std::string error;
    EXPECT_TRUE(qexport::readrun(quelorn(netlist), r, error)) << error;
    return r;
}

// The CSV's rows below its header, each split at its commas.
std::vector<std::vector<std::string>> rowsof(const std::string& csv, const std::string& header) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    // A wrong header is reported, yet the rows are still read, so a changed column name and a
    // changed value show up in one test run.
    EXPECT_EQ(line, header);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        if (line[0] == '#') continue;
        std::vector<std::string> fields;
        // A row with n commas gives n + 1 fields. Empty fields are kept, also one after a trailing
        // comma, so the column numbers used by the tests stay valid. Quoted commas are not
        // handled.
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            fields.push_back(line.substr(start, comma - start));
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

// H at s = j*2*pi*hz as the plain quotient of the two polynomials. The analyses are held against
// this direct evaluation, so it must not go through the writers under test.
complexd response(const qexport::function& f, const valuemap& values, double hz) {
    const complexd s(0.0, 2 * pi * hz);
    return qexport::evaluate(f.numerator, s, values) / qexport::evaluate(f.denominator, s, values);
}

// Uses the exporter's own frequency list, so the tests can hand the writers the same points that a
// sweep F1:F2:N would visit.
std::vector<double> grid(double f1, double f2, int perdecade) {
    qexport::sweeprange band;
    band.f1 = f1, band.f2 = f2, band.perdecade = perdecade;
    return qexport::frequencies(band);
}

// The name goes into the failure messages. The values must cover every symbol of the netlist,
// because the number of rows expected is frequencies times values.
struct sensitivitycase {
    const char* name;
    const char* netlist;
    valuemap values;
};

// (x/H) dH/dx from H at x (1 +- h), against every row of the CSV.
TEST(ExportSensitivity, EveryRowMatchesACentredDifference) {
    const std::vector<sensitivitycase> cases = {
        {"lowpass", lowpass, {{"r1", 1e3}, {"r2", 2.2e3}, {"c1", 1e-8}, {"c2", 4.7e-9}, {"U", 2.0}}},
        {"highpass", highpass, {{"r1", 1e3}, {"r2", 1e3}, {"c1", 1e-8}, {"c2", 1e-8}, {"U", 1.5}}},
        {"attenuator", attenuator, {{"r1", 8.5}, {"r2", 141.9}}},
        {"twostage", twostage, twostagevalues}};
    for (const sensitivitycase& c : cases) {
        const qexport::run r = readquelorn(c.netlist);
        const qexport::function& f = r.netlists.at(0).functions.at(0);
        std::ostringstream out, notes;
        const std::vector<double> frequencies = grid(10, 1e9, 2);
        qexport::writesens(r, c.values, frequencies, out, notes);
        const auto rows = rowsof(out.str(), "netlist,function,frequency,symbol,sens_mag,sens_phase_deg");
        // One row is due for each symbol at each frequency. Without this count, rows left out by
        // the writer would go unnoticed, as the loop below checks just the rows it finds.
        EXPECT_EQ(rows.size(), frequencies.size() * c.values.size()) << c.name;
        for (const auto& row : rows) {
            // The step balances two errors: the centred difference is off by the order of h^2 =
            // 1e-10, and rounding in H, about 1e-16, grows to about 1e-11 when divided by h. Both
            // stay well below the 1e-6 allowed.
            const double hz = std::stod(row[2]), h = 1e-5;
            valuemap up = c.values, down = c.values;
            up[row[3]] *= 1 + h;
            down[row[3]] *= 1 - h;
            // The two values of x lie 2*h*x apart, so dividing the difference by 2h already gives
            // x dH/dx, and dividing by H makes it relative. For H proportional to x the result is
            // 1.
            const complexd s = (response(f, up, hz) - response(f, down, hz)) / (2 * h) / response(f, c.values, hz);
            // The tolerance is absolute for |S| up to 1 and relative above it, so a sensitivity
            // near 0 is not held to an impossible relative accuracy.
            const double scale = 1e-6 * std::max(1.0, std::abs(s));
            EXPECT_NEAR(std::stod(row[4]), s.real(), scale) << c.name << " " << row[3] << " at " << hz;
            // S is the derivative of ln H by ln x. Its real part is the relative change of |H| and
            // its imaginary part the change of phase in radians, hence the factor 180/pi for a
            // column in degrees, applied to the tolerance as well.
            EXPECT_NEAR(std::stod(row[5]), s.imag() * 180 / pi, scale * 180 / pi) << c.name << " " << row[3];
        }
    }
}

// Every symbol once, by the largest |sens_mag| the rows have, with that row's frequency.
TEST(ExportSensitivity, RankFollowsTheLargestMagnitudeOfTheRows) {
    const qexport::run r = readquelorn(twostage);
    const std::vector<double> frequencies = grid(1, 1e9, 5);
    std::ostringstream rows, ranked, notes;
    qexport::writesens(r, twostagevalues, frequencies, rows, notes);
    qexport::writesensrank(r, twostagevalues, frequencies, ranked, notes);
    // Maps a symbol to its signed sens_mag of largest size and to the frequency text of that row.
    // The text is kept as it stands so that it can be compared without rounding.
    std::map<std::string, std::pair<double, std::string>> largest;
    for (const auto& row : rowsof(rows.str(), "netlist,function,frequency,symbol,sens_mag,sens_phase_deg"))
        if (std::fabs(std::stod(row[4])) > std::fabs(largest[row[3]].first)) largest[row[3]] = {std::stod(row[4]), row[2]};
    const auto rank = rowsof(ranked.str(), "netlist,function,rank,symbol,sens_mag,frequency");
    // This has to stop the test on a mismatch, since rank[0] is read after the loop and would not
    // exist in an empty ranking.
    ASSERT_EQ(rank.size(), twostagevalues.size());
    for (std::size_t k = 0; k < rank.size(); ++k) {
        EXPECT_EQ(rank[k][2], std::to_string(k + 1));
        // Both numbers come from CSV text, so they are equal exactly if the ranking prints the
        // same digits as the rows. The sign is part of the comparison, while the order below goes
        // by size.
        EXPECT_EQ(std::stod(rank[k][4]), largest.at(rank[k][3]).first) << rank[k][3];
        EXPECT_EQ(rank[k][5], largest.at(rank[k][3]).second) << rank[k][3];
        if (k > 0) EXPECT_GE(std::fabs(std::stod(rank[k - 1][4])), std::fabs(std::stod(rank[k][4])));
    }
    // The gain-setting elements lead at low frequencies, with sensitivity 1.
    EXPECT_EQ(rank[0][3], "gm1");
    // H is proportional to gm1, so its sensitivity is 1 at every frequency. The text must be a
    // plain 1, without a rounding tail.
    EXPECT_EQ(rank[0][4], "1");
}

// A zero of H or a denominator 0 leaves S without a value: empty fields, or no rows and a note.
TEST(ExportSensitivity, NoValueWhereHIsZeroOrInfinite) {
    const qexport::run r = readquelorn(lowpass);
    std::ostringstream out, notes;
    // U = 0 makes the numerator of g21 vanish for every s, so (x/H) dH/dx would divide by 0. The
    // header is still written, which leaves a valid CSV without rows.
    qexport::writesens(r, {{"r1", 1.0}, {"r2", 1.0}, {"c1", 1.0}, {"c2", 1.0}, {"U", 0.0}}, {1.0}, out, notes);
    EXPECT_EQ(notes.str(), "quelorn-export: netlist 1, g21 is 0: no rows\n");
    EXPECT_EQ(out.str(), "netlist,function,frequency,symbol,sens_mag,sens_phase_deg\n");
}

// The ratio roots of the two-stage op amp: separated, each within 1e-4 of a
// root of the exact polynomial (the quadratic formula's), as formulas.
TEST(ExportPzApprox, SeparatedRootsOfTheTwoStageOpAmp) {
    const qexport::run r = readquelorn(twostage);
    std::ostringstream out, notes;
    // The bound 0.0 drops no term, so the formulas checked below hold every term of a1 and a2.
    qexport::writepzapprox(r, twostagevalues, 0.0, out, notes);
    const auto rows = rowsof(out.str(), "netlist,function,kind,index,formula,approx,exact,relative_error,separated");
    ASSERT_EQ(rows.size(), 3u);
    // The pole nearest 0 is approximated by -a0/a1 and the next by -a1/a2. Here a0 is 1 after
    // common factors cancel, a1 is about 2.033e-4 and a2 about 2.12e-12, which gives about -4.92e3
    // and -9.59e7 rad/s.
    EXPECT_EQ(rows[1][4], "-1/(r1*c1 + r1*cc*gm2*r2 + r1*cc + cc*r2 + r2*cl)");
    EXPECT_EQ(rows[2][4], "-(r1*c1 + r1*cc*gm2*r2 + r1*cc + cc*r2 + r2*cl)/(r1*c1*cc*r2 + r1*c1*r2*cl + r1*cc*r2*cl)");
    const valuemap& v = twostagevalues;
    // The coefficients of a0 + a1*s + a2*s^2 are written out by hand from the circuit, apart from
    // the exporter's own terms.
    const double a0 = 1, a1 = v.at("r1") * v.at("c1") + v.at("r1") * v.at("cc") * v.at("gm2") * v.at("r2") +
                                v.at("r1") * v.at("cc") + v.at("cc") * v.at("r2") + v.at("r2") * v.at("cl"),
                 a2 = v.at("r1") * v.at("r2") * (v.at("c1") * v.at("cc") + v.at("c1") * v.at("cl") + v.at("cc") * v.at("cl"));
    // a1 and the root are both positive, so their sum loses no digits, whereas a1 - root would
    // lose about four. The small pole therefore comes from the product of the roots, a0/a2,
    // divided by the large one.
    const double root = std::sqrt(a1 * a1 - 4 * a2 * a0);
    const double poles[] = {-2 * a0 / (a1 + root), -(a1 + root) / (2 * a2)};  // without cancellation
    for (int k = 1; k <= 2; ++k) {
        const auto& row = rows[k];
        EXPECT_EQ(row[2], "pole");
        EXPECT_EQ(row[3], std::to_string(k));
        // The approx column must be the plain ratio of coefficients to rounding, while the exact
        // column is compared with the quadratic formula on the next line.
        EXPECT_NEAR(std::stod(row[5]), k == 1 ? -a0 / a1 : -a1 / a2, 1e-12 * std::fabs(std::stod(row[5])));
        EXPECT_NEAR(std::stod(row[6]), poles[k - 1], 1e-9 * std::fabs(poles[k - 1]));
        const double relative = std::fabs(std::stod(row[5]) - poles[k - 1]) / std::fabs(poles[k - 1]);
        EXPECT_NEAR(std::stod(row[7]), relative, 1e-6 * relative);
        // For well separated poles the error of the ratio is about a0*a2/a1^2, here 2.12e-12 /
        // 4.13e-8 = 5.1e-5, so the limit leaves a factor of about two.
        EXPECT_LT(relative, 1e-4);
        EXPECT_EQ(row[8], "yes");
    }
    EXPECT_EQ(rows[0][2], "zero");  // the right-half-plane zero, its common factors cancelled
    EXPECT_EQ(rows[0][4], "gm2/cc");
    // The zero is 1e-3 / 2e-12 = 5e8 rad/s, so 1e-6 allows just a few units in the last places of
    // a double.
    EXPECT_NEAR(std::stod(rows[0][5]), v.at("gm2") / v.at("cc"), 1e-6);
}

// A complex pair is never separated and is written RE+IMj; roots at s = 0
// (the high-pass's double zero) are not listed; a bound shortens a formula
// whose ratio stays within it.
TEST(ExportPzApprox, ComplexPairsRootsAtZeroAndABound) {
    {
        const qexport::run r = readquelorn(lowpass);
        std::ostringstream out, notes;
        // With RC = 1e-5 and U = 2 the denominator is 1 + sRC + (sRC)^2, whose roots are 1e5 * (-1
        // +- j*sqrt(3))/2, that is -50000 +- 86602.54j. Either sign may come first.
        qexport::writepzapprox(r, {{"r1", 1e3}, {"r2", 1e3}, {"c1", 1e-8}, {"c2", 1e-8}, {"U", 2.0}}, 0.0, out, notes);
        const auto rows = rowsof(out.str(), "netlist,function,kind,index,formula,approx,exact,relative_error,separated");
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) {
            EXPECT_EQ(row[8], "no");
            EXPECT_TRUE(row[6] == "-50000-86602.54037844387j" || row[6] == "-50000+86602.54037844387j") << row[6];
        }
    }
    {
        const qexport::run r = readquelorn(highpass);
        std::ostringstream out, notes;
        // U = 1 gives the denominator (1 + sRC)^2, a double pole at -1e5. Both poles must be
        // listed, index by index, and the zeros at s = 0 must leave no row.
        qexport::writepzapprox(r, {{"r1", 1e3}, {"r2", 1e3}, {"c1", 1e-8}, {"c2", 1e-8}, {"U", 1.0}}, 0.0, out, notes);
        const auto rows = rowsof(out.str(), "netlist,function,kind,index,formula,approx,exact,relative_error,separated");
        for (const auto& row : rows) EXPECT_EQ(row[2], "pole");
        EXPECT_EQ(rows.size(), 2u);
    }
    {
        const qexport::run r = readquelorn(twostage);
        std::ostringstream exact, bounded, notes;
        qexport::writepzapprox(r, twostagevalues, 0.0, exact, notes);
        qexport::writepzapprox(r, twostagevalues, 0.01, bounded, notes);
        const auto all = rowsof(exact.str(), "netlist,function,kind,index,formula,approx,exact,relative_error,separated");
        const auto few = rowsof(bounded.str(), "netlist,function,kind,index,formula,approx,exact,relative_error,separated");
        ASSERT_EQ(few.size(), all.size());
        // Dropping r2*cl, cc*r2 and r1*c1 removes 1.3e-6 of the sum 2.033e-4, about 0.64 %.
        // Dropping r1*cc (2e-6) as well would take it to about 1.6 %, beyond the bound of 1 %, so
        // that term stays although it is small.
        EXPECT_EQ(few[1][4], "-1/(r1*cc*gm2*r2 + r1*cc)");
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_LE(few[k][4].size(), all[k][4].size());
            EXPECT_LE(std::fabs(std::stod(few[k][5]) / std::stod(all[k][5]) - 1), 0.01) << few[k][4];
            // The exact column belongs to the full polynomial, so its text must not change with
            // the bound.
            EXPECT_EQ(few[k][6], all[k][6]);
        }
    }
}

// Each sample's coefficients, as the nested form gives them, against every
// term multiplied out with the sample's own values: the same numbers.
TEST(ExportMonteCarlo, NestedCoefficientsEqualTheTermsMultipliedOut) {
    const std::vector<std::pair<const char*, valuemap>> cases = {
        {attenuator, {{"r1", 8.5}, {"r2", 141.9}}},
        {twostage, twostagevalues},
        {lowpass, {{"r1", 1e3}, {"r2", 2.2e3}, {"c1", 1e-8}, {"c2", 4.7e-9}, {"U", 2.0}}}};
    for (const auto& [netlist, values] : cases) {
        const qexport::run r = readquelorn(netlist);
        const qexport::function& f = r.netlists.at(0).functions.at(0);
        qexport::montecarlo m;
        // The patterns mix both distributions: c* Gaussian, r? and U uniform. The gm elements of
        // the two-stage netlist match none of them and keep their nominal values.
        m.tolerances = {{"c*", 5, true}, {"r?", 10, false}, {"U", 1, false}};
        m.seed = 7;
        const qexport::variation v = qexport::variationof(f, m);
        const qexport::sampler s = qexport::samplerof(f, values, v, m.seed);
        const std::size_t n = 300, slots = s.powers.size();
        // The sampler fills one row per sample with one slot per coefficient, so slot k of sample
        // i is at i * slots + k.
        std::vector<double> got(n * slots);
        qexport::samplecoefficients(s, 0, n, got.data());
        for (std::size_t i = 0; i < n; ++i) {
            valuemap sample = values;
            for (std::size_t k = 0; k < v.symbols.size(); ++k) {
                const std::string& name = qexport::symbolname(v.symbols[k]);
                // A draw depends on the seed, the symbol's name and the sample number, not on
                // earlier draws. That lets the test repeat the values of sample i on its own and
                // compare number by number instead of by statistics.
                sample[name] *= 1 + v.spread[k] * qexport::draw(qexport::drawstream(m.seed, name), i, v.gaussian[k]);
            }
            std::size_t slot = 0;
            // The slots hold the numerator's columns first and the denominator's after them, so
            // the counter runs on from one polynomial to the other.
            for (const qexport::polynomial* p : {&f.numerator, &f.denominator})
                for (const qexport::column& c : p->columns) {
                    // The sum of absolute values sets the tolerance, because terms of opposite
                    // sign can cancel and leave a sum far smaller than its rounding error. The
                    // low-pass has such terms through 1 - U.
                    double sum = 0.0, size = 0.0;
                    for (const qexport::termview& t : c.terms) {
                        sum += qexport::termvalue(t, sample);
                        size += std::fabs(qexport::termvalue(t, sample));
                    }
                    EXPECT_NEAR(got[i * slots + slot++], sum, 1e-13 * size) << netlist << " sample " << i;
                }
        }
    }
}

// A symbol's draws: uniform on [-1, 1] or standard normal, with the moments
// of their distributions, and the same for a name whatever else varies.
TEST(ExportMonteCarlo, DrawsHaveTheirDistributions) {
    for (bool gaussian : {false, true}) {
        const std::uint64_t stream = qexport::drawstream(3, "r1");
        const int n = 200000;
        double sum = 0, squares = 0, low = 0, high = 0;
        for (int i = 0; i < n; ++i) {
            const double u = qexport::draw(stream, i, gaussian);
            sum += u, squares += u * u;
            low = std::min(low, u), high = std::max(high, u);
        }
        // The variance of a uniform draw on [-1, 1] is 1/3. The mean of n draws then scatters by
        // sqrt(variance / n), and four times that is about 0.005 for the uniform and 0.009 for the
        // normal case.
        const double variance = gaussian ? 1.0 : 1.0 / 3.0;
        EXPECT_NEAR(sum / n, 0.0, 4 * std::sqrt(variance / n)) << gaussian;
        EXPECT_NEAR(squares / n, variance, 0.02 * variance) << gaussian;
        // Of 200000 uniform draws about 100 are expected above 0.999, and of as many normal ones
        // about 47 above 3.5. Missing them would show a range cut short.
        if (!gaussian) EXPECT_TRUE(low >= -1 && high <= 1 && low < -0.999 && high > 0.999);
        else EXPECT_GT(high, 3.5);
    }
    // The stream must change with the name as well as with the seed, or two symbols would vary in
    // step.
    EXPECT_NE(qexport::drawstream(3, "r1"), qexport::drawstream(3, "r2"));
    EXPECT_NE(qexport::drawstream(3, "r1"), qexport::drawstream(4, "r1"));
}

struct sample {
    double db, deg;
};

// Takes the values by copy, so the caller's samples keep their order whatever the quantile does
// with its argument.
double quantileof(std::vector<double> v, double q) { return qexport::quantile(v, q); }

// Mean, spread and percentiles of the CSV against the test's own sampling with
// another generator: within a few standard errors of each other.
TEST(ExportMonteCarlo, StatisticsAgreeWithAnIndependentSampling) {
    const qexport::run r = readquelorn(twostage);
    const qexport::function& f = r.netlists.at(0).functions.at(0);
    qexport::montecarlo m;
    // The loop below has to apply the same spreads by hand: 1 % is a half width of 0.01 for the
    // uniform r, 10 % a standard deviation of 0.1 for the Gaussian c.
    m.tolerances = {{"r*", 1, false}, {"c*", 10, true}};
    m.samples = 40000;
    const std::vector<double> frequencies = {10.0, 1e5, 3e7};
    std::ostringstream out, notes;
    std::string error;
    ASSERT_TRUE(qexport::writemontecarlo(r, twostagevalues, m, frequencies, out, notes, error)) << error;
    const auto rows = rowsof(out.str(), "netlist,function,frequency,mean_db,std_db,p01_db,p99_db,mean_deg,std_deg");
    ASSERT_EQ(rows.size(), frequencies.size());
    // The fixed seed makes the comparison repeatable, so it cannot fail now and then by chance.
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::normal_distribution<double> normal;
    const int n = 40000;
    for (std::size_t j = 0; j < frequencies.size(); ++j) {
        const complexd nominal = response(f, twostagevalues, frequencies[j]);
        std::vector<double> db, deg;
        for (int i = 0; i < n; ++i) {
            valuemap v = twostagevalues;
            for (auto& [name, value] : v)
                if (name[0] == 'r') value *= 1 + 0.01 * uniform(rng);
                else if (name[0] == 'c') value *= 1 + 0.1 * normal(rng);
            const complexd h = response(f, v, frequencies[j]);
            db.push_back(20 * std::log10(std::abs(h)));
            // The phase is the nominal one plus the turn away from it, which avoids the jump at
            // 180 degrees. With a nominal 179 and a sample turned by 2 more, this gives 181, where
            // arg alone would give -179 and spoil mean and spread.
            deg.push_back(std::arg(nominal) * 180 / pi + std::arg(h / nominal) * 180 / pi);
        }
        // Columns 3 and 7 are the means in dB and degrees, and the column after each is its
        // standard deviation.
        for (auto [column, values] : {std::make_pair(3, &db), std::make_pair(7, &deg)}) {
            double mean = 0, var = 0;
            for (double x : *values) mean += x;
            mean /= n;
            for (double x : *values) var += (x - mean) * (x - mean);
            const double sd = std::sqrt(var / (n - 1));
            const double theirs = std::stod(rows[j][column]), spread = std::stod(rows[j][column + 1]);
            // Both means scatter, so their variances add. Five standard errors of the difference
            // are allowed.
            EXPECT_NEAR(theirs, mean, 5 * std::sqrt(sd * sd / n + spread * spread / m.samples)) << frequencies[j];
            EXPECT_NEAR(spread, sd, 5 * sd * std::sqrt(1.0 / n + 1.0 / m.samples) * 2) << frequencies[j];
        }
        // The CSV's 1 % and 99 % points lie within the test's 0.5 % to 2 % and 98 % to 99.5 %.
        EXPECT_GT(std::stod(rows[j][5]), quantileof(db, 0.005));
        EXPECT_LT(std::stod(rows[j][5]), quantileof(db, 0.02));
        // In 40000 samples the 99 % point has 400 above it, give or take about 20, while the
        // limits have 800 and 200 above them. Chance alone does not reach them.
        EXPECT_GT(std::stod(rows[j][6]), quantileof(db, 0.98));
        EXPECT_LT(std::stod(rows[j][6]), quantileof(db, 0.995));
    }
}

// No spread gives the nominal response exactly as the sweep has it; the same
// seed the same output, another seed another.
TEST(ExportMonteCarlo, ZeroToleranceIsTheNominalAndSeedsRepeat) {
    const qexport::run r = readquelorn(twostage);
    const std::string input = quelorn(twostage);
    // The same element values as twostagevalues, written with suffixes as a user would: 100u is
    // 1e-4, 1meg is 1e6 and 100f is 1e-13.
    const std::vector<std::string> set = {"--set", "gm1=100u,r1=1meg,c1=100f,cc=2p,gm2=1m,r2=100k,cl=10p",
                                          "--sweep", "10:1meg:1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = set;
        args.insert(args.end(), more.begin(), more.end());
        return quelornexport(args, input);
    };
    const outcome none = with({"--tolerance", "*=0", "--samples", "10"}), sweep = with({});
    ASSERT_EQ(none.status, 0) << none.err;
    const auto rows = rowsof(none.out, "netlist,function,frequency,mean_db,std_db,p01_db,p99_db,mean_deg,std_deg");
    const auto nominal = rowsof(sweep.out, "netlist,function,frequency,real,imag,magnitude_db,phase_deg");
    ASSERT_EQ(rows.size(), nominal.size());
    for (std::size_t j = 0; j < rows.size(); ++j) {
        // The added 1e-12 keeps the check usable where the magnitude is near 0 dB and a relative
        // tolerance would shrink to nothing.
        EXPECT_NEAR(std::stod(rows[j][3]), std::stod(nominal[j][5]), 1e-12 * std::fabs(std::stod(nominal[j][5])) + 1e-12);
        // Every sample is the same number, so the spread must come out as exactly 0 and not as the
        // rounding left by a mean.
        EXPECT_EQ(rows[j][4], "0");
        EXPECT_NEAR(std::stod(rows[j][7]), std::stod(nominal[j][6]), 1e-9);
    }
    const outcome a = with({"--tolerance", "r*=1,c*=5%g", "--samples", "1000", "--seed", "42"});
    const outcome b = with({"--tolerance", "r*=1,c*=5%g", "--samples", "1000", "--seed", "42"});
    const outcome c = with({"--tolerance", "r*=1,c*=5%g", "--samples", "1000", "--seed", "43"});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, c.out);
}

// The quantile lies at position q * (n - 1) of the sorted values, with linear interpolation: {4,
// 1, 3, 2} at 0.5 is position 1.5, halfway between 2 and 3. At q = 0 an infinite first value must
// stay infinite, although 0 times infinity is NaN, and a NaN among the values makes the result
// NaN.
TEST(ExportMonteCarlo, QuantilesBetweenOrderStatistics) {
    const std::vector<std::tuple<std::vector<double>, double, double>> cases = {
        {{3, 1, 2}, 0.5, 2}, {{4, 1, 3, 2}, 0.5, 2.5}, {{1, 2}, 0.01, 1.01}, {{5}, 0.99, 5},
        {{1, -INFINITY, 2}, 0.0, -INFINITY}, {{1, NAN, 2}, 0.5, NAN}};
    for (const auto& [values, q, expected] : cases) {
        if (std::isnan(expected)) EXPECT_TRUE(std::isnan(quantileof(values, q)));
        else EXPECT_DOUBLE_EQ(quantileof(values, q), expected) << q;
    }
}

TEST(ExportMonteCarlo, ToleranceLists) {
    std::vector<qexport::tolerance> t;
    std::string error;
    // The last item shows that the pattern ends at the last equals sign: a=b=3 is the pattern a=b
    // with 3 percent. The percent sign may be left out for a uniform spread.
    ASSERT_TRUE(qexport::parsetolerances("r*=1,c?=5%,gm[12]=2.5%g,a=b=3", t, error)) << error;
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].pattern, "c?");
    EXPECT_EQ(t[1].percent, 5);
    EXPECT_FALSE(t[1].gaussian);
    EXPECT_TRUE(t[2].gaussian);
    EXPECT_EQ(t[3].pattern, "a=b");
    // The result is the index of a matching entry, or -1. cc1 has three characters, so c?, which
    // stands for exactly two, does not match it.
    EXPECT_EQ(qexport::tolerancefor(t, "c1"), 1);
    EXPECT_EQ(qexport::tolerancefor(t, "gm2"), 2);
    EXPECT_EQ(qexport::tolerancefor(t, "cc1"), -1);
    // Each text breaks one rule, among them an empty pattern or number, a value outside 0 to 100,
    // a g without its percent sign, an exponent and a trailing comma.
    for (const char* bad : {"r1", "=1", "r1=", "r1=101", "r1=-1", "r1=1g", "r1=1e2", "r1=1%%", "r1=x", "r1=1,"}) {
        std::vector<qexport::tolerance> none;
        EXPECT_FALSE(qexport::parsetolerances(bad, none, error)) << bad;
    }
}

// The message is held without the program's prefix and the closing newline, which the loop below
// adds.
struct refusal {
    std::vector<std::string> args;
    std::string message;
};

TEST(ExportAnalyses, RefusalsAreOneLine) {
    const std::string input = quelorn(twostage);
    const std::string set = "gm1=100u,r1=1meg,c1=100f,cc=2p,gm2=1m,r2=100k,cl=10p";
    // Some cases leave out --set on purpose: a malformed tolerance, sample count or seed must be
    // refused before missing values are complained of. The seed tried is 2^64, one above the
    // largest allowed.
    const std::vector<refusal> cases = {
        {{"--set", set, "--sens"}, "--sens wants --sweep F1:F2[:N] for its frequencies"},
        {{"--set", "r1=1", "--sweep", "1:10", "--sens-rank"},
         "--sens-rank: no value given (--set) for gm1 gm2 r2 cc c1 cl"},
        {{"--set", set, "--sweep", "1:10", "--sens", "--plot", "a.svg"},
         "one output at a time: --sens alone (--approx EPS only with --pz-approx)"},
        {{"--set", set, "--sweep", "1:10", "--sens", "--sens-rank"},
         "one output at a time: --sens alone (--approx EPS only with --pz-approx)"},
        {{"--set", set, "--pz-approx", "--sweep", "1:10"}, "--pz-approx takes no --sweep"},
        {{"--pz-approx"}, "--pz-approx: no value given (--set) for gm1 r1 gm2 r2 cc c1 cl"},
        {{"--set", set, "--sweep", "1:10", "--tolerance", "r*=1"}, "--tolerance wants --samples N"},
        {{"--set", set, "--sweep", "1:10", "--samples", "10"}, "--samples goes with --tolerance"},
        {{"--set", set, "--sweep", "1:10", "--seed", "1"}, "--seed goes with --tolerance"},
        {{"--set", set, "--sweep", "1:10", "--tolerance", "q*=1", "--samples", "10"},
         "--tolerance: q*: no selected function holds a symbol it matches"},
        {{"--sweep", "1:10", "--tolerance", "r*=200", "--samples", "10"},
         "--tolerance wants PATTERN=PERCENT with PERCENT from 0 to 100 (1, 1% or 1%g for a Gaussian), not 'r*=200'"},
        {{"--sweep", "1:10", "--tolerance", "r*=1", "--samples", "1"},
         "--samples wants a whole number from 2 to 10000000, not '1'"},
        {{"--sweep", "1:10", "--tolerance", "r*=1", "--samples", "10", "--seed", "18446744073709551616"},
         "--seed wants a whole number from 0 to 2^64 - 1, not '18446744073709551616'"},
        {{"--noise", "--sweep", "1:10", "--sens"}, "--sens does not go with --noise"},
        {{"--set", set, "--sweep", "1:10", "--sens", "--set", "zz=1"}, "--set zz: no selected function holds this symbol"},
    };
    for (const refusal& c : cases) {
        const outcome o = quelornexport(c.args, input);
        EXPECT_EQ(o.status, 1) << c.message;
        EXPECT_EQ(o.out, "");
        // The whole of standard error is compared, so a second line or an extra note fails the
        // test too.
        EXPECT_EQ(o.err, "quelorn-export: " + c.message + "\n");
    }
}

// A run of the programs: the CSVs as the writers give them, the notes of
// missing functions on standard error.
TEST(ExportAnalyses, ProgramWritesTheCsvs) {
    const std::string input = quelorn(twostage);
    const std::string set = "gm1=100u,r1=1meg,c1=100f,cc=2p,gm2=1m,r2=100k,cl=10p";
    const outcome rank = quelornexport({"--set", set, "--sweep", "1:1g:1", "--sens-rank"}, input);
    ASSERT_EQ(rank.status, 0) << rank.err;
    // The inner find gives the end of the header and the outer one the end of the first row, so
    // the text compared is these two lines.
    EXPECT_EQ(rank.out.substr(0, rank.out.find('\n', rank.out.find('\n') + 1)),
              "netlist,function,rank,symbol,sens_mag,frequency\n1,g21,1,gm1,1,1");
    // The netlist's own values (--deck-values) are no longer symbols: no rows for them.
    const outcome deck = quelornexport({"--deck-values", "--set", "gm1=100u,c1=100f,cc=2p,gm2=1m,cl=10p", "--sweep",
                                        "1:1", "--sens"},
                                       quelorn(std::string("{R1 -> r1 = 1e6}\n{R2 -> r2 = 1e5}\n") + twostage));
    ASSERT_EQ(deck.status, 0) << deck.err;
    std::vector<std::string> symbols;
    for (const auto& row : rowsof(deck.out, "netlist,function,frequency,symbol,sens_mag,sens_phase_deg"))
        symbols.push_back(row[3]);
    // The sweep 1:1 has a single frequency, so each remaining symbol appears once. r1 and r2 get
    // their numbers from the netlist's comments and must not be listed.
    EXPECT_EQ(symbols, (std::vector<std::string>{"gm1", "gm2", "cc", "c1", "cl"}));
    const outcome pz = quelornexport({"--set", set, "--pz-approx", "--approx", "0.01"}, input);
    ASSERT_EQ(pz.status, 0) << pz.err;
    // The same shortened formula as in the writer's own test, here reached through the options
    // --pz-approx and --approx.
    EXPECT_NE(pz.out.find("1,g21,pole,1,-1/(r1*cc*gm2*r2 + r1*cc),"), std::string::npos) << pz.out;
}

}  // namespace
