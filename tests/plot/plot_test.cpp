// The plots: gnuplot as a child process, the Bode plot's data and script, the
// pole-zero map, each drawn to SVG and PNG where gnuplot is installed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "pictures/bodeplot.h"
#include "pictures/gnuplot.h"
#include "pictures/plotdata.h"
#include "pictures/pzplot.h"
#include "picturecheck.h"
#include "process.h"

namespace {

using namespace qexport;
using complex = std::complex<double>;
const double pi = 3.14159265358979323846;

std::string outputdir() {
    mkdir(PLOT_OUTPUT_DIR, 0755);
    return PLOT_OUTPUT_DIR;
}

// The rows of the data block called name in a script.
std::vector<std::vector<double>> blockrows(const std::string& script, const std::string& name) {
    std::vector<std::vector<double>> rows;
    std::size_t at = script.find(name + " << EOD\n");
    if (at == std::string::npos) return rows;
    std::stringstream lines(script.substr(at + name.size() + 8));
    std::string line;
    while (std::getline(lines, line) && line != "EOD") {
        std::stringstream fields(line);
        std::vector<double> row;
        std::string field;
        while (fields >> field) row.push_back(field == "NaN" ? std::nan("") : std::strtod(field.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

std::vector<double> sweep(double f1, double f2, int perdecade) {
    std::vector<double> f;
    for (int k = 0; f1 * std::pow(10.0, double(k) / perdecade) <= f2 * (1 + 1e-12); ++k)
        f.push_back(f1 * std::pow(10.0, double(k) / perdecade));
    return f;
}

// H(s) = 1 / prod (1 + s / poles[i]) times gain, at each frequency.
curve poleproduct(const std::string& label, const std::vector<double>& f, complex gain, double pole, int order) {
    curve c{label, f, {}, false};
    for (double hz : f) {
        complex s(0.0, 2 * pi * hz);
        c.responses.push_back(gain / std::pow(1.0 + s / pole, order));
    }
    return c;
}

// -------------------------------------------------------------------------------------------
// gnuplot as a child

TEST(Gnuplot, TerminalByExtension) {
    struct { const char* name; const char* terminal; } accepted[] = {
        {"bode.svg", "svg"}, {"dir.x/BODE.SVG", "svg"}, {"a.png", "pngcairo"}, {"a.Pdf", "pdfcairo"}};
    for (const auto& c : accepted) {
        std::string commands, error;
        EXPECT_EQ(plotterminal(c.name, commands, error), 0) << c.name;
        EXPECT_NE(commands.find(std::string("set terminal ") + c.terminal), std::string::npos) << c.name;
    }
    for (const char* name : {"bode.jpg", "bode", "svg", "dir.svg/bode", "bode.svg.txt", ""}) {
        std::string commands, error;
        EXPECT_EQ(plotterminal(name, commands, error), 1) << name;
        EXPECT_NE(error.find(".svg, .png or .pdf"), std::string::npos) << error;
    }
}

TEST(Gnuplot, MissingIsReportedAndNothingIsWritten) {
    std::string name = outputdir() + "/missing.svg";
    std::remove(name.c_str());
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (outputdir() + "/no-such-folder").c_str(), 1);
    std::string error;
    int status = drawplot("plot x\n", name, error);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(error, "gnuplot not found");
    EXPECT_FALSE(exists(name));
}

TEST(Gnuplot, FailureGivesItsMessageAndNoFile) {
    NEED_GNUPLOT();
    std::string name = outputdir() + "/failure.svg";
    std::remove(name.c_str());
    std::string error;
    EXPECT_EQ(drawplot("plot nosuchfunction(x)\n", name, error), 1);
    EXPECT_NE(error.find("gnuplot failed (exit status 1)"), std::string::npos) << error;
    EXPECT_NE(error.find("undefined function"), std::string::npos) << error;
    EXPECT_FALSE(exists(name));
    // A picture that cannot be written names the file.
    std::string folder = outputdir() + "/folder.svg";
    mkdir(folder.c_str(), 0755);
    EXPECT_EQ(drawplot("plot x\n", folder, error), 1);
    EXPECT_EQ(error, folder + ": Is a directory");
}

// A script much larger than a pipe's buffer, and one that gnuplot stops reading
// early: neither side may wait on the other, and this process must not die of SIGPIPE.
TEST(Gnuplot, LargeInputAndEarlyExit) {
    NEED_GNUPLOT();
    std::string big = "$d << EOD\n";
    for (int i = 0; i < 200000; ++i) big += std::to_string(i) + " " + std::to_string(i % 7) + "\n";
    big += "EOD\nset terminal svg\nplot $d with lines\n";
    std::string output, error;
    EXPECT_EQ(rungnuplot(big, output, error), 0) << error;
    EXPECT_NE(output.find("</svg>"), std::string::npos);
    EXPECT_EQ(rungnuplot("exit status 3\n" + big, output, error), 1);
    EXPECT_NE(error.find("exit status 3"), std::string::npos) << error;
}

// A stand-in for gnuplot: a shell script first on PATH while f runs.
template <typename F>
void withfakegnuplot(const std::string& name, const std::string& script, F f) {
    std::string folder = outputdir() + "/fake-" + name;
    mkdir(folder.c_str(), 0755);
    std::string program = folder + "/gnuplot";
    {
        std::ofstream out(program, std::ios::binary);
        out << "#!/bin/sh\n" << script << "\n";
    }
    chmod(program.c_str(), 0755);
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
    f();
    setenv("PATH", saved.c_str(), 1);
}

// The files of a folder whose names start with prefix.
int leftover(const std::string& folder, const std::string& prefix) {
    int count = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* entry = readdir(d)) count += std::string(entry->d_name).rfind(prefix, 0) == 0;
        closedir(d);
    }
    return count;
}

// A gnuplot that never ends is stopped at the time bound, whether it keeps its
// pipes open or has closed them.
TEST(Gnuplot, HangingChildIsStopped) {
    struct {
        const char* name;
        const char* script;
    } hangs[] = {{"sleeps", "exec sleep 60"}, {"closes-and-sleeps", "exec <&- >&- 2>&-\nexec sleep 60"}};
    for (const auto& h : hangs)
        withfakegnuplot(h.name, h.script, [&] {
            std::string output, error;
            EXPECT_EQ(rungnuplot("plot x\n", output, error, 0.3), 1) << h.name;
            EXPECT_EQ(error, "gnuplot did not finish within 0.3 s: stopped") << h.name;
        });
}

// A picture that gnuplot or the writing leaves unfinished never replaces the
// file there, and no temporary file stays behind.
TEST(Gnuplot, ExistingFileSurvivesAFailure) {
    std::string folder = outputdir() + "/survives";
    mkdir(folder.c_str(), 0755);
    std::string name = folder + "/old.svg";
    {
        std::ofstream out(name, std::ios::binary);
        out << "the old picture";
    }
    chmod(name.c_str(), 0640);
    std::string error;
    withfakegnuplot("fragment", "cat >/dev/null\nprintf '<svg fragment'\nexit 1", [&] {
        EXPECT_EQ(drawplot("plot x\n", name, error), 1);
        EXPECT_EQ(error, "gnuplot failed (exit status 1)");
    });
    EXPECT_EQ(readfile(name), "the old picture");
    // 200 kB of picture against a file-size limit of 64 kB: the write fails.
    withfakegnuplot("large", "cat >/dev/null\nhead -c 200000 /dev/zero | tr '\\0' x", [&] {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = 65536;
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        int status = drawplot("plot x\n", name, error);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(error, name + ": File too large");
        EXPECT_EQ(readfile(name), "the old picture");
        // Without the limit the whole picture replaces the file, in its mode.
        ASSERT_EQ(drawplot("plot x\n", name, error), 0) << error;
        EXPECT_EQ(readfile(name), std::string(200000, 'x'));
        struct stat replaced;
        ASSERT_EQ(stat(name.c_str(), &replaced), 0);
        EXPECT_EQ(replaced.st_mode & 0777, 0640u);
    });
    EXPECT_EQ(leftover(folder, ".quelorn-export-"), 0);
}

// Whatever a file name holds, it names the file written and nothing else happens:
// the name never enters the script.
TEST(Gnuplot, NamesCannotBreakTheScript) {
    NEED_GNUPLOT();
    std::string dir = outputdir();
    // A command run from a name would leave a canary in the working folder.
    std::remove("canary");
    const std::string names[] = {"quote'.svg",
                                 "double\".svg",
                                 "back`touch canary`tick.svg",
                                 "dollar$(touch canary).svg",
                                 "line\nend; system 'touch canary'.svg",
                                 "at@GPVAL_PWD.svg",
                                 "-dash.svg",
                                 "semi;colon\\.svg"};
    for (const std::string& base : names) {
        std::string name = dir + "/" + base;
        std::remove(name.c_str());
        std::string error;
        ASSERT_EQ(drawplot("plot x title 'x'\n", name, error), 0) << base << ": " << error;
        expectsvg(name);
        std::remove(name.c_str());
    }
    EXPECT_FALSE(exists("canary"));
}

TEST(Gnuplot, LabelsAreQuotedStrings) {
    EXPECT_EQ(gnuplotstring("g21"), "'g21'");
    EXPECT_EQ(gnuplotstring("it's"), "'it''s'");
    EXPECT_EQ(gnuplotstring("a\nb\\`c`\"d"), "'a b\\`c`\"d'");
    NEED_GNUPLOT();
    std::string dir = outputdir(), canary = dir + "/canary";
    std::remove(canary.c_str());
    std::string label = "r_1's `touch " + canary + "`\n@x \"q\" \\";
    std::string name = dir + "/label.svg", error;
    ASSERT_EQ(drawplot("plot x title " + gnuplotstring(label) + "\n", name, error), 0) << error;
    EXPECT_NE(readfile(name).find("r_1"), std::string::npos);
    EXPECT_FALSE(exists(canary));
}

// -------------------------------------------------------------------------------------------
// Bode plot

// The RC low-pass 1 / (1 + s R C) with its corner on a swept frequency.
TEST(Bode, LowPassCornerInTheData) {
    double r = 1e3, c = 1e-7, corner = 1.0 / (2 * pi * r * c);
    std::vector<double> f = sweep(corner / 1000, corner * 1000, 10);
    std::string script = bodescript({poleproduct("g21", f, 1.0, 1.0 / (r * c), 1)});
    auto rows = blockrows(script, "$curve1");
    ASSERT_EQ(rows.size(), f.size());
    const std::vector<double>& middle = rows[30];
    EXPECT_NEAR(middle[0], corner, 1e-9 * corner);
    EXPECT_NEAR(middle[1], -10 * std::log10(2.0), 1e-9);
    EXPECT_NEAR(middle[2], -45.0, 1e-9);
    EXPECT_NEAR(rows.front()[1], 0.0, 1e-4);
    EXPECT_NEAR(rows.back()[1], -60.0, 1e-3);  // 20 dB per decade
    EXPECT_NEAR(rows.back()[2], -90.0, 0.1);
}

TEST(Bode, LowPassDrawnAsSvgAndPng) {
    NEED_GNUPLOT();
    double r = 1e3, c = 1e-7;
    std::vector<double> f = sweep(10, 1e6, 10);
    std::vector<curve> curves = {poleproduct("g21", f, 1.0, 1.0 / (r * c), 1),
                                 poleproduct("g21 (netlist 2)", f, 2.0, 1.0 / (r * c), 2)};
    curves.push_back(poleproduct("g21 (netlist 2) approximated", f, 2.1, 1.0 / (r * c), 2));
    curves[2].dashed = true;  // over the curve it approximates, in a colour of its own
    std::string script = bodescript(curves);
    ASSERT_NE(linecolour(2), linecolour(1));
    EXPECT_NE(script.find("lw 2 lc " + linecolour(2) + " dt 2 title 'g21 (netlist 2) approximated'"), std::string::npos);
    EXPECT_NE(script.find("set logscale x 10"), std::string::npos);
    EXPECT_NE(script.find("set xtics 10, 10\n"), std::string::npos);  // the decades, from 10 Hz
    for (const char* ext : {"svg", "png"}) {
        std::string name = outputdir() + "/lowpass." + ext, error;
        std::remove(name.c_str());
        ASSERT_EQ(drawplot(script, name, error), 0) << error;
        if (std::string(ext) == "svg") {
            expectsvg(name);
            std::string svg = readfile(name);
            for (const char* text : {"magnitude (dB)", "phase (degrees)", "frequency (Hz)", "g21 (netlist 2)", "100k", ">1k<"})
                EXPECT_NE(svg.find(text), std::string::npos) << text;
        } else {
            expectpng(name);
        }
    }
}

TEST(Bode, PhaseStartsInHalfOpenRangeAndIsUnwrapped) {
    std::vector<double> f = sweep(1, 1e6, 20);
    // -1 - 0i: arg gives -180, the start is +180.
    auto inverted = bodepoints(curve{"x", {1.0, 2.0}, {complex(-1.0, -0.0), complex(-1.0, -0.0)}, false});
    EXPECT_EQ(inverted.front().phasedeg, 180.0);
    EXPECT_EQ(inverted.back().phasedeg, 180.0);
    // Five poles at 1 kHz: the phase runs down towards -450 degrees without a jump.
    auto points = bodepoints(poleproduct("x", f, 1.0, 2 * pi * 1e3, 5));
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_NEAR(points[i].phasedeg, -5 * std::atan(f[i] / 1e3) * 180 / pi, 1e-9);
    EXPECT_LT(points.back().phasedeg, -449.0);
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(std::fabs(points[i].phasedeg - points[i - 1].phasedeg), 180.0);
}

// The Bode data of a third-order low-pass as quelorn-export hands it to gnuplot
// (a stand-in that keeps the script): the phase runs from 0 down to -270
// degrees, through -180 between two points, without a jump.
TEST(Bode, PhaseThroughMinus180InTheProgramsData) {
    const std::string output = quelorn("r1 1 2 c1 2 0 u1 3 0 2 0 r2 3 4 c2 4 0 u2 5 0 4 0 r3 5 6 c3 6 0\nf 1 0 6 0 p g21 end\n");
    const std::string kept = outputdir() + "/fake-keeper/script.gp", picture = outputdir() + "/lowpass3.svg";
    std::remove(kept.c_str());
    outcome o;
    withfakegnuplot("keeper", "cat > '" + kept + "'\nprintf '<svg/>'", [&] {
        o = quelornexport({"--set", "r1=1,r2=1,r3=1,c1=1,c2=1,c3=1,u1=1,u2=1", "--sweep", "0.001:100:5", "--plot", picture},
                          output);
    });
    ASSERT_EQ(o.status, 0) << o.err;
    auto rows = blockrows(readfile(kept), "$curve1");
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_NEAR(rows.front()[2], 0.0, 2.0);
    EXPECT_LT(rows.back()[2], -260.0);
    int crossings = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LT(rows[i][2], rows[i - 1][2]) << rows[i][0];
        EXPECT_GT(rows[i][2], rows[i - 1][2] - 90) << rows[i][0];
        crossings += rows[i - 1][2] > -180 && rows[i][2] < -180;
    }
    EXPECT_EQ(crossings, 1);
}

// H = gain (s / 2 pi 10)^zeros / prod (1 + s / 2 pi p) over the poles p (Hz), and
// its phase in degrees taken apart from the complex numbers: continuous, with
// gain < 0 at 180 and each zero at 90 where f is small.
struct realpoles {
    double gain;
    int zeros;
    std::vector<double> poles;
    complex at(double hz) const {
        complex s(0.0, 2 * pi * hz), h = gain * std::pow(s / (2 * pi * 10.0), zeros);
        for (double p : poles) h /= 1.0 + s / (2 * pi * p);
        return h;
    }
    double phase(double hz) const {
        double degrees = (gain < 0 ? 180.0 : 0.0) + 90.0 * zeros;
        for (double p : poles) degrees -= std::atan(hz / p) * 180 / pi;
        return degrees;
    }
};

// The plotted phase follows the response without a jump, and lies in
// (-180, 180] where the magnitude is largest: a two-stage amplifier's midband
// reads 0, not the -360 that unwrapping from the first point gives it.
TEST(Bode, PhaseLiesInHalfOpenRangeWhereTheMagnitudeIsLargest) {
    const struct {
        const char* name;
        realpoles h;
        double midband;     // Hz, where the phase is checked against midphase
        double midphase;    // within a degree
        bool holes;         // the largest magnitude made a gap, and the first point 0
    } cases[] = {
        // Two inverting stages and three coupling capacitors: +270 at the bottom
        // of the sweep, which unwrapping from -90 takes to -360 in the midband.
        {"two-stage amplifier", {1000.0, 3, {10, 10, 10, 1e6, 1e6}}, 3e3, 0.0, false},
        {"two-stage amplifier with gaps", {1000.0, 3, {10, 10, 10, 1e6, 1e6}}, 3e3, 0.0, true},
        // Three inverting stages: the midband inverts, at 180 rather than -180.
        {"three-stage amplifier", {-1000.0, 2, {10, 10, 1e6, 1e6, 1e6}}, 3e3, 180.0, false},
        // Largest at the top of the sweep: there near 0, at the bottom near 360.
        {"fourth-order high-pass", {1.0, 4, {100, 100, 100, 100}}, 1e6, 0.0, false},
        // Largest at the bottom: from 0 down to -450.
        {"fifth-order low-pass", {1.0, 0, {1e3, 1e3, 1e3, 1e3, 1e3}}, 1e6, -449.7, false},
    };
    const std::vector<double> f = sweep(1, 1e6, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        curve k{"g21", f, {}, false};
        for (double hz : f) k.responses.push_back(c.h.at(hz));
        std::size_t peak = 0;
        for (std::size_t i = 0; i < f.size(); ++i)
            if (std::abs(k.responses[i]) > std::abs(k.responses[peak])) peak = i;
        if (c.holes) {
            k.responses[peak] = complex(std::nan(""), 0.0);
            k.responses[0] = 0.0;
            peak = std::abs(k.responses[peak - 1]) > std::abs(k.responses[peak + 1]) ? peak - 1 : peak + 1;
        }
        const double turns = std::ceil((c.h.phase(f[peak]) - 180.0) / 360.0);
        const auto points = bodepoints(k);
        ASSERT_EQ(points.size(), f.size());
        EXPECT_GT(points[peak].phasedeg, -180.0);
        EXPECT_LE(points[peak].phasedeg, 180.0);
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (c.holes && (i == 0 || std::isnan(std::abs(k.responses[i])))) {
                EXPECT_TRUE(std::isnan(points[i].phasedeg)) << f[i];
                continue;
            }
            EXPECT_NEAR(points[i].phasedeg, c.h.phase(f[i]) - 360.0 * turns, 1e-9) << f[i];
            if (std::fabs(f[i] / c.midband - 1) < 1e-3) {
                EXPECT_NEAR(points[i].phasedeg, c.midphase, 1.0) << f[i];
            }
        }
    }
}

