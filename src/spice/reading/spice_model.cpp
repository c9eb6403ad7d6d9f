// Places in the input, refusals and case folding shared by the reading steps.
#include "reading/spice_model.h"

#include <cctype>
#include <string>

namespace spice {

// A line of 0 gives the file name alone, so a refusal about a whole file shows no line number.
std::string placetext(const origin& from) {
    return from.line > 0 ? from.file + ":" + std::to_string(from.line) : from.file;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable; a newline becomes \x0a
        // and DEL \x7f.
        if (u >= 0x20 && u != 0x7f) {
            out += c;
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

void refuse(const origin& from, const std::string& message) {
    // Escaping place and message together keeps control bytes in a file name out of what() as
    // well.
    throw refusal(escaped(placetext(from) + ": " + message));
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace spice
