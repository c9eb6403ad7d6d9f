// Approximation to a stated error: the bound checked by evaluating the exact and
// the simplified function independently, on the gallery and a larger benchmark.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <random>
#include <algorithm>
#include <sstream>

#include "numerics/approx.h"
#include "numerics/numerics.h"
#include "writers/writers.h"
#include "harness.h"
#include "output_reader.h"

namespace {

using namespace qexport;
using complex = std::complex<double>;
const double pi = 3.14159265358979323846;

// Keeps the order of the factors; named goes the other way, so a term survives the trip through
// both.
std::vector<std::pair<symbolid, symbolpower>> interned(const std::vector<std::pair<std::string, int>>& symbols) {
    std::vector<std::pair<symbolid, symbolpower>> ids;
    for (const auto& [name, exponent] : symbols) ids.emplace_back(internname(name), exponent);
    return ids;
}

template <class Symbols>  // a vector of factors, or a held term's span of them
std::vector<std::pair<std::string, int>> named(const Symbols& symbols) {
    std::vector<std::pair<std::string, int>> names;
    for (const auto& [id, exponent] : symbols) names.emplace_back(symbolname(id), exponent);
    return names;
}

// Takes over the parsed number and drops its text, so coefficients carry the precision that was
// printed.
polynomial frompolynomial(const output_reader::polynomial& p) {
    polynomial q;
    for (const auto& c : p.columns) {
        column d;
        d.power = c.power;
        for (const auto& t : c.terms) d.terms.push_back(term{t.value, interned(t.symbols)});
        q.columns.push_back(d);
    }
    return q;
}

// Passes the coefficient itself along with its text. evaluate computes with the number and looks
// at the text just for its rounding bound, so no digits are lost on the way to independent.
output_reader::polynomial topolynomial(const polynomial& p) {
    output_reader::polynomial q;
    for (const auto& c : p.columns) {
        output_reader::column d;
        d.power = c.power;
        for (const auto& t : c.terms) d.terms.push_back(output_reader::term{t.coefficient, coefficienttext(t), named(t.symbols)});
        q.columns.push_back(d);
    }
    return q;
}

// The function from the suite's own reader of printed blocks.
function fromblock(const output_reader::functionblock& b) {
    function f;
    f.name = b.header;
    f.numerator = frompolynomial(b.numerator);
    f.denominator = frompolynomial(b.denominator);
    return f;
}

// Values of the order of a designer's: resistors around kilohms, capacitors
// around nanofarads, gains of a few.
valuemap nominalvalues(const function& f, unsigned seed) {
    // Symbols get their values in the order in which they first appear, numerator before
    // denominator, from a generator started with seed. The same function and seed therefore give
    // the same values again, which valuesets relies on.
    std::mt19937 random(seed);
    auto loguniform = [&](double low, double high) {
        // Spreads the draw evenly over the decades: between 1e2 and 1e5 a draw of 0.5 gives 100 *
        // 1000^0.5, about 3162, where a linear draw would nearly always land in the top decade.
        return low * std::pow(high / low, std::uniform_real_distribution<double>(0.0, 1.0)(random));
    };
    valuemap values;
    for (const polynomial* p : {&f.numerator, &f.denominator})
        for (const column& c : p->columns)
            for (const termview& t : c.terms)
                for (const auto& symbol : t.symbols) {
                    const std::string& name = symbolname(symbol.first);
                    // A symbol stands in many terms but is drawn once; drawing again would change
                    // its value and shift the draws of all symbols after it.
                    if (values.count(name)) continue;
                    // The first letter picks the range. The Z and Y cases are fixed and take no
                    // draw from the generator.
                    switch (name[0]) {
                        case 'r': values[name] = loguniform(1e2, 1e5); break;
                        case 'c': values[name] = loguniform(1e-10, 1e-8); break;
                        case 'l': values[name] = loguniform(1e-6, 1e-3); break;
                        case 'g': values[name] = loguniform(1e-4, 1e-2); break;
                        case 'Z': case 'z': values[name] = 50.0; break;
                        case 'Y': case 'y': values[name] = 0.02; break;
                        default: values[name] = loguniform(1.0, 5.0); break;
                    }
                }
    return values;
}

std::vector<double> band() {
    std::vector<double> f;
    // Gives 61 points, ten to the decade, from 10 Hz to 100 MHz divided by ten: k = 30 gives 10 *
    // 10^3 = 10 kHz and k = 60 gives 10 MHz.
    for (int k = 0; k <= 60; ++k) f.push_back(10.0 * std::pow(10.0, k / 10.0));
    return f;
}

// H at each frequency of the band, by the suite's reader's evaluator: apart
// from the approximation's own sums.
std::vector<complex> independent(const function& f, const valuemap& values) {
    // evaluate wants complex symbol values, so the real ones are converted once for the whole
    // band.
    std::map<std::string, complex> symbols(values.begin(), values.end());
    output_reader::polynomial n = topolynomial(f.numerator), d = topolynomial(f.denominator);
    std::vector<complex> h;
    for (double hz : band()) {
        complex s(0.0, 2 * pi * hz);
        // Just the value is read and not the unknown field, so values has to hold all symbols of
        // f. nominalvalues sees to that by walking both polynomials.
        h.push_back(output_reader::evaluate(n, s, symbols, false).value / output_reader::evaluate(d, s, symbols, false).value);
    }
    return h;
}

// The largest relative error of a against f over the band.
double measurederror(const function& f, const approximation& a, const valuemap& values) {
    // Points where the exact function is 0 or not finite are passed over below, since a relative
    // error has no meaning there.
    std::vector<complex> exact = independent(f, values), simplified = independent(a.simplified, values);
    double largest = 0.0;
    for (std::size_t k = 0; k < exact.size(); ++k)
        if (exact[k] != 0.0 && std::isfinite(std::abs(exact[k])))
            largest = std::max(largest, std::abs(simplified[k] - exact[k]) / std::abs(exact[k]));
    return largest;
}

int countterms(const polynomial& p) {
    int n = 0;
    for (const column& c : p.columns) n += static_cast<int>(c.terms.size());
    return n;
}

void expectbound(const function& f, const valuemap& values, const std::string& where) {
    // f is const and handed over as such, so it is still whole for the next error limit.
    for (double eps : {0.0, 1e-3, 0.05, 0.3}) {
        approximation a = approximate(f, values, band(), eps);
        SCOPED_TRACE(where + " eps " + std::to_string(eps));
        EXPECT_EQ(a.total, countterms(f.numerator) + countterms(f.denominator));
        EXPECT_EQ(a.kept, countterms(a.simplified.numerator) + countterms(a.simplified.denominator));
        double measured = measurederror(f, a, values);
        // The slack of 1e-9 allows for rounding: the two sides add up the terms in different code.
        // With eps 0 it is all that is granted.
        EXPECT_LE(measured, eps + 1e-9);
        // Being within the limit is not enough; the error the approximation reports about itself
        // must be the one measured from outside.
        EXPECT_NEAR(a.largesterror, measured, 1e-9);
        if (eps == 0.0) {
            EXPECT_EQ(a.kept, a.total);
        }
    }
}

// A file that cannot be opened gives an empty string and no error, so a caller that depends on the
// file has to check the text.
std::string readfile(const std::string& name) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<output_reader::functionblock> blocksof(const std::string& output) {
    std::vector<output_reader::functionblock> blocks;
    std::string error;
    // Has to be EXPECT and not ASSERT, which returns without a value and so cannot stand in a
    // function that returns one. After a failure the blocks read up to then are returned.
    EXPECT_TRUE(output_reader::readblocks(output, blocks, error)) << error;
    return blocks;
}

TEST(Approximation, BoundHoldsOnTheGallery) {
    DIR* folder = opendir(EXAMPLES_DIR);
    ASSERT_NE(folder, nullptr);
    int functions = 0;
    unsigned seed = 1;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        // The length test comes first because size() - 4 would wrap around for a shorter name and
        // substr would throw.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".out") continue;
        for (const auto& block : blocksof(readfile(std::string(EXAMPLES_DIR) + "/" + name))) {
            function f = fromblock(block);
            // A zero numerator leaves no relative error to measure and a zero denominator no
            // function; UnchangedWithANote covers both.
            if (f.numerator.iszero() || f.denominator.iszero()) continue;
            expectbound(f, nominalvalues(f, seed++), name + ": " + block.header);
            ++functions;
        }
    }
    closedir(folder);
    // Guards against passing on an empty folder or one whose files hold no usable blocks.
    EXPECT_GT(functions, 20);
}

