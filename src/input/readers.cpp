// The three token readers and their shared echo frame.
#include "input/readers.h"

#include <cstdio>

#include "input/streams.h"

int lastchar = 0;

namespace {

enum class charclass { separator, token, eof };

bool is_separator(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';';
}

void echo_pending() {
    if (lastchar != 0) std::fprintf(outstream, "%c", lastchar);
}

// Reads characters until a token character or a separator that ends a begun
// token. Comments and leading separators are echoed on the way; a comment does
// not separate tokens.
charclass nextchar(bool begun) {
    int depth = 0;
    for (;;) {
        int c = std::fgetc(instream);
        if (c == EOF) {
            lastchar = 0;
            return charclass::eof;
        }
        lastchar = c;
        if (c == '{') ++depth;
        if (depth > 0) {
            std::fprintf(outstream, "%c", c);
            if (c == '}') --depth;
            continue;
        }
        if (is_separator(c)) {
            if (begun) return charclass::separator;
            std::fprintf(outstream, "%c", c);
            continue;
        }
        return charclass::token;
    }
}

// Mantissa times repeated factors of 0.1 or 10.0. Once the value is 0 or
// infinite further factors change nothing, so the loop may end there.
double scale(double value, std::uint32_t exponent) {
    bool negative = static_cast<std::int32_t>(exponent) < 0;
    std::uint32_t count = negative ? 0u - exponent : exponent;
    double factor = negative ? 0.1 : 10.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (value == 0.0 || value - value != 0.0) break;
        value *= factor;
    }
    return value;
}

}  // namespace

int readword(int& length, int capacity, char* buffer) {
    length = 0;
    buffer[0] = '\0';
    int room = capacity;
    echo_pending();
    for (;;) {
        charclass k = nextchar(length > 0);
        if (k == charclass::eof) return length > 0 ? 0 : -1;
        if (k == charclass::separator) return 0;
        // A character that finds no room stays pending and is echoed, then lost.
        if (room <= 1) return 0;
        buffer[length++] = static_cast<char>(lastchar);
        buffer[length] = '\0';
        --room;
    }
}

int readnumber(std::uint32_t& value) {
    value = 0;
    bool begun = false;
    echo_pending();
    for (;;) {
        charclass k = nextchar(begun);
        if (k == charclass::eof) return begun ? 0 : -1;
        if (k == charclass::separator) return 0;
        if (lastchar >= '0' && lastchar <= '9') {
            value = value * 10u + static_cast<std::uint32_t>(lastchar - '0');
            begun = true;
        }
    }
}

int readvalue(double& value) {
    value = 0.0;
    double sign = 1.0;
    bool point = false;             // a decimal point was seen in the mantissa
    std::uint32_t fraction = 0;     // digits after it
    int mode = 0;                   // 0 mantissa, 1 positive, -1 negative exponent
    std::uint32_t exponent = 0;     // wraps as a 32-bit integer
    bool started = false;
    echo_pending();
    for (;;) {
        charclass k = nextchar(started);
        if (k != charclass::token) {
            if (k == charclass::eof && !started) return -1;
            std::uint32_t e = mode == 0 ? 0u : mode > 0 ? exponent : 0u - exponent;
            value = scale(value, e - fraction) * sign;
            return 0;
        }
        int c = lastchar;
        if (c >= '0' && c <= '9') {
            started = true;
            if (mode != 0) {
                exponent = exponent * 10u + static_cast<std::uint32_t>(c - '0');
            } else {
                value = value * 10.0 + (c - '0');
                if (point) ++fraction;
            }
        } else if (c == '.') {
            if (!point && mode == 0) point = true;
        } else if (c == 'e' || c == 'E') {
            mode = 1;
        } else if (c == '-') {
            if (mode == 1) mode = -1;
            if (!started) {
                started = true;
                sign = -1.0;
            }
        }
    }
}
