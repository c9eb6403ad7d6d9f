// quelorn-large's exact mode against two oracles: quelorn itself (its text
// where both are symbolic, its symbolic output with values substituted where
// quelorn-large folds them in) and ngspice's AC analysis past quelorn's limits;
// and the inputs it must refuse in one line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "output_reader.h"
#include "spice/spice_process.h"

namespace {

using output_reader::functionblock;
using output_reader::polynomial;
using spicetest::scratchfolder;
using namespace std::string_literals;

using result = spicetest::outcome;

// argv run with standard input from inpath and standard output to outpath
// (empty: a scratch file that is read back).
result runwith(const std::vector<std::string>& argv, const std::string& inpath, const scratchfolder& tmp,
               const std::string& outpath = "") {
    return spicetest::run(argv, inpath, "", tmp.path, outpath);
}

result quelorn(const std::string& input, const scratchfolder& tmp) {
    return runwith({QUELORN_BINARY}, tmp.file("quelorn.in", input), tmp);
}

result large(const std::string& input, const scratchfolder& tmp, std::vector<std::string> args = {}) {
    args.insert(args.begin(), QUELORN_LARGE_BINARY);
    return runwith(args, tmp.file("large.in", input), tmp);
}

bool oneline(const std::string& err) {
    return err.rfind("quelorn-large: ", 0) == 0 && err.size() > 15 && err.back() == '\n' &&
           err.find('\n') == err.size() - 1;
}

// Where a refusal is expected: status 1, nothing on stdout, one line on stderr.
void expectrefusal(const result& r, const std::string& what) {
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_TRUE(oneline(r.err)) << what << ": '" << r.err << "'";
}

// Both programs' output without the two lines that must differ.
std::string comparable(const std::string& out) {
    std::istringstream lines(out);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.rfind("{program file name ", 0) != 0 && line.rfind("{elapsed time: ", 0) != 0) kept += line + "\n";
    return kept;
}

std::string readfile(const std::filesystem::path& path) { return spicetest::readtext(path.string()); }

std::vector<std::filesystem::path> netfiles(const char* dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".net") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The golden inputs' '#' header and every t statement: quelorn-large refuses
// traces, and nothing the traces print is in its output.
std::string withouttraces(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == '#') {
        const std::size_t eol = text.find('\n', pos);
        pos = eol == std::string::npos ? text.size() : eol + 1;
    }
    const std::string body = text.substr(pos);
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; };
    std::string out;
    std::size_t k = 0;
    while (k < body.size()) {
        const bool wordstart = k == 0 || separator(body[k - 1]);
        if (wordstart && (body[k] == 't' || body[k] == 'T') && k + 1 < body.size() && separator(body[k + 1])) {
            std::size_t j = k + 1;
            while (j < body.size() && separator(body[j])) ++j;
            std::size_t d = j;
            if (d < body.size() && body[d] == '-') ++d;
            const std::size_t digits = d;
            while (d < body.size() && std::isdigit(static_cast<unsigned char>(body[d]))) ++d;
            if (d > digits && (d == body.size() || separator(body[d]))) {
                k = d;
                continue;
            }
        }
        out += body[k++];
    }
    return out;
}

// ---- 1. the same text as quelorn where both are symbolic

// A term line's coefficient and the rest of the line.
bool termline(const std::string& line, double& value, std::string& rest) {
    if (line.compare(0, 9, "         ") != 0 || line.size() <= 9 || line[9] == ' ') return false;
    const std::size_t end = std::min(line.find(' ', 9), line.size());
    char* stop = nullptr;
    const std::string text = line.substr(9, end - 9);
    value = std::strtod(text.c_str(), &stop);
    rest = line.substr(end);
    return stop != text.c_str() && *stop == '\0';
}

// Byte for byte where every coefficient is an integer; a coefficient quelorn
// prints with %g only to its six digits.
void expectsametext(const std::string& theirs, const std::string& ours, const std::string& what) {
    const std::string a = comparable(theirs), b = comparable(ours);
    if (a == b) return;
    std::istringstream la(a), lb(b);
    std::string x, y;
    int line = 0;
    for (;;) {
        const bool more = static_cast<bool>(std::getline(la, x)), other = static_cast<bool>(std::getline(lb, y));
        ++line;
        if (!more || !other) {
            EXPECT_EQ(more, other) << what << ": one output ends at line " << line;
            return;
        }
        if (x == y) continue;
        double u = 0, v = 0;
        std::string ru, rv;
        const bool near = termline(x, u, ru) && termline(y, v, rv) && ru == rv &&
                          x.substr(9, x.find(' ', 9) - 9).find_first_of(".eE") != std::string::npos &&
                          std::fabs(u - v) <= 6e-6 * std::fabs(u);
        EXPECT_TRUE(near) << what << " line " << line << ":\n quelorn:       '" << x << "'\n quelorn-large: '" << y
                          << "'";
        if (!near) return;
    }
}