// The ranges of the two panels' y axes, and the phase panel's tic step.
struct panelaxes {
    std::string magnitude, phase, phasetics;
};

panelaxes axesof(const std::string& script) {
    panelaxes a;
    std::size_t at = script.find("set yrange ");
    a.magnitude = script.substr(at + 11, script.find('\n', at) - at - 11);
    at = script.find("set yrange ", at + 1);
    a.phase = script.substr(at + 11, script.find('\n', at) - at - 11);
    at = script.find("set ytics ", at);
    a.phasetics = script.substr(at + 10, script.find('\n', at) - at - 10);
    return a;
}

curve constant(complex h, const std::vector<double>& f) { return curve{"g21", f, std::vector<complex>(f.size(), h), false}; }

// A nearly flat magnitude gets leastdb around it, out to whole dB, rather than
// an axis as narrow as its rounding; the phase axis ends on multiples of 45,
// and its tics are at a multiple of 45.
TEST(Bode, FlatCurvesGetAxesOfALeastSpan) {
    const std::vector<double> f = sweep(10, 1e6, 10);
    curve noisy = constant(1.0, f);
    for (std::size_t i = 0; i < f.size(); i += 2) noisy.responses[i] = complex(1.0 + 4e-16, -1e-17);
    curve droop{"g21", f, {}, false};  // a 1k/1k divider loaded by 30 pF: 0.04 dB and 5 degrees down at 1 MHz
    for (double hz : f) droop.responses.push_back(0.5 / complex(1.0, 2 * pi * hz * 500.0 * 30e-12));
    curve quieter = constant(0.63, f);
    quieter.label = "g12";
    const struct {
        const char* name;
        std::vector<curve> curves;
        panelaxes expected;
    } cases[] = {
        {"at -6 dB", {constant(0.5, f)}, {"[-9:-3]", "[-45:45]", "45"}},
        {"at 0 dB with rounding noise", {noisy}, {"[-3:3]", "[-45:45]", "45"}},
        {"inverting", {constant(-2.0, f)}, {"[3:9]", "[135:225]", "45"}},
        {"drooping by 0.04 dB", {droop}, {"[-9:-3]", "[-45:45]", "45"}},
        {"two curves 4 dB apart", {constant(1.0, f), quieter}, {"[-5:1]", "[-45:45]", "45"}},
        {"five poles", {poleproduct("g21", f, 1.0, 2 * pi * 1e3, 5)}, {"[*:*]", "[-450:0]", "90"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = bodescript(c.curves);
        const panelaxes a = axesof(script);
        EXPECT_EQ(a.magnitude, c.expected.magnitude);
        EXPECT_EQ(a.phase, c.expected.phase);
        EXPECT_EQ(a.phasetics, c.expected.phasetics);
        double low, high, bottom, top;
        ASSERT_EQ(std::sscanf(a.phase.c_str(), "[%lf:%lf]", &bottom, &top), 2);
        EXPECT_GE(top - bottom, 90.0);
        if (std::sscanf(a.magnitude.c_str(), "[%lf:%lf]", &low, &high) != 2) continue;
        EXPECT_GE(high - low, leastdb);
        for (std::size_t k = 0; k < c.curves.size(); ++k)
            for (const auto& row : blockrows(script, "$curve" + std::to_string(k + 1))) {
                EXPECT_TRUE(row[1] > low && row[1] < high) << row[1];
                EXPECT_TRUE(row[2] >= bottom && row[2] <= top) << row[2];
            }
    }
}

// The contrast of '#rrggbb' against white as WCAG reckons it, from 1 to 21.
double contrastonwhite(const std::string& hex) {
    double linear[3];
    for (int i = 0; i < 3; ++i) {
        double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
        linear[i] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return 1.05 / (0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2] + 0.05);
}

// The colours of text's lines in order of appearance: "lc rgb '...'".
std::vector<std::string> colours(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t at = text.find("lc rgb '"); at != std::string::npos; at = text.find("lc rgb '", at + 1))
        found.push_back(text.substr(at + 8, text.find('\'', at + 8) - at - 8));
    return found;
}

void expectreadable(const std::vector<std::string>& drawn) {
    for (const std::string& c : drawn) {
        if (c == "black") continue;
        ASSERT_EQ(c.size(), 7u) << c;
        EXPECT_GE(contrastonwhite(c), 3.0) << c;
    }
}

// Each curve, a simplified one too, in a colour of its own that stands out
// from the white background.
TEST(Bode, EachCurveInAColourOfItsOwn) {
    const std::vector<double> f = sweep(10, 1e5, 10);
    std::vector<curve> curves;
    for (int k = 0; k < 7; ++k) {
        curves.push_back(poleproduct("g" + std::to_string(k), f, 1.0 + k, 2 * pi * 1e3, 1 + k % 3));
        curves.back().dashed = k % 2 == 1;
    }
    const std::string script = bodescript(curves);
    const std::string magnitudepanel = script.substr(script.find("\nplot "), script.find("unset key") - script.find("\nplot "));
    const std::vector<std::string> drawn = colours(magnitudepanel);
    ASSERT_EQ(drawn.size(), curves.size());
    EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()).size(), drawn.size());
    expectreadable(drawn);
    // The pole-zero map takes the same colours.
    std::vector<pzset> sets;
    for (int k = 0; k < 7; ++k) sets.push_back({"g" + std::to_string(k), {complex(-1.0 - k, 0.0)}, {}});
    const std::vector<std::string> marked = colours(pzscript(sets));
    EXPECT_EQ(std::set<std::string>(marked.begin(), marked.end()).size(), sets.size());
    expectreadable(marked);
}

