/*
 * Lays out a JSON value as indented text by recursive descent, appending every piece to one string
 * that jsontext owns. Objects and arrays recurse with depth + 1 for their members. Strings and
 * keys go through jsonstring, other scalars through the library's own dump.
 */
#include "writers/jsontext.h"

#include "writers/names.h"

namespace qexport {

namespace {

void append(std::string& out, const nlohmann::ordered_json& value, int depth) {
    // margin belongs to the closing bracket and members get two spaces more: at depth 1 they start
    // after 4 spaces, the bracket after 2.
    const std::string margin(static_cast<std::size_t>(2 * depth), ' ');
    if (value.is_string()) {
        out += jsonstring(value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            out += margin + "  " + jsonstring(it.key()) + ": ";
            append(out, it.value(), depth + 1);
        }
        out += "\n" + margin + "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ",\n";
            first = false;
            out += margin + "  ";
            append(out, element, depth + 1);
        }
        out += "\n" + margin + "]";
    } else {
        out += value.dump();  // a number, true, false or null: no text of a name
    }
}

}  // namespace

std::string jsontext(const nlohmann::ordered_json& value, int depth) {
    std::string out;
    append(out, value, depth);
    return out;
}

}  // namespace qexport