// The inputs quelorn-large refuses on purpose, by what the refusal names.
const std::map<std::string, std::string> refusedinputs = {
    {"help_first_word.net", "help text"},
    {"help_mid_netlist.net", "help text"},
    {"hostile_numbers.net", "past the labels 0 to 999"},
    {"inform_label_too_large.net", "past the labels 0 to 999"},
    {"stop_eof_in_statement.net", "ends inside the statement"},
    {"stop_error_after_netlist.net", "unrecognized element prefix"},
    {"stop_no_port.net", "no f statement"},
    {"stop_second_port.net", "a second f statement"},
    {"stop_unrecognized_prefix.net", "unrecognized element prefix"},
};

// Compares every file; the number compared is returned.
int expectsameasquelorn(const std::vector<std::filesystem::path>& files) {
    scratchfolder tmp;
    int compared = 0;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const std::string input = withouttraces(readfile(file));
        const result theirs = quelorn(input, tmp);
        // quelorn stops at its limits, where quelorn-large goes on.
        if (theirs.out.find("number of ") != std::string::npos && theirs.out.find(" exceeds limit of ") != std::string::npos)
            continue;
        const result ours = large(input, tmp);
        const auto refused = refusedinputs.find(name);
        if (refused != refusedinputs.end()) {
            expectrefusal(ours, name);
            EXPECT_NE(ours.err.find(refused->second), std::string::npos) << name << ": " << ours.err;
            continue;
        }
        EXPECT_EQ(ours.status, 0) << name << ": " << ours.err;
        if (ours.status != 0) continue;
        EXPECT_EQ(ours.out.rfind("{program file name quelorn-large}\n", 0), 0u) << name;
        expectsametext(theirs.out, ours.out, name);
        ++compared;
    }
    return compared;
}

// The golden inputs at quelorn's largest sizes take quelorn-large seconds each: a test of their own.
const std::set<std::string> largestgolden = {"limits_largest_with_embedding.net", "store_growth.net"};

TEST(large_exact_text, gallery_as_quelorn_prints_it) {
    const std::vector<std::filesystem::path> files = netfiles(EXAMPLES_DIR);
    ASSERT_GT(files.size(), 20u);
    EXPECT_EQ(expectsameasquelorn(files), static_cast<int>(files.size()));
}

TEST(large_exact_text, golden_inputs_as_quelorn_prints_them) {
    std::vector<std::filesystem::path> files;
    for (const auto& f : netfiles(GOLDEN_DIR))
        if (largestgolden.count(f.filename().string()) == 0) files.push_back(f);
    ASSERT_GT(files.size(), 60u);
    EXPECT_GT(expectsameasquelorn(files), 60);
}

TEST(large_exact_text, golden_input_at_quelorns_largest_with_embedding_as_quelorn_prints_it) {
    const std::filesystem::path file = std::filesystem::path(GOLDEN_DIR) / "limits_largest_with_embedding.net";
    EXPECT_EQ(expectsameasquelorn({file}), 1);
}

TEST(large_exact_text, golden_input_of_store_growth_as_quelorn_prints_it) {
    const std::filesystem::path file = std::filesystem::path(GOLDEN_DIR) / "store_growth.net";
    EXPECT_EQ(expectsameasquelorn({file}), 1);
}

// ---- 2. values folded in: quelorn's symbolic output with them substituted
//
// Why the substitution of quelorn's printed form is the oracle. Let T_N and
// T_D be the tree sums of a function with every element a symbol, integer
// coefficients. quelorn prints N = T_N / K and D = T_D / K with the common
// factor K = sign * g * s^a * prod_x x^m(x): g the gcd of all coefficients
// of both, a and m(x) the lowest powers of s and of every name over both,
// the sign -1 when no term is positive. quelorn-large reads the same K off
// the same fully symbolic sums (it keeps their key facts even for names with
// values) and prints T_N(values) / K(values), the kept symbols' powers divided
// out and the numbers' multiplied into the coefficient. Substituting the
// values into N = T_N / K is therefore the very same polynomial in the kept
// symbols and s, merged over the powers of the names that became numbers.

