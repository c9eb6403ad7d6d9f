// The help text: its frame, the generated summary and limits, and the pieces
// whose exact bytes matter (drawings, samples meant to be pasted back in).
#include "input/printhelp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/streams.h"

namespace {

// Runs printhelp() and checks the text it writes through the global outstream. Each test gets its
// own copy from helpoutput(), which points outstream at a memory stream for the one call and puts
// the old stream back before closing that stream, so the global never refers to a closed one. The
// close has to come before the string is built, because open_memstream guarantees buffer and size
// only after a flush or close; the buffer is malloc memory that the caller frees. The tests then
// look for exact bytes, so a changed blank or line end in a checked passage fails them.
std::string helpoutput() {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* mem = open_memstream(&buffer, &size);
    FILE* saved = outstream;
    outstream = mem;
    printhelp();
    outstream = saved;
    std::fclose(mem);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// The size test comes first because the subtraction is unsigned: with a text of 3 and a tail of 5
// characters it would wrap to a huge position and compare would throw.
bool endswith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(PrintHelp, StartsWithUsageAndEndsWithLastSample) {
    const std::string out = helpoutput();
    // With a start position of 0, rfind can match at the very beginning or not at all, so this is
    // a prefix test.
    EXPECT_EQ(out.rfind("\n\nhelp:\nusage:\nquelorn <inputfile >outputfile\n\n", 0), 0u);
    EXPECT_TRUE(endswith(out,
                         "\nf 1 2 3 4\n"
                         "p z11\n"
                         "c1 1 3 {v 78.56}\n"
                         "c2 3 4 {v 11.42}\n"
                         "c3 4 2 {v 1.111}\n"
                         "r1 3 4 {v 0.0268}\n"
                         "r2 4 2 {v 0.03446}\n"
                         "end\n"));
}

TEST(PrintHelp, LimitsStandBeforeTheParameterSummary) {
    const std::string out = helpoutput();
    // One unbroken string pins the order and the adjacency as well as the wording: a line added
    // between the limits and the summary fails here, as does a change to one of the four numbers.
    EXPECT_NE(out.find(" currently configured resource limits exclusive of requirements\n"
                       "for s and F parameters:\n"
                       "branch name list 90\n"
                       "node list 35\n"
                       "passive edges 60\n"
                       "active edges 30\n"
                       "\n"
                       "\nparameter summary:\n"
                       "these parameters are directly computed:\n"),
              std::string::npos);
}

TEST(PrintHelp, SummaryListsEveryRowButScatteringOnes) {
    // Worked out by hand from the parameter table, one line per row in row order.
    const std::string block =
        "s11, s12, s21, s22, F11, F12, F21, F22.\n"
        " g11 = i1/v1 for i2 = 0; topological formula:  V/Wijij\n"
        " g12 = i1/i2 for v1 = 0; topological formula: -Wklij/Wijij\n"
        " g21 = v2/v1 for i2 = 0; topological formula:  Wijkl/Wijij\n"
        " g22 = v2/i2 for v1 = 0; topological formula:  Uijkl/Wijij\n"
        " h11 = v1/i1 for v2 = 0; topological formula:  Uijkl/Wklkl\n"
        " h12 = v1/v2 for i1 = 0; topological formula:  Wklij/Wklkl\n"
        " h21 = i2/i1 for v2 = 0; topological formula: -Wijkl/Wklkl\n"
        " h22 = i2/v2 for i1 = 0; topological formula:  V/Wklkl\n"
        " y11 = i1/v1 for v2 = 0; topological formula:  Wklkl/Uijkl\n"
        " y12 = i1/v2 for v1 = 0; topological formula: -Wklij/Uijkl\n"
        " y21 = i2/v1 for v2 = 0; topological formula: -Wijkl/Uijkl\n"
        " y22 = i2/v2 for v1 = 0; topological formula:  Wijij/Uijkl\n"
        " z11 = v1/i1 for i2 = 0; topological formula:  Wijij/V\n"
        " z12 = v1/i2 for i1 = 0; topological formula:  Wklij/V\n"
        " z21 = v2/i1 for i2 = 0; topological formula:  Wijkl/V\n"
        " z22 = v2/i2 for i1 = 0; topological formula:  Wklkl/V\n"
        " A21 = v1/v2 for i2 = 0; topological formula:  Wijij/Wijkl\n"
        " B21 = v1/-i2 for v2 = 0; topological formula:  Uijkl/Wijkl\n"
        " C21 = i1/v2 for i2 = 0; topological formula:  V/Wijkl\n"
        " D21 = i1/-i2 for v2 = 0; topological formula:  Wklkl/Wijkl\n"
        " a12 = v2/v1 for i1 = 0; topological formula:  Wklkl/Wklij\n"
        " b12 = v2/-i1 for v1 = 0; topological formula:  Uijkl/Wklij\n"
        " c12 = i2/v1 for i1 = 0; topological formula:  V/Wklij\n"
        " d12 = i2/-i1 for v1 = 0; topological formula:  Wijij/Wklij\n";
    const std::string out = helpoutput();
    const std::size_t at = out.find(block);
    // Fatal on failure, since the checks below use at as a position, and npos plus the block size
    // would wrap round to a small offset.
    ASSERT_NE(at, std::string::npos);
    // Nothing of the same form elsewhere: no s or F line before, after or apart.
    EXPECT_GT(out.find("topological formula:"), at);
    EXPECT_EQ(out.find("topological formula:", at + block.size()), std::string::npos);
    // The heading of the block does name these parameters, but with a comma after them; the " ="
    // makes the search match only a formula row.
    for (const char* sf : {" s11 =", " s22 =", " F11 =", " F22 ="})
        EXPECT_EQ(out.find(sf), std::string::npos) << sf;
}

TEST(PrintHelp, ExactPiecesSurviveVerbatim) {
    // Commas alone separate the pieces; adjacent literals join, so a dropped comma would merge two
    // pieces into one that has to appear unbroken. Each doubled backslash stands for a single byte
    // of output.
    const char* const pieces[] = {
        // the drawing keeps its backslashes single and its trailing blanks
        "\ncontrolled source orientation:\n"
        "      _             _             _             _       \n"
        "     / \\           / \\           / \\           / \\      \n"
        "(+)_/+ -\\_(-);(+)_/+ -\\_(-);(+)_/-->\\_(-);(+)_/-->\\_(-);\n"
        "    \\rm /         \\ u /         \\gm /         \\ b /     \n"
        "     \\_/           \\_/           \\_/           \\_/      \n"
        "examples--\n",
        "\nmandatory port designator-- \n"
        "f (lower case or upper case),\n"
        "whitespace, +port1 node#, whitespace, -port1 node#, whitespace, +port2 node#, "
        "whitespace, -port2 node#\n"
        "f <+p1#> <-p1#> <+p2#> <-p2#>\n"
        "for ports expressed as f <i> <j> <k> <l>\n",
        "z denotes open  circuit impedance  parameters,\n",
        "examples--\np g21\nP y11\np Y12\n",
        "\nt # before end line shows intermediate results: 1-input data dump,2-raw tree listing,\n"
        "8-matched trees and permutation listing,16-mixed unit trees,32-admittance trees,"
        "64-resource usage\n"
        "example--\nt 65\n",
        "circuitry.}\n\n{circuit 1.\nVo/Vi = k/(s^2 + d*s +1)\nlowpass}\n"
        "r1 1 4\nr2 4 5\nc1 2 4\nc2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n\n{circuit 3.\n",
        "biquad}\n{note twin tee has fixed proportions\n"
        "produced by repeated symbolic values.\n"
        "the result here has a common uncancelled factor in the numerator\n"
        "and the denominator}\nr1 1 4\nr1 4 5\nr1 6 2\nr1 6 2\nc1 1 6\nc1 6 5\nc1 4 2\nc1 4 2\n"
        "U 2 3 5 3\nf 1 3 2 3\np g21\nend\n\n"
        "\n{examples to show parameter equivalences:}\n",
        "o 5 7 2 6\nf 1 7 2 7\np z11 p  z12 p z21 p z22\np y11\np y12\np y21\np y22\nend\n"
        "\nc1 1 7\n",
        "p z11\np  z22\nend\n\n{compare to native gyrator}\n",
    };
    const std::string out = helpoutput();
    // Every search starts from the top, so the order of the pieces is not tested, and a missing
    // one is reported without stopping the rest.
    for (const char* piece : pieces) EXPECT_NE(out.find(piece), std::string::npos) << piece;
}

TEST(PrintHelp, SampleNetlistsKeepTheirCommentsClosed) {
    // The samples are meant to be pasted back in as input, so every brace comment
    // must close before the next statement and none may close twice.
    const std::string out = helpoutput();
    const std::size_t start = out.find("sample netlists--");
    // Without this stop a missing heading would leave start at npos, the loop would not run and
    // the test would pass having examined nothing.
    ASSERT_NE(start, std::string::npos);
    int depth = 0;
    bool closedtwice = false;
    // Index at which the current line begins.
    std::size_t line = 0;
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == '{') ++depth;
        // The flag is needed because depth can recover: "}{" goes to -1 and back to 0, which the
        // final depth check alone would accept. The decrement happens only on a closing brace.
        if (out[i] == '}' && --depth < 0) closedtwice = true;
        if (out[i] == '\n') line = i + 1;
        // Matches a line that is exactly "end". A newline at index 10 sets line to 11, and the
        // comparison is made on the next pass, when i is 11; by then depth counts every brace
        // before that line.
        if (i == line && out.compare(i, 4, "end\n") == 0) {
            EXPECT_EQ(depth, 0) << out.substr(line, 40);
        }
    }
    EXPECT_FALSE(closedtwice);
    // Covers the text after the last "end" line, where a comment left open would meet no further
    // check in the loop.
    EXPECT_EQ(depth, 0);
}

}  // namespace
