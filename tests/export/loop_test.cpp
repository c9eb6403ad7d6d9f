// --loop: the return ratio, asymptotic gain and direct transmission against
// nodal analysis of seeded random networks, the identity that puts them back
// together (exactly, in SymPy, and at every frequency), the margins against a
// dense sweep, the plot's marks, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "mna.h"
#include "numerics/loop.h"
#include "pictures/loopplot.h"
#include "plot/picturecheck.h"
#include "process.h"
#include "reading/reader.h"
#include "reading/values.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace {

using complexd = std::complex<double>;
const double pi = 3.14159265358979323846;

std::vector<std::vector<std::string>> csvrows(const std::string& text, std::string* header = nullptr) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    if (header) *header = line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The elements whose value enters the nodal equations in one place, linearly:
// the determinant is affine in each, so its ratio at the value and at 0 is the
// return difference 1 + T (Bode), with no term of quelorn's in it.
const std::vector<std::pair<mna::kind, const char*>> loopkinds = {
    {mna::kind::gm, "gm"}, {mna::kind::u, "u"}, {mna::kind::b, "b"}, {mna::kind::rm, "rm"},
    {mna::kind::g, "g"},   {mna::kind::c, "c"}};

const std::vector<std::pair<mna::kind, const char*>> otherkinds = {
    {mna::kind::r, "r"}, {mna::kind::l, "l"}, {mna::kind::c, "c"}, {mna::kind::g, "g"}, {mna::kind::gm, "gm"},
    {mna::kind::u, "u"}, {mna::kind::b, "b"}, {mna::kind::rm, "rm"}, {mna::kind::gy, "gy"}};

// A connected network of 3 or 4 nodes with a chain of passive elements, a
// few more of any kind, and the element of the loop, named xl, of loopkind.
mna::network loopnetwork(std::mt19937_64& rng, std::size_t loopkind) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    mna::network net;
    const int nodes = 3 + pick(2);
    for (int k = 1; k < nodes; ++k) {
        const auto& kind = otherkinds[pick(4)];
        net.elements.push_back({kind.first, std::string(kind.second) + std::to_string(k), {pick(k), k}, 0.0, ""});
    }
    for (int k = 0, extra = 1 + pick(2); k < extra; ++k) {
        const auto& kind = otherkinds[pick(int(otherkinds.size()))];
        mna::element e{kind.first, std::string(kind.second) + "e" + std::to_string(k), {}, 0.0, ""};
        for (int t = 0; t < mna::terminals(kind.first); ++t) e.labels.push_back(pick(nodes));
        net.elements.push_back(e);
    }
    const auto& kind = loopkinds[loopkind];
    mna::element x{kind.first, std::string(kind.second) + "xl", {}, 0.0, ""};
    for (int t = 0; t < mna::terminals(kind.first); ++t) x.labels.push_back(pick(nodes));
    net.elements.push_back(x);
    net.port = {1, 0, nodes - 1, 0};
    net.portline = net.elements.size();
    return net;
}

struct valued {
    std::string set;
    std::map<std::string, complexd> values;
};

// A value for every element; --set gets those that quelorn's output holds.
valued randomvalues(std::mt19937_64& rng, const mna::network& net, const std::string& output) {
    std::uniform_real_distribution<double> value(0.5, 2.0);
    qexport::run r;
    std::string error;
    EXPECT_TRUE(qexport::readrun(output, r, error)) << error;
    const std::set<std::string> held = qexport::symbolnames(r);
    valued v;
    for (const mna::element& e : net.elements) {
        const double x = value(rng);
        v.values[e.name] = x;
        if (held.count(e.name)) v.set += (v.set.empty() ? "" : ",") + e.name + "=" + qexport::shortest(x);
    }
    return v;
}

// The function's num and den by nodal analysis with x at a value.
mna::ratio<complexd> nodal(const mna::network& net, const std::string& function, complexd s, valued v,
                           const std::string& x, double at) {
    mna::point<complexd> p;
    p.s = s;
    p.symbols = v.values;
    p.symbols[x] = at;
    return mna::evaluate(net, *mna::findfunction(function), p);
}