struct refterm {
    int power;
    std::vector<int> exps;  // by kept symbol, in the netlist's order
    long double value = 0, magnitude = 0;
};

// Terms in the printed order: ascending power, then descending exponents of
// the kept symbols, the earlier symbol deciding first.
bool printedorder(const refterm& a, const refterm& b) {
    return a.power != b.power ? a.power < b.power : a.exps > b.exps;
}

std::vector<refterm> substituted(const polynomial& p, const std::map<std::string, long double>& values,
                                 const std::vector<std::string>& kept, std::string& why) {
    std::map<std::pair<int, std::vector<int>>, refterm> merged;
    for (const auto& col : p.columns)
        for (const auto& t : col.terms) {
            if (t.valuetext.find_first_of(".eE") != std::string::npos) why = "non-integer reference " + t.valuetext;
            long double v = std::strtold(t.valuetext.c_str(), nullptr);
            std::vector<int> exps(kept.size(), 0);
            for (const auto& [name, e] : t.symbols) {
                const auto k = std::find(kept.begin(), kept.end(), name);
                if (k != kept.end()) {
                    exps[static_cast<std::size_t>(k - kept.begin())] = e;
                    continue;
                }
                const auto it = values.find(name);
                if (it == values.end()) {
                    why = "no value for " + name;
                    continue;
                }
                for (int j = 0; j < e; ++j) v *= it->second;
            }
            refterm& r = merged[{col.power, exps}];
            r.power = col.power;
            r.exps = exps;
            r.value += v;
            r.magnitude += std::fabs(v);
        }
    std::vector<refterm> out;
    for (auto& [key, r] : merged)
        if (r.value != 0) out.push_back(r);
    std::sort(out.begin(), out.end(), printedorder);
    return out;
}

std::vector<refterm> printed(const polynomial& p, const std::vector<std::string>& kept, std::string& why) {
    std::vector<refterm> out;
    for (const auto& col : p.columns)
        for (const auto& t : col.terms) {
            refterm r;
            r.power = col.power;
            r.exps.assign(kept.size(), 0);
            std::size_t last = 0;
            for (const auto& [name, e] : t.symbols) {
                const auto k = std::find(kept.begin(), kept.end(), name);
                if (k == kept.end()) {
                    why = "a symbol that has a value: " + name;
                    continue;
                }
                const std::size_t at = static_cast<std::size_t>(k - kept.begin());
                if (at < last) why = "symbols out of the netlist's order in a term";
                last = at;
                r.exps[at] = e;
            }
            r.value = std::strtold(t.valuetext.c_str(), nullptr);
            out.push_back(r);
        }
    return out;
}

std::string describe(const refterm& t, const std::vector<std::string>& kept) {
    std::ostringstream s;
    s.precision(17);
    s << static_cast<double>(t.value) << " s^" << t.power;
    for (std::size_t k = 0; k < kept.size(); ++k)
        if (t.exps[k] != 0) s << " " << kept[k] << "^" << t.exps[k];
    return s.str();
}

void expectsubstituted(const polynomial& reference, const polynomial& got, const std::map<std::string, long double>& values,
                       const std::vector<std::string>& kept, const std::string& what) {
    std::string why;
    const std::vector<refterm> want = substituted(reference, values, kept, why);
    const std::vector<refterm> have = printed(got, kept, why);
    ASSERT_EQ(why, "") << what;
    const auto list = [&](const std::vector<refterm>& terms) {
        std::string text;
        for (const refterm& t : terms) text += "\n  " + describe(t, kept);
        return text;
    };
    ASSERT_EQ(want.size(), have.size()) << what << ": expected" << list(want) << "\n got" << list(have);
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(want[k].power, have[k].power) << what << " term " << k;
        ASSERT_EQ(want[k].exps, have[k].exps) << what << " term " << k << ": " << describe(have[k], kept);
        EXPECT_LE(std::fabs(have[k].value - want[k].value), 1e-9L * std::fabs(want[k].value))
            << what << " term " << k << ": " << describe(have[k], kept) << ", expected " << describe(want[k], kept)
            << " (cancellation " << static_cast<double>(want[k].magnitude / std::fabs(want[k].value)) << ")";
    }
}

