// Noise: quelorn-spice --noise | quelorn | quelorn-export --noise against
// ngspice's noise analysis of the unchanged deck, per column and integrated,
// with the values in the netlists, set, or taken from the mapping comments;
// the SymPy script against the CSV; the refused inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "spice_process.h"

namespace {

using spicetest::outcome;
using spicetest::run;
using spicetest::scratchfolder;

// The directory comes in as a compile-time string, and fixture names below are relative to it, so
// a case such as noise/divider.cir can also be a plain file at the top level.
const std::string circuits = CIRCUITS_DIR;
// This band and ngspiceband below describe one grid in the two programs' notations and must change
// together. 10 Hz to 100 kHz is four decades at 5 points each plus the end point, so 4 * 5 + 1 =
// 21 rows, the number the oracle test asserts.
const char* const band = "10:100k:5";
const char* const ngspiceband = "dec 5 10 100k";

// A table with named columns. Cell k of a row belongs to names[k], and the callers index rows
// directly, so both sides must keep that order.
struct table {
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;
    // Gives the first column of that name, or -1 when there is none. Test the result before using
    // it as an index.
    int column(const std::string& name) const {
        for (std::size_t k = 0; k < names.size(); ++k)
            if (names[k] == name) return static_cast<int>(k);
        return -1;
    }
};

// The first line supplies the names and each later line a row. Cells go through strtod with no end
// pointer, so text that is no number becomes 0 without an error. Empty input gives a table without
// names or rows, which is why callers check sizes first.
table readcsv(const std::string& text) {
    table t;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::istringstream head(line);
    for (std::string name; std::getline(head, name, ',');) t.names.push_back(name);
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::vector<double> row;
        for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::strtod(cell.c_str(), nullptr));
        t.rows.push_back(row);
    }
    return t;
}

// Seventeen significant digits bring a double back bit for bit when it is read again. Values pass
// through --set, Python and Octave as text, and fewer digits would use up the tight tolerances of
// the formula tests.
std::string exact(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Reads "name separator value" lines and passes over those without the separator; a repeated name
// keeps its last value. It serves both ngspice's print output with " = " and the exporter's CSV
// with ",". For "a   = 1" the separator is found at index 3, leaving "a  " as the name, which is
// trimmed to "a".
std::map<std::string, double> readpairs(const std::string& text, const char* separator) {
    std::map<std::string, double> pairs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(separator);
        if (at == std::string::npos) continue;
        std::string name = line.substr(0, at);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // The number starts right behind the separator, and strtod stops at the first character
        // that does not belong to it, so anything following the value is ignored.
        pairs[name] = std::strtod(line.c_str() + at + std::string(separator).size(), nullptr);
    }
    return pairs;
}

// The pipeline: quelorn-spice with options, quelorn, quelorn-export with args.
outcome pipeline(const std::vector<std::string>& spiceoptions, const std::string& deck,
                 const std::vector<std::string>& exportargs, const scratchfolder& tmp) {
    // Options go before the deck, which is the last argument.
    std::vector<std::string> argv{QUELORN_SPICE_BINARY};
    argv.insert(argv.end(), spiceoptions.begin(), spiceoptions.end());
    argv.push_back(deck);
    const outcome converted = run(argv, "", "", tmp.path);
    // A refusal by the converter is handed back unchanged, so the caller sees its status and
    // message and the later programs do not run. The refusal tests rely on this.
    if (converted.status != 0) return converted;
    const std::string netlist = tmp.file("noise.net", converted.out);
    const std::string analysed = tmp.file("noise.out", run({QUELORN_BINARY}, netlist, "", tmp.path).out);
    std::vector<std::string> exportargv{QUELORN_EXPORT_BINARY};
    exportargv.insert(exportargv.end(), exportargs.begin(), exportargs.end());
    return run(exportargv, analysed, "", tmp.path);
}

