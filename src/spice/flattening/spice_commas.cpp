// Pairs written with a comma: node pairs of element lines (E1 4 0 3,5 1e5) and
// a source's AC magnitude with its phase (AC=0.5,0), as ngspice reads them.
#include "flattening/spice_commas.h"

#include <algorithm>
#include <cstddef>

namespace spice {

std::size_t topcomma(const std::string& text) {
    int depth = 0;
    char quote = '\0';
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char ch = text[k];
        if (quote) {
            if (ch == quote) quote = '\0';
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '(' || ch == '{' || ch == '[') {
            ++depth;
        } else if ((ch == ')' || ch == '}' || ch == ']') && depth > 0) {
            --depth;
        } else if (ch == ',' && depth == 0) {
            return k;
        }
    }
    return std::string::npos;
}

card commanodes(const card& c, std::size_t count) {
    if (c.words.empty()) return c;
    card out = c;
    out.words.assign(1, c.words[0]);
    std::size_t nodes = 0, i = 1;
    for (; i < c.words.size() && nodes < count; ++i) {
        const std::string& word = c.words[i];
        if (word.find_first_of("(){}[]'\"=") != std::string::npos) break;
        std::size_t start = 0;
        while (start <= word.size() && nodes < count) {
            const std::size_t comma = std::min(word.find(',', start), word.size());
            if (comma > start) {
                out.words.push_back(word.substr(start, comma - start));
                ++nodes;
            }
            start = comma + 1;
        }
        // More pieces than nodes: the rest is the word after them.
        if (start < word.size()) out.words.push_back(word.substr(start));
    }
    out.words.insert(out.words.end(), c.words.begin() + static_cast<std::ptrdiff_t>(i), c.words.end());
    return out;
}

}  // namespace spice
