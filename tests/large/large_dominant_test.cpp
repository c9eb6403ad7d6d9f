// quelorn-large's dominant terms (--error E) against quelorn's full symbolic
// expansion: the whole expansion at E = 0, the error the kept terms leave
// recomputed here from quelorn's terms, each kept term one of quelorn's, and
// the inputs it must refuse in one line.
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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "output_reader.h"
#include "spice/spice_process.h"

namespace {

using output_reader::functionblock;
using output_reader::polynomial;
using spicetest::scratchfolder;

using result = spicetest::outcome;

// Standard input is the file named by inpath. Callers whose program takes its deck as an argument
// pass /dev/null instead. The folder behind tmp must still exist while the program runs.
result runwith(const std::vector<std::string>& argv, const std::string& inpath, const scratchfolder& tmp) {
    return spicetest::run(argv, inpath, "", tmp.path);
}

// The reference side. It gets no options, and its input has a file name different from the one
// large() uses, so one scratch folder serves both programs.
result quelorn(const std::string& input, const scratchfolder& tmp) {
    return runwith({QUELORN_BINARY}, tmp.file("quelorn.in", input), tmp);
}

// args is taken by value because the program's path is put in front of it. Callers pass options
// alone.
result large(const std::string& input, const scratchfolder& tmp, std::vector<std::string> args) {
    args.insert(args.begin(), QUELORN_LARGE_BINARY);
    return runwith(args, tmp.file("large.in", input), tmp);
}

void expectrefusal(const result& r, const std::string& what) {
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    // The prefix is 15 characters long. It is tested first, so back() is not reached on an empty
    // string. The first newline must also be the last character, which rules out a second line as
    // well as a missing line end.
    const bool oneline = r.err.rfind("quelorn-large: ", 0) == 0 && r.err.size() > 15 && r.err.back() == '\n' &&
                         r.err.find('\n') == r.err.size() - 1;
    EXPECT_TRUE(oneline) << what << ": '" << r.err << "'";
}

// The output without the lines that must differ between the two programs.
std::string comparable(const std::string& out) {
    std::istringstream lines(out);
    std::string line, kept;
    // The same filter runs over both outputs, although the dominant-terms line comes from
    // quelorn-large alone. getline drops the line ends and one is added back to each kept line, so
    // a missing newline at the very end does not count as a difference.
    while (std::getline(lines, line))
        if (line.rfind("{program file name ", 0) != 0 && line.rfind("{elapsed time: ", 0) != 0 &&
            line.rfind("{dominant terms: ", 0) != 0)
            kept += line + "\n";
    return kept;
}

std::vector<std::filesystem::path> gallery() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR))
        if (entry.path().extension() == ".net") files.push_back(entry.path());
    // directory_iterator gives its entries in no specified order. Sorting makes the runs and their
    // messages come in the same order everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

// A netlist of one statement a line with its v statements taken out, and the
// values they gave, in the order of the netlist.
struct symbolicnet {
    std::string text;
    // Each name is entered once, at its first appearance. The position matters, because valuesof
    // passes it to valuefor to choose the value.
    std::vector<std::string> names;
    std::map<std::string, double> values;  // of the v statements
};