struct loopreference {
    complexd h, t, ainf, h0;
};

// T from the determinants with x and with x removed (0); H0 with x removed;
// Ainf as x goes to infinity, from H at two large values, extrapolated in 1/x.
bool reference(const mna::network& net, const std::string& function, complexd s, const valued& v, const std::string& x,
               loopreference& r) {
    const double x0 = v.values.at(x).real(), big = 1e6 * x0;
    const auto at = nodal(net, function, s, v, x, x0), removed = nodal(net, function, s, v, x, 0.0);
    const auto far = nodal(net, function, s, v, x, big), farther = nodal(net, function, s, v, x, 2 * big);
    for (const auto& q : {at, removed, far, farther})
        if (std::abs(q.den) < 1e-6 * (1 + std::abs(q.num))) return false;
    r.h = at.num / at.den;
    r.t = at.den / removed.den - 1.0;
    r.h0 = removed.num / removed.den;
    r.ainf = 2.0 * (farther.num / farther.den) - far.num / far.den;
    return std::abs(r.t) > 1e-6;
}

bool close(complexd got, complexd want, double tolerance) {
    return std::abs(got - want) <= tolerance * (1 + std::abs(want));
}

TEST(ExportLoop, ReturnRatioAsymptoticGainAndDirectTransmissionAgreeWithNodalAnalysis) {
    std::mt19937_64 rng(3101);
    std::map<std::string, int> compared;
    for (int trial = 0; trial < 360; ++trial) {
        const std::size_t kind = static_cast<std::size_t>(trial) % loopkinds.size();
        const mna::network net = loopnetwork(rng, kind);
        const std::string x = net.elements.back().name;
        const std::string output = quelorn(mna::netlisttext(net, {"g21", "y11", "z21", "h21"}, 0, true));
        const valued v = randomvalues(rng, net, output);
        if (v.set.empty()) continue;  // every function 0 or constant
        const outcome o = quelornexport({"--loop", x, "--set", v.set, "--sweep", "0.05:0.5:3"}, output);
        SCOPED_TRACE(mna::netlisttext(net, {}, 0, true) + "--loop " + x + " --set " + v.set + "\n" + o.err);
        if (o.status != 0) {
            // No loop through x: it is in no function, in no denominator, or in every term of one.
            EXPECT_TRUE(o.err.find("no loop through") != std::string::npos ||
                        o.err.find("no selected function holds") != std::string::npos);
            continue;
        }
        std::string header;
        for (const auto& row : csvrows(o.out, &header)) {
            ASSERT_EQ(row.size(), 9u);
            const complexd s(0.0, 2 * pi * number(row[2]));
            loopreference want;
            if (!reference(net, row[1], s, v, x, want)) continue;
            const complexd t(number(row[3]), number(row[4])), ainf(number(row[5]), number(row[6])),
                h0(number(row[7]), number(row[8]));
            EXPECT_TRUE(close(t, want.t, 1e-7)) << row[1] << " at " << row[2] << ": T " << t << " vs " << want.t;
            EXPECT_TRUE(close(h0, want.h0, 1e-7)) << row[1] << ": H0 " << h0 << " vs " << want.h0;
            EXPECT_TRUE(close(ainf, want.ainf, 1e-5)) << row[1] << ": Ainf " << ainf << " vs " << want.ainf;
            // Bode's and Blackman's form gives back the function itself.
            EXPECT_TRUE(close((ainf * t + h0) / (1.0 + t), want.h, 1e-7)) << row[1] << " at " << row[2];
            ++compared[loopkinds[kind].second];
        }
        EXPECT_EQ(header, "netlist,function,frequency,t_real,t_imag,ainf_real,ainf_imag,h0_real,h0_imag");
    }
    for (const auto& kind : loopkinds) EXPECT_GT(compared[kind.second], 40) << kind.second;
}

