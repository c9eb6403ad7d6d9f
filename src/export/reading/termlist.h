// A column's terms in flat blocks: a coefficient, where the term's symbols
// end, and its symbols side by side, so that a term costs 12 bytes and 2 per
// symbol of exponent 1 (4 for any other), with no allocation of its own.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "reading/symbols.h"

namespace qexport {

using factor = std::pair<symbolid, symbolpower>;  // a symbol and its exponent (>= 1)

// A symbol of exponent 1 is its id; any other is its id with the high bit
// set, then its exponent (ids stay below maxsymbols = 2^15).
using symbolcode = std::uint16_t;
constexpr symbolcode poweredcode = 0x8000;

// A term's symbols where they are held, read as factors; valid while the
// list is not changed.
class factorspan {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = factor;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = factor;

        explicit iterator(const symbolcode* at) : at_(at) {}
        factor operator*() const {
            return *at_ & poweredcode ? factor(static_cast<symbolid>(*at_ & ~poweredcode), at_[1]) : factor(*at_, 1);
        }
        iterator& operator++() {
            at_ += *at_ & poweredcode ? 2 : 1;
            return *this;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }
        bool operator!=(const iterator& other) const { return at_ != other.at_; }

    private:
        const symbolcode* at_;
    };

    factorspan() = default;
    factorspan(const symbolcode* first, std::size_t codes) : first_(first), codes_(codes) {}
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(first_ + codes_); }
    bool empty() const { return codes_ == 0; }
    std::size_t size() const {
        std::size_t n = 0;
        for (std::size_t k = 0; k < codes_; k += first_[k] & poweredcode ? 2 : 1) ++n;
        return n;
    }
    // The k-th symbol, counted from the first (a walk: for tests and single symbols).
    factor operator[](std::size_t k) const {
        iterator at = begin();
        while (k-- > 0) ++at;
        return *at;
    }
    // The symbols as held: equal codes are equal symbols with equal exponents.
    const symbolcode* codes() const { return first_; }
    std::size_t codecount() const { return codes_; }
    // The same symbols with the same exponents, in the same order.
    friend bool operator==(factorspan a, factorspan b) {
        return a.codes_ == b.codes_ && std::equal(a.first_, a.first_ + a.codes_, b.first_);
    }
    friend bool operator!=(factorspan a, factorspan b) { return !(a == b); }

private:
    friend class termlist;
    const symbolcode* first_ = nullptr;
    std::size_t codes_ = 0;
};

// One term as the writers and the numerics read it.
struct termview {
    double coefficient = 0.0;
    factorspan symbols;     // name (symbolname, raw bytes as printed), exponent >= 1
    bool computed = false;  // the coefficient was computed here (--set): written as its shortest text
};

// A term held by itself, to build columns from.
struct term {
    double coefficient = 0.0;
    std::vector<factor> symbols;
    bool computed = false;
};

class termlist {
    static constexpr std::size_t blockshift = 12, blockterms = std::size_t(1) << blockshift;
    static constexpr std::uint32_t computedbit = 0x80000000u;

    struct block {
        std::vector<double> coefficients;
        std::vector<std::uint32_t> ends;  // past the term's last code in codes; computedbit: computed
        std::vector<symbolcode> codes;
    };

public:
    termlist() = default;
    termlist(std::initializer_list<term> terms) {
        for (const term& t : terms) push_back(t);
        close();
    }

    class iterator {
    public:
        iterator(const termlist* list, std::size_t k) : list_(list), k_(k) {}
        termview operator*() const { return (*list_)[k_]; }
        iterator& operator++() { return ++k_, *this; }
        bool operator!=(const iterator& other) const { return k_ != other.k_; }
        bool operator==(const iterator& other) const { return k_ == other.k_; }

    private:
        const termlist* list_;
        std::size_t k_;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size_}; }

    termview operator[](std::size_t k) const {
        const block& b = blocks_[k >> blockshift];
        const std::size_t i = k & (blockterms - 1);
        const std::uint32_t start = i == 0 ? 0 : b.ends[i - 1] & ~computedbit, end = b.ends[i];
        return {b.coefficients[i], {b.codes.data() + start, (end & ~computedbit) - start}, (end & computedbit) != 0};
    }

    void push_back(double coefficient, const factor* symbols, std::size_t count, bool computed);
    void push_back(const term& t) { push_back(t.coefficient, t.symbols.data(), t.symbols.size(), t.computed); }
    void push_back(const termview& t);
    // Gives back the spare room of the last block, once no term is to come.
    void close();

    // Calls keep(coefficient, symbol, computed) on each symbol of every term,
    // in place: it may change the term's coefficient and flag, and the symbol
    // stays where it returns true.
    template <class Keep>
    void rewrite(Keep keep) {
        for (block& b : blocks_) {
            std::uint32_t from = 0, to = 0;
            for (std::size_t i = 0; i < b.ends.size(); ++i) {
                const std::uint32_t end = b.ends[i] & ~computedbit;
                bool computed = (b.ends[i] & computedbit) != 0;
                while (from < end) {
                    const std::uint32_t width = b.codes[from] & poweredcode ? 2 : 1;
                    if (keep(b.coefficients[i], *factorspan::iterator(b.codes.data() + from), computed)) {
                        b.codes[to] = b.codes[from];
                        if (width == 2) b.codes[to + 1] = b.codes[from + 1];
                        to += width;
                    }
                    from += width;
                }
                b.ends[i] = to | (computed ? computedbit : 0u);
            }
            b.codes.resize(to);
        }
    }

    // Calls f on each symbol of every term, in order.
    template <class F>
    void eachsymbol(F f) const {
        for (const block& b : blocks_)
            for (const symbolcode *at = b.codes.data(), *end = at + b.codes.size(); at < end;) {
                const bool powered = (*at & poweredcode) != 0 && at + 1 < end;
                f(factor(static_cast<symbolid>(*at & ~poweredcode), powered ? at[1] : 1));
                at += powered ? 2 : 1;
            }
    }

    // Sets term k's coefficient, marked as computed.
    void setcomputed(std::size_t k, double coefficient);

    // Keeps the terms whose keep[k] is set, in order; the blocks read are
    // given back as the kept terms are copied.
    void retain(const std::vector<char>& keep);

private:
    // The codes of count symbols written at into; past the last one.
    static symbolcode* encode(const factor* symbols, std::size_t count, symbolcode* into);
    void append(double coefficient, const symbolcode* codes, std::size_t count, bool computed);

    std::vector<block> blocks_;
    std::size_t size_ = 0;
};

}  // namespace qexport
