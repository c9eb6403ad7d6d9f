// Numbers as the printer writes them, without a formatted-output call each.
#include "evaluation/numformat.h"

#include <charconv>
#include <cmath>
#include <cstdio>

// to_chars in general form with a precision converts as printf's %g does with
// that precision; infinities and NaNs, whose spelling printf fixes, go to it.
// An integer of at most six digits prints in full, as %g prints it.
int formatg(double v, char* out) {
    if (v > -1e6 && v < 1e6 && v == static_cast<double>(static_cast<int>(v)) && (v != 0.0 || !std::signbit(v))) {
        int i = static_cast<int>(v);
        char digits[8];
        int n = 0;
        unsigned u = i < 0 ? 0u - static_cast<unsigned>(i) : static_cast<unsigned>(i);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        int length = 0;
        if (i < 0) out[length++] = '-';
        while (n > 0) out[length++] = digits[--n];
        return length;
    }
    if (!std::isfinite(v)) return std::snprintf(out, 32, "%g", v);
    std::to_chars_result r = std::to_chars(out, out + 32, v, std::chars_format::general, 6);
    return static_cast<int>(r.ptr - out);
}