// quelorn on the symbolic netlist, quelorn-large on largeinput with args;
// every function compared after the substitution of values.
void expectfolded(const std::string& symbolic, const std::string& largeinput, const std::vector<std::string>& args,
                  const std::map<std::string, long double>& values, const std::vector<std::string>& kept,
                  const std::string& what) {
    std::string trace = what + ", quelorn-large";
    for (const std::string& a : args) trace += " " + a;
    SCOPED_TRACE(trace);
    scratchfolder tmp;
    const result theirs = quelorn(symbolic, tmp);
    const result ours = large(largeinput, tmp, args);
    ASSERT_EQ(ours.status, 0) << ours.err;
    std::vector<functionblock> a, b;
    std::string error;
    ASSERT_TRUE(output_reader::readblocks(theirs.out, a, error)) << error;
    ASSERT_TRUE(output_reader::readblocks(ours.out, b, error)) << error << "\n" << ours.out;
    ASSERT_FALSE(a.empty()) << theirs.out;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].header, b[k].header);
        expectsubstituted(a[k].numerator, b[k].numerator, values, kept, a[k].header + " numerator");
        expectsubstituted(a[k].denominator, b[k].denominator, values, kept, a[k].header + " denominator");
    }
}

// The element names of a netlist of one statement a line, in their order.
std::vector<std::string> elementnames(const std::string& netlist) {
    std::vector<std::string> names;
    std::istringstream lines(netlist);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string w;
        if (!(words >> w)) continue;
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(w[0])));
        if (w == "f" || w == "p" || w == "n" || w == "end" || w == "e" || std::string("rlcgyzoubm").find(c) == std::string::npos)
            continue;
        if (c == 'o') continue;  // a nullor has no symbol
        if (std::find(names.begin(), names.end(), w) == names.end()) names.push_back(w);
    }
    return names;
}

// Values over many decades, by the element's kind, so that a slip in scaling shows.
double valuefor(const std::string& name, std::mt19937& rng) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    double low = 2, high = 6;  // r, z, rm: ohms
    if (lower == "y0") return 0.02;
    if (lower == "z0") return 50;
    if (lower.rfind("gm", 0) == 0 || lower.rfind("gy", 0) == 0) low = -6, high = -2;
    else if (lower.rfind("rm", 0) == 0) low = 2, high = 5;
    else if (lower[0] == 'c') low = -12, high = -7;
    else if (lower[0] == 'l' || lower[0] == 'm') low = -9, high = -3;
    else if (lower[0] == 'g' || lower[0] == 'y') low = -6, high = -2;
    else if (lower[0] == 'u' || lower[0] == 'b') low = 1, high = 5;
    std::uniform_real_distribution<double> decade(low, high);
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", std::pow(10.0, decade(rng)));
    return std::strtod(text, nullptr);
}

// Values for every name but the kept ones, as --set and as the substitution.
void fold(const std::vector<std::string>& names, const std::vector<std::string>& kept, std::mt19937& rng,
          std::map<std::string, long double>& values, std::vector<std::string>& args) {
    std::string set;
    for (const std::string& n : names) {
        if (std::find(kept.begin(), kept.end(), n) != kept.end()) continue;
        const double v = valuefor(n, rng);
        values[n] = v;
        char text[64];
        std::snprintf(text, sizeof text, "%s=%.17g", n.c_str(), v);
        set += (set.empty() ? "" : ",") + std::string(text);
    }
    if (!set.empty()) args = {"--set", set};
}

TEST(large_exact_values, gallery_with_some_names_given_values) {
    std::mt19937 rng(20270103);
    int compared = 0;
    for (const auto& file : netfiles(EXAMPLES_DIR)) {
        const std::string input = readfile(file);
        if (input.find(" v ") != std::string::npos) continue;  // values of its own: no exact reference
        std::vector<std::string> names = elementnames(input);
        if (names.size() < 2) continue;
        // The s-parameters' reference Y0 or Z0 is a name too, after the elements.
        for (const char* reference : {"Y0", "Z0"}) {
            scratchfolder tmp;
            if (quelorn(input, tmp).out.find(std::string(" ") + reference + " ") != std::string::npos)
                names.push_back(reference);
        }
        // One to three kept, from the start, the middle and the end of the netlist.
        std::vector<std::string> kept = {names.front()};
        if (names.size() > 3 && compared % 3 != 0) kept.push_back(names[names.size() / 2]);
        if (names.size() > 4 && compared % 3 == 2) kept.push_back(names.back());
        std::map<std::string, long double> values;
        std::vector<std::string> args;
        fold(names, kept, rng, values, args);
        expectfolded(input, input, args, values, kept, file.filename().string());
        ++compared;
    }
    EXPECT_GT(compared, 15);
}

