// quelorn-spice on hostile input and a hostile environment: a port shorted by
// a source, standard output that cannot be written, too little memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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
    // 2^24 resistors from a binary tree of 24 levels of subcircuits.
    std::string tree = "t\n.subckt s0 a b\nR1 a b 1\n.ends\n";
    for (int k = 1; k <= 24; ++k)
        tree += ".subckt s" + std::to_string(k) + " a b\nX1 a m s" + std::to_string(k - 1) + "\nX2 m b s" +
                std::to_string(k - 1) + "\n.ends\n";
    tree += "V1 in 0 AC 1\nX1 in out s24\nR9 out 0 1\n.print ac v(out)\n";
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

}  // namespace
