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

// The estimate of each coefficient on one circle and its error bound.
struct reading {
    std::vector<long double> value;
    std::vector<long double> error;  // absolute
};


template <typename T, typename F, typename Twiddle>
reading readcircle(const circleinput& in, long double rho, const F& f, const Twiddle& twiddle, long double delta,
                   circlestats& stats) {
    const int count = in.hi - in.lo + 1;
    const int m = count;
    std::vector<cplx<T>> values(static_cast<std::size_t>(m));
    T largest = T(0);
    parallel(static_cast<std::size_t>(m / 2 + 1), [&](std::size_t j) {
        const cplx<T> w = twiddle(static_cast<int>(j), m);  // e^(2 pi i j / m)
        values[j] = f(cplx<T>{T(rho) * w.re, T(rho) * w.im});
    });
    stats.evaluations += m / 2 + 1;
    for (int j = 0; j <= m / 2; ++j) {
        // The polynomial is real: its values at conjugate points are conjugate.
        if (j > 0 && j < m - j) values[static_cast<std::size_t>(m - j)] = {values[static_cast<std::size_t>(j)].re, -values[static_cast<std::size_t>(j)].im};
        const T size = magnitude1(values[static_cast<std::size_t>(j)]);
        if (size > largest) largest = size;
    }
    reading r;
    r.value.assign(static_cast<std::size_t>(count), 0);
    r.error.assign(static_cast<std::size_t>(count), 0);
    for (int k = in.lo; k <= in.hi; ++k) {
        const int idx = k - in.lo;
        if (!in.nonzero[static_cast<std::size_t>(idx)]) continue;
        const int shift = ((k % m) + m) % m;
        T sum = T(0);
        for (int j = 0; j < m; ++j) {
            const cplx<T> w = twiddle(static_cast<int>((static_cast<long long>(j) * shift) % m), m);
            // real part of values[j] * conj(w)
            sum += values[static_cast<std::size_t>(j)].re * w.re + values[static_cast<std::size_t>(j)].im * w.im;
        }
        const long double scale = powl(rho, static_cast<long double>(-k));
        r.value[static_cast<std::size_t>(idx)] = static_cast<long double>(sum / T(m)) * scale;
        r.error[static_cast<std::size_t>(idx)] = delta * static_cast<long double>(largest) * scale;
    }
    return r;
}

cplx<long double> twiddleld(int j, int m) {
    const long double a = 2.0L * 3.14159265358979323846264338327950288L * j / m;
    return {cosl(a), sinl(a)};
}

cplx<__float128> twiddleq(int j, int m) {
    const __float128 a = 2 * M_PIq * j / m;
    return {cosq(a), sinq(a)};
}

// log10 of a coefficient's size as far as it is known: its value where that
// is sure, else the bound on it.
long double logsize(long double value, long double error) {
    const long double v = absval(value);
    const long double x = v > 2 * error ? v : error;
    return x > 0 ? log10l(x) : -std::numeric_limits<long double>::infinity();
}

}  // namespace

namespace {

// log10 of every coefficient's size: the value read where it is sure, else a
// fit through the nearest sure ones (log sizes of a network polynomial bend
// smoothly), at most the bound the readings give.
std::vector<long double> predictedlogs(const circleinput& in, const std::vector<long double>& value,
                                       const std::vector<long double>& besterr, const std::vector<bool>& sure) {
    const int count = in.hi - in.lo + 1;
    std::vector<int> known;
    for (int k = 0; k < count; ++k)
        if (sure[static_cast<std::size_t>(k)]) known.push_back(k);
    std::vector<long double> logs(static_cast<std::size_t>(count), -std::numeric_limits<long double>::infinity());
    for (int k = 0; k < count; ++k) {
        const auto K = static_cast<std::size_t>(k);
        if (!in.nonzero[K]) continue;
        if (sure[K]) {
            logs[K] = log10l(absval(value[K]));
            continue;
        }
        const long double bound = logsize(value[K], besterr[K]);
        // The nearest sure ones, up to three.
        std::vector<int> near = known;
        std::sort(near.begin(), near.end(), [k](int x, int y) { return std::abs(x - k) < std::abs(y - k); });
        if (near.size() > 3) near.resize(3);
        long double guess = bound;
        if (near.size() == 1) {
            guess = std::min(bound, log10l(absval(value[static_cast<std::size_t>(near[0])])));
        } else if (near.size() >= 2) {
            // Lagrange through the points (index, log size), evaluated at k.
            long double sum = 0;
            for (std::size_t i = 0; i < near.size(); ++i) {
                long double term = log10l(absval(value[static_cast<std::size_t>(near[i])]));
                for (std::size_t j = 0; j < near.size(); ++j)
                    if (j != i) term *= static_cast<long double>(k - near[j]) / static_cast<long double>(near[i] - near[j]);
                sum += term;
            }
            guess = std::min(bound, sum);
        }
        logs[K] = guess;
    }
    return logs;
}

// How far, in decades, power k stands below the largest term on the circle
// of radius 10^lr (0: it is the largest).
long double standing(const circleinput& in, const std::vector<long double>& logs, int k, long double lr) {
    long double top = -std::numeric_limits<long double>::infinity();
    for (int i = 0; i < static_cast<int>(logs.size()); ++i)
        if (!std::isinf(logs[static_cast<std::size_t>(i)])) top = std::max(top, logs[static_cast<std::size_t>(i)] + (i + in.lo) * lr);
    return top - (logs[static_cast<std::size_t>(k)] + (k + in.lo) * lr);
}

// The next circle: among the radii where one pending power stands out most,
// the one where most pending powers come within the window.
long double nextradius(const circleinput& in, const std::vector<long double>& logs, const std::vector<bool>& pend,
                       long double window, const std::vector<long double>& tried, long double around) {
    const int count = static_cast<int>(logs.size());
    long double best = -1;
    int bestscore = -1;
    for (int k = 0; k < count; ++k) {
        if (!pend[static_cast<std::size_t>(k)]) continue;
        // Where it stands out most; of the radii nearly as good, the nearest:
        // far out or in the matrix entries lose the small parts that matter.
        const long double here = log10l(around);
        long double least = std::numeric_limits<long double>::infinity();
        for (long double x = here - 80; x <= here + 80; x += 0.125L) least = std::min(least, standing(in, logs, k, x));
        long double lr = here, nearest = std::numeric_limits<long double>::infinity();
        for (long double x = here - 80; x <= here + 80; x += 0.125L)
            if (standing(in, logs, k, x) <= least + 0.25L && absval(x - here) < nearest) {
                nearest = absval(x - here);
                lr = x;
            }
        bool seen = false;
        for (long double t : tried) seen = seen || absval(log10l(t) - lr) < 0.05L;
        if (seen) continue;
        int score = 0;
        for (int i = 0; i < count; ++i) score += pend[static_cast<std::size_t>(i)] && standing(in, logs, i, lr) <= window;
        if (score > bestscore) {
            bestscore = score;
            best = powl(10.0L, lr);
        }
    }
    return best;
}

// The error of the long double values on this circle, measured against
// __float128 at one of its points; that of __float128 follows from it, the
// loss being the matrix's and not the type's.
struct precision {
    long double ld = 0, q = 0;
};

precision measured(const circleinput& in, long double rho, circlestats& stats) {
    const cplx<long double> w = twiddleld(1, 7);
    const cld z{rho * w.re, rho * w.im};
    const cld a = in.f(z);
    const cqd b = in.fq(cqd{__float128(z.re), __float128(z.im)});
    stats.evaluations += 2;
    const long double bm = static_cast<long double>(magnitude1(b));
    const long double diff = absval(a.re - static_cast<long double>(b.re)) + absval(a.im - static_cast<long double>(b.im));
    const long double d = bm > 0 ? diff / bm : 1;
    precision p;
    p.ld = std::max(16 * d, 64 * std::numeric_limits<long double>::epsilon());
    p.q = std::max(16 * d * 1.8e-15L, 1e-32L);
    return p;
}

}  // namespace

