// The numbers: --set values, the shortest round-trip text, the sweep grid,
// and sweeps, Touchstone files and poles of seeded random networks against
// the suite's nodal analysis; the errors of the numeric modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <complex>
#include <map>
#include <random>
#include <sstream>

#include "mna.h"
#include "writers/numberformat.h"
#include "output_reader.h"
#include "numerics/numerics.h"
#include "numerics/poles.h"
#include "reading/reader.h"
#include "reading/symbols.h"
#include "process.h"
#include "numerics/sweep.h"
#include "reading/values.h"

namespace {

using complexd = std::complex<double>;
const double pi = 3.14159265358979323846;

// A piece is split at its last equals sign, so "a=b=2" gives the symbol a=b the value 2, and scale
// suffixes apply, so 10n reads as 1e-8. A piece without an equals sign, or with a value that is
// not a number, makes the whole list fail.
TEST(ExportNumbers, SetListsNameEachPiece) {
    qexport::valuemap values;
    std::string error;
    EXPECT_TRUE(qexport::parseassignments("r1=1k,a=b=2,c1=10n", values, error));
    EXPECT_EQ(values.at("a=b"), 2.0);
    EXPECT_EQ(values.at("c1"), 1e-8);
    EXPECT_FALSE(qexport::parseassignments("r1=1k,c1", values, error));
    EXPECT_FALSE(qexport::parseassignments("r1=x", values, error));
}

// Terms left with equal symbols add, in the order they came, into the first
// of them; others keep their places, and a sum of 0 goes.
TEST(ExportNumbers, SetGathersEqualTermsIntoTheFirst) {
    qexport::column c;
    for (const char* line : {"         2 a    b   ", "         3 b^2 ", "         5 b   ", "         -7 a    b^2 ",
                             "         11 c   ", "         13 a    b   ", "         -2 b   ", "         -11 c   "}) {
        qexport::term t;
        ASSERT_TRUE(qexport::readtermline(line, t)) << line;
        c.terms.push_back(t);
    }
    qexport::polynomial p;
    p.columns.push_back(c);
    // With a = 10 the terms become 20 b, 3 b^2, 5 b, -70 b^2, 11 c, 130 b, -2 b and -11 c. The b
    // terms add to 153 and the b^2 terms to -67, while c cancels to 0 and has to leave the column.
    qexport::substitute(p, {{"a", 10.0}});
    std::vector<std::string> got;
    for (const qexport::termview& t : p.columns[0].terms) {
        // The exclamation mark records the computed flag in the compared text. The b^2 sum must
        // carry it too, although the first term it gathers into was printed as a plain 3.
        std::string text = qexport::shortest(t.coefficient) + (t.computed ? "!" : "");
        for (const auto& [id, power] : t.symbols) text += " " + qexport::symbolname(id) + "^" + std::to_string(power);
        got.push_back(text);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"153! b^1", "-67! b^2"}));
}

// Random 64-bit patterns reach the whole range of exponents, subnormals included, which a uniform
// distribution over an interval would hardly touch. Infinities and NaNs are passed over because
// NaN does not compare equal to itself.
TEST(ExportNumbers, ShortestTextReadsBackToTheSameDouble) {
    std::mt19937_64 rng(15);
    for (int k = 0; k < 20000; ++k) {
        double x;
        const std::uint64_t bits = rng();
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        const std::string text = qexport::shortest(x);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    }
    // These fix the spelling as well as the value: no padding digits, an exponent of at least two
    // digits, and -inf for an infinity. Other tests compare whole output lines with text made by
    // this function, so a change of style shows up there too.
    EXPECT_EQ(qexport::shortest(0.1), "0.1");
    EXPECT_EQ(qexport::shortest(1e-6), "1e-06");
    EXPECT_EQ(qexport::shortest(-INFINITY), "-inf");
}

TEST(ExportNumbers, SweepGrid) {
    qexport::sweeprange band;
    std::string error;
    // Without a third field the grid has 10 points a decade: five decades from 10 to 1e6 give 5 *
    // 10 + 1 = 51 points, and index 10 lies exactly one decade up. The whole decades are compared
    // for equality, so they must not carry rounding from repeated multiplication.
    ASSERT_TRUE(qexport::parsesweep("10:1meg", band, error));
    std::vector<double> f = qexport::frequencies(band);
    ASSERT_EQ(f.size(), 51u);
    EXPECT_EQ(f.front(), 10.0);
    EXPECT_EQ(f[10], 100.0);
    EXPECT_EQ(f.back(), 1e6);
    // One point a decade from 1 would next reach 10, beyond the end, so the grid closes with F2
    // itself and gives 1 and 5. When F1 equals F2 the point must appear once and not twice.
    ASSERT_TRUE(qexport::parsesweep("1:5:1", band, error));
    EXPECT_EQ(qexport::frequencies(band), (std::vector<double>{1.0, 5.0}));
    ASSERT_TRUE(qexport::parsesweep("2k:2k:3", band, error));
    EXPECT_EQ(qexport::frequencies(band), (std::vector<double>{2000.0}));
    // Refused are a missing end, a start of 0 or below (a logarithmic grid cannot begin there), a
    // reversed band, 0 points a decade, and fields that are not numbers.
    for (const char* bad : {"10", "0:10", "10:1", "1:10:0", "1:10:x", "a:b", "-1:10"})
        EXPECT_FALSE(qexport::parsesweep(bad, band, error)) << bad;
    // A band wider than the doubles, up to the largest: one point a decade, and F2.
    ASSERT_TRUE(qexport::parsesweep("1e-10:1.7976931348623157e308:1", band, error)) << error;
    // The ratio F2/F1 is about 1.8e318 and overflows a double, so the number of decades cannot
    // come from the plain quotient. The powers 1e-10 to 1e308 make 319 points and F2 is the 320th;
    // index 10 is 1e-10 raised by ten decades, which is 1.
    f = qexport::frequencies(band);
    ASSERT_EQ(f.size(), 320u);
    EXPECT_EQ(f[10], 1.0);
    EXPECT_EQ(f.back(), 1.7976931348623157e308);
}

// ---------------------------------------------------------------------------
// Seeded random networks of every element kind, all symbolic, so that every
// printed coefficient is an exact integer.

const std::vector<std::pair<mna::kind, const char*>> kinds = {
    {mna::kind::r, "r"},  {mna::kind::l, "l"},   {mna::kind::c, "c"},  {mna::kind::g, "g"},   {mna::kind::y, "y"},
    {mna::kind::z, "z"},  {mna::kind::gm, "gm"}, {mna::kind::o, "o"},  {mna::kind::u, "u"},   {mna::kind::b, "b"},
    {mna::kind::rm, "rm"}, {mna::kind::gy, "gy"}, {mna::kind::m, "m"}};