// Awkward responses: each gets data that gnuplot draws without complaint.
TEST(Bode, AwkwardResponsesDrawSensibly) {
    std::vector<double> f = sweep(1, 1e9, 10);
    curve zero{"g12", f, std::vector<complex>(f.size(), 0.0), false};
    curve flat{"s21", f, std::vector<complex>(f.size(), complex(0.5, 0.0)), false};
    curve deep = poleproduct("g21", f, 1.0, 2 * pi * 10.0, 6);  // 120 dB per decade: near -800 dB
    curve holes = poleproduct("z21", f, 1.0, 2 * pi * 1e4, 1);
    holes.responses[10] = 0.0;                   // an exact zero: a gap
    holes.responses[20] = complex(std::nan(""), 0.0);
    holes.responses[22] = complex(HUGE_VAL, 0.0);  // 21 stands alone between gaps
    holes.frequencies[40] = -1.0;                // not on a logarithmic axis: left out
    curve single{"y21", {1e3}, {complex(0.0, 2.0)}, false};
    struct {
        const char* name;
        std::vector<curve> curves;
    } cases[] = {{"zero", {zero}}, {"flat", {flat}}, {"deep", {deep}}, {"holes", {holes}}, {"single", {single}},
                 {"mixed", {zero, flat, deep, holes}}, {"none", {}}};
    for (const auto& c : cases) {
        std::string script = bodescript(c.curves);
        if (std::string(c.name) == "zero") {
            EXPECT_NE(script.find("'g12 = 0'"), std::string::npos);
            EXPECT_NE(script.find("set yrange [-100:0]"), std::string::npos);
            for (const auto& row : blockrows(script, "$curve1")) EXPECT_TRUE(std::isnan(row[1]) && std::isnan(row[2]));
        }
        if (std::string(c.name) == "flat") {  // -6.02 dB, with leastdb around it out to whole dB
            EXPECT_NE(script.find("set yrange [-9:-3]"), std::string::npos) << script;
        }
        if (std::string(c.name) == "single") {  // less than two decades: tics at a round step
            EXPECT_NE(script.find("set xtics ('1k' 1000, '2k' 2000, '3k' 3000)"), std::string::npos) << script;
        }
        if (std::string(c.name) == "deep") {
            EXPECT_LT(blockrows(script, "$curve1").back()[1], -700.0);
        }
        if (std::string(c.name) == "holes") {
            auto rows = blockrows(script, "$curve1");
            ASSERT_EQ(rows.size(), f.size() - 1);
            EXPECT_TRUE(std::isnan(rows[10][1]) && std::isnan(rows[20][1]) && std::isnan(rows[22][1]));
            EXPECT_EQ(blockrows(script, "$dots1").size(), 1u);
            EXPECT_EQ(blockrows(script, "$dots1")[0][0], f[21]);
        }
        if (!gnuplotpresent()) continue;
        std::string name = outputdir() + "/" + c.name + ".svg", error;
        EXPECT_EQ(drawplot(script, name, error), 0) << c.name << ": " << error;
        expectsvg(name);
    }
}

