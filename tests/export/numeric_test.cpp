// The numbers: --set values, the shortest round-trip text, the sweep grid,
// and sweeps, Touchstone files and poles of seeded random networks against
// the suite's nodal analysis; the errors of the numeric modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <complex>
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
    qexport::substitute(p, {{"a", 10.0}});
    std::vector<std::string> got;
    for (const qexport::termview& t : p.columns[0].terms) {
        std::string text = qexport::shortest(t.coefficient) + (t.computed ? "!" : "");
        for (const auto& [id, power] : t.symbols) text += " " + qexport::symbolname(id) + "^" + std::to_string(power);
        got.push_back(text);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"153! b^1", "-67! b^2"}));
}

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
    EXPECT_EQ(qexport::shortest(0.1), "0.1");
    EXPECT_EQ(qexport::shortest(1e-6), "1e-06");
    EXPECT_EQ(qexport::shortest(-INFINITY), "-inf");
}

TEST(ExportNumbers, SweepGrid) {
    qexport::sweeprange band;
    std::string error;
    ASSERT_TRUE(qexport::parsesweep("10:1meg", band, error));
    std::vector<double> f = qexport::frequencies(band);
    ASSERT_EQ(f.size(), 51u);
    EXPECT_EQ(f.front(), 10.0);
    EXPECT_EQ(f[10], 100.0);
    EXPECT_EQ(f.back(), 1e6);
    ASSERT_TRUE(qexport::parsesweep("1:5:1", band, error));
    EXPECT_EQ(qexport::frequencies(band), (std::vector<double>{1.0, 5.0}));
    ASSERT_TRUE(qexport::parsesweep("2k:2k:3", band, error));
    EXPECT_EQ(qexport::frequencies(band), (std::vector<double>{2000.0}));
    for (const char* bad : {"10", "0:10", "10:1", "1:10:0", "1:10:x", "a:b", "-1:10"})
        EXPECT_FALSE(qexport::parsesweep(bad, band, error)) << bad;
    // A band wider than the doubles, up to the largest: one point a decade, and F2.
    ASSERT_TRUE(qexport::parsesweep("1e-10:1.7976931348623157e308:1", band, error)) << error;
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

mna::network randomnetwork(std::mt19937_64& rng, int normalization) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    mna::network net;
    const int nodes = 3 + pick(2);  // labels 0 .. nodes-1
    // A spanning chain of resistors and reactances keeps the network connected.
    for (int k = 1; k < nodes; ++k) {
        const auto& kind = kinds[pick(3)];
        net.elements.push_back({kind.first, std::string(kind.second) + std::to_string(k), {pick(k), k}, 0.0, ""});
    }
    const int extra = 1 + pick(2);
    for (int k = 0; k < extra; ++k) {
        const auto& kind = kinds[pick(int(kinds.size()))];
        mna::element e{kind.first, std::string(kind.second) + "x" + std::to_string(k), {}, 0.0, ""};
        for (int t = 0; t < mna::terminals(kind.first); ++t) e.labels.push_back(pick(nodes));
        net.elements.push_back(e);
    }
    net.port = {1, 0, nodes - 1, 0};
    net.portline = net.elements.size();
    net.normalization = normalization;
    return net;
}

std::vector<std::string> symbolsof(const mna::network& net) {
    std::vector<std::string> names;
    for (const mna::element& e : net.elements)
        if (e.type != mna::kind::o) names.push_back(e.name);
    const std::string reference = mna::normalizationsymbol(net.normalization);
    if (!reference.empty()) names.push_back(reference);
    return names;
}

struct valued {
    std::string set;  // the --set argument
    std::map<std::string, complexd> values;
};

valued randomvalues(std::mt19937_64& rng, const std::vector<std::string>& names) {
    std::uniform_real_distribution<double> value(0.5, 2.0);
    valued v;
    for (const std::string& name : names) {
        const double x = value(rng);
        v.values[name] = x;
        v.set += (v.set.empty() ? "" : ",") + name + "=" + qexport::shortest(x);
    }
    return v;
}

