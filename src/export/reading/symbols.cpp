// Symbol names held once for the whole program, in order of first sight.
#include "reading/symbols.h"

#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <unordered_map>

namespace qexport {

namespace {

// The names stay where they are (a deque never moves its elements), so the
// index can key them by views of themselves.
// Before the index, a small cache keyed by a cheap hash of the name: a term
// line names the same few symbols over and over.
constexpr std::size_t cacheslots = 1024;

struct table {
    std::deque<std::string> names;
    std::unordered_map<std::string_view, symbolid> ids;
    std::array<std::uint32_t, cacheslots> cache{};  // id + 1 of a name whose hash gave the slot; 0: none
};

std::size_t slot(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return (h ^ (h >> 16)) % cacheslots;
}

table& names() {
    static table t;
    return t;
}

}  // namespace

bool internname(std::string_view name, symbolid& id) {
    table& t = names();
    std::uint32_t& cached = t.cache[slot(name)];
    if (cached != 0 && t.names[cached - 1] == name) {
        id = static_cast<symbolid>(cached - 1);
        return true;
    }
    auto found = t.ids.find(name);
    if (found != t.ids.end()) {
        id = found->second;
    } else {
        if (t.names.size() == maxsymbols) return false;
        t.names.emplace_back(name);
        id = static_cast<symbolid>(t.names.size() - 1);
        t.ids.emplace(t.names.back(), id);
    }
    cached = static_cast<std::uint32_t>(id) + 1;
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