// Works word by word: "r1 1 4 v 1000" leaves "r1 1 4" in text, 1000 under r1 in values and r1 in
// names. Words are joined again with single blanks, while comment lines and blank lines are copied
// as they stand.
symbolicnet withoutvalues(const std::string& netlist) {
    symbolicnet net;
    std::istringstream lines(netlist);
    std::string line;
    int depth = 0;  // a comment may span lines
    while (std::getline(lines, line)) {
        // The depth before the line's own braces are counted. A line that starts inside a comment
        // is copied whole, even when the comment closes on it.
        const int before = depth;
        for (char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        // The test for an empty list must come before w[0][0], which a blank line does not have.
        if (before != 0 || w.empty() || w[0][0] == '{') {
            net.text += line + "\n";
            continue;
        }
        std::string kept;
        for (std::size_t k = 0; k < w.size(); ++k) {
            // A v counts as a value statement when a word stands on both sides of it, so an
            // element's own name in first place is left alone. The extra step of k passes over the
            // number.
            if ((w[k] == "v" || w[k] == "V") && k > 0 && k + 1 < w.size()) {
                // The value is filed under the first word of the line, which is why the netlist
                // must have one statement a line.
                net.values[w[0]] = std::strtod(w[k + 1].c_str(), nullptr);
                ++k;
                continue;
            }
            kept += (kept.empty() ? "" : " ") + w[k];
        }
        net.text += kept + "\n";
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char above 127 can have.
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(w[0][0])));
        const bool statement = w[0] == "f" || w[0] == "p" || w[0] == "n" || w[0] == "end" || w[0] == "e";
        // A nullor, letter o, gets no entry since it has no symbol to give a value to. A name
        // shared by several elements is one symbol, so it is not added again.
        if (!statement && c != 'o' && std::string("rlcgyzubm").find(c) != std::string::npos &&
            std::find(net.names.begin(), net.names.end(), w[0]) == net.names.end())
            net.names.push_back(w[0]);
    }
    return net;
}

// Plausible values by kind, uneven so that no two terms tie by accident.
double valuefor(const std::string& name, int index) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    double base = 1e3;  // r, z, rm
    if (lower.rfind("gm", 0) == 0 || lower.rfind("gy", 0) == 0 || lower.rfind("gx", 0) == 0) base = 1e-3;
    else if (lower.rfind("rm", 0) == 0) base = 1e3;
    else if (lower[0] == 'c') base = 1e-6;
    else if (lower[0] == 'l') base = 1e-3;
    else if (lower[0] == 'm') base = 1e-4;
    else if (lower[0] == 'g' || lower[0] == 'y') base = 1e-3;
    else if (lower[0] == 'u' || lower[0] == 'b') base = 2;
    // The factor runs through 1, 1.37, 1.74, 2.11 and 2.48 with the position in the netlist. A
    // capacitor at index 7 has 7 % 5 = 2 and so gets 1.74e-6.
    return base * (1 + 0.37 * (index % 5));
}

// Every name a value: the netlist's own where it had one. quelorn's output
// tells whether the reference Y0 or Z0 of s-parameters is a name too.
std::map<std::string, double> valuesof(const symbolicnet& net, const std::string& quelornout) {
    std::map<std::string, double> values = net.values;
    // Names without a value of their own are filled in here. The index is the position among all
    // names, not among those still lacking a value, so a v statement on one element does not shift
    // the values of the others.
    for (std::size_t k = 0; k < net.names.size(); ++k)
        if (values.count(net.names[k]) == 0) values[net.names[k]] = valuefor(net.names[k], static_cast<int>(k));
    // The reference is added only where quelorn prints it as a separate word, because
    // quelorn-large refuses a --set of a name that no element has.
    if (quelornout.find(" Y0 ") != std::string::npos) values["Y0"] = 0.02;
    if (quelornout.find(" Z0 ") != std::string::npos) values["Z0"] = 50;
    return values;
}

// Gives the argument of --set, sorted by name as the map is: r1 = 1000 and r2 = 2200 become
// "r1=1000,r2=2200". Seventeen significant digits bring back the same double when read, so the
// program and the recomputation here work with equal values.
std::string setargument(const std::map<std::string, double>& values) {
    std::string set;
    for (const auto& [name, v] : values) {
        char text[128];
        std::snprintf(text, sizeof text, "%s%s=%.17g", set.empty() ? "" : ",", name.c_str(), v);
        set += text;
    }
    return set;
}

// quelorn-spice's mapping comments, {X -> name = value}.
std::map<std::string, double> mappingvalues(const std::string& netlist) {
    std::map<std::string, double> values;
    std::istringstream lines(netlist);
    std::string line;
    while (std::getline(lines, line)) {
        // For "{X -> r1 = 1000}" the name lies between the two marks, 4 characters after the start
        // of the arrow, and the number starts 3 after the start of " = ". strtod stops at the
        // closing brace.
        const std::size_t arrow = line.find(" -> "), eq = line.find(" = ");
        if (line.empty() || line[0] != '{' || arrow == std::string::npos || eq == std::string::npos || eq < arrow)
            continue;
        values[line.substr(arrow + 4, eq - arrow - 4)] = std::strtod(line.c_str() + eq + 3, nullptr);
    }
    return values;
}

