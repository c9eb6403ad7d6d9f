// A name as one CSV field.
#include "writers/csvfield.h"

#include "writers/names.h"

namespace qexport {

std::string csvfield(const std::string& name) {
    // One byte outside the set settles it: a space or a backslash also forces quotes, and an empty
    // name comes out as two quotes.
    bool plain = !name.empty();
    for (unsigned char c : name) plain = plain && c > 0x20 && c < 0x7f && c != ',' && c != '"' && c != '\\';
    if (plain) return name;
    std::string field = "\"";
    for (char c : displayname(name)) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
}

}  // namespace qexport
