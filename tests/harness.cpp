// In-process runs: the input is fed through a temporary file, the output
// collected in memory.
#include "harness.h"

#include <regex>

#include "driver/driver.h"
#include "input/readers.h"
#include "input/streams.h"

std::string runinput(const std::string& input) {
    FILE* in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    FILE* saved = instream;
    instream = in;
    lastchar = 0;  // a new process starts with nothing pending
    std::string output = capture([] { runquelorn(); });
    instream = saved;
    std::fclose(in);
    return output;
}

std::string maskvarying(const std::string& output) {
    static const std::regex elapsed(R"(\{elapsed time: -?[0-9]+/1000 sec\.\})");
    static const std::regex address("0x[0-9a-f]{8,}");
    std::string masked = std::regex_replace(output, elapsed, "{elapsed time: 0/1000 sec.}");
    return std::regex_replace(masked, address, "0xADDR");
}