// -------------------------------------------------------------------------------------------
// noise plot

// The script that quelorn-export --noise --plot hands gnuplot for a SPICE deck
// (a stand-in gnuplot keeps it), and the status of the run.
std::string noiseplotscript(const std::string& deck, const std::string& band) {
    // Files of this test's own: ctest -j runs the tests that call this side by side.
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string name = outputdir() + "/noise-deck-" + test + ".cir";
    {
        std::ofstream out(name, std::ios::binary);
        out << deck;
    }
    const outcome spice = runprogram(QUELORN_SPICE_BINARY, {"--noise", "--values", name}, "");
    EXPECT_EQ(spice.status, 0) << spice.err;
    const std::string run = runprogram(QUELORN_BINARY, {}, spice.out).out;
    const std::string kept = outputdir() + "/fake-noisekeeper-" + test + "/script.gp";
    std::remove(kept.c_str());
    withfakegnuplot("noisekeeper-" + test, "cat > '" + kept + "'\nprintf '<svg/>'", [&] {
        const outcome o = quelornexport({"--noise", "--sweep", band, "--plot", outputdir() + "/noise-" + test + ".svg"}, run);
        EXPECT_EQ(o.status, 0) << o.err;
    });
    return readfile(kept);
}

// The entries of the plot command: "$noise using 1:2 with lines ... title 'onoise'".
std::vector<std::string> plotentries(const std::string& script) {
    std::vector<std::string> entries;
    std::size_t at = script.find("\nplot ");
    if (at == std::string::npos) return entries;
    std::stringstream lines(script.substr(at + 6));
    std::string line;
    while (std::getline(lines, line)) {
        const bool more = line.size() >= 3 && line.compare(line.size() - 3, 3, ", \\") == 0;
        entries.push_back(line.substr(line.find_first_not_of(' '), more ? line.size() - 3 - line.find_first_not_of(' ') : std::string::npos));
        if (!more) break;
    }
    return entries;
}