// "word labels... v value" of a netlist written with --values, as --set takes them.
std::string setlist(const std::string& netlist, std::map<std::string, double>& values) {
    // Fills values and returns the same pairs as one comma-separated list. A line "r1 1 2 v 1000"
    // adds r1 = 1000 to the map and "r1=1000" to the list.
    std::istringstream lines(netlist);
    std::string line, list;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // A value line has at least three words with a lone "v" second from the end; other lines
        // are passed over. A name already in the map is skipped too, so its first value stands,
        // and a caller wanting the full list must pass an empty map.
        if (w.size() < 3 || w[w.size() - 2] != "v" || values.count(w[0])) continue;
        values[w[0]] = std::strtod(w.back().c_str(), nullptr);
        // The list takes the number as the netlist spells it, not the parsed double, so nothing is
        // rounded on the way to --set.
        list += (list.empty() ? "" : ",") + w[0] + "=" + w.back();
    }
    return list;
}

// The values of the names that the formulas hold: the keys of the JSON's
// symbol tables, where names stand as they are (the text format renames
// SymPy's own, re as re_1). An element that no function and no density holds,
// a capacitance across the input, is refused by --set.
std::string heldby(const std::string& json, const std::map<std::string, double>& values) {
    // The search includes both quotes and the colon, so r1 is not mistaken for r10 and a name that
    // appears merely as a string value does not count. The pairs come out in the map's name order.
    std::string list;
    for (const auto& [name, value] : values)
        if (json.find("\"" + name + "\":") != std::string::npos) list += (list.empty() ? "" : ",") + name + "=" + exact(value);
    return list;
}

// What the oracle gives back: the densities per frequency, and the printed integrals under the
// names ngspice prints them with.
struct ngspicenoise {
    table spectrum;  // frequency, then the vectors asked for
    std::map<std::string, double> totals;
};

// The fixture up to its .end, and a control block that runs the noise analysis
// and writes the vectors and the integrated noise.
ngspicenoise ngspice(const std::string& fixture, const std::string& output, const std::string& input,
                     const std::vector<std::string>& vectors, const scratchfolder& tmp) {
    // The deck is cut at .end because the control block has to stand before it.
    std::istringstream lines(spicetest::readtext(fixture));
    std::string deck, line, list;
    while (std::getline(lines, line)) {
        // The comparison is exact: a fixture must write .end in lower case with nothing after it,
        // or the control block would land behind the end of the deck.
        if (line == ".end") break;
        deck += line + "\n";
    }
    for (const std::string& v : vectors) list += " " + v;
    const std::string data = tmp.path + "/noise.txt";
    // The trailing 1 of the noise command asks for a summary at every point, without which ngspice
    // does not store the contributions of the single elements. The densities are in plot noise1
    // and the integrals in noise2, so each setplot must come before the command that reads from
    // it. numdgt raises the printed precision so that the text does not limit the comparison.
    deck += ".control\noption numdgt=15\nnoise v(" + output + ") " + input + " " + ngspiceband + " 1\nsetplot noise1\nwrdata " +
            data + list + "\nsetplot noise2\nprint onoise_total inoise_total\nquit\n.endc\n.end\n";
    const outcome o = run({spicetest::findprogram("ngspice"), "-b", tmp.file("oracle.cir", deck)}, "", tmp.path, tmp.path);
    // An ASSERT can return only from a void function, so a failure is recorded here and the run
    // goes on; the caller's row count then stops the test if no data came.
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    ngspicenoise result;
    result.spectrum.names = vectors;
    // The names get the frequency in front to line up with the rows built below, where cell 0 is
    // the frequency.
    result.spectrum.names.insert(result.spectrum.names.begin(), "frequency");
    std::istringstream rows(spicetest::readtext(data));
    while (std::getline(rows, line)) {
        std::istringstream cells(line);
        std::vector<double> cell;
        for (double v; cells >> v;) cell.push_back(v);
        // wrdata repeats the scale before each vector, so n vectors make 2n numbers on a line.
        // Lines of another width are not data and are dropped.
        if (cell.size() != 2 * vectors.size()) continue;
        std::vector<double> row{cell[0]};
        // Takes the value of each pair and leaves the repeated frequency. With two vectors the
        // cells f a f b become the row f a b, from indices 0, 1 and 3.
        for (std::size_t k = 0; k < vectors.size(); ++k) row.push_back(cell[2 * k + 1]);
        result.spectrum.rows.push_back(row);
    }
    result.totals = readpairs(o.out, " = ");
    return result;
}

