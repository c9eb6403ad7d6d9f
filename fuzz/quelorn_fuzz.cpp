// Fuzz target: one whole program run on arbitrary input bytes, output discarded.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/driver.h"
#include "input/readers.h"
#include "input/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FILE* sink = std::fopen("/dev/null", "w");
    // fmemopen refuses an empty buffer; an empty file reads the same.
    FILE* in = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
    if (in == nullptr || sink == nullptr) return 0;
    instream = in;
    outstream = sink;
    lastchar = 0;  // a new run starts with nothing pending
    runquelorn();
    std::fclose(in);
    return 0;
}