// ---------------------------------------------------------------------------
// A two-stage op amp as a unity-gain follower: transconductances gm1 (input
// stage, driven by v(in) - v(out)) and gm2 (the inverting second stage), the
// Miller capacitor cc across the second stage.

const char* const twostage =
    "{two-stage op amp as a follower}\n"
    "gm1 0 2 3 1\nr1 2 0\nc1 2 0\ncc 2 3\ngm2 3 0 2 0\nr2 3 0\nc2 3 0\n"
    "f 1 0 3 0\np g21 p g22\nend\n";

const std::string twostagevalues = "gm1=1m,r1=100k,c1=1p,cc=3p,gm2=5m,r2=50k,c2=10p";

// Every format names the three functions; SymPy's read back and put together
// is the function itself, exactly.
TEST(ExportLoop, FormulasInEveryFormatAndTheIdentityExactly) {
    const std::string output = quelorn(twostage);
    const std::vector<std::pair<std::string, std::vector<std::string>>> formats = {
        {"text", {"T_g21 = (", "Ainf_g21 = (", "H0_g21 = (", "T_g22 = ("}},
        {"latex", {"T_{g_{21}} = \\frac", "A_{\\infty,g_{21}} = \\frac", "H_{0,g_{21}} = \\frac"}},
        {"sympy", {"'T_g21': sympy.Mul", "'Ainf_g21': ", "'H0_g21': "}},
        {"octave", {"T_g21_num = [", "Ainf_g21_den = [", "H0_g21_num = ["}},
        {"json", {"\"name\": \"T_g21\"", "\"name\": \"Ainf_g21\"", "\"name\": \"H0_g21\""}},
        {"arrays", {"\"name\": \"T_g21\"", "\"name\": \"H0_g21\""}},
    };
    for (const auto& [format, pieces] : formats) {
        const outcome o = quelornexport({"--loop", "gm1", "--format", format}, output);
        ASSERT_EQ(o.status, 0) << format << ": " << o.err;
        for (const std::string& piece : pieces) EXPECT_NE(o.out.find(piece), std::string::npos) << format << ": " << piece;
    }
    // In JSON every term of T's numerator holds gm1 and no term of Ainf or H0 does.
    const auto doc = nlohmann::json::parse(quelornexport({"--loop", "gm1", "--format", "json"}, output).out);
    for (const auto& f : doc["netlists"][0]["functions"])
        for (const char* part : {"numerator", "denominator"})
            for (const auto& c : f[part])
                for (const auto& t : c["terms"]) {
                    const bool holds = t["symbols"].contains("gm1");
                    const bool want = f["name"].get<std::string>().rfind("T_", 0) == 0 && std::string(part) == "numerator";
                    EXPECT_EQ(holds, want) << f["name"] << " " << part;
                }
    if (!havesympy()) GTEST_SKIP() << "no SymPy: the exact identity is not checked";
    const std::string script = quelornexport({"--format", "sympy"}, output).out + "plain = netlists\n" +
                               quelornexport({"--loop", "gm1", "--format", "sympy"}, output).out +
                               "for name in ('g21', 'g22'):\n"
                               "    T, A, H0 = (netlists[0][k + name] for k in ('T_', 'Ainf_', 'H0_'))\n"
                               "    assert sympy.simplify(A*T/(1+T) + H0/(1+T) - plain[0][name]) == 0, name\n"
                               "print('same')\n";
    const outcome checked = runprogram(python, {"-c", script}, "");
    EXPECT_EQ(checked.out, "same\n") << checked.err;
}

