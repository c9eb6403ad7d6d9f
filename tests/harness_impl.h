// Template part of the harness: output capture around any call.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/readers.h"
#include "input/streams.h"

template <typename F>
std::string capture(F f) {
    char* data = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    FILE* saved = outstream;
    outstream = out;
    f();
    std::fclose(out);
    outstream = saved;
    std::string result(data, size);
    std::free(data);
    return result;
}

// Everything printed while f runs with instream reading text from its start,
// nothing pending in the readers.
template <typename F>
std::string withinput(const std::string& text, F f) {
    FILE* in = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), in);
    std::rewind(in);
    FILE* saved = instream;
    instream = in;
    lastchar = 0;
    std::string output = capture(f);
    instream = saved;
    std::fclose(in);
    lastchar = 0;
    return output;
}
