// The large reader against quelorn itself: the echo of every netlist must be
// the piece of quelorn's output it stands for, byte for byte, and with the
// internal dump switched on, quelorn's dump must list the edges, nodes, names
// and values the reader gave. Inputs: the example gallery, the golden inputs,
// a table of awkward texts and seeded random netlists. The refusals quelorn
// does not share are checked on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "large_functions.h"
#include "large_reader.h"

namespace {

// Printed once at the start of a run and in no echo, so compare() sets its cursor just past it.
const std::string banner = "{program file name quelorn}\n";
// Opens the echo of each netlist. compare() searches for it to find where the second and later
// netlists start in quelorn's output.
const std::string heading = "\ninput data:\n";

// What one call of readnetlist left behind. The rc is 0 for a netlist read whole, 1 when the input
// ended with no further netlist begun, and -1 for a refusal, whose reason is in error.
struct reading {
    int rc = 0;
    large::netlist n;
    std::string error;
    std::size_t end = 0;  // position after the netlist
};

// Every netlist of the text, up to the first that is not read whole.
std::vector<reading> readall(const std::string& text) {
    std::vector<reading> all;
    // The state and pos live outside the loop, so each call goes on where the last one stopped,
    // while r is fresh for each netlist.
    large::readerstate state;
    std::size_t pos = 0;
    for (;;) {
        reading r;
        r.rc = large::readnetlist(text, pos, state, r.n, r.error);
        r.end = pos;
        // Pushed before the test, so the result is never empty and its last entry is the reading
        // that ended the loop; callers rely on this with all[0] and all.back(). The bound of 1000
        // ends the loop even if rc stays 0.
        all.push_back(r);
        if (r.rc != 0 || all.size() > 1000) return all;
    }
}

std::string readfile(const std::filesystem::path& path) {
    // Binary mode keeps CR LF and other bytes as they are, which a byte for byte comparison needs.
    // A file that does not open gives an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs quelorn on the input and returns its standard output. The input goes through a temporary
// file and only the output through a pipe, so the two programs cannot block each other on full
// pipes. Standard error and the exit status are dropped.
std::string runquelorn(const std::string& input) {
    // A writable array, because mkstemp puts the chosen name over the six X's in place.
    char path[] = "/tmp/large_reader_testXXXXXX";
    int fd = mkstemp(path);
    // This text does not begin with the banner, so compare() reports it as a failed expectation
    // and shows it.
    if (fd < 0) return "mkstemp failed";
    FILE* file = fdopen(fd, "wb");
    // Written by length, not as a C string, since some inputs hold NUL bytes.
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
    std::string command = std::string(QUELORN_BINARY) + " < " + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[65536];
    std::size_t got;
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    if (pipe != nullptr) pclose(pipe);
    std::remove(path);
    return output;
}

// The attribute makes the compiler check the arguments against the format string. It needs this
// separate declaration because GCC does not take it in this place on a definition.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Longer results would be cut to 511 characters, so callers format one line or one short block
    // at a time.
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// quelorn's dump of a netlist, written from the reader's values.
std::string dumpof(const large::netlist& n) {
    std::string out =
        "Internal representation of data including generated elements and reassigned node#s:\n"
        "edge,name,node#'s...\n";
    // Edges are numbered from 1 through both lists, with the port element last. With 3 passive and
    // 2 active edges, the passive ones are 1 to 3, the active ones 4 and 5, and the f line is 6.
    int passives = static_cast<int>(n.passive.size());
    for (int i = 0; i < passives; ++i) {
        const large::passiveedge& e = n.passive[i];
        // An edge holds an index into names, not the text, so elements with the same name can
        // share one entry and its value.
        out += format("%3d %s %d %d\n", i + 1, n.names[e.name].c_str(), e.node1, e.node2);
    }
    for (std::size_t j = 0; j < n.active.size(); ++j) {
        const large::activeedge& e = n.active[j];
        out += format("%3d %s %d %d %d %d\n", passives + static_cast<int>(j) + 1, n.names[e.name].c_str(), e.outplus,
                      e.outminus, e.inplus, e.inminus);
    }
    out += format("%3d f %d %d %d %d\n", passives + static_cast<int>(n.active.size()) + 1, n.portnodes[0],
                  n.portnodes[1], n.portnodes[2], n.portnodes[3]);
    out += "internal node#  input node#:\n";
    // Internal nodes count from 1, so nodelabels is read from index 1 up to and including
    // nodecount.
    for (int k = 1; k <= n.nodecount; ++k) out += format("         %5d    %d\n", k, n.nodelabels[k]);
    out += "\nedge namelist: index, value, numeric value\n";
    for (std::size_t k = 1; k < n.names.size(); ++k) {
        // A zero value is listed as a name without a number, so "v 0" and no value at all look the
        // same here. Minus zero also compares equal to 0.0 and prints nothing; repeated_factors
        // checks its sign directly.
        if (n.values[k] != 0.0)
            out += format("%3d, %s %g\n", static_cast<int>(k), n.names[k].c_str(), n.values[k]);
        else
            out += format("%3d, %s\n", static_cast<int>(k), n.names[k].c_str());
    }
    return out + "\n";
}

// The report that bit 64 of the t statement asks for. The limits 90, 35, 60 and 30 are the ones
// quelorn prints for itself. Entry 0 of names is not a used name, hence the minus one.
std::string resourcesof(const large::netlist& n) {
    return format(" currently configured resource limits:\nbranch name list limit:%d, used:%d\n"
                  "node list limit:%d, used:%d\npassive edges limit:%d, used:%d\n"
                  "active edges limit:%d, used:%d\n",
                  90, static_cast<int>(n.names.size()) - 1, 35, n.nodecount, 60, static_cast<int>(n.passive.size()),
                  30, static_cast<int>(n.active.size()));
}

// quelorn stops the run at its own limits; nothing of such a netlist is compared.
bool pastquelornlimits(const large::netlist& n) {
    // Reaching a limit already counts: 34 nodes are still compared, 35 are not.
    return n.passive.size() >= 60 || n.active.size() >= 30 || n.nodecount >= 35;
}

// quelorn's echo of a netlist past its limits follows the reader's up to its limit message.
bool stopsatlimit(const std::string& out, const std::string& echo) {
    // Counts the characters both texts share from the start. The echo must break off before its
    // end, and exactly there quelorn's message must begin with the 10 characters "number of ". If
    // the output simply ends there, the comparison sees an empty string and the result is false.
    std::size_t same = 0;
    while (same < out.size() && same < echo.size() && out[same] == echo[same]) ++same;
    return same < echo.size() && out.compare(same, 10, "number of ") == 0;
}

// After the last netlist quelorn prints only its elapsed time.
bool onlyclockafter(const std::string& out, std::size_t from) {
    const std::string head = "{elapsed time: ", tail = "/1000 sec.}\n";
    if (from > out.size()) return false;
    std::string rest = out.substr(from);
    // The size test demands at least one digit and keeps the unsigned subtraction below from
    // wrapping. For "{elapsed time: 12/1000 sec.}" with its line feed, the size is 29, head takes
    // 15 and tail 12, which leaves 2 digits.
    if (rest.compare(0, head.size(), head) != 0 || rest.size() < head.size() + tail.size() + 1) return false;
    std::size_t digits = rest.size() - head.size() - tail.size();
    std::string number = rest.substr(head.size(), digits);
    return number.find_first_not_of("0123456789") == std::string::npos &&
           rest.compare(head.size() + digits, tail.size(), tail) == 0;
}

// Checks the reader's netlists of input against quelorn's output for it; the
// number of dumps compared is returned.
int compare(const std::string& input, const std::string& what) {
    SCOPED_TRACE(what);
    std::vector<reading> all = readall(input);
    std::string out = runquelorn(input);
    EXPECT_EQ(out.compare(0, banner.size(), banner), 0) << out.substr(0, 200);
    // The position in quelorn's output up to which everything is accounted for. It moves past the
    // echo and the resource report, but not past the dump, since the search for the next heading
    // skips that along with any other output in between.
    std::size_t cursor = banner.size();
    int dumps = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const reading& r = all[k];
        SCOPED_TRACE("netlist " + std::to_string(k + 1) + " " + r.error);
        // The first netlist must follow the banner directly, so nothing is searched for. Later
        // ones come after output that is not compared, so their heading is looked up.
        std::size_t at = k == 0 ? cursor : out.find(heading, cursor);
        if (at == std::string::npos) {
            ADD_FAILURE() << "quelorn's output has no netlist " << k + 1;
            return dumps;
        }
        // Has to come before the echo comparison, because quelorn's echo breaks off at the limit.
        // The run ends there too, so later netlists have no output to be compared with.
        if (r.rc == 0 && pastquelornlimits(r.n)) {
            EXPECT_TRUE(stopsatlimit(out.substr(at), r.n.echo)) << out.substr(at);
            return dumps;
        }
        EXPECT_EQ(out.substr(at, r.n.echo.size()), r.n.echo);
        if (r.rc == 1) {
            EXPECT_TRUE(onlyclockafter(out, at + r.n.echo.size())) << out.substr(at);
        }
        // For a refusal the echo up to that point has been compared; what quelorn prints after it
        // is left alone.
        if (r.rc != 0) return dumps;
        cursor = at + r.n.echo.size();
        // The report comes before the dump in quelorn's output, so this order matters. With "t 65"
        // both bits are set, and the dump is expected right after the report.
        if (r.n.testbits & 64) {
            std::string report = resourcesof(r.n);
            EXPECT_EQ(out.substr(cursor, report.size()), report);
            cursor += report.size();
        }
        if (r.n.testbits & 1) {
            std::string dump = dumpof(r.n);
            EXPECT_EQ(out.substr(cursor, dump.size()), dump);
            ++dumps;
        }
    }
    return dumps;
}

// The same input with "t 1 " ahead of every netlist, so that quelorn dumps
// each one unless a t statement of its own says otherwise.
std::string withdumps(const std::string& input) {
    // The reader itself tells where each netlist ends, and the new statement goes in at those
    // places. compare() then reads the variant afresh, as all positions have shifted.
    std::vector<reading> all = readall(input);
    std::string variant = "t 1 ";
    std::size_t from = 0;
    for (const reading& r : all) {
        // Stops at a netlist not read whole, or when no text follows it. What is left is appended
        // unchanged below. Trailing separators count as text, so they get a "t 1 " ahead of them
        // as well.
        if (r.rc != 0 || r.end >= input.size()) break;
        variant += input.substr(from, r.end - from) + "t 1 ";
        from = r.end;
    }
    return variant + input.substr(from);
}

// The number of dumps compared.
int comparebothways(const std::string& input, const std::string& what) {
    return compare(input, what) + compare(withdumps(input), what + " with dumps");
}

// Drops the leading lines that start with '#'. "# a\n# b\nr1 1 0\n" becomes "r1 1 0\n"; a '#'
// after the first other line stays. A header without a final line feed leaves nothing.
std::string stripheader(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == '#') {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) return "";
        pos = eol + 1;
    }
    return text.substr(pos);
}

