// quelorn-large on transistor-level decks converted by quelorn-spice: the exact
// function in a few symbols, and the dominant terms of the fully symbolic one.
#pragma once

// Prints one line per mode of every case, or of the case named only (all of
// them when it is null). 2 when only names no case, 1 when a program could not
// be run at all, 0 otherwise (a failing quelorn-large is reported and passed).
int largebench(const char* only);
