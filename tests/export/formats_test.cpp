// Every format on a table of quelorn outputs: the SymPy script run under
// Debian's SymPy against the suite's reader, exactly; the JSON parsed back;
// the LaTeX balanced; hostile names safe in every format.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <unistd.h>

#include "output_reader.h"
#include "process.h"
#include "writers/names.h"

namespace {

// Quelorn output, stored or freshly made from a netlist, goes through quelorn-export in a chosen
// format, and the result is held against a second opinion: the blocks that the suite's own reader
// finds in the same output, expected strings, or Python reading the result back. The Python checks
// are assembled as program text, with raw names and whole results passed in as byte literals, and
// run through standard input. C++ checks come before them where a test has both, so a machine
// without Python or SymPy still runs those. Some tests call the naming functions of the writers
// directly, without a run of the program.
const std::vector<std::string> formats = {"text", "latex", "sympy", "octave", "json"};

// The name serves as the label in failure traces and also picks out the one entry, trace_bit_512,
// that the comparing tests pass over, so renaming that entry changes what they do.
struct source {
    std::string name;
    std::string output;
};

// Golden and gallery outputs, both ports on one pair, several netlists, an
// input error, numeric values.
const std::vector<source>& table() {
    // Built at the first call and kept: filling it reads files and runs quelorn several times, and
    // three tests walk the same list. An entry must leave the export something to write, since the
    // tests expect status 0 for each one.
    static const std::vector<source> list = [] {
        std::vector<source> l;
        for (const char* f : {"sample_c01_lowpass", "two_netlists", "sparam_attenuator", "hostile_numbers",
                              "stop_error_after_netlist", "echo_comments", "tree_order_all_functions",
                              "sample_numeric_values", "trace_bit_512", "units_carry_over"})
            l.push_back({f, readtextfile(std::string(GOLDEN_DIR) + "/" + f + ".out")});
        for (const char* f : {"lowpass", "twintee", "equivz", "numeric2", "gyratorc"})
            l.push_back({f, readtextfile(std::string(EXAMPLES_DIR) + "/" + f + ".out")});
        l.push_back({"one pair", quelorn("r1 1 0 c1 1 2 l1 2 0 f 1 0 1 0 n 1 end\n")});
        l.push_back({"three netlists", quelorn("r1 1 0 f 1 0 1 0 p z11 end r1 1 2 c1 2 0 f 1 0 2 0 p g21 p s21 end\n"
                                               "r2 1 0 f 1 0 1 0 p y11 end\n")});
        // The second netlist stops at its second f statement. The first one's z11 is complete by
        // then, so the export still succeeds and the entry fits the table.
        l.push_back({"input error", quelorn("r1 1 0 f 1 0 1 0 p z11 end r2 1 0 f 1 0 1 0 f 1 0 1 0 end\n")});
        return l;
    }();
    return list;
}

// Element names with quotes, backslashes, braces, %, #, ^, keywords of the
// languages, a name another one is mapped to, and bytes above 127.
const std::string hostile =
    "r'q 1 2\nr\"q 2 0\nr\\x 1 3\nr}x 3 0\nr%x 3 2\nr#x 1 0\nr^2 2 4\nlambda 4 0\nglobal 4 3\ncase 1 4\n"
    "r\xe9 2 0\nr\xc3\xa9 3 0\nr_x27q 4 1\ng21_num 3 4\nreturn 2 3\n"
    "f 1 0 2 0\np g21\np z11\nend\n";

// A Python bytes literal of text.
std::string pythonbytes(const std::string& text) {
    // Every byte is written as \xHH, so no quote, backslash or newline in a name can end or change
    // the literal: r'q becomes b'\x72\x27\x71'. The loop variable is unsigned because a byte such
    // as 0xe9, taken as a negative char, would index before the start of the digit table.
    static const char* hex = "0123456789abcdef";
    std::string out = "b'";
    for (unsigned char c : text) out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    return out + "'";
}

// A Python expression of a printed polynomial, each coefficient the exact
// value of its decimal text.
std::string pythonpolynomial(const output_reader::polynomial& p) {
    // Starting from an exact zero lets each term be appended with a leading plus sign, and leaves
    // a polynomial without terms a SymPy object that the check can still expand. The program that
    // takes in this expression must have imported sympy and bound s.
    std::string out = "sympy.Integer(0)";
    for (const output_reader::column& c : p.columns)
        for (const output_reader::term& t : c.terms) {
            // The printed text is handed over and not the parsed double: Rational reads a decimal
            // string exactly, so 0.1 stays 1/10, where a double would bring in its binary rounding
            // and the difference would not expand to 0.
            out += " + sympy.Rational('" + t.valuetext + "')*s**" + std::to_string(c.power);
            // SymPy takes two plain symbols as equal when their names are, so the name is decoded
            // here with the surrogate escape, which also gives bytes outside UTF-8 a definite
            // string to compare.
            for (const auto& [name, exponent] : t.symbols)
                out += "*sympy.Symbol(" + pythonbytes(name) + ".decode('utf-8', 'surrogateescape'))**" +
                       std::to_string(exponent);
        }
    return out;
}

// A coefficient printed as inf or nan has no exact rational value, so checksympy uses this to
// decide whether a function can be compared term by term. A polynomial without terms counts as
// finite.
bool finite(const output_reader::polynomial& p) {
    for (const output_reader::column& c : p.columns)
        for (const output_reader::term& t : c.terms)
            if (!std::isfinite(t.value)) return false;
    return true;
}

// Whether the formulas write the block's N and D negated: its denominator's
// first term was printed negative.
bool startsnegative(const output_reader::polynomial& denominator) {
    // The emptiness tests come first because indexing an empty vector is undefined; a denominator
    // without terms counts as not negative. The first term as printed decides, not the sign of the
    // sum: u1 - 1 starts positive whatever u1 is.
    return !denominator.columns.empty() && !denominator.columns[0].terms.empty() &&
           denominator.columns[0].terms[0].value < 0;
}

// Runs the export's SymPy script and checks each function, in order, against
// the blocks that the suite's reader reads: N and D as printed, exactly, both
// negated where the denominator was printed starting negative, and the
// symbols named as printed.
void checksympy(const std::string& output) {
    // An ASSERT in this helper leaves only the helper, so the calling test goes on with its next
    // output. The Python program is built in three parts: run the script, list the expected
    // values, compare.
    const outcome script = quelornexport({"--format", "sympy"}, output);
    ASSERT_EQ(script.status, 0) << script.err;
    std::vector<output_reader::functionblock> blocks;
    std::string error;
    ASSERT_TRUE(output_reader::readblocks(output, blocks, error)) << error;
    // The script runs in a dictionary of its own, so its variables cannot overwrite those of the
    // check. Its netlists are dictionaries whose values are taken in order; a function held as
    // None is dropped, which keeps the list aligned with the blocks that were printed.
    std::string check = "import sympy\ns = sympy.Symbol('s')\nns = {}\nexec(compile(" + pythonbytes(script.out) +
                        ".decode('utf-8'), 'export', 'exec'), ns)\n"
                        "got = [e for d in ns['netlists'] for e in d.values() if e is not None]\n"
                        "expected = []\n";
    for (const output_reader::functionblock& b : blocks) {
        // A function with inf or nan keeps its place as None, so the following pairs stay aligned;
        // the comparison then passes over it. The others carry the sign that both N and D must
        // have been multiplied by.
        if (!finite(b.numerator) || !finite(b.denominator))
            check += "expected.append(None)\n";
        else
            check += std::string("expected.append(") + (startsnegative(b.denominator) ? "(-1, " : "(1, ") +
                     pythonpolynomial(b.numerator) + ", " + pythonpolynomial(b.denominator) + "))\n";
    }
    // The lengths are compared first because zip stops at the shorter list and would hide lost
    // functions. SymPy's == compares structure, not value, so each difference is expanded before
    // it is held against 0. Applying the one sign x[0] to both parts catches a script that negates
    // only the numerator or only the denominator, which would change the function.
    check +=
        "assert len(got) == len(expected), (len(got), len(expected))\n"
        "for k, (e, x) in enumerate(zip(got, expected)):\n"
        "    if x is None: continue\n"
        "    n, d = sympy.fraction(e)\n"
        "    assert sympy.expand(n - x[0] * x[1]) == 0, (k, n, x[0], x[1])\n"
        "    assert sympy.expand(d - x[0] * x[2]) == 0, (k, d, x[0], x[2])\n"
        "    names = {v.name for v in e.free_symbols}\n"
        "    want = {v.name for v in x[1].free_symbols | x[2].free_symbols} | {'s'}\n"
        "    assert names <= want, (k, names, want)\n"
        "print('ok', len(got))\n";
    // With the argument - Python reads its program from standard input, so a long script and long
    // expected polynomials do not run into the limit on command-line length.
    const outcome run = runprogram(python, {"-"}, check);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out.compare(0, 3, "ok "), 0) << run.out;
}

