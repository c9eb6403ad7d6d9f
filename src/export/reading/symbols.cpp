// Symbol names held once for the whole program, in order of first sight.
#include "reading/symbols.h"

#include <deque>
#include <stdexcept>
#include <unordered_map>

namespace qexport {

namespace {

// The names stay where they are (a deque never moves its elements), so the
// index can key them by views of themselves.
struct table {
    std::deque<std::string> names;
    std::unordered_map<std::string_view, symbolid> ids;
};

table& names() {
    static table t;
    return t;
}

}  // namespace

bool internname(std::string_view name, symbolid& id) {
    table& t = names();
    auto found = t.ids.find(name);
    if (found != t.ids.end()) {
        id = found->second;
        return true;
    }
    if (t.names.size() == maxsymbols) return false;
    t.names.emplace_back(name);
    id = static_cast<symbolid>(t.names.size() - 1);
    t.ids.emplace(t.names.back(), id);
    return true;
}

symbolid internname(std::string_view name) {
    symbolid id = 0;
    if (!internname(name, id)) throw std::length_error("more than 65536 symbol names");
    return id;
}

const std::string& symbolname(symbolid id) { return names().names[id]; }

std::size_t symbolcount() { return names().names.size(); }

}  // namespace qexport
