// Numbers typed on the command line, read as quelorn-spice reads them.
#include "reading/values.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "spicenumber.h"
#include "writers/names.h"

namespace qexport {

bool parsevalue(const std::string& text, double& value) { return spicenumber::readspicenumber(text, value); }

// Assignments are stored as they are read, so those before a refused piece stay in values, and a
// name given twice keeps its last value.
bool parseassignments(const std::string& list, valuemap& values, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Splitting at the last "=" lets a name contain one: "a=b=1k" sets "a=b" to 1k.
        const std::size_t eq = piece.rfind('=');
        double value = 0.0;
        // Also refuses the empty piece left by an empty list or a trailing comma, as in "r1=1k,".
        if (eq == std::string::npos || eq == 0) {
            error = "--set wants NAME=VALUE, not '" + piece + "'";
            return false;
        }
        if (!parsevalue(piece.substr(eq + 1), value)) {
            error = "--set " + piece.substr(0, eq) + ": " + spicenumber::spicenumberproblem(piece.substr(eq + 1));
            return false;
        }
        values[piece.substr(0, eq)] = value;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

namespace {

// Independent of the locale; bytes outside A to Z, those of UTF-8 letters included, pass
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameuptocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (lower(a[k]) != lower(b[k])) return false;
    return true;
}

}  // namespace

std::string casehint(const std::string& name, const std::set<std::string>& held) {
    std::vector<std::string> found;
    // The exact name is skipped, so the hint offers only other spellings.
    for (const std::string& h : held)
        if (h != name && sameuptocase(h, name)) found.push_back(displayname(h));
    if (found.empty()) return "";
    std::string hint = "; did you mean ";
    // The separator goes before each name: none for the first, " or " for the last, a comma
    // otherwise, so three names read "A, B or C".
    for (std::size_t k = 0; k < found.size(); ++k)
        hint += (k == 0 ? "" : k + 1 == found.size() ? " or " : ", ") + found[k];
    return hint + "?";
}

}  // namespace qexport