// Checks our table against each column of theirs. The failed ASSERTs leave this function but not
// the calling test, which goes on to its next comparison. Their table must hold onoise_spectrum,
// since its column sets the scale for the elements.
void comparespectra(const table& ours, const table& theirs, const std::string& what) {
    // Equal row counts come first because the loop indexes both tables with the same i.
    ASSERT_EQ(ours.rows.size(), theirs.rows.size()) << what;
    const int total = theirs.column("onoise_spectrum");
    for (std::size_t i = 0; i < ours.rows.size(); ++i) {
        EXPECT_NEAR(ours.rows[i][0], theirs.rows[i][0], 1e-9 * theirs.rows[i][0]) << what;
        for (std::size_t k = 1; k < theirs.names.size(); ++k) {
            // Columns are matched by name, so the two tables may order them differently.
            const int c = ours.column(theirs.names[k]);
            ASSERT_GE(c, 0) << what << ": no column " << theirs.names[k];
            // The spectra relative to themselves, each element relative to the whole output.
            const bool element = theirs.names[k] != "onoise_spectrum" && theirs.names[k] != "inoise_spectrum";
            // An element that contributes almost nothing has no meaningful relative error of its
            // own. With a total of 1e-8 an element may be off by 1e-12, whatever its own size,
            // while the two spectra must each agree to 1e-4 of themselves.
            const double scale = element ? theirs.rows[i][total] : theirs.rows[i][k];
            EXPECT_NEAR(ours.rows[i][c], theirs.rows[i][k], 1e-4 * scale)
                << what << ": " << theirs.names[k] << " at " << theirs.rows[i][0] << " Hz";
        }
    }
}

// One deck to compare. The options go to quelorn-spice in each of the runs, numeric and symbolic;
// input and output go to ngspice alone, as quelorn-spice takes its own from the deck.
struct noisecase {
    const char* file;
    std::vector<std::string> options;
    const char* input;  // the source ngspice's noise analysis refers to
    // The text is placed inside v( ), so "c2,c1" asks for the differential voltage v(c2,c1).
    const char* output = "out";
};

const noisecase noisecases[] = {
    {"noise/divider.cir", {}, "V1"},  // .temp 85, dtemp, noisy=0
    {"noise/divider_tc.cir", {}, "V1"},  // the resistances at 85 C by tc1, tc2 and tc=a, b
    {"noise/rc_ladder.cir", {}, "V1"},
    {"noise/amplifier.cir", {}, "V1"},
    {"noise/amplifier.cir", {"--opamp-gain", "1e6"}, "V1"},
    {"sallen_key.cir", {}, "V1"},
    {"current_drive.cir", {}, "I1"},  // the input noise in A/sqrt(Hz)
    {"devices/cs_level1.cir", {}, "VG", "d"},  // channel, rd and rs of a level 1 MOSFET
    {"devices/ce_stage.cir", {}, "VIN", "c"},  // shot noise of ic and ib, rb, rc, re
    {"devices/diode.cir", {}, "V1"},           // shot noise of id and rs
    {"noise/flicker_ce.cir", {}, "VIN", "c"},  // kf |ib|^af / f, integrated by the logarithm
    {"noise/flicker_diode.cir", {}, "V1"},
    {"noise/flicker_ce.cir", {"--symbols", "gm_q1,rb*"}, "VIN", "c"},  // the others' numbers in the densities
    {"devices/reverse_nmos.cir", {}, "VG", "d"},  // drain and source swapped at the operating point
    {"devices/cascode_level2.cir", {}, "VIN"},
    {"devices/miller_level3.cir", {}, "VIP"},
    {"devices/pnp_follower.cir", {}, "VIN", "e"},
    {"noise/flicker_cs.cir", {}, "VG", "o"},  // kf |id|^af / (f w (l - 2 ld) cox^2)
    {"noise/ce_area_temp.cir", {}, "VIN", "c"},  // a BJT of area 2 and m 2 at 60 C
    {"devices/subckt_temp.cir", {}, "VIN"},       // columns onoise_q.x1.q1, onoise_r.x1.rc ...
    {"devices/jfet_cs.cir", {}, "VIN", "o"},      // rd, rs, the channel
    {"noise/flicker_jfet.cir", {}, "VIN", "o"},
    {"devices/bjt_diffpair.cir", {}, "VIP", "c2,c1"},  // a differential output
    {"devices/ota5.cir", {}, "VIP"},
    {"noise/noise_line.cir", {}, "V2"},       // the .noise line's output, and its input among two AC sources
    {"noise/ac_resistance.cir", {}, "V1"},    // the AC analysis' resistance, the thermal noise of the DC one
    {"noise/resistor_model.cir", {}, "V1"},   // flicker noise m kf |I/m|^af / (area f^ef) of the model
};