// Only status and non-empty output are asked for here, for every pair of output and format; the
// content is the business of the tests below. The checks are EXPECTs, so one failing pair does not
// hide the rest.
TEST(ExportFormats, EveryFormatTakesEveryOutputOfTheTable) {
    for (const source& s : table())
        for (const std::string& f : formats) {
            SCOPED_TRACE(s.name + ", " + f);
            const outcome o = quelornexport({"--format", f}, s.output);
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_FALSE(o.out.empty());
        }
}

TEST(ExportFormats, SympyExpressionsEqualThePrintedFunctionsExactly) {
    if (!havesympy()) GTEST_SKIP() << python << " with sympy is not installed";
    for (const source& s : table()) {
        SCOPED_TRACE(s.name);
        if (s.name == "trace_bit_512") continue;  // nothing printed to compare with
        checksympy(s.output);
    }
    // The suite's reader takes no name holding ^ apart; the rest of the hostile names.
    SCOPED_TRACE("hostile names");
    // The count 8 is the length of the line with its newline. If the line in the hostile netlist
    // changes, find gives npos and erase throws, so both must be edited together. Node 4 stays
    // connected through lambda, global and case.
    std::string text = hostile;
    text.erase(text.find("r^2 2 4\n"), 8);
    checksympy(quelorn(text));
}

