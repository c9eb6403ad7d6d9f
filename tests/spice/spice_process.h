// Child processes for the tests: an argument vector, no shell, standard
// streams from and to files in a scratch folder.
#pragma once
#include <string>
#include <vector>

namespace spicetest {

struct outcome {
    int status = -1;  // exit status; -1 when the child did not exit normally
    std::string out, err;
};

// Runs argv[0] with argv in folder (empty: the current one), standard input
// read from input (empty: /dev/null), standard output to outpath (empty: a
// file of scratch, read back into out).
outcome run(const std::vector<std::string>& argv, const std::string& input, const std::string& folder,
            const std::string& scratch, const std::string& outpath = "");

// A fresh folder under the system's temporary folder, removed by the destructor.
struct scratchfolder {
    std::string path;
    scratchfolder();
    ~scratchfolder();
    std::string file(const std::string& name, const std::string& text) const;  // writes it, returns its path
};

std::string readtext(const std::string& path);

// The full path of program on PATH, empty when it is not there.
std::string findprogram(const std::string& program);

}  // namespace spicetest