double numberafter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + key.size(), nullptr);
}

std::string noiseamplifier() { return readfile(EXAMPLES_DIR "/noise_amp.cir"); }

// The total goes first and widest, the contributions dashed over it, each line
// in a colour of its own that stands out; the axes in SI steps with their unit;
// the legend above the densities, under the title.
TEST(NoisePlot, TotalUnderItsContributionsAndAxesInSI) {
    const std::string script = noiseplotscript(noiseamplifier(), "10:1meg:20");
    const std::vector<std::string> entries = plotentries(script);
    ASSERT_EQ(entries.size(), 5u) << script;  // onoise, inoise, and r1, r2, rs: rl reaches the output not at all
    EXPECT_NE(entries[0].find("title 'onoise'"), std::string::npos) << entries[0];
    EXPECT_NE(entries[1].find("title 'inoise'"), std::string::npos) << entries[1];
    const char* largestfirst[] = {"onoise r1", "onoise r2", "onoise rs"};
    for (std::size_t k = 2; k < entries.size(); ++k) {
        EXPECT_NE(entries[k].find(std::string("title '") + largestfirst[k - 2] + "'"), std::string::npos) << entries[k];
        EXPECT_NE(entries[k].find(" dt "), std::string::npos) << entries[k];
        EXPECT_GT(numberafter(entries[0], " lw "), numberafter(entries[k], " lw ")) << entries[k];
    }
    const std::vector<std::string> drawn = colours(script);
    EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()).size(), entries.size());
    expectreadable(drawn);
    for (const char* command : {"set format x '%.0s%c'", "set format y '%.0s%c'", "set logscale xy 10",
                                "set xlabel 'frequency (Hz)'", "set ylabel 'noise density (V/√Hz)'",
                                "set label 1 'Output and input-referred noise density, T = 300.15 K' at screen 0.5, 0.975"})
        EXPECT_NE(script.find(command), std::string::npos) << command;
    // Two rows of legend between the title and the top of the densities.
    const double keytop = numberafter(script, "set key at screen 0.5, "), plottop = numberafter(script, "set tmargin at screen ");
    EXPECT_LT(keytop, 0.975 - 0.02);
    EXPECT_GT(keytop - plottop, 2 * 0.025);
    // The axis from whole decades, over every density drawn (rl, in column 6, is 0).
    double bottom = 0, top = 0;
    ASSERT_EQ(std::sscanf(script.substr(script.find("set yrange ")).c_str(), "set yrange [%lf:%lf]", &bottom, &top), 2);
    EXPECT_NEAR(std::log10(bottom), std::round(std::log10(bottom)), 1e-12);
    EXPECT_NEAR(std::log10(top), std::round(std::log10(top)), 1e-12);
    for (const auto& row : blockrows(script, "$noise"))
        for (std::size_t column : {1, 2, 3, 4, 5}) EXPECT_TRUE(row[column] > bottom && row[column] < top) << row[0];
}

