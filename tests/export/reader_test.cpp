// The reader of quelorn's output: every golden and gallery output against the
// suite's own reader, function names by selected row, the echo's word rules,
// term lines, missing functions, and what is not quelorn output.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include "output_reader.h"
#include "process.h"
#include "reading/reader.h"
#include "writers/writers.h"

namespace {

using namespace qexport;

std::vector<std::string> outputs(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

template <class Symbols>  // a vector of factors, or a held term's span of them
std::vector<std::pair<std::string, int>> named(const Symbols& symbols) {
    std::vector<std::pair<std::string, int>> names;
    for (const auto& [id, exponent] : symbols) names.emplace_back(symbolname(id), exponent);
    return names;
}

void expectsame(const polynomial& got, const output_reader::polynomial& want, const std::string& what) {
    ASSERT_EQ(got.columns.size(), want.columns.size()) << what;
    for (std::size_t c = 0; c < got.columns.size(); ++c) {
        EXPECT_EQ(got.columns[c].power, want.columns[c].power) << what;
        ASSERT_EQ(got.columns[c].terms.size(), want.columns[c].terms.size()) << what;
        for (std::size_t t = 0; t < got.columns[c].terms.size(); ++t) {
            EXPECT_EQ(coefficienttext(got.columns[c].terms[t]), want.columns[c].terms[t].valuetext) << what;
            EXPECT_EQ(named(got.columns[c].terms[t].symbols), want.columns[c].terms[t].symbols) << what;
        }
    }
}

// Every function block of the shipped outputs, read by both readers.
TEST(ExportReader, GoldenAndGalleryOutputsAgreeWithTheSuitesReader) {
    std::vector<std::string> files = outputs(GOLDEN_DIR);
    for (const std::string& f : outputs(EXAMPLES_DIR)) files.push_back(f);
    ASSERT_GT(files.size(), 50u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string text = readtextfile(file);
        run r;
        std::string error;
        ASSERT_TRUE(readrun(text, r, error)) << error;
        std::vector<output_reader::functionblock> blocks;
        if (!output_reader::readblocks(text, blocks, error)) {  // trace bit 512: no frames to read
            for (const netlist& n : r.netlists)
                for (const function& f : n.functions) EXPECT_NE(f.missing, "") << f.name;
            continue;
        }
        std::size_t k = 0;
        for (const netlist& n : r.netlists)
            for (const function& f : n.functions) {
                ASSERT_LT(k, blocks.size());
                const output_reader::functionblock& b = blocks[k++];
                EXPECT_EQ(f.header, b.header.substr(1));
                if (!f.missing.empty()) continue;
                expectsame(f.numerator, b.numerator, f.name + " numerator");
                expectsame(f.denominator, b.denominator, f.name + " denominator");
            }
        EXPECT_EQ(k, blocks.size());
    }
}

std::vector<std::string> names(const netlist& n) {
    std::vector<std::string> list;
    for (const function& f : n.functions) list.push_back(f.name);
    return list;
}

run readnetlists(const std::string& netlists) {
    run r;
    std::string error;
    EXPECT_TRUE(readrun(quelorn(netlists), r, error)) << error;
    return r;
}

// With both ports on one pair the s rows share one header and the F rows
// another: only the selected rows name them. p statements in any order, in
// either table, select rows that print in table order.
TEST(ExportReader, BlocksAreNamedBySelectedRowInTableOrder) {
    run r = readnetlists("r1 1 0\nc1 1 0\nf 1 0 1 0\np F12 p s22 p S11 p f21 p G21 p a12 p A\nend\n");
    ASSERT_EQ(r.netlists.size(), 1u);
    EXPECT_EQ(names(r.netlists[0]), (std::vector<std::string>{"g21", "A", "a", "s11", "s22", "F12", "F21"}));
    EXPECT_EQ(r.netlists[0].norm, normalization::y0);
    for (const function& f : r.netlists[0].functions) EXPECT_TRUE(f.missing.empty()) << f.name;

    r = readnetlists("r1 1 0 f 1 0 2 0 r2 2 0 n 1\nend\n");
    ASSERT_EQ(r.netlists.size(), 1u);
    EXPECT_EQ(r.netlists[0].functions.size(), 32u);
    EXPECT_EQ(r.netlists[0].functions[31].name, "F22");
    EXPECT_EQ(r.netlists[0].norm, normalization::z0);
    EXPECT_EQ(r.netlists[0].ports, (std::array<int, 4>{1, 0, 2, 0}));
}

// The echo is read with the parser's word rules: several statements to a
// line, separators, comments inside words, first letters only, a long word's
// truncation message, a mismatch message, and a p F12 is no port statement.
TEST(ExportReader, EchoIsReadWithTheParsersWordRules) {
    struct item {
        const char* netlist;
        std::vector<std::string> functions;
        std::array<int, 4> ports;
        normalization norm;
    };
    const std::vector<item> table = {
        {"r1 1 0;f,1,0,1,0;p { a comment }z{ inside }11;p g11 end", {"g11", "z11"}, {1, 0, 1, 0}, normalization::y0},
        {"resistor 1 0\nfoo 5 0 5 0 param F12 pee Z11 normal 7 t 0 eof\n", {"z11", "F12"}, {5, 0, 5, 0},
         normalization::unity},
        {"r1 2 0 r2 2 3 {f 9 9 9 9} F 2 0 3 0\nrverylongname123456 3 0 p s21 p q99 p g21 n 1 e\n", {"g21", "s21"},
         {2, 0, 3, 0}, normalization::z0},
        {"r{x}1 1 0 f 1 0 1 0 p g{ }11 n 2 end", {"g11"}, {1, 0, 1, 0}, normalization::unity},
    };
    for (const item& c : table) {
        SCOPED_TRACE(c.netlist);
        run r = readnetlists(c.netlist);
        ASSERT_EQ(r.netlists.size(), 1u);
        EXPECT_EQ(names(r.netlists[0]), c.functions);
        EXPECT_EQ(r.netlists[0].ports, c.ports);
        EXPECT_EQ(r.netlists[0].norm, c.norm);
    }
}

// Several netlists keep their numbers; one that prints nothing (no function
// selected) and one stopped by an input error are not netlists of the output.
TEST(ExportReader, NetlistsKeepTheirNumbers) {
    run r = readnetlists("r1 1 0 f 1 0 1 0 p z11 end\nr1 1 0 f 1 0 1 0 p q99 end\nr2 1 0 f 1 0 1 0 p y11 end\n"
                         "r3 1 0 f 1 0 1 0 p z11 x3 1 0 end\n");
    ASSERT_EQ(r.netlists.size(), 2u);
    EXPECT_EQ(r.netlists[0].number, 1);
    EXPECT_EQ(r.netlists[1].number, 3);
    EXPECT_EQ(names(r.netlists[1]), std::vector<std::string>{"y11"});

    r = readnetlists("x1 1 0\n");
    EXPECT_TRUE(r.netlists.empty());
}

TEST(ExportReader, TermLines) {
    struct item {
        const char* line;
        bool ok;
        std::vector<std::pair<std::string, int>> symbols;
    };
    const std::vector<item> table = {
        {"         -1", true, {}},
        {"         2.5e-07 r1    c2^2  L3^12 C4   ", true, {{"r1", 1}, {"c2", 2}, {"L3", 12}, {"C4", 1}}},
        {"         1 r^2   ", true, {{"r^2", 1}}},           // a name holding ^2, exponent 1
        {"         1 r^2^3 ", true, {{"r^2", 3}}},           // that name squared... cubed
        {"         1 r^2^3  c1   ", true, {{"r^2", 3}, {"c1", 1}}},
        {"         1 c1^10 r1   ", true, {{"c1", 10}, {"r1", 1}}},
        {"         1 r}x'\"%#   ", true, {{"r}x'\"%#", 1}}},
        {"         inf", true, {}},
        {"         1 r1  ", false, {}},   // two blanks: neither form
        {"         1 r1^2", false, {}},   // a one-digit power keeps its pad
        {"        1", false, {}},
        {"         x1 r1   ", false, {}},
        {" raw i-tree no.     1 edges:  2(r1) accepted", false, {}},
    };
    for (const item& c : table) {
        SCOPED_TRACE(c.line);
        term t;
        EXPECT_EQ(readtermline(c.line, t), c.ok);
        if (c.ok) {
            EXPECT_EQ(named(t.symbols), c.symbols);
        }
    }
}

// A term line is read with the symbols it shares with the line before it
// taken from there: a name that another one starts with, an exponent that
// changes, a line that ends where the one before goes on, and a repeated
// line must each read as the line does alone.
TEST(ExportReader, TermLinesReadAsTheyDoAlone) {
    const std::vector<std::string> lines = {
        "         1 r1    r2    r3   ", "         1 r1    r2    r30   ", "         1 r1    r2^2  r30   ",
        "         1 r1    r2^22 r30   ", "         2 r1    r2^22 r30   ", "         2 r1    r2^22 r30   ",
        "         2 r1    r2^22",       "         2 r1    r2^22 r3^2 ", "         -1 r1    r2   ",
        "         -1 r1    r2    r3    r4   ", "         -1 r1    r2^2 ",
    };
    std::string block;
    for (const std::string& l : lines) block += l + "\n";
    const std::string text =
        "{program file name quelorn}\n\ninput data:\nr1 1 0 f 1 0 1 0 p z11 end\n\n Function:\n"
        " z( 1, 0; 1, 0) = v( 1, 0)/i( 1, 0) for i( 1, 0)=0\n\n Numerator:\n\n + s^0  (\n" + block +
        "\n        )\n\n Denominator:\n\n + s^0  (\n         1\n\n        )\n\n End:\n\n\ninput data:\n\n"
        "{elapsed time: 0/1000 sec.}\n";
    run r;
    std::string error;
    ASSERT_TRUE(readrun(text, r, error)) << error;
    const termlist& got = r.netlists.at(0).functions.at(0).numerator.columns.at(0).terms;
    ASSERT_EQ(got.size(), lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(lines[k]);
        term alone;
        ASSERT_TRUE(readtermline(lines[k], alone));
        EXPECT_EQ(got[k].coefficient, alone.coefficient);
        EXPECT_EQ(named(got[k].symbols), named(alone.symbols));
    }
}

// Trace output is never taken for terms; bit 16 marks the admittance form,
// bit 512 and out-of-memory messages make functions missing.
TEST(ExportReader, TracesAdmittanceFormAndMissingFunctions) {
    run r = readnetlists("r1 1 2 c1 2 0 l1 1 0 f 1 0 2 0 p z21 p y11 t 127 end\n");
    ASSERT_EQ(r.netlists.size(), 1u);
    ASSERT_EQ(r.netlists[0].functions.size(), 2u);
    for (const function& f : r.netlists[0].functions) {
        EXPECT_TRUE(f.admittanceform) << f.name;
        EXPECT_TRUE(f.missing.empty()) << f.name;
        EXPECT_FALSE(f.denominator.iszero());
    }
    r = readnetlists("r1 1 2 c1 2 0 f 1 0 2 0 p z21 t 512 end\n");
    ASSERT_EQ(r.netlists.size(), 1u);
    EXPECT_NE(r.netlists[0].functions[0].missing, "");

    // A tree sum that ran out of memory takes its rows away silently; its
    // message tells the reader which rows those were. A failed copy and a
    // failed unit correction leave a header and an empty frame.
    const std::string full = quelorn("r1 1 2 c1 2 0 f 1 0 2 0 p g21 p z11 p z21 end\n");
    const std::string z11 = " Function:\n z( 1, 0; 1, 0)";
    const std::size_t a = full.find(z11), b = full.find(" Function:\n z( 2, 0; 1, 0)");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    std::string text = full.substr(0, a) + full.substr(b);  // z11 and z21 need V: V failed
    text.insert(text.find(" Function:"), "insufficient memory to buffer common trees; remainder of function evaluation skipped\n");
    text.erase(text.find(" Function:\n z( 2, 0"), std::string::npos);
    text += "\ninput data:\n\n{elapsed time: 0/1000 sec.}\n";
    run oom;
    std::string error;
    ASSERT_TRUE(readrun(text, oom, error)) << error;
    ASSERT_EQ(oom.netlists.size(), 1u);
    EXPECT_EQ(names(oom.netlists[0]), (std::vector<std::string>{"g21", "z11", "z21"}));
    EXPECT_EQ(oom.netlists[0].functions[0].missing, "");
    EXPECT_EQ(oom.netlists[0].functions[1].missing, "out of memory");
    EXPECT_EQ(oom.netlists[0].functions[2].missing, "out of memory");

    std::string copyfailure = full;
    const std::size_t at = copyfailure.find("\n Numerator:", a);
    copyfailure.replace(at, copyfailure.find(" End:\n", at) + 6 - at, "\ncan't allocate space for poly\n");
    ASSERT_TRUE(readrun(copyfailure, oom, error)) << error;
    EXPECT_EQ(oom.netlists[0].functions[1].missing, "out of memory");
    EXPECT_EQ(oom.netlists[0].functions[2].missing, "");

    std::string fixupfailure = full;
    const std::size_t at2 = fixupfailure.find("\n Numerator:", a);
    fixupfailure.replace(at2, fixupfailure.find(" End:\n", at2) + 6 - at2,
                         "insufficient memory to complete processing\n\n Numerator:\n\n Denominator:\n\n End:\n");
    ASSERT_TRUE(readrun(fixupfailure, oom, error)) << error;
    EXPECT_EQ(oom.netlists[0].functions[1].missing, "out of memory");
}

TEST(ExportReader, RefusesWhatIsNotQuelornOutput) {
    const std::string good = quelorn("r1 1 0 f 1 0 1 0 p z11 end\n");
    std::string broken = good;
    broken.replace(broken.find("         1"), 10, "         x");
    const std::vector<std::string> table = {
        "", "r1 1 0\nf 1 0 1 0\nend\n", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10),
        "{program file name quelorn}",  // the banner without its line end
        broken,
    };
    for (const std::string& text : table) {
        run r;
        std::string error;
        EXPECT_FALSE(readrun(text, r, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