class noiseoracle : public testing::TestWithParam<noisecase> {};

TEST_P(noiseoracle, every_column_and_the_totals_equal_ngspice_noise_analysis) {
    const noisecase& c = GetParam();
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    const std::string fixture = circuits + "/" + c.file;

    std::vector<std::string> numeric = c.options;
    numeric.insert(numeric.end(), {"--noise", "--values"});
    const outcome sweep = pipeline(numeric, fixture, {"--noise", "--sweep", band}, tmp);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    const table ours = readcsv(sweep.out);
    ASSERT_GE(ours.names.size(), 4u) << sweep.out;
    EXPECT_EQ(ours.names[1], "onoise_spectrum");
    EXPECT_EQ(ours.names[2], "inoise_spectrum");
    const std::vector<std::string> vectors(ours.names.begin() + 1, ours.names.end());
    const ngspicenoise theirs = ngspice(fixture, c.output, c.input, vectors, tmp);
    ASSERT_EQ(theirs.spectrum.rows.size(), 21u);
    comparespectra(ours, theirs.spectrum, "with --values");

    // The same from the symbolic netlists with every value set.
    std::vector<std::string> valued = c.options;
    valued.push_back("--values");
    std::map<std::string, double> values;
    setlist(run([&] {
        std::vector<std::string> argv{QUELORN_SPICE_BINARY};
        argv.insert(argv.end(), valued.begin(), valued.end());
        argv.push_back(fixture);
        return argv;
    }(), "", "", tmp.path).out, values);
    std::vector<std::string> symbolic = c.options;
    symbolic.push_back("--noise");
    const outcome formulas = pipeline(symbolic, fixture, {"--noise", "--format", "json"}, tmp);
    const outcome symbolicsweep =
        pipeline(symbolic, fixture, {"--noise", "--sweep", band, "--set", heldby(formulas.out, values)}, tmp);
    ASSERT_EQ(symbolicsweep.status, 0) << symbolicsweep.err;
    comparespectra(readcsv(symbolicsweep.out), theirs.spectrum, "symbolic, values set");
    // The same with the values of the mapping comments, none typed.
    const outcome decksweep = pipeline(symbolic, fixture, {"--noise", "--sweep", band, "--deck-values"}, tmp);
    ASSERT_EQ(decksweep.status, 0) << decksweep.err;
    EXPECT_EQ(decksweep.err, "");
    comparespectra(readcsv(decksweep.out), theirs.spectrum, "symbolic, --deck-values");

    const outcome total = pipeline(numeric, fixture, {"--noise", "--sweep", band, "--total"}, tmp);
    ASSERT_EQ(total.status, 0) << total.err;
    const auto totals = readpairs(total.out, ",");
    for (const char* name : {"onoise_total", "inoise_total"}) {
        ASSERT_TRUE(theirs.totals.count(name)) << name;
        ASSERT_TRUE(totals.count(name)) << total.out;
        EXPECT_NEAR(totals.at(name), theirs.totals.at(name), 1e-3 * theirs.totals.at(name)) << name;
    }
    // The shares add up to 100 percent and come largest first.
    double shares = 0.0, last = 101.0;
    for (const auto& [name, value] : totals)
        if (name.compare(0, 6, "share_") == 0) shares += value;
    std::istringstream lines(total.out);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 6, "share_") == 0) {
            const double share = std::strtod(line.c_str() + line.find(',') + 1, nullptr);
            EXPECT_LE(share, last) << total.out;
            last = share;
        }
    EXPECT_NEAR(shares, 100.0, 1e-9) << total.out;
}

