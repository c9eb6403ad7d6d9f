// Residue arithmetic the exact tests share: random points, and the
// coefficients of a polynomial from its values.
#pragma once
#include <cstdint>
#include <vector>

namespace large {

// Random residues for Schwartz-Zippel tests: a polynomial that is not zero
// vanishes at a random point with a chance of its degree in 2^61.
struct rng {
    std::uint64_t state;
    explicit rng(std::uint64_t seed) : state(seed) {}
    std::uint64_t next();
    std::uint64_t residue();  // in 1 .. modulus-1
};

// Coefficients c0..c(n-1), modulo the prime, of the polynomial of degree
// below n through the n points (ts distinct).
std::vector<std::uint64_t> interpolatemod(const std::vector<std::uint64_t>& ts, const std::vector<std::uint64_t>& ys);

}  // namespace large