// A five-section active filter: thousands of terms, most of them negligible.
TEST(Approximation, BoundHoldsOnALargeFilter) {
    std::string netlist = readfile(PLOT_TEST_DIR "/sallenkey5.net");
    ASSERT_FALSE(netlist.empty());
    auto blocks = blocksof(runinput(netlist));
    ASSERT_EQ(blocks.size(), 1u);
    function f = fromblock(blocks[0]);
    for (unsigned seed : {7u, 8u}) {
        valuemap values = nominalvalues(f, seed);
        expectbound(f, values, "sallenkey5 seed " + std::to_string(seed));
        approximation a = approximate(f, values, band(), 0.05);
        // The bound alone would also hold if nothing were dropped, so this asks for a real saving
        // at 5 percent.
        EXPECT_LT(a.kept, a.total) << approxsummary("g21", a);
        std::printf("sallenkey5 seed %u, within 5 %%: %s\n", seed, approxsummary("g21", a).c_str());
    }
}

// The approximation done the plain way, as it was first written: every size
// over every frequency, every trial tested at every frequency by the complex
// division. The program's shortcuts must reach the same decisions bit for bit.
namespace plain {

// One term of either polynomial, flattened into a single list. value is the term without its power
// of s, size its largest share of the polynomial's sum over the frequencies, and row the line of
// the table of powers it uses. polynomial is 0 for the numerator and 1 for the denominator; with
// column and index it leads back to the term's place.
struct termref {
    double value = 0.0, size = 0.0;
    std::size_t column = 0, index = 0, row = 0;
    int polynomial = 0;
};

// Computes (jw)^power, for w above 1 divided by w^highest. That factor is common to numerator and
// denominator and cancels in their quotient, while the magnitudes stay at or below 1 and cannot
// overflow. For w = 1e7, power 2 and highest 5 the result is -1e-21 instead of -1e14. The power
// must not be negative, since power % 4 picks the factor 1, j, -1 or -j.
complex powerofs(double w, int power, int highest) {
    static const complex unit[4] = {1.0, complex(0.0, 1.0), -1.0, complex(0.0, -1.0)};
    double magnitude = w > 1.0 ? std::pow(w, power - highest) : std::pow(w, power);
    return unit[power % 4] * magnitude;
}

struct result {
    std::vector<std::vector<std::vector<bool>>> kept;  // [polynomial][column][index]
    double largesterror = 0.0;
};

// Works in four steps: tabulate the powers of s and the term values, sum both polynomials for the
// exact function, try to drop terms from the smallest share upwards, and sum what is left afresh
// to confirm the error. Running sums, trial order and comparisons all decide which terms stay, so
// a change in the order of the arithmetic here can change the outcome that expectsamedecisions
// compares bit for bit.
result approximate(const function& f, const valuemap& values, const std::vector<double>& frequencies, double eps) {
    const polynomial* polys[2] = {&f.numerator, &f.denominator};
    // Taken over both polynomials together: with a highest power of their own the scale factors in
    // powerofs would not cancel.
    int highest = 0;
    for (const polynomial* p : polys)
        for (const column& c : p->columns) highest = std::max(highest, c.power);
    std::vector<double> omegas;
    for (double hz : frequencies) omegas.push_back(2.0 * 3.14159265358979323846 * std::fabs(hz));
    std::vector<int> rows;
    std::vector<std::vector<complex>> powers;
    std::vector<termref> terms;
    result r;
    for (int p = 0; p < 2; ++p) {
        r.kept.emplace_back();
        for (std::size_t c = 0; c < polys[p]->columns.size(); ++c) {
            const int power = polys[p]->columns[c].power;
            // A power that occurs in both polynomials shares one row, so it is computed once per
            // frequency.
            std::size_t row = std::find(rows.begin(), rows.end(), power) - rows.begin();
            if (row == rows.size()) {
                rows.push_back(power);
                powers.emplace_back();
                for (double w : omegas) powers.back().push_back(powerofs(w, power, highest));
            }
            r.kept[p].emplace_back(polys[p]->columns[c].terms.size(), true);
            // The list runs through the numerator first and then the denominator, in stored order.
            // That fixes the order of summation and the order among terms of equal size.
            for (std::size_t i = 0; i < polys[p]->columns[c].terms.size(); ++i)
                terms.push_back(termref{termvalue(polys[p]->columns[c].terms[i], values), 0.0, c, i, row, p});
        }
    }
    std::vector<bool> kept(terms.size(), true);
    // Adds up the kept terms from scratch, always in list order, so the exact function and the
    // final check are rounded the same way when nothing was dropped.
    auto sums = [&](std::vector<complex>& n, std::vector<complex>& d) {
        n.assign(omegas.size(), 0.0);
        d.assign(omegas.size(), 0.0);
        for (std::size_t t = 0; t < terms.size(); ++t)
            if (kept[t])
                for (std::size_t k = 0; k < omegas.size(); ++k)
                    (terms[t].polynomial == 0 ? n : d)[k] += terms[t].value * powers[terms[t].row][k];
    };
    std::vector<complex> n, d, exact(omegas.size());
    std::vector<std::size_t> checked;
    sums(n, d);
    for (std::size_t k = 0; k < omegas.size(); ++k) {
        exact[k] = n[k] / d[k];
        // The trials below use just the frequencies where both sums and their quotient are finite
        // and the quotient is not 0; elsewhere there is nothing to hold a relative error against.
        if (std::isfinite(std::abs(exact[k])) && std::isfinite(std::abs(n[k])) && std::isfinite(std::abs(d[k])) &&
            exact[k] != 0.0)
            checked.push_back(k);
    }
    auto largesterror = [&]() {
        // These hide the outer n and d on purpose of the check: the outer ones are running sums
        // that the trials change.
        std::vector<complex> n, d;
        sums(n, d);
        double largest = 0.0;
        for (std::size_t k : checked) {
            double error = std::abs(n[k] / d[k] - exact[k]) / std::abs(exact[k]);
            // std::max would return largest for a NaN error and so lose it. As HUGE_VAL it fails
            // every finite limit, and later frequencies cannot lower it again.
            largest = std::isnan(error) ? HUGE_VAL : std::max(largest, error);
        }
        return largest;
    };
    if (eps > 0.0 && !checked.empty()) {
        for (termref& t : terms)
            for (std::size_t k = 0; k < omegas.size(); ++k) {
                // A term is measured against its own polynomial: 0.02 in a sum of magnitude 10 has
                // a share of 0.002. The largest share over the band counts, so a term that matters
                // at a single frequency is tried late.
                double whole = std::abs(t.polynomial == 0 ? n[k] : d[k]);
                if (!(whole > 0.0) || !std::isfinite(whole)) continue;
                double relative = std::abs(t.value * powers[t.row][k]) / whole;
                // Written as a negated comparison so that a NaN share is stored and not passed
                // over.
                if (!(relative <= t.size)) t.size = relative;
            }
        std::vector<std::uint32_t> order(terms.size());
        for (std::uint32_t t = 0; t < order.size(); ++t) order[t] = t;
        // Stable, so that terms of equal size are tried in list order. With equal component values
        // there are many such ties, and another order among them could drop different terms.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return terms[a].size < terms[b].size; });
        std::vector<std::uint32_t> dropped;
        // Greedy: a trial starts from the sums left by the drops before it, so the limit applies
        // to the joint effect and not to single terms. A term that fails stays, and larger ones
        // are still tried, since their effect may cancel part of the error made so far.
        for (std::uint32_t t : order) {
            bool numerator = terms[t].polynomial == 0, holds = true;
            for (std::size_t k : checked) {
                complex c = terms[t].value * powers[terms[t].row][k];
                // Tests |H' - H| <= eps * |H| with the one term taken out. The negation makes a
                // NaN, for instance from 0/0 once a denominator is empty, count as a failure.
                if (!(std::abs((numerator ? n[k] - c : n[k]) / (numerator ? d[k] : d[k] - c) - exact[k]) <=
                      eps * std::abs(exact[k]))) {
                    holds = false;
                    break;
                }
            }
            if (!holds) continue;
            // Updates the checked frequencies alone; the sums at the others go stale but are not
            // read again.
            for (std::size_t k : checked) (numerator ? n[k] : d[k]) -= terms[t].value * powers[terms[t].row][k];
            kept[t] = false;
            dropped.push_back(t);
        }
        // Repeated subtraction gathers rounding errors, so the limit is confirmed on fresh sums.
        // While it fails, the latest drop, which is the one with the largest share, is taken back;
        // the loop ends at the latest when none is left.
        while (!(largesterror() <= eps) && !dropped.empty()) {
            kept[dropped.back()] = true;
            dropped.pop_back();
        }
    }
    if (!checked.empty()) r.largesterror = largesterror();
    // Carries the flat flags back to their places by polynomial, column and index.
    for (std::size_t t = 0; t < terms.size(); ++t) r.kept[terms[t].polynomial][terms[t].column][terms[t].index] = kept[t];
    return r;
}

}  // namespace plain

