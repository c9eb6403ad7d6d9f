// What the echo of a run says besides its functions. A run that quelorn
// stopped, or whose functions it skipped for memory, is no complete output:
// quelorn's message on standard error, status 1 when no function is left to
// write; the messages after which quelorn went on, noted. The values of the
// mapping comments, under --deck-values.
#include <gtest/gtest.h>

#include "process.h"
#include "reading/mapping.h"

namespace {

std::string repeated(const std::string& line, int count, int first = 1) {
    std::string text;
    for (int k = first; k < first + count; ++k) {
        std::string l = line;
        for (std::size_t at; (at = l.find('#')) != std::string::npos;) l.replace(at, 1, std::to_string(k));
        text += l;
    }
    return text;
}

// Every way the parser ends a run early, each with the one line it leaves.
TEST(ExportStopped, QuelornsMessageIsTheRefusalWhenNoFunctionIsLeft) {
    struct stop {
        const char* label;
        std::string netlist;
        std::string message;  // after "quelorn-export: netlist 1: quelorn stopped at: "
    };
    const std::vector<stop> table = {
        {"unknown word", "r1 1 2\nq 1 2\nf 1 0 2 0\nend\n", "unrecognized element prefix-- 'q'"},
        {"unknown word cut to 12", "r1 1 0\nqrstuvwxyzabcdef 1 0\n", "unrecognized element prefix-- 'qrstuvwxyzab'"},
        // The 128th character of a word stays pending and is never echoed.
        {"unknown word of 130 characters", std::string(130, 'x') + "\n", "unrecognized element prefix-- 'xxxxxxxxxxxx'"},
        {"unknown word outside ASCII", "r1 1 0\n\x01q\xe9 1 0\n", "unrecognized element prefix-- '\\x01q\\xe9'"},
        {"second port statement", "r1 1 0\nf 1 0 1 0\nF 1 0 1 0\nend\n", "error-- more than one port indicator is used"},
        {"no port statement", "r1 1 0\nend\n",
         "please provide a port node indication: the netlist ended without an f statement"},
        {"help", "r1 1 0\nhelp\n", "the word help, which asks for the help text"},
        {"input ends in a statement", "r1 1 0\nf 1 0 1 0\nr2 1", "the end of its input, inside the statement r2"},
        {"input ends before end", "r1 1 0\nf 1 0 1 0\np z11\n", "the end of its input, before the end statement"},
        {"one-port elements", repeated("r# 1 2\n", 60) + "f 1 0 2 0\nend\n",
         "number of one-port elements(= 60) exceeds limit of 59"},
        {"two-port elements", repeated("gm# 1 2 3 4\n", 30) + "f 1 0 2 0\nend\n",
         "number of two-port elements(= 30) exceeds limit of 29"},
        // The end statement's own node is one too many: the message is glued to "end".
        {"nodes at the end statement", repeated("r# # 0\n", 33) + "f 1 0 2 0\nend\n",
         "number of nodes(= 35) exceeds limit of 34"},
    };
    for (const stop& s : table) {
        SCOPED_TRACE(s.label);
        const std::string output = quelorn(s.netlist);
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{}, {"--format", "json"}, {"--sweep", "1:10"}, {"--poles"}}) {
            const outcome o = quelornexport(args, output);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, "quelorn-export: netlist 1: quelorn stopped at: " + s.message + "\n") << output;
        }
    }
}

// Netlists before the stop keep their output; the stop is said beside it.
TEST(ExportStopped, FunctionsBeforeTheStopAreWrittenAndTheStopIsSaid) {
    const std::string output = quelorn("r1 1 0 c1 1 0 f 1 0 1 0 p z11 end\nr2 1 0 f 1 0 1 0 f 1 0 1 0 end\n");
    const std::string said = "quelorn-export: netlist 2: quelorn stopped at: error-- more than one port indicator is used\n";
    outcome o = quelornexport({}, output);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("z11 = (r1) / (1 + r1*c1*s)"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, said);
    o = quelornexport({"--sweep", "1:10", "--set", "r1=1k,c1=1u"}, output);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("1,z11,1,"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, said);
    // A refusal of the mode is its one line, not the note besides.
    o = quelornexport({"--sweep", "1:10"}, output);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quelorn-export: --sweep: no value given (--set) for r1 c1\n");
}

// The echo is read as the parser read its input: a comment that holds a
// message, a word that begins like one, or a run that ends at the end of its
// input says nothing.
TEST(ExportStopped, TextLikeAMessageInTheEchoIsNone) {
    for (const char* netlist :
         {"{unrecognized element prefix-- 'q': must be r}\nr1 1 0 f 1 0 1 0 p z11 end\n",
          "r1 1 0 f 1 0 1 0 p z11 end\n{error-- more than one port indicator is used}\n",
          "rnumber 1 0 f 1 0 1 0 p z11 end\n", "r1 1 0 f 1 0 1 0 p z11 end\n\n{ the end }\n"}) {
        const outcome o = quelornexport({}, quelorn(netlist));
        EXPECT_EQ(o.status, 0) << netlist;
        EXPECT_EQ(o.err, "") << netlist;
        EXPECT_NE(o.out.find("z11 = "), std::string::npos) << netlist;
    }
}