// Test names must be unique and free of slashes and dots, so the folder and the extension go and
// the index is added: noise/divider.cir at 0 becomes divider0, and the two amplifier cases become
// amplifier3 and amplifier4. Without a slash find gives npos, and npos + 1 wraps to 0, which keeps
// the whole of sallen_key.
INSTANTIATE_TEST_SUITE_P(circuits, noiseoracle, testing::ValuesIn(noisecases), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(name.find('/') + 1);
    return name.substr(0, name.find('.')) + std::to_string(info.index);
});

// The script's onoise2 and inoise2, with the constants and the values in, at
// the frequencies of the CSV.
TEST(noiseformulas, sympy_onoise2_and_inoise2_equal_the_csv) {
    scratchfolder tmp;
    if (run({"/usr/bin/python3", "-c", "import sympy"}, "", "", tmp.path).status != 0) GTEST_SKIP() << "no SymPy";
    const std::string fixture = circuits + "/noise/divider.cir";
    std::map<std::string, double> values;
    // The list goes to --set unfiltered, which works as long as the formulas of this deck hold
    // each of its elements.
    const std::string set = setlist(run({QUELORN_SPICE_BINARY, "--values", fixture}, "", "", tmp.path).out, values);
    const outcome sweep = pipeline({"--noise"}, fixture, {"--noise", "--sweep", band, "--set", set}, tmp);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    const table csv = readcsv(sweep.out);
    const outcome script = pipeline({"--noise"}, fixture, {"--noise", "--format", "sympy"}, tmp);
    ASSERT_EQ(script.status, 0) << script.err;

    // The test code is appended to the exported script and uses the names that it defines:
    // constants, onoise2, inoise2, contributions and f. The constants are unpacked into the same
    // dictionary as the element values, so one subs call replaces both.
    std::string check = script.out + "\nvalues = {**constants";
    for (const auto& [name, value] : values) check += ", sympy.Symbol('" + name + "'): " + exact(value);
    // The loop variable is fr because f is the script's frequency symbol and must stay one for
    // subs.
    check += "}\nfor fr in [";
    for (const auto& row : csv.rows) check += exact(row[0]) + ", ";
    check += "]:\n    o = complex(onoise2.subs(values).subs(f, fr).evalf(30)).real\n"
             "    i = complex(inoise2.subs(values).subs(f, fr).evalf(30)).real\n"
             "    c = sum(complex(v.subs(values).subs(f, fr).evalf(30)).real for v in contributions.values())\n"
             "    print(repr(o), repr(i), repr(c), sorted(contributions))\n";
    const outcome python = run({"/usr/bin/python3", tmp.file("check.py", check)}, "", "", tmp.path);
    ASSERT_EQ(python.status, 0) << python.err;
    std::istringstream lines(python.out);
    std::string line;
    for (const auto& row : csv.rows) {
        ASSERT_TRUE(std::getline(lines, line)) << python.out;
        std::istringstream in(line);
        double o = 0, i = 0, c = 0;
        in >> o >> i >> c;
        // The script gives squared densities and the CSV their roots, hence the square root before
        // comparing.
        EXPECT_NEAR(std::sqrt(o), row[1], 1e-9 * row[1]) << row[0];
        EXPECT_NEAR(std::sqrt(i), row[2], 1e-9 * row[2]) << row[0];
        // The contributions are squared densities as well, so they add up to the output directly,
        // without roots.
        EXPECT_NEAR(c, o, 1e-12 * o);
        EXPECT_NE(line.find("['r1', 'r2', 'r3']"), std::string::npos) << line;
    }
}