struct foldcase {
    const char* what;
    std::string netlist;
    std::vector<std::string> kept;  // in the netlist's order
};

const std::vector<foldcase> foldcases = {
    {"every one-port kind and a shared name",
     "r1 1 2\nL2 2 3\nc3 3 0\nG4 1 0\ny5 2 0\nZ6 3 0\nr1 3 4\nc3 4 0\nf 1 0 4 0\n"
     "p g21 p h11 p y21 p z12 p A p d\nend\n",
     {"r1", "c3"}},
    {"transconductance and a nullor",
     "r1 1 2\nc1 2 0\ngm2 3 0 2 0\nr2 3 0\nc2 3 4\nO1 4 0 5 0\nr3 5 4\nr4 5 0\nf 1 0 4 0\n"
     "p g21 p y11 p y21 p z22 p B\nend\n",
     {"gm2", "c2"}},
    {"voltage gain in a Sallen-Key stage",
     "r1 1 2\nr2 2 3\nc1 2 4\nc2 3 0\nu1 4 0 3 0\nr3 4 0\nf 1 0 4 0\np g21 p h12 p y22 p C\nend\n",
     {"c1", "u1"}},
    {"current gain",
     "r1 1 2\nb1 3 0 2 0\nr2 3 0\nc1 3 1\nl1 2 0\nf 1 0 3 0\np g21 p h21 p z21 p D p a\nend\n",
     {"b1"}},
    {"transresistance",
     "r1 1 2\nrm1 3 0 2 0\nr2 3 4\nc1 4 0\ng1 1 4\nf 1 0 4 0\np g21 p z11 p y12 p b p c\nend\n",
     {"rm1", "c1"}},
    {"gyrator loaded by a capacitor",
     "r1 1 2\ngy1 2 0 3 0\nc1 3 0\nr2 3 0\nl1 1 3\nf 1 0 3 0\np z11 p z21 p y11 p g12 p A\nend\n",
     {"gy1", "c1", "r2"}},
    {"mutual inductance",
     "r1 1 2\nl1 2 0\nl2 3 0\nm1 2 0 3 0\nc1 3 4\nr2 4 0\nf 1 0 4 0\np g21 p z21 p h22 p d\nend\n",
     {"m1", "r2"}},
    {"s-parameters to Y0",
     "r1 1 2\nc1 2 0\nl1 2 3\nr2 3 0\nf 1 0 3 0\nn 0\np s11 p s21 p s12 p s22 p F11 p F21\nend\n",
     {"c1"}},
    {"s-parameters to Z0",
     "r1 1 2\nc1 2 0\nl1 2 3\nr2 3 0\nf 1 0 3 0\nn 1\np s11 p s21 p s22 p F12 p F22\nend\n",
     {"r1", "l1"}},
    {"s-parameters to unity",
     "r1 1 2\nc1 2 0\ngm1 3 0 2 0\nr2 3 0\nf 1 0 3 0\nn 2\np s11 p s21 p s12 p F11\nend\n",
     {"gm1"}},
    {"every two-port kind at once",
     "r1 1 2\ngm1 3 0 2 0\nr2 3 0\nu1 4 0 3 0\nr3 4 5\nb1 6 0 5 0\nc1 6 0\nrm1 7 0 6 0\n"
     "gy1 7 0 8 0\nl1 8 0\nl2 9 0\nm1 8 0 9 0\nr4 9 10\nO1 10 0 11 0\nr5 11 10\nr6 11 0\nc2 1 10\n"
     "f 1 0 10 0\np g21 p y21 p z11 p A\nend\n",
     {"gm1", "c1", "c2"}},
};