// The result depends on the state of rng, which the callers also use for the element values. One
// more or one fewer draw here therefore changes the values and every later network of a test, and
// with them which trials are skipped and how many comparisons are counted.
mna::network randomnetwork(std::mt19937_64& rng, int normalization) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    mna::network net;
    const int nodes = 3 + pick(2);  // labels 0 .. nodes-1
    // A spanning chain of resistors and reactances keeps the network connected.
    for (int k = 1; k < nodes; ++k) {
        // pick(3) reaches just the first three entries of kinds, so r, l and c must stay at the
        // head of that table. Node k is joined to one of 0 .. k-1, which makes a tree over the
        // nodes: with 4 nodes, for example, 1-0, 2-0 and 3-1.
        const auto& kind = kinds[pick(3)];
        net.elements.push_back({kind.first, std::string(kind.second) + std::to_string(k), {pick(k), k}, 0.0, ""});
    }
    const int extra = 1 + pick(2);
    for (int k = 0; k < extra; ++k) {
        const auto& kind = kinds[pick(int(kinds.size()))];
        // The x in the name keeps extras apart from the chain: a chain resistor is r1 while an
        // extra one is rx1. Equal names would make two elements share one symbol and one value.
        mna::element e{kind.first, std::string(kind.second) + "x" + std::to_string(k), {}, 0.0, ""};
        // The terminals are drawn independently, so two may fall on the same node and the element
        // may then have no influence on the functions. The tests below have to accept the refusals
        // and zero denominators that follow from this.
        for (int t = 0; t < mna::terminals(kind.first); ++t) e.labels.push_back(pick(nodes));
        net.elements.push_back(e);
    }
    // With at least 3 nodes the second port's node, nodes - 1, is 2 or 3 and so differs from node
    // 1 of the first port. Both ports return to node 0.
    net.port = {1, 0, nodes - 1, 0};
    net.portline = net.elements.size();
    net.normalization = normalization;
    return net;
}

// Collects the names that need a value: the elements in their order, without those of kind o, and
// then the reference symbol if the normalization has one. Under normalization 0 that is Y0 and
// under 1 it is Z0, as the Touchstone test relies on.
std::vector<std::string> symbolsof(const mna::network& net) {
    std::vector<std::string> names;
    for (const mna::element& e : net.elements)
        if (e.type != mna::kind::o) names.push_back(e.name);
    const std::string reference = mna::normalizationsymbol(net.normalization);
    if (!reference.empty()) names.push_back(reference);
    return names;
}

// The same numbers in two forms, text for the exporter and a map for the nodal analysis. They have
// to stay in step, since the tests compare results computed from one with results computed from
// the other.
struct valued {
    std::string set;  // the --set argument
    std::map<std::string, complexd> values;
};

valued randomvalues(std::mt19937_64& rng, const std::vector<std::string>& names) {
    // Values within a factor of four of one another keep the sums of products well scaled, so that
    // the tight tolerances below measure the exporter and not cancellation in the reference.
    std::uniform_real_distribution<double> value(0.5, 2.0);
    valued v;
    for (const std::string& name : names) {
        const double x = value(rng);
        v.values[name] = x;
        // Written with the shortest round-trip text, the exporter reads back the very double
        // stored in the map, so the two sides start from identical values.
        v.set += (v.set.empty() ? "" : ",") + name + "=" + qexport::shortest(x);
    }
    return v;
}

// Splits CSV text into fields without any quoting rules. Empty fields are kept, also at the end of
// a line: "2,z11,10,0,0,-inf," gives seven fields, the last one empty.
std::vector<std::vector<std::string>> csvrows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        // Comment lines hold commas of their own and would otherwise come back as rows with the
        // wrong number of fields.
        if (line.compare(0, 1, "#") == 0) continue;  // --poles' comments
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            // For the last field comma is npos, and npos - start is still a huge count, which
            // substr cuts off at the end of the line. No separate case is needed for it.
            fields.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

// Reads "-inf" as an infinity but gives 0 for an empty field or for text that is not a number. A
// test for which a missing value matters must look at the field's text itself.
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The response by nodal analysis, and the scale of its rounding from the
// printed terms.
bool expected(const mna::network& net, const std::string& name, complexd s, const valued& v, complexd& h) {
    // The name must be one the suite's table knows, since the pointer is dereferenced without a
    // check.
    const mna::twoportfunction* f = mna::findfunction(name);
    mna::point<complexd> x;
    x.s = s;
    x.symbols = v.values;
    const mna::ratio<complexd> r = mna::evaluate(net, *f, x);
    // Near a zero denominator the quotient is mostly rounding, so no reference value is given. h
    // is left untouched then, and the callers must skip their comparison when this returns false.
    if (std::abs(r.den) < 1e-9) return false;
    h = r.num / r.den;
    return true;
}

TEST(ExportNumbers, SweepsAgreeWithNodalAnalysis) {
    std::mt19937_64 rng(1501);
    int compared = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const mna::network net = randomnetwork(rng, trial % 3);
        const std::string output = quelorn(mna::netlisttext(net, {}, 0, true));
        const valued v = randomvalues(rng, symbolsof(net));
        // The grid is 0.1, about 0.178 and the closing 0.3 Hz, or roughly 0.6 to 1.9 rad/s. With
        // element values between 0.5 and 2, reactances and resistances are of like size there, so
        // an error in either shows in the result.
        const outcome o = quelornexport({"--set", v.set, "--sweep", "0.1:0.3:4"}, output);
        SCOPED_TRACE(mna::netlisttext(net, {}, 0, true) + "--set " + v.set);
        // The list sets every symbol of the network, and the exporter refuses a symbol that none
        // of the functions holds, such as that of an element with both ends on one node. That
        // refusal is a property of the random network; any other failure is an error.
        if (o.status != 0 && o.err.find("no selected function holds") != std::string::npos) continue;
        ASSERT_EQ(o.status, 0) << o.err;
        for (const auto& row : csvrows(o.out)) {
            ASSERT_EQ(row.size(), 7u);
            const complexd s(0.0, 2 * pi * number(row[2]));
            complexd h;
            if (!expected(net, row[1], s, v, h)) continue;
            const complexd got(number(row[3]), number(row[4]));
            // The 1 + |h| makes the bound absolute for small responses and relative for large
            // ones: 1e-7 near zero, but about 1e-4 for a response of 1000.
            EXPECT_LE(std::abs(got - h), 1e-7 * (1 + std::abs(h))) << row[1] << " at " << row[2];
            // At a response of 0 the magnitude is -inf dB and the phase has no meaning, so these
            // two columns are compared just where the response is clearly not 0.
            if (std::abs(h) > 1e-9) {
                EXPECT_NEAR(number(row[5]), 20 * std::log10(std::abs(h)), 1e-6);
                const double phase = std::arg(h) * 180 / pi;
                // The exporter unwraps its phase along the sweep while arg stays within half a
                // turn. The remainder drops whole turns, so a printed -190 agrees with a principal
                // value of 170.
                EXPECT_NEAR(std::remainder(number(row[6]) - phase, 360.0), 0.0, 1e-5);
            }
            ++compared;
        }
    }
    // The loop has two ways to skip a comparison. Without this floor the test would still pass if
    // nearly all of them were skipped.
    EXPECT_GT(compared, 500);
}

