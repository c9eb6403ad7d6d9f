#include "large_det.h"

#include <cmath>
#include <cstring>
#include <flint/nmod_mat.h>

namespace large {

namespace {

int order(const treesumgraph& g, const std::vector<edgestate>& state) {
    int forced = 0;
    for (std::size_t e = 0; e < g.edges.size(); ++e) forced += state[e] == edgestate::forced;
    return g.nodes - 1 + forced;
}

// Row of a v-graph node, column of an i-graph node: node 1 is the reference.
inline int at(int node) { return node - 2; }

// Adds every edge's entries through put(row, column, weight, sign).
template <typename Put, typename Forced>
void assemble(const treesumgraph& g, const std::vector<edgestate>& state, Put put, Forced border) {
    int extra = g.nodes - 1;
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        const graphedge& d = g.edges[e];
        if (state[e] == edgestate::deleted) continue;
        if (state[e] == edgestate::forced) {
            // Column: the edge's v-graph incidence; row: minus its i-graph incidence.
            if (d.v1 != 1) border(at(d.v1), extra, 1);
            if (d.v2 != 1) border(at(d.v2), extra, -1);
            if (d.i1 != 1) border(extra, at(d.i1), -1);
            if (d.i2 != 1) border(extra, at(d.i2), 1);
            ++extra;
            continue;
        }
        if (d.v1 != 1 && d.i1 != 1) put(at(d.v1), at(d.i1), e, 1);
        if (d.v1 != 1 && d.i2 != 1) put(at(d.v1), at(d.i2), e, -1);
        if (d.v2 != 1 && d.i1 != 1) put(at(d.v2), at(d.i1), e, -1);
        if (d.v2 != 1 && d.i2 != 1) put(at(d.v2), at(d.i2), e, 1);
    }
}

}  // namespace

template <typename T>
std::vector<cplx<T>> treesummatrix(const treesumgraph& g, const edgepoint<cplx<T>>& p, int& n) {
    n = order(g, p.state);
    if (n <= 0) return {};
    std::vector<cplx<T>> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    const int size = n;
    const auto idx = [size](int r, int c) { return static_cast<std::size_t>(r) * static_cast<std::size_t>(size) + static_cast<std::size_t>(c); };
    assemble(
        g, p.state,
        [&](int r, int c, std::size_t e, int sign) {
            const cplx<T> w = g.edges[e].kind == edgekind::unit ? cplx<T>{T(1), T(0)} : p.weight[e];
            a[idx(r, c)] = sign > 0 ? a[idx(r, c)] + w : a[idx(r, c)] - w;
        },
        [&](int r, int c, int sign) { a[idx(r, c)] = a[idx(r, c)] + cplx<T>{T(sign), T(0)}; });
    return a;
}

template <typename T>
factored<T> factor(std::vector<cplx<T>> a, int n) {
    factored<T> f;
    f.n = n;
    f.rowscale.assign(static_cast<std::size_t>(n), T(1));
    f.colscale.assign(static_cast<std::size_t>(n), T(1));
    const auto idx = [n](int r, int c) { return static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c); };
    // Rows, then columns, scaled by powers of two to a largest entry near 1:
    // exact, and what complete pivoting needs on matrices graded over decades.
    long scale = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) {
            T largest = T(0);
            for (int j = 0; j < n; ++j) {
                const T m = magnitude1(pass == 0 ? a[idx(i, j)] : a[idx(j, i)]);
                if (m > largest) largest = m;
            }
            if (!(largest > T(0))) {
                f.singular = true;
                return f;
            }
            int e = 0;
            std::frexp(static_cast<long double>(largest), &e);
            const T factor = T(std::ldexp(1.0L, -e));
            for (int j = 0; j < n; ++j) {
                cplx<T>& x = pass == 0 ? a[idx(i, j)] : a[idx(j, i)];
                x = {x.re * factor, x.im * factor};
            }
            (pass == 0 ? f.rowscale : f.colscale)[static_cast<std::size_t>(i)] = factor;
            scale += e;
        }
    f.row.resize(static_cast<std::size_t>(n));
    f.col.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) f.row[static_cast<std::size_t>(k)] = f.col[static_cast<std::size_t>(k)] = k;
    cplx<T> det{T(1), T(0)};
    for (int k = 0; k < n; ++k) {
        int pr = k, pc = k;
        T best = T(0);
        for (int r = k; r < n; ++r)
            for (int c = k; c < n; ++c) {
                const T m = magnitude1(a[idx(r, c)]);
                if (m > best) {
                    best = m;
                    pr = r;
                    pc = c;
                }
            }
        if (!(best > T(0))) {
            f.singular = true;
            return f;
        }
        if (pr != k) {
            for (int c = 0; c < n; ++c) std::swap(a[idx(k, c)], a[idx(pr, c)]);
            std::swap(f.row[static_cast<std::size_t>(k)], f.row[static_cast<std::size_t>(pr)]);
            det = -det;
        }
        if (pc != k) {
            for (int r = 0; r < n; ++r) std::swap(a[idx(r, k)], a[idx(r, pc)]);
            std::swap(f.col[static_cast<std::size_t>(k)], f.col[static_cast<std::size_t>(pc)]);
            det = -det;
        }
        const cplx<T> pivot = a[idx(k, k)];
        det = det * pivot;
        const cplx<T> inv = inverse(pivot);
        for (int r = k + 1; r < n; ++r) {
            const cplx<T> m = a[idx(r, k)] * inv;
            a[idx(r, k)] = m;
            if (m.re == T(0) && m.im == T(0)) continue;
            for (int c = k + 1; c < n; ++c) a[idx(r, c)] = a[idx(r, c)] - m * a[idx(k, c)];
        }
    }
    // 2^scale in steps a long double holds.
    long left = scale;
    while (left != 0) {
        const long step = left > 8000 ? 8000 : left < -8000 ? -8000 : left;
        const T s = T(std::ldexp(1.0L, static_cast<int>(step)));
        det = {det.re * s, det.im * s};
        left -= step;
    }
    f.det = det;
    f.lu = std::move(a);
    return f;
}

