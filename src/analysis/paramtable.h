// The 32 two-port parameter functions, their names for the p statement and the
// names of the six tree sums they are ratios of.
#pragma once
#include <array>

constexpr int paramcount = 32;
constexpr int topofuncount = 6;

// A port terminal index 0..3 selects a node of the f statement:
// 0 +port1 (i), 1 -port1 (j), 2 +port2 (k), 3 -port2 (l).
struct portpair {
    int first;
    int second;
};

struct paramdef {
    int order;          // 12..19 marks the s and F rows
    const char* letter;
    portpair port_a;    // port of the first subscript
    portpair port_b;    // port of the second subscript
    const char* num_q;  // "i", "v"; " " in the s and F rows
    portpair num_port;
    const char* den_q;  // "i", "v", "-i"; " " in the s and F rows
    portpair den_port;
    const char* cond_q; // the quantity held at zero
    portpair cond_port;
    int sign;           // sign of the numerator tree sum
    int num_topofun;
    int den_topofun;
};

extern const std::array<paramdef, paramcount> paramtable;
extern const std::array<const char*, paramcount> paramname_lower;
extern const std::array<const char*, paramcount> paramname_upper;
extern const std::array<const char*, topofuncount> topofunname;

// True for the scattering and scattering-chain rows, evaluated in the second pass.
bool is_sf_row(const paramdef& row);