TEST(large_exact_values, every_element_kind_and_function_family) {
    std::mt19937 rng(777);
    for (const foldcase& c : foldcases) {
        std::map<std::string, long double> values;
        std::vector<std::string> args;
        std::vector<std::string> names = elementnames(c.netlist);
        // The reference normalizations are names too; they take a value here.
        if (c.netlist.find("\nn 0") != std::string::npos) names.push_back("Y0");
        if (c.netlist.find("\nn 1") != std::string::npos) names.push_back("Z0");
        fold(names, c.kept, rng, values, args);
        expectfolded(c.netlist, c.netlist, args, values, c.kept, c.what);
    }
}

// ---- 3. a transistor stage through quelorn-spice

// The values of quelorn-spice's mapping comments, {X -> name = value}.
std::map<std::string, long double> mappingvalues(const std::string& netlist) {
    std::map<std::string, long double> values;
    std::istringstream lines(netlist);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t arrow = line.find(" -> "), eq = line.find(" = ");
        if (line.empty() || line[0] != '{' || arrow == std::string::npos || eq == std::string::npos || eq < arrow)
            continue;
        values[line.substr(arrow + 4, eq - arrow - 4)] = std::strtod(line.c_str() + eq + 3, nullptr);
    }
    return values;
}

TEST(large_exact_values, common_emitter_stage_in_two_device_symbols) {
    scratchfolder tmp;
    const std::string deck = std::string(CIRCUITS_DIR) + "/devices/ce_stage.cir";
    const result symbolic = runwith({QUELORN_SPICE_BINARY, deck}, "/dev/null", tmp);
    ASSERT_EQ(symbolic.status, 0) << symbolic.err;
    ASSERT_EQ(symbolic.out.find(" v "), std::string::npos);
    const std::vector<std::string> kept = {"gm_q1", "cpi_q1"};
    std::map<std::string, long double> values = mappingvalues(symbolic.out);
    ASSERT_GT(values.size(), 15u);
    std::string set;
    for (const auto& [name, v] : values) {
        if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        char text[96];
        std::snprintf(text, sizeof text, "%s%s=%.17g", set.empty() ? "" : ",", name.c_str(), static_cast<double>(v));
        set += text;
    }
    for (const std::string& k : kept) values.erase(k);
    expectfolded(symbolic.out, symbolic.out, {"--set", set}, values, kept, "ce_stage, --set of the mapping values");

    // The same values written into the netlist by quelorn-spice itself.
    const result numbered = runwith({QUELORN_SPICE_BINARY, "--symbols", "gm_q1,cpi_q1", deck}, "/dev/null", tmp);
    ASSERT_EQ(numbered.status, 0) << numbered.err;
    ASSERT_NE(numbered.out.find(" v "), std::string::npos);
    expectfolded(symbolic.out, numbered.out, {}, mappingvalues(numbered.out), kept, "ce_stage, quelorn-spice --symbols");
}

// ---- 4. past quelorn's limits, against ngspice

struct acpoint {
    double frequency;
    std::complex<double> value;
};

// ngspice's AC response of vector, the deck's own analysis lines left out.
std::vector<acpoint> ngspice(const std::string& deckpath, const std::string& vector, const std::string& band,
                             const scratchfolder& tmp) {
    std::istringstream lines(spicetest::readtext(deckpath));
    std::string deck, line;
    while (std::getline(lines, line) && line != ".end")
        if (line.rfind(".ac", 0) != 0 && line.rfind(".print", 0) != 0) deck += line + "\n";
    const std::string data = tmp.path + "/ac.txt";
    deck += ".control\noption numdgt=15\nac " + band + "\nwrdata " + data + " " + vector + "\nquit\n.endc\n.end\n";
    const result r = runwith({spicetest::findprogram("ngspice"), "-b", tmp.file("oracle.cir", deck)}, "/dev/null", tmp);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<acpoint> rows;
    std::istringstream text(spicetest::readtext(data));
    for (double f, re, im; text >> f >> re >> im;) rows.push_back({f, {re, im}});
    return rows;
}

std::complex<long double> evaluate(const polynomial& p, std::complex<long double> s) {
    std::complex<long double> sum = 0;
    for (const auto& col : p.columns) {
        std::complex<long double> sp = 1;
        for (int k = 0; k < col.power; ++k) sp *= s;
        for (const auto& t : col.terms) sum += std::strtold(t.valuetext.c_str(), nullptr) * sp;
    }
    return sum;
}

