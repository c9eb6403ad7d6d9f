// Faults of the input and of the machine: text quelorn never prints refused
// naming its line, unbounded sizes refused, and a failed write or a lack of
// memory leave one line on standard error and nothing on standard output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "numerics/sweep.h"
#include "process.h"

namespace {

// The printed z11 of one resistor, with its term line and column line as given.
std::string oneterm(const std::string& termline, const std::string& columnline = " + s^0  (") {
    return "{program file name quelorn}\n\ninput data:\nr1 1 0 f 1 0 1 0 p z11 end\n\n Function:\n"
           " z( 1, 0; 1, 0) = v( 1, 0)/i( 1, 0) for i( 1, 0)=0\n\n Numerator:\n\n" +
           columnline + "\n" + termline + "\n\n        )\n\n Denominator:\n\n + s^0  (\n         1\n\n        )\n\n"
           " End:\n\n\ninput data:\n\n{elapsed time: 0/1000 sec.}\n";
}

bool oneline(const std::string& err) { return !err.empty() && err.find('\n') == err.size() - 1; }

TEST(ExportFaults, TermsQuelornNeverPrintsAreRefusedNamingTheLine) {
    ASSERT_EQ(quelornexport({}, oneterm("         1 r1   ")).status, 0);
    for (const char* ok : {"-2.5e-07", "inf", "-inf", "nan", "1e+30", "123457"}) {
        SCOPED_TRACE(ok);
        EXPECT_EQ(quelornexport({"--format", "json"}, oneterm(std::string("         ") + ok + " r1   ")).status, 0);
    }
    struct item {
        const char* line;
        const char* says;
    };
    const std::vector<item> table = {
        {"         0x10 r1   ", "'0x10'"},          {"         INF r1   ", "'INF'"},
        {"         infinity r1   ", "'infinity'"},  {"         1e999 r1   ", "'1e999'"},
        {"         .5 r1   ", "'.5'"},              {"         +3 r1   ", "'+3'"},
        {"         1.0 r1   ", "'1.0'"},            {"         1 r1^0 ", "'r1^0' has the exponent 0"},
        {"         1 r1^70000", "'r1^70000' has the exponent 70000"},
    };
    for (const item& c : table) {
        SCOPED_TRACE(c.line);
        for (const char* format : {"text", "json", "sympy"}) {
            outcome o = quelornexport({"--format", format}, oneterm(c.line));
            EXPECT_EQ(o.status, 1);
            EXPECT_TRUE(o.out.empty());
            EXPECT_TRUE(oneline(o.err)) << o.err;
            EXPECT_NE(o.err.find("line 12: "), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        }
    }
}

TEST(ExportFaults, UnboundedSizesAreRefused) {
    // Terms hold symbols by 15-bit ids: a run of more names than that is refused.
    std::string many;
    for (int k = 0; k <= 32768; ++k) many += "         1 n" + std::to_string(k) + "   \n";
    many.pop_back();
    outcome names = quelornexport({}, oneterm(many));
    EXPECT_EQ(names.status, 1);
    EXPECT_NE(names.err.find("more than 32768 different symbol names"), std::string::npos) << names.err;
    EXPECT_NE(names.err.find("line 32780: "), std::string::npos) << names.err;

    // The banner is checked before the rest is read: an endless input is refused at once.
    outcome o = quelornexport({"/dev/zero"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("not quelorn output"), std::string::npos) << o.err;

    qexport::sweeprange band;
    std::string error;
    EXPECT_TRUE(qexport::parsesweep("1:1meg:166666", band, error)) << error;  // 999,997 points
    EXPECT_FALSE(qexport::parsesweep("1:1meg:166667", band, error));
    EXPECT_NE(error.find("more than 1000000 frequencies"), std::string::npos) << error;
    EXPECT_FALSE(qexport::parsesweep("1e-300:1e300:999999", band, error));
    EXPECT_TRUE(qexport::parsesweep("4.9e-324:1.7e308:1", band, error)) << error;  // 633 decades

    // Roots and the approximation grow with the power of s: above quelorn's
    // largest possible power they are refused, up to it they run.
    const std::string reachable = oneterm("         1 r1   ", " + s^109 ("), beyond = oneterm("         1 r1   ", " + s^110 (");
    o = quelornexport({"--poles", "--set", "r1=1"}, reachable);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(",zero,"), std::string::npos);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--poles", "--set", "r1=1"}, {"--approx", "0.1", "--sweep", "1:10", "--set", "r1=1"},
          {"--pz", "never.svg", "--set", "r1=1"}}) {
        SCOPED_TRACE(args[0]);
        o = quelornexport(args, beyond);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.out.empty());
        EXPECT_TRUE(oneline(o.err)) << o.err;
        EXPECT_NE(o.err.find("s^110 is above s^109"), std::string::npos) << o.err;
    }
    EXPECT_EQ(access("never.svg", F_OK), -1);
    EXPECT_EQ(quelornexport({"--format", "text"}, beyond).status, 0);  // formulas carry any power
}

