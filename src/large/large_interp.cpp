/*
 * Supplies reproducible random residues from a seed, and recovers a polynomial's coefficients from
 * its values modulo the prime.
 */
#include "large_interp.h"

#include "large_det.h"

namespace large {

std::uint64_t rng::next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t rng::residue() {
    for (;;) {
        // Zero and values from the modulus up are drawn again rather than reduced, which would
        // favour some residues.
        const std::uint64_t r = next() >> 3;  // below 2^61
        if (r != 0 && r < modulus) return r;
    }
}

std::vector<std::uint64_t> interpolatemod(const std::vector<std::uint64_t>& ts, const std::vector<std::uint64_t>& ys) {
    const std::size_t n = ts.size();
    // Newton's divided differences, then the Newton form expanded.
    std::vector<std::uint64_t> d = ys;
    // i runs downwards so that d[i - 1] is still of the previous order. Points 1, 2 with values 3,
    // 5 give d = 3, 2, which expands to 1 + 2x.
    for (std::size_t j = 1; j < n; ++j)
        for (std::size_t i = n - 1; i >= j; --i) {
            d[i] = mulmod(submod(d[i], d[i - 1]), invmod(submod(ts[i], ts[i - j])));
            if (i == j) break;
        }
    std::vector<std::uint64_t> c(n, 0);
    for (std::size_t k = n; k-- > 0;) {
        // c = c * (x - ts[k]) + d[k]
        for (std::size_t i = n - 1; i > 0; --i) c[i] = submod(c[i - 1], mulmod(c[i], ts[k]));
        c[0] = submod(0, mulmod(c[0], ts[k]));
        c[0] = addmod(c[0], d[k]);
    }
    return c;
}

}  // namespace large