void circlecoefficients(const circleinput& in, std::vector<long double>& value, std::vector<long double>& bound,
                        circlestats& stats) {
    const int count = in.hi - in.lo + 1;
    value.assign(static_cast<std::size_t>(count), 0);
    std::vector<long double> besterr(static_cast<std::size_t>(count), std::numeric_limits<long double>::infinity());
    std::vector<bool> sure(static_cast<std::size_t>(count), false), pend(static_cast<std::size_t>(count), false);
    const auto update = [&] {
        int left = 0;
        for (int k = 0; k < count; ++k) {
            const auto K = static_cast<std::size_t>(k);
            sure[K] = in.nonzero[K] && besterr[K] <= in.tolerance * absval(value[K]);
            pend[K] = in.nonzero[K] && !sure[K];
            left += pend[K];
        }
        return left;
    };
    std::vector<long double> tried;
    long double rho = in.rho0, window = 6;
    int left = count, stale = 0;
    for (int circle = 0; circle < 40 && left > 0 && stale < 6; ++circle) {
        const precision p = measured(in, rho, stats);
        // long double where it reads something here, __float128 where not.
        const bool quad = log10l(static_cast<long double>(in.tolerance) / p.ld) < 2;
        const long double delta = quad ? p.q : p.ld;
        const reading r = quad ? readcircle<__float128>(in, rho, in.fq, twiddleq, delta, stats)
                               : readcircle<long double>(in, rho, in.f, twiddleld, delta, stats);
        ++(quad ? stats.quadcircles : stats.circles);
        tried.push_back(rho);
        for (int k = 0; k < count; ++k) {
            const auto K = static_cast<std::size_t>(k);
            if (in.nonzero[K] && r.error[K] < besterr[K]) {
                besterr[K] = r.error[K];
                value[K] = r.value[K];
            }
        }
        const int now = update();
        if (std::getenv("QL_DEBUG")) {
            std::string z;
            for (int k = 0; k < count; ++k) z += pend[static_cast<std::size_t>(k)] ? 'p' : (sure[static_cast<std::size_t>(k)] ? 's' : '0');
            std::fprintf(stderr, "  circle %d rho %Lg quad %d delta %Lg: %s\n", circle, rho, quad, delta, z.c_str());
            for (int k = 0; k < count; ++k) std::fprintf(stderr, "    c%d %Lg err %Lg\n", k + in.lo, value[static_cast<std::size_t>(k)], besterr[static_cast<std::size_t>(k)]);
        }
        stale = now < left ? 0 : stale + 1;
        left = now;
        if (left == 0) break;
        window = std::max(log10l(static_cast<long double>(in.tolerance) / delta) - 1, 0.5L);
        const std::vector<long double> logs = predictedlogs(in, value, besterr, sure);
        long double next = nextradius(in, logs, pend, window, tried, rho);
        if (next <= 0) next = rho * powl(10.0L, (circle % 2 == 0 ? 1 : -1) * (1 + circle));  // every best radius tried
        rho = next;
    }
    bound.assign(static_cast<std::size_t>(count), 0);
    for (int k = 0; k < count; ++k) {
        const auto K = static_cast<std::size_t>(k);
        if (!in.nonzero[K]) continue;
        if (pend[K])
            bound[K] = absval(value[K]) + besterr[K];
        else
            stats.worst = std::max(stats.worst, static_cast<double>(besterr[K] / absval(value[K])));
    }
}

}  // namespace large
