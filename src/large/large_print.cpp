/*
 * Turns two exact tree sums into the text of one numerator and one denominator. Both go through
 * the same shifts of exponents and the same scale factor, so their quotient stays as it was apart
 * from the row's sign, which goes into the numerator alone. The facts of both sums are gathered
 * first, then every term is converted and sorted by power of s. The text step depends on that
 * order, since it opens and closes a bracket wherever the power changes. A sum without terms
 * prints as 0.
 */
#include "large_print.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace large {

std::string shortest(double x) {
    char buffer[64];
    // to_chars writes no terminating NUL, so the string's end has to come from done.ptr.
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, done.ptr);
}

namespace {

// gcd(0, b) is the magnitude of b, which lets a running divisor start at 0; the result is never
// negative.
long long gcd(long long a, long long b) {
    while (b) {
        const long long t = a % b;
        a = b;
        b = t;
    }
    return a < 0 ? -a : a;
}

// Coefficients too small for a double are left out and said so.
struct leftout {
    int count = 0, low = 0, high = 0;
};

// On false, out may already hold some of the terms, unsorted, and why names the power after the
// shift by mins.
bool convert(const treesumexact& t, long double factor, const std::vector<int>& minkept, int mins,
             std::vector<printedterm>& out, leftout& left, const char* which, std::string& why) {
    for (const laurentterm& l : t.terms) {
        printedterm p;
        p.exps = l.exps;
        for (std::size_t k = 0; k < p.exps.size(); ++k) p.exps[k] -= minkept[k];
        p.power = l.spower - mins;
        const long double v = l.value * factor;
        const long double size = std::fabs(v);
        // Written as a negated <= so that a NaN is refused along with infinity.
        if (!(size <= std::numeric_limits<double>::max())) {
            why = "a coefficient of s^" + std::to_string(p.power) + " of the " + which + " is past the range of a double";
            return false;
        }
        // The limit is the smallest normal double, so subnormal values, which carry fewer digits,
        // and zero are counted as left out too.
        if (size < std::numeric_limits<double>::min()) {
            left.low = left.count == 0 ? p.power : std::min(left.low, p.power);
            left.high = left.count == 0 ? p.power : std::max(left.high, p.power);
            ++left.count;
            continue;
        }
        p.value = static_cast<double>(v);
        out.push_back(p);
    }
    // Within a power, the larger exponent of the earlier symbol first.
    std::sort(out.begin(), out.end(), [](const printedterm& a, const printedterm& b) {
        return a.power != b.power ? a.power < b.power : a.exps > b.exps;
    });
    return true;
}

// With two numerator terms left out at s^0 and s^3 the note reads "2 coefficients of s^0 to s^3 of
// the numerator", inside braces, which the netlist language reads as a comment.
std::string leftnote(const leftout& num, const leftout& den) {
    std::string note;
    const auto part = [](const leftout& l, const char* which) {
        return std::to_string(l.count) + (l.count == 1 ? " coefficient of s^" : " coefficients of s^") +
               std::to_string(l.low) + (l.high != l.low ? " to s^" + std::to_string(l.high) : std::string()) + " of the " + which;
    };
    if (num.count > 0) note = part(num, "numerator");
    if (den.count > 0) note += (note.empty() ? "" : ", and ") + part(den, "denominator");
    return note.empty() ? note : "{left out below the range of a double: " + note + "}\n";
}

std::string polynomial(const std::vector<printedterm>& terms, const std::vector<int>& keptnames,
                       const std::vector<std::string>& names) {
    std::string out;
    char buffer[64];
    for (std::size_t k = 0; k < terms.size(); ++k) {
        // Equal powers must be adjacent here, or one power would get several brackets.
        if (k == 0 || terms[k].power != terms[k - 1].power) {
            std::snprintf(buffer, sizeof buffer, "\n + s^%-2d (\n", terms[k].power);
            out += buffer;
        }
        out += "         " + shortest(terms[k].value);
        for (std::size_t j = 0; j < keptnames.size(); ++j) {
            const int e = terms[k].exps[j];
            if (e <= 0) continue;
            const std::string& name = names[static_cast<std::size_t>(keptnames[j])];
            if (e == 1) {
                // Three blanks take the width of "^2 ", so the columns stay aligned with exponents
                // of one or two digits.
                out += " " + name + "   ";
            } else {
                std::snprintf(buffer, sizeof buffer, "^%-2d", e);
                out += " " + name + buffer;
            }
        }
        out += "\n";
        if (k + 1 == terms.size() || terms[k + 1].power != terms[k].power) out += "\n        )";
    }
    if (terms.empty()) out += "        0";
    return out + "\n";
}

}  // namespace

bool printedform(const treesumexact& num, const treesumexact& den, int sign, const std::vector<double>& values,
                 const std::vector<int>& keptnames, printedfunction& out, std::string& why) {
    out = printedfunction{};
    const fullkeyfacts* facts[2] = {&num.facts, &den.facts};
    // The largest int marks a name that neither nonzero sum contains.
    std::vector<int> minexp(values.size(), std::numeric_limits<int>::max());
    int mins = std::numeric_limits<int>::max();
    bool positive = false;
    long long divisor = 0;
    for (int k = 0; k < 2; ++k) {
        const fullkeyfacts& f = *facts[k];
        // The facts of a zero sum must not lower the shared minima or count towards the sign.
        if (f.zero) continue;
        for (std::size_t j = 0; j < values.size(); ++j)
            if (j < f.hasname.size() && f.hasname[j]) minexp[j] = std::min(minexp[j], f.minexp[j]);
        mins = std::min(mins, f.mins);
        // The numerator's sign is the row's times its tree sum's.
        positive = positive || (k == 0 && sign < 0 ? f.negative : f.positive);
        divisor = gcd(divisor, f.divisor);
    }
    if (mins == std::numeric_limits<int>::max()) return true;  // both zero: "0" twice
    if (divisor == 0) divisor = 1;
    // The numbers' common powers, in logarithms first: they may pass a double's range on the way.
    long double factor = (positive ? 1.0L : -1.0L) / static_cast<long double>(divisor);
    for (std::size_t j = 0; j < values.size(); ++j)
        if (values[j] != 0.0 && minexp[j] != std::numeric_limits<int>::max() && minexp[j] != 0)
            factor /= powl(static_cast<long double>(values[j]), static_cast<long double>(minexp[j]));
    // A kept name found in neither sum is shifted by 0, not by the marker.
    std::vector<int> minkept;
    for (int name : keptnames) {
        const int m = minexp[static_cast<std::size_t>(name)];
        minkept.push_back(m == std::numeric_limits<int>::max() ? 0 : m);
    }
    leftout ln, ld;
    // With sign 1, -6 s^2 over -4 s has mins 1, divisor 2 and no positive term, so factor is -0.5
    // and the result is 3 s^1 over 2 s^0.
    if (!convert(num, factor * sign, minkept, mins, out.num, ln, "numerator", why) ||
        !convert(den, factor, minkept, mins, out.den, ld, "denominator", why))
        return false;
    out.note = leftnote(ln, ld);
    return true;
}

std::string framed(const printedfunction& f, const std::vector<int>& keptnames, const std::vector<std::string>& names) {
    return "\n Numerator:\n" + polynomial(f.num, keptnames, names) + "\n Denominator:\n" +
           polynomial(f.den, keptnames, names) + "\n End:\n\n";
}

}  // namespace large
