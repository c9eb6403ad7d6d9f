// The plots and the approximation through the programs themselves: quelorn on
// a netlist, then quelorn-export with --plot, --pz and --approx.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <dirent.h>
#include <nlohmann/json.hpp>
#include <regex>

#include "output_reader.h"
#include "picturecheck.h"
#include "process.h"

namespace {

using complex = std::complex<double>;
using json = nlohmann::json;
const double pi = 3.14159265358979323846;

// Removes a picture left by an earlier run, so that a file found afterwards was written by the
// test itself. The folder usually exists already, hence the ignored result of mkdir; its parent
// folder must exist, as mkdir makes one level.
std::string picture(const std::string& name) {
    mkdir(PLOT_OUTPUT_DIR, 0755);
    std::string path = std::string(PLOT_OUTPUT_DIR) + "/" + name;
    std::remove(path.c_str());
    return path;
}

// An RC low-pass: g21 = 1 / (1 + s r1 c1), corner at 1/(2 pi r1 c1).
const char* const rclowpass = "r1 1 2\nc1 2 0\nf 1 0 2 0\np g21\nend\n";

// Both ports on one pair: a real pole (z11), a flat function (A), a zero
// function (g22) and one with the denominator 0 (y11).
const char* const awkward = "r1 1 0\nc1 1 0\nf 1 0 1 0\np z11\np A\np g22\np y11\nend\n";

// Counts newline characters, so a last line without its newline does not count: "a\nb" gives 1.
// The tests that want exactly one line of error text thus also require it to be terminated.
int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(PlotCommand, BodePlotInEveryFormatAndNoCsv) {
    NEED_GNUPLOT();
    // Both netlists define g21, so the legend has to tell the curves apart by the netlist number;
    // the texts searched for in the SVG rest on this doubling.
    const std::string output = quelorn(std::string(rclowpass) + rclowpass);  // two netlists
    for (const char* ext : {"svg", "png", "pdf"}) {
        const std::string file = picture(std::string("rc.") + ext);
        outcome o = quelornexport({"--set", "r1=1k,c1=100n", "--sweep", "10:1meg", "--plot", file}, output);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "");  // the CSV is not printed
        if (std::string(ext) == "svg") {
            expectsvg(file);
            const std::string svg = readfile(file);
            for (const char* text : {"g21 (netlist 1)", "g21 (netlist 2)", "magnitude (dB)", "phase (degrees)", "frequency (Hz)"})
                EXPECT_NE(svg.find(text), std::string::npos) << text;
        } else if (std::string(ext) == "png") {
            expectpng(file);
        } else {
            expectpdf(file);
        }
    }
}

