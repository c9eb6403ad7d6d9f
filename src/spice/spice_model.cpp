// Places in the input, refusals and case folding shared by the reading steps.
#include "spice_model.h"

#include <cctype>

namespace spice {

std::string placetext(const origin& from) {
    return from.line > 0 ? from.file + ":" + std::to_string(from.line) : from.file;
}

void refuse(const origin& from, const std::string& message) { throw refusal(placetext(from) + ": " + message); }

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace spice
