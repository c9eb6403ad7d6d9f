// Drawing with gnuplot: the terminal a file name asks for, and gnuplot run as a
// child process with its commands and data on a pipe.
#pragma once
#include <string>

namespace qexport {

// The gnuplot commands that select the terminal for filename by its extension
// (any case): .svg svg, .png pngcairo where gnuplot has it (else png), .pdf
// pdfcairo. Returns 0, or 1 with error set for any other extension.
int plotterminal(const std::string& filename, std::string& commands, std::string& error);

// Runs gnuplot from PATH (no shell) with input on its standard input and
// collects what it writes on its standard output. Returns 0 when gnuplot exited
// with status 0; else 1 with error set ("gnuplot not found" when it is not on
// PATH). A gnuplot still running after seconds is killed, and that is an error.
int rungnuplot(const std::string& input, std::string& output, std::string& error, double seconds = 60);

// Draws script (commands without a terminal or output) into filename. gnuplot
// writes the picture on its standard output and only a complete picture is
// written to filename, so the name never enters the script and nothing is
// written when gnuplot is missing or fails. The picture goes into a temporary
// file in the same folder, renamed to filename when complete: a write that
// fails leaves an existing file as it was. Returns 0, or 1 with error set.
int drawplot(const std::string& script, const std::string& filename, std::string& error);

// text as a gnuplot single-quoted string, in which only '' is special; a control
// character (a line end would end the command) becomes a blank. For labels.
std::string gnuplotstring(const std::string& text);

}  // namespace qexport