// A current input's noise is in A/sqrt(Hz): it has the right-hand axis.
TEST(NoisePlot, CurrentInputHasAnAxisOfItsOwn) {
    const std::string script = noiseplotscript(
        "Transimpedance stage\nI1 0 in AC 1\nCD in 0 10p\nRF in out 100k\nCF in out 1p\nE1 out 0 0 in 1e6\n"
        ".print ac v(out)\n.end\n",
        "10:100meg:10");
    const std::vector<std::string> entries = plotentries(script);
    ASSERT_EQ(entries.size(), 3u) << script;
    EXPECT_NE(entries[1].find("using 1:3 axes x1y2 "), std::string::npos) << entries[1];
    EXPECT_EQ(entries[0].find("axes"), std::string::npos) << entries[0];
    EXPECT_EQ(entries[2].find("axes"), std::string::npos) << entries[2];
    for (const char* command : {"set ylabel 'output noise density (V/√Hz)'", "set y2label 'input-referred noise density (A/√Hz)'",
                                "set logscale y2 10", "set format y2 '%.0s%c'", "set y2tics"})
        EXPECT_NE(script.find(command), std::string::npos) << command;
    double bottom = 0, top = 0;
    ASSERT_EQ(std::sscanf(script.substr(script.find("set y2range ")).c_str(), "set y2range [%lf:%lf]", &bottom, &top), 2);
    for (const auto& row : blockrows(script, "$noise")) EXPECT_TRUE(row[2] > bottom && row[2] < top) << row[0];
}

