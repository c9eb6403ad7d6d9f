// Name maps: canonical slots and the classification of names by first letter.
#include "input/namemaps.h"

#include <cstdio>
#include <cstring>

#include "input/streams.h"

// Derives the per-name maps after parsing: each slot is tied to the lowest slot with equal text,
// then classified by the first letter of that text. The letters are read through branchmap, so it
// must be filled first.
std::array<int, nameslots> branchmap{};
std::array<int, nameslots> powermap{};
std::array<int, nameslots> fmap{};
std::array<int, nameslots> ohmlist{};
int ohmcount = 0;
std::array<int, nameslots> unitexp{};

namespace {
bool is_one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }
}  // namespace

int findbranch(int k) {
    for (int i = 1; i <= name_count; ++i)
        if (std::strcmp(namelist[i].data(), namelist[k].data()) == 0) return i;
    std::fprintf(outstream, "can't find %s <=> branch[%d] in %d branches\n", namelist[k].data(), k,
                 name_count);
    return k;
}

void buildmaps() {
    for (int i = 1; i <= name_count; ++i) branchmap[i] = findbranch(i);
    unitexp.fill(0);
    ohmcount = 0;
    for (int i = 1; i <= name_count; ++i) {
        char c = namelist[branchmap[i]][0];
        powermap[i] = is_one_of(c, "cClLmM") ? 1 : 0;
        fmap[i] = c == 'a' ? 16 : is_one_of(c, "oO") ? 1 : 0;
        // A name used twice is listed once: r1 in slots 2 and 5 enters as 2.
        if (branchmap[i] == i && is_one_of(c, "rRzZlLmM")) ohmlist[ohmcount++] = i;
    }
}
