/*
 * Computes, for many choices of forced edges at once, the exact polynomial in s of a tree sum.
 * build lays the graph out as a sparse matrix whose determinant is that sum times the impedances,
 * and sizes bounds how large its integer coefficients can get. The determinant is then evaluated
 * at small values of s modulo enough primes, interpolated per prime, and joined by the Chinese
 * remainder theorem. Only the last step, in tolongdouble, rounds. The choices share one
 * factorization per prime and point wherever the base matrix is invertible.
 */
#include "large_modular.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <flint/fmpz.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include "large_parallel.h"

namespace large {

namespace {

// An entry of the impedance-form matrix: a constant and a multiple of s.
struct entry {
    std::vector<double> c0, c1;  // summed exactly, as residues
};

// Rows and columns 0 to nodes - 2 stand for nodes 2 and up, since node 1 is the reference; one
// border row and column follows for each forced or impedance edge.
struct layout {
    int n = 0;
    std::vector<std::vector<std::pair<int, entry>>> rows;  // sparse rows
    long double impedances = 1;  // product of the impedance values on the diagonal
    int inductors = 0;            // diagonal entries s x
    int degree = 0;               // of the determinant in s
};

// Keeps at most one entry per column, which fill relies on because it assigns instead of adding.
// Parts are listed, not summed, so no double addition rounds them, and zeros are dropped because
// sizes takes the logarithm of every stored part.
void add(std::vector<std::pair<int, entry>>& row, int col, double c0, double c1) {
    for (auto& [c, e] : row)
        if (c == col) {
            if (c0 != 0) e.c0.push_back(c0);
            if (c1 != 0) e.c1.push_back(c1);
            return;
        }
    entry e;
    if (c0 != 0) e.c0.push_back(c0);
    if (c1 != 0) e.c1.push_back(c1);
    row.push_back({col, e});
}

layout build(const treesumgraph& g, const std::vector<edgestate>& st, const std::vector<double>& values,
             const std::vector<symbolclass>& cls) {
    layout L;
    int n = g.nodes - 1;
    // This count has to agree with the border test in the second loop, or extra would run past the
    // rows or leave empty ones that make the determinant zero.
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        if (st[e] == edgestate::forced) ++n;
        if (st[e] == edgestate::weighted && g.edges[e].kind == edgekind::element) {
            const symbolclass k = cls[static_cast<std::size_t>(g.edges[e].name)];
            if (k == symbolclass::ohm || k == symbolclass::inductance) ++n;
        }
    }
    L.n = n;
    L.rows.resize(static_cast<std::size_t>(n));
    int extra = g.nodes - 1;
    const auto at = [](int node) { return node - 2; };
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        const graphedge& d = g.edges[e];
        if (st[e] == edgestate::deleted) continue;
        double x = 1;
        symbolclass k = symbolclass::conductance;
        if (d.kind == edgekind::element) {
            x = values[static_cast<std::size_t>(d.name)];
            k = cls[static_cast<std::size_t>(d.name)];
        }
        const bool border = st[e] == edgestate::forced ||
                            (d.kind == edgekind::element && (k == symbolclass::ohm || k == symbolclass::inductance));
        if (border) {
            // Eliminating the border adds the edge's stamp divided by the diagonal. A resistor of
            // 5 from node 2 to node 1 alone gives the rows 0, 1 and -1, 5 with determinant 1, and
            // 1 / 5 is its admittance. A forced edge has diagonal 0, so every term that counts
            // contains it, with weight 1.
            if (d.v1 != 1) add(L.rows[static_cast<std::size_t>(at(d.v1))], extra, 1, 0);
            if (d.v2 != 1) add(L.rows[static_cast<std::size_t>(at(d.v2))], extra, -1, 0);
            if (d.i1 != 1) add(L.rows[static_cast<std::size_t>(extra)], at(d.i1), -1, 0);
            if (d.i2 != 1) add(L.rows[static_cast<std::size_t>(extra)], at(d.i2), 1, 0);
            if (st[e] == edgestate::weighted) {
                // The impedance on the diagonal: x, or s x for an inductance.
                if (k == symbolclass::inductance) {
                    add(L.rows[static_cast<std::size_t>(extra)], extra, 0, x);
                    ++L.inductors;
                } else {
                    add(L.rows[static_cast<std::size_t>(extra)], extra, x, 0);
                }
                // The determinant comes out multiplied by each impedance value and by one s per
                // inductance. Both are recorded here and undone when the coefficients are read
                // out.
                L.impedances *= x;
            }
            ++extra;
            continue;
        }
        const double c0 = k == symbolclass::capacitance ? 0 : x, c1 = k == symbolclass::capacitance ? x : 0;
        const int sign[2][2] = {{1, -1}, {-1, 1}};
        const int vs[2] = {d.v1, d.v2}, is[2] = {d.i1, d.i2};
        // The v-ends choose the row and the i-ends the column, so an active edge stamps
        // unsymmetrically. Equal signs meet at plus-plus and minus-minus.
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                if (vs[a] != 1 && is[b] != 1)
                    add(L.rows[static_cast<std::size_t>(at(vs[a]))], at(is[b]), sign[a][b] * c0, sign[a][b] * c1);
    }
    // Each weighted capacitance or inductance can raise the power of s by one at most, which
    // bounds the degree. A forced one has no s in the matrix.
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        const graphedge& d = g.edges[e];
        if (st[e] == edgestate::weighted && d.kind == edgekind::element &&
            cls[static_cast<std::size_t>(d.name)] == symbolclass::capacitance)
            ++L.degree;
    }
    L.degree += L.inductors;
    return L;
}

