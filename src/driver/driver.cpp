// The run loop: parse a netlist, analyse it, repeat until the parser stops.
#include "driver/driver.h"

#include <chrono>
#include <cstdio>

#include "analysis/analyze.h"
#include "input/network_tables.h"
#include "input/parser.h"
#include "input/streams.h"

int runquelorn() {
    auto start_clock = std::chrono::steady_clock::now();
    std::fprintf(outstream, "{program file name quelorn}\n");
    netlist_number = 0;
    while (readnetlist() == 0) analyze();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_clock);
    std::fprintf(outstream, "{elapsed time: %d/%d sec.}\n", static_cast<int>(elapsed.count()), 1000);
    return 0;
}