std::vector<std::filesystem::path> netfiles(const char* dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".net") files.push_back(entry.path());
    // The directory iterator gives no fixed order; sorting makes the order of failures the same on
    // each run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(large_reader_against_quelorn, example_gallery) {
    std::vector<std::filesystem::path> files = netfiles(EXAMPLES_DIR);
    // An empty or wrong directory would otherwise let the loop pass without checking anything.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) EXPECT_GT(comparebothways(readfile(file), file.filename().string()), 0) << file;
}

TEST(large_reader_against_quelorn, golden_inputs) {
    std::vector<std::filesystem::path> files = netfiles(GOLDEN_DIR);
    ASSERT_FALSE(files.empty());
    int dumps = 0;
    for (const auto& file : files) dumps += comparebothways(stripheader(readfile(file)), file.filename().string());
    // A single file may give no dump, so only the sum is checked: 10 files need at least 6 dumps.
    // This catches a run in which the comparisons end early nearly everywhere.
    EXPECT_GT(dumps, static_cast<int>(files.size()) / 2);
}

using namespace std::string_literals;

// Awkward texts, each read by both and compared, with and without dumps.
const std::vector<std::pair<const char*, std::string>> awkward = {
    {"comment inside a word", "r{note {nested}}1 1 0\nf 1 0 1 0\nend\n"},
    {"brace joins r and 1", "r{x}1 1 0 f 1 0 1 0 e\n"},
    {"comment before everything", "{band 1 1e+09}\n{R1 -> r1 = 1000}\nr1 1 0 v 1e3\nf 1 0 1 0\nend\n"},
    {"130-character word", "r" + std::string(126, '7') + "QQ57 3\nf 57 3 57 3\nend\n"},
    {"exactly 12 and 13 characters", "r12345678901 1 0\nr123456789012 1 2\nf 1 0 2 0\nend\n"},
    {"labels with leading zeros", "r1 007 000\nf 7 0 7 0\nend\n"},
    {"labels among letters", "r1 a1b c-2\nf 1 2 1 2\nend\n"},
    {"odd values", "r1 1 0 v 1.5.3\nc1 1 2 v 4.7e-12\nl1 2 0 v -11\ng1 2 0 v .5\ny1 1 2 v 1e3.5\n"
                   "z1 0 2 v -\nr2 1 2 v 1e4294967296\nr3 1 0 v 1e-400\nr4 0 2 v 1e400\nf 1 0 2 0\nend\n"},
    {"v before any word", "v 5\nr1 1 0\nf 1 0 1 0\nend\n"},
    {"v after f lands on the next element", "f 1 0 1 0 v 7\nr1 1 0\nend\n"},
    {"v after the last element is lost", "r1 1 0\nf 1 0 1 0\nv 7\nend\n"},
    {"two values in a row", "r1 1 0 v 1 v 2\nf 1 0 1 0\nend\n"},
    {"values 0", "r1 1 0 v 0\nr1 1 2 v 0\nf 1 0 2 0\nend\n"},
    {"names shared by two elements", "r1 1 0\nr1 1 2 v 33\nr1 2 0 v 44\nR1 2 0\nf 1 0 2 0\nend\n"},
    {"every element kind",
     "r1 1 0 v 10\nl1 1 2\nc1 2 0\ng1 2 3\ny1 3 0\nz1 3 4\ngm1 4 0 1 0 v 2\nO1 5 0 4 0\ngy1 5 6 0 4 v 3\n"
     "u1 6 0 5 0\nB1 6 7 1 0\nrm1 7 0 3 0\nm1 1 2 3 4 v 9\nf 1 0 7 0\nend\n"},
    {"words that only begin like keywords",
     "opamp 1 0 2 0\nuvcvs 2 0 1 0\ngmvcis 2 0 1 0\nRM2 1 0 2 0\nGY1 1 0 2 0\nF 1 0 2 0\nParam g21\nNorm 1\n"
     "Test 0\neof\n"},
    {"two netlists in one input", "r1 1 0\nf 1 0 1 0\nend\nc1 5 7 v 2\nf 5 7 5 7\nend\n"},
    {"three netlists, no line ends", "r1 1 0 f 1 0 1 0 e r2 2 3 f 2 3 2 3 e, r3 4 5 f 4 5 5 4 e"},
    {"comment after end belongs to the next netlist", "r1 1 0 f 1 0 1 0 end {c}\n r2 1 0 f 1 0 1 0 end\n"},
    {"comment ending the end word", "r1 1 0 f 1 0 1 0 end{tail}\n"},
    {"trailing separators and comments", "r1 1 0 f 1 0 1 0 end\n\n {bye} ,;\n"},
    {"no final line feed", "r1 1 0\nf 1 0 1 0\nend"},
    {"leading separators", "\n\t ,;r1 1 0\r\nf 1 0 1 0\r\nend\r\n"},
    {"CR LF line ends", "r1 1 0\r\nc1 1 2\r\nf 1 0 2 0\r\np g21\r\nend\r\n"},
    {"NUL bytes", "r1\0zz 1 0\nc\0 1 2 {a\0b}\nf 1 0 2 0\nend\n\0"s},
    {"NUL pending after a word", "r1 1 0\nf 1 0 1 0\nend\0r2 1 0 f 1 0 1 0 end\n"s},
    {"bytes above 127", "r\xe9\xff 1 0\nf 1 0 1 0\nend\n"},
    {"closing brace outside a comment", "r} 1 0 f 1 0 1 0 end\n"},
    {"parameter names", "r1 1 0\nf 1 0 1 0\np A\np a12\np q99\np " + std::string(40, 'x') + "\nend\n"},
    {"only mismatching parameters", "r1 1 0\nf 1 0 1 0\np g2\nend\n"},
    {"n and t statements", "r1 1 0\nf 1 0 1 0\nn 2\nt 64\nn 4294967297\nend\n"},
    {"t 65", "r1 1 0\nf 1 0 1 0\nt 65\nend\n"},
    {"t 0 after the added t 1", "r1 1 0\nt 0\nf 1 0 1 0\nend\n"},
    {"port labels not used by elements", "r1 1 0\nf 8 9 1 9\nend\n"},
    {"label 999 and a huge label read modulo", "r1 999 0\nr2 4294967297 0\nf 1 0 999 0\nend\n"},
    {"op amp named o shares the nullors' name", "o 1 0 2 0 v 5\nu1 2 0 1 0\nr1 1 0\nf 1 0 2 0\nend\n"},
    {"keyword words truncated", "r1 1 0 f 1 0 1 0 endendendendend\n"},
    {"empty input", ""},
    {"only a comment", "{nothing here}"},
    {"help", "r1 1 0\nh\n"},
    {"unknown prefix", "r1 1 0\nq1 1 0\nf 1 0 1 0\nend\n"},
    {"unknown prefix in the second netlist", "r1 1 0 f 1 0 1 0 end\nx1 1 0\n"},
    {"second f", "r1 1 0\nf 1 0 1 0\nf 1 0 1 0\nend\n"},
    {"missing f", "r1 1 0\nend\nr2 1 0 f 1 0 1 0 end\n"},
    {"end of input inside a statement", "r1 1 0\nf 1 0\n"},
    {"end of input inside a value", "r1 1 0 v {x}"},
    {"end of input before end", "r1 1 0\nf 1 0 1 0\n"},
    {"label past 999", "r1 1 0\nc1 1 1200\nf 1 0 1 0\nend\n"},
    {"unclosed comment", "r1 1 0 f 1 0 1 0 end {open {"},
    {"past quelorn's node limit",
     [] {
         // Labels 0 to 40 take the netlist past the limit of 35 nodes, while its 40 resistors stay
         // below 60 passive edges. compare() therefore checks it with stopsatlimit() and counts no
         // dump.
         std::string s;
         for (int i = 1; i <= 40; ++i) s += "r" + std::to_string(i) + " " + std::to_string(i) + " 0\n";
         return s + "f 1 0 2 0\nend\n";
     }()},
};