// Octave's onoise2 and inoise2 over a vector f, with the element values assigned, equal the CSV.
TEST(noiseformulas, octave_onoise2_and_inoise2_equal_the_csv) {
    if (spicetest::findprogram("octave-cli").empty()) GTEST_SKIP() << "Octave is not installed";
    scratchfolder tmp;
    const std::string fixture = circuits + "/noise/divider.cir";
    std::map<std::string, double> values;
    const std::string set = setlist(run({QUELORN_SPICE_BINARY, "--values", fixture}, "", "", tmp.path).out, values);
    const table csv = readcsv(pipeline({"--noise"}, fixture, {"--noise", "--sweep", band, "--set", set}, tmp).out);
    const outcome script = pipeline({"--noise"}, fixture, {"--noise", "--format", "octave"}, tmp);
    ASSERT_EQ(script.status, 0) << script.err;
    std::string program;
    // The element values and f have to be assigned before the script's text, because Octave
    // evaluates its formulas as it reaches them.
    for (const auto& [name, value] : values) program += name + " = " + exact(value) + ";\n";
    program += "f = [";
    for (const auto& row : csv.rows) program += exact(row[0]) + " ";
    // The matrix has onoise2 in its first row and inoise2 in its second. printf consumes a matrix
    // column by column, so each printed line is the pair for one frequency.
    program += "];\n" + script.out + "printf(\"%.17g %.17g\\n\", [onoise2; inoise2]);\n";
    const outcome octave = run({spicetest::findprogram("octave-cli"), "-q", tmp.file("check.m", program)}, "", "", tmp.path);
    std::istringstream lines(octave.out);
    for (const auto& row : csv.rows) {
        double o = 0.0, i = 0.0;
        ASSERT_TRUE(lines >> o >> i) << octave.out << octave.err;
        EXPECT_NEAR(std::sqrt(o), row[1], 1e-12 * row[1]) << row[0];
        EXPECT_NEAR(std::sqrt(i), row[2], 1e-12 * row[2]) << row[0];
    }
}

// The standalone LaTeX of a diode with flicker noise and of a
// warmer resistor is a document pdflatex typesets.
TEST(noiseformulas, latex_standalone_typesets) {
    if (spicetest::findprogram("pdflatex").empty()) GTEST_SKIP() << "pdflatex is not installed";
    scratchfolder tmp;
    for (const char* file : {"noise/flicker_diode.cir", "noise/divider.cir"}) {
        const outcome latex = pipeline({"--noise"}, circuits + "/" + file, {"--noise", "--format", "latex", "--standalone"}, tmp);
        ASSERT_EQ(latex.status, 0) << latex.err;
        // In nonstop mode pdflatex does not wait for an answer at the terminal, and halting on the
        // first error gives a failing exit status, so a bad document fails here rather than
        // hanging.
        const outcome typeset = run({spicetest::findprogram("pdflatex"), "-interaction=nonstopmode", "-halt-on-error",
                                     tmp.file("noise.tex", latex.out)}, "", tmp.path, tmp.path);
        EXPECT_EQ(typeset.status, 0) << file << "\n" << typeset.out.substr(typeset.out.size() > 2000 ? typeset.out.size() - 2000 : 0);
    }
}

// Each source of the JSON, its coefficient, symbols, T_shift and f_exponent
// evaluated at 1 Hz, gives the number its comment states.
TEST(noiseformulas, json_densities_give_the_stated_values) {
    scratchfolder tmp;
    if (run({"/usr/bin/python3", "-c", "import json"}, "", "", tmp.path).status != 0) GTEST_SKIP() << "no Python";
    for (const char* file : {"noise/divider.cir", "noise/flicker_ce.cir", "devices/cs_level1.cir"}) {
        const std::string fixture = circuits + "/" + file;
        std::map<std::string, double> values;
        setlist(run({QUELORN_SPICE_BINARY, "--values", fixture}, "", "", tmp.path).out, values);
        const outcome json = pipeline({"--noise"}, fixture, {"--noise", "--format", "json"}, tmp);
        ASSERT_EQ(json.status, 0) << json.err;
        // The lookup table starts from the constants of the JSON, to which the element values are
        // added. A symbol found in neither raises a KeyError, and the status check below reports
        // it.
        std::string check = "import json, sys\nd = json.load(open(sys.argv[1]))['noise']\nv = dict(d['constants'])\n";
        for (const auto& [name, value] : values) check += "v['" + name + "'] = " + exact(value) + "\n";
        // Each symbol is raised to its exponent and multiplied in, with T moved by T_shift before
        // the power is taken. Symbols k_B and T with exponent 1 and r1 with -1 on a coefficient of
        // 4 give 4*k_B*(T+T_shift)/r1. The frequency factor is absent because 1 Hz to any power is
        // 1.
        check += "for s in d['sources']:\n"
                 "    x = s['coefficient']\n"
                 "    for name, e in s['symbols'].items():\n"
                 "        x *= (v[name] + (s['T_shift'] if name == 'T' else 0)) ** e\n"
                 "    print(s['element'], s['kind'], abs(x / s['value'] - 1) < 1e-12)\n";
        const outcome python = run({"/usr/bin/python3", tmp.file("check.py", check), tmp.file("noise.json", json.out)},
                                   "", "", tmp.path);
        ASSERT_EQ(python.status, 0) << python.err;
        EXPECT_EQ(python.out.find("False"), std::string::npos) << file << "\n" << python.out;
        // An empty source list would print nothing and pass the check for False, so at least one
        // True is required.
        EXPECT_NE(python.out.find("True"), std::string::npos) << file << "\n" << python.out;
    }
}

