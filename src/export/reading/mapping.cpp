// The values of quelorn-spice's mapping comments in the echo of a netlist.
#include "reading/mapping.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace qexport {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number, finite: no hexadecimal, no inf or nan, which strtod
// would take as well.
std::optional<double> decimal(std::string_view text) {
    std::size_t k = 0, digits = 0;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    for (; k < text.size() && digit(text[k]); ++k) ++digits;
    if (k < text.size() && text[k] == '.')
        for (++k; k < text.size() && digit(text[k]); ++k) ++digits;
    if (digits == 0) return std::nullopt;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        std::size_t e = k + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e == text.size() || !digit(text[e])) return std::nullopt;
        for (k = e; k < text.size() && digit(text[k]); ++k) {
        }
    }
    if (k != text.size()) return std::nullopt;
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A source that became a short or an open circuit names no element:
// {VDD -> short}, {X1.I2 -> open}.
bool sourceword(std::string_view spice, std::string_view name) {
    if (name != "short" && name != "open") return false;
    const std::size_t dot = spice.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? spice : spice.substr(dot + 1);
    return !last.empty() && (last[0] == 'v' || last[0] == 'V' || last[0] == 'i' || last[0] == 'I');
}

struct mapping {
    std::string_view spice, name;
    std::optional<double> value;
};

// What follows " -> " up to the closing brace: NAME, NAME = VALUE or
// NAME = VALUE from ANYTHING (", " in place of " = " as older runs wrote it).
bool readtarget(std::string_view rest, mapping& m) {
    std::size_t k = 0;
    while (k < rest.size() && !space(rest[k]) && rest[k] != ',' && rest[k] != '=') ++k;
    if (k == 0) return false;
    m.name = rest.substr(0, k);
    m.value.reset();
    if (k == rest.size()) return true;
    const std::string_view after = rest.substr(k);
    if (after.substr(0, 3) != " = " && after.substr(0, 2) != ", ") return false;
    const std::size_t start = k + (after[0] == ' ' ? 3 : 2);
    std::size_t end = start;
    while (end < rest.size() && !space(rest[end]) && rest[end] != ',') ++end;
    if (end == start) return false;
    if (end != rest.size() && rest.substr(end, 6) != " from ") return false;
    m.value = decimal(rest.substr(start, end - start));
    return true;
}

// One line of the echo, its line end taken off.
bool readline(std::string_view line, mapping& m) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() < 2 || line.front() != '{' || line.back() != '}') return false;
    const std::string_view inside = line.substr(1, line.size() - 2);
    if (inside.find_first_of("{}") != std::string_view::npos) return false;
    if (inside.substr(0, 5) == "node " || inside.substr(0, 15) == "converted from ") return false;
    // The SPICE side is the shortest that leaves a target after it.
    for (std::size_t arrow = inside.find(" -> ", 1); arrow != std::string_view::npos;
         arrow = inside.find(" -> ", arrow + 1)) {
        m.spice = inside.substr(0, arrow);
        if (readtarget(inside.substr(arrow + 4), m)) return true;
    }
    return false;
}

}  // namespace

valuemap mappingvalues(std::string_view echo) {
    std::map<std::string, std::optional<double>, std::less<>> last;
    for (std::size_t start = 0; start < echo.size();) {
        std::size_t end = echo.find('\n', start);
        if (end == std::string_view::npos) end = echo.size();
        mapping m;
        if (echo[start] == '{' && readline(echo.substr(start, end - start), m) && !sourceword(m.spice, m.name))
            last[std::string(m.name)] = m.value;
        start = end + 1;
    }
    valuemap values;
    for (const auto& [name, value] : last)
        if (value) values.emplace(name, *value);
    return values;
}

}  // namespace qexport