// x = m 2^e with m an odd integer of at most 53 bits.
void dyadic(double x, std::int64_t& m, int& e) {
    // Zero has no odd part, and the halving loop below would never end on it. For 0.75 the result
    // is m = 3, e = -2.
    if (x == 0) {
        m = 0;
        e = 0;
        return;
    }
    int ex = 0;
    const double f = std::frexp(x, &ex);
    m = static_cast<std::int64_t>(std::ldexp(f, 53));
    e = ex - 53;
    while ((m & 1) == 0) {
        m /= 2;
        ++e;
    }
}

std::uint64_t residueq(double x, std::uint64_t q, std::uint64_t inv2) {
    std::int64_t m = 0;
    int e = 0;
    dyadic(x, m, e);
    // The sign is put back at the end because the reduction is unsigned: -0.75 becomes q minus the
    // residue of 3 / 4, where dividing by 4 is multiplying by inv2 twice.
    std::uint64_t r = static_cast<std::uint64_t>(m < 0 ? -m : m) % q;
    r = e >= 0 ? n_mulmod2_preinv(r, n_powmod2(2, e, q), q, n_preinvert_limb(q))
               : n_mulmod2_preinv(r, n_powmod2(inv2, -e, q), q, n_preinvert_limb(q));
    return m < 0 && r != 0 ? q - r : r;
}

}  // namespace

