// Large results load where they go: a 286,720-term function through
// octave-cli (sums written in statements of bounded length) and an
// 11,000-term function through pdflatex (lines of bounded length, and in a
// whole document the long sums broken into displays).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "numerics/numerics.h"
#include "process.h"
#include "reading/reader.h"
#include "writers/writers.h"

namespace {

// Hands large exports to the programs that are meant to load them, and checks that they accept the
// files. Each test first asks have() whether its program is on the path, through the exit status
// of the shell's command -v, and skips if not. It then writes the exports into a folder, whose
// destructor removes them even when a failed ASSERT ends the test early. For Octave the computed
// coefficients are also compared with those of the numerics library.
bool have(const char* program) {
    return runprogram("/bin/sh", {"-c", std::string("command -v ") + program}, "").status == 0;
}

// A fresh folder, removed with what it holds.
struct folder {
    // Empty when the folder could not be created; the destructor tests for this before it calls
    // rm.
    std::string path;
    folder() {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array.
        char name[] = "/tmp/quelorn_export_loadXXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~folder() {
        if (!path.empty()) runprogram("/bin/rm", {"-rf", path}, "");
    }
    void write(const std::string& file, const std::string& text) const {
        // The temporary stream is closed at the end of the statement, so a program started next
        // sees the complete file.
        std::ofstream(path + "/" + file, std::ios::binary) << text;
    }
};

TEST(ExportLoading, OctaveEvaluatesTheLargestBenchFunction) {
    if (!have("octave-cli")) GTEST_SKIP() << "octave-cli is not installed";
    const std::string output = quelorn(readtextfile(std::string(BENCH_NETS_DIR) + "/grid4.net"));
    qexport::run r;
    std::string error;
    ASSERT_TRUE(qexport::readrun(output, r, error)) << error;
    ASSERT_EQ(r.netlists.size(), 1u);
    const qexport::function& f = r.netlists[0].functions[0];
    qexport::valuemap values;
    std::string assignments;
    for (const std::string& name : qexport::symbolnames(r)) {
        // The values are 1, 1.125, 1.25 and so on: distinct, and exact in binary. With 17
        // significant digits in the assignment Octave gets the same doubles.
        values[name] = 1.0 + static_cast<double>(values.size()) / 8;
        char text[64];
        std::snprintf(text, sizeof text, "%s = %.17g; ", name.c_str(), values[name]);
        assignments += text;
    }
    const outcome m = quelornexport({"--format", "octave"}, output);
    ASSERT_EQ(m.status, 0) << m.err;
    folder dir;
    dir.write("grid.m", m.out);
    const std::string label = f.name;
    // The assignments come before source because the script uses the symbols as variables.
    // Octave's printf repeats its format for each element, giving one number a line, numerator
    // first.
    const outcome o = runprogram(
        "/bin/sh",
        {"-c", "cd '" + dir.path + "' && octave-cli --no-gui --norc --eval \"" + assignments +
                   "source('grid.m'); printf('%.17g\\n', " + label + "_num, " + label + "_den);\" 2>/dev/null"},
        "");
    ASSERT_EQ(o.status, 0) << o.out;
    std::vector<double> got;
    std::istringstream in(o.out);
    for (double x; in >> x;) got.push_back(x);
    std::vector<double> want;
    for (const qexport::polynomial* p : {&f.numerator, &f.denominator}) {
        std::vector<double> c = qexport::coefficients(*p, values);
        want.insert(want.end(), c.rbegin(), c.rend());  // Octave's vectors run from the highest power down
    }
    ASSERT_EQ(got.size(), want.size()) << o.out;
    // The tolerance is relative to the expected coefficient.
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-9 * std::abs(want[k])) << k;
}

TEST(ExportLoading, PdflatexTypesetsALongFunction) {
    if (!have("pdflatex")) GTEST_SKIP() << "pdflatex is not installed";
    // Ten RC sections: resistor k joins nodes k and k + 1, capacitor k goes from node k + 1 to
    // ground, and node 11 is the output.
    std::string ladder;
    for (int k = 1; k <= 10; ++k)
        ladder += "r" + std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(k + 1) + "\nc" +
                  std::to_string(k) + " " + std::to_string(k + 1) + " 0\n";
    const std::string output = quelorn(ladder + "f 1 0 11 0\np g21\nend\n");
    const outcome whole = quelornexport({"--format", "latex", "--standalone"}, output);
    const outcome fragment = quelornexport({"--format", "latex"}, output);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(fragment.status, 0) << fragment.err;
    for (const std::string& text : {whole.out, fragment.out}) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) ASSERT_LE(line.size(), 5000u);
    }
    folder dir;
    dir.write("whole.tex", whole.out);
    dir.write("fragment.tex", fragment.out);
    // The fragment has no preamble, so a small document loads amsmath and reads it in.
    dir.write("host.tex", "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n\\input{fragment}\n"
                          "\\end{document}\n");
    for (const char* document : {"whole", "host"}) {
        SCOPED_TRACE(document);
        // nonstopmode keeps pdflatex from waiting for input, and halt-on-error turns the first
        // error into a failing status.
        const outcome o = runprogram("/bin/sh",
                                     {"-c", "cd '" + dir.path + "' && pdflatex -interaction=nonstopmode -halt-on-error " +
                                                document + ".tex"},
                                     "");
        EXPECT_EQ(o.status, 0) << o.out.substr(o.out.size() > 2000 ? o.out.size() - 2000 : 0);
        EXPECT_EQ(access((dir.path + "/" + document + ".pdf").c_str(), F_OK), 0);
    }
    // Shows that the function was long enough to be broken over lines; a shorter one would leave
    // that path untested.
    EXPECT_NE(whole.out.find("\\begin{multline*}"), std::string::npos);
}

}  // namespace