// Whether a, with its powers shifted to start at 0, holds exactly the terms of
// f that the plain way keeps.
void expectsamedecisions(const function& f, const valuemap& values, double eps, const std::string& where) {
    SCOPED_TRACE(where + " eps " + std::to_string(eps));
    const plain::result expected = plain::approximate(f, values, band(), eps);
    const approximation a = approximate(f, values, band(), eps);
    // Compares the bits, which is stricter than ==: 0.0 and -0.0 differ here.
    EXPECT_EQ(std::memcmp(&a.largesterror, &expected.largesterror, sizeof(double)), 0)
        << a.largesterror << " against " << expected.largesterror;
    // Finds the lowest power among the kept terms of both polynomials, which is the shift to
    // expect: kept powers 1 and 3 are compared as 0 and 2. If no term is kept the start value
    // remains, but then no line uses it.
    int lowest = 1 << 30;
    for (int p = 0; p < 2; ++p) {
        const polynomial& original = p == 0 ? f.numerator : f.denominator;
        for (std::size_t c = 0; c < original.columns.size(); ++c)
            for (bool kept : expected.kept[p][c])
                if (kept) lowest = std::min(lowest, original.columns[c].power);
    }
    // Terms are compared as text, so a mismatch prints readable lines.
    auto text = [](int power, const termview& t) {
        std::string line = "s^" + std::to_string(power) + " " + coefficienttext(t);
        for (const auto& [id, exponent] : t.symbols) line += " " + symbolname(id) + "^" + std::to_string(exponent);
        return line;
    };
    for (int p = 0; p < 2; ++p) {
        const polynomial& original = p == 0 ? f.numerator : f.denominator;
        const polynomial& simplified = p == 0 ? a.simplified.numerator : a.simplified.denominator;
        std::vector<std::string> want, got;
        for (std::size_t c = 0; c < original.columns.size(); ++c)
            for (std::size_t i = 0; i < original.columns[c].terms.size(); ++i)
                if (expected.kept[p][c][i]) want.push_back(text(original.columns[c].power - lowest, original.columns[c].terms[i]));
        for (const column& c : simplified.columns)
            for (const termview& t : c.terms) got.push_back(text(c.power, t));
        // Compares whole lists, so the order of the columns and terms must be preserved as well.
        EXPECT_EQ(got, want) << (p == 0 ? "numerator" : "denominator");
    }
}

