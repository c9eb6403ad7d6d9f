// The 32 two-port functions a p statement can select, as plain data: the names
// that select a row, and what the row computes.
#pragma once
#include <array>

namespace large {

constexpr int functioncount = 32;

// Terminal indices into the f statement: 0 +port1, 1 -port1, 2 +port2, 3 -port2.
struct terminalpair {
    int first = 0;
    int second = 0;
};

struct functionrow {
    const char* lower;      // the name p selects it by first
    const char* upper;      // the name tried when no lower name matched
    int order;              // 12..19: the scattering rows
    const char* letter;
    terminalpair port_a, port_b;
    const char* num_q;
    terminalpair num_port;
    const char* den_q;
    terminalpair den_port;
    const char* cond_q;
    terminalpair cond_port;
    int sign;
    int num_topofun;
    int den_topofun;
};

extern const std::array<functionrow, functioncount> functions;

// The row a p statement's word selects, or -1: the lower names are all tried
// before any upper one, so "A" and "a" stay different rows.
int findfunction(const char* word);

}  // namespace large