// The plot goes through gnuplot to the file, the totals and the largest contributions named.
TEST(noiseplot, draws_the_densities_and_the_contributions_into_the_file) {
    if (spicetest::findprogram("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
    scratchfolder tmp;
    const std::string picture = tmp.path + "/noise.svg";
    const outcome o = pipeline({"--noise", "--values"}, circuits + "/noise/amplifier.cir",
                               {"--noise", "--sweep", band, "--plot", picture}, tmp);
    ASSERT_EQ(o.status, 0) << o.err;
    // With a picture asked for, the table must not appear on standard output.
    EXPECT_EQ(o.out, "");
    const std::string svg = spicetest::readtext(picture);
    // The label is searched between the brackets of its SVG element, so "onoise" is not satisfied
    // by "onoise r1".
    for (const char* label : {"onoise", "inoise", "onoise r1", "onoise r2", "onoise rs"})
        EXPECT_NE(svg.find(std::string(">") + label + "<"), std::string::npos) << label;
    // RL across the op amp's output reaches it not at all: no line, no legend.
    EXPECT_EQ(svg.find("onoise rl"), std::string::npos);
}

// One input that must be turned down, with a fragment of the expected message. The name becomes
// the test's name and may hold only letters, digits and underscores.
struct noiserefusal {
    const char* name;
    const char* deck;
    std::vector<std::string> spiceoptions;  // empty: the run comes without --noise
    std::vector<std::string> exportargs;    // empty: the refusal is quelorn-spice's
    const char* message;
};

// The leading t is the title line that SPICE expects; without it the source V1 would be taken for
// the title.
const char* const plaindeck = "t\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 1n\n.print ac v(out)\n";

const noiserefusal noiserefusals[] = {
    {"run_without_noise_netlists", plaindeck, {"--values"}, {"--noise", "--sweep", "1:10"}, "no noise netlists"},
    {"symbol_without_value", plaindeck, {"--noise"}, {"--noise", "--sweep", "1:10", "--set", "r1=1k"},
     "no value for c1"},
    {"set_names_nothing", plaindeck, {"--noise"}, {"--noise", "--set", "rx=1"}, "no function and no noise density"},
    {"total_without_noise", plaindeck, {"--noise"}, {"--total", "--sweep", "1:10"}, "--total goes with --noise"},
    {"total_without_sweep", plaindeck, {"--noise"}, {"--noise", "--total"}, "--total wants --sweep"},
    {"noise_with_touchstone", plaindeck, {"--noise"}, {"--noise", "--touchstone", "--sweep", "1:10"},
     "--touchstone does not go with --noise"},
    {"noiseless_circuit", "t\nV1 in 0 AC 1\nR1 in out 1k noisy=0\nC1 out 0 1n\n.print ac v(out)\n", {"--noise"},
     {"--noise", "--format", "text"}, "no noise source"},
    {"functions_with_noise", plaindeck, {"--noise", "-p", "y21"}, {}, "leave out -p"},
    {"two_temperatures", "t\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 1n\n.temp 27 85\n.print ac v(out)\n", {"--noise"},
     {}, "one temperature"},
    {"temperature_below_zero", "t\nV1 in 0 AC 1\nR1 in out 1k\n.temp -300\n.print ac v(out)\n", {"--noise"}, {},
     "R1: its temperature (the circuit's with dtemp) is below absolute zero"},
    {"bsim", "t\n.model nb nmos level=54\nVD d 0 1\nVG g 0 DC 0.8 AC 1\nRD d o 10k\nM1 o g 0 0 nb w=1u l=0.1u\n"
     ".print ac v(o)\n", {"--noise"}, {}, "the noise of a BSIM MOSFET (level 54) is not modelled"},
    {"flicker_name_for_ngspice", "t\nV1 in 0 AC 1\nR1 in out 1k\nR$2 out 0 1k rm\n.model rm r kf=1e-20\n.print ac v(out)\n",
     {"--noise"}, {}, "R$2: quelorn-spice hands ngspice only element names"},
    {"vbic", "t\n.model qv npn level=9\nVC c 0 2\nVB b 0 DC 0.8 AC 1\nRC c o 1k\nQ1 o b 0 qv\n.print ac v(o)\n",
     {"--noise"}, {}, "the noise of a VBIC BJT (level 9) is not modelled"},
    {"negative_resistance", "t\nV1 in 0 AC 1\nR1 in out -1k\nR2 out 0 1k\n.print ac v(out)\n", {"--noise"}, {},
     "positive resistance"},
};

class noiserefused : public testing::TestWithParam<noiserefusal> {};

TEST_P(noiserefused, one_line_on_standard_error_status_1_nothing_written) {
    const noiserefusal& c = GetParam();
    scratchfolder tmp;
    const std::string deck = tmp.file("deck.cir", c.deck);
    outcome o;
    // Without export arguments quelorn-spice runs alone, so the refusal has to be its own.
    if (c.exportargs.empty()) {
        std::vector<std::string> argv{QUELORN_SPICE_BINARY};
        argv.insert(argv.end(), c.spiceoptions.begin(), c.spiceoptions.end());
        argv.push_back(deck);
        o = run(argv, "", "", tmp.path);
    } else {
        o = pipeline(c.spiceoptions, deck, c.exportargs, tmp);
    }
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // The first newline must also be the last character, which means one complete line. On empty
    // text both sides would wrap to the same value, and the message check above is what catches
    // that.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
}

// A run whose noise comments were edited by hand: a formula out of the
// grammar is refused with one line, never evaluated into a wrong number.
TEST(noisecomments, out_of_form_refused_in_one_line) {
    scratchfolder tmp;
    const std::string netlist =
        tmp.file("n.net", run({QUELORN_SPICE_BINARY, "--noise", "--values", circuits + "/noise/divider.cir"}, "", "",
                              tmp.path).out);
    const std::string good = run({QUELORN_BINARY}, netlist, "", tmp.path).out;
    const std::string formula = "4*k_B*T/10000";
    // This has to hold before the loop: if the formula were absent, find would give npos and
    // replace would throw.
    ASSERT_NE(good.find(formula), std::string::npos) << good;
    for (const char* broken : {"4*k_B*T/", "4*k_B^0", "4/0", "(T+x)*4", "4*k_B^99999", "f^nan", "4**k_B", "(T+1)*(T+2)",
                               "f*f^(1)", "1e999"}) {
        // Each round starts from a fresh copy of the good run, so one damaged formula at a time is
        // tested, at its first occurrence.
        std::string text = good;
        text.replace(text.find(formula), formula.size(), broken);
        const outcome o = run({QUELORN_EXPORT_BINARY, "--noise", "--sweep", "10:100"}, tmp.file("bad.out", text), "",
                              tmp.path);
        EXPECT_EQ(o.status, 1) << broken << "\n" << o.out;
        EXPECT_NE(o.err.find("noise comment out of form"), std::string::npos) << broken << ": " << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    }
    // A second statement of the constants.
    const std::string constants = good.substr(good.find("{noise constants"), good.find('}', good.find("{noise constants")) -
                                                                                  good.find("{noise constants") + 1);
    std::string twice = good;
    // The copy goes in unchanged before the comment of R1, so it is the repetition that is refused
    // and not a difference in the values.
    twice.insert(twice.find("{noise R1"), constants + "\n");
    const outcome o = run({QUELORN_EXPORT_BINARY, "--noise"}, tmp.file("twice.out", twice), "", tmp.path);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("a second noise constants comment"), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(inputs, noiserefused, testing::ValuesIn(noiserefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