// Values where many terms are equal (every resistor alike), where all differ,
// and where one is so large that some terms are infinite.
std::vector<std::pair<std::string, valuemap>> valuesets(const function& f, unsigned seed) {
    valuemap alike = nominalvalues(f, seed), huge = alike;
    for (auto& [name, value] : alike) value = name[0] == 'r' ? 1e3 : name[0] == 'c' ? 1e-9 : value;
    if (!huge.empty()) huge.begin()->second = 1e300;
    // nominalvalues runs again with the same seed because alike has been overwritten by now; it
    // gives back the values that huge was copied from.
    return {{"alike", alike}, {"nominal", nominalvalues(f, seed)}, {"huge", huge}};
}

TEST(Approximation, DecidesAsThePlainWayOnTheGalleryAndALargeFilter) {
    std::vector<std::pair<std::string, function>> functions;
    DIR* folder = opendir(EXAMPLES_DIR);
    ASSERT_NE(folder, nullptr);
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".out") continue;
        for (const auto& block : blocksof(readfile(std::string(EXAMPLES_DIR) + "/" + name)))
            functions.emplace_back(name + ": " + block.header, fromblock(block));
    }
    closedir(folder);
    for (const auto& block : blocksof(runinput(readfile(PLOT_TEST_DIR "/sallenkey5.net"))))
        functions.emplace_back("sallenkey5", fromblock(block));
    ASSERT_GT(functions.size(), 20u);
    unsigned seed = 1;
    for (const auto& [where, f] : functions) {
        if (f.numerator.iszero() || f.denominator.iszero()) continue;
        // The range is evaluated once, so the three value sets of a function share a seed. Limits
        // above 1 reach cases the small ones do not: a function reduced to 0 has a relative error
        // of exactly 1, so a whole numerator may go.
        for (const auto& [kind, values] : valuesets(f, seed++))
            for (double eps : {1e-6, 1e-3, 0.01, 0.3, 3.0, 1e300}) expectsamedecisions(f, values, eps, where + " " + kind);
    }
}