// Messages after which quelorn went on change what it analysed: noted, the
// output as it was.
TEST(ExportStopped, MessagesQuelornWentOnAfterAreNoted) {
    struct note {
        const char* netlist;
        std::string said;  // after "quelorn-export: netlist 1: quelorn: "
        bool written;      // a function is left
    };
    const std::vector<note> table = {
        {"r1 1 0 f 1 0 1 0 p z11 p q99 end\n", "q99 does not match the list of parameter names, see help info.", true},
        {"r1 1 0 f 1 0 1 0 p q99 end\n", "q99 does not match the list of parameter names, see help info.", false},
        {"r1 1 0 r2 1000 0 f 1 0 1 0 p z11 end\n", "node label 1000 must be less than 1000", true},
        {"r1234567890abc 1 0 f 1 0 1 0 p z11 end\n",
         "following branch name was truncated to 12 characters: r1234567890a", true},
    };
    for (const note& n : table) {
        const outcome o = quelornexport({}, quelorn(n.netlist));
        EXPECT_EQ(o.status, 0) << n.netlist;
        EXPECT_EQ(o.err, "quelorn-export: netlist 1: quelorn: " + n.said + "\n");
        EXPECT_EQ(o.out.find("z11 = ") != std::string::npos, n.written) << o.out;
    }
}

// quelorn's three ways of running out of memory in a function, each made
// from a real run: the tree sum (no header at all), the copy (a header
// alone), the unit correction (a header and an empty frame). None is written
// as a function.
TEST(ExportStopped, FunctionsSkippedForMemoryAreNamedOnStandardError) {
    const std::string full = quelorn("r1 1 2 c1 2 0 f 1 0 2 0 p z21 end\n");
    const std::size_t header = full.find(" Function:"), frame = full.find("\n Numerator:"),
                      end = full.find(" End:\n") + 6;
    ASSERT_NE(header, std::string::npos);
    const std::string treesum = full.substr(0, header) +
                                "insufficient memory for combining admittance terms\n"
                                "insufficient memory to buffer common trees; remainder of function evaluation skipped\n" +
                                full.substr(end);
    const std::string copy = full.substr(0, frame) + "\ncan't allocate space for poly\n" + full.substr(end);
    const std::string fixup = full.substr(0, frame) +
                              "\ninsufficient memory to complete processing\n\n Numerator:\n\n Denominator:\n\n End:\n" +
                              full.substr(end);
    for (const std::string& text : {treesum, copy, fixup}) {
        SCOPED_TRACE(text);
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{}, {"--format", "json"}, {"--sweep", "1:10"}}) {
            const outcome o = quelornexport(args, text);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, "quelorn-export: netlist 1: quelorn ran out of memory and skipped z21\n");
        }
    }
}

// A 4 x 4 grid of distinct resistors and capacitors (100352 terms of V) and a
// nullor: under a 64 MiB address space quelorn cannot finish z11, and y11 needs
// no V.
std::string gridnetlist(const char* selection) {
    std::string text;
    int k = 0;
    auto node = [](int i, int j) { return std::to_string(i * 4 + j + 1); };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            if (j < 3) text += (++k % 2 ? "c" : "r") + node(i, j) + "_" + node(i, j + 1) + " " + node(i, j) + " " + node(i, j + 1) + "\n";
            if (i < 3) text += (++k % 2 ? "c" : "r") + node(i, j) + "_" + node(i + 1, j) + " " + node(i, j) + " " + node(i + 1, j) + "\n";
        }
    return text + "rp 1 17\no 1 17 1 17\nf 1 17 1 17\n" + selection + "end\n";
}

TEST(ExportStopped, ARealOutOfMemoryRunIsNoCompleteOutput) {
#ifdef QUELORN_SANITIZED
    GTEST_SKIP() << "the sanitizers need an unlimited address space";
#endif
    childlimits limits;
    limits.addressbytes = 64ul << 20;
    const outcome alone = runprogram(QUELORN_BINARY, {}, gridnetlist("p z11\n"), limits);
    ASSERT_EQ(alone.status, 0);
    outcome o = quelornexport({}, alone.out);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "quelorn-export: netlist 1: quelorn ran out of memory and skipped z11\n");

    const outcome both = runprogram(QUELORN_BINARY, {}, gridnetlist("p y11\np z11\n"), limits);
    ASSERT_EQ(both.status, 0);
    o = quelornexport({}, both.out);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("y11 = "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("# z11 is missing: out of memory"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "quelorn-export: netlist 1: quelorn ran out of memory and skipped z11\n");
    // -f keeps only the skipped one: nothing is left.
    o = quelornexport({"-f", "z11"}, both.out);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quelorn-export: netlist 1: quelorn ran out of memory and skipped z11\n");
}