TEST(ExportLoop, SetValuesGoInAfterTheSplit) {
    const std::string output = quelorn(twostage);
    const outcome o = quelornexport({"--loop", "gm1", "--set", "gm1=2m,r1=100k", "-f", "g21"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("# set gm1 = 0.002\n"), std::string::npos);
    EXPECT_NE(o.out.find("T_g21 = (200*gm2*r2 - 200*cc*r2*s)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Ainf_g21 = (1e+05*gm2*r2 - 1e+05*cc*r2*s)"), std::string::npos) << o.out;
}

// ---------------------------------------------------------------------------
// Margins.

// T = K / (1 + j f/fp)^3: |T| = 1 where (1 + (f/fp)^2)^(3/2) = K, the phase
// -180 at f = sqrt(3) fp where |T| = K/8.
TEST(ExportLoop, MarginsOfAThreePoleLoop) {
    const double fp = 1e3, k = 100.0;
    std::vector<double> f;
    std::vector<complexd> t;
    for (int i = 0; i <= 120; ++i) {
        f.push_back(10.0 * std::pow(10.0, i / 40.0));
        t.push_back(k / std::pow(complexd(1.0, f.back() / fp), 3));
    }
    const qexport::margins m = qexport::loopmargins(f, t);
    const double fc = fp * std::sqrt(std::pow(k, 2.0 / 3.0) - 1);
    EXPECT_NEAR(m.crossoverhz / fc, 1.0, 2e-3);
    EXPECT_NEAR(m.phasemargindeg, 180.0 - 3 * std::atan(fc / fp) * 180 / pi, 0.2);
    EXPECT_NEAR(m.phasecrossoverhz / (std::sqrt(3.0) * fp), 1.0, 2e-3);
    EXPECT_NEAR(m.gainmargindb, 20 * std::log10(8 / k), 0.02);

    // Never |T| = 1, never -180 degrees: both missing.
    std::vector<complexd> small;
    for (double hz : f) small.push_back(0.5 / complexd(1.0, hz / fp));
    const qexport::margins none = qexport::loopmargins(f, small);
    EXPECT_TRUE(std::isnan(none.crossoverhz) && std::isnan(none.phasemargindeg));
    EXPECT_TRUE(std::isnan(none.phasecrossoverhz) && std::isnan(none.gainmargindb));

    // On a sweep point exactly, and past points where T is 0 or not finite.
    const qexport::margins exact = qexport::loopmargins({1, 2, 3, 4}, {0.0, complexd(NAN, 0), complexd(0, -1), -0.5});
    EXPECT_EQ(exact.crossoverhz, 3.0);
    EXPECT_EQ(exact.phasemargindeg, 90.0);
    EXPECT_NEAR(exact.phasecrossoverhz, 4.0, 1e-12);
    EXPECT_NEAR(exact.gainmargindb, 20 * std::log10(2.0), 1e-12);
}

// |T| and its phase from nodal analysis on a fine grid, each crossing found
// to rounding by bisection in log frequency.
struct densemargins {
    double crossover = NAN, pm = NAN, phasecrossover = NAN, gm = NAN;
};

densemargins densesweep(const mna::network& net, const valued& v, double f1, double f2) {
    auto t = [&](double hz) {
        const complexd s(0.0, 2 * pi * hz);
        return nodal(net, "g21", s, v, "gm1", v.values.at("gm1").real()).den /
                   nodal(net, "g21", s, v, "gm1", 0.0).den - 1.0;
    };
    // The phase unwrapped along the fine grid, from its principal value at f1.
    double phase = std::arg(t(f1)) * 180 / pi, last = f1;
    if (phase <= -180.0) phase = 180.0;
    auto unwrapped = [&](double hz) {
        double p = std::arg(t(hz)) * 180 / pi;
        return p + 360.0 * std::round((phase - p) / 360.0);
    };
    auto bisect = [&](double a, double b, auto&& above) {
        for (int k = 0; k < 100; ++k) {
            const double m = std::sqrt(a * b);
            (above(m) == above(a) ? a : b) = m;
        }
        return std::sqrt(a * b);
    };
    // The principal phase at g moved by whole turns next to the phase reached.
    auto near = [&](double g) {
        const double p = std::arg(t(g)) * 180 / pi;
        return p + 360.0 * std::round((phase - p) / 360.0);
    };
    densemargins d;
    const int steps = 40000;
    for (int i = 1; i <= steps; ++i) {
        const double hz = f1 * std::pow(f2 / f1, double(i) / steps);
        const double p = unwrapped(hz);
        if (std::isnan(d.crossover) && (std::abs(t(last)) > 1) != (std::abs(t(hz)) > 1)) {
            d.crossover = bisect(last, hz, [&](double g) { return std::abs(t(g)) > 1; });
            d.pm = 180 + near(d.crossover);
        }
        if (std::isnan(d.phasecrossover) && (phase > -180) != (p > -180)) {
            d.phasecrossover = bisect(last, hz, [&](double g) { return near(g) > -180; });
            d.gm = -20 * std::log10(std::abs(t(d.phasecrossover)));
        }
        phase = p, last = hz;
    }
    return d;
}

mna::network twostagenetwork() {
    mna::network net;
    using mna::kind;
    net.elements = {{kind::gm, "gm1", {0, 2, 3, 1}, 0.0, ""}, {kind::g, "g1", {2, 0}, 0.0, ""},
                    {kind::c, "c1", {2, 0}, 0.0, ""},         {kind::c, "cc", {2, 3}, 0.0, ""},
                    {kind::gm, "gm2", {3, 0, 2, 0}, 0.0, ""}, {kind::g, "g2", {3, 0}, 0.0, ""},
                    {kind::c, "c2", {3, 0}, 0.0, ""}};
    net.port = {1, 0, 3, 0};
    net.portline = net.elements.size();
    return net;
}

// The margins of a coarse sweep are within what interpolation between its
// points can miss of those of a dense one, and a fine sweep's within rounding;
// a margin the band does not reach is an empty field.
TEST(ExportLoop, MarginsAgreeWithADenseSweep) {
    const mna::network net = twostagenetwork();
    const std::string output = quelorn(mna::netlisttext(net, {"g21"}, 0, true));
    struct bandcase {
        const char* set;
        const char* band;
        bool crossover, phasecrossover;
    };
    const std::vector<bandcase> cases = {
        {"gm1=1e-3,g1=1e-5,c1=1e-12,cc=3e-12,gm2=5e-3,g2=2e-5,c2=1e-11", "1e3:1e9", true, true},
        {"gm1=1e-3,g1=1e-5,c1=1e-12,cc=1e-11,gm2=2e-2,g2=2e-5,c2=1e-11", "1e3:1e9", true, true},
        {"gm1=1e-3,g1=1e-5,c1=1e-12,cc=3e-12,gm2=5e-3,g2=2e-5,c2=1e-11", "1e3:1e7", false, false},
        {"gm1=1e-9,g1=1e-5,c1=1e-12,cc=3e-12,gm2=5e-3,g2=2e-5,c2=1e-11", "1e3:1e9", false, true},
    };
    for (const bandcase& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " over " + c.band);
        valued v;
        v.set = c.set;
        std::string error;
        qexport::valuemap values;
        ASSERT_TRUE(qexport::parseassignments(c.set, values, error));
        for (const auto& [name, value] : values) v.values[name] = value;
        const std::size_t colon = std::string(c.band).find(':');
        const densemargins want = densesweep(net, v, number(std::string(c.band).substr(0, colon)),
                                             number(std::string(c.band).substr(colon + 1)));
        ASSERT_EQ(!std::isnan(want.crossover), c.crossover);
        ASSERT_EQ(!std::isnan(want.phasecrossover), c.phasecrossover);
        for (const auto& [perdecade, tolerance] : std::vector<std::pair<const char*, double>>{{"10", 1e-2}, {"2000", 1e-6}}) {
            const outcome o =
                quelornexport({"--loop", "gm1", "--set", c.set, "--sweep", std::string(c.band) + ":" + perdecade, "--margins"},
                              output);
            ASSERT_EQ(o.status, 0) << o.err;
            std::string header;
            const auto rows = csvrows(o.out, &header);
            EXPECT_EQ(header, "netlist,function,crossover_hz,phase_margin_deg,gain_margin_db");
            ASSERT_EQ(rows.size(), 1u);
            ASSERT_EQ(rows[0].size(), 5u);
            EXPECT_EQ(rows[0][0] + "," + rows[0][1], "1,g21");
            EXPECT_EQ(rows[0][2].empty(), !c.crossover);
            EXPECT_EQ(rows[0][3].empty(), !c.crossover);
            EXPECT_EQ(rows[0][4].empty(), !c.phasecrossover);
            if (c.crossover) {
                EXPECT_NEAR(number(rows[0][2]) / want.crossover, 1.0, tolerance) << perdecade;
                EXPECT_NEAR(number(rows[0][3]), want.pm, 100 * tolerance) << perdecade;
            }
            if (c.phasecrossover) {
                EXPECT_NEAR(number(rows[0][4]), want.gm, 10 * tolerance) << perdecade;
            }
        }
    }
}