template <typename T>
std::vector<cplx<T>> solve(const factored<T>& f, const std::vector<cplx<T>>& b) {
    const int n = f.n;
    const auto idx = [n](int r, int c) { return static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c); };
    // The scaled matrix is D_r A D_c, with rows and columns permuted.
    std::vector<cplx<T>> y(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const int r = f.row[static_cast<std::size_t>(k)];
        const T s = f.rowscale[static_cast<std::size_t>(r)];
        y[static_cast<std::size_t>(k)] = {b[static_cast<std::size_t>(r)].re * s, b[static_cast<std::size_t>(r)].im * s};
    }
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < k; ++j) y[static_cast<std::size_t>(k)] = y[static_cast<std::size_t>(k)] - f.lu[idx(k, j)] * y[static_cast<std::size_t>(j)];
    for (int k = n; k-- > 0;) {
        for (int j = k + 1; j < n; ++j) y[static_cast<std::size_t>(k)] = y[static_cast<std::size_t>(k)] - f.lu[idx(k, j)] * y[static_cast<std::size_t>(j)];
        y[static_cast<std::size_t>(k)] = y[static_cast<std::size_t>(k)] * inverse(f.lu[idx(k, k)]);
    }
    std::vector<cplx<T>> x(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const int c = f.col[static_cast<std::size_t>(k)];
        const T s = f.colscale[static_cast<std::size_t>(c)];
        x[static_cast<std::size_t>(c)] = {y[static_cast<std::size_t>(k)].re * s, y[static_cast<std::size_t>(k)].im * s};
    }
    return x;
}

template <typename T>
cplx<T> treesumdet(const treesumgraph& g, const edgepoint<cplx<T>>& p) {
    int n = 0;
    std::vector<cplx<T>> a = treesummatrix(g, p, n);
    if (n <= 0) return {T(1), T(0)};
    const factored<T> f = factor(std::move(a), n);
    return f.singular ? cplx<T>{T(0), T(0)} : f.det;
}

template std::vector<cplx<double>> treesummatrix(const treesumgraph&, const edgepoint<cplx<double>>&, int&);
template std::vector<cplx<long double>> treesummatrix(const treesumgraph&, const edgepoint<cplx<long double>>&, int&);
template std::vector<cplx<__float128>> treesummatrix(const treesumgraph&, const edgepoint<cplx<__float128>>&, int&);
template factored<long double> factor(std::vector<cplx<long double>>, int);
template factored<__float128> factor(std::vector<cplx<__float128>>, int);
template std::vector<cplx<long double>> solve(const factored<long double>&, const std::vector<cplx<long double>>&);
template std::vector<cplx<__float128>> solve(const factored<__float128>&, const std::vector<cplx<__float128>>&);
template cplx<long double> treesumdet(const treesumgraph&, const edgepoint<cplx<long double>>&);
template cplx<__float128> treesumdet(const treesumgraph&, const edgepoint<cplx<__float128>>&);

std::uint64_t mulmod(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    std::uint64_t lo = static_cast<std::uint64_t>(m & modulus) + static_cast<std::uint64_t>(m >> 61);
    if (lo >= modulus) lo -= modulus;
    return lo;
}
std::uint64_t addmod(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t s = a + b;
    return s >= modulus ? s - modulus : s;
}
std::uint64_t submod(std::uint64_t a, std::uint64_t b) { return a >= b ? a - b : a + modulus - b; }
std::uint64_t powmod(std::uint64_t a, std::uint64_t e) {
    std::uint64_t r = 1;
    while (e) {
        if (e & 1) r = mulmod(r, a);
        a = mulmod(a, a);
        e >>= 1;
    }
    return r;
}
std::uint64_t invmod(std::uint64_t a) { return powmod(a, modulus - 2); }

std::uint64_t residue(double x) {
    if (x == 0.0 || !std::isfinite(x)) return 0;
    int exponent = 0;
    const double m = std::frexp(std::fabs(x), &exponent);  // x = m 2^exponent, 0.5 <= m < 1
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 53));
    exponent -= 53;
    std::uint64_t r = mantissa % modulus;
    // 2^61 = 1 modulo 2^61 - 1, so a power of two reduces by its exponent modulo 61.
    const int shift = ((exponent % 61) + 61) % 61;
    r = mulmod(r, powmod(2, static_cast<std::uint64_t>(shift)));
    return x < 0 ? submod(0, r) : r;
}

std::uint64_t treesumdetmod(const treesumgraph& g, const std::vector<edgestate>& state,
                            const std::vector<std::uint64_t>& weight) {
    const int n = order(g, state);
    if (n <= 0) return 1;
    nmod_mat_t a;
    nmod_mat_init(a, n, n, modulus);
    assemble(
        g, state,
        [&](int r, int c, std::size_t e, int sign) {
            const std::uint64_t w = g.edges[e].kind == edgekind::unit ? 1 : weight[e];
            mp_limb_t& x = nmod_mat_entry(a, r, c);
            x = sign > 0 ? addmod(x, w) : submod(x, w);
        },
        [&](int r, int c, int sign) {
            mp_limb_t& x = nmod_mat_entry(a, r, c);
            x = sign > 0 ? addmod(x, 1) : submod(x, 1);
        });
    const std::uint64_t d = nmod_mat_det(a);
    nmod_mat_clear(a);
    return d;
}

}  // namespace large
