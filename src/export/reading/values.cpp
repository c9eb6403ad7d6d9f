// Numbers typed on the command line, read as quelorn-spice reads them.
#include "reading/values.h"

#include <cmath>
#include <cstdlib>

#include "spicenumber.h"

namespace qexport {

// Splits a --set list at its commas and each piece at its last "=", then has spicenumber read the
// number. Values are stored as they are read, so a repeated name keeps its last value, and the
// pieces before a bad one stay in values when false is returned.
bool parsevalue(const std::string& text, double& value) { return spicenumber::readspicenumber(text, value); }

bool parseassignments(const std::string& list, valuemap& values, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t eq = piece.rfind('=');
        double value = 0.0;
        // An empty list or a trailing comma gives an empty piece, refused here; eq == 0 is a
        // missing name.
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

}  // namespace qexport