TEST(ExportNumbers, TouchstoneAgreesWithNodalAnalysisUnderEachNormalization) {
    std::mt19937_64 rng(1502);
    for (int trial = 0; trial < 12; ++trial) {
        const int norm = trial % 3;
        const mna::network net = randomnetwork(rng, norm);
        const std::string text = mna::netlisttext(net, {"s11", "s21", "s12", "s22"}, 0, true);
        const valued v = randomvalues(rng, symbolsof(net));
        SCOPED_TRACE(text + "--set " + v.set);
        const outcome o = quelornexport({"--set", v.set, "--sweep", "0.1:0.2:3", "--touchstone"}, quelorn(text));
        // Two refusals are accepted: an S parameter that has no finite value because its
        // denominator is 0, and a symbol that dropped out of the functions. Everything else must
        // give a file.
        if (o.status != 0 && (o.err.find("denominator 0") != std::string::npos ||
                              o.err.find("no selected function holds") != std::string::npos))
            continue;
        ASSERT_EQ(o.status, 0) << o.err;
        std::istringstream in(o.out);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line[0], '!');
        std::getline(in, line);
        // The option line states a resistance, so an admittance reference is inverted: Y0 = 0.5
        // gives R 2. The third normalization has no reference symbol and stands for 1. The line is
        // compared as text, so the quotient must round to the same double as the exporter's.
        const double ref = norm == 0 ? 1.0 / v.values.at("Y0").real() : norm == 1 ? v.values.at("Z0").real() : 1.0;
        EXPECT_EQ(line, "# HZ S RI R " + qexport::shortest(ref));
        int lines = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            double f, re, im;
            fields >> f;
            // Touchstone writes the data of a two-port in the order S11, S21, S12, S22, with S21
            // ahead of S12. Swapping the two would go unnoticed in a reciprocal network but not in
            // one with controlled sources.
            for (const char* name : {"s11", "s21", "s12", "s22"}) {
                // Both numbers are taken from the stream before it is known whether a reference
                // value exists. Reading them inside the condition would shift the remaining
                // parameters of the line after a skip.
                fields >> re >> im;
                complexd h;
                if (expected(net, name, complexd(0, 2 * pi * f), v, h)) {
                    EXPECT_LE(std::abs(complexd(re, im) - h), 1e-7 * (1 + std::abs(h))) << name << " at " << f;
                }
            }
            ++lines;
        }
        EXPECT_EQ(lines, 2);  // 0.1 and 0.2, the next grid point lies beyond
    }
}

// Roots found again by Durand-Kerner iteration on the coefficients that the
// suite's reader reads.
std::vector<complexd> durandkerner(std::vector<double> c) {
    while (!c.empty() && c.back() == 0.0) c.pop_back();
    std::vector<complexd> roots;
    // Coefficients that are 0 at the low end stand for roots at exactly 0. They are divided out
    // first, so {0, 0, 3} gives two zeros and leaves a constant, for which there is nothing to
    // iterate.
    std::size_t low = 0;
    while (low < c.size() && c[low] == 0.0) roots.push_back(0.0), ++low;
    c.erase(c.begin(), c.begin() + low);
    const int n = static_cast<int>(c.size()) - 1;
    if (n < 1) return roots;
    std::vector<complexd> z(n);
    // The starting points are powers of one number that is neither real nor of magnitude 1, so
    // they are distinct. Coinciding ones would make q zero, and real ones would stay real under
    // real coefficients and could not reach a complex pair.
    for (int k = 0; k < n; ++k) z[k] = std::pow(complexd(0.4, 0.9), k);
    for (int iteration = 0; iteration < 2000; ++iteration)
        for (int k = 0; k < n; ++k) {
            // p is the polynomial at z[k] by Horner's rule and q the product of the distances to
            // the other estimates. Dividing by c[n] * q makes the step that of the monic
            // polynomial. Estimates are updated in place, so later ones already use the new
            // values.
            complexd p = c[n], q = 1.0;
            for (int j = n - 1; j >= 0; --j) p = p * z[k] + c[j];
            for (int j = 0; j < n; ++j)
                if (j != k) q *= z[k] - z[j];
            z[k] -= p / (c[n] * q);
        }
    roots.insert(roots.end(), z.begin(), z.end());
    return roots;
}

// Evaluates the printed terms at the chosen values, giving coefficients indexed by the power of s.
// The vector is sized by the last column, which must therefore have the highest power; powers
// without a column stay 0, and a polynomial without columns gives an empty vector.
std::vector<double> coefficients(const output_reader::polynomial& p, const valued& v) {
    std::vector<double> c(p.columns.empty() ? 0 : p.columns.back().power + 1, 0.0);
    for (const output_reader::column& col : p.columns)
        for (const output_reader::term& t : col.terms) {
            double x = t.value;
            // With r1 = 0.5 and c1 = 2, a term 3 r1 c1^2 adds 3 * 0.5 * 4 = 6 to its column's
            // coefficient. The real part loses nothing, as randomvalues stores real numbers.
            for (const auto& [name, exponent] : t.symbols) x *= std::pow(v.values.at(name).real(), exponent);
            c[col.power] += x;
        }
    return c;
}