std::vector<functionblock> blocksof(const std::string& out) {
    std::vector<functionblock> blocks;
    std::string error;
    // An ASSERT cannot stand in a function that returns a value, so a read error is recorded here
    // and the blocks come back as they are. Callers then compare the block counts before they
    // index.
    EXPECT_TRUE(output_reader::readblocks(out, blocks, error)) << error;
    return blocks;
}

// ---- 1. E = 0 is quelorn's whole expansion

TEST(large_dominant_whole, gallery_at_zero_error_as_quelorn_prints_it) {
    scratchfolder tmp;
    int compared = 0;
    for (const auto& file : gallery()) {
        const std::string name = file.filename().string();
        // The v statements are removed so that both programs read the same purely symbolic text.
        // The values reach quelorn-large through --set alone, and quelorn never sees them.
        const symbolicnet net = withoutvalues(spicetest::readtext(file.string()));
        const result theirs = quelorn(net.text, tmp);
        ASSERT_EQ(theirs.status, 0) << name;
        const result ours = large(net.text, tmp, {"--error", "0", "--set", setargument(valuesof(net, theirs.out))});
        EXPECT_EQ(ours.status, 0) << name << ": " << ours.err;
        // EXPECT does not leave the loop, so a failed run is skipped here and the remaining files
        // are still compared.
        if (ours.status != 0) continue;
        EXPECT_EQ(ours.out.rfind("{program file name quelorn-large}\n", 0), 0u) << name;
        EXPECT_EQ(comparable(ours.out), comparable(theirs.out)) << name;
        // One comment line right after each function's header line.
        std::size_t headers = 0, comments = 0;
        for (std::size_t at = ours.out.find(" Function:\n"); at != std::string::npos;
             at = ours.out.find(" Function:\n", at + 1)) {
            ++headers;
            // " Function:\n" is 11 characters long, so the search starts on the header line and
            // finds its end. The 17 characters after that must be the start of the comment.
            const std::size_t header = ours.out.find('\n', at + 11);
            comments += ours.out.compare(header + 1, 17, "{dominant terms: ") == 0;
        }
        // Without this check an output with no function at all would pass the next line as 0 equal
        // to 0.
        EXPECT_GT(headers, 0u) << name;
        EXPECT_EQ(comments, headers) << name;
        ++compared;
    }
    // Keeps the test from passing on an empty or shrunken gallery.
    EXPECT_GT(compared, 25);
}

// ---- 2. the error stated, recomputed from quelorn's expansion

// The polynomial in s alone once the values are in, by power.
std::vector<long double> atvalues(const polynomial& p, const std::map<std::string, double>& values, std::string& missing) {
    // c[k] is the coefficient of s^k. A term 2 r1 c1 in the column of s^1, with r1 = 1000 and c1 =
    // 1e-6, adds 0.002 to c[1]. A polynomial without columns gives an empty vector, which horner
    // evaluates to 0.
    std::vector<long double> c;
    for (const auto& col : p.columns) {
        // Powers that have no column are filled with 0, and the columns may come in any order.
        if (static_cast<int>(c.size()) <= col.power) c.resize(static_cast<std::size_t>(col.power) + 1, 0);
        for (const auto& t : col.terms) {
            long double v = std::strtold(t.valuetext.c_str(), nullptr);
            for (const auto& [name, e] : t.symbols) {
                const auto it = values.find(name);
                if (it == values.end()) {
                    // The sum is wrong once a symbol has no value. The name is handed back for the
                    // caller to check before it uses the coefficients.
                    missing = name;
                    continue;
                }
                for (int j = 0; j < e; ++j) v *= it->second;
            }
            c[static_cast<std::size_t>(col.power)] += v;
        }
    }
    return c;
}

