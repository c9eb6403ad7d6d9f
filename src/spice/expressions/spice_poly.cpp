// Polynomials of several controlling quantities in SPICE's order of
// products, and their partial derivatives at a point.
#include "expressions/spice_poly.h"

#include <cmath>

namespace spice {

// In the order, a product x_a x_b ... (a <= b <= ...) is followed by the one
// where the last factor below x_n is raised by one index and every factor
// after it takes that new index; after x_n^d comes x_1^(d+1).
void nextproduct(std::vector<unsigned long>& exponents) {
    const std::size_t n = exponents.size(), last = n - 1;
    std::size_t v = last;
    for (std::size_t k = last; k-- > 0;)
        if (exponents[k] > 0) {
            v = k;
            break;
        }
    const unsigned long tail = exponents[last];
    if (v == last) {  // x_n^d: the next degree
        exponents[last] = 0;
        exponents[0] = tail + 1;
        return;
    }
    exponents[v] -= 1;
    exponents[last] = 0;
    exponents[v + 1] += tail + 1;
}

bool islinear(const std::vector<double>& coefficients, std::size_t dimensions) {
    for (std::size_t k = dimensions + 1; k < coefficients.size(); ++k)
        if (coefficients[k] != 0.0) return false;
    return true;
}

std::vector<double> partials(const std::vector<double>& coefficients, const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> d(n, 0.0);
    if (n == 0 || coefficients.size() < 2) return d;
    std::vector<unsigned long> e(n, 0);
    e[0] = 1;
    std::vector<double> power(n), prefix(n + 1), suffix(n + 1);
    for (std::size_t c = 1; c < coefficients.size(); ++c, nextproduct(e)) {
        const double p = coefficients[c];
        if (p == 0.0) continue;
        for (std::size_t j = 0; j < n; ++j) power[j] = e[j] ? std::pow(x[j], static_cast<double>(e[j])) : 1.0;
        prefix[0] = suffix[n] = 1.0;
        for (std::size_t j = 0; j < n; ++j) prefix[j + 1] = prefix[j] * power[j];
        for (std::size_t j = n; j-- > 0;) suffix[j] = suffix[j + 1] * power[j];
        for (std::size_t k = 0; k < n; ++k) {
            if (e[k] == 0) continue;
            const double own = static_cast<double>(e[k]) * (e[k] > 1 ? std::pow(x[k], static_cast<double>(e[k] - 1)) : 1.0);
            d[k] += p * own * prefix[k] * suffix[k + 1];
        }
    }
    return d;
}

}  // namespace spice
