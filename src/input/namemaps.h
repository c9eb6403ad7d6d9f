// Per-name maps derived from namelist after parsing, indexed by name slot.
#pragma once
#include <array>

#include "input/network_tables.h"

extern std::array<int, nameslots> branchmap;  // lowest slot with the same text
extern std::array<int, nameslots> powermap;   // 1: c, l, m names carry a power of s
extern std::array<int, nameslots> fmap;       // 1 nullor, 16 unit element "a", 2/4 port edges
extern std::array<int, nameslots> ohmlist;    // canonical slots of impedance-type names, from 0
extern int ohmcount;
extern std::array<int, nameslots> unitexp;    // scratch of the unit correction

void buildmaps();
// Canonical slot of slot k: the lowest slot 1..name_count with the same text.
int findbranch(int k);
