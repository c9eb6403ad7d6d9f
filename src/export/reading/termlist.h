// A column's terms in flat blocks: a coefficient, where the term's symbols
// end, and its symbols side by side, so that a term costs 12 bytes and 4 per
// symbol, with no allocation of its own.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "reading/symbols.h"

namespace qexport {

using factor = std::pair<symbolid, symbolpower>;  // a symbol and its exponent (>= 1)

// A term's symbols where they are held; valid while the list is not changed.
class factorspan {
public:
    factorspan() = default;
    factorspan(const factor* first, std::size_t count) : first_(first), count_(count) {}
    factorspan(const std::vector<factor>& symbols) : first_(symbols.data()), count_(symbols.size()) {}  // NOLINT: a view of them
    const factor* begin() const { return first_; }
    const factor* end() const { return first_ + count_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const factor& operator[](std::size_t k) const { return first_[k]; }
    friend bool operator==(factorspan a, factorspan b) {
        return a.count_ == b.count_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(factorspan a, factorspan b) { return !(a == b); }

private:
    const factor* first_ = nullptr;
    std::size_t count_ = 0;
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
    operator termview() const { return {coefficient, {symbols.data(), symbols.size()}, computed}; }
};

class termlist {
    static constexpr std::size_t blockshift = 12, blockterms = std::size_t(1) << blockshift;
    static constexpr std::uint32_t computedbit = 0x80000000u;

    struct block {
        std::vector<double> coefficients;
        std::vector<std::uint32_t> ends;  // past the term's last symbol in factors; computedbit: computed
        std::vector<factor> factors;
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
        return {b.coefficients[i], {b.factors.data() + start, (end & ~computedbit) - start}, (end & computedbit) != 0};
    }

    void push_back(double coefficient, const factor* symbols, std::size_t count, bool computed);
    void push_back(const termview& t) { push_back(t.coefficient, t.symbols.begin(), t.symbols.size(), t.computed); }
    void clear() { blocks_.clear(), size_ = 0; }
    // Gives back the spare room of the last block, once no term is to come.
    void close();

    // Calls change(coefficient, symbols, count, computed) on every term, in
    // place: it may change the coefficient and the flag and keep only the first
    // count symbols (the count never grows).
    template <class Change>
    void rewrite(Change change) {
        for (block& b : blocks_) {
            std::uint32_t from = 0, to = 0;
            for (std::size_t i = 0; i < b.ends.size(); ++i) {
                const std::uint32_t end = b.ends[i] & ~computedbit;
                std::size_t count = end - from;
                bool computed = (b.ends[i] & computedbit) != 0;
                if (to != from) std::copy(b.factors.begin() + from, b.factors.begin() + end, b.factors.begin() + to);
                change(b.coefficients[i], b.factors.data() + to, count, computed);
                to += static_cast<std::uint32_t>(count);
                b.ends[i] = to | (computed ? computedbit : 0u);
                from = end;
            }
            b.factors.resize(to);
        }
    }

    // Calls f on each symbol of every term, in order.
    template <class F>
    void eachsymbol(F f) const {
        for (const block& b : blocks_)
            for (const factor& symbol : b.factors) f(symbol);
    }

    // Sets term k's coefficient, marked as computed.
    void setcomputed(std::size_t k, double coefficient);

    // Keeps the terms whose keep[k] is set, in order; the blocks read are
    // given back as the kept terms are copied.
    void retain(const std::vector<char>& keep);

private:
    std::vector<block> blocks_;
    std::size_t size_ = 0;
};

}  // namespace qexport
