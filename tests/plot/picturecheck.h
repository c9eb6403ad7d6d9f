// What the plot tests share: whether gnuplot is at hand, and checks that a
// written picture is a whole SVG, PNG or PDF file.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline bool gnuplotpresent() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/gnuplot").c_str(), X_OK) == 0) return true;
    return false;
}

#define NEED_GNUPLOT() \
    if (!gnuplotpresent()) {                  \
        GTEST_SKIP() << "gnuplot is not installed"; \
    }

inline std::string readfile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// A well-formed SVG document, checked by an XML parser where one is at hand.
inline void expectsvg(const std::string& name) {
    std::string svg = readfile(name);
    ASSERT_EQ(svg.rfind("<?xml", 0), 0u) << name;
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    if (access("/usr/bin/python3", X_OK) == 0) {
        setenv("PLOT_TEST_SVG", name.c_str(), 1);
        EXPECT_EQ(std::system("/usr/bin/python3 -c 'import os, xml.dom.minidom; "
                              "xml.dom.minidom.parse(os.environ[\"PLOT_TEST_SVG\"])'"),
                  0)
            << name << " is not well-formed XML";
    }
}

// The PNG signature, a header chunk of the terminal's size, the end chunk.
inline void expectpng(const std::string& name) {
    std::string png = readfile(name);
    ASSERT_GT(png.size(), 33u) << name;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    auto big = [&](std::size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) | (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) | unsigned(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(big(16), 900u);
    EXPECT_EQ(big(20), 700u);
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

// The PDF header, and the end-of-file marker in the last bytes.
inline void expectpdf(const std::string& name) {
    std::string pdf = readfile(name);
    ASSERT_GT(pdf.size(), 100u) << name;
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 32), std::string::npos) << name;
}
