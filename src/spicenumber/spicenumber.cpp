// SPICE numbers: a decimal number, a scale suffix and unit letters.
#include "spicenumber.h"

#include <cmath>
#include <cstdlib>

namespace spicenumber {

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

bool startswith(const std::string& text, std::size_t at, const char* word) {
    for (std::size_t k = 0; word[k] != '\0'; ++k)
        if (at + k >= text.size() || lower(text[at + k]) != word[k]) return false;
    return true;
}

// The scale suffix at position at of text: its factor as a decimal exponent
// (mil, which is no power of ten, as factor), and its length in used.
struct suffix {
    int exponent = 0;
    double factor = 1.0;
    std::size_t used = 0;
};

suffix scalesuffix(const std::string& text, std::size_t at) {
    if (startswith(text, at, "meg")) return {6, 1.0, 3};
    if (startswith(text, at, "mil")) return {0, 25.4e-6, 3};
    if (startswith(text, at, "\xc2\xb5")) return {-6, 1.0, 2};  // the micro sign in UTF-8
    if (at < text.size() && text[at] == '\xb5') return {-6, 1.0, 1};  // and in Latin-1
    if (at >= text.size()) return {};
    switch (lower(text[at])) {
    case 'a': return {-18, 1.0, 1};
    case 'f': return {-15, 1.0, 1};
    case 'p': return {-12, 1.0, 1};
    case 'n': return {-9, 1.0, 1};
    case 'u': return {-6, 1.0, 1};
    case 'm': return {-3, 1.0, 1};
    case 'k': return {3, 1.0, 1};
    case 'g': return {9, 1.0, 1};
    case 't': return {12, 1.0, 1};
    default: return {};
    }
}

}  // namespace

bool readspicenumber(const std::string& text, double& value) {
    const std::size_t n = numberlength(text);
    if (n == 0) return false;
    const suffix scale = scalesuffix(text, n);
    for (std::size_t k = n + scale.used; k < text.size(); ++k)
        if (!letter(text[k])) return false;
    const std::string number = text.substr(0, n);
    // One decimal number where it can be, so that 10n is the double nearest 1e-8.
    if (number.find_first_of("eE") == std::string::npos)
        value = std::strtod((number + "e" + std::to_string(scale.exponent)).c_str(), nullptr);
    else
        value = std::strtod(number.c_str(), nullptr) * std::pow(10.0, scale.exponent);
    value *= scale.factor;
    return std::isfinite(value);
}

std::string spicenumberproblem(const std::string& text) {
    const std::size_t n = numberlength(text);
    if (n == 0) return "'" + text + "' is not a number";
    const suffix scale = scalesuffix(text, n);
    const std::size_t end = n + scale.used;
    if (scale.used > 0 && end < text.size() && digit(text[end])) {
        const std::string word = text.substr(n, scale.used);
        return "'" + text + "' is not a number: a digit follows its scale suffix " + word + " (write " +
               text.substr(0, n) + "." + text.substr(end) + word + ")";
    }
    for (std::size_t k = end; k < text.size(); ++k)
        if (!letter(text[k])) return "'" + text + "' is not a number: '" + text.substr(k, 1) + "' after it";
    return "'" + text + "' is out of range";
}

}  // namespace spicenumber