// Starts from the highest power: {1, 2, 3} is computed as (3 s + 2) s + 1. The decrement inside
// the loop test lets the unsigned index reach 0 without wrapping round in the body.
std::complex<long double> horner(const std::vector<long double>& c, std::complex<long double> s) {
    std::complex<long double> sum = 0;
    for (std::size_t k = c.size(); k-- > 0;) sum = sum * s + c[k];
    return sum;
}

// Logarithmic grid from f1: 10 to 1e6 at 10 points per decade gives k = 0 to 50. f1 must be above
// 0 and perdecade must not be negative, or x would never pass f2 and the loop would not end.
std::vector<long double> sweep(long double f1, long double f2, int perdecade) {
    std::vector<long double> f;
    for (int k = 0;; ++k) {
        const long double x = f1 * std::pow(10.0L, static_cast<long double>(k) / perdecade);
        // The small margin keeps a grid point that should equal f2 but was rounded slightly above
        // it.
        if (x > f2 * (1 + 1e-12L)) break;
        f.push_back(x);
    }
    // Includes the upper edge when the band is no whole number of steps. Otherwise f2 appears
    // twice, which does not change a maximum.
    f.push_back(f2);
    return f;
}

// What the program's comment says about its own result. The band and the density are read from it
// as well, so the recomputation uses the program's grid even when no --band was given.
struct statedline {
    double largest = -1, bound = -1, f1 = 0, f2 = 0;
    int perdecade = 0, kept = -1;
};

bool readstated(const std::string& traces, statedline& s) {
    const std::size_t at = traces.find("{dominant terms: largest error ");
    if (at == std::string::npos) return false;
    // All six numbers must be converted. A comment worded differently stops the scan early and is
    // reported as unreadable.
    return std::sscanf(traces.c_str() + at,
                       "{dominant terms: largest error %lf <= %lf from %lf to %lf Hz, %d points per decade; kept %d terms",
                       &s.largest, &s.bound, &s.f1, &s.f2, &s.perdecade, &s.kept) == 6;
}

int termcount(const polynomial& p) {
    int n = 0;
    for (const auto& col : p.columns) n += static_cast<int>(col.terms.size());
    return n;
}

// Where every term is kept the error is 0 here and the program's own check
// may differ from it by the rounding of its numerical function.
const double noise = 1e-12;

// The stated error is printed to three digits.
double printrounding(double x) { return x > 0 ? 0.5 * std::pow(10.0, std::floor(std::log10(x)) - 2) : 0; }