TEST(large_reader_against_quelorn, awkward_texts) {
    int dumps = 0;
    for (const auto& [what, input] : awkward) dumps += comparebothways(input, what);
    // Refused inputs and the one past the limit yield no dumps, so a share of the table is asked
    // for instead of one dump per entry.
    EXPECT_GT(dumps, static_cast<int>(awkward.size()) / 2);
}

// Seeded random netlists from a vocabulary of statements, separators and comments.
std::string randomnetlist(std::mt19937& random) {
    // Two of the words have comments inside, which the reader drops: they are read as r3 and gm2.
    // Listing "v" twice doubles its chance.
    const char* words[] = {"r1", "R2", "l1", "c1", "C2", "g1", "y1", "z1", "gm1", "o", "O2", "u1", "b1", "rm1",
                           "m1", "gy1", "r{c}3", "v", "v", "p", "n", "t", "g{c}m{c}2"};
    const char* separators[] = {" ", "  ", "\n", "\t", ",", ";", "\r\n", " {c} ", ",{x{y}}\n"};
    const char* values[] = {"1", "0", "-2.5", "1e3", "4.7e-12", "1.5.3", "-", "7", "12e", "3.3E-1"};
    const char* params[] = {"g21", "G21", "A", "a", "a12", "s11", "f22", "zz"};
    // Takes the array by reference, because sizeof would measure just a pointer if it decayed.
    auto pick = [&](auto& list) { return list[random() % (sizeof list / sizeof list[0])]; };
    // Five labels only, so that elements often share nodes.
    auto label = [&] { return std::to_string(random() % 5); };
    std::string text;
    int statements = 1 + random() % 6;
    bool port = false;
    for (int i = 0; i < statements; ++i) {
        std::string w = pick(words);
        text += w;
        if (w == "v")
            text += std::string(pick(separators)) + pick(values);
        else if (w == "p")
            text += std::string(" ") + pick(params);
        else if (w == "n")
            text += " " + std::to_string(random() % 3);
        else if (w == "t")  // bit 1 stays, so that every netlist is dumped
            text += random() % 2 ? " 3" : " 65";
        else {
            // The prefix decides how many labels follow, so the comments must go first: the second
            // character of "g{c}m{c}2" is a brace, not the m that asks for four labels. "r{c}3"
            // needs no such care, as it takes two either way.
            std::string bare = w == "g{c}m{c}2" ? "gm2" : w;
            // For the one-letter word "o", bare[1] is the string's terminating NUL, which matches
            // none of the tests below.
            char c0 = static_cast<char>(std::tolower(bare[0])), c1 = static_cast<char>(std::tolower(bare[1]));
            bool four = ((c0 == 'r' || c0 == 'g') && c1 == 'm') || (c0 == 'g' && c1 == 'y') ||
                        std::strchr("oubm", c0) != nullptr;
            int count = four ? 4 : 2;
            for (int k = 0; k < count; ++k) text += std::string(pick(separators)) + label();
        }
        text += pick(separators);
        // Each statement has a one in three chance of being followed by f until one is placed, so
        // f turns up at varying positions. A second f would be refused, and so would none, hence
        // the fallback after the loop.
        if (!port && random() % 3 == 0) {
            text += "f " + label() + " " + label() + " " + label() + " " + label() + "\n";
            port = true;
        }
    }
    if (!port) text += "f 1 0 2 0\n";
    // A separator must follow "end", because the caller joins two netlists directly and the next
    // word would otherwise run into it.
    return text + "p g21\nend" + pick(separators);
}

