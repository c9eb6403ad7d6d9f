// Symbol names held once for the whole program, in order of first sight.
#include "reading/symbols.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <unordered_map>

namespace qexport {

namespace {

// The names stay where they are (a deque never moves its elements), so the
// index can key them by views of themselves.
// Before the index, a small cache keyed by the name's length and first eight
// bytes: a term line names the same few symbols over and over, and most names
// are that short, so the key alone tells them apart.
constexpr std::size_t cachebits = 10;

struct cacheentry {
    std::uint64_t head = 0;  // the first eight bytes, zeros after a shorter name
    std::uint32_t size = 0;
    std::uint32_t id = 0;  // id + 1; 0: none
};

struct table {
    std::deque<std::string> names;
    std::unordered_map<std::string_view, symbolid> ids;
    std::array<cacheentry, std::size_t(1) << cachebits> cache{};
};

// Built in a register: a copy through memory would stall on its reload.
std::uint64_t headof(std::string_view name) {
    std::uint64_t head = 0;
    const std::size_t n = std::min<std::size_t>(name.size(), 8);
    for (std::size_t k = 0; k < n; ++k) head |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[k])) << (8 * k);
    return head;
}

table& names() {
    static table t;
    return t;
}

}  // namespace

bool internname(std::string_view name, symbolid& id) {
    table& t = names();
    const std::uint64_t head = headof(name);
    cacheentry& cached = t.cache[((head ^ name.size()) * 0x9e3779b97f4a7c15u) >> (64 - cachebits)];
    if (cached.id != 0 && cached.head == head && cached.size == name.size() &&
        (name.size() <= 8 || std::memcmp(t.names[cached.id - 1].data() + 8, name.data() + 8, name.size() - 8) == 0)) {
        id = static_cast<symbolid>(cached.id - 1);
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
    if (name.size() <= 0xffffffffu) cached = {head, static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(id) + 1};
    return true;
}

symbolid internname(std::string_view name) {
    symbolid id = 0;
    if (!internname(name, id)) throw std::length_error("more than " + std::to_string(maxsymbols) + " symbol names");
    return id;
}

const std::string& symbolname(symbolid id) { return names().names[id]; }

std::size_t symbolcount() { return names().names.size(); }

}  // namespace qexport