TEST(PlotCommand, AwkwardFunctionsDrawWithNotes) {
    NEED_GNUPLOT();
    const std::string output = quelorn(awkward);
    const std::string bode = picture("awkward-bode.svg"), pz = picture("awkward-pz.svg");
    // From 1 Hz to 1 THz the real pole takes z11 far down, A stays flat at 0 dB.
    outcome o = quelornexport({"--set", "r1=1k,c1=1u", "--sweep", "1:1t:5", "--plot", bode}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    // A function that cannot be drawn gives a note on standard error while the status stays 0,
    // because the remaining curves are still plotted.
    EXPECT_NE(o.err.find("netlist 1, y11 has the denominator 0: not drawn"), std::string::npos) << o.err;
    expectsvg(bode);
    const std::string svg = readfile(bode);
    // The angle brackets tie the match to a whole text element of the SVG, so a name inside a
    // longer text does not count as a legend entry.
    EXPECT_NE(svg.find(">z11<"), std::string::npos);
    EXPECT_EQ(svg.find(">y11<"), std::string::npos);
    // The map needs element values but no sweep, since poles and zeros do not depend on a
    // frequency range.
    o = quelornexport({"--set", "r1=1k,c1=1u", "--pz", pz}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    expectsvg(pz);
    EXPECT_NE(readfile(pz).find("A: no finite poles or zeros"), std::string::npos);
}

TEST(PlotCommand, PoleZeroMapOfTheLowPass) {
    NEED_GNUPLOT();
    const std::string file = picture("sallenkey-pz.png");
    // The list must name each symbol in the functions of lowpass.net: a symbol without a value is
    // refused, as the Refusals test shows for r1 and c1.
    outcome o = quelornexport({"--set", "r1=1k,r2=1k,c1=10n,c2=10n,U=2", "--pz", file},
                              quelorn(readtextfile(EXAMPLES_DIR "/lowpass.net")));
    ASSERT_EQ(o.status, 0) << o.err;
    expectpng(file);
}

// Each refusal: exit status 1, one line on standard error, no file written.
TEST(PlotCommand, Refusals) {
    const std::string output = quelorn(rclowpass);
    const std::string file = picture("refused.svg");
    const std::vector<std::string> set = {"--set", "r1=1k,c1=100n"};
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--plot", file}, "--plot wants --sweep"},
        {{"--sweep", "10:1k", "--plot", file + ".gif"}, "the extension must be .svg, .png or .pdf"},
        {{"--pz", picture("refused")}, "the extension must be .svg, .png or .pdf"},
        {{"--sweep", "10:1k", "--plot", file}, "--plot: no value given (--set) for r1 c1"},
        {{"--pz", file}, "--pz: no value given (--set) for r1 c1"},
        {{"--sweep", "10:1k", "--pz", file}, "one output at a time"},
        {{"--sweep", "10:1k", "--plot", file, "--touchstone"}, "one output at a time"},
        {{"--sweep", "10:1k", "--plot", file, "--format", "latex"}, "one output at a time"},
        {{"--approx", "0.1"}, "--approx wants --sweep"},
        {{"--sweep", "10:1k", "--approx", "-0.1"}, "--approx wants a relative error EPS >= 0"},
        {{"--sweep", "10:1k", "--approx", "1%"}, "--approx wants a relative error EPS >= 0"},
        {{"--sweep", "10:1k", "--approx", "nan"}, "--approx wants a relative error EPS >= 0"},
        {{"--sweep", "10:1k", "--approx", ""}, "--approx wants a relative error EPS >= 0"},
        {{"--sweep", "10:1k", "--approx", "0.1", "--poles"}, "one output at a time"},
        {{"--sweep", "10:1k", "--approx", "0.1", "--touchstone"}, "one output at a time"},
        {{"--sweep", "10:1k", "--approx", "0.1"}, "--approx: no value given (--set) for r1 c1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The expected message decides how the case is run. Cases about missing values run as
        // written; the others get --set in front, so that missing values cannot be what refuses
        // them. {"--plot", file} becomes --set r1=1k,c1=100n --plot file, which leaves the absent
        // --sweep as the reason.
        const bool valued = std::string(c.message).find("no value given") == std::string::npos;
        if (valued) args.insert(args.begin(), set.begin(), set.end());
        outcome o = quelornexport(args, output);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(lines(o.err), 1) << o.err;
        EXPECT_EQ(o.out, "");
        // The file was removed once, before the loop, and all cases share it. If one case writes
        // it, the cases after it fail here too, so look at the first failure.
        EXPECT_FALSE(exists(file)) << "written although refused";
    }
}

// Without gnuplot on PATH: one line saying so, no file and no formulas.
TEST(PlotCommand, GnuplotMissing) {
    const std::string output = quelorn(rclowpass);
    const std::string file = picture("nognuplot.svg");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    outcome plot = quelornexport({"--set", "r1=1k,c1=100n", "--sweep", "10:1k", "--plot", file}, output);
    outcome approx = quelornexport({"--set", "r1=1k,c1=100n", "--sweep", "10:1k", "--approx", "0.1", "--plot", file}, output);
    outcome pz = quelornexport({"--set", "r1=1k,c1=100n", "--pz", file}, output);
    // Restored before the checks, so that later tests in this process find gnuplot again whatever
    // the outcome here.
    setenv("PATH", saved.c_str(), 1);
    for (const outcome& o : {plot, approx, pz}) {
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("gnuplot not found"), std::string::npos) << o.err;
        EXPECT_EQ(lines(o.err), 1) << o.err;
        // This matters most for the run with --approx, which prints formulas on standard output
        // when its plot succeeds.
        EXPECT_EQ(o.out, "");
    }
    EXPECT_FALSE(exists(file));
}

// -------------------------------------------------------------------------------------------
// --approx, the bound checked by evaluating both functions apart from quelorn-export

// Values of the order of a designer's, by the element's kind.
std::map<std::string, complex> nominal(const std::vector<output_reader::functionblock>& blocks) {
    // Walks the terms of all numerators and denominators, so each symbol that occurs gets a value.
    // A symbol met again is simply overwritten with the same number, as the value depends on the
    // name alone. Different element numbers give different values: r1 is 1370 and r2 is 1740.
    std::map<std::string, complex> values;
    for (const auto& b : blocks)
        for (const auto* p : {&b.numerator, &b.denominator})
            for (const auto& c : p->columns)
                for (const auto& t : c.terms)
                    for (const auto& symbol : t.symbols) {
                        const std::string& name = symbol.first;
                        const char kind = name[0];
                        // Skips the first letter, and a second one if there is one, then reads the
                        // number: "r2" gives 2 and "gm3" gives 3. The && turns the result of
                        // isalpha into 0 or 1, which makes it usable as an offset. A name without
                        // digits gives 0.
                        const double index = std::atoi(name.c_str() + 1 + (name.size() > 1 && std::isalpha(name[1])));
                        double v = 2.0 + 0.1 * index;  // gains, and what has no unit
                        if (kind == 'r') v = 1e3 * (1 + 0.37 * index);
                        if (kind == 'c') v = 1e-8 * (1 + 0.23 * index);
                        if (kind == 'l') v = 1e-3 * (1 + 0.19 * index);
                        if (kind == 'g') v = 1e-3 * (1 + 0.11 * index);
                        // Z0 and Y0 match none of the lower-case kinds above and would otherwise
                        // keep the default of 2.0.
                        if (name == "Z0") v = 50.0;
                        if (name == "Y0") v = 0.02;
                        values[name] = v;
                    }
    return values;
}

std::string setlist(const std::map<std::string, complex>& values) {
    std::string list;
    char text[64];
    for (const auto& [name, v] : values) {
        // 17 significant digits bring a double back unchanged, so quelorn-export works with the
        // same values that at() uses here. The real part is enough because nominal() assigns real
        // numbers.
        std::snprintf(text, sizeof text, "%.17g", v.real());
        list += (list.empty() ? "" : ",") + name + "=" + text;
    }
    return list;
}

// A polynomial of the JSON output, in the suite's reader's form.
output_reader::polynomial fromjson(const json& columns) {
    // With the JSON columns in this form, countterms() and at() treat the simplified function
    // exactly like the one read from quelorn's text.
    output_reader::polynomial p;
    for (const json& c : columns) {
        output_reader::column column;
        column.power = c["power"];
        for (const json& t : c["terms"]) {
            output_reader::term term;
            term.value = t["coefficient"].get<double>();
            for (const auto& [name, exponent] : t["symbols"].items()) term.symbols.push_back({name, exponent.get<int>()});
            column.terms.push_back(term);
        }
        p.columns.push_back(column);
    }
    return p;
}

// Counts products, not powers of s: 1 + r1*c1*s has 2 terms, and with the numerator 1 the low-pass
// g21 has 3.
int countterms(const output_reader::polynomial& p) {
    int n = 0;
    for (const auto& c : p.columns) n += static_cast<int>(c.terms.size());
    return n;
}

// H at s = j 2 pi hz. A denominator of 0 gives a result that is not finite, which checkapprox()
// leaves out of the comparison.
complex at(const output_reader::polynomial& n, const output_reader::polynomial& d, double hz,
           const std::map<std::string, complex>& values) {
    const complex s(0.0, 2 * pi * hz);
    return output_reader::evaluate(n, s, values, false).value / output_reader::evaluate(d, s, values, false).value;
}

// The counts are those the program reports; largest is the error measured here, and stays 0 if no
// frequency could be compared.
struct measured {
    int kept = 0, total = 0;
    double largest = 0.0;
};

// Runs --approx eps over 10 Hz .. 1 MHz on a netlist and checks every function:
// the bound at every swept frequency, the counts, the reported error.
std::vector<measured> checkapprox(const std::string& name, const std::string& netlist, double eps) {
    SCOPED_TRACE(name + " eps " + std::to_string(eps));
    const std::string output = quelorn(netlist);
    std::vector<output_reader::functionblock> exact;
    std::string error;
    EXPECT_TRUE(output_reader::readblocks(output, exact, error)) << error;
    const auto values = nominal(exact);
    // to_string writes six decimals, so 0.01 goes out as 0.010000. An eps such as 1e-7 would reach
    // the program as 0 and no longer match the bound checked below.
    std::vector<std::string> args = {"--sweep", "10:1meg", "--approx", std::to_string(eps), "--format", "json"};
    if (!values.empty()) args.insert(args.begin(), {"--set", setlist(values)});
    outcome o = quelornexport(args, output);
    // ASSERT_EQ needs a function that returns void, so a failure is recorded here and the function
    // goes on to parse the output.
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<double> grid;
    // 51 points, ten per decade: k = 0 is 10 Hz, k = 10 is 100 Hz, k = 50 is 1 MHz. They have to
    // be the points that --sweep 10:1meg yields, because the largest error found on them is
    // compared with the reported one.
    for (int k = 0; k <= 50; ++k) grid.push_back(10.0 * std::pow(10.0, k / 10.0));
    std::vector<measured> results;
    const json doc = json::parse(o.out);
    // Runs on across the netlists and pairs functions by their order, not by name. Both outputs
    // must therefore list them in the same order; the guard below catches a surplus in the JSON,
    // and the check after the loops a shortfall.
    std::size_t block = 0;
    for (const json& n : doc["netlists"])
        for (const json& f : n["functions"]) {
            if (block >= exact.size()) {
                ADD_FAILURE() << "more functions than quelorn printed";
                return results;
            }
            const auto& e = exact[block++];
            SCOPED_TRACE(f["name"].get<std::string>());
            const output_reader::polynomial sn = fromjson(f["numerator"]), sd = fromjson(f["denominator"]);
            const json& a = f["approximation"];
            measured m{a["kept"], a["total"], 0.0};
            EXPECT_EQ(m.kept, countterms(sn) + countterms(sd));
            EXPECT_EQ(m.total, countterms(e.numerator) + countterms(e.denominator));
            // With a bound of 0 no term may go, however small its contribution.
            if (eps == 0.0) {
                EXPECT_EQ(m.kept, m.total);
            }
            for (double hz : grid) {
                const complex h = at(e.numerator, e.denominator, hz, values);
                // A relative error has no meaning where the exact response is 0 or not finite.
                if (h == 0.0 || !std::isfinite(std::abs(h))) continue;
                const double relative = std::abs(at(sn, sd, hz, values) - h) / std::abs(h);
                // The 1e-9 leaves room for rounding, since the two functions are evaluated
                // separately even when they are identical.
                EXPECT_LE(relative, eps + 1e-9) << "at " << hz << " Hz";
                m.largest = std::max(m.largest, relative);
            }
            if (a["largest_error"].is_number()) {
                EXPECT_NEAR(a["largest_error"].get<double>(), m.largest, 1e-9);
            }
            results.push_back(m);
        }
    EXPECT_EQ(block, exact.size());
    return results;
}

TEST(ApproxCommand, BoundHoldsOnTheGalleryAndALargeFilter) {
    std::vector<std::string> names;
    DIR* folder = opendir(EXAMPLES_DIR);
    ASSERT_NE(folder, nullptr);
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        // The length is tested first because size() - 4 would wrap around for a shorter name such
        // as "..", and substr would throw. The order in which readdir returns entries does not
        // matter, as each netlist is checked by itself.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".net") names.push_back(std::string(EXAMPLES_DIR) + "/" + name);
    }
    closedir(folder);
    names.push_back(PLOT_TEST_DIR "/sallenkey5.net");
    int dropped = 0;
    // The runs with eps 0 add nothing to the sum, so the check below depends on the runs with 1 %
    // and 5 %.
    for (const std::string& name : names)
        for (double eps : {0.0, 0.01, 0.05})
            for (const measured& m : checkapprox(name, readtextfile(name), eps)) dropped += m.total - m.kept;
    EXPECT_GT(dropped, 0);  // somewhere a term is small enough to go
}

