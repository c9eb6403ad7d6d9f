// Symbol names held once for the whole program, in order of first sight.
#include "reading/symbols.h"

#include <deque>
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

symbolid internname(std::string_view name) {
    table& t = names();
    auto found = t.ids.find(name);
    if (found != t.ids.end()) return found->second;
    t.names.emplace_back(name);
    const symbolid id = static_cast<symbolid>(t.names.size() - 1);
    t.ids.emplace(t.names.back(), id);
    return id;
}

const std::string& symbolname(symbolid id) { return names().names[id]; }

std::size_t symbolcount() { return names().names.size(); }

}  // namespace qexport