namespace {

// value / 2^shift to the 64 bits of a long double: a double's 53 would leave
// whole numbers a unit in the last place off.
long double tolongdouble(const fmpz_t value, long shift, long double divisor) {
    if (fmpz_is_zero(value)) return 0;
    const long bits = static_cast<long>(fmpz_bits(value));
    fmpz_t top;
    fmpz_init(top);
    fmpz_abs(top, value);
    // Only the top 64 bits are kept and the dropped ones return as an exponent. A value of 3 with
    // shift 2 and divisor 1 gives 0.75.
    const long drop = bits > 64 ? bits - 64 : 0;
    fmpz_tdiv_q_2exp(top, top, static_cast<ulong>(drop));
    const long double m = static_cast<long double>(fmpz_get_ui(top));
    fmpz_clear(top);
    // Divided first: the power of two alone may pass a long double's range.
    const long double r = std::ldexp(m / divisor, static_cast<int>(drop - shift));
    return fmpz_sgn(value) < 0 ? -r : r;
}

// Residues of a layout's entries modulo q, as constant and s parts.
using residuerows = std::vector<std::vector<std::pair<int, std::pair<std::uint64_t, std::uint64_t>>>>;

// Summing modulo q is exact, so several elements between the same nodes add up without the
// rounding a sum of doubles would have.
residuerows residues(const layout& L, std::uint64_t q) {
    const std::uint64_t inv2 = n_invmod(2, q);
    residuerows rq(static_cast<std::size_t>(L.n));
    for (int r = 0; r < L.n; ++r)
        for (const auto& [c, e] : L.rows[static_cast<std::size_t>(r)]) {
            std::uint64_t r0 = 0, r1 = 0;
            for (double v : e.c0) r0 = n_addmod(r0, residueq(v, q, inv2), q);
            for (double v : e.c1) r1 = n_addmod(r1, residueq(v, q, inv2), q);
            rq[static_cast<std::size_t>(r)].push_back({c, {r0, r1}});
        }
    return rq;
}

void fill(nmod_mat_t a, const residuerows& rq, std::uint64_t s, nmod_t mod) {
    nmod_mat_zero(a);
    for (std::size_t r = 0; r < rq.size(); ++r)
        for (const auto& [c, e] : rq[r]) nmod_mat_entry(a, static_cast<slong>(r), c) = nmod_add(e.first, nmod_mul(e.second, s, mod), mod);
}

// The power of two that makes a layout's rows integers, and a bound in bits
// on its determinant's coefficients.
void sizes(const layout& L, long& shift, double& bits) {
    // Each row is scaled by the power of two its finest part needs, and the shifts add up over the
    // determinant. The product of the rows' absolute sums bounds every coefficient. A row of 0.75
    // and -2 needs shift 2 and becomes 3 and -8; it adds 2 + 1 + log2(3), about 4.6 bits, enough
    // for the sum 11.
    shift = 0;
    bits = 4;
    for (const auto& row : L.rows) {
        int need = 0;
        double top = -1e300, count = 0;
        for (const auto& [c, e] : row)
            for (const std::vector<double>* part : {&e.c0, &e.c1})
                for (double v : *part) {
                    std::int64_t m = 0;
                    int ex = 0;
                    dyadic(v, m, ex);
                    need = std::max(need, -ex);
                    top = std::max(top, std::log2(std::fabs(v)));
                    count += 1;
                }
        shift += need;
        if (top > -1e300) bits += need + top + std::log2(count + 1);
    }
}

}  // namespace

