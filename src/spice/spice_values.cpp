// SPICE numbers (scale suffixes, unit letters) and .param names in values.
#include "spice_values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace spice {

namespace {

bool isdigitchar(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The length of the leading decimal number of text, 0 if there is none.
std::size_t numberlength(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && isdigitchar(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isdigitchar(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isdigitchar(text[j])) {
            while (j < text.size() && isdigitchar(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

// The factor of a scale suffix; letters that are no scale are a unit (F, Ohm, V, H).
double scale(const std::string& suffix) {
    if (suffix.compare(0, 3, "meg") == 0) return 1e6;
    if (suffix.compare(0, 3, "mil") == 0) return 25.4e-6;
    if (suffix.empty()) return 1.0;
    switch (suffix[0]) {
    case 'a': return 1e-18;
    case 'f': return 1e-15;
    case 'p': return 1e-12;
    case 'n': return 1e-9;
    case 'u': return 1e-6;
    case 'm': return 1e-3;
    case 'k': return 1e3;
    case 'g': return 1e9;
    case 't': return 1e12;
    default: return 1.0;
    }
}

bool isname(const std::string& text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

std::string stripped(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The text inside one pair of braces or quotes, blanks trimmed.
std::string unwrap(const std::string& text) {
    if (text.size() >= 2 && ((text.front() == '{' && text.back() == '}') || (text.front() == '\'' && text.back() == '\'')))
        return stripped(text.substr(1, text.size() - 2));
    return text;
}

}  // namespace

bool readnumber(const std::string& text, double& value) {
    const std::size_t length = numberlength(text);
    if (length == 0) return false;
    const std::string suffix = lower(text.substr(length));
    for (char c : suffix)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    value = std::strtod(text.substr(0, length).c_str(), nullptr) * scale(suffix);
    return std::isfinite(value);
}

double readvalue(const std::string& text, const parameters& known, const origin& from, const std::string& what) {
    const std::string inner = unwrap(text);
    double value = 0.0;
    if (readnumber(inner, value)) return value;
    const std::string name = lower(inner);
    if (isname(name)) {
        auto it = known.find(name);
        if (it == known.end()) refuse(from, what + ": no parameter " + inner + " is defined: add .param " + inner + "=VALUE");
        return it->second;
    }
    refuse(from, what + ": the value " + text +
                     " is an expression, which quelorn-spice does not evaluate: write the number, or a .param name");
}

void assign(const std::vector<assignment>& list, parameters& known) {
    std::vector<bool> done(list.size(), false);
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (done[i]) continue;
            const std::string inner = lower(unwrap(list[i].text));
            double value = 0.0;
            const bool ready = readnumber(inner, value) || !isname(inner) || known.count(inner) || inner == list[i].name;
            if (!ready) continue;
            known[list[i].name] = readvalue(list[i].text, known, list[i].from, "parameter " + list[i].name);
            done[i] = progress = true;
        }
    }
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!done[i]) readvalue(list[i].text, known, list[i].from, "parameter " + list[i].name);
}

}  // namespace spice