// A part a million times below the total is drawn, but leaves the axis where
// the others can be read: it runs off the bottom.
TEST(NoisePlot, ATinyContributionDoesNotStretchTheAxis) {
    const std::string script =
        noiseplotscript("Divider\nV1 in 0 AC 1\nR1 in out 10\nRH out 0 1e13\n.print ac v(out)\n.end\n", "10:100k:1");
    ASSERT_EQ(plotentries(script).size(), 4u) << script;
    const auto rows = blockrows(script, "$noise");
    ASSERT_FALSE(rows.empty());
    double bottom = 0, top = 0;
    ASSERT_EQ(std::sscanf(script.substr(script.find("set yrange ")).c_str(), "set yrange [%lf:%lf]", &bottom, &top), 2);
    for (const auto& row : rows) {
        EXPECT_TRUE(row[1] > bottom && row[1] < top) << row[0];
        EXPECT_LT(row[4], bottom) << row[0];  // rh
        EXPECT_GT(bottom, row[1] * 1e-5) << row[0];
    }
}

// -------------------------------------------------------------------------------------------
// pole-zero map

TEST(PoleZero, MapInHertzWithLegend) {
    complex p1(-2 * pi * 1e3, 2 * pi * 3e3), p2 = std::conj(p1), z(0.0, 2 * pi * 5e3);
    std::vector<pzset> sets = {{"g21", {p1, p2, -2 * pi * 100.0}, {z, std::conj(z)}},
                               {"s21 (netlist 2)", {complex(-2 * pi * 4e3, 0.0), complex(HUGE_VAL, 0.0)}, {}},
                               {"F11", {}, {}}};
    std::string script = pzscript(sets);
    auto poles = blockrows(script, "$poles1");
    ASSERT_EQ(poles.size(), 3u);
    EXPECT_NEAR(poles[0][0], -1e3, 1e-9);
    EXPECT_NEAR(poles[0][1], 3e3, 1e-9);
    EXPECT_EQ(blockrows(script, "$poles2").size(), 1u);  // the infinite root is not drawn
    EXPECT_NE(script.find("'F11: no finite poles or zeros'"), std::string::npos);
    EXPECT_NE(script.find("unit = 1000\n"), std::string::npos);  // the data in Hz, the axes in kHz
    EXPECT_NE(script.find("pt 2"), std::string::npos);  // crosses
    EXPECT_NE(script.find("pt 6"), std::string::npos);  // circles
    NEED_GNUPLOT();
    for (const char* ext : {"svg", "png"}) {
        std::string name = outputdir() + "/polezero." + ext, error;
        ASSERT_EQ(drawplot(script, name, error), 0) << error;
        if (std::string(ext) == "png") {
            expectpng(name);
            continue;
        }
        expectsvg(name);
        std::string svg = readfile(name);
        for (const char* text : {"real part (kHz)", "imaginary part (kHz)", "g21 poles", "g21 zeros", "s21 (netlist 2) poles"})
            EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
}

TEST(PoleZero, DegenerateSetsGetSensibleRanges) {
    struct {
        const char* name;
        std::vector<pzset> sets;
        const char* xrange;
    } cases[] = {
        {"pz-none", {{"g21", {}, {}}}, "set xrange [-1:1]"},
        {"pz-origin", {{"g21", {0.0, 0.0}, {0.0}}}, "set xrange [-1:1]"},
        {"pz-real", {{"g21", {-2 * pi * 10.0, -2 * pi * 1e3}, {}}}, nullptr},
        {"pz-imaginary", {{"g21", {}, {complex(0, 2 * pi * 50), complex(0, -2 * pi * 50)}}}, nullptr},
        {"pz-empty", {}, "set xrange [-1:1]"}};
    for (const auto& c : cases) {
        std::string script = pzscript(c.sets);
        if (c.xrange) {
            EXPECT_NE(script.find(c.xrange), std::string::npos) << c.name;
        }
        // Neither range is empty.
        double xlow, xhigh, ylow, yhigh;
        ASSERT_EQ(std::sscanf(script.substr(script.find("set xrange")).c_str(), "set xrange [%lf:%lf]", &xlow, &xhigh), 2);
        ASSERT_EQ(std::sscanf(script.substr(script.find("set yrange")).c_str(), "set yrange [%lf:%lf]", &ylow, &yhigh), 2);
        EXPECT_LT(xlow, xhigh) << c.name;
        EXPECT_LT(ylow, yhigh) << c.name;
        EXPECT_GT((yhigh - ylow) / (xhigh - xlow), 0.2) << c.name;
        EXPECT_LT((yhigh - ylow) / (xhigh - xlow), 5) << c.name;
        if (!gnuplotpresent()) continue;
        std::string name = outputdir() + "/" + c.name + ".svg", error;
        EXPECT_EQ(drawplot(script, name, error), 0) << c.name << ": " << error;
        expectsvg(name);
    }
}

}  // namespace