TEST(large_reader_against_quelorn, random_netlists) {
    // A fixed seed, with the input in the trace text, lets a failing case be looked at again.
    std::mt19937 random(20270103);
    for (int i = 0; i < 200; ++i) {
        std::string input = randomnetlist(random) + randomnetlist(random);
        EXPECT_GT(comparebothways(input, "random " + std::to_string(i) + ": " + input), 0) << input;
    }
}

// ---- what quelorn does not share: the refusals, as one line each

struct refusal {
    const char* what;
    // A std::string because one input starts with a NUL byte, at which a plain C string would end.
    std::string input;
    const char* error;
};

// Labels are read as signed 32-bit numbers, so 4294967295 becomes -1 and is refused under that
// value. The number in a message is that of the refused netlist: "netlist 2" where a whole one
// comes before it.
const std::vector<refusal> refusals = {
    {"label 1000", "r1 1 1000\nf 1 0 1 0\nend\n", "netlist 1: node label 1000 is past the labels 0 to 999"},
    {"label negative as signed", "r1 1 4294967295\nf 1 0 1 0\nend\n",
     "netlist 1: node label -1 is past the labels 0 to 999"},
    {"port label 1200", "r1 1 0\nf 1 0 1200 0\nend\n", "netlist 1: node label 1200 is past the labels 0 to 999"},
    {"missing f", "r1 1 0\nend\n", "netlist 1: no f statement gives the ports"},
    {"second f", "r1 1 0\nf 1 0 1 0\nf 1 0 1 0\nend\n", "netlist 1: a second f statement gives the ports again"},
    {"unknown prefix", "r1 1 0 f 1 0 1 0 end\nq1 1 0\n", "netlist 2: unrecognized element prefix 'q1'"},
    {"NUL first", "\0r 1 0\n"s, "netlist 1: unrecognized element prefix ''"},
    {"end inside a statement", "r1 1 0\nr1 1", "netlist 1: the input ends inside the statement 'r1'"},
    {"end inside p", "r1 1 0\np {x}", "netlist 1: the input ends inside the statement 'p'"},
    {"end before end", "r1 1 0\nf 1 0 1 0\n", "netlist 1: the input ends before the end statement"},
    {"help", "r1 1 0\nHelp\n", "netlist 1: h asks for quelorn's help text, which quelorn-large does not print"},
};

