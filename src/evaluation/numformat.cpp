// Numbers as the printer writes them, without a formatted-output call each.
#include "evaluation/numformat.h"

#include <charconv>
#include <cmath>
#include <cstdio>

// to_chars in general form with a precision converts as printf's %g does with
// that precision; infinities and NaNs, whose spelling printf fixes, go to it.
int formatg(double v, char* out) {
    if (!std::isfinite(v)) return std::snprintf(out, 32, "%g", v);
    std::to_chars_result r = std::to_chars(out, out + 32, v, std::chars_format::general, 6);
    return static_cast<int>(r.ptr - out);
}