std::vector<std::vector<std::string>> csvrows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            fields.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The response by nodal analysis, and the scale of its rounding from the
// printed terms.
bool expected(const mna::network& net, const std::string& name, complexd s, const valued& v, complexd& h) {
    const mna::twoportfunction* f = mna::findfunction(name);
    mna::point<complexd> x;
    x.s = s;
    x.symbols = v.values;
    const mna::ratio<complexd> r = mna::evaluate(net, *f, x);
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
        const outcome o = quelornexport({"--set", v.set, "--sweep", "0.1:0.3:4"}, output);
        SCOPED_TRACE(mna::netlisttext(net, {}, 0, true) + "--set " + v.set);
        if (o.status != 0 && o.err.find("no selected function holds") != std::string::npos) continue;
        ASSERT_EQ(o.status, 0) << o.err;
        for (const auto& row : csvrows(o.out)) {
            ASSERT_EQ(row.size(), 7u);
            const complexd s(0.0, 2 * pi * number(row[2]));
            complexd h;
            if (!expected(net, row[1], s, v, h)) continue;
            const complexd got(number(row[3]), number(row[4]));
            EXPECT_LE(std::abs(got - h), 1e-7 * (1 + std::abs(h))) << row[1] << " at " << row[2];
            if (std::abs(h) > 1e-9) {
                EXPECT_NEAR(number(row[5]), 20 * std::log10(std::abs(h)), 1e-6);
                const double phase = std::arg(h) * 180 / pi;
                EXPECT_NEAR(std::remainder(number(row[6]) - phase, 360.0), 0.0, 1e-5);
            }
            ++compared;
        }
    }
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
        if (o.status != 0 && (o.err.find("denominator 0") != std::string::npos ||
                              o.err.find("no selected function holds") != std::string::npos))
            continue;
        ASSERT_EQ(o.status, 0) << o.err;
        std::istringstream in(o.out);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line[0], '!');
        std::getline(in, line);
        const double ref = norm == 0 ? 1.0 / v.values.at("Y0").real() : norm == 1 ? v.values.at("Z0").real() : 1.0;
        EXPECT_EQ(line, "# HZ S RI R " + qexport::shortest(ref));
        int lines = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            double f, re, im;
            fields >> f;
            for (const char* name : {"s11", "s21", "s12", "s22"}) {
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
    std::size_t low = 0;
    while (low < c.size() && c[low] == 0.0) roots.push_back(0.0), ++low;
    c.erase(c.begin(), c.begin() + low);
    const int n = static_cast<int>(c.size()) - 1;
    if (n < 1) return roots;
    std::vector<complexd> z(n);
    for (int k = 0; k < n; ++k) z[k] = std::pow(complexd(0.4, 0.9), k);
    for (int iteration = 0; iteration < 2000; ++iteration)
        for (int k = 0; k < n; ++k) {
            complexd p = c[n], q = 1.0;
            for (int j = n - 1; j >= 0; --j) p = p * z[k] + c[j];
            for (int j = 0; j < n; ++j)
                if (j != k) q *= z[k] - z[j];
            z[k] -= p / (c[n] * q);
        }
    roots.insert(roots.end(), z.begin(), z.end());
    return roots;
}

