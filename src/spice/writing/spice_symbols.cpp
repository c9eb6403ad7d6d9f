// --symbols: the element words that stay symbolic, chosen by shell patterns;
// every other element is written with its value.
#include "writing/spice_symbols.h"

#include <fnmatch.h>

namespace spice {

bool keepssymbol(const std::vector<std::string>& patterns, const std::string& word, const std::string& spicename,
                 std::vector<bool>& matched) {
    bool any = false;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (fnmatch(patterns[i].c_str(), word.c_str(), 0) == 0 ||
            fnmatch(patterns[i].c_str(), spicename.c_str(), FNM_CASEFOLD) == 0)
            any = matched[i] = true;
    return any;
}

void checksymbols(const std::vector<std::string>& patterns, const std::vector<bool>& matched, const origin& file) {
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (!matched[i])
            refuse(file, "--symbols: the pattern '" + patterns[i] +
                             "' matches no element of the converted netlist (its words are in the mapping comments)");
}

}  // namespace spice
