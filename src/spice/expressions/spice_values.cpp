// SPICE numbers (scale suffixes, unit letters), values written as numbers or
// expressions, and the .param assignments of one level.
#include "expressions/spice_values.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "spicenumber.h"

namespace spice {

namespace {

bool isdigitchar(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A word that starts as a number and holds no operator: 1k5, 2.2x3 (not 2*r).
bool looksnumeric(const std::string& text) {
    if (text.empty() || !(isdigitchar(text[0]) || text[0] == '.')) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || static_cast<unsigned char>(c) >= 0x80))
            return false;
    return true;
}

}  // namespace

bool readnumber(const std::string& text, double& value) { return spicenumber::readspicenumber(text, value); }

bool isplainnumber(const std::string& text) {
    double value = 0.0;
    return readnumber(text, value);
}

double readvalue(const std::string& text, const parameters& known, const origin& from, const std::string& what,
                 bool* stepped) {
    double value = 0.0;
    if (stepped) *stepped = false;
    if (readnumber(text, value)) return value;
    if (looksnumeric(text)) refuse(from, what + ": " + spicenumber::spicenumberproblem(text));
    return evaluate(text, known, from, what, stepped);
}

void assign(const std::vector<assignment>& list, parameters& known) {
    // The last assignment of a name counts; each waits for the names of the
    // list it uses (Kahn's order), and a name that uses itself reads the outer value.
    std::map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < list.size(); ++i) last[list[i].name] = i;
    std::vector<std::vector<std::size_t>> users(list.size());
    std::vector<std::size_t> waiting(list.size(), 0), ready;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (last[list[i].name] != i) continue;
        std::vector<std::string> names = namesused(list[i].text);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const std::string& name : names) {
            auto it = last.find(name);
            if (it == last.end() || name == list[i].name) continue;
            users[it->second].push_back(i);
            ++waiting[i];
        }
        if (waiting[i] == 0) ready.push_back(i);
    }
    std::map<std::string, double> values;
    std::vector<bool> done(list.size(), false);
    while (!ready.empty()) {
        const std::size_t i = ready.back();
        ready.pop_back();
        bool stepped = false;
        values[list[i].name] = readvalue(list[i].text, known, list[i].from, "parameter " + list[i].name, &stepped);
        // Known only after its own value is read: a name that uses itself reads the outer one.
        known.values[list[i].name] = values[list[i].name];
        if (stepped) known.stepped.insert(list[i].name);
        done[i] = true;
        for (std::size_t user : users[i])
            if (--waiting[user] == 0) ready.push_back(user);
    }
    for (std::size_t i = 0; i < list.size(); ++i)
        if (last[list[i].name] == i && !done[i])
            refuse(list[i].from, "parameter " + list[i].name + ": its value " + list[i].text +
                                     " depends on itself through other parameters");
}

}  // namespace spice