// A zero function and one whose denominator is 0 pass unchanged with a note,
// in the comment of every format; the summary stands beside each function.
TEST(ApproxCommand, StatementsInEveryFormat) {
    const std::string output = quelorn(awkward);
    const std::vector<std::string> base = {"--set", "r1=1k,c1=1u", "--sweep", "10:1meg", "--approx", "0.05"};
    struct {
        const char* format;
        const char* comment;
    } cases[] = {{"text", "# "}, {"latex", "% "}, {"sympy", "        # "}, {"octave", "% "}};
    for (const auto& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--format", c.format});
        outcome o = quelornexport(args, output);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string p = c.comment;
        // z11 = r1 / (1 + r1*c1*s) keeps all its terms because its corner, about 159 Hz, lies
        // inside the sweep: the s term is about 0.06 at 10 Hz and about 6300 at 1 MHz, so each
        // part of the denominator dominates at one end.
        for (const std::string& line :
             {p + "z11: kept 3 of 3 terms, largest error 0\n", p + "g22: the function is 0: passed unchanged\n",
              p + "y11: the denominator is 0: passed unchanged\n"})
            EXPECT_NE(o.out.find(line), std::string::npos) << c.format << ": " << line << o.out;
        // The leading newline requires the statement to start its line in all four formats, even
        // in sympy, where the notes on the functions are indented.
        EXPECT_TRUE(std::regex_search(o.out, std::regex("\n[#%] approximated: \\|H_simplified - H\\| <= 0\\.05 \\|H\\|")))
            << o.out;
    }
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--format", "json"});
    outcome o = quelornexport(args, output);
    ASSERT_EQ(o.status, 0) << o.err;
    const json doc = json::parse(o.out);
    EXPECT_EQ(doc["approximation"]["eps"], 0.05);
    EXPECT_EQ(doc["approximation"]["values"]["r1"], 1000.0);
    std::map<std::string, json> byname;
    // Names can serve as keys because this output holds a single netlist; the size check after it
    // would reveal a name that occurs twice.
    for (const json& f : doc["netlists"][0]["functions"]) byname[f["name"]] = f["approximation"];
    ASSERT_EQ(byname.size(), 4u);
    EXPECT_EQ(byname["z11"]["summary"], "z11: kept 3 of 3 terms, largest error 0");
    EXPECT_EQ(byname["g22"]["note"], "the function is 0: passed unchanged");
    EXPECT_EQ(byname["y11"]["note"], "the denominator is 0: passed unchanged");
    // The constant 1 still counts one term in the numerator and one in the denominator.
    EXPECT_EQ(byname["A"]["kept"], 2);
}