std::vector<double> coefficients(const output_reader::polynomial& p, const valued& v) {
    std::vector<double> c(p.columns.empty() ? 0 : p.columns.back().power + 1, 0.0);
    for (const output_reader::column& col : p.columns)
        for (const output_reader::term& t : col.terms) {
            double x = t.value;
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
        ASSERT_TRUE(output_reader::readblocks(output, blocks, error));
        const char* names[] = {"g21", "y21", "z11", "s21"};  // table order
        ASSERT_EQ(blocks.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            std::vector<complexd> zeros, poles;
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
                    EXPECT_NEAR(number(row[7]), std::abs(p) / (2 * pi), 1e-12 * (1 + std::abs(p)));
                    EXPECT_NEAR(number(row[8]), std::abs(p) / (-2 * p.real()), 1e-9 * std::abs(number(row[8])));
                }
                if (row[2] == "pole" && p.imag() == 0.0) {
                    EXPECT_EQ(row[7] + row[8], "");
                }
            }
            const std::vector<double> den = coefficients(blocks[k].denominator, v);
            bool zeroden = true;
            for (double c : den) zeroden = zeroden && c == 0.0;
            EXPECT_EQ(infinite, zeroden) << names[k];
            if (zeroden) continue;
            EXPECT_EQ(dc, den[0] != 0.0) << names[k];
            for (auto [found, polynomial] : {std::make_pair(&zeros, &blocks[k].numerator),
                                            std::make_pair(&poles, &blocks[k].denominator)}) {
                std::vector<complexd> want = durandkerner(coefficients(*polynomial, v));
                ASSERT_EQ(found->size(), want.size()) << names[k];
                for (complexd w : want) {
                    double best = INFINITY;
                    for (complexd f : *found) best = std::min(best, std::abs(f - w));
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
    EXPECT_TRUE(qexport::roots({0, 0}).empty());
    EXPECT_EQ(qexport::roots({0, 0, 3}).size(), 2u);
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
        EXPECT_LT(std::fabs(number(row[6]) - last), 180.0);
        last = number(row[6]);
    }
    EXPECT_GT(number(rows[0][6]) - last, 250.0);  // from 180 (u1 < 0) down by three poles' 270

    // The plain third-order low-pass: from 0 down to -270 degrees, through -180
    // between two points, where the principal value jumps to +180.
    o = quelornexport({"--set", "r1=1,r2=1,r3=1,c1=1,c2=1,c3=1,u1=1,u2=1", "--sweep", "0.001:100:5"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lowpass = csvrows(o.out);
    ASSERT_EQ(lowpass.size(), 26u);
    EXPECT_NEAR(number(lowpass.front()[6]), 0.0, 2.0);
    EXPECT_LT(number(lowpass.back()[6]), -260.0);
    int crossings = 0;
    for (std::size_t i = 0; i < lowpass.size(); ++i) {
        const double phase = number(lowpass[i][6]);
        const double principal = std::atan2(number(lowpass[i][4]), number(lowpass[i][3])) * 180 / pi;
        const double turns = (phase - principal) / 360;
        EXPECT_NEAR(turns, std::round(turns), 1e-9) << lowpass[i][2];
        if (i == 0) continue;
        const double before = number(lowpass[i - 1][6]);
        EXPECT_LT(phase, before) << lowpass[i][2];
        EXPECT_GT(phase, before - 90) << lowpass[i][2];
        crossings += before > -180 && phase < -180;
    }
    EXPECT_EQ(crossings, 1);

    // two_netlists: netlist 1's z11 is 0/0, netlist 2's z11 is 0/(u2 - 1).
    o = quelornexport({"--set", "u2=3", "--sweep", "1:10:1"}, readtextfile(std::string(GOLDEN_DIR) + "/two_netlists.out"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "netlist,function,frequency,real,imag,magnitude_db,phase_deg\n"
                     "2,z11,1,0,0,-inf,\n2,z11,10,0,0,-inf,\n");
    EXPECT_NE(o.err.find("netlist 1, z11 has the denominator 0"), std::string::npos) << o.err;
}

// The reference of a Touchstone file is a resistance: positive and finite, and
// one whose numbers stay in range.
TEST(ExportNumbers, TouchstoneReferenceMustBePositiveAndFinite) {
    const std::string series = "r1 1 2\nf 1 0 2 0\nn %\np s11 p s12 p s21 p s22\nend\n";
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
    for (const item& c : table) {
        SCOPED_TRACE(c.set);
        const outcome o = quelornexport({"--set", c.set, "--sweep", "1:10:1", "--touchstone"}, *c.run);
        if (!c.message) {
            EXPECT_EQ(o.status, 0) << o.err;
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
        EXPECT_EQ(o.out, "");
    }
    // Admittance form is written as printed, with a comment saying so.
    const outcome o = quelornexport({}, admittance);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("admittance form"), std::string::npos);
}

}  // namespace