// quelorn on symbolic, quelorn-large --error E on the same text; every function's
// kept terms evaluated over the band against quelorn's whole expansion.
void expecterrorsasstated(const std::string& symbolic, const std::map<std::string, double>& values,
                          const std::vector<std::string>& extra, const std::string& what) {
    scratchfolder tmp;
    const result theirs = quelorn(symbolic, tmp);
    ASSERT_EQ(theirs.status, 0) << what << ": " << theirs.err;
    // quelorn stops at its size limits with this message, and its output would then be no whole
    // expansion to compare with.
    ASSERT_EQ(theirs.out.find(" exceeds limit of "), std::string::npos) << what;
    const std::vector<functionblock> exact = blocksof(theirs.out);
    ASSERT_FALSE(exact.empty()) << what;
    const long double pi = 3.14159265358979323846264338327950288L;
    for (const double e : {0.01, 0.05, 0.2}) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", e);
        std::vector<std::string> args = {"--error", text};
        args.insert(args.end(), extra.begin(), extra.end());
        SCOPED_TRACE(what + " --error " + text);
        const result ours = large(symbolic, tmp, args);
        ASSERT_EQ(ours.status, 0) << ours.err;
        const std::vector<functionblock> kept = blocksof(ours.out);
        ASSERT_EQ(kept.size(), exact.size());
        for (std::size_t b = 0; b < kept.size(); ++b) {
            statedline stated;
            ASSERT_TRUE(readstated(kept[b].traces, stated)) << kept[b].traces;
            // Exact equality is meant: the bound was passed as a short decimal such as 0.05, and
            // reading that text back gives the same double as the literal.
            EXPECT_EQ(stated.bound, e);
            // The count stated covers numerator and denominator together and must match the terms
            // actually printed.
            EXPECT_EQ(stated.kept, termcount(kept[b].numerator) + termcount(kept[b].denominator));
            EXPECT_LE(stated.kept, termcount(exact[b].numerator) + termcount(exact[b].denominator));
            if (exact[b].numerator.iszero()) {
                // No relative error where the function is 0: it stays 0.
                EXPECT_TRUE(kept[b].numerator.iszero()) << kept[b].header;
                continue;
            }
            std::string missing;
            const std::vector<long double> hn = atvalues(exact[b].numerator, values, missing),
                                           hd = atvalues(exact[b].denominator, values, missing),
                                           kn = atvalues(kept[b].numerator, values, missing),
                                           kd = atvalues(kept[b].denominator, values, missing);
            ASSERT_EQ(missing, "") << "no value for a symbol";
            double largest = 0, at = stated.f1;
            for (const long double f : sweep(stated.f1, stated.f2, stated.perdecade)) {
                // s = j 2 pi f, the point on the imaginary axis for the frequency f.
                const std::complex<long double> s(0, 2 * pi * f);
                const std::complex<long double> h = horner(hn, s) / horner(hd, s), k = horner(kn, s) / horner(kd, s);
                // The error is relative to the whole function and takes in phase as well as
                // magnitude. Numerator and denominator are shortened separately, but only their
                // quotient is judged.
                const double rel = static_cast<double>(std::abs(k - h) / std::abs(h));
                if (!(rel <= largest)) largest = rel, at = static_cast<double>(f);
            }
            // The bound must hold for the error recomputed here, not just for the figure the
            // program states.
            EXPECT_LE(largest, e) << kept[b].header << " at " << at << " Hz";
            // For a recomputed error of 0.0234 the margin is 0.0000234 plus half a unit of the
            // third digit, 0.00005. When the error is 0 both of these vanish and noise alone is
            // left.
            EXPECT_LE(std::fabs(stated.largest - largest), 1e-3 * largest + printrounding(largest) + noise)
                << kept[b].header << ": stated " << stated.largest << ", recomputed " << largest << " at " << at
                << " Hz";
        }
    }
}

struct gallerycase {
    const char* file;
    std::vector<std::string> band;  // none: 1 Hz to 1 GHz
};

// The last case uses another band and 7 points per decade, so the density has to be taken from the
// option rather than from a fixed 10.
const std::vector<gallerycase> gallerycases = {
    {"twintee.net", {"--band", "10:1e6:10"}},     {"gyrator.net", {"--band", "10:1e6:10"}},
    {"biquad16.net", {"--band", "10:1e6:10"}},    {"asymbandpass15.net", {"--band", "10:1e6:10"}},
    {"numeric.net", {"--band", "0.01:1e4:7"}},
};

TEST(large_dominant_error, larger_gallery_circuits_within_a_band) {
    for (const gallerycase& c : gallerycases) {
        const symbolicnet net = withoutvalues(spicetest::readtext(std::string(EXAMPLES_DIR) + "/" + c.file));
        scratchfolder tmp;
        // quelorn runs here just to show whether Y0 or Z0 occurs. The resulting map is used twice,
        // as the --set argument and for evaluating the printed terms, and the two must agree.
        const std::map<std::string, double> values = valuesof(net, quelorn(net.text, tmp).out);
        std::vector<std::string> extra = {"--set", setargument(values)};
        extra.insert(extra.end(), c.band.begin(), c.band.end());
        expecterrorsasstated(net.text, values, extra, c.file);
    }
}

// Every term is needed up to 1 GHz, where the s^2 term of the denominator
// outweighs the rest by about 1e7: the error left is 0.
TEST(large_dominant_error, whole_expansion_kept_up_to_a_gigahertz_states_no_error) {
    const symbolicnet net = withoutvalues(spicetest::readtext(std::string(EXAMPLES_DIR) + "/lowpass.net"));
    scratchfolder tmp;
    const std::map<std::string, double> values = valuesof(net, quelorn(net.text, tmp).out);
    expecterrorsasstated(net.text, values, {"--set", setargument(values)}, "lowpass.net");
}

