// Template part of the harness: output capture around any call.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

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
