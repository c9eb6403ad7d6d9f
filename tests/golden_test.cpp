// Golden cases: every tests/golden/NAME.net is run through the whole program and
// its output compared byte for byte with NAME.out, the elapsed time and addresses masked.
// The lines of a .net file up to the first line that does not start with '#'
// describe the case and are not part of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

std::string readfile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string stripheader(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == '#') {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) return "";
        pos = eol + 1;
    }
    return text.substr(pos);
}

std::vector<std::string> casenames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(GOLDEN_DIR))
        if (entry.path().extension() == ".net") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class golden : public ::testing::TestWithParam<std::string> {};

TEST_P(golden, output_matches) {
    std::filesystem::path dir(GOLDEN_DIR);
    std::string input = stripheader(readfile(dir / (GetParam() + ".net")));
    std::filesystem::path expectedpath = dir / (GetParam() + ".out");
    ASSERT_TRUE(std::filesystem::exists(expectedpath)) << expectedpath;
    std::string expected = readfile(expectedpath);
    EXPECT_EQ(maskvarying(runinput(input)), maskvarying(expected));
}

INSTANTIATE_TEST_SUITE_P(cases, golden, ::testing::ValuesIn(casenames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