// The edges in kept must be deleted in base, and forced[k] holds positions in kept, not edge
// numbers. out[k][p] receives the coefficient of s^(lo[k] + p). On a false return out is left as
// it was.
bool exactpolynomials(const treesumgraph& g, const std::vector<edgestate>& base, const std::vector<std::size_t>& kept,
                      const std::vector<std::vector<std::size_t>>& forced, const std::vector<double>& values,
                      const std::vector<symbolclass>& cls, const std::vector<int>& lo, const std::vector<int>& hi,
                      std::vector<std::vector<long double>>& out) {
    const std::size_t leaves = forced.size();
    const layout L = build(g, base, values, cls);
    const int n = L.n;
    long shift = 0;
    double bits = 0;
    sizes(L, shift, bits);
    // A choice's border rows and columns hold +-1 only: a few bits more.
    bits += 2.0 * static_cast<double>(kept.size()) + 8;
    if (bits > 4e6) return false;
    // The choices' own highest powers, known from residues, bound the points needed.
    int top = 0;
    for (std::size_t k = 0; k < leaves; ++k) top = std::max(top, hi[k] + L.inductors);
    // A polynomial of degree d needs d + 1 values, so hi[k] must not be below the true highest
    // power of its choice. The inductors are added because the determinant carries one more s for
    // each.
    const int points = std::min(L.degree, top) + 1;
    // Every prime is above 2^62, so their product exceeds the bound with room for the sign: 200
    // bits take 5 primes, a product above 2^310. Each search starts from the last prime, which
    // keeps them distinct.
    const auto primes = static_cast<std::size_t>(bits / 61) + 2;
    std::vector<std::uint64_t> qs(primes);
    std::uint64_t q = std::uint64_t{1} << 62;
    for (auto& x : qs) x = q = n_nextprime(q, 0);
    // ys[prime][leaf][point]
    std::vector<std::vector<std::vector<std::uint64_t>>> ys(primes);
    // Each worker has its own matrices and writes only ys[pi], so the primes need no locking.
    parallel(primes, [&](std::size_t pi) {
        const std::uint64_t qq = qs[pi];
        nmod_t mod;
        nmod_init(&mod, qq);
        const residuerows rq = residues(L, qq);
        const std::uint64_t twoshift = n_powmod2(2, shift, qq);
        ys[pi].assign(leaves, std::vector<std::uint64_t>(static_cast<std::size_t>(points)));
        nmod_mat_t a, b, x;
        nmod_mat_init(a, n, n, qq);
        nmod_mat_init(b, n, static_cast<slong>(kept.size()), qq);
        nmod_mat_init(x, n, static_cast<slong>(kept.size()), qq);
        std::vector<slong> perm(static_cast<std::size_t>(n));
        for (int j = 0; j < points; ++j) {
            const std::uint64_t s = static_cast<std::uint64_t>(j + 1);
            fill(a, rq, s, mod);
            // L and U overwrite a, and perm records the row exchanges. A rank below n means the
            // base cannot be inverted at this s, which sends the point to the other branch.
            const slong rank = n > 0 ? nmod_mat_lu(perm.data(), a, 1) : 0;
            if (n > 0 && rank == n && !kept.empty()) {
                std::uint64_t det = 1;
                for (int k = 0; k < n; ++k) det = nmod_mul(det, nmod_mat_entry(a, k, k), mod);
                // The sign of the row permutation, from its cycles.
                std::vector<bool> seen(static_cast<std::size_t>(n), false);
                int parity = 0;
                for (int k = 0; k < n; ++k) {
                    if (seen[static_cast<std::size_t>(k)]) continue;
                    int len = 0;
                    for (slong m = k; !seen[static_cast<std::size_t>(m)]; m = perm[static_cast<std::size_t>(m)]) {
                        seen[static_cast<std::size_t>(m)] = true;
                        ++len;
                    }
                    // A cycle of length len is len - 1 exchanges: the order 1, 2, 0 is one cycle
                    // with parity 2 and keeps the sign, while 1, 0, 2 has parity 1 and flips it.
                    parity += len - 1;
                }
                if (parity & 1) det = nmod_neg(det, mod);
                // base^-1 a_v for every kept edge: L U x = P a_v.
                nmod_mat_zero(b);
                for (std::size_t e = 0; e < kept.size(); ++e) {
                    const graphedge& d = g.edges[kept[e]];
                    const auto put = [&](int node, std::uint64_t v) {
                        if (node == 1) return;
                        // row i of P a_v is row perm[i] of a_v
                        for (int i = 0; i < n; ++i)
                            if (perm[static_cast<std::size_t>(i)] == node - 2)
                                nmod_mat_entry(b, i, static_cast<slong>(e)) = nmod_add(nmod_mat_entry(b, i, static_cast<slong>(e)), v, mod);
                    };
                    put(d.v1, 1);
                    put(d.v2, qq - 1);
                }
                // L has an implied unit diagonal and U does not, hence the flags 1 and 0. The
                // second solve works in place on the result of the first.
                nmod_mat_solve_tril(x, a, b, 1);
                nmod_mat_solve_triu(x, a, x, 0);
                // Forcing edges borders the base matrix, so the determinant is det(base) times a
                // small one of size m, whose entries are the i-ends applied to base^-1 a_v. With
                // nothing forced it is det(base) itself. This saves an n by n elimination for
                // every choice.
                for (std::size_t k = 0; k < leaves; ++k) {
                    const std::vector<std::size_t>& f = forced[k];
                    const auto m = static_cast<slong>(f.size());
                    std::uint64_t d = det;
                    if (m > 0) {
                        nmod_mat_t small;
                        nmod_mat_init(small, m, m, qq);
                        for (slong r = 0; r < m; ++r) {
                            const graphedge& ge = g.edges[kept[f[static_cast<std::size_t>(r)]]];
                            for (slong cc = 0; cc < m; ++cc) {
                                const auto col = static_cast<slong>(f[static_cast<std::size_t>(cc)]);
                                std::uint64_t v = 0;
                                if (ge.i1 != 1) v = nmod_add(v, nmod_mat_entry(x, ge.i1 - 2, col), mod);
                                if (ge.i2 != 1) v = nmod_sub(v, nmod_mat_entry(x, ge.i2 - 2, col), mod);
                                nmod_mat_entry(small, r, cc) = v;
                            }
                        }
                        d = nmod_mul(d, nmod_mat_det(small), mod);
                        nmod_mat_clear(small);
                    }
                    ys[pi][k][static_cast<std::size_t>(j)] = nmod_mul(d, twoshift, mod);
                }
            } else {
                // The base is singular here (or nothing is kept): each choice on its own.
                for (std::size_t k = 0; k < leaves; ++k) {
                    // The shortcut needs an inverse, but a choice may be regular where the base is
                    // not, so its full matrix is built. Its extra entries are +-1, so the base's
                    // shift still makes it integral and both branches give the same scaled value.
                    std::vector<edgestate> st = base;
                    for (std::size_t e : forced[k]) st[kept[e]] = edgestate::forced;
                    const layout Lk = build(g, st, values, cls);
                    const residuerows rk = residues(Lk, qq);
                    nmod_mat_t c;
                    nmod_mat_init(c, Lk.n, Lk.n, qq);
                    fill(c, rk, s, mod);
                    const std::uint64_t d = Lk.n > 0 ? nmod_mat_det(c) : 1;
                    nmod_mat_clear(c);
                    ys[pi][k][static_cast<std::size_t>(j)] = nmod_mul(d, twoshift, mod);
                }
            }
        }
        // Coefficients of every choice's polynomial, in place of its values.
        std::vector<mp_limb_t> xs(static_cast<std::size_t>(points));
        // These must be the same values of s, in the same order, as in the evaluation loop above.
        for (int j = 0; j < points; ++j) xs[static_cast<std::size_t>(j)] = static_cast<mp_limb_t>(j + 1);
        for (std::size_t k = 0; k < leaves; ++k) {
            nmod_poly_t p;
            nmod_poly_init(p, qq);
            std::vector<mp_limb_t> y(ys[pi][k].begin(), ys[pi][k].end());
            nmod_poly_interpolate_nmod_vec(p, xs.data(), y.data(), points);
            for (int j = 0; j < points; ++j) ys[pi][k][static_cast<std::size_t>(j)] = nmod_poly_get_coeff_ui(p, j);
            nmod_poly_clear(p);
        }
        nmod_mat_clear(a);
        nmod_mat_clear(b);
        nmod_mat_clear(x);
    });
    // The Chinese remainder theorem, coefficient by coefficient.
    out.assign(leaves, {});
    parallel(leaves, [&](std::size_t k) {
        out[k].assign(static_cast<std::size_t>(hi[k] - lo[k] + 1), 0);
        fmpz_t value, product, previous;
        fmpz_init(value);
        fmpz_init(product);
        fmpz_init(previous);
        for (int pw = lo[k]; pw <= hi[k]; ++pw) {
            // Lowest powers can be negative: with 2 inductors, s^-2 is coefficient 0 of the
            // determinant. Powers outside the computed range keep their 0.
            const int j = pw + L.inductors;
            if (j < 0 || j >= points) continue;
            fmpz_zero(value);
            fmpz_one(product);
            for (std::size_t pi = 0; pi < primes; ++pi) {
                fmpz_set(previous, value);
                // The last argument asks for the representative nearest zero, so negative
                // coefficients come back negative. The product starts at 1, which lets the first
                // prime need no special case.
                fmpz_CRT_ui(value, previous, product, ys[pi][k][static_cast<std::size_t>(j)], qs[pi], 1);
                fmpz_mul_ui(product, product, qs[pi]);
            }
            out[k][static_cast<std::size_t>(pw - lo[k])] = tolongdouble(value, shift, L.impedances);
        }
        fmpz_clear(value);
        fmpz_clear(product);
        fmpz_clear(previous);
        // FLINT keeps freed integers per thread for reuse; a worker thread ends here.
        flint_cleanup();
    });
    return true;
}

}  // namespace large