// The formulas start the denominator's lowest power positive, negating N and
// D both where quelorn printed it negative, after --set and --approx too and
// in the functions that the noise formulas are made of; JSON keeps the signs
// as printed (as substituted under --set).
TEST(ExportFormats, FormulasStartTheDenominatorPositive) {
    const std::string lowpass = readtextfile(std::string(EXAMPLES_DIR) + "/lowpass.out");
    const std::string followed = quelorn("u1 2 0 1 0\nr1 1 2\nf 1 0 2 0\np z11\nend\n");  // (-r1) / (u1 - 1)
    // The first netlist gives the signal's g21. The noise comment after it announces the next
    // netlist, where the input node is tied to 0 and the port stands across r2, so that z21 is the
    // path from r2's noise current to the output. The number in the comment belongs to r2 = 1000:
    // 4 * 1.38064852e-23 * 300.15 / 1000 is 1.6576e-23.
    const std::string noise = quelorn(
        "{noise constants k_B = 1.38064852e-23 q = 1.6021766208e-19 T = 300.15}\n"
        "r1 1 2\nr2 2 3\no 3 0 0 2\nf 1 0 3 0\np g21\nend\n"
        "{noise R2 thermal i2 = 4*k_B*T/r2 = 1.6576066131119998e-23}\n"
        "r1 0 2\nr2 2 3\no 3 0 0 2\nf 2 3 3 0\np z21\nend\n");
    // One case is one function in all the formats that write formulas, so a change of sign in a
    // single writer shows up as a disagreement with the other expectations.
    struct signcase {
        std::string label, output;
        std::vector<std::string> args;
        std::string function;
        int netlist;         // in the label of text and Octave where the run has several; 0 where it has one
        bool negated;        // the JSON's denominator starts negative
        std::string text;    // N and D as the text writes them: "(N) / (D)"
        std::string latex;   // the fraction
        // The vectors run from the highest power down to s^0 with no power left out. A denominator
        // of l1*s alone therefore ends in a zero, [l1, 0]; without it the vector would mean the
        // constant l1.
        std::string octave;  // "[N]; ... = [D];"
    };
    // The --set cases show that the sign is judged after substitution. With u1 = 0.5 the
    // denominator u1 - 1 is -0.5, so (-r1) / (-0.5) is written (r1) / (0.5), while JSON keeps
    // -0.5. With u1 = 2 it is 1 and nothing is negated. Unset, u1 - 1 starts with a positive term
    // and stays, although a negative one follows.
    const std::vector<signcase> cases = {
        {"denominator printed starting negative", lowpass, {}, "g21", 0, true,
         "(U) / (1 - r1*c1*U*s + r1*c1*s + r1*c2*s + r2*c2*s + r1*r2*c1*c2*s^2)",
         "\\frac{U}{1 + \\left( -r_{1} c_{1} U + r_{1} c_{1} + r_{1} c_{2} + r_{2} c_{2} \\right) s + r_{1} r_{2} c_{1} "
         "c_{2} s^{2}}",
         "[U];\ng21_den = [r1*r2*c1*c2, (-r1*c1*U + r1*c1 + r1*c2 + r2*c2), 1];"},
        {"denominator printed starting positive, a negative term after", followed, {}, "z11", 0, false,
         "(-r1) / (u1 - 1)", "\\frac{-r_{1}}{u_{1} - 1}", "[-r1];\nz11_den = [(u1 - 1)];"},
        {"numerator 0", quelorn("c1 2 1\ngm1 0 2 2 1\nf 1 0 2 0\np C\nend\n"), {}, "C", 0, true,
         "(0) / (gm1 - c1*s)", "\\frac{0}{\\mathit{gm}_{1} - c_{1} s}", "[0];\nC_den = [-c1, gm1];"},
        {"lowest power s^1, printed negative", quelorn("l1 1 2\nu1 2 3 2 0\nf 1 0 2 0\np y12\nend\n"), {}, "y12", 0,
         true, "(-1) / (l1*s)", "\\frac{-1}{l_{1} s}", "[-1];\ny12_den = [l1, 0];"},
        {"--set turns the first term negative", followed, {"--set", "u1=0.5"}, "z11", 0, true, "(r1) / (0.5)",
         "\\frac{r_{1}}{0.5}", "[r1];\nz11_den = [0.5];"},
        {"--set keeps it positive", followed, {"--set", "u1=2"}, "z11", 0, false, "(-r1) / (1)",
         "\\frac{-r_{1}}{1}", "[-r1];\nz11_den = [1];"},
        {"--approx", lowpass, {"--set", "r1=1k,r2=22k,c1=100n,c2=1n,U=1", "--sweep", "10:100k", "--approx", "0.05"},
         "g21", 0, true, "(U) / (1 - r1*c1*U*s + r1*c1*s + r2*c2*s + r1*r2*c1*c2*s^2)",
         "\\frac{U}{1 + \\left( -r_{1} c_{1} U + r_{1} c_{1} + r_{2} c_{2} \\right) s + r_{1} r_{2} c_{1} c_{2} s^{2}}",
         "[U];\ng21_den = [r1*r2*c1*c2, (-r1*c1*U + r1*c1 + r2*c2), 1];"},
        {"--noise, the signal", noise, {"--noise"}, "g21", 1, true, "(-r2) / (r1)", "H(s) = \\frac{-r_{2}}{r_{1}}",
         "[-r2];\ng21_1_den = [r1];"},
        {"--noise, a source's transimpedance", noise, {"--noise"}, "z21", 2, true, "(-r2) / (1)",
         "Z_{\\mathrm{R2,thermal}}(s) = \\frac{-r_{2}}{1}", "[-r2];\nz21_2_den = [1];"},
    };
    // Failures are gathered in the list bad, so a single run of Python covers every case and names
    // all that fail. The xor conversion is needed because the text format writes powers with ^,
    // which Python would read as exclusive or.
    std::string check = "import sympy\nfrom sympy.parsing.sympy_parser import parse_expr, standard_transformations, "
                        "convert_xor\nbad = []\n";
    for (const signcase& c : cases) {
        SCOPED_TRACE(c.label);
        // Text and Octave number their names by netlist, as in z21_2, while JSON and SymPy nest
        // the bare name inside the netlist. The label is for the first two only.
        const std::string label = c.netlist ? c.function + "_" + std::to_string(c.netlist) : c.function;
        // The check in this lambda is an EXPECT because an ASSERT returns without a value, which
        // does not compile in a function that returns a string.
        auto written = [&](const std::string& format) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--format", format});
            const outcome o = quelornexport(args, c.output);
            EXPECT_EQ(o.status, 0) << o.err;
            return o.out;
        };
        const std::string text = written("text");
        // The newline before the label ties the match to the start of a line, so a longer name
        // with the same ending cannot match; the one after it makes sure that no further term
        // follows the expected formula.
        EXPECT_NE(text.find("\n" + label + " = " + c.text + "\n"), std::string::npos) << text;
        const std::string latex = written("latex");
        EXPECT_NE(latex.find(c.latex + "\n"), std::string::npos) << latex;
        const std::string octave = written("octave");
        EXPECT_NE(octave.find("\n" + label + "_num = " + c.octave + "\n"), std::string::npos) << octave;

        const nlohmann::json doc = nlohmann::json::parse(written("json"));
        // The case counts netlists from 1 and the JSON array from 0, so netlist 2 is element 1; 0
        // stands for the only netlist, also element 0.
        const auto& functions = doc.at("netlists").at(c.netlist ? c.netlist - 1 : 0).at("functions");
        ASSERT_EQ(functions.at(0).at("name"), c.function);
        const double first = functions.at(0).at("denominator").at(0).at("terms").at(0).at("coefficient");
        EXPECT_EQ(first < 0, c.negated) << first;

        // SymPy's N and D are the text's, term for term.
        const std::size_t bar = c.text.find(") / (");
        ASSERT_NE(bar, std::string::npos);
        // The five characters of the separator split the text into N and D without their outer
        // parentheses. For (-r1) / (u1 - 1), 16 characters with bar at 4, the pieces are 3
        // characters from 1, -r1, and 6 characters from 9, u1 - 1. The script's own symbols are
        // passed as local names, so that U or r1 mean the same symbol on both sides.
        check += "ns = {}\nexec(" + pythonbytes(written("sympy")) + ".decode('utf-8'), ns)\n"
                 "n, d = sympy.fraction(ns['netlists'][" + std::to_string(c.netlist ? c.netlist - 1 : 0) + "]['" +
                 c.function + "'])\n"
                 "t = [parse_expr(x, local_dict={k: v for k, v in ns.items() if isinstance(v, sympy.Symbol)}, "
                 "transformations=standard_transformations + (convert_xor,)) for x in ('" +
                 c.text.substr(1, bar - 1) + "', '" + c.text.substr(bar + 5, c.text.size() - bar - 6) + "')]\n"
                 "if sympy.expand(n - t[0]) != 0 or sympy.expand(d - t[1]) != 0: bad.append((" + pythonbytes(c.label) +
                 ", n, d))\n";
    }
    // A plain return and not a skip: the text, LaTeX, Octave and JSON checks have already run, and
    // the test should report their result.
    if (!havesympy()) return;
    // An empty list counts as false in Python, so ok is printed only when no case failed;
    // otherwise the list itself appears in the failure message.
    const outcome run = runprogram(python, {"-"}, check + "print(bad or 'ok')\n");
    EXPECT_EQ(run.out, "ok\n") << run.err;
}