// Given up, a function is left without terms, and the result is the same.
TEST(Approximation, AFunctionGivenUpIsReleased) {
    auto blocks = blocksof(runinput(readfile(PLOT_TEST_DIR "/sallenkey5.net")));
    ASSERT_EQ(blocks.size(), 1u);
    function f = fromblock(blocks[0]);
    const valuemap values = nominalvalues(f, 3);
    // Has to run before the move below, which empties f. It is the reference for the result of
    // that second call.
    const approximation kept = approximate(f, values, band(), 0.01);
    const approximation released = approximate(std::move(f), values, band(), 0.01);
    // Reads f after the move on purpose: being left without terms is the behaviour under test.
    EXPECT_EQ(countterms(f.numerator) + countterms(f.denominator), 0);
    EXPECT_EQ(released.kept, kept.kept);
    EXPECT_EQ(released.largesterror, kept.largesterror);
    ASSERT_EQ(released.simplified.denominator.columns.size(), kept.simplified.denominator.columns.size());
    for (std::size_t c = 0; c < kept.simplified.denominator.columns.size(); ++c)
        EXPECT_EQ(released.simplified.denominator.columns[c].terms.size(), kept.simplified.denominator.columns[c].terms.size());
}

term maketerm(double coefficient, std::vector<std::pair<std::string, int>> symbols) {
    return term{coefficient, interned(symbols)};
}