TEST(large_reader_refusals, one_line_and_minus_one) {
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.what);
        // Whole netlists may precede the refused one, so the last reading is the one to check.
        std::vector<reading> all = readall(c.input);
        EXPECT_EQ(all.back().rc, -1);
        EXPECT_EQ(all.back().error, c.error);
        EXPECT_EQ(all.back().error.find('\n'), std::string::npos);
    }
}

TEST(large_reader_refusals, bounds_of_the_input) {
    std::string many;
    // Runs to maxelements inclusive, which gives one element more than allowed.
    for (int i = 0; i <= large::maxelements; ++i) many += "r 1 0\n";
    std::vector<reading> all = readall(many + "f 1 0 1 0\nend\n");
    EXPECT_EQ(all.back().rc, -1);
    EXPECT_EQ(all.back().error, "netlist 1: more than 200000 elements");

    std::string slots;
    // An m element takes ten name slots, so 100001 of them need 1000010, just past the bound,
    // while their count stays well below the 200000 elements.
    for (int i = 0; i < 100001; ++i) slots += "m 1 2 3 4\n";
    all = readall(slots + "f 1 0 1 0\nend\n");
    EXPECT_EQ(all.back().rc, -1);
    EXPECT_EQ(all.back().error, "netlist 1: more than 1000000 name slots");
}

