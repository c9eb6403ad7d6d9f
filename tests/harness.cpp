// In-process runs: the input is fed through a temporary file, the output
// collected in memory.
#include "harness.h"

#include <regex>

#include "driver/driver.h"
#include "input/readers.h"
#include "input/streams.h"

std::string runinput(const std::string& input) {
    // A new process starts with nothing pending.
    return withinput(input, [] { runquelorn(); });
}

std::string maskvarying(const std::string& output) {
    static const std::regex elapsed(R"(\{elapsed time: -?[0-9]+/1000 sec\.\})");
    static const std::regex address("0x[0-9a-f]{8,}");
    std::string masked = std::regex_replace(output, elapsed, "{elapsed time: 0/1000 sec.}");
    return std::regex_replace(masked, address, "0xADDR");
}
