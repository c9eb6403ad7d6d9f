#include "large_circle.h"

#include <cmath>
#include <limits>
#include <quadmath.h>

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
    for (int j = 0; j <= m / 2; ++j) {
        const cplx<T> w = twiddle(j, m);  // e^(2 pi i j / m)
        const cplx<T> z{T(rho) * w.re, T(rho) * w.im};
        values[static_cast<std::size_t>(j)] = f(z);
        ++stats.evaluations;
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

// The radius on which power k stands out most beside the others, as far as
// their sizes are known.
long double bestradius(const circleinput& in, const std::vector<long double>& logs, int k, long double around) {
    long double bestlr = log10l(around), bestratio = -std::numeric_limits<long double>::infinity();
    for (long double lr = log10l(around) - 60; lr <= log10l(around) + 60; lr += 0.125L) {
        long double top = -std::numeric_limits<long double>::infinity();
        for (int i = in.lo; i <= in.hi; ++i) {
            const long double l = logs[static_cast<std::size_t>(i - in.lo)];
            if (std::isinf(l)) continue;
            top = std::max(top, l + i * lr);
        }
        const long double ratio = logs[static_cast<std::size_t>(k - in.lo)] + k * lr - top;
        if (ratio > bestratio + 1e-9L) {
            bestratio = ratio;
            bestlr = lr;
        }
    }
    return powl(10.0L, bestlr);
}

}  // namespace

bool circlecoefficients(const circleinput& in, std::vector<long double>& value, circlestats& stats, std::string& why) {
    const int count = in.hi - in.lo + 1;
    value.assign(static_cast<std::size_t>(count), 0);
    std::vector<long double> besterr(static_cast<std::size_t>(count), std::numeric_limits<long double>::infinity());
    std::vector<long double> logs(static_cast<std::size_t>(count), -std::numeric_limits<long double>::infinity());
    const auto pending = [&](int idx) {
        return in.nonzero[static_cast<std::size_t>(idx)] &&
               !(besterr[static_cast<std::size_t>(idx)] <= in.tolerance * absval(value[static_cast<std::size_t>(idx)]));
    };
    // The error of the long double values, measured against __float128 at two points.
    long double delta = 0;
    for (int j = 0; j < 2; ++j) {
        const cplx<long double> w = twiddleld(j, 7);
        const cld z{in.rho0 * w.re, in.rho0 * w.im};
        const cld a = in.f(z);
        const cqd b = in.fq(cqd{__float128(z.re), __float128(z.im)});
        const long double bm = static_cast<long double>(magnitude1(b));
        const long double diff = absval(a.re - static_cast<long double>(b.re)) + absval(a.im - static_cast<long double>(b.im));
        if (bm > 0) delta = std::max(delta, diff / bm);
        stats.evaluations += 2;
    }
    delta = std::max(16 * delta, 64 * std::numeric_limits<long double>::epsilon());
    const long double deltaq = 1e-30L;
    std::vector<long double> tried;
    long double rho = in.rho0;
    for (int round = 0; round < 2; ++round) {
        const bool quad = round == 1;
        for (int circle = 0; circle < (quad ? 12 : 30); ++circle) {
            const reading r = quad ? readcircle<__float128>(in, rho, in.fq, twiddleq, deltaq, stats)
                                   : readcircle<long double>(in, rho, in.f, twiddleld, delta, stats);
            ++(quad ? stats.quadcircles : stats.circles);
            tried.push_back(rho);
            for (int idx = 0; idx < count; ++idx) {
                if (!in.nonzero[static_cast<std::size_t>(idx)]) continue;
                if (r.error[static_cast<std::size_t>(idx)] < besterr[static_cast<std::size_t>(idx)]) {
                    besterr[static_cast<std::size_t>(idx)] = r.error[static_cast<std::size_t>(idx)];
                    value[static_cast<std::size_t>(idx)] = r.value[static_cast<std::size_t>(idx)];
                }
                logs[static_cast<std::size_t>(idx)] = logsize(value[static_cast<std::size_t>(idx)], besterr[static_cast<std::size_t>(idx)]);
            }
            // The worst pending power gets its best circle next, unless tried.
            int worst = -1;
            long double worstratio = 0;
            for (int idx = 0; idx < count; ++idx) {
                if (!pending(idx)) continue;
                const long double ratio = besterr[static_cast<std::size_t>(idx)] / std::max(absval(value[static_cast<std::size_t>(idx)]), std::numeric_limits<long double>::min());
                if (worst < 0 || ratio > worstratio) {
                    worst = idx;
                    worstratio = ratio;
                }
            }
            if (worst < 0) {
                for (int idx = 0; idx < count; ++idx)
                    if (in.nonzero[static_cast<std::size_t>(idx)])
                        stats.worst = std::max(stats.worst, static_cast<double>(besterr[static_cast<std::size_t>(idx)] / absval(value[static_cast<std::size_t>(idx)])));
                return true;
            }
            long double next = bestradius(in, logs, worst + in.lo, rho);
            bool seen = false;
            for (long double t : tried) seen = seen || absval(log10l(t) - log10l(next)) < 0.05L;
            if (seen) {
                // Known sizes do not point elsewhere: look further out or in.
                next = rho * powl(10.0L, (circle % 2 == 0 ? 1 : -1) * (1 + circle));
            }
            rho = next;
        }
        rho = in.rho0;
        tried.clear();
    }
    why = "a coefficient could not be computed to the precision asked";
    return false;
}

}  // namespace large