// ---- past quelorn's limits, where no oracle runs

TEST(large_reader_past_quelorns_limits, a_long_ladder_reads_whole) {
    std::string text;
    // The labels wrap at 1000, so 3000 rungs go round the labels 0 to 999 three times and use
    // every one of them.
    const int rungs = 3000;
    for (int i = 0; i < rungs; ++i)
        text += "r" + std::to_string(i) + " " + std::to_string(i % 1000) + " " + std::to_string((i + 1) % 1000) +
                "\nc" + std::to_string(i) + " " + std::to_string(i % 1000) + " 0 v 1e-9\n";
    text += "m9 1 2 3 4\nf 1 0 2 0\nend\n";
    std::vector<reading> all = readall(text);
    ASSERT_EQ(all[0].rc, 0) << all[0].error;
    const large::netlist& n = all[0].n;
    // One edge for the port element, one for each r and c, and four from m9: 1 + 6000 + 4 = 6005.
    EXPECT_EQ(n.passive.size(), 1u + 2 * rungs + 4);
    EXPECT_EQ(n.active.size(), 6u);
    EXPECT_EQ(n.nodecount, 1000 + 6 + 1);  // every label, the mutual inductance's six, the port element's
    // The labels 0 to 999 fill internal nodes 1 to 1000, so generated nodes start at 1001 and get
    // labels from 1000 on, which no typed label can reach.
    EXPECT_EQ(n.nodelabels[1001], 1000);
    // Entries 0 and 1 stand ahead of the elements' names, and m9 takes ten: 2 + 6000 + 10 = 6012.
    EXPECT_EQ(n.names.size(), static_cast<std::size_t>(1 + 2 * rungs + 10 + 1));
    // Names alternate from index 2: r0, c0, r1, c1 and so on. Index 3 is c0 and index 6001 is
    // c2999, the first and last capacitor, both typed as 1e-9.
    EXPECT_EQ(n.values[3], n.values[2 * rungs + 1]);
    EXPECT_NE(n.values[3], 0.0);
    // The port element's edge is the first in the list although its node is numbered last.
    EXPECT_EQ(n.passive[0].node1, n.nodecount);
}