// A result larger than the export's memory buffer, so that it goes through
// the temporary file too.
const std::string& largeoutput() {
    static const std::string text = [] {
        std::string ladder;
        for (int k = 1; k <= 11; ++k)
            ladder += "r" + std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(k + 1) + "\nc" +
                      std::to_string(k) + " " + std::to_string(k + 1) + " 0\n";
        return quelorn(ladder + "f 1 0 12 0\np g21\nend\n");
    }();
    return text;
}

TEST(ExportFaults, WriteErrorsOnStandardOutputAreOneLineAndExitOne) {
    for (const char* format : {"text", "json"}) {
        SCOPED_TRACE(format);
        childlimits full;
        full.stdoutpath = "/dev/full";
        outcome o = runprogram(QUELORN_EXPORT_BINARY, {"--format", format}, largeoutput(), full);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(oneline(o.err)) << o.err;
        EXPECT_NE(o.err.find("cannot write standard output"), std::string::npos) << o.err;
        o = runprogram(QUELORN_EXPORT_BINARY, {"--format", format}, oneterm("         1 r1   "), full);
        EXPECT_EQ(o.status, 1);  // a small output fails only at the final write
        EXPECT_TRUE(oneline(o.err)) << o.err;

        // Under a file-size limit nothing is cut short: the file stays empty.
        char name[] = "/tmp/quelorn_export_fsizeXXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        childlimits limited;
        limited.stdoutpath = name;
        limited.filebytes = 65536;
        o = runprogram(QUELORN_EXPORT_BINARY, {"--format", format}, largeoutput(), limited);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(oneline(o.err)) << o.err;
        EXPECT_EQ(readtextfile(name), "");
        std::remove(name);
    }
}

// Standard output goes straight into a file written at its end, and through
// memory and a temporary file into anything else: both carry the same
// output, and a failure takes back what went into the file, keeping what it
// held before.
TEST(ExportFaults, OutputIntoAFileOrAPipeIsWholeOrNothing) {
    for (const char* format : {"text", "json"}) {
        SCOPED_TRACE(format);
        const outcome file = quelornexport({"--format", format}, largeoutput());
        ASSERT_EQ(file.status, 0);
        ASSERT_GT(file.out.size(), std::size_t(1) << 20);  // past the memory buffer
        childlimits piped;
        piped.stdoutpipe = true;
        const outcome pipe = runprogram(QUELORN_EXPORT_BINARY, {"--format", format}, largeoutput(), piped);
        EXPECT_EQ(pipe.status, 0);
        EXPECT_TRUE(pipe.out == file.out);

        char name[] = "/tmp/quelorn_export_appendXXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "before\n", 7), 7);
        close(fd);
        childlimits appended;
        appended.stdoutpath = name;
        appended.appendstdout = true;
        outcome o = runprogram(QUELORN_EXPORT_BINARY, {"--format", format}, oneterm("         1 r1   "), appended);
        EXPECT_EQ(o.status, 0);
        const std::string small = readtextfile(name);
        EXPECT_EQ(small.compare(0, 7, "before\n"), 0);
        appended.filebytes = small.size() + 65536;
        o = runprogram(QUELORN_EXPORT_BINARY, {"--format", format}, largeoutput(), appended);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(oneline(o.err)) << o.err;
        EXPECT_TRUE(readtextfile(name) == small);
        std::remove(name);
    }
}

// Under shrinking address spaces every mode either gives the whole result or
// refuses with one line and leaves standard output empty.
TEST(ExportFaults, OutOfMemoryIsOneLineAndNothingOnStandardOutput) {
#ifdef QUELORN_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#endif
    const std::string values = [] {
        std::string v = "r1=1k";
        for (int k = 2; k <= 11; ++k) v += ",r" + std::to_string(k) + "=1k";
        for (int k = 1; k <= 11; ++k) v += ",c" + std::to_string(k) + "=1n";
        return v;
    }();
    const std::vector<std::vector<std::string>> modes = {
        {"--format", "text"}, {"--format", "json"}, {"--format", "sympy"}, {"--set", "r1=2k"},
        {"--sweep", "10:1meg:50", "--set", values}, {"--approx", "0.01", "--sweep", "10:1meg:50", "--set", values},
        {"--poles", "--set", values}};
    int refused = 0;
    for (const std::vector<std::string>& args : modes) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const outcome whole = quelornexport(args, largeoutput());
        ASSERT_EQ(whole.status, 0) << whole.err;
        for (unsigned long megabytes : {8ul, 24ul, 48ul}) {
            childlimits limits;
            limits.addressbytes = megabytes << 20;
            const outcome o = runprogram(QUELORN_EXPORT_BINARY, args, largeoutput(), limits);
            if (o.status == 0) {
                EXPECT_EQ(o.out, whole.out);
                continue;
            }
            ++refused;
            EXPECT_EQ(o.status, 1) << megabytes << " MB";
            EXPECT_TRUE(o.out.empty()) << megabytes << " MB";
            EXPECT_EQ(o.err.compare(0, 36, "quelorn-export: out of memory while "), 0) << o.err;
            EXPECT_TRUE(oneline(o.err)) << o.err;
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
