// A column's terms in flat blocks.
#include "reading/termlist.h"

#include <new>

namespace qexport {

// A block's symbols are reserved at the count of the block before it, so that
// a column of like terms grows without spare room or copies; a full block
// gives back what room it has left.
void termlist::push_back(double coefficient, const factor* symbols, std::size_t count, bool computed) {
    if ((size_ & (blockterms - 1)) == 0) {
        const std::size_t guess = blocks_.empty() ? 0 : blocks_.back().factors.size();
        close();
        blocks_.emplace_back();
        block& b = blocks_.back();
        b.coefficients.reserve(blockterms);
        b.ends.reserve(blockterms);
        b.factors.reserve(guess);
    }
    block& b = blocks_.back();
    if (count >= (computedbit - 1) - b.factors.size()) throw std::bad_alloc();  // ends hold 31 bits
    b.factors.insert(b.factors.end(), symbols, symbols + count);
    b.coefficients.push_back(coefficient);
    b.ends.push_back(static_cast<std::uint32_t>(b.factors.size()) | (computed ? computedbit : 0u));
    ++size_;
}

void termlist::close() {
    if (blocks_.empty()) return;
    block& b = blocks_.back();
    if (b.coefficients.size() < blockterms) b.coefficients.shrink_to_fit(), b.ends.shrink_to_fit();
    if (b.factors.capacity() - b.factors.size() > b.factors.size() / 8) b.factors.shrink_to_fit();
}

void termlist::setcomputed(std::size_t k, double coefficient) {
    block& b = blocks_[k >> blockshift];
    const std::size_t i = k & (blockterms - 1);
    b.coefficients[i] = coefficient;
    b.ends[i] |= computedbit;
}

void termlist::retain(const std::vector<char>& keep) {
    termlist kept;
    std::size_t k = 0;
    for (block& b : blocks_) {
        std::uint32_t start = 0;
        for (std::size_t i = 0; i < b.ends.size(); ++i, ++k) {
            const std::uint32_t end = b.ends[i] & ~computedbit;
            if (keep[k]) kept.push_back(b.coefficients[i], b.factors.data() + start, end - start, (b.ends[i] & computedbit) != 0);
            start = end;
        }
        std::vector<double>().swap(b.coefficients);
        std::vector<std::uint32_t>().swap(b.ends);
        std::vector<factor>().swap(b.factors);
    }
    kept.close();
    *this = std::move(kept);
}

}  // namespace qexport