// ---- values the described arithmetic gives, not the decimal literals

TEST(large_reader_values, repeated_factors) {
    struct row {
        const char* typed;
        double expected;
    };
    double tenths = 153.0 * 0.1;
    // "4.7e-12" is the digits 47 times 0.1 once for the decimal place and twelve times for the
    // exponent, so 13 factors. The rounding of each step may end on another double than the
    // literal 4.7e-12, so the test repeats the steps.
    double small = 47.0;
    for (int i = 0; i < 13; ++i) small *= 0.1;
    // The exponent 4294967296 is 2 to the 32nd and wraps to 0, which gives 1. In "1e3.5" the point
    // within the exponent is passed over, so the exponent is 35. "12e" has no exponent digits and
    // stays 12.
    const row rows[] = {{"1.5.3", tenths * 0.1}, {"4.7e-12", small}, {"1e4294967296", 1.0},
                        {"-11", -11.0},          {"1e3.5", 1e35},    {"12e", 12.0}};
    for (const row& r : rows) {
        std::vector<reading> all = readall(std::string("r1 1 0 v ") + r.typed + "\nf 1 0 1 0\nend\n");
        ASSERT_EQ(all[0].rc, 0) << r.typed;
        // Index 2 is the first element's entry. The comparison is exact on purpose, with no
        // tolerance.
        EXPECT_EQ(all[0].n.values[2], r.expected) << r.typed;
    }
    std::vector<reading> minus = readall("r1 1 0 v -\nf 1 0 1 0\nend\n");
    // A lone minus gives minus zero, which equals 0.0 in a comparison, so only the sign bit shows
    // it.
    EXPECT_TRUE(std::signbit(minus[0].n.values[2]));
}