// The README's example, as it stands there.
TEST(ExportLoop, MarginsOfTheExampleOpAmp) {
    const outcome o = quelornexport({"--loop", "gm1", "--set", twostagevalues, "--sweep", "1k:1g:50", "--margins"},
                                    readtextfile(std::string(EXAMPLES_DIR) + "/twostage.out"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "netlist,function,crossover_hz,phase_margin_deg,gain_margin_db\n"
                     "1,g21,42339636.19469359,43.98291705319588,14.100154571559534\n");
}

// The plot's script marks each margin where it is, in the curve's colour; gnuplot draws it.
TEST(ExportLoop, PlotMarksTheMargins) {
    qexport::run r;
    std::string error;
    ASSERT_TRUE(qexport::readrun(quelorn(twostage), r, error)) << error;
    qexport::looprun loops;
    ASSERT_TRUE(qexport::splitloops(r, "gm1", loops, error)) << error;
    qexport::valuemap values;
    ASSERT_TRUE(qexport::parseassignments(twostagevalues, values, error));
    std::vector<double> grid;
    for (int i = 0; i <= 300; ++i) grid.push_back(1e3 * std::pow(10.0, i / 50.0));
    std::ostringstream notes;
    const std::string script = qexport::loopplotscript(loops, values, grid, notes);
    EXPECT_EQ(notes.str(), "");
    std::vector<std::complex<double>> t;
    for (const qexport::loopvalue& v : qexport::loopresponse(loops[0].functions[0], values, grid)) t.push_back(v.t);
    const qexport::margins m = qexport::loopmargins(grid, t);
    char pm[32], gm[32];
    std::snprintf(pm, sizeof pm, "'PM %.1f deg' at ", m.phasemargindeg);
    std::snprintf(gm, sizeof gm, "'GM %.1f dB' at ", m.gainmargindb);
    EXPECT_NE(script.find(pm), std::string::npos) << script.substr(script.find("set arrow"));
    EXPECT_NE(script.find(gm), std::string::npos);
    EXPECT_NE(script.find("set arrow from graph 0, first 0 to graph 1, first 0"), std::string::npos);
    EXPECT_NE(script.find("set arrow from graph 0, first -180 to graph 1, first -180"), std::string::npos);
    EXPECT_NE(script.find("'T_g21'"), std::string::npos);
    EXPECT_NE(script.find("'T_g22'"), std::string::npos);
    NEED_GNUPLOT();
    const std::string file = testing::TempDir() + "quelorn_loop_plot.svg";
    std::remove(file.c_str());
    const outcome o = quelornexport({"--loop", "gm1", "--set", twostagevalues, "--sweep", "1k:1g", "--plot", file},
                                    quelorn(twostage));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    expectsvg(file);
}

// ---------------------------------------------------------------------------
// Refusals: one line on standard error, status 1, nothing on standard output.

TEST(ExportLoop, RefusalsInOneLine) {
    const std::string follower = quelorn(twostage);
    const std::string buffered = quelorn("r1 1 2\nr2 2 0\nU 3 0 2 0\nf 1 0 3 0\np g21\nend\n");
    const std::string squared = quelorn("r1 1 2\nc1 2 0\nr2 2 3\nc1 3 0\nf 1 0 3 0\np g21\nend\n");
    const std::string series = quelorn("r1 1 2\nf 1 0 2 0\np y11\nend\n");
    struct refusal {
        std::vector<std::string> args;
        const std::string& input;
        std::string message;
    };
    const std::vector<refusal> cases = {
        {{"--loop", "gm3"}, follower, "--loop gm3: no selected function holds this symbol"},
        {{"--loop", "GM1"}, follower, "--loop GM1: no selected function holds this symbol; did you mean gm1?"},
        {{"--loop", "U"}, buffered, "--loop U: netlist 1, g21: no loop through U: no term of its denominator holds it"},
        {{"--loop", "r1"}, series, "--loop r1: netlist 1, y11: no loop through r1: every term of its denominator holds it (D0 = 0)"},
        {{"--loop", "c1"}, squared, "--loop c1: netlist 1, g21: a term holds c1^2, and N and D are affine only in a symbol that no term holds twice"},
        {{"--loop", "gm1", "--sweep", "1:10", "--set", "gm1=1m"}, follower, "--sweep: no value given (--set) for"},
        {{"--loop", "gm1", "--sweep", "1:10", "--margins"}, follower, "--margins: no value given (--set) for"},
        {{"--margins", "--sweep", "1:10"}, follower, "--margins goes with --loop SYMBOL"},
        {{"--loop", "gm1", "--margins"}, follower, "--margins wants --sweep F1:F2[:N] for its frequencies"},
        {{"--loop", "gm1", "--plot", "x.svg"}, follower, "--plot wants --sweep F1:F2[:N] for its frequencies"},
        {{"--loop", "gm1", "--sweep", "1:10", "--margins", "--plot", "x.svg"}, follower, "one output at a time: --margins or --plot"},
        {{"--loop", "gm1", "--sweep", "1:10", "--format", "json"}, follower, "one output at a time: --format or --sweep"},
        {{"--loop", "gm1", "--poles"}, follower, "--poles does not go with --loop"},
        {{"--loop", "gm1", "--noise"}, follower, "--noise does not go with --loop"},
        {{"--loop", "gm1", "--loop", "gm2"}, follower, "--loop is given twice"},
        {{"--loop="}, follower, "--loop wants a symbol's name"},
        {{"--loop"}, follower, "--loop wants a value"},
    };
    for (const refusal& c : cases) {
        const outcome o = quelornexport(c.args, c.input);
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(o.status, 1) << line;
        EXPECT_EQ(o.out, "") << line;
        EXPECT_EQ(o.err.rfind("quelorn-export: " + c.message, 0), 0u) << line << "\n" << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << line << "\n" << o.err;
    }
}

// A function without a loop through the symbol is noted and passed over
// where another has one: in the formulas as a comment, in the numbers on
// standard error.
TEST(ExportLoop, FunctionsWithoutALoopArePassedOver) {
    // Netlist 2 has no gm1 at all.
    const std::string output = quelorn(std::string(twostage) + "r1 1 2\nr2 2 0\nf 1 0 2 0\np g21\nend\n");
    const outcome text = quelornexport({"--loop", "gm1"}, output);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("T_g21_1 = ("), std::string::npos);
    EXPECT_NE(text.out.find("# g21 is missing: no loop through gm1: no term of its denominator holds it\n"),
              std::string::npos)
        << text.out;
    const outcome numbers =
        quelornexport({"--loop", "gm1", "--set", twostagevalues, "--sweep", "1k:1meg:1"}, output);
    ASSERT_EQ(numbers.status, 0) << numbers.err;
    EXPECT_EQ(numbers.err, "quelorn-export: netlist 2, g21: no loop through gm1: no term of its denominator holds it: "
                           "no rows\n");
    EXPECT_EQ(csvrows(numbers.out).size(), 8u);  // g21 and g22 of netlist 1 at 4 frequencies
}

}  // namespace