void expectngspice(const std::string& deck, const std::string& vector, const std::string& band, int minnodes) {
    SCOPED_TRACE(deck);
    scratchfolder tmp;
    const std::string deckpath = deck.find('\n') == std::string::npos ? deck : tmp.file("deck.cir", deck);
    const result converted = runwith({QUELORN_SPICE_BINARY, "--any-size", "--values", deckpath}, "/dev/null", tmp);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // Past quelorn's 34 nodes: quelorn-large is the only program for it.
    int nodes = 0;
    for (std::size_t at = converted.out.find("{node "); at != std::string::npos; at = converted.out.find("{node ", at + 1))
        ++nodes;
    ASSERT_GE(nodes, minnodes);
    const result ours = large(converted.out, tmp);
    ASSERT_EQ(ours.status, 0) << ours.err;
    std::vector<functionblock> blocks;
    std::string error;
    ASSERT_TRUE(output_reader::readblocks(ours.out, blocks, error)) << error;
    ASSERT_EQ(blocks.size(), 1u);
    const std::vector<acpoint> theirs = ngspice(deckpath, vector, band, tmp);
    ASSERT_GE(theirs.size(), 15u);
    const long double pi = 3.14159265358979323846264338327950288L;
    for (const acpoint& p : theirs) {
        const std::complex<long double> s(0, 2 * pi * p.frequency);
        const std::complex<long double> h = evaluate(blocks[0].numerator, s) / evaluate(blocks[0].denominator, s);
        const std::complex<double> got(static_cast<double>(h.real()), static_cast<double>(h.imag()));
        EXPECT_LE(std::abs(got - p.value), 1e-6 * std::abs(p.value))
            << "at " << p.frequency << " Hz: " << got << " against ngspice's " << p.value;
    }
}

TEST(large_exact_ngspice, ninth_order_sallen_key_lowpass_of_op_amp_macromodels) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    const std::string deck = std::string(BENCH_LARGE_DIR) + "/filter9.cir";
    if (!std::filesystem::exists(deck)) GTEST_SKIP() << deck << " is not in the tree";
    expectngspice(deck, "v(out)", "dec 4 10 1e6", 35);
}

// PTM's BSIM4 cards with gate tunnelling, gate electrodes and body networks:
// four inner nodes a device, 63 nodes in all.
TEST(large_exact_ngspice, two_stage_op_amp_in_ptm_45nm) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    expectngspice(std::string(CIRCUITS_DIR) + "/ptm45_opamp.cir", "v(out)", "dec 4 10 100g", 60);
}

// Forty RC sections of uneven values with a buffer after the twentieth and a
// voltage-controlled current source driving the last ten.
std::string ladderdeck() {
    std::string deck = "RC ladder of forty sections\nVIN in 0 AC 1\nRS in n0 50\n";
    std::string from = "n0";
    for (int k = 1; k <= 40; ++k) {
        const std::string to = "n" + std::to_string(k);
        char line[160];
        std::snprintf(line, sizeof line, "R%d %s %s %dk\nC%d %s 0 %dp\n", k, from.c_str(), to.c_str(), 1 + k % 4, k,
                      to.c_str(), 100 * (1 + k % 7));
        deck += line;
        from = to;
        if (k == 20) {
            deck += "E1 b20 0 n20 0 2\nRB b20 m20 100\n";
            from = "m20";
        }
        if (k == 30) {
            deck += "G1 0 g30 n30 0 1m\nRG g30 0 5k\n";
            from = "g30";
        }
    }
    return deck + "RL " + from + " 0 10k\n.print ac v(n40)\n.end\n";
}

TEST(large_exact_ngspice, forty_section_rc_ladder_with_buffers) {
    if (spicetest::findprogram("ngspice").empty()) GTEST_SKIP() << "ngspice is not installed";
    expectngspice(ladderdeck(), "v(n40)", "dec 7 100 1e5", 40);
}

// ---- 5. refusals in one line, and where no function exists

struct refusalcase {
    const char* what;
    std::string input;  // the text, or a path when it starts with '/'
    std::vector<std::string> args;
    const char* says;  // a piece of the one line
};

const std::string small = "r1 1 0\nf 1 0 1 0\nend\n";

std::string million() {
    std::string text;
    text.reserve(7000000 + 32);
    for (int k = 0; k < 1000000; ++k) text += "r1 1 2\n";
    return text + "f 1 2 1 2\np z11\nend\n";
}