// The JSON parses back to the printed terms: counts, coefficients and symbols.
TEST(ExportFormats, JsonParsesBackToThePrintedTerms) {
    for (const source& s : table()) {
        SCOPED_TRACE(s.name);
        const outcome o = quelornexport({"--format", "json"}, s.output);
        ASSERT_EQ(o.status, 0) << o.err;
        const nlohmann::json doc = nlohmann::json::parse(o.out);
        std::vector<output_reader::functionblock> blocks;
        std::string error;
        if (s.name == "trace_bit_512") continue;
        ASSERT_TRUE(output_reader::readblocks(s.output, blocks, error));
        // The reader gives the blocks of all netlists in one flat list, so this index runs on
        // across netlists and is never reset.
        std::size_t k = 0;
        for (const auto& n : doc.at("netlists"))
            for (const auto& f : n.at("functions")) {
                ASSERT_LT(k, blocks.size());
                const output_reader::functionblock& b = blocks[k++];
                // The reader's header has one leading character more than the JSON's, which is cut
                // off before the comparison.
                EXPECT_EQ(f.at("header").get<std::string>(), b.header.substr(1));
                // A function marked as missing carries no terms to compare, but its block was
                // already counted by k++ above, so the next function still meets its own block.
                if (f.contains("missing")) continue;
                const auto& columns = f.at("numerator");
                ASSERT_EQ(columns.size(), b.numerator.columns.size());
                for (std::size_t c = 0; c < columns.size(); ++c) {
                    EXPECT_EQ(columns[c].at("power").get<int>(), b.numerator.columns[c].power);
                    const auto& terms = columns[c].at("terms");
                    ASSERT_EQ(terms.size(), b.numerator.columns[c].terms.size());
                    for (std::size_t t = 0; t < terms.size(); ++t) {
                        const output_reader::term& want = b.numerator.columns[c].terms[t];
                        const auto& coefficient = terms[t].at("coefficient");
                        // JSON has no number for inf or nan, so those arrive as strings. Any other
                        // coefficient must be the very double that the printed text converts to,
                        // without a tolerance.
                        if (coefficient.is_string())
                            EXPECT_FALSE(std::isfinite(want.value));
                        else
                            EXPECT_EQ(coefficient.get<double>(), std::strtod(want.valuetext.c_str(), nullptr));
                        // Equal counts together with each printed name found at its exponent mean
                        // that the two sets of symbols are the same, with no extra name in the
                        // JSON.
                        EXPECT_EQ(terms[t].at("symbols").size(), want.symbols.size());
                        for (const auto& [name, exponent] : want.symbols)
                            EXPECT_EQ(terms[t].at("symbols").at(name).get<int>(), exponent);
                    }
                }
            }
        // The check inside the loop catches more functions than blocks; this one catches blocks
        // that the JSON left out.
        EXPECT_EQ(k, blocks.size());
    }
}

// Newline is the only control character let through; tab, delete and every byte from 0x80 up fail.
// The bytes are read as unsigned so that those upper ones do not compare as negative.
bool asciionly(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x7f || (c < 0x20 && c != '\n')) return false;
    return true;
}

// The underscore counts as a letter, since it may start an identifier. Plain ranges are used
// because isalpha depends on the locale and is undefined for negative char values.
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool alnum(char c) { return letter(c) || (c >= '0' && c <= '9'); }

