/*
 * Recovers polynomial coefficients by sampling the polynomials on a circle and applying an inverse
 * discrete Fourier transform, repeating on new radii until the known non-zero coefficients meet
 * the tolerance or progress stops. Each round measures the precision available at the radius,
 * reads in long double or __float128 per polynomial, and merges the readings into one shared state
 * that keeps the smallest error seen for a coefficient. That state is then reclassified into sure
 * and pending powers, and the sizes estimated from it steer the choice of the next radius. The
 * order matters: merge, reclassify, estimate sizes, choose.
 */
#include "large_circle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <quadmath.h>

#include "large_parallel.h"

namespace large {

namespace {

template <typename T>
T absval(T x) { return x < T(0) ? -x : x; }

constexpr long double infinity = std::numeric_limits<long double>::infinity();

cplx<long double> twiddleld(int j, int m) {
    const long double a = 2.0L * 3.14159265358979323846264338327950288L * j / m;
    return {cosl(a), sinl(a)};
}

cplx<__float128> twiddleq(int j, int m) {
    const __float128 a = 2 * M_PIq * j / m;
    return {cosq(a), sinq(a)};
}

// Points per circle: at least the widest power range in the group, so no two powers of one
// polynomial coincide modulo m and alias. Powers -2..3 need 6 points.
int span(const circlegroup& in) {
    int m = 1;
    for (const polyspec& p : in.polys) m = std::max(m, p.hi - p.lo + 1);
    return m;
}

// Every polynomial's coefficients read on one circle, with their error
// bounds for values of relative error delta[p].
struct reading {
    // Both are indexed by polynomial, then by power - lo; error stays infinite for powers known to
    // be zero.
    std::vector<std::vector<long double>> value, error;
};

// Evaluates f at m equally spaced points, then gets each coefficient as the mean of value times
// conj(w)^k, divided by rho^k. T sets the precision of the samples and the sum; the results are
// long double either way.
template <typename T, typename F, typename Twiddle>
reading readcircle(const circlegroup& in, long double rho, const F& f, const Twiddle& twiddle,
                   const std::vector<long double>& delta, circlestats& stats) {
    const int m = span(in);
    const std::size_t polys = in.polys.size();
    std::vector<std::vector<cplx<T>>> values(static_cast<std::size_t>(m));
    // Only the points from angle 0 to half a turn are evaluated. Each call writes its own
    // values[j], so their order does not matter.
    parallel(static_cast<std::size_t>(m / 2 + 1), [&](std::size_t j) {
        const cplx<T> w = twiddle(static_cast<int>(j), m);  // e^(2 pi i j / m)
        values[j] = f(cplx<T>{T(rho) * w.re, T(rho) * w.im});
    });
    stats.evaluations += m / 2 + 1;
    // The polynomials are real: their values at conjugate points are conjugate.
    for (int j = 1; j < m - j; ++j) {
        // With m = 6, points 1 and 2 fill 5 and 4, while 0 and 3 lie on the real axis and are
        // their own mirror images.
        values[static_cast<std::size_t>(m - j)] = values[static_cast<std::size_t>(j)];
        for (auto& v : values[static_cast<std::size_t>(m - j)]) v.im = -v.im;
    }
    reading r;
    r.value.resize(polys);
    r.error.resize(polys);
    for (std::size_t p = 0; p < polys; ++p) {
        const polyspec& s = in.polys[p];
        const int count = s.hi - s.lo + 1;
        T largest = T(0);
        for (int j = 0; j < m; ++j) largest = std::max(largest, magnitude1(values[static_cast<std::size_t>(j)][p]));
        r.value[p].assign(static_cast<std::size_t>(count), 0);
        r.error[p].assign(static_cast<std::size_t>(count), infinity);
        for (int k = s.lo; k <= s.hi; ++k) {
            const auto idx = static_cast<std::size_t>(k - s.lo);
            if (!s.nonzero[idx]) continue;
            // The remainder of a negative power is negative in C++, so m is added before the
            // second reduction: k = -2 with m = 6 gives 4.
            const int shift = ((k % m) + m) % m;
            T sum = T(0);
            for (int j = 0; j < m; ++j) {
                // The product is formed in long long so it cannot overflow int, and reduced modulo
                // m so the angle stays below one full turn.
                const cplx<T> w = twiddle(static_cast<int>((static_cast<long long>(j) * shift) % m), m);
                const cplx<T>& v = values[static_cast<std::size_t>(j)][p];
                sum += v.re * w.re + v.im * w.im;  // the real part of v times conj(w)
            }
            const long double scale = powl(rho, static_cast<long double>(-k));
            r.value[p][idx] = static_cast<long double>(sum / T(m)) * scale;
            // The error of the mean is taken as delta times the largest sample, then scaled like
            // the coefficient. With delta 1e-15, largest sample 1e6 and rho^k = 1e3, the bound is
            // 1e-12.
            r.error[p][idx] = delta[p] * static_cast<long double>(largest) * scale;
        }
    }
    return r;
}

// The relative error of every polynomial's long double value on this
// circle, measured against __float128 at one of its points; that of
// __float128 follows from it, the loss being the matrix's and not the type's.
void measured(const circlegroup& in, long double rho, std::vector<long double>& ld, std::vector<long double>& q,
              circlestats& stats) {
    const cplx<long double> w = twiddleld(1, 7);
    const cld z{rho * w.re, rho * w.im};
    std::vector<cld> a;
    std::vector<cqd> b;
    parallel(2, [&](std::size_t k) {
        if (k == 0)
            a = in.f(z);
        else
            b = in.fq(cqd{__float128(z.re), __float128(z.im)});
    });
    stats.evaluations += 2;
    ld.resize(in.polys.size());
    q.resize(in.polys.size());
    for (std::size_t p = 0; p < in.polys.size(); ++p) {
        const long double bm = static_cast<long double>(magnitude1(b[p]));
        const long double diff = absval(a[p].re - static_cast<long double>(b[p].re)) + absval(a[p].im - static_cast<long double>(b[p].im));
        // A zero reference value gives no scale to compare with, so the error counts as total.
        const long double d = bm > 0 ? diff / bm : 1;
        // The measured difference is widened 16 times and kept above a floor, since agreement at
        // one point does not prove zero error elsewhere. A d of 1e-10 gives 1.6e-9 here and
        // 2.88e-24 for __float128.
        ld[p] = std::max(16 * d, 64 * std::numeric_limits<long double>::epsilon());
        q[p] = std::max(16 * d * 1.8e-15L, 1e-32L);
    }
}

// log10 of every coefficient's size: the value read where it is sure, else a
// fit through the nearest sure ones (log sizes of a network polynomial bend
// smoothly), at most the bound the readings give.
std::vector<long double> predictedlogs(const polyspec& s, const std::vector<long double>& value,
                                       const std::vector<long double>& besterr, const std::vector<bool>& sure) {
    const int count = s.hi - s.lo + 1;
    // Offsets from lo, not powers.
    std::vector<int> known;
    for (int k = 0; k < count; ++k)
        if (sure[static_cast<std::size_t>(k)]) known.push_back(k);
    std::vector<long double> logs(static_cast<std::size_t>(count), -infinity);
    for (int k = 0; k < count; ++k) {
        const auto K = static_cast<std::size_t>(k);
        if (!s.nonzero[K]) continue;
        if (sure[K]) {
            logs[K] = log10l(absval(value[K]));
            continue;
        }
        const long double v = absval(value[K]), e = besterr[K];
        // The floor keeps the logarithm finite when both reading and error are 0; an infinite
        // error means there is no bound yet.
        const long double bound = std::isinf(e) ? infinity : log10l(std::max(v + e, std::numeric_limits<long double>::min()));
        std::vector<int> near = known;
        std::sort(near.begin(), near.end(), [k](int x, int y) { return std::abs(x - k) < std::abs(y - k); });
        if (near.size() > 3) near.resize(3);
        long double guess = bound;
        if (near.size() == 1) {
            guess = std::min(bound, log10l(absval(value[static_cast<std::size_t>(near[0])])));
        } else if (near.size() >= 2) {
            long double sum = 0;
            for (std::size_t i = 0; i < near.size(); ++i) {
                long double term = log10l(absval(value[static_cast<std::size_t>(near[i])]));
                // Lagrange interpolation on the logs, which extrapolates when k lies outside the
                // sure powers. Logs 0 and -2 at offsets 0 and 1 give -4 at offset 2.
                for (std::size_t j = 0; j < near.size(); ++j)
                    if (j != i) term *= static_cast<long double>(k - near[j]) / static_cast<long double>(near[i] - near[j]);
                sum += term;
            }
            guess = std::min(bound, sum);
        }
        // Without a reading or a sure neighbour the guess is still infinite; 0 replaces it because
        // standing leaves infinite logs out of its maximum.
        logs[K] = std::isinf(guess) ? 0 : guess;
    }
    return logs;
}

// How far, in decades, power k stands below the largest term of its
// polynomial on the circle of radius 10^lr.
long double standing(const polyspec& s, const std::vector<long double>& logs, int k, long double lr) {
    // Here k is an offset from lo. With lo = 0 and logs 0, -2, -9, offset 2 stands 9 decades down
    // at lr = 0, but at lr = 7 the terms are 0, 5, 5 and it stands 0 down.
    long double top = -infinity;
    for (int i = 0; i < static_cast<int>(logs.size()); ++i)
        if (!std::isinf(logs[static_cast<std::size_t>(i)])) top = std::max(top, logs[static_cast<std::size_t>(i)] + (i + s.lo) * lr);
    return top - (logs[static_cast<std::size_t>(k)] + (k + s.lo) * lr);
}

// The best reading so far with its error, and the estimated log sizes. Powers known to be zero are
// neither sure nor pend.
struct state {
    std::vector<std::vector<long double>> value, besterr, logs;
    std::vector<std::vector<bool>> sure, pend;
    std::vector<long double> window;  // per polynomial, from the last circle
};

// The next circle: among the radii where one pending power stands out most
// (of those nearly as good, the nearest: far out or in, matrix entries lose
// the small parts that matter), the one where most pending powers come within
// their windows.
long double nextradius(const circlegroup& in, const state& st, const std::vector<long double>& tried, long double around) {
    const long double here = log10l(around);
    long double best = -1;
    // Starting below 0 lets a candidate with score 0 win, so -1 is returned only when no pending
    // power offers an untried radius.
    long bestscore = -1;
    for (std::size_t p = 0; p < in.polys.size(); ++p) {
        const polyspec& s = in.polys[p];
        for (int k = 0; k <= s.hi - s.lo; ++k) {
            if (!st.pend[p][static_cast<std::size_t>(k)]) continue;
            long double least = infinity;
            // The scan covers 80 decades either side of the current radius in steps of an eighth
            // of a decade. The first pass finds the least standing, the second the nearest radius
            // within a quarter decade of it.
            for (long double x = here - 80; x <= here + 80; x += 0.125L) least = std::min(least, standing(s, st.logs[p], k, x));
            long double lr = here, nearest = infinity;
            for (long double x = here - 80; x <= here + 80; x += 0.125L)
                if (standing(s, st.logs[p], k, x) <= least + 0.25L && absval(x - here) < nearest) {
                    nearest = absval(x - here);
                    lr = x;
                }
            bool seen = false;
            // Radii within 0.05 decades of an earlier circle are skipped, as they would give
            // nearly the same reading.
            for (long double t : tried) seen = seen || absval(log10l(t) - lr) < 0.05L;
            if (seen) continue;
            long score = 0;
            for (std::size_t q = 0; q < in.polys.size(); ++q)
                for (int i = 0; i <= in.polys[q].hi - in.polys[q].lo; ++i)
                    score += st.pend[q][static_cast<std::size_t>(i)] && standing(in.polys[q], st.logs[q], i, lr) <= st.window[q];
            if (score > bestscore) {
                bestscore = score;
                best = powl(10.0L, lr);
            }
        }
    }
    return best;
}

// Merges coefficient by coefficient, so one polynomial may end up with values from several
// circles. Polynomials not marked in use are left alone, because this reading was not made at the
// precision chosen for them.
void take(const reading& r, const std::vector<bool>& use, state& st, const circlegroup& in) {
    for (std::size_t p = 0; p < in.polys.size(); ++p) {
        if (!use[p]) continue;
        for (std::size_t k = 0; k < st.value[p].size(); ++k)
            if (in.polys[p].nonzero[k] && r.error[p][k] < st.besterr[p][k]) {
                st.besterr[p][k] = r.error[p][k];
                st.value[p][k] = r.value[p][k];
            }
    }
}

// Recomputes both flags from the merged readings and returns the number still pending. A value of
// 0 with a non-zero error stays pending, since the test is relative.
long update(const circlegroup& in, state& st) {
    long left = 0;
    for (std::size_t p = 0; p < in.polys.size(); ++p)
        for (std::size_t k = 0; k < st.value[p].size(); ++k) {
            st.sure[p][k] = in.polys[p].nonzero[k] && st.besterr[p][k] <= in.tolerance * absval(st.value[p][k]);
            st.pend[p][k] = in.polys[p].nonzero[k] && !st.sure[p][k];
            left += st.pend[p][k];
        }
    return left;
}

}  // namespace

// Each polyspec needs hi - lo + 1 flags in nonzero, and f and fq must return one value per
// polynomial in the order of polys. The counters in stats are added to, not reset.
void circlecoefficients(const circlegroup& in, std::vector<std::vector<long double>>& value,
                        std::vector<std::vector<long double>>& bound, circlestats& stats) {
    const std::size_t polys = in.polys.size();
    state st;
    st.value.resize(polys);
    st.besterr.resize(polys);
    st.logs.resize(polys);
    st.sure.resize(polys);
    st.pend.resize(polys);
    st.window.assign(polys, 6);
    for (std::size_t p = 0; p < polys; ++p) {
        const auto count = static_cast<std::size_t>(in.polys[p].hi - in.polys[p].lo + 1);
        st.value[p].assign(count, 0);
        st.besterr[p].assign(count, infinity);
        st.sure[p].assign(count, false);
        st.pend[p].assign(count, false);
    }
    // All errors are infinite at this point, so every power marked non-zero becomes pending; if
    // there are none, the loop does not run and nothing is evaluated.
    long left = update(in, st);
    std::vector<long double> tried;
    long double rho = in.rho0;
    int stale = 0;
    // Stops after 40 circles, or after six in a row that do not lower the pending count.
    for (int circle = 0; circle < 40 && left > 0 && stale < 6; ++circle) {
        std::vector<long double> dld, dq;
        measured(in, rho, dld, dq, stats);
        // long double where it reads something here, __float128 where not.
        std::vector<bool> byld(polys), byq(polys);
        bool anyld = false, anyq = false;
        for (std::size_t p = 0; p < polys; ++p) {
            bool pending = false;
            for (bool x : st.pend[p]) pending = pending || x;
            // Long double must leave at least one decade between its error and the tolerance: at
            // tolerance 1e-10, an error of 1e-12 qualifies and 1.6e-9 sends the polynomial to
            // __float128.
            byld[p] = pending && log10l(static_cast<long double>(in.tolerance) / dld[p]) >= 1;
            byq[p] = pending && !byld[p];
            anyld = anyld || byld[p];
            anyq = anyq || byq[p];
        }
        if (anyld) {
            take(readcircle<long double>(in, rho, in.f, twiddleld, dld, stats), byld, st, in);
            ++stats.circles;
        }
        if (anyq) {
            take(readcircle<__float128>(in, rho, in.fq, twiddleq, dq, stats), byq, st, in);
            ++stats.quadcircles;
        }
        tried.push_back(rho);
        const long now = update(in, st);
        stale = now < left ? 0 : stale + 1;
        left = now;
        if (std::getenv("QL_DEBUG")) std::fprintf(stderr, "  circle %d rho %Lg: %ld pending\n", circle, rho, left);
        if (left == 0) break;
        for (std::size_t p = 0; p < polys; ++p) {
            // The number of decades a power may stand below the largest term and still be read,
            // less one in reserve. Tolerance 1e-10 and error 1e-16 give 5.
            st.window[p] = std::max(log10l(static_cast<long double>(in.tolerance) / (byq[p] ? dq[p] : dld[p])) - 1, 0.5L);
            st.logs[p] = predictedlogs(in.polys[p], st.value[p], st.besterr[p], st.sure[p]);
        }
        long double next = nextradius(in, st, tried, rho);
        // The steps alternate and grow, so repeated fallbacks from circle 0 land 1, -1, 2, -2
        // decades from the starting radius.
        if (next <= 0) next = rho * powl(10.0L, (circle % 2 == 0 ? 1 : -1) * (1 + circle));  // every best radius tried
        rho = next;
    }
    value = st.value;
    bound.resize(polys);
    for (std::size_t p = 0; p < polys; ++p) {
        bound[p].assign(st.value[p].size(), 0);
        for (std::size_t k = 0; k < st.value[p].size(); ++k) {
            if (!in.polys[p].nonzero[k]) continue;
            // A pending coefficient can be as large as its best reading plus that reading's error;
            // the reading itself is still returned in value.
            if (st.pend[p][k])
                bound[p][k] = absval(st.value[p][k]) + st.besterr[p][k];
            else
                stats.worst = std::max(stats.worst, static_cast<double>(st.besterr[p][k] / absval(st.value[p][k])));
        }
    }
}

}  // namespace large
