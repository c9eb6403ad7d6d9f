// Numbers typed on the command line: SPICE scale suffixes and unit letters.
#include "reading/values.h"

#include <cmath>
#include <cstdlib>

namespace qexport {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The length of the plain decimal number at the start of text: sign, digits,
// point, digits, and an exponent only where digits follow the e.
std::size_t numberlength(const std::string& text) {
    std::size_t k = 0;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    std::size_t digits = 0;
    while (k < text.size() && digit(text[k])) ++k, ++digits;
    if (k < text.size() && text[k] == '.') {
        ++k;
        while (k < text.size() && digit(text[k])) ++k, ++digits;
    }
    if (digits == 0) return 0;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        std::size_t e = k + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && digit(text[e])) {
            while (e < text.size() && digit(text[e])) ++e;
            k = e;
        }
    }
    return k;
}

// The power of ten of the scale suffix at the start of suffix; used: its length.
int scale(const std::string& suffix, std::size_t& used) {
    used = 0;
    if (suffix.empty()) return 0;
    if (suffix.size() >= 3 && lower(suffix[0]) == 'm' && lower(suffix[1]) == 'e' && lower(suffix[2]) == 'g') {
        used = 3;
        return 6;
    }
    used = 1;
    switch (lower(suffix[0])) {
    case 'f': return -15;
    case 'p': return -12;
    case 'n': return -9;
    case 'u': return -6;
    case 'm': return -3;
    case 'k': return 3;
    case 'g': return 9;
    case 't': return 12;
    default: used = 0; return 0;
    }
}

}  // namespace

bool parsevalue(const std::string& text, double& value) {
    const std::size_t n = numberlength(text);
    if (n == 0) return false;
    std::size_t used = 0;
    const std::string number = text.substr(0, n), rest = text.substr(n);
    const int exponent = scale(rest, used);
    // Written as one decimal number, so that 10n reads as the double nearest 1e-8.
    if (number.find_first_of("eE") == std::string::npos)
        value = std::strtod((number + "e" + std::to_string(exponent)).c_str(), nullptr);
    else
        value = std::strtod(number.c_str(), nullptr) * std::pow(10.0, exponent);
    for (std::size_t k = used; k < rest.size(); ++k)
        if (!letter(rest[k])) return false;
    return std::isfinite(value);
}

bool parseassignments(const std::string& list, valuemap& values, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t eq = piece.rfind('=');
        double value = 0.0;
        if (eq == std::string::npos || eq == 0) {
            error = "--set wants NAME=VALUE, not '" + piece + "'";
            return false;
        }
        if (!parsevalue(piece.substr(eq + 1), value)) {
            error = "--set " + piece.substr(0, eq) + ": '" + piece.substr(eq + 1) + "' is not a number";
            return false;
        }
        values[piece.substr(0, eq)] = value;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

}  // namespace qexport
