// The spellings of the symbols by id, side by side, for the writers that
// build a term's text in place: a short spelling is copied by one move of a
// fixed length.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qexport {

// text at to; where it ends.
inline char* put(char* to, std::string_view text) {
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// There is room after the last spelling, so that one no longer than
// shortcopy is copied by a move of that fixed length.
constexpr std::size_t shortcopy = 16;

class spellingtable {
public:
    spellingtable() : text_(shortcopy, '\0') {}

    std::size_t size() const { return where_.size(); }
    std::size_t longest() const { return longest_; }
    bool empty(std::size_t id) const { return where_[id].second == 0; }

    void add(std::string_view spelling) {
        text_.resize(text_.size() - shortcopy);
        where_.emplace_back(text_.size(), spelling.size());
        text_.append(spelling).append(shortcopy, '\0');
        longest_ = std::max(longest_, spelling.size());
    }

    // Writes the spelling of id at to, which has room for shortcopy bytes
    // more; where it ends.
    char* put(char* to, std::size_t id) const {
        const auto [at, size] = where_[id];
        if (size <= shortcopy) std::memcpy(to, text_.data() + at, shortcopy);
        else std::memcpy(to, text_.data() + at, size);
        return to + size;
    }

private:
    std::string text_;
    std::vector<std::pair<std::size_t, std::size_t>> where_;  // where each starts in text_, its length
    std::size_t longest_ = 0;
};

}  // namespace qexport
