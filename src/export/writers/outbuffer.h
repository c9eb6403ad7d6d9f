// Text gathered in a fixed buffer and written to a stream in large pieces:
// what the formula writers append term by term, without a string per piece.
#pragma once
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string_view>

namespace qexport {

class outbuffer {
public:
    explicit outbuffer(std::ostream& out) : out_(out) {}
    outbuffer(const outbuffer&) = delete;
    outbuffer& operator=(const outbuffer&) = delete;
    ~outbuffer() { flush(); }

    outbuffer& operator<<(std::string_view text) {
        if (text.size() > sizeof data_ - used_) {
            flush();
            if (text.size() > sizeof data_) {
                out_.write(text.data(), static_cast<std::streamsize>(text.size()));
                return *this;
            }
        }
        if (text.size() <= 16) {  // most pieces are a few bytes: no call for them
            for (std::size_t k = 0; k < text.size(); ++k) data_[used_ + k] = text[k];
        } else {
            std::memcpy(data_ + used_, text.data(), text.size());
        }
        used_ += text.size();
        return *this;
    }

    outbuffer& operator<<(char c) {
        if (used_ == sizeof data_) flush();
        data_[used_++] = c;
        return *this;
    }

    // The first size bytes of a piece of width bytes (size <= width), copied
    // whole: one move of a fixed length, where most of a term's pieces fit.
    template <std::size_t width>
    outbuffer& piece(const char* text, std::size_t size) {
        static_assert(width <= sizeof data_, "a piece fits the buffer");
        if (sizeof data_ - used_ < width) flush();
        std::memcpy(data_ + used_, text, width);
        used_ += size;
        return *this;
    }

    // A non-negative integer in decimal.
    outbuffer& number(unsigned long value) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* p = end;
        do *--p = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        return *this << std::string_view(p, static_cast<std::size_t>(end - p));
    }

    void flush() {
        if (used_ == 0) return;
        out_.write(data_, static_cast<std::streamsize>(used_));
        used_ = 0;
    }

private:
    std::ostream& out_;
    std::size_t used_ = 0;
    char data_[1 << 16];
};

}  // namespace qexport