// The identifiers of an expression; numbers (2.5e-07) are passed over.
std::set<std::string> identifiersin(const std::string& expression) {
    // A run that starts with a digit or a point swallows letters too, which keeps an exponent from
    // passing as a name: 2.5e-07 is read as 2.5e, then the operator -, then 07, and gives no
    // identifier e.
    std::set<std::string> ids;
    for (std::size_t k = 0; k < expression.size();) {
        const std::size_t start = k;
        if (letter(expression[k])) {
            while (k < expression.size() && alnum(expression[k])) ++k;
            ids.insert(expression.substr(start, k - start));
        } else if (alnum(expression[k]) || expression[k] == '.') {
            while (k < expression.size() && (alnum(expression[k]) || expression[k] == '.')) ++k;
        } else {
            // A quote, backslash or other character that has no place in a formula fails here. The
            // position still moves on, so the loop ends even then.
            EXPECT_NE(std::string("*^+-()[], /;").find(expression[k]), std::string::npos) << expression[k];
            ++k;
        }
    }
    return ids;
}

// A final newline adds no empty entry, text after the last newline is kept, and empty lines in the
// middle stay as empty strings, so callers have to expect them.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> list;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t eol = text.find('\n', start);
        if (eol == std::string::npos) eol = text.size();
        list.push_back(text.substr(start, eol - start));
        start = eol + 1;
    }
    return list;
}

// Lines that are comments, or "NAME = open ... close" formula lines whose
// identifiers are none of the keywords; every identifier of the formulas
// counted, so that 15 names give 15 identifiers.
void checkidentifiers(const std::string& out, const std::string& comment, const std::string& open,
                      const std::string& close, const std::set<std::string>& keywords, std::size_t names) {
    EXPECT_TRUE(asciionly(out));
    std::set<std::string> ids;
    for (const std::string& line : lines(out)) {
        // Comment lines are passed over before any identifier is read, because they quote the raw
        // names, as in the note on r'q.
        if (line.compare(0, comment.size(), comment) == 0) continue;
        const std::size_t eq = line.find(" = ");
        ASSERT_NE(eq, std::string::npos) << line;
        const std::string left = line.substr(0, eq), right = line.substr(eq + 3);
        // Octave adds the rest of a long sum to its entry: "x_num(2) = x_num(2) + ...;".
        const std::size_t paren = left.find('(');
        if (paren != std::string::npos && left.back() == ')') {
            // For x_num(2), 8 characters with the parenthesis at 5, this takes 1 character from 6:
            // the 2. The right side must then repeat the entry itself first, or the assignment
            // would throw away the part of the sum already stored.
            const std::string entry = left.substr(paren + 1, left.size() - paren - 2);
            ASSERT_EQ(entry.find_first_not_of("0123456789"), std::string::npos) << line;
            ASSERT_EQ(right.compare(0, left.size() + 1, left + " "), 0) << line;
            ASSERT_EQ(right.back(), ';') << line;
            // Only the part after the repeated entry is scanned. The vector's name is not an
            // element, and it is counted at the line that creates it.
            for (const std::string& id : identifiersin(right.substr(left.size()))) {
                EXPECT_FALSE(keywords.count(id)) << id;
                ids.insert(id);
            }
            continue;
        }
        // Equality with the set of the one whole string proves that the left side is a single
        // identifier with nothing around it.
        ASSERT_EQ(identifiersin(left), std::set<std::string>{left}) << line;
        ASSERT_EQ(right.compare(0, open.size(), open), 0) << line;
        ASSERT_EQ(right.compare(right.size() - close.size(), close.size(), close), 0) << line;
        ids.insert(left);
        for (const std::string& id : identifiersin(right)) {
            EXPECT_FALSE(keywords.count(id)) << id;
            ids.insert(id);
        }
    }
    // The variable s belongs to every formula format and is no element. The exact count finds
    // names that fell together as well as names that were split: two elements written alike would
    // leave the set one short.
    ids.erase("s");
    EXPECT_EQ(ids.size(), names);
}