// The mapping comments as the Python package reads them (its tests run the
// same lines through both).
TEST(ExportDeckValues, MappingCommentsGiveTheirNumbersAndNothingElse) {
    struct line {
        std::string text;
        std::map<std::string, double> values;
    };
    const std::vector<line> table = {
        {"{R1 -> r1 = 1000}", {{"r1", 1000.0}}},
        {"{M1 gm -> gm_m1 = 0.00030389553984431887}", {{"gm_m1", 0.00030389553984431887}}},
        {"{R2 -> r2 = 3000 from (rtot)}", {{"r2", 3000.0}}},
        {"{K1 -> m1 = 0.0018000000000000002 from coupling 0.9}", {{"m1", 0.0018000000000000002}}},
        {"{R3 -> r3, 5.5e-3 from x}", {{"r3", 5.5e-3}}},
        {"{R4 -> r4 = 7}  \t\r", {{"r4", 7.0}}},
        {"{a -> b -> r5 = 2}", {{"r5", 2.0}}},  // the shortest SPICE side that leaves a target
        {"{E1 -> o1}", {}},
        {"{V1 -> port 1, removed}", {}},
        {"{VDD -> short}", {}},
        {"{node r6 = 3}", {}},
        {"{converted from a.cir by quelorn-spice: R7 -> r7 = 1}", {}},
        {"{R8 -> r8 = inf}", {}},
        {"{R8 -> r8 = nan}", {}},
        {"{R8 -> r8 = 0x10}", {}},
        {"{R8 -> r8 = 1_000}", {}},
        {"{R8 -> r8 = 1e999}", {}},
        {"{R8 -> r8 = 5} r1 1 0", {}},
        {" {R8 -> r8 = 5}", {}},
        {"{R8 -> r8 = 5 {x}}", {}},
        {"{R8 -> r8 =5}", {}},
        {"{R1 -> r1 = 1}\n{X -> r1 = 2}", {{"r1", 2.0}}},  // the later one stands
        {"{R1 -> r1 = 1}\n{X -> r1}", {}},
        // A source that became a short or an open names no element; an E source may be the nullor o-pen.
        {"{R1 -> r1 = 1}\n{VX -> r1 = 4}\n{VY -> short = 5}\n{Epen -> open = 6}", {{"r1", 4.0}, {"open", 6.0}}},
    };
    for (const line& l : table) {
        const qexport::valuemap got = qexport::mappingvalues(l.text);
        EXPECT_EQ(got, (qexport::valuemap(l.values.begin(), l.values.end()))) << l.text;
    }
}

// Each netlist takes the values of its own comments: c1 has none in the
// second. --set stands over them, in every netlist.
TEST(ExportDeckValues, EachNetlistTakesItsOwnCommentsValues) {
    const std::string output = quelorn(
        "{R1 -> r1 = 1000}\n{C1 -> c1 = 1e-06}\nr1 1 2\nc1 2 0\nf 1 0 2 0\np g21\nend\n"
        "{R1 -> r1 = 2000}\nr1 1 2\nc1 2 0\nf 1 0 2 0\np g21\nend\n");
    struct item {
        std::vector<std::string> args;
        std::string first, second;
    };
    const std::vector<item> table = {
        {{}, "(1) / (1 + 0.001*s)", "(1) / (1 + 2000*c1*s)"},
        {{"--set", "c1=1u"}, "(1) / (1 + 0.001*s)", "(1) / (1 + 0.002*s)"},
        {{"--set", "r1=1"}, "(1) / (1 + 1e-06*s)", "(1) / (1 + c1*s)"},
    };
    for (const item& i : table) {
        std::vector<std::string> args = {"--deck-values"};
        args.insert(args.end(), i.args.begin(), i.args.end());
        const outcome o = quelornexport(args, output);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("g21_1 = " + i.first + "\n"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("g21_2 = " + i.second + "\n"), std::string::npos) << o.out;
    }
    // The numbers: netlist 2 still lacks c1, and without --deck-values the
    // refusal points to it.
    outcome o = quelornexport({"--deck-values", "--sweep", "1:10"}, output);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quelorn-export: --sweep: no value given (--set) for c1\n");
    o = quelornexport({"--sweep", "1:10", "--set", "r1=1"}, output);
    EXPECT_EQ(o.err, "quelorn-export: --sweep: no value given (--set) for c1 (the run's mapping comments give values: "
                     "--deck-values takes them)\n");
    o = quelornexport({"--deck-values", "--set", "c1=1u", "--sweep", "159.15494309189535:159.15494309189535"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    // At f = 1000/(2 pi) Hz: 1/(1 + j) in netlist 1, 1/(1 + 2j) in netlist 2.
    EXPECT_NE(o.out.find("\n1,g21,159.15494309189535,0.5"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\n2,g21,159.15494309189535,0.2"), std::string::npos) << o.out;
    // JSON stays the formulas' own: no approximation object.
    o = quelornexport({"--deck-values", "--format", "json"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("approximation"), std::string::npos) << o.out;
    // --approx ranks each netlist's terms by its values and keeps the symbols.
    o = quelornexport({"--deck-values", "--set", "c1=1u", "--sweep", "1:1e6", "--approx", "0.01"}, output);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("g21_1 = (1) / (1 + r1*c1*s)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("only ranked the terms: c1=1e-06, over those of each netlist's mapping comments"),
              std::string::npos) << o.out;
}

}  // namespace
