// Reads the netlists of quelorn's language from a text into plain values, one
// netlist per call, echoing them as quelorn does.
#pragma once
#include <cstddef>
#include <string>

#include "large_netlist.h"

namespace large {

// What lasts from one netlist to the next.
struct readerstate {
    int lastchar = 0;   // the character that ended the last token, echoed by the next read; 0: none
    int netlists = 0;   // netlists begun so far, the one being read included
};

// The bounds of one netlist; past them a netlist is refused instead of read.
constexpr int maxelements = 200000;
constexpr int maxnameslots = 1000000;

// Reads the next netlist of text from pos; pos moves past what was read.
// 0: n holds the netlist. 1: the input held no further statement; n.echo holds
// what quelorn prints for the rest of it. -1: quelorn would stop the run in
// this netlist, or a bound was passed; error holds one line saying why, and
// n.echo what quelorn printed before its message.
int readnetlist(const std::string& text, std::size_t& pos, readerstate& state, netlist& n, std::string& error);

}  // namespace large