TEST(ExportFormats, HostileNamesAreSafeInEveryFormat) {
    const std::string output = quelorn(hostile);
    const std::size_t names = 15;
    outcome o = quelornexport({"--format", "text"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    // 15 elements and the two functions give 17 identifiers.
    checkidentifiers(o.out, "#", "(", ")", {"lambda", "global", "return"}, names + 2);  // and g21, z11
    // The quote is byte 0x27, so r'q would become r_x27q, but the netlist has an element of that
    // very name. The number at the end keeps them apart, and the comment line tells the reader
    // which is which.
    EXPECT_NE(o.out.find("# the name r'q is written r_x27q_1"), std::string::npos) << o.out;

    o = quelornexport({"--format", "octave"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    // Two functions with two vectors each give 19 identifiers. One element is itself called
    // g21_num, like a vector; had it kept its name, it would merge with the vector and the count
    // would be 18.
    checkidentifiers(o.out, "%", "[", "];", {"global", "case", "return"}, names + 4);  // and g21_num ... z11_den
    EXPECT_NE(o.out.find("g21_num = ["), std::string::npos);
    EXPECT_EQ(o.out.find("\ng21_num = [g21_num"), std::string::npos);

    o = quelornexport({"--format", "latex", "--standalone"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(asciionly(o.out));
    int depth = 0, left = 0, right = 0, begins = 0, ends = 0;
    for (const std::string& line : lines(o.out)) {
        if (line.empty() || line[0] == '%') continue;
        for (std::size_t k = 0; k < line.size(); ++k) {
            const char c = line[k];
            // Both characters of an escape are passed over, so the brace in r\}x does not close a
            // group and an escaped percent sign is not taken for a bare one. A command such as
            // \frac is not skipped: its letters have no effect on the counts.
            if (c == '\\' && k + 1 < line.size() && std::string("{}%#$&_\\").find(line[k + 1]) != std::string::npos) {
                ++k;  // an escaped character
                continue;
            }
            EXPECT_EQ(std::string("%#$&~").find(c), std::string::npos) << line;
            if (c == '^' || c == '_') {
                EXPECT_EQ(line[k + 1], '{') << line;
            }
            if (c == '{') ++depth;
            if (c == '}') --depth;
            // Checked after every character, since a closing brace before its opening one would
            // still add up to 0 at the end of the line.
            EXPECT_GE(depth, 0) << line;
        }
        EXPECT_EQ(depth, 0) << line;
        // These are counted over the whole output, apart from the braces, because LaTeX demands a
        // \right for each \left.
        for (std::size_t at = line.find("\\left("); at != std::string::npos; at = line.find("\\left(", at + 1)) ++left;
        for (std::size_t at = line.find("\\right)"); at != std::string::npos; at = line.find("\\right)", at + 1)) ++right;
        begins += line == "\\begin{equation}";
        ends += line == "\\end{equation}";
    }
    EXPECT_EQ(left, right);
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
    for (const char* piece : {"r\\%x", "r\\#x", "r\\}x", "r\\backslash{}x", "r\\hat{}", "\\langle\\mathrm{e9}\\rangle"})
        EXPECT_NE(o.out.find(piece), std::string::npos) << piece;

    // JSON: the names decoded as the surrogate escape does, read back by Python.
    o = quelornexport({"--format", "json"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    // The surrogate escape turns a byte that is not part of valid UTF-8 into U+DC00 plus its
    // value, so 0xe9 becomes U+DCE9.
    EXPECT_NE(o.out.find("\"r\\udce9\""), std::string::npos);
    // Reading JSON takes only Python's standard library, so the test asks for the interpreter and
    // not for SymPy.
    if (access(python, X_OK) != 0) return;
    const std::string check =
        "import json\ndoc = json.loads(" + pythonbytes(o.out) +
        ".decode('utf-8'))\nnames = set()\nfor n in doc['netlists']:\n  for f in n['functions']:\n"
        "    for p in f['numerator'] + f['denominator']:\n      for t in p['terms']: names |= set(t['symbols'])\n"
        "want = {b.decode('utf-8', 'surrogateescape') for b in [" +
        pythonbytes("r'q") + "," + pythonbytes("r\"q") + "," + pythonbytes("r\\x") + "," + pythonbytes("r\xe9") +
        "," + pythonbytes("r\xc3\xa9") + "," + pythonbytes("r_x27q") + "]}\n"
        "assert want <= names, (want - names)\nassert len(names) == 15, names\nprint('ok')\n";
    const outcome run = runprogram(python, {"-"}, check);
    EXPECT_EQ(run.out, "ok\n") << run.err;
}

}  // namespace

namespace {

// Names whose escaped forms meet: a byte outside UTF-8 (r\x80, a lone surrogate
// U+DC80 once decoded), the private-use characters U+F0080 and U+100080 that
// stood in for such bytes, the sanitized identifier of r\x80 and the JSON
// escape of it spelt out.
const std::string colliding =
    "r\xf3\xb0\x82\x80 1 2\nr\x80 2 0\nc\xf4\x80\x82\x80 2 3\nr_x80 3 0\nr\\udc80 3 0\n"
    "f 1 0 3 0\np g21\nend\n";
// The same names as in the netlist above, byte for byte. The expected counts come from the size of
// this list, so a name added there has to be added here.
const std::vector<std::string> collidingnames = {"r\xf3\xb0\x82\x80", "r\x80", "c\xf4\x80\x82\x80", "r_x80",
                                                  "r\\udc80"};

TEST(ExportFormats, NamesThatMeetOnceEscapedStayApart) {
    const std::string output = quelorn(colliding);
    const std::size_t names = collidingnames.size();
    outcome o = quelornexport({"--format", "text"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    checkidentifiers(o.out, "#", "(", ")", {}, names + 1);  // and g21
    o = quelornexport({"--format", "octave"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    checkidentifiers(o.out, "%", "[", "];", {}, names + 2);  // and g21_num, g21_den

    // LaTeX: every name's own rendering, none the same.
    o = quelornexport({"--format", "latex"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    std::set<std::string> renderings;
    for (const std::string& name : collidingnames) {
        SCOPED_TRACE(name);
        // The set shrinks if two names are rendered alike, which the search in the output below
        // could not notice: it would find the shared text for both.
        renderings.insert(qexport::latexname(name));
        EXPECT_NE(o.out.find(qexport::latexname(name)), std::string::npos) << o.out;
    }
    EXPECT_EQ(renderings.size(), names);

    if (!havesympy()) return;
    // SymPy and JSON, read back by Python: the names decoded by the surrogate escape, all apart.
    std::string want = "want = {b.decode('utf-8', 'surrogateescape') for b in [";
    for (const std::string& name : collidingnames) want += pythonbytes(name) + ",";
    // This guards the comparison itself: if decoding made two of the names equal, the sets could
    // agree although the names had merged.
    want += "]}\nassert len(want) == " + std::to_string(names) + "\n";
    o = quelornexport({"--format", "json"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    std::string check = "import json\ndoc = json.loads(" + pythonbytes(o.out) + ".decode('utf-8'))\n" + want +
                        "names = set()\nfor p in doc['netlists'][0]['functions'][0]['denominator']:\n"
                        "  for t in p['terms']: names |= set(t['symbols'])\n"
                        "assert names == want, (names, want)\nprint('ok')\n";
    outcome run = runprogram(python, {"-"}, check);
    EXPECT_EQ(run.out, "ok\n") << run.err << o.out;
    o = quelornexport({"--format", "sympy"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    check = "exec(" + pythonbytes(o.out) + ".decode('utf-8'))\n" + want +
            "names = set()\nfor n in netlists:\n  for f in n.values():\n"
            "    names |= {x.name for x in f.free_symbols if x.name != 's'}\n"
            "assert names == want, (names, want)\nprint('ok')\n";
    run = runprogram(python, {"-"}, check);
    EXPECT_EQ(run.out, "ok\n") << run.err << o.out;
}

// What parse_expr reads as something of SymPy's, derived from the installed
// SymPy: every such name, written by the text format, reads back as a symbol.
TEST(ExportFormats, TextNamesAreSymbolsToSympysParser) {
    if (!havesympy()) GTEST_SKIP() << "no SymPy";
    // Candidates are everything that SymPy exports, Python's builtins and its keywords. One is
    // printed when parse_expr does not give back a plain symbol of that name; an exception counts
    // as that too, which is how keywords such as lambda get onto the list.
    const std::string derive =
        "import builtins, keyword, re\nfrom sympy import Symbol\nfrom sympy.parsing.sympy_parser import parse_expr\n"
        "g = {}\nexec('from sympy import *', g)\n"
        "names = set(g) | set(dir(builtins)) | set(keyword.kwlist) | set(keyword.softkwlist)\n"
        "def symbol(n):\n  try:\n    e = parse_expr(n)\n    return type(e) is Symbol and e.name == n\n"
        "  except Exception:\n    return False\n"
        "print('\\n'.join(sorted(n for n in names if re.fullmatch('[A-Za-z][A-Za-z0-9_]*', n) and not symbol(n))))\n";
    outcome run = runprogram(python, {"-"}, derive);
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> sympys;
    std::istringstream lines(run.out);
    for (std::string name; lines >> name;) sympys.insert(name);
    // A few names known to have a meaning, so that a derivation that went wrong and printed little
    // cannot let the rest of the test pass on an empty list.
    for (const char* name : {"re", "ln", "cos", "gamma", "zeta", "E", "I", "S", "N", "Q", "lambda"})
        EXPECT_TRUE(sympys.count(name)) << name;

    std::set<std::string> names = sympys;
    // Names that must stay as they are: rgamma only contains one of SymPy's, and cos_1 is what cos
    // would otherwise be renamed to, so cos has to move on to something else.
    names.insert({"r1", "rgamma", "cos_1"});
    const auto ids = qexport::identifiers(names, qexport::language::text, {});
    std::string check = "from sympy import Symbol\nfrom sympy.parsing.sympy_parser import parse_expr\nids = [";
    std::set<std::string> distinct;
    for (const auto& [name, id] : ids) {
        // The condition works both ways: a name is changed if SymPy reads it as its own, and left
        // alone if not.
        EXPECT_EQ(sympys.count(name) == 0, id == name) << name << " written " << id;
        distinct.insert(id);
        check += "'" + id + "',";
    }
    EXPECT_EQ(distinct.size(), ids.size());
    check += "]\nbad = [n for n in ids if type(parse_expr(n)) is not Symbol or parse_expr(n).name != n]\n"
             "assert not bad, bad\nprint('ok')\n";
    run = runprogram(python, {"-"}, check);
    EXPECT_EQ(run.out, "ok\n") << run.err;

    // Through the programs, a whole formula read by parse_expr.
    const std::string output = quelorn("re 1 2\ncos 2 0\nln 2 3\ngamma 3 0\nzeta 3 0\nf 1 0 3 0\np g21\nend\n");
    const outcome o = quelornexport({"--format", "text"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::size_t eq = o.out.find("g21 = ");
    ASSERT_NE(eq, std::string::npos) << o.out;
    // The formula runs from behind the six characters of "g21 = " to the end of that line.
    const std::string formula = o.out.substr(eq + 6, o.out.find('\n', eq) - eq - 6);
    // No local names are passed here, unlike in the sign test, so the written identifiers have to
    // be read as symbols on their own.
    check = "from sympy.parsing.sympy_parser import parse_expr, standard_transformations, convert_xor\n"
            "e = parse_expr('" + formula + "', transformations=standard_transformations + (convert_xor,))\n"
            "print(sorted(x.name for x in e.free_symbols))\n";
    run = runprogram(python, {"-"}, check);
    EXPECT_EQ(run.out, "['cos_1', 'gamma_1', 'ln_1', 're_1', 's', 'zeta_1']\n") << run.err << o.out;
}

}  // namespace

namespace {

// Whether text is valid UTF-8 throughout: decoded, no byte stands alone.
bool validutf8(const std::string& text) {
    // A byte that belongs to no valid sequence is decoded as a code point from U+DC80 to U+DCFF,
    // so finding one there means that the text was not valid UTF-8.
    for (char32_t cp : qexport::decodename(text))
        if (cp >= 0xdc80 && cp <= 0xdcff) return false;
    return true;
}

// A Python list of the names as the surrogate escape decodes them.
std::string pythonnames(const std::vector<std::string>& names) {
    // The result is a set, so order and repeats do not matter in a comparison. Without names the
    // comprehension still yields an empty set, where bare braces would be a dictionary.
    std::string out = "{b.decode('utf-8', 'surrogateescape') for b in [";
    for (const std::string& name : names) out += pythonbytes(name) + ",";
    return out + "]}";
}

TEST(ExportNames, JsonStringsAreTheLibrarysForUtf8AndSurrogateEscapesForTheRest) {
    struct jsoncase {
        std::string raw, written;
    };
    // In a sequence that does not decode, each byte gets an escape of its own: the two bytes of a
    // sequence cut short give two. The name with a NUL is built with its length, since the
    // constructor from a plain literal would end at the NUL.
    const std::vector<jsoncase> cases = {
        {"r1", "\"r1\""},
        {"r\"q\\x", "\"r\\\"q\\\\x\""},
        {"\b\f\n\r\t\x01\x1f\x7f", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
        {std::string("r\0x", 3), "\"r\\u0000x\""},
        {"c\xc2\xb2", "\"c\xc2\xb2\""},                          // c² in UTF-8
        {"\xf0\x9f\x98\x80\xe2\x82\xac", "\"\xf0\x9f\x98\x80\xe2\x82\xac\""},
        {"c\xb2", "\"c\\udcb2\""},                               // c² in Latin-1
        {"\xc0\x80", "\"\\udcc0\\udc80\""},                      // an overlong NUL
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},           // an encoded surrogate
        {"\xe2\x82", "\"\\udce2\\udc82\""},                      // cut short
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // above U+10FFFF
        {"r\\udc80", "\"r\\\\udc80\""},                          // the escape spelt out
    };
    std::string check = "import json\nbad = []\n";
    for (const jsoncase& c : cases) {
        // The label is the escaped form, so a failure message stays readable for names with
        // control characters or stray bytes.
        SCOPED_TRACE(pythonbytes(c.raw));
        EXPECT_EQ(qexport::jsonstring(c.raw), c.written);
        EXPECT_TRUE(validutf8(c.written));
        // The library's dump throws on text that is not UTF-8, so it can be the reference for the
        // valid names only.
        if (validutf8(c.raw)) {
            EXPECT_EQ(c.written, nlohmann::ordered_json(c.raw).dump());
        }
        // A JSON reader joins a high surrogate with the low one after it. The escapes used here,
        // from DC80 to DCFF, are all low ones, so neighbouring bytes are never joined and Python
        // gets one code point for each.
        check += "if json.loads(" + pythonbytes(c.written) + ".decode('utf-8')) != " + pythonbytes(c.raw) +
                 ".decode('utf-8', 'surrogateescape'): bad.append(" + pythonbytes(c.raw) + ")\n";
    }
    if (access(python, X_OK) != 0) return;
    const outcome run = runprogram(python, {"-"}, check + "print(bad or 'ok')\n");
    EXPECT_EQ(run.out, "ok\n") << run.err;
}

// Names of a Latin-1 deck (c² as 0x63 0xb2, r³) in every place the JSON
// holds a name: the values set, the values that ranked an approximation's
// terms, and the symbols of the terms, also once a name is gone from every
// term while others remain, and when its function is not selected.
TEST(ExportNames, JsonHoldsNamesOutsideUtf8WhereverTheyStand) {
    const std::string output = quelorn(
        "r1 1 2\nc\xb2 2 0\nr2 2 0\nf 1 0 2 0\np g21\nend\n"
        "r\xb3 1 0\nc1 1 0\nf 1 0 1 0\np z11\nend\n");
    // The three lists are the names expected under the JSON's set object, under the values of its
    // approximation object, and in the terms of all functions together.
    struct namescase {
        std::string label;
        std::vector<std::string> args;
        std::vector<std::string> set, ranked, terms;
    };
    // In g21 the capacitor stands only in a term with r1 as a factor, so r1 = 0 removes both
    // names. In the approximation that term is at most 2*pi*1e5 * 1k * 1k * 1n = 628 beside r1 +
    // r2 = 2000, about 0.31, so 0.5 lets it go; its name then remains only among the values.
    const std::vector<namescase> cases = {
        {"every function", {}, {}, {}, {"r1", "c\xb2", "r2", "r\xb3", "c1"}},
        {"c² set", {"--set", "c\xb2=1n"}, {"c\xb2"}, {}, {"r1", "r2", "r\xb3", "c1"}},
        {"c² gone with r1 = 0", {"--set", "r1=0"}, {"r1"}, {}, {"r2", "r\xb3", "c1"}},
        {"r³ not selected", {"-f", "g21"}, {}, {}, {"r1", "c\xb2", "r2"}},
        {"c² not selected", {"-f", "z11"}, {}, {}, {"r\xb3", "c1"}},
        {"set with c² not selected", {"-f", "z11", "--set", "c1=1n"}, {"c1"}, {}, {"r\xb3"}},
        {"approximation",
         {"-f", "g21", "--set", "r1=1k,c\xb2=1n,r2=1k", "--sweep", "10:1e5", "--approx", "0.5"},
         {},
         {"c\xb2", "r1", "r2"},
         {"r1", "r2"}},
    };
    for (const namescase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const outcome o = quelornexport(args, output);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(validutf8(o.out)) << o.out;
        // Goes on with the next case instead of leaving the test, so the checks above still run
        // for every case without Python.
        if (access(python, X_OK) != 0) continue;
        // An absent set or approximation object is read as an empty one, so cases that expect no
        // names there need no branch of their own.
        const std::string check =
            "import json\ndoc = json.loads(" + pythonbytes(o.out) + ".decode('utf-8'))\n"
            "terms = set()\nfor n in doc['netlists']:\n  for f in n['functions']:\n"
            "    for p in f['numerator'] + f['denominator']:\n      for t in p['terms']: terms |= set(t['symbols'])\n"
            "got = (set(doc.get('set', {})), set(doc.get('approximation', {}).get('values', {})), terms)\n"
            "want = (" + pythonnames(c.set) + ", " + pythonnames(c.ranked) + ", " + pythonnames(c.terms) + ")\n"
            "assert got == want, (got, want)\nprint('ok')\n";
        const outcome run = runprogram(python, {"-"}, check);
        EXPECT_EQ(run.out, "ok\n") << run.err << o.out;
    }
}

// The noise object names an element as its deck does, bytes outside UTF-8 included.
TEST(ExportNames, NoiseJsonNamesAnElementOutsideUtf8) {
    // The noise comment calls the element R\xb2 while the netlists call it r_, so the expected
    // string shows that the JSON takes the name from the comment and not from the netlist.
    const std::string output = quelorn(
        "{noise constants k_B = 1.38064852e-23 q = 1.6021766208e-19 T = 300.15}\n"
        "r_ 1 2\nc1 2 0\nf 1 0 2 0\np g21\nend\n"
        "{noise R\xb2 thermal i2 = 4*k_B*T/r_ = 1.6576066131119998e-23}\n"
        "r_ 0 1\nc1 1 0\nf 0 1 1 0\np z21\nend\n");
    const outcome o = quelornexport({"--noise", "--format", "json"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(validutf8(o.out)) << o.out;
    EXPECT_NE(o.out.find("\"element\": \"R\\udcb2\""), std::string::npos) << o.out;
}

}  // namespace