// A converted deck fully symbolic: the values are quelorn-spice's mapping comments.
void expectdeck(const std::string& deck, const std::vector<std::string>& convertargs, const std::vector<std::string>& extra) {
    // The deck goes last on the command line, after the options. No --set is passed on later, so
    // quelorn-large has to take its values from the mapping comments in the converted text, the
    // same ones read here.
    scratchfolder tmp;
    std::vector<std::string> argv = {QUELORN_SPICE_BINARY};
    argv.insert(argv.end(), convertargs.begin(), convertargs.end());
    argv.push_back(deck);
    const result converted = runwith(argv, "/dev/null", tmp);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // A v statement would mean that some element was converted with a number in place of a symbol.
    ASSERT_EQ(converted.out.find(" v "), std::string::npos);
    const std::map<std::string, double> values = mappingvalues(converted.out);
    // Fails early if the comments were not recognised, before a missing value shows up further on.
    ASSERT_GT(values.size(), 15u);
    expecterrorsasstated(converted.out, values, extra, std::filesystem::path(deck).filename().string());
}

TEST(large_dominant_error, common_emitter_stage_fully_symbolic) {
    expectdeck(std::string(CIRCUITS_DIR) + "/devices/ce_stage.cir", {}, {"--band", "1:1e9"});
}

// The band of the deck's .ac line, from the {band} comment of the conversion.
TEST(large_dominant_error, two_stage_common_emitter_amplifier_over_its_own_band) {
    const std::string deck = std::string(BENCH_LARGE_DIR) + "/ce_two_stage.cir";
    if (!std::filesystem::exists(deck)) GTEST_SKIP() << deck << " is not in the tree";
    // --any-size goes to the conversion only. The circuit must still fit within quelorn's limits,
    // since its full expansion is the reference.
    expectdeck(deck, {"--any-size"}, {});
}

// ---- 3. each kept term one of quelorn's, with its coefficient

std::string termkey(int power, const output_reader::term& t) {
    // Power and symbols with their exponents, without the coefficient: r1 c1^2 in the column of
    // s^2 gives "2 r1^1 c1^2".
    std::string key = std::to_string(power);
    for (const auto& [name, e] : t.symbols) key += " " + name + "^" + std::to_string(e);
    return key;
}

// Looks up each term of part by its key in whole. Coefficients are compared as printed text, so a
// change in sign, rounding or format fails too. An empty part passes, which is why the caller
// checks the denominator separately.
void expectsubset(const polynomial& whole, const polynomial& part, const std::string& what) {
    std::map<std::string, std::string> coefficient;
    for (const auto& col : whole.columns)
        for (const auto& t : col.terms) coefficient[termkey(col.power, t)] = t.valuetext;
    for (const auto& col : part.columns)
        for (const auto& t : col.terms) {
            const std::string key = termkey(col.power, t);
            const auto it = coefficient.find(key);
            // The assertion leaves this function at the first foreign term, because the iterator
            // could not be used after it. The calling test goes on.
            ASSERT_NE(it, coefficient.end()) << what << ": s^" << key << " is no term of quelorn's";
            EXPECT_EQ(t.valuetext, it->second) << what << ": s^" << key;
        }
}

