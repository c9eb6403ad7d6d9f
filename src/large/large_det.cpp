#include "large_det.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <flint/nmod_mat.h>

namespace large {

namespace {

// The forced edges contracted in both graphs: the node classes they join
// (rows from the v-graph, columns from the i-graph, node 1's class the
// reference, without a row), and the sign that the contraction gives the
// determinant. Taking the coefficient of a forced edge's weight w in
// det(M + w u a^T) is a row and a column operation that turns u and a into
// unit vectors, then a cofactor: the matrix shrinks by one with every forced
// edge, where bordering it with the incidence vectors would grow it by one.
struct contraction {
    std::vector<int> rowof, colof;  // per node 1..nodes: its class's row or column, -1 for the reference class
    int n = 0;
    int sign = 1;  // 0: a forced loop, no tree holds every forced edge
};

// One graph's side: classes by their surviving node, alive the surviving
// nodes in matrix order. Returns the pivot's sign (+1, -1) times (-1) to its
// position, or 0 for a loop.
struct side {
    std::vector<int> parent;  // union-find over nodes; the reference class is rooted at node 1
    std::vector<int> alive;   // surviving non-reference nodes in matrix order

    explicit side(int nodes) : parent(static_cast<std::size_t>(nodes) + 1) {
        for (int k = 0; k <= nodes; ++k) parent[static_cast<std::size_t>(k)] = k;
        for (int k = 2; k <= nodes; ++k) alive.push_back(k);
    }
    int find(int x) {
        while (parent[static_cast<std::size_t>(x)] != x) {
            parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
            x = parent[static_cast<std::size_t>(x)];
        }
        return x;
    }
    // The incidence +1 at plus, -1 at minus: the row of plus's class absorbs
    // into minus's (a row operation of determinant 1), then plus's row goes.
    int contract(int plus, int minus) {
        int p = find(plus), q = find(minus), s = 1;
        if (p == q) return 0;
        if (p == 1) {  // only -1 at q is left: q's class joins the reference
            std::swap(p, q);
            s = -1;
        }
        const auto at = std::find(alive.begin(), alive.end(), p);
        const auto position = at - alive.begin();
        alive.erase(at);
        parent[static_cast<std::size_t>(p)] = q;
        return position % 2 == 0 ? s : -s;
    }
};

contraction contract(const treesumgraph& g, const std::vector<edgestate>& state) {
    contraction k;
    side v(g.nodes), i(g.nodes);
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        if (state[e] != edgestate::forced) continue;
        const graphedge& d = g.edges[e];
        const int sv = v.contract(d.v1, d.v2), si = i.contract(d.i1, d.i2);
        k.sign *= sv * si;
        if (k.sign == 0) return k;
    }
    k.n = static_cast<int>(v.alive.size());
    k.rowof.assign(static_cast<std::size_t>(g.nodes) + 1, -1);
    k.colof.assign(static_cast<std::size_t>(g.nodes) + 1, -1);
    std::vector<int> rowat(static_cast<std::size_t>(g.nodes) + 1, -1), colat(static_cast<std::size_t>(g.nodes) + 1, -1);
    for (std::size_t r = 0; r < v.alive.size(); ++r) rowat[static_cast<std::size_t>(v.alive[r])] = static_cast<int>(r);
    for (std::size_t c = 0; c < i.alive.size(); ++c) colat[static_cast<std::size_t>(i.alive[c])] = static_cast<int>(c);
    for (int node = 1; node <= g.nodes; ++node) {
        k.rowof[static_cast<std::size_t>(node)] = rowat[static_cast<std::size_t>(v.find(node))];
        k.colof[static_cast<std::size_t>(node)] = colat[static_cast<std::size_t>(i.find(node))];
    }
    return k;
}

// Adds every weighted edge's entries through put(row, column, edge, sign):
// +1 where its ends' classes in both graphs agree in direction, -1 where
// not; an edge within one class (a loop after contraction) adds nothing.
template <typename Put>
void assemble(const treesumgraph& g, const std::vector<edgestate>& state, const contraction& k, Put put) {
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        if (state[e] != edgestate::weighted) continue;
        const graphedge& d = g.edges[e];
        const int r1 = k.rowof[static_cast<std::size_t>(d.v1)], r2 = k.rowof[static_cast<std::size_t>(d.v2)];
        const int c1 = k.colof[static_cast<std::size_t>(d.i1)], c2 = k.colof[static_cast<std::size_t>(d.i2)];
        if (r1 == r2 || c1 == c2) continue;
        if (r1 >= 0 && c1 >= 0) put(r1, c1, e, 1);
        if (r1 >= 0 && c2 >= 0) put(r1, c2, e, -1);
        if (r2 >= 0 && c1 >= 0) put(r2, c1, e, -1);
        if (r2 >= 0 && c2 >= 0) put(r2, c2, e, 1);
    }
}

}  // namespace

template <typename T>
std::vector<cplx<T>> treesummatrix(const treesumgraph& g, const edgepoint<cplx<T>>& p, int& n, int& sign) {
    const contraction k = contract(g, p.state);
    sign = k.sign;
    n = k.sign == 0 ? 0 : k.n;
    if (n <= 0) return {};
    std::vector<cplx<T>> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    const int size = n;
    assemble(g, p.state, k, [&](int r, int c, std::size_t e, int s) {
        const cplx<T> w = g.edges[e].kind == edgekind::unit ? cplx<T>{T(1), T(0)} : p.weight[e];
        cplx<T>& x = a[static_cast<std::size_t>(r) * static_cast<std::size_t>(size) + static_cast<std::size_t>(c)];
        x = s > 0 ? x + w : x - w;
    });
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
cplx<T> treesumdet(const treesumgraph& g, const edgepoint<cplx<T>>& p) {
    int n = 0, sign = 1;
    std::vector<cplx<T>> a = treesummatrix(g, p, n, sign);
    if (sign == 0) return {T(0), T(0)};
    if (n <= 0) return {T(sign), T(0)};
    const factored<T> f = factor(std::move(a), n);
    return f.singular ? cplx<T>{T(0), T(0)} : T(sign) * f.det;
}

template std::vector<cplx<double>> treesummatrix(const treesumgraph&, const edgepoint<cplx<double>>&, int&, int&);
template std::vector<cplx<long double>> treesummatrix(const treesumgraph&, const edgepoint<cplx<long double>>&, int&, int&);
template std::vector<cplx<__float128>> treesummatrix(const treesumgraph&, const edgepoint<cplx<__float128>>&, int&, int&);
template factored<long double> factor(std::vector<cplx<long double>>, int);
template factored<__float128> factor(std::vector<cplx<__float128>>, int);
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
    const contraction k = contract(g, state);
    if (k.sign == 0) return 0;
    const std::uint64_t sign = k.sign > 0 ? 1 : modulus - 1;
    if (k.n <= 0) return sign;
    nmod_mat_t a;
    nmod_mat_init(a, k.n, k.n, modulus);
    assemble(g, state, k, [&](int r, int c, std::size_t e, int s) {
        const std::uint64_t w = g.edges[e].kind == edgekind::unit ? 1 : weight[e];
        mp_limb_t& x = nmod_mat_entry(a, r, c);
        x = s > 0 ? addmod(x, w) : submod(x, w);
    });
    const std::uint64_t d = nmod_mat_det(a);
    nmod_mat_clear(a);
    return mulmod(d, sign);
}

}  // namespace large
