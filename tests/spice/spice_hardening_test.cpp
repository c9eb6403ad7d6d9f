// quelorn-spice on hostile input and a hostile environment: a port shorted by
// a source, standard output that cannot be written, too little memory, decks
// that expand past every bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "reading/spice_lines.h"
#include "spice_process.h"

namespace {

using spicetest::outcome;
using spicetest::scratchfolder;

// The converter with standard output to outpath, standard input from inpath,
// and an address space of at most limit bytes (0: as it is).
outcome runconverter(const std::vector<std::string>& options, const std::string& inpath, const std::string& outpath,
                     const scratchfolder& tmp, rlim_t limit = 0) {
    std::vector<std::string> argv{QUELORN_SPICE_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string errpath = tmp.path + "/child.err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fin = open(inpath.c_str(), O_RDONLY);
        const int fout = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int ferr = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fin < 0 || fout < 0 || ferr < 0 || dup2(fin, 0) < 0 || dup2(fout, 1) < 0 || dup2(ferr, 2) < 0) _exit(126);
        const rlimit bytes{limit, limit};
        if (limit > 0 && setrlimit(RLIMIT_AS, &bytes) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    outcome result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (outpath.compare(0, 5, "/dev/") != 0) result.out = spicetest::readtext(outpath);  // /dev/full reads as zeros
    result.err = spicetest::readtext(errpath);
    return result;
}

void expectoneline(const outcome& o, const std::string& part) {
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.find("quelorn-spice: "), 0u) << o.err;
    EXPECT_NE(o.err.find(part), std::string::npos) << o.err;
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
}

const char* const lowpass = "t\nV1 in 0 AC 1\nR1 in out 1k\nC1 out 0 1n\n.print ac v(out)\n";

// A source set to zero across port 1 would make every function 0/0.
TEST(hostile, a_port_1_on_one_node_is_refused_naming_what_merges_it) {
    const struct {
        const char* deck;
        std::vector<std::string> options;
        const char* message;
        int line;  // 0: the file only
    } cases[] = {
        {"t\nV1 in 0 AC 1\nV2 in 0 DC 0\nR1 in out 1\nR2 out 0 1\n.print ac v(out)\n", {}, "V2 shorts port 1", 3},
        {"t\nV1 in 0 AC 1\nV2 in x DC 0\nR1 in out 1\nV3 x 0 0\nR2 out 0 1\n.print ac v(out)\n", {},
         "V3 shorts port 1", 5},
        {"t\nV1 in 0 AC 1\nR1 in out 1\nV2 in m 1\nV3 m out 0\nR2 out 0 1\n.print ac v(out)\n", {"--in", "in,out"},
         "V3 shorts port 1", 5},
        {"t\nV1 in 0 AC 1\nVs in 0 0\nF1 out 0 Vs 2\nR1 out 0 1\n.print ac v(out)\n", {}, "Vs shorts port 1", 3},
        {"t\nV1 in in AC 1\nR1 in out 1\nR2 out 0 1\n.print ac v(out)\n", {}, "V1, the input source", 2},
        {lowpass, {"--in", "out,out"}, "--in out,out: the two nodes of port 1 are one node", 0},
        {lowpass, {"--in", "0,gnd"}, "--in 0,gnd", 0},
    };
    for (const auto& c : cases) {
        scratchfolder tmp;
        const std::string deck = tmp.file("deck.cir", c.deck);
        std::vector<std::string> options = c.options;
        options.push_back(deck);
        const outcome o = runconverter(options, "/dev/null", tmp.path + "/out", tmp);
        expectoneline(o, c.message);
        const std::string place = deck + (c.line > 0 ? ":" + std::to_string(c.line) + ": " : ": ");
        EXPECT_EQ(o.err.find("quelorn-spice: " + place), 0u) << o.err;
    }
    // Port 2 on the shorted nodes is a function that is 0, not a refusal.
    scratchfolder tmp;
    const std::string deck = tmp.file("deck.cir", "t\nV1 in 0 AC 1\nR1 in out 1\nV2 out 0 0\n.print ac v(out)\n");
    EXPECT_EQ(runconverter({deck}, "/dev/null", tmp.path + "/out", tmp).status, 0);
}

TEST(hostile, a_write_error_on_standard_output_is_named) {
    scratchfolder tmp;
    const std::string deck = tmp.file("deck.cir", lowpass);
    for (const std::vector<std::string>& options : {std::vector<std::string>{deck}, {"--help"}}) {
        const outcome o = runconverter(options, "/dev/null", "/dev/full", tmp);
        expectoneline(o, "cannot write to standard output: No space left on device");
    }
}

// A deck whose conversion needs more memory than the process may have: one
// line, status 1 and no partial netlist, in place of an abort.
TEST(hostile, out_of_memory_is_one_line_and_status_1) {
#ifdef QUELORN_SANITIZED
    GTEST_SKIP() << "the sanitizers need an unlimited address space";
#endif
    scratchfolder tmp;
    // 2^20 resistors from a binary tree of 20 levels of subcircuits, within
    // the bounds of what subcircuits may expand to.
    std::string tree = "t\n.subckt s0 a b\nR1 a b 1\n.ends\n";
    for (int k = 1; k <= 20; ++k)
        tree += ".subckt s" + std::to_string(k) + " a b\nX1 a m s" + std::to_string(k - 1) + "\nX2 m b s" +
                std::to_string(k - 1) + "\n.ends\n";
    tree += "V1 in 0 AC 1\nX1 in out s20\nR9 out 0 1\n.print ac v(out)\n";
    const std::string treedeck = tmp.file("tree.cir", tree);
    const outcome o = runconverter({treedeck}, "/dev/null", tmp.path + "/out", tmp, rlim_t{64} << 20);
    expectoneline(o, "out of memory while ");

    // Six million comment lines on standard input.
    std::string comments;
    for (int k = 0; k < 6000000; ++k) comments += "* x\n";
    const std::string input = tmp.file("comments.cir", comments);
    comments.clear();
    comments.shrink_to_fit();
    const outcome c = runconverter({}, input, tmp.path + "/out", tmp, rlim_t{64} << 20);
    expectoneline(c, "");
    EXPECT_EQ(c.err.find("terminate"), std::string::npos) << c.err;
}

// Subcircuits that instantiate each other twice at each level double the
// deck with every level; long names double the bytes of every name below
// them; each term of a B line names the whole line. Each is refused in one
// line before it fills the memory (or, with no element at the bottom, runs
// for ever), not when the memory runs out.
std::string doublingtree(int levels, const std::string& leaf, const std::string& instance) {
    std::string deck = "t\n.subckt s0 a b\n" + leaf + ".ends\n";
    for (int k = 1; k <= levels; ++k)
        deck += ".subckt s" + std::to_string(k) + " a b\n" + instance + "1 a m s" + std::to_string(k - 1) + "\n" +
                instance + "2 m b s" + std::to_string(k - 1) + "\n.ends\n";
    return deck + "V1 in 0 AC 1\nX1 in out s" + std::to_string(levels) + "\nR9 out 0 1\n.print ac v(out)\n";
}

// v(n0)+v(n1)+... as a balanced sum, shallow enough for the expression reader.
std::string balancedsum(int from, int to) {
    if (to - from == 1) return "v(n" + std::to_string(from) + ")";
    const int mid = (from + to) / 2;
    return "(" + balancedsum(from, mid) + "+" + balancedsum(mid, to) + ")";
}

TEST(hostile, subcircuits_expanded_past_the_bounds_are_refused_before_the_memory_runs_out) {
#ifdef QUELORN_SANITIZED
    const rlim_t limit = 0;  // the sanitizers need an unlimited address space
#else
    const rlim_t limit = rlim_t{1} << 30;
#endif
    const std::string expanded = "the subcircuits expanded make more than 4000000 lines or 128 MB";
    const struct {
        const char* name;
        std::string deck;
        std::string message;
        int line;
    } cases[] = {
        {"doubled_resistors", doublingtree(30, "R1 a b 1\n", "X"), "X2: " + expanded, 87},
        {"doubled_empty_subcircuits", doublingtree(40, "", "X"), "X2: " + expanded, 86},
        {"long_instance_names", doublingtree(16, "R1 a b 1\n", "X" + std::string(20000, 'n')), expanded, 43},
        {"b_source_of_many_terms", "t\nV1 in 0 AC 1\nB1 out 0 V=" + balancedsum(0, 20000) + "\nR1 out 0 1\n"
                                   ".print ac v(out)\n",
         "B1: the names and values of the circuit expanded take more than 128 MB", 3},
    };
    for (const auto& c : cases) {
        scratchfolder tmp;
        const std::string deck = tmp.file("deck.cir", c.deck);
        const outcome o = runconverter({deck}, "/dev/null", tmp.path + "/out", tmp, limit);
        expectoneline(o, c.message);
        EXPECT_EQ(o.err.find("quelorn-spice: " + deck + ":" + std::to_string(c.line) + ": "), 0u)
            << c.name << ": " << o.err.substr(0, 300);
    }
}

// A deck handed over in memory reads as the same bytes read from its file:
// UTF-16, comments, continuation lines, a control block, includes and a
// library section found in the folder given, the lines after .end left out.
TEST(hostile, a_deck_in_memory_reads_as_its_file) {
    scratchfolder tmp;
    ASSERT_EQ(mkdir((tmp.path + "/lib").c_str(), 0700), 0);
    tmp.file("lib/load.inc", "* a load\nRL out 0 1k\n");
    tmp.file("lib/parts.lib", ".lib other\nRx a b 1\n.endl\n.lib rc\nC9 out 0\n+ 1n\n.endl\n");
    std::string text = "Title line\r\nV1 in 0 AC 1 ; drive\nR1 in\n* between\n+ out 1k\n.include lib/load.inc\n"
                       ".lib 'lib/parts.lib' rc\n.control\nprint v(out)\n.endc\n.print ac v(out)\n.end\nR9 x y 1\n";
    std::string bytes = "\xff\xfe";
    for (char c : text) bytes += std::string{c, '\0'};
    const std::string file = tmp.file("deck.cir", bytes);
    std::string filetitle, memorytitle;
    std::vector<std::string> notes;
    const std::vector<spice::card> fromfile = spice::readlines(file, filetitle, notes);
    const std::vector<spice::card> frommemory =
        spice::readtextlines("deck.cir", bytes, tmp.path, memorytitle, notes, spice::includes::inside);
    EXPECT_EQ(memorytitle, "Title line");
    EXPECT_EQ(filetitle, memorytitle);
    ASSERT_EQ(fromfile.size(), 6u);
    ASSERT_EQ(frommemory.size(), fromfile.size());
    for (std::size_t k = 0; k < fromfile.size(); ++k) {
        EXPECT_EQ(frommemory[k].text, fromfile[k].text);
        EXPECT_EQ(frommemory[k].words, fromfile[k].words);
        EXPECT_EQ(frommemory[k].control, fromfile[k].control);
        EXPECT_EQ(frommemory[k].from.line, fromfile[k].from.line);
        EXPECT_EQ(frommemory[k].from.file, fromfile[k].from.file == file ? "deck.cir" : fromfile[k].from.file);
    }
    EXPECT_EQ(frommemory[1].text, "R1 in out 1k");
    EXPECT_EQ(frommemory[3].text, "C9 out 0 1n");
    EXPECT_TRUE(frommemory[4].control);
    EXPECT_TRUE(notes.empty());
}

std::string refusalof(const std::string& deck, const std::string& folder, spice::includes reach) {
    std::string title;
    std::vector<std::string> notes;
    try {
        spice::readtextlines("deck.cir", deck, folder, title, notes, reach);
    } catch (const spice::refusal& e) {
        return e.what();
    }
    return "";
}

// A deck from elsewhere may include the plain files of its folder only:
// nothing above it, no device, no pipe that would never end, and none at all
// where none is let in; the bounds of reading hold for its bytes.
TEST(hostile, a_deck_from_elsewhere_includes_the_plain_files_of_its_folder_only) {
    scratchfolder tmp;
    const std::string folder = tmp.path + "/deck";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/lib").c_str(), 0700), 0);
    tmp.file("outside.inc", "R8 out 0 1\n");
    tmp.file("deck/lib/load.inc", "RL out 0 1k\n");
    ASSERT_EQ(symlink("/dev/zero", (folder + "/zero.inc").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "/pipe.inc").c_str(), 0600), 0);
    const std::string head = "t\nV1 in 0 AC 1\n";
    EXPECT_EQ(refusalof(head + ".include lib/load.inc\n.include lib//./load.inc\n", folder, spice::includes::inside), "");
    const struct {
        std::string deck;
        spice::includes reach;
        std::string message;
    } cases[] = {
        {".include ../outside.inc\n", spice::includes::inside,
         "deck.cir:3: .include: ../outside.inc is outside the deck's folder"},
        {".include lib/../../outside.inc\n", spice::includes::inside, "lib/../../outside.inc is outside the deck's folder"},
        {".include " + tmp.path + "/outside.inc\n", spice::includes::inside, "outside.inc is outside the deck's folder"},
        {".lib \"..\" x\n", spice::includes::inside, ".lib: .. is outside the deck's folder"},
        {".include zero.inc\n", spice::includes::inside, "zero.inc is no plain file"},
        {".include pipe.inc\n", spice::includes::inside, "pipe.inc is no plain file"},
        {".include lib\n", spice::includes::inside, "lib is no plain file"},
        {".include lib/load.inc\n", spice::includes::none, "deck.cir:3: .include lib/load.inc: this deck may include no file"},
        {std::string(".include lib/load.inc\0.x\n", 25), spice::includes::anywhere, "the file name lib/load.inc\\x00.x holds a NUL byte"},
        {"R1 in 0 1 " + std::string(1100000, 'x') + "\n", spice::includes::inside, "deck.cir:3: the line is longer than 1 MB"},
    };
    for (const auto& c : cases) {
        const std::string message = refusalof(head + c.deck, folder, c.reach);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.message << ": " << message.substr(0, 300);
    }
}

}  // namespace
