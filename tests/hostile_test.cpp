// Hostile input: deep comments, huge words, every byte value. Whatever the
// input, a run ends with the elapsed-time line and gives the described echo.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

const std::string banner = "{program file name quelorn}\n\ninput data:\n";
const std::string elapsed = "{elapsed time: 0/1000 sec.}\n";

std::string run(const std::string& input) { return maskvarying(runinput(input)); }

TEST(hostile, a_million_nested_comment_levels) {
    const std::string deep = std::string(1000000, '{') + std::string(1000000, '}');
    std::string output = run(deep + "r1 1 0 f 1 0 1 0 p z11 end");
    ASSERT_EQ(output.compare(0, banner.size(), banner), 0);
    // The comment is echoed whole and joins nothing: r1 follows it.
    EXPECT_EQ(output.compare(banner.size(), deep.size() + 2, deep + "r1"), 0);
    EXPECT_NE(output.find(" z( 1, 0; 1, 0) = v( 1, 0)/i( 1, 0) for i( 1, 0)=0\n"), std::string::npos);

    // Never closed: the input ends inside the comment, and so does the run.
    const std::string open(1000000, '{');
    EXPECT_EQ(run(open), banner + open + elapsed);
}

TEST(hostile, a_ten_megabyte_word) {
    // 127 characters are read and cut to 12; the 128th is echoed by the label
    // reader, which then skips the rest of the word as non-digits.
    const std::string word = "r" + std::string(10 * 1024 * 1024, 'x');
    EXPECT_EQ(run(word), banner + "following branch name was truncated to 12 characters:\n" + "rxxxxxxxxxxx" + "x" +
                             elapsed);
    const std::string other = std::string(10 * 1024 * 1024, 'q');
    EXPECT_EQ(run(other), banner + "following branch name was truncated to 12 characters:\n" + "qqqqqqqqqqqq" +
                              "unrecognized element prefix-- 'qqqqqqqqqqqq': must be "
                              "r,l,c,g,y,z,gm,gy,o,u,b,rm,m,n,f,e,v\nh as input prints help\n" +
                              elapsed);
}

bool separator(int b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == ',' || b == ';'; }

TEST(hostile, every_byte_value_in_a_name) {
    for (int b = 0; b < 256; ++b) {
        // z names are one-ports whatever their second character.
        std::string name = std::string("z") + static_cast<char>(b) + "5";
        std::string output = run(name + " 1 2\nf 1 2 1 2\np z11\nend\n");
        ASSERT_EQ(output.substr(output.size() - elapsed.size()), elapsed) << b;
        bool printed = output.find("\n End:\n\n") != std::string::npos;
        if (separator(b)) {
            // z, then labels 5 and 1; the word 2 is no statement.
            EXPECT_FALSE(printed) << b;
            EXPECT_NE(output.find("unrecognized element prefix-- '2'"), std::string::npos) << b;
        } else if (b == '{') {
            // An unclosed comment runs to the end of the input; the word z it
            // interrupted is echoed after it, and its labels are missing.
            EXPECT_FALSE(printed) << b;
            EXPECT_EQ(output, banner + name.substr(1) + " 1 2\nf 1 2 1 2\np z11\nend\n" + "z" + elapsed) << b;
        } else {
            EXPECT_TRUE(printed) << b;
            // A NUL ends the name's text: the echo shows "z" alone.
            std::string shown = b == 0 ? "z 1 2\n" : name + " 1 2\n";
            EXPECT_EQ(output.compare(banner.size(), shown.size(), shown), 0) << b;
        }
    }
}

TEST(hostile, every_byte_value_in_a_comment_is_echoed) {
    std::string comment = "{";
    for (int b = 0; b < 256; ++b)
        if (b != '{' && b != '}') comment += static_cast<char>(b);
    comment += "}";
    std::string output = run(comment + "r1 1 0 f 1 0 1 0 p z11 end");
    EXPECT_EQ(output.compare(banner.size(), comment.size() + 2, comment + "r1"), 0);
    EXPECT_NE(output.find("\n End:\n\n"), std::string::npos);
}

}  // namespace
