// The PATTERN=PERCENT lists of --tolerance.
#include "reading/tolerances.h"

#include <cmath>
#include <cstdlib>

namespace qexport {

namespace {

// Suffixes come off the back in order: "5%g" loses g, which sets gaussian, then %, and leaves "5".
// The caller drops t on false, so a half-filled t does no harm.
bool parsepercent(std::string text, tolerance& t) {
    if (!text.empty() && text.back() == 'g') t.gaussian = true, text.pop_back();
    if (!text.empty() && text.back() == '%') text.pop_back();
    else if (t.gaussian) return false;  // "1g" is no PERCENT%g
    // Needed before strtod, which would also take signs, exponents, hex, "inf" and leading blanks.
    // "1.2.3" and "." pass here and fail below, where end stops short of the terminator.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    t.percent = std::strtod(text.c_str(), &end);
    return *end == '\0' && t.percent >= 0.0 && t.percent <= 100.0;
}

}  // namespace

// Pieces before a refused one stay in into. An empty list or a trailing comma yields an empty
// piece, which is refused.
bool parsetolerances(const std::string& list, std::vector<tolerance>& into, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t equals = piece.rfind('=');
        tolerance t;
        if (equals == std::string::npos || equals == 0 || !parsepercent(piece.substr(equals + 1), t)) {
            error = "--tolerance wants PATTERN=PERCENT with PERCENT from 0 to 100 (1, 1% or 1%g for a Gaussian), not '" +
                    piece + "'";
            return false;
        }
        t.pattern = piece.substr(0, equals);
        into.push_back(t);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool parsecount(const std::string& text, unsigned long long low, unsigned long long high, unsigned long long& value) {
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = 0;
    for (char c : text) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With 64 bits,
        // 1844674407370955161 may still take a final 5 but not a 6.
        if (value > (~0ULL - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return value >= low && value <= high;
}

}  // namespace qexport
