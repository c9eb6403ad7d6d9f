// Runs the whole program in-process on a given input and returns its output.
#pragma once
#include <string>

// The output of one run on input, as the program would write it.
std::string runinput(const std::string& input);
// The output with what varies from run to run masked: the elapsed milliseconds
// become 0 and block addresses 0xADDR.
std::string maskvarying(const std::string& output);
// Everything printed to the output stream while f runs.
template <typename F>
std::string capture(F f);
// The same, with the input stream reading text and nothing pending.
template <typename F>
std::string withinput(const std::string& text, F f);

#include "harness_impl.h"