const std::vector<refusalcase> refusalcases = {
    {"an endless input", "/dev/zero", {}, "64 MiB"},
    {"a directory as standard input", "/", {}, "directory"},
    {"a million elements", million(), {}, "elements"},
    {"--set of 0", small, {"--set", "r1=0"}, "r1=0"},
    {"--set of -0", small, {"--set", "r1=-0"}, "r1=-0"},
    {"--set of inf", small, {"--set", "r1=inf"}, "r1=inf"},
    {"--set of nan", small, {"--set", "r1=nan"}, "r1=nan"},
    {"--set past a double", small, {"--set", "r1=1e999"}, "r1=1e999"},
    {"--set without a value", small, {"--set", "r1="}, "r1="},
    {"--set of a name no element has", small, {"--set", "r2=5"}, "r2"},
    {"a v statement past a double", "r1 1 0 v 1e999\nf 1 0 1 0\nend\n", {}, "r1"},
    {"--max-terms without a number", small, {"--max-terms"}, "--max-terms"},
    {"--max-terms of 0", small, {"--max-terms", "0"}, "--max-terms"},
};

TEST(large_exact_refusals, one_line_status_one_nothing_on_stdout) {
    scratchfolder tmp;
    for (const refusalcase& c : refusalcases) {
        const std::string& input = c.input;
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), QUELORN_LARGE_BINARY);
        const result r = runwith(argv, input[0] == '/' ? input : tmp.file("refused.in", input), tmp);
        expectrefusal(r, c.what);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    }
}

TEST(large_exact_refusals, unknown_option_in_one_line) {
    scratchfolder tmp;
    expectrefusal(large(small, tmp, {"--bogus"}), "--bogus");
}

TEST(large_exact_refusals, write_error_on_a_full_device) {
    scratchfolder tmp;
    const result r = runwith({QUELORN_LARGE_BINARY}, tmp.file("small.in", small), tmp, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneline(r.err)) << r.err;
}

TEST(large_exact_refusals, more_terms_than_max_terms) {
    scratchfolder tmp;
    std::string ladder;
    for (int k = 1; k <= 40; ++k)
        ladder += "r" + std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(k + 1) + "\nc" +
                  std::to_string(k) + " " + std::to_string(k + 1) + " 0\n";
    ladder += "f 1 0 41 0\np g21\nend\n";
    const result r = large(ladder, tmp, {"--max-terms", "10"});
    expectrefusal(r, "--max-terms 10");
    EXPECT_NE(r.err.find("--max-terms"), std::string::npos) << r.err;
}

// Where quelorn prints a function, quelorn-large prints the same, including
// "0" over "0" where the circuit has none: neither refuses.
const std::vector<std::pair<const char*, std::string>> degenerate = {
    {"two ideal op amps fighting over one output",
     "r1 1 0\no1 2 0 1 0\no2 2 0 1 0\nr2 2 0\nf 1 0 2 0\np g21 p z21 p y21\nend\n"},
    {"a nullator across the input port", "r1 1 2\nr2 2 0\no1 2 0 1 0\nf 1 0 2 0\np z11 p y11 p g21 p z21\nend\n"},
    {"a port whose two terminals are one node", "r1 1 0\nr2 1 2\nr3 2 0\nf 1 1 2 0\np z21 p g21 p y11\nend\n"},
    {"a voltage source shorting the port's feedback",
     "r1 1 2\nr2 2 0\nu1 1 0 2 0\nf 1 0 2 0\np z11 p y11 p g21 p h11\nend\n"},
    // quelorn reads a NUL as a character of the word and prints the name up to it.
    {"a NUL byte inside a name", "r1\0x 1 0\nr\0 1 2\nc2 2 0\nf 1 0 2 0\np g21\nend\n"s},
};

TEST(large_exact_refusals, singular_circuits_and_odd_names_print_as_quelorn) {
    scratchfolder tmp;
    int zeros = 0;
    for (const auto& [what, input] : degenerate) {
        const result ours = large(input, tmp);
        ASSERT_EQ(ours.status, 0) << what << ": " << ours.err;
        EXPECT_EQ(ours.err, "") << what;
        const std::string theirs = quelorn(input, tmp).out;
        EXPECT_EQ(comparable(ours.out), comparable(theirs)) << what;
        zeros += theirs.find("\n        0\n") != std::string::npos;
    }
    EXPECT_GE(zeros, 4);  // the fixtures still reach the singular case
}

}  // namespace