TEST(ExportNumbers, PolesAgreeWithRootsFoundIndependently) {
    std::mt19937_64 rng(1503);
    int checked = 0;
    for (int trial = 0; trial < 25; ++trial) {
        const mna::network net = randomnetwork(rng, trial % 3);
        const std::string text = mna::netlisttext(net, {"g21", "z11", "y21", "s21"}, 0, true);
        const std::string output = quelorn(text);
        const valued v = randomvalues(rng, symbolsof(net));
        SCOPED_TRACE(text + "--set " + v.set);
        const outcome o = quelornexport({"--set", v.set, "--poles"}, output);
        if (o.status != 0 && o.err.find("no selected function holds") != std::string::npos) continue;
        ASSERT_EQ(o.status, 0) << o.err;
        const auto rows = csvrows(o.out);
        std::vector<output_reader::functionblock> blocks;
        std::string error;
        // The blocks come from the suite's own reader, not from the exporter's, so a misreading by
        // the exporter cannot cancel out of the comparison.
        ASSERT_TRUE(output_reader::readblocks(output, blocks, error));
        const char* names[] = {"g21", "y21", "z11", "s21"};  // table order
        ASSERT_EQ(blocks.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            std::vector<complexd> zeros, poles;
            // Roots come in rows of kind zero and pole. A row infinite reports a denominator that
            // vanishes altogether, and a row gain_dc gives the value at s = 0.
            bool infinite = false, dc = false;
            for (const auto& row : rows) {
                if (row[1] != names[k]) continue;
                ASSERT_EQ(row.size(), 9u);
                const complexd p(number(row[3]), number(row[4]));
                if (row[2] == "zero") zeros.push_back(p);
                if (row[2] == "pole") poles.push_back(p);
                if (row[2] == "infinite") infinite = true;
                if (row[2] == "gain_dc") {
                    dc = true;
                    complexd h;
                    if (expected(net, names[k], 0.0, v, h) && std::isfinite(std::abs(h))) {
                        EXPECT_NEAR(p.real(), h.real(), 1e-7 * (1 + std::abs(h)));
                    }
                }
                if (row[2] == "pole" && p.imag() != 0.0) {
                    // The two last columns of a complex pole are its natural frequency |p| / 2 pi
                    // and its quality factor |p| / (-2 Re p). For -1 + 2j that is 0.356 Hz and
                    // 1.118; a pole in the right half plane gets a negative quality factor.
                    EXPECT_NEAR(number(row[7]), std::abs(p) / (2 * pi), 1e-12 * (1 + std::abs(p)));
                    EXPECT_NEAR(number(row[8]), std::abs(p) / (-2 * p.real()), 1e-9 * std::abs(number(row[8])));
                }
                if (row[2] == "pole" && p.imag() == 0.0) {
                    // Joining the two fields checks in one comparison that both are empty for a
                    // real pole.
                    EXPECT_EQ(row[7] + row[8], "");
                }
            }
            const std::vector<double> den = coefficients(blocks[k].denominator, v);
            // An empty vector also counts as zero here. The continue below then protects den[0],
            // which exists once some coefficient is known not to be 0.
            bool zeroden = true;
            for (double c : den) zeroden = zeroden && c == 0.0;
            EXPECT_EQ(infinite, zeroden) << names[k];
            if (zeroden) continue;
            // At s = 0 the function is the ratio of the two constant coefficients, so a dc gain is
            // listed exactly when the denominator has a constant term.
            EXPECT_EQ(dc, den[0] != 0.0) << names[k];
            for (auto [found, polynomial] : {std::make_pair(&zeros, &blocks[k].numerator),
                                            std::make_pair(&poles, &blocks[k].denominator)}) {
                std::vector<complexd> want = durandkerner(coefficients(*polynomial, v));
                // The counts are compared first, because the search below asks for a near
                // neighbour of each wanted root and would not notice a surplus one.
                ASSERT_EQ(found->size(), want.size()) << names[k];
                for (complexd w : want) {
                    double best = INFINITY;
                    for (complexd f : *found) best = std::min(best, std::abs(f - w));
                    // The bound is far above rounding because close roots magnify small changes: a
                    // relative change of 1e-10 in the coefficients can already move a double root
                    // by about 1e-5.
                    EXPECT_LE(best, 1e-5 * (1 + std::abs(w))) << names[k] << " root " << w;
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 50);
}

TEST(ExportNumbers, RootsOfKnownPolynomials) {
    // (s + 1)(s + 1e6)(s^2 + 2 s + 5) s^2: badly scaled, a double root at 0.
    std::vector<complexd> r = qexport::roots({0, 0, 5e6 , 5e6 + 5 + 2e6, 2e6 + 2 + 1e6 + 5, 1e6 + 1 + 2 + 0, 1});
    ASSERT_EQ(r.size(), 0u + r.size());
    std::vector<complexd> want = {0.0, 0.0, -1.0, {-1, 2}, {-1, -2}, -1e6};
    ASSERT_EQ(r.size(), want.size());
    for (complexd w : want) {
        double best = INFINITY;
        for (complexd f : r) best = std::min(best, std::abs(f - w));
        EXPECT_LE(best, 1e-8 * (1 + std::abs(w))) << w;
    }
    // A polynomial that is 0 everywhere has no roots to list, whereas 3 s^2 has the root 0 twice.
    EXPECT_TRUE(qexport::roots({0, 0}).empty());
    EXPECT_EQ(qexport::roots({0, 0, 3}).size(), 2u);
}

// The coefficients (index = power of s) of lead * prod (s - r) over the roots,
// a complex root standing for its conjugate as well.
std::vector<double> fromroots(const std::vector<complexd>& roots, double lead = 1.0) {
    // The list starts as the constant lead, and each factor is multiplied in by convolution: for
    // the roots -2 and -3 it goes from {1} to {2, 1} to {6, 5, 1}.
    std::vector<double> c = {lead};
    auto times = [&c](std::vector<double> factor) {  // factor from s^0 up
        std::vector<double> product(c.size() + factor.size() - 1, 0.0);
        for (std::size_t i = 0; i < c.size(); ++i)
            for (std::size_t j = 0; j < factor.size(); ++j) product[i + j] += c[i] * factor[j];
        c = product;
    };
    for (complexd r : roots) {
        // A complex root brings the real quadratic s^2 - 2 Re(r) s + |r|^2, since std::norm is the
        // squared magnitude: -1 + 2j gives {5, 2, 1}. Pass one root of a pair, as listing both
        // would put the pair in twice.
        if (r.imag() == 0.0) times({-r.real(), 1.0});
        else times({std::norm(r), -2 * r.real(), 1.0});
    }
    return c;
}

// How far a root r in a cluster of m roots (m = 1: a simple one) moves,
// relative to itself, when the coefficients c change by 5e-7 of themselves:
// (5e-7 sum |c_k| |r|^k / |q(r)|)^(1/m) / |r|, q the product of the lead and
// the factors of the roots outside the cluster.
double clusterspread(const std::vector<double>& c, complexd r, int m, double lead,
                     const std::vector<complexd>& outside) {
    // The absolute values add up the worst case, in which all coefficient changes push the same
    // way. For the double root -3 beside -1e4 with lead 1e-3, weight is about 360.1 and |q| about
    // 9.997, so the spread is sqrt(5e-7 * 36.02) / 3, about 1.4e-3.
    double weight = 0;
    for (std::size_t k = 0; k < c.size(); ++k) weight += std::fabs(c[k]) * std::pow(std::abs(r), double(k));
    complexd q = lead;
    for (complexd o : outside) q *= r - o;
    return std::pow(5e-7 * weight / std::abs(q), 1.0 / m) / std::abs(r);
}

// Each root found close to its own one of the roots wanted: relative 1e-12 for
// those the coefficients' rounding hardly moves, within the estimated spread
// for the others; real roots real and complex ones with their conjugates; the
// spreads as the first-order estimate gives them for simple roots and as the
// m-th root of the coefficients' change for a cluster of m.
TEST(ExportNumbers, RootsOfPolynomialsHardForTheCompanionMatrix) {
    const complexd j(0, 1);
    struct item {
        const char* name;
        std::vector<std::vector<complexd>> clusters;  // a complex root stands for its conjugate as well
        double lead;
    };
    // Roots belong in one cluster when the assumed coefficient change moves them further than
    // their distance. For -10 and -10.001 it is about 0.015 against a gap of 0.001, so they count
    // as double; for -7.534 and -7.947 it is about 3e-4 against 0.413, so each is simple.
    const std::vector<item> table = {
        // Two coupling poles a few percent apart beside the transistors' ones.
        {"close", {{-7.534}, {-7.947}, {-11273998.29}, {-126069904.2}, {-4680933088.9}, {-45777114374.1}}, 4.45841e-34},
        {"a thousandth apart", {{-10.0, -10.001}, {-300.0}}, 2.0},
        {"triple", {{-2.0, -2.0, -2.0}, {-50.0}}, 1.0},
        {"double", {{-3.0, -3.0}, {-1e4}}, 1e-3},
        {"twelve decades", {{-1e-3}, {-1e-1}, {-10.0}, {-1e3}, {-1e5}, {-1e7}, {-1e9}}, 1.0},
        {"complex", {{-1e3 + 1e5 * j}, {-5.0 + 2.0 * j}, {-100.0}}, 3e-9},
        {"right half plane", {{2.0}, {1e5 + 1e6 * j}, {-7.0}}, -1.0},
    };
    for (const item& c : table) {
        SCOPED_TRACE(c.name);
        struct wantedroot {
            complexd at;
            double spread;
        };
        // listed holds one root of each conjugate pair, as fromroots expects, and all holds both,
        // since the other half of a pair is also a root outside the cluster.
        std::vector<complexd> listed, all;
        for (const auto& cluster : c.clusters)
            for (complexd r : cluster) {
                listed.push_back(r);
                all.push_back(r);
                if (r.imag() != 0.0) all.push_back(std::conj(r));
            }
        const std::vector<double> coefficients = fromroots(listed, c.lead);
        std::vector<wantedroot> wanted;
        for (const auto& cluster : c.clusters)
            for (complexd r : cluster)
                for (bool conjugated : {false, true}) {
                    if (conjugated && r.imag() == 0.0) continue;
                    // Every root but one copy of each of the cluster's, on the side of the plane of at.
                    std::vector<complexd> outside = all;
                    // One copy goes for each member, so a triple root loses its three copies. For
                    // the conjugate half the conjugates are removed and the original stays among
                    // the outside roots. The search needs exact equality, which holds because all
                    // was filled from these same numbers.
                    for (complexd member : cluster)
                        outside.erase(std::find(outside.begin(), outside.end(), conjugated ? std::conj(member) : member));
                    const complexd at = conjugated ? std::conj(r) : r;
                    wanted.push_back({at, clusterspread(coefficients, at, int(cluster.size()), c.lead, outside)});
                }
        const qexport::rootfinding found = qexport::findroots(coefficients);
        ASSERT_EQ(found.failure, nullptr);
        EXPECT_EQ(found.infinite, 0);
        ASSERT_EQ(found.roots.size(), wanted.size());
        for (std::size_t k = 0; k < found.roots.size(); ++k) {
            const qexport::foundroot& z = found.roots[k];
            // Roots are to come in order of growing magnitude. Equal magnitudes are allowed, as
            // conjugate pairs and repeated roots have them.
            if (k > 0) {
                EXPECT_LE(std::abs(found.roots[k - 1].at), std::abs(z.at));
            }
            std::size_t nearest = 0;
            for (std::size_t i = 1; i < wanted.size(); ++i)
                if (std::abs(wanted[i].at - z.at) < std::abs(wanted[nearest].at - z.at)) nearest = i;
            const wantedroot w = wanted[nearest];
            // A matched root is taken out of the list, so two found roots cannot both claim one
            // wanted root, and a duplicate that replaced a missing root is caught.
            wanted.erase(wanted.begin() + static_cast<long>(nearest));
            EXPECT_NEAR(z.spread, w.spread, 0.1 * w.spread) << w.at;
            // Above this spread the root is ill conditioned, and rounding in the coefficients may
            // already split a cluster or turn it complex, so it need just lie within its own
            // spread. Below it the root must be accurate to 1e-12, and a real one must have an
            // imaginary part of exactly 0.
            if (z.spread > 5e-6) {
                EXPECT_LE(std::abs(z.at - w.at), z.spread * std::abs(w.at)) << w.at;
            } else {
                EXPECT_LE(std::abs(z.at - w.at), 1e-12 * std::abs(w.at)) << w.at;
                if (w.at.imag() == 0.0) {
                    EXPECT_EQ(z.at.imag(), 0.0) << w.at;
                }
            }
            if (z.at.imag() != 0.0) {
                bool conjugate = false;
                // The conjugate is sought with exact equality: the two halves of a pair must be
                // mirror images to the last bit, not merely close.
                for (const qexport::foundroot& other : found.roots) conjugate = conjugate || other.at == std::conj(z.at);
                EXPECT_TRUE(conjugate) << z.at;
            }
        }
    }
}

// What is not a finite root: roots at 0 exact, roots past the doubles and
// highest powers whose coefficients are 0 as roots at infinity, and no roots
// of coefficients that are not finite.
TEST(ExportNumbers, RootsAtZeroAndAtInfinity) {
    qexport::rootfinding found = qexport::findroots({0, 0, 6, 5, 1, 0, 0});  // s^2 (s + 2)(s + 3), two powers 0
    ASSERT_EQ(found.roots.size(), 4u);
    EXPECT_EQ(found.roots[0].at, complexd(0.0));
    EXPECT_EQ(found.roots[1].at, complexd(0.0));
    EXPECT_NEAR(found.roots[2].at.real(), -2.0, 1e-15);
    EXPECT_NEAR(found.roots[3].at.real(), -3.0, 1e-15);
    // The two zero coefficients at the top are counted here and add nothing to the list of roots,
    // which keeps its four finite ones.
    EXPECT_EQ(found.infinite, 2);

    // 1 + s + 1e-320 s^2: -1, and -1e320 past the doubles, neither nan.
    found = qexport::findroots({1, 1, 1e-320});
    ASSERT_EQ(found.roots.size(), 2u);
    EXPECT_NEAR(found.roots[0].at.real(), -1.0, 1e-15);
    // Unlike a vanished highest power, a root too large for a double stays in the list, as an
    // infinity with its sign and an imaginary part of 0. As the largest in magnitude it comes
    // last.
    EXPECT_EQ(found.roots[1].at, complexd(-INFINITY, 0.0));
    EXPECT_EQ(qexport::roots({1, 1e-320}), (std::vector<complexd>{complexd(-INFINITY, 0.0)}));
    // and one near 1e-308, below the doubles' normal range, still to all digits
    found = qexport::findroots({1e-300, 1e8, 1});
    ASSERT_EQ(found.roots.size(), 2u);
    // The bound is about 20 steps of the smallest subnormal, 4.9e-324, so the small root must
    // survive although it is some 1e316 times smaller than the other.
    EXPECT_NEAR(found.roots[0].at.real(), -1e-308, 1e-322);
    EXPECT_NEAR(found.roots[1].at.real(), -1e8, 1e-7);

    for (double bad : {INFINITY, -INFINITY, NAN}) {
        found = qexport::findroots({1, bad, 1});
        EXPECT_TRUE(found.roots.empty());
        ASSERT_NE(found.failure, nullptr);
        // The text matters because the --poles output repeats it after "no poles:". The shorter
        // roots() reports the same case as an empty list, without a reason.
        EXPECT_STREQ(found.failure, "a coefficient at these values is not a finite number");
        EXPECT_TRUE(qexport::roots({1, bad, 1}).empty());
    }
    // 1e-300 + 1e300 s + 1e300 s^2 + 1e-300 s^3: roots near -1e-600 and -1e600
    // that no double holds and whose companion matrix does not fit long double.
    found = qexport::findroots({1e-300, 1e300, 1e300, 1e-300});
    // Either outcome is accepted, roots without a failure or a failure without roots. What must
    // not happen is a list of roots together with a failure message.
    EXPECT_TRUE(found.roots.empty() || found.failure == nullptr);
}

// A run of one function z11 whose coefficient of s^k is the symbol n<k> in the
// numerator and d<k> in the denominator (a power left out where its value is
// 0), and the --set that gives them their values; a power listed in zerotops
// is printed and set to 0.
struct polynomialrun {
    std::string text, set;
};

// Giving each coefficient its own symbol lets a test choose arbitrary doubles through --set. For
// {1} over {1, 1, 0} with d2 in zerotops, the list is n0=1,d0=1,d1=1,d2=0.
polynomialrun polynomials(const std::vector<double>& num, const std::vector<double>& den,
                          const std::vector<std::string>& zerotops = {}) {
    polynomialrun run;
    auto part = [&run, &zerotops](const char* prefix, const std::vector<double>& c) {
        std::string text;
        for (std::size_t k = 0; k < c.size(); ++k) {
            const std::string name = prefix + std::to_string(k);
            const bool printed = std::find(zerotops.begin(), zerotops.end(), name) != zerotops.end();
            // A power left out of the text must be left out of the list as well, because the
            // exporter refuses a symbol that no function holds. The name in zerotops keeps both in
            // place, so the power is seen to vanish at these values.
            if (c[k] == 0.0 && !printed) continue;
            char column[32];
            std::snprintf(column, sizeof column, " + s^%-2zu (\n", k);
            text += column + std::string("         1 ") + name + "   \n\n        )\n";
            run.set += (run.set.empty() ? "" : ",") + name + "=" + qexport::shortest(c[k]);
        }
        return text;
    };
    // The numerator is built first, and part appends to run.set as it goes, so the n symbols
    // precede the d symbols in the list.
    const std::string numerator = part("n", num), denominator = part("d", den);
    run.text = "{program file name quelorn}\n\ninput data:\nr1 1 0 f 1 0 1 0 p z11 end\n\n Function:\n"
               " z( 1, 0; 1, 0) = v( 1, 0)/i( 1, 0) for i( 1, 0)=0\n\n Numerator:\n\n" +
               numerator + "\n Denominator:\n\n" + denominator +
               "\n End:\n\n\ninput data:\n\n{elapsed time: 0/1000 sec.}\n";
    return run;
}

// The comment after each root that the six printed digits leave uncertain
// states its digits as its spread gives them, and only there; roots at
// infinity and roots that cannot be found are comments, never inf or nan.
TEST(ExportNumbers, PolesCommentTheirUncertainDigitsAndTheRootsAtInfinity) {
    struct item {
        const char* name;
        std::vector<double> num, den;
        std::vector<std::string> zerotops;
        std::vector<std::string> comments;  // in the order written, each a part of its line
    };
    const std::vector<item> table = {
        {"close poles", {1}, fromroots({-7.534, -7.947, -1.1e7, -1.3e8}),
         {},
         {"# netlist 1, z11, pole -7.534: about 4 significant digits, as a relative change of 5e-07 in the "
          "coefficients can move it by ",
          "# netlist 1, z11, pole -7.947: about 4 significant digits"}},
        {"a triple pole", {1}, fromroots({-2, -2, -2, -50}), {},
         {"pole -2", ": about 1 significant digit,", "pole -2", ": about 1 significant digit,", "pole -2",
          ": about 1 significant digit,"}},
        {"a sixfold zero", fromroots({-1, -1, -1, -1, -1, -1}), {1, 1}, {},
         {": no significant digit,", ": no significant digit,", ": no significant digit,", ": no significant digit,",
          ": no significant digit,", ": no significant digit,"}},
        {"zeros at 0", {0, 0, 10, 1}, {1, 1}, {}, {}},
        {"a pole past the doubles", {1}, {1, 1, 1e-320}, {},
         {"# netlist 1, z11: a pole at infinity is not listed: past the range of the doubles"}},
        {"two poles and a zero past the doubles", {1, 1e-320}, {1e308, 0, 1e-320}, {},  // +-1e314 j
         {"# netlist 1, z11: a zero at infinity is not listed: past the range of the doubles",
          "# netlist 1, z11: 2 poles at infinity are not listed: past the range of the doubles"}},
        {"a highest power 0", {1}, {1, 1, 0}, {"d2"},
         {"# netlist 1, z11: a pole at infinity is not listed: the coefficient of s^2 is 0 at these values"}},
        {"two highest powers 0", {1, 0, 0, 0}, {1, 1}, {"n1", "n3"},
         {"# netlist 1, z11: 3 zeros at infinity are not listed: the coefficients above s^0 are 0 at these values"}},
    };
    for (const item& c : table) {
        SCOPED_TRACE(c.name);
        const polynomialrun run = polynomials(c.num, c.den, c.zerotops);
        const outcome o = quelornexport({"--poles", "--set", run.set}, run.text);
        ASSERT_EQ(o.status, 0) << o.err;
        // Every root row that the polynomial's spreads call uncertain has a
        // comment under it, giving its digits; no other row has.
        std::istringstream lines(o.out);
        std::string line;
        std::vector<std::string> comments;
        // The expected roots come from findroots on the same doubles that the exporter reads back
        // from the shortest texts, so the rows can be compared with them exactly.
        std::map<std::string, std::vector<qexport::foundroot>> found = {
            {"zero", qexport::findroots(c.num).roots}, {"pole", qexport::findroots(c.den).roots}};
        // Counts the rows seen so far of each kind, on the assumption that the output lists the
        // roots in the order of findroots. Infinite roots, which get no row, stand last there and
        // do not shift the count.
        std::map<std::string, std::size_t> next;
        while (std::getline(lines, line)) {
            if (line.compare(0, 1, "#") == 0) {
                // A comment about digits is consumed together with its root's row further down.
                // One that arrives here stands under a row that should have none.
                EXPECT_EQ(line.find("significant digit"), std::string::npos) << "under no uncertain root: " << line;
                comments.push_back(line);
                continue;
            }
            EXPECT_EQ(line.find("inf"), std::string::npos) << line;
            EXPECT_EQ(line.find("nan"), std::string::npos) << line;
            std::vector<std::string> fields;
            std::istringstream row(line);
            for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
            // Passes over the header and rows such as the dc gain, which are not roots.
            if (fields.size() < 3 || !found.count(fields[2])) continue;
            const qexport::foundroot& z = found[fields[2]].at(next[fields[2]]++);
            EXPECT_EQ(complexd(number(fields[3]), number(fields[4])), z.at) << line;
            if (z.spread <= 5e-6) continue;
            std::string comment;
            ASSERT_TRUE(std::getline(lines, comment)) << "no comment under " << line;
            comments.push_back(comment);
            // The number of digits is the whole part of -log10 of the spread. For the triple pole
            // at -2 the spread is about 0.0163, which gives 1 digit; for the sixfold zero at -1 it
            // is about 0.178, which gives 0.
            const int digits = std::max(0, int(std::floor(-std::log10(z.spread))));
            EXPECT_NE(comment.find(digits == 0   ? std::string(": no significant digit,")
                                   : digits == 1 ? std::string(": about 1 significant digit,")
                                                 : ": about " + std::to_string(digits) + " significant digits,"),
                      std::string::npos)
                << comment;
            char spread[32];
            std::snprintf(spread, sizeof spread, "%.6g", z.spread);
            EXPECT_NE(comment.find(" can move it by " + std::string(spread) + " of its size"), std::string::npos)
                << comment;
        }
        // and the comments are those the table lists, in its order
        std::size_t at = 0;
        std::string all;
        for (const std::string& comment : comments) all += comment + "\n";
        for (const std::string& part : c.comments) {
            // Each search starts behind the previous match, so a part listed six times must occur
            // six times, and a wrong order fails.
            const std::size_t where = all.find(part, at);
            ASSERT_NE(where, std::string::npos) << part << " in\n" << all;
            at = where + part.size();
        }
        if (c.comments.empty()) {
            EXPECT_TRUE(comments.empty()) << all;
        }
    }

    // Coefficients past the doubles (1e200 squared) have no roots, and say so.
    std::string text = polynomials({1}, {1, 1}).text;
    // The replacement has the same seven characters as the original, so the columns of the printed
    // line stay where the reader expects them.
    text.replace(text.rfind("1 d1   "), 7, "1 d1^2 ");
    const outcome o = quelornexport({"--poles", "--set", "n0=1,d0=1,d1=1e200"}, text);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\n# netlist 1, z11: no poles: a coefficient at these values is not a finite number\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find(",pole,"), std::string::npos) << o.out;
}

// Phase from (-180, 180], unwrapped; exact zeros and zero denominators.
TEST(ExportNumbers, PhaseUnwrapsAndZerosAndUndefinedFunctions) {
    // Three poles: the phase runs well past -180 degrees.
    const std::string output = quelorn("r1 1 2 c1 2 0 u1 3 0 2 0 r2 3 4 c2 4 0 u2 5 0 4 0 r3 5 6 c3 6 0\nf 1 0 6 0 p g21 end\n");
    outcome o = quelornexport({"--set", "r1=1,r2=1,r3=1,c1=1,c2=1,c3=1,u1=-1,u2=1", "--sweep", "0.01:100:20"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto rows = csvrows(o.out);
    ASSERT_GT(rows.size(), 50u);
    double last = number(rows[0][6]);
    EXPECT_GT(last, -180.0);
    EXPECT_LE(last, 180.0);
    for (const auto& row : rows) {
        // A step of half a turn or more between neighbouring points would mean that the unwrapping
        // picked the wrong turn.
        EXPECT_LT(std::fabs(number(row[6]) - last), 180.0);
        last = number(row[6]);
    }
    EXPECT_GT(number(rows[0][6]) - last, 250.0);  // from 180 (u1 < 0) down by three poles' 270

    // The plain third-order low-pass: from 0 down to -270 degrees, through -180
    // between two points, where the principal value jumps to +180.
    o = quelornexport({"--set", "r1=1,r2=1,r3=1,c1=1,c2=1,c3=1,u1=1,u2=1", "--sweep", "0.001:100:5"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lowpass = csvrows(o.out);
    // Five decades at 5 points each and the first point make 26. The poles lie at 1 / (2 pi),
    // about 0.159 Hz, so the band begins at about -1 degree and ends near -270.
    ASSERT_EQ(lowpass.size(), 26u);
    EXPECT_NEAR(number(lowpass.front()[6]), 0.0, 2.0);
    EXPECT_LT(number(lowpass.back()[6]), -260.0);
    int crossings = 0;
    for (std::size_t i = 0; i < lowpass.size(); ++i) {
        const double phase = number(lowpass[i][6]);
        const double principal = std::atan2(number(lowpass[i][4]), number(lowpass[i][3])) * 180 / pi;
        // The phase column may differ from the principal value of the real and imaginary columns
        // by whole turns alone. This ties the unwrapped number to the printed response.
        const double turns = (phase - principal) / 360;
        EXPECT_NEAR(turns, std::round(turns), 1e-9) << lowpass[i][2];
        if (i == 0) continue;
        const double before = number(lowpass[i - 1][6]);
        EXPECT_LT(phase, before) << lowpass[i][2];
        EXPECT_GT(phase, before - 90) << lowpass[i][2];
        // The comparison adds 0 or 1. A phase that jumped back up after passing -180 would have to
        // pass it again, so the count must be exactly 1.
        crossings += before > -180 && phase < -180;
    }
    EXPECT_EQ(crossings, 1);

    // two_netlists: netlist 1's z11 is 0/0, netlist 2's z11 is 0/(u2 - 1).
    o = quelornexport({"--set", "u2=3", "--sweep", "1:10:1"}, readtextfile(std::string(GOLDEN_DIR) + "/two_netlists.out"));
    ASSERT_EQ(o.status, 0) << o.err;
    // With u2 = 3, netlist 2 gives 0 / 2 = 0: a magnitude of -inf dB and an empty phase field. The
    // 0/0 of netlist 1 has no rows but a note on standard error, and the status is still 0.
    EXPECT_EQ(o.out, "netlist,function,frequency,real,imag,magnitude_db,phase_deg\n"
                     "2,z11,1,0,0,-inf,\n2,z11,10,0,0,-inf,\n");
    EXPECT_NE(o.err.find("netlist 1, z11 has the denominator 0"), std::string::npos) << o.err;
}

// The reference of a Touchstone file is a resistance: positive and finite, and
// one whose numbers stay in range.
TEST(ExportNumbers, TouchstoneReferenceMustBePositiveAndFinite) {
    const std::string series = "r1 1 2\nf 1 0 2 0\nn %\np s11 p s12 p s21 p s22\nend\n";
    // Puts the digit of the normalization in place of the percent sign: 0 for a reference
    // admittance Y0, 1 for a reference impedance Z0.
    auto under = [&](char n) { return quelorn(std::string(series).replace(series.find('%'), 1, 1, n)); };
    const std::string y0 = under('0'), z0 = under('1');
    struct item {
        const std::string* run;
        const char* set;
        const char* message;  // nullptr: written
    } table[] = {
        {&z0, "r1=10,Z0=0", "the reference Z0=0 must be positive and finite"},
        {&z0, "r1=10,Z0=-50", "the reference Z0=-50 must be positive and finite"},
        {&z0, "r1=10,Z0=1e308", "s21 is not a finite number at 1 Hz (reference Z0=1e+308)"},
        {&y0, "r1=10,Y0=0", "the reference Y0=0 must be positive and finite"},
        {&y0, "r1=10,Y0=-0.02", "the reference Y0=-0.02 must be positive and finite"},
        {&y0, "r1=10,Y0=1e-320", "the reference Y0=1e-320 is too small: its resistance 1/Y0 is not finite"},
        {&z0, "r1=10,Z0=50", nullptr},
        {&y0, "r1=10,Y0=0.02", nullptr},
    };
    // The extreme values are finite and positive themselves but overflow in use: twice 1e308 is
    // past the doubles in the calculation of s21, and 1 / 1e-320 is past them as the resistance of
    // the option line.
    for (const item& c : table) {
        SCOPED_TRACE(c.set);
        const outcome o = quelornexport({"--set", c.set, "--sweep", "1:10:1", "--touchstone"}, *c.run);
        if (!c.message) {
            EXPECT_EQ(o.status, 0) << o.err;
            // For a series resistance of 10 between references of 50, s11 is 10 / 110 and s21 is
            // 100 / 110. Y0 = 0.02 is the same resistance, so both accepted cases must print the
            // same line.
            EXPECT_NE(o.out.find("# HZ S RI R 50\n1 0.09090909090909091 0 0.9090909090909091 0"), std::string::npos) << o.out;
            continue;
        }
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, std::string("quelorn-export: --touchstone: ") + c.message + "\n");
        EXPECT_EQ(o.out, "");
    }
}

TEST(ExportNumbers, Errors) {
    const std::string lowpass = readtextfile(std::string(EXAMPLES_DIR) + "/lowpass.out");
    const std::string admittance = quelorn("r1 1 2 c1 2 0 f 1 0 2 0 p g21 t 16 end\n");
    // Three names that differ in case alone, and one with a byte outside ASCII. An argument with
    // the byte c9 must get no suggestion, as letter case is matched for ASCII letters alone, and
    // the message shows that byte as an escape.
    const std::string cased = quelorn("ra 1 2\nRA 2 0\nrA 2 0\nr\xe9 2 0\nf 1 0 2 0\np g21\nend\n");
    const std::string noise = quelorn(
        "{noise constants k_B = 1.38064852e-23 q = 1.6021766208e-19 T = 300.15}\n"
        "r1 1 2\nr2 2 0\nf 1 0 2 0\np g21\nend\n"
        "{noise R2 thermal i2 = 4*k_B*T/r2 = 1.6576066131119998e-23}\n"
        "r1 0 2\nr2 2 0\nf 2 0 2 0\np z21\nend\n");
    struct item {
        std::vector<std::string> args;
        std::string input, message;
    };
    // Messages are matched as parts of standard error. One that ends in a newline also states that
    // nothing follows it, for example no suggestion of another name, and an empty one marks a
    // command that must succeed.
    const std::vector<item> table = {
        {{"--sweep", "1:10"}, lowpass, "no value given (--set) for U r1 c1 c2 r2"},
        {{"--set", "r1=1k,r2=1k,c1=1n", "--sweep", "1:10"}, lowpass, "no value given (--set) for U c2"},
        {{"--set", "r1=1k5"}, lowpass, "--set r1: '1k5' is not a number: a digit follows its scale suffix k (write 1.5k)"},
        {{"--set", "r1=1k,rl=2"}, lowpass, "--set rl: no selected function holds this symbol\n"},
        // quelorn keeps the case of names: a name that differs in case only is suggested.
        {{"--set", "u=2"}, lowpass, "--set u: no selected function holds this symbol; did you mean U?\n"},
        {{"--set", "r1=1k,C2=1n"}, lowpass, "--set C2: no selected function holds this symbol; did you mean c2?\n"},
        {{"--set", "Ra=1"}, cased, "--set Ra: no selected function holds this symbol; did you mean RA, rA or ra?\n"},
        {{"--set", "R\xc9=1"}, cased, "--set R\\xc9: no selected function holds this symbol\n"},
        {{"--set", "z0=50,r1=1,r2=1,c1=1,c2=1,U=1", "--sweep", "1:10", "--touchstone"}, lowpass,
         "--set z0: no selected function holds this symbol; did you mean Z0?\n"},
        {{"--noise", "--set", "t=300"}, noise,
         "--set t: no function and no noise density holds this symbol; did you mean T?\n"},
        {{"--noise", "--set", "K_b=1,R2=1"}, noise,
         "--set K_b: no function and no noise density holds this symbol; did you mean k_B?\n"},
        {{"--set", "r1=1k,c2=1", "-f", "g21", "-f", "g21"}, lowpass, ""},
        {{"--set", "r1=1k,c2=1", "-f", "g21", "-f", "z11"}, lowpass, "-f z11: no netlist of the run has this function"},
        {{"-f", "s21"}, lowpass, "-f s21: no netlist of the run has this function"},
        {{"--set", "r1=1,r2=1,c1=1,c2=1,U=1", "--sweep", "1:10", "--touchstone"}, lowpass,
         "no netlist holds all of s11, s21, s12 and s22"},
        {{"--touchstone"}, lowpass, "--touchstone wants --sweep"},
        {{"--format", "latex", "--poles"}, lowpass, "one output at a time"},
        {{"--sweep", "1:10", "--poles"}, lowpass, "one output at a time"},
        {{"--standalone"}, lowpass, "--standalone goes with --format latex"},
        {{"--format", "html"}, lowpass, "--format: 'html'"},
        {{"-f", "q99"}, lowpass, "-f: 'q99' is not a function name"},
        {{}, "", "not quelorn output"},
        {{}, "r1 1 0\nf 1 0 1 0\nend\n", "not quelorn output"},
        {{"--set", "r1=1,c1=1", "--sweep", "1:10"}, admittance, "admittance form"},
        {{"--set", "r1=1,c1=1", "--poles"}, admittance, "admittance form"},
        {{"no-such-file"}, "", "cannot read no-such-file"},
    };
    for (const item& c : table) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const outcome o = quelornexport(c.args, c.input);
        if (c.message.empty()) {
            EXPECT_EQ(o.status, 0) << o.err;
            continue;
        }
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // A refused command must leave standard output empty, so that a file it is redirected to
        // does not end up with part of a result.
        EXPECT_EQ(o.out, "");
    }
    // Admittance form is written as printed, with a comment saying so.
    const outcome o = quelornexport({}, admittance);
    // The numeric modes refuse this same input in the table above, as its terms cannot be
    // evaluated there, but the symbolic output still succeeds.
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("admittance form"), std::string::npos);
}

}  // namespace
