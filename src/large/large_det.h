// Determinants of the matrix of one tree sum. The common trees of the two
// graphs, signed as quelorn signs them, sum to det(Av W Ai^T) (reduced
// incidence matrices without node 1, W the edge admittances); an edge every
// counted tree must hold is contracted in both graphs, so the determinant,
// signed, is the sum over the trees that hold it. That is how the
// coefficient of any product of symbols is found without listing a tree.
#pragma once
#include <cstdint>
#include <vector>

#include "large_graph.h"

namespace large {

// A complex number over a floating type; long double for speed, __float128
// to check and where long double is not enough.
template <typename T>
struct cplx {
    T re{}, im{};
};
template <typename T> cplx<T> operator+(cplx<T> a, cplx<T> b) { return {a.re + b.re, a.im + b.im}; }
template <typename T> cplx<T> operator-(cplx<T> a, cplx<T> b) { return {a.re - b.re, a.im - b.im}; }
template <typename T> cplx<T> operator-(cplx<T> a) { return {-a.re, -a.im}; }
template <typename T> cplx<T> operator*(cplx<T> a, cplx<T> b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <typename T> cplx<T> operator*(T k, cplx<T> a) { return {k * a.re, k * a.im}; }
template <typename T> cplx<T> inverse(cplx<T> a) {
    // Scaled by the larger part, so that no square overflows.
    const T ar = a.re < 0 ? -a.re : a.re, ai = a.im < 0 ? -a.im : a.im;
    if (ar >= ai) {
        const T r = a.im / a.re, d = a.re + a.im * r;
        return {T(1) / d, -r / d};
    }
    const T r = a.re / a.im, d = a.re * r + a.im;
    return {r / d, T(-1) / d};
}
template <typename T> T magnitude1(cplx<T> a) { return (a.re < 0 ? -a.re : a.re) + (a.im < 0 ? -a.im : a.im); }

using cld = cplx<long double>;
using cqd = cplx<__float128>;

// What one evaluation does with an edge: its admittance, in every tree
// (contracted), or left out.
enum class edgestate : unsigned char { weighted, forced, deleted };

// The admittance of every edge at one point, and its state. Forced edges'
// weights are not read; unit edges weigh 1.
template <typename T>
struct edgepoint {
    std::vector<edgestate> state;
    std::vector<T> weight;
};

// The determinant of the tree sum's matrix at one point: complete pivoting,
// since circuit matrices mix conductances of 1e-24 and gains of 1e7.
template <typename T>
cplx<T> treesumdet(const treesumgraph& g, const edgepoint<cplx<T>>& p);

// The matrix of the tree sum at one point, row by row, its order and the
// sign its determinant takes (0: no tree holds every forced edge).
template <typename T>
std::vector<cplx<T>> treesummatrix(const treesumgraph& g, const edgepoint<cplx<T>>& p, int& n, int& sign);

// An LU factorization after power-of-two scaling of rows and columns, with
// complete pivoting, in long double and in __float128 (which Eigen's
// factorizations do not take): the determinant.
template <typename T>
struct factored {
    int n = 0;
    std::vector<cplx<T>> lu;          // row by row, L below the diagonal (unit), U on and above
    std::vector<int> row, col;        // pivot order: position k holds original row row[k], column col[k]
    std::vector<T> rowscale, colscale;
    cplx<T> det{T(0), T(0)};
    bool singular = false;
};
template <typename T>
factored<T> factor(std::vector<cplx<T>> a, int n);

// The same modulo the prime below, for exact answers to "is this zero".
constexpr std::uint64_t modulus = 2305843009213693951ULL;  // 2^61 - 1
std::uint64_t treesumdetmod(const treesumgraph& g, const std::vector<edgestate>& state,
                            const std::vector<std::uint64_t>& weight);

std::uint64_t mulmod(std::uint64_t a, std::uint64_t b);
std::uint64_t addmod(std::uint64_t a, std::uint64_t b);
std::uint64_t submod(std::uint64_t a, std::uint64_t b);
std::uint64_t powmod(std::uint64_t a, std::uint64_t e);
std::uint64_t invmod(std::uint64_t a);
// Every double is a dyadic rational, so it has an exact residue.
std::uint64_t residue(double x);

}  // namespace large
