// quelorn element words for SPICE names: the right kind, unique after
// quelorn keeps 12 characters.
#include "flattening/spice_names.h"

#include <cctype>

namespace spice {

namespace {

constexpr std::size_t wordlimit = 12;  // quelorn keeps this many characters of a word

// Letters, digits and _ only: any other character could separate, comment or
// change what quelorn reads.
std::string plain(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '.') continue;
        out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '_';
    }
    return out;
}

}  // namespace

std::string quelornword(const std::string& prefix, const std::string& path, const std::string& own,
                        takenwords& taken) {
    const std::string suffix = plain(own.substr(1));
    std::string word;
    if (!path.empty()) {
        word = prefix + "_" + plain(path) + "_" + suffix;
    } else if (prefix == "r" && !suffix.empty() && suffix[0] == 'm') {
        word = "r_" + suffix;  // rm is the current-controlled voltage source
    } else {
        word = prefix + suffix;
    }
    const std::string base = word.substr(0, wordlimit);
    word = base;
    // The words _2 ... _(next-1) of this cut were all taken when last tried, and stay taken.
    int& next = taken.next[base];
    for (int n = next < 2 ? 2 : next; taken.words.count(word) && n < 100000; ++n) {
        const std::string tail = "_" + std::to_string(n);
        word = base.substr(0, wordlimit - tail.size()) + tail;
        next = n + 1;
    }
    if (taken.words.count(word)) return "";
    taken.words.insert(word);
    return word;
}

}  // namespace spice