TEST(large_reader_state, numbers_and_comments_per_netlist) {
    std::vector<reading> all = readall("{band 1 1e+09} r{in}1 1 0 f 1 0 1 0 end {R1 -> r1 = 1000}\nr1 1 0 f 1 0 1 0 end\n");
    // Two whole netlists and the final reading that finds the input at its end.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].n.number, 1);
    EXPECT_EQ(all[1].n.number, 2);
    // Comments are kept with their braces, also those inside a word. The one after "end" belongs
    // to the second netlist.
    EXPECT_EQ(all[0].n.comments, (std::vector<std::string>{"{band 1 1e+09}", "{in}"}));
    EXPECT_EQ(all[1].n.comments, (std::vector<std::string>{"{R1 -> r1 = 1000}"}));
    EXPECT_EQ(all[2].rc, 1);
    EXPECT_EQ(all[2].n.echo, heading + "\n");
    // The comment inside "r{in}1" is gone from the name.
    EXPECT_EQ(all[0].n.names[2], "r1");

    // A comment the input leaves open is kept as far as it goes.
    std::vector<reading> open = readall("r1 1 0 f 1 0 1 0 end {open {nested}");
    // The single closing brace ends the inner comment only, so the outer one runs to the end of
    // the input. That counts as an ordinary end with rc 1, not as a refusal.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1].rc, 1);
    EXPECT_EQ(open[1].n.comments, (std::vector<std::string>{"{open {nested}"}));
}

// Case separates "A" from "a" but makes no difference between "F22" and "f22". "A21" selects the
// same function as "A", and "a12" the same as "a", while "a21" matches nothing and gives -1.
TEST(large_functions, selection_by_name) {
    EXPECT_EQ(large::findfunction("A"), 16);
    EXPECT_EQ(large::findfunction("a"), 20);
    EXPECT_EQ(large::findfunction("A21"), 16);
    EXPECT_EQ(large::findfunction("a12"), 20);
    EXPECT_EQ(large::findfunction("a21"), -1);
    EXPECT_EQ(large::findfunction("F22"), 31);
    EXPECT_EQ(large::findfunction("f22"), 31);
    EXPECT_EQ(large::findfunction("S11"), 24);
}

}  // namespace
