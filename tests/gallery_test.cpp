// The example gallery: every examples/NAME.net is run through the whole program
// and its output compared with NAME.out beside it, the elapsed time and
// addresses masked, so the shipped outputs never go stale.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

std::string readfile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> stems(const std::string& extension) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR))
        if (entry.path().extension() == extension) names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class gallery : public ::testing::TestWithParam<std::string> {};

TEST_P(gallery, output_matches) {
    fs::path dir(EXAMPLES_DIR);
    fs::path outpath = dir / (GetParam() + ".out");
    ASSERT_TRUE(fs::exists(outpath)) << "no output beside " << (dir / (GetParam() + ".net"));
    std::string input = readfile(dir / (GetParam() + ".net"));
    EXPECT_EQ(maskvarying(runinput(input)), maskvarying(readfile(outpath)));
}

INSTANTIATE_TEST_SUITE_P(examples, gallery, ::testing::ValuesIn(stems(".net")),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// An output whose netlist was renamed or removed would otherwise linger unchecked.
TEST(gallery_files, every_output_has_its_netlist) {
    for (const std::string& name : stems(".out"))
        EXPECT_TRUE(fs::exists(fs::path(EXAMPLES_DIR) / (name + ".net"))) << name << ".out has no netlist";
}

}  // namespace