// (1) / (1 + s r1 c1 + s r2 c1) with r2 a thousandth of r1: within 1 % the r2 term
// goes and nothing else; within 0.01 % it stays.
TEST(Approximation, DropsOnlyWhatTheBoundAllows) {
    function f;
    f.name = "g21";
    f.numerator.columns = {{0, {maketerm(1, {})}}};
    f.denominator.columns = {{0, {maketerm(1, {})}}, {1, {maketerm(1, {{"r1", 1}, {"c1", 1}}), maketerm(1, {{"r2", 1}, {"c1", 1}})}}};
    valuemap values = {{"r1", 1e3}, {"r2", 1.0}, {"c1", 1e-7}};
    // At 10 MHz the r1 term is about 6283 and the r2 term 6.28, so leaving r2 out costs about
    // 0.001, inside 1 percent and outside the 0.01 percent tried below. Both constants must stay:
    // without the numerator's the function is 0, and without the denominator's it is far off at 10
    // Hz, where the r1 term is about 0.006.
    approximation a = approximate(f, values, band(), 0.01);
    EXPECT_EQ(a.kept, 3);
    EXPECT_EQ(a.total, 4);
    ASSERT_EQ(a.simplified.denominator.columns.size(), 2u);
    ASSERT_EQ(a.simplified.denominator.columns[1].terms.size(), 1u);
    EXPECT_EQ(symbolname(a.simplified.denominator.columns[1].terms[0].symbols[0].first), "r1");
    EXPECT_GT(a.largesterror, 1e-4);
    EXPECT_EQ(approxsummary("g21", a).substr(0, 40), "g21: kept 3 of 4 terms, largest error 0.");
    EXPECT_EQ(approximate(f, values, band(), 1e-4).kept, 4);
    EXPECT_EQ(approxsummary("g21", approximate(f, values, band(), 0.0)), "g21: kept 4 of 4 terms, largest error 0");
}

