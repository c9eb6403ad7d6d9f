// A column's terms in flat blocks.
#include "reading/termlist.h"

#include <new>

namespace qexport {

// Packs each term's factors into 16-bit codes and keeps them in blocks of 4096 terms. Both
// push_back forms end in append, which opens a block whenever size_ is a multiple of 4096. Term k
// is therefore found at block k >> 12, and every block but the last must be full; retain rebuilds
// the list through append to keep it so. The ends entries carry the computed flag in their top
// bit, so it is masked off before an end serves as a position.
symbolcode* termlist::encode(const factor* symbols, std::size_t count, symbolcode* into) {
    for (std::size_t k = 0; k < count; ++k) {
        if (symbols[k].second == 1) {
            *into++ = symbols[k].first;
        } else {
            *into++ = static_cast<symbolcode>(symbols[k].first | poweredcode);
            *into++ = symbols[k].second;
        }
    }
    return into;
}

// A block's codes are reserved at the count of the block before it, so that
// a column of like terms grows without spare room or copies; a full block
// gives back what room it has left.
void termlist::push_back(double coefficient, const factor* symbols, std::size_t count, bool computed) {
    // A factor takes at most two codes, so 64 codes hold any term of up to 32 factors without an
    // allocation.
    symbolcode codes[64];
    if (count <= sizeof codes / sizeof codes[0] / 2) {
        append(coefficient, codes, static_cast<std::size_t>(encode(symbols, count, codes) - codes), computed);
        return;
    }
    std::vector<symbolcode> many(2 * count);
    append(coefficient, many.data(), static_cast<std::size_t>(encode(symbols, count, many.data()) - many.data()),
           computed);
}

void termlist::push_back(const termview& t) {
    append(t.coefficient, t.symbols.first_, t.symbols.codes_, t.computed);
}

void termlist::append(double coefficient, const symbolcode* codes, std::size_t count, bool computed) {
    if ((size_ & (blockterms - 1)) == 0) {
        // Read before emplace_back, after which back() is the new, empty block.
        const std::size_t guess = blocks_.empty() ? 0 : blocks_.back().codes.size();
        close();
        blocks_.emplace_back();
        block& b = blocks_.back();
        b.coefficients.reserve(blockterms);
        b.ends.reserve(blockterms);
        b.codes.reserve(guess);
    }
    block& b = blocks_.back();
    // Keeps every end below 2^31, clear of the flag bit.
    if (count >= (computedbit - 1) - b.codes.size()) throw std::bad_alloc();  // ends hold 31 bits
    b.codes.insert(b.codes.end(), codes, codes + count);
    b.coefficients.push_back(coefficient);
    b.ends.push_back(static_cast<std::uint32_t>(b.codes.size()) | (computed ? computedbit : 0u));
    ++size_;
}

void termlist::close() {
    if (blocks_.empty()) return;
    block& b = blocks_.back();
    if (b.coefficients.size() < blockterms) b.coefficients.shrink_to_fit(), b.ends.shrink_to_fit();
    // Up to an eighth of spare room is left, as shrinking may copy the codes.
    if (b.codes.capacity() - b.codes.size() > b.codes.size() / 8) b.codes.shrink_to_fit();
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
        // k runs on across the blocks, so keep needs an entry for every term of the list.
        for (std::size_t i = 0; i < b.ends.size(); ++i, ++k) {
            const std::uint32_t end = b.ends[i] & ~computedbit;
            if (keep[k]) kept.append(b.coefficients[i], b.codes.data() + start, end - start, (b.ends[i] & computedbit) != 0);
            start = end;
        }
        // Swapping with an empty vector frees the memory; clear() would keep the capacity.
        std::vector<double>().swap(b.coefficients);
        std::vector<std::uint32_t>().swap(b.ends);
        std::vector<symbolcode>().swap(b.codes);
    }
    kept.close();
    *this = std::move(kept);
}

}  // namespace qexport