// Within 1 % the smaller of two time constants goes; the plot shows both.
TEST(ApproxCommand, DropsASmallTermAndDrawsBothResponses) {
    // The exact function is 1 / (1 + r1*c1*s + r2*c1*s), four terms. With r1 = 1k and r2 = 1,
    // dropping r2*c1*s changes the response by at most about 0.1 %, well within the 1 % allowed.
    const std::string output = quelorn("r1 1 2\nr2 2 3\nc1 3 0\nf 1 0 3 0\np g21\nend\n");
    outcome o = quelornexport({"--set", "r1=1k,r2=1,c1=100n", "--sweep", "10:100k", "--approx", "0.01"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    // The text stops after 0.00 so that the remaining digits of the error, just under 0.001, are
    // left open.
    EXPECT_NE(o.out.find("# g21: kept 3 of 4 terms, largest error 0.00"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("g21 = (1) / (1 + r1*c1*s)\n"), std::string::npos) << o.out;
    // Returns instead of skipping, so the checks of the formulas above still count as a passed
    // test where gnuplot is absent.
    if (!gnuplotpresent()) return;
    const std::string file = picture("approx.svg");
    outcome drawn = quelornexport({"--set", "r1=1k,r2=1,c1=100n", "--sweep", "10:100k", "--approx", "0.01", "--plot", file}, output);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.out, o.out);  // the formulas are printed all the same
    expectsvg(file);
    EXPECT_NE(readfile(file).find("g21 simplified"), std::string::npos);
}

}  // namespace
