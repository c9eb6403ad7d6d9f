// SPICE numbers (scale suffixes, unit letters) and .param names in values.
#include "spice_values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "spicenumber.h"

namespace spice {

namespace {

// The cast matters: isdigit is undefined for negative char values.
bool isdigitchar(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A word that starts as a number and holds no operator: 1k5, 2.2x3 (not 2*r).
bool looksnumeric(const std::string& text) {
    // Only chooses the message once readnumber has failed: 1k5 gets the explanation of a bad
    // number, 2*r that of an expression.
    if (text.empty() || !(isdigitchar(text[0]) || text[0] == '.')) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.')) return false;
    return true;
}

bool isname(const std::string& text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Trims spaces only, not tabs.
std::string stripped(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The text inside one pair of braces or quotes, blanks trimmed.
std::string unwrap(const std::string& text) {
    // The length test keeps a lone quote from matching as both ends. Only one layer is removed.
    if (text.size() >= 2 && ((text.front() == '{' && text.back() == '}') || (text.front() == '\'' && text.back() == '\'')))
        return stripped(text.substr(1, text.size() - 2));
    return text;
}

}  // namespace

bool readnumber(const std::string& text, double& value) { return spicenumber::readspicenumber(text, value); }

// Numbers are tried before names. Every path that finds no value ends in refuse, which throws, so
// a returned value is always valid.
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
    if (looksnumeric(inner)) refuse(from, what + ": " + spicenumber::spicenumberproblem(inner));
    refuse(from, what + ": the value " + text +
                     " is an expression, which quelorn-spice does not evaluate: write the number, or a .param name");
}

// Order in the list does not matter: passes repeat while one of them settles something. With a=b
// before b=2, the first pass skips a and sets b, the second sets a to 2. The loop ends because
// each further pass needs a newly finished entry.
void assign(const std::vector<assignment>& list, parameters& known) {
    std::vector<bool> done(list.size(), false);
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (done[i]) continue;
            const std::string inner = lower(unwrap(list[i].text));
            double value = 0.0;
            // Also ready when waiting cannot help: text that is neither number nor name is refused
            // at once, and a=a takes the value a already has in known, or is refused.
            const bool ready = readnumber(inner, value) || !isname(inner) || known.count(inner) || inner == list[i].name;
            if (!ready) continue;
            known[list[i].name] = readvalue(list[i].text, known, list[i].from, "parameter " + list[i].name);
            done[i] = progress = true;
        }
    }
    // What remains waits for an undefined name or a circle such as a=b, b=a; readvalue is called
    // for its refusal, which names the missing parameter.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!done[i]) readvalue(list[i].text, known, list[i].from, "parameter " + list[i].name);
}

}  // namespace spice