// (a + s r1 c1) / (a + s r1 c2) with a negligible over the band: what is left
// has the common factor s taken out, its powers starting at 0.
TEST(Approximation, CommonPowerOfSIsTakenOut) {
    function f;
    f.numerator.columns = {{0, {maketerm(1e-12, {})}}, {1, {maketerm(1, {{"r1", 1}, {"c1", 1}})}}};
    f.denominator.columns = {{0, {maketerm(1e-12, {})}}, {1, {maketerm(2, {{"r1", 1}, {"c2", 1}})}}};
    valuemap values = {{"r1", 1e3}, {"c1", 1e-7}, {"c2", 1e-7}};
    // Even at 10 Hz, where the s r1 c1 term is smallest at about 0.006, the constant 1e-12 is far
    // below the limit of 0.001. What stays is one term of power 1 on each side, and both move to
    // power 0.
    approximation a = approximate(f, values, band(), 1e-3);
    EXPECT_EQ(a.kept, 2);
    ASSERT_EQ(a.simplified.numerator.columns.size(), 1u);
    EXPECT_EQ(a.simplified.numerator.columns[0].power, 0);
    EXPECT_EQ(a.simplified.denominator.columns[0].power, 0);
    EXPECT_EQ(coefficienttext(a.simplified.denominator.columns[0].terms[0]), "2");
    // Holds although the powers were shifted, because the factor s taken from both sides cancels
    // in the quotient.
    EXPECT_LE(measurederror(f, a, values), 1e-3);
}

// What passes unchanged, and why.
TEST(Approximation, UnchangedWithANote) {
    function one;
    one.numerator.columns = {{0, {maketerm(1, {{"r1", 1}})}}};
    one.denominator.columns = {{1, {maketerm(1, {{"c1", 1}})}}};  // infinite at 0 Hz
    valuemap values = {{"r1", 1e3}, {"c1", 1e-7}};
    // Copies of one, each spoiled in a single way below, so that a note can be traced to one
    // cause.
    function zero = one, nodenominator = one, missing = one;
    zero.numerator.columns.clear();
    nodenominator.denominator.columns.clear();
    missing.missing = "out of memory";
    struct {
        // A reference, so the functions above have to outlive the table.
        const function& f;
        std::vector<double> frequencies;
        const char* note;
    } cases[] = {{zero, band(), "the function is 0: passed unchanged"},
                 {nodenominator, band(), "the denominator is 0: passed unchanged"},
                 {missing, band(), "not printed in full: passed unchanged"},
                 {one, {0.0}, "no swept frequency where the function is finite and not 0: passed unchanged"},
                 {one, {0.0, 10.0, 100.0}, "not checked at 1 swept frequencies where the function is infinite or not a number"}};
    for (const auto& c : cases) {
        // With a limit of 0.5 dropping is allowed, so kept equal to total comes from the case
        // itself. In the last one 10 and 100 Hz are checked, but each polynomial has a single term
        // and losing it would break the limit.
        approximation a = approximate(c.f, values, c.frequencies, 0.5);
        EXPECT_EQ(a.note, c.note);
        EXPECT_EQ(a.kept, a.total);
        EXPECT_EQ(a.largesterror, 0.0);
    }
}

}  // namespace
