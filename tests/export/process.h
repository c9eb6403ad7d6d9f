// Runs a program with an argument vector (no shell) on a given standard
// input, and the files and outputs the export tests share.
#pragma once
#include <string>
#include <vector>

struct outcome {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out, err;
};

outcome runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& input);

// What a child may be run under: an address-space limit, a file-size limit, and
// standard output into a given file ("/dev/full") instead of captured, or
// captured through a pipe.
struct childlimits {
    unsigned long addressbytes = 0;  // 0: none
    unsigned long filebytes = 0;     // 0: none
    std::string stdoutpath;          // empty: captured into outcome::out
    bool appendstdout = false;       // stdoutpath opened to append to it
    bool stdoutpipe = false;         // captured from a pipe, not a file
};
outcome runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                   const childlimits& limits);

// quelorn on a netlist text; quelorn-export with args on a text.
std::string quelorn(const std::string& netlist);
outcome quelornexport(const std::vector<std::string>& args, const std::string& input);

std::string readtextfile(const std::string& path);

// Debian's Python with SymPy, if it is there.
bool havesympy();
extern const char* const python;