TEST(large_dominant_terms, kept_terms_are_quelorns_with_their_coefficients) {
    scratchfolder tmp;
    const result converted =
        runwith({QUELORN_SPICE_BINARY, std::string(CIRCUITS_DIR) + "/devices/ce_stage.cir"}, "/dev/null", tmp);
    ASSERT_EQ(converted.status, 0) << converted.err;
    const symbolicnet twintee = withoutvalues(spicetest::readtext(std::string(EXAMPLES_DIR) + "/twintee.net"));
    const std::string twinteevalues = setargument(valuesof(twintee, quelorn(twintee.text, tmp).out));
    const struct {
        const char* what;
        std::string netlist;
        std::vector<std::string> args;
    } cases[] = {
        {"ce_stage", converted.out, {}},
        {"twintee", twintee.text, {"--set", twinteevalues}},
    };
    for (const auto& c : cases) {
        const std::vector<functionblock> whole = blocksof(quelorn(c.netlist, tmp).out);
        // From nearly everything kept to a very loose bound. The value must stay below 1, which
        // the program refuses.
        for (const char* e : {"0.001", "0.05", "0.5"}) {
            std::vector<std::string> args = {"--error", e};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const result ours = large(c.netlist, tmp, args);
            ASSERT_EQ(ours.status, 0) << c.what << " --error " << e << ": " << ours.err;
            const std::vector<functionblock> part = blocksof(ours.out);
            ASSERT_EQ(part.size(), whole.size());
            for (std::size_t b = 0; b < part.size(); ++b) {
                const std::string what = std::string(c.what) + " --error " + e + " " + part[b].header;
                // Blocks are paired by position, so equal headers confirm that the same function
                // is being compared.
                EXPECT_EQ(part[b].header, whole[b].header);
                EXPECT_FALSE(part[b].denominator.iszero()) << what;
                expectsubset(whole[b].numerator, part[b].numerator, what + " numerator");
                expectsubset(whole[b].denominator, part[b].denominator, what + " denominator");
            }
        }
    }
}

// ---- 4. refusals in one line

const std::string lowpass = "r1 1 4\nr2 4 5\nc1 2 4\nc2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n";
// A value for each of the symbols in lowpass. U is written in the netlist's own case.
const std::string lowpassvalues = "r1=1000,r2=2200,c1=1e-6,c2=4.7e-7,U=2";
// A nullor whose output is shorted: no function exists.
const std::string singular = "r1 1 2\nr2 2 0\no1 3 3 2 0\nr3 3 0\nf 1 0 3 0\np g21\nend\n";

// args holds the options alone, since large() adds the program. says ties the refusal to its
// cause, so that a refusal for some other reason does not pass.
struct refusalcase {
    const char* what;
    std::string input;
    std::vector<std::string> args;
    const char* says;  // a piece of the one line
};

// The options around the tested one are complete and valid, so that it is the one thing left to
// refuse. Where --error lacks its number it stands last, as otherwise the next option would be
// taken for the number.
const std::vector<refusalcase> refusalcases = {
    {"a symbol without a value", lowpass, {"--error", "0.05", "--set", "r1=1000,r2=2200,c1=1e-6,c2=4.7e-7"}, "U has no value"},
    {"an error out of reach of --max-terms 3", lowpass, {"--error", "0.001", "--max-terms", "3", "--set", lowpassvalues}, "--max-terms"},
    {"--error -1", lowpass, {"--error", "-1", "--set", lowpassvalues}, "--error"},
    {"--error 1", lowpass, {"--error", "1", "--set", lowpassvalues}, "--error"},
    {"--error nan", lowpass, {"--error", "nan", "--set", lowpassvalues}, "--error"},
    {"--error abc", lowpass, {"--error", "abc", "--set", lowpassvalues}, "--error"},
    {"--error without a number", lowpass, {"--set", lowpassvalues, "--error"}, "--error"},
    {"--band without --error", lowpass, {"--band", "1:1e6", "--set", lowpassvalues}, "--band"},
    {"--band upside down", lowpass, {"--error", "0.05", "--band", "1e6:1", "--set", lowpassvalues}, "--band"},
    {"--band of no points", lowpass, {"--error", "0.05", "--band", "1:1e6:0", "--set", lowpassvalues}, "--band"},
    {"a singular circuit", singular, {"--error", "0.05", "--set", "r1=1000,r2=2000,r3=3000"}, "singular"},
};

TEST(large_dominant_refusals, one_line_status_one_nothing_on_stdout) {
    scratchfolder tmp;
    for (const refusalcase& c : refusalcases) {
        const result r = large(c.input, tmp, c.args);
        expectrefusal(r, c.what);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    }
    // The singular fixture still has no function: quelorn prints 0 over 0.
    const std::string theirs = quelorn(singular, tmp).out;
    // Guards the fixture itself: if the netlist came to have a function, the refusal expected
    // above would no longer be about a singular circuit.
    EXPECT_NE(theirs.find("\n Denominator:\n        0\n"), std::string::npos) << theirs;
}

}  // namespace
