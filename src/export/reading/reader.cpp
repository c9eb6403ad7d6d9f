// Reads the output of a quelorn run, line by line as it arrives, into the plain
// values of model.h: each netlist's echo with the parser's word rules, then its
// function blocks.
#include "reading/reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "reading/functiontable.h"
#include "reading/mapping.h"

namespace qexport {

namespace {

const std::string banner = "{program file name quelorn}\n";
// The companion that prints every coefficient in full (the shortest text that
// reads back to its double) writes the same output under its own banner.
const std::string largebanner = "{program file name quelorn-large}\n";
const std::string truncationmessage = "following branch name was truncated to 12 characters:\n";
const std::string mismatchtail = " does not match the list of parameter names, see help info.\n";
const std::string prefixmessage = "unrecognized element prefix-- '";
const std::string secondport = "error-- more than one port indicator is used";
const std::string noport = "please provide a port node indication";
const std::string admittancenote =
    "note that s*L, s*M, and R represent s/L, s/M, and 1/R in the following function:";
const std::string treesumfailure =
    "insufficient memory to buffer common trees; remainder of function evaluation skipped";

bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// What the echo of one netlist says.
struct echo {
    bool ended = false;     // its end statement was reached with a port statement
    std::array<int, 4> labels{};
    std::array<bool, functioncount> selected{};
    unsigned normalization = 0;
    unsigned testbits = 0;
    std::vector<std::string> notes;  // messages after which the parser went on
    std::string stop;                // why the run stopped in it; empty: its input ended before it began
};

// Reads an echo as the parser read its input: the echo of a word is its
// characters after the comments inside it, a number is echoed as its digits.
class echoscanner {
public:
    echoscanner(const std::string& text, std::size_t pos, std::vector<std::string>& notes)
        : t_(text), pos_(pos), notes_(notes) {}
    std::size_t pos() const { return pos_; }

    // A statement word (cut to 12 characters after the truncation message) or
    // the parameter word of a p statement (127 at most).
    bool word(std::string& w, bool statementword) {
        skipfill();
        std::size_t limit = 127;
        const bool truncated = statementword && at(truncationmessage);
        if (truncated) {
            pos_ += truncationmessage.size();
            limit = 12;
        }
        w.clear();
        while (pos_ < t_.size() && !separator(t_[pos_]) && t_[pos_] != '{' && w.size() < limit) w += t_[pos_++];
        wordend_ = pos_;
        if (truncated && !w.empty()) notes_.push_back(truncationmessage.substr(0, truncationmessage.size() - 1) + " " + w);
        // A word of 128 characters or more: its 128th stays pending, is echoed
        // next and is lost.
        if (!w.empty() && pos_ < t_.size() && !separator(t_[pos_]) && t_[pos_] != '{') ++pos_;
        return !w.empty();
    }

    bool number(unsigned& v) {
        skipfill();
        v = 0;
        std::size_t start = pos_;
        while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') v = v * 10u + unsigned(t_[pos_++] - '0');
        return pos_ > start;
    }

    // The %g echo of a v statement.
    bool value() {
        skipfill();
        std::size_t start = pos_;
        while (pos_ < t_.size() && !separator(t_[pos_]) && t_[pos_] != '{') ++pos_;
        return pos_ > start;
    }

    // The messages a statement can leave right after its last token. False,
    // with the limit message in stop, when the run is over.
    bool aftermessages(std::string& stop) {
        for (;;) {
            if (at("node label ")) {
                notes_.push_back(restofline());
                continue;
            }
            if (!(at("number of one-port elements(= ") || at("number of two-port elements(= ") ||
                  at("number of nodes(= ")))
                return true;
            stop = restofline();
            return false;
        }
    }

    bool at(const std::string& s) const { return t_.compare(pos_, s.size(), s) == 0; }
    // Whether message follows the last word's characters: printed right after
    // its echo, before the character that ended it. The echo of a word that
    // fits shows the message's first word glued to it ("qunrecognized element
    // prefix-- 'q'"), which is taken off w; a cut one, the message after its
    // twelfth character.
    bool gluedmessage(std::string& w, const std::string& message) {
        const std::size_t blank = message.find(' ');
        const std::string head = message.substr(0, blank);
        if (wordend_ == pos_ && w.size() > head.size() && w.compare(w.size() - head.size(), head.size(), head) == 0 &&
            t_.compare(pos_, message.size() - head.size(), message, head.size()) == 0) {
            w.resize(w.size() - head.size());
            pos_ = wordend_ = pos_ - head.size();
            return true;
        }
        if (t_.compare(wordend_, message.size(), message) != 0) return false;
        pos_ = wordend_;
        return true;
    }
    void skip(std::size_t n) { pos_ += n; }
    void note(const std::string& text) { notes_.push_back(text); }

private:
    // The text up to the line end, which is passed.
    std::string restofline() {
        std::size_t eol = t_.find('\n', pos_);
        if (eol == std::string::npos) eol = t_.size();
        std::string text = t_.substr(pos_, eol - pos_);
        pos_ = eol == t_.size() ? eol : eol + 1;
        return text;
    }

    void skipfill() {
        while (pos_ < t_.size()) {
            if (separator(t_[pos_])) {
                ++pos_;
            } else if (t_[pos_] == '{') {
                int depth = 0;
                do {
                    if (t_[pos_] == '{') ++depth;
                    if (t_[pos_] == '}') --depth;
                    ++pos_;
                } while (depth > 0 && pos_ < t_.size());
            } else {
                return;
            }
        }
    }

    const std::string& t_;
    std::size_t pos_, wordend_ = 0;
    std::vector<std::string>& notes_;
};

bool numbers(echoscanner& sc, int count, unsigned* into = nullptr) {
    unsigned v = 0;
    for (int k = 0; k < count; ++k) {
        if (!sc.number(v)) return false;
        if (into) into[k] = v;
    }
    return true;
}

// The parameter word of a p statement and the mismatch message after it.
bool parameter(echoscanner& sc, echo& e, bool& pseen) {
    if (!pseen) {
        pseen = true;
        e.selected.fill(false);
    }
    std::string name;
    if (!sc.word(name, false)) return false;
    if (sc.at(" " + name + mismatchtail)) {
        sc.skip(name.size() + 1 + mismatchtail.size());
        sc.note(name + mismatchtail.substr(0, mismatchtail.size() - 1));
    }
    int row = rowbyparameter(name);
    if (row >= 0) e.selected[row] = true;
    return true;
}

// One statement; false, with e.stop saying why, when the run stops in it.
// begun: a statement of the netlist came before.
bool statement(echoscanner& sc, echo& e, bool& portseen, bool& pseen, bool& end, bool begun) {
    std::string w;
    if (!sc.word(w, true)) {
        if (begun) e.stop = "the end of its input, before the end statement";
        return false;
    }
    auto cut = [&] {
        e.stop = "the end of its input, inside the statement " + w;
        return false;
    };
    const char c0 = lower(w[0]), c1 = w.size() > 1 ? lower(w[1]) : '\0';
    if (((c0 == 'g' || c0 == 'r') && c1 == 'm') || c0 == 'o' || c0 == 'u' || c0 == 'b' || c0 == 'm' ||
        (c0 == 'g' && c1 == 'y')) {
        if (!numbers(sc, 4)) return cut();
    } else if (c0 == 'f') {
        if (portseen) {
            e.stop = sc.gluedmessage(w, secondport) ? secondport : "a second port statement " + w;
            return false;
        }
        portseen = true;
        unsigned labels[4];
        if (!numbers(sc, 4, labels)) return cut();
        for (int k = 0; k < 4; ++k) e.labels[k] = static_cast<int>(labels[k]);
    } else if (c0 == 'p') {
        if (!parameter(sc, e, pseen)) return cut();
    } else if (c0 == 'g' || c0 == 'z' || c0 == 'y' || c0 == 'r' || c0 == 'l' || c0 == 'c') {
        if (!numbers(sc, 2)) return cut();
    } else if (c0 == 'n') {
        if (!numbers(sc, 1, &e.normalization)) return cut();
    } else if (c0 == 'e') {
        end = true;
        for (const char* limit : {"number of one-port elements(= ", "number of two-port elements(= ", "number of nodes(= "})
            if (sc.gluedmessage(w, limit)) break;
    } else if (c0 == 't') {
        if (!numbers(sc, 1, &e.testbits)) return cut();
    } else if (c0 == 'v') {
        if (!sc.value()) return cut();
    } else if (c0 == 'h') {
        e.stop = "the word " + w + ", which asks for the help text";
        return false;
    } else {
        // The message holds the word: its glued head is taken off first.
        std::string word = w;
        const bool glued = sc.gluedmessage(word, prefixmessage);
        const std::string message = prefixmessage + (glued ? word : w) + "'";
        e.stop = glued && sc.at(message + ": must be ") ? message : "the word " + w;
        return false;
    }
    return sc.aftermessages(e.stop);
}

// Reads one netlist's echo from pos; pos ends after its end word.
echo readecho(const std::string& text, std::size_t& pos) {
    echo e;
    e.selected.fill(true);
    echoscanner sc(text, pos, e.notes);
    bool portseen = false, pseen = false, end = false;
    for (bool begun = false; !end; begun = true)
        if (!statement(sc, e, portseen, pseen, end, begun)) return e;
    e.ended = portseen;
    if (!portseen) e.stop = noport + ": the netlist ended without an f statement";
    pos = sc.pos();
    return e;
}

using line = std::string_view;

// The input's lines, read by blocks: only the current stretch is held.
class source {
public:
    explicit source(std::istream& in) : in_(in) {}

    // Whether the input starts with text, read as far as text goes (so that an
    // endless input that is not quelorn's is refused at once).
    bool startswith(const std::string& text) {
        while (buf_.size() - pos_ < text.size() && fill()) {
        }
        return buf_.compare(pos_, text.size(), text) == 0;
    }

    // The next line without its line end, its number, and whether a line end
    // closed it; false at the end of the input.
    bool next(std::string& text, std::size_t& number, bool& closed) {
        line view;
        if (!next(view, number, closed)) return false;
        text.assign(view);
        return true;
    }

    // The same as a view into the buffer, valid up to the next call.
    bool next(line& text, std::size_t& number, bool& closed) {
        std::size_t eol = lineend();
        if (pos_ == buf_.size()) return false;
        closed = eol != std::string::npos;
        if (!closed) eol = buf_.size();
        text = line(buf_).substr(pos_, eol - pos_);
        pos_ = closed ? eol + 1 : eol;
        number = line_++;
        return true;
    }

    // Text to read again before the rest, its first line numbered number.
    void pushback(const std::string& text, std::size_t number) {
        buf_.replace(0, pos_, text);
        pos_ = 0;
        line_ = number;
    }

    bool bad() const { return in_.bad(); }

private:
    // Where the line at pos_ ends (npos: at the end of the input), read on
    // as far as that takes; what was searched is not searched again, so that
    // a line of any length costs its length.
    std::size_t lineend() {
        std::size_t from = pos_, eol;
        while ((eol = buf_.find('\n', from)) == std::string::npos) {
            const std::size_t searched = buf_.size() - pos_;
            if (!fill()) break;
            from = searched;  // fill() moved the line to the start
        }
        return eol;
    }

    bool fill() {
        if (!in_) return false;
        buf_.erase(0, pos_);
        pos_ = 0;
        char block[1 << 16];
        in_.read(block, sizeof block);
        buf_.append(block, static_cast<std::size_t>(in_.gcount()));
        return in_.gcount() > 0;
    }

    std::istream& in_;
    std::string buf_;
    std::size_t pos_ = 0, line_ = 1;
};

// The lines of one netlist's section: from the end of its echo up to the next
// "input data:" line (never its first line), and without the empty line just
// before that mark, as the section's text splits into lines.
class section {
public:
    explicit section(source& in) : in_(in) {}

    // The next line of the section and its number; false at its end.
    bool next(std::string& text, std::size_t& number) {
        if (!peek()) return false;
        text.swap(ahead_.text);
        number = ahead_.number;
        held_ = false;
        return true;
    }

    // The line next() gives, or null at the end of the section.
    const std::string* peek() {
        if (!held_ && !ended_) advance();
        return held_ ? &ahead_.text : nullptr;
    }

    // The next line when it is a term line (nine blanks, then not a blank),
    // as a view valid up to the next call; any other line is held for next().
    bool nextterm(line& text, std::size_t& number) {
        if (held_ || spare_ || ended_) return false;
        bool closed = false;
        if (!in_.next(text, number, closed)) {
            ended_ = true;
            return false;
        }
        if (text.size() > 9 && text[9] != ' ' && text.compare(0, 9, "         ") == 0) {
            first_ = false;
            return true;
        }
        ahead_.text.assign(text);
        ahead_.number = number;
        ahead_.closed = closed;
        settle();
        return false;
    }

    bool markseen() const { return mark_; }

private:
    struct raw {
        std::string text;
        std::size_t number = 0;
        bool closed = false;
    };

    bool fetch(raw& r) {
        if (spare_) {
            std::swap(r, extra_);
            spare_ = false;
            return true;
        }
        return in_.next(r.text, r.number, r.closed);
    }

    bool ismark(const raw& r) const { return !first_ && r.closed && r.text == "input data:"; }

    void advance() {
        if (!fetch(ahead_)) {
            ended_ = true;
            return;
        }
        settle();
    }

    // ahead_ was fetched: it is the next line, or the section ends at it.
    void settle() {
        const bool mark = ismark(ahead_);
        first_ = false;
        if (!mark && ahead_.text.empty()) {
            spare_ = fetch(extra_);
            if (spare_ && ismark(extra_)) {
                spare_ = false;
                ended_ = mark_ = true;
                return;
            }
        }
        if (mark) {
            ended_ = mark_ = true;
            return;
        }
        held_ = true;
    }

    source& in_;
    raw ahead_, extra_;
    bool held_ = false, spare_ = false, ended_ = false, mark_ = false, first_ = true;
};

std::string formatint(const char* format, int value) {
    char piece[32];
    std::snprintf(piece, sizeof piece, format, value);
    return piece;
}

bool readcolumnline(line text, int& power) {
    const std::string_view head = " + s^";
    if (text.compare(0, head.size(), head) != 0) return false;
    std::size_t pos = head.size(), start = pos;
    long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < 100000) value = value * 10 + (text[pos++] - '0');
    if (pos == start || value >= 100000) return false;
    power = static_cast<int>(value);
    return text == std::string(head) + formatint("%-2d", power) + " (";
}

// The coefficient of a term line, only as quelorn's %g prints it: not 0x10,
// INF, 1e999, .5 or +3, which the formats could not all carry; so the text
// need not be kept. An integer of up to six digits, what most terms carry, is
// its own %g; any other text must be what to_chars in the general form with
// precision 6 (what %g prints) gives back of its value. In full, the text may
// instead be the shortest that reads back to its value; one that %g would not
// print is marked computed, so that the writers give back that text and not
// its %g.
bool readcoefficient(std::string_view number, double& value, bool infull = false, bool* computed = nullptr) {
    if (computed) *computed = false;
    const std::size_t sign = !number.empty() && number[0] == '-' ? 1 : 0;
    if (number.size() > sign && number.size() - sign <= 6 && number[sign] >= '1' && number[sign] <= '9') {
        long digits = 0;
        std::size_t k = sign;
        for (; k < number.size() && number[k] >= '0' && number[k] <= '9'; ++k) digits = digits * 10 + (number[k] - '0');
        if (k == number.size()) {
            value = sign ? -static_cast<double>(digits) : static_cast<double>(digits);
            return true;
        }
    }
    char copy[32], printed[32];
    if (number.size() >= sizeof copy) return false;  // %g never prints 32 characters
    number.copy(copy, number.size());
    copy[number.size()] = '\0';
    char* stop = nullptr;
    value = std::strtod(copy, &stop);
    if (*stop != '\0') return false;
    const auto done = std::to_chars(printed, printed + sizeof printed, value, std::chars_format::general, 6);
    if (number == std::string_view(printed, static_cast<std::size_t>(done.ptr - printed))) return true;
    if (!infull) return false;
    const auto shortest = std::to_chars(printed, printed + sizeof printed, value);
    if (number != std::string_view(printed, static_cast<std::size_t>(shortest.ptr - printed))) return false;
    if (computed) *computed = true;
    return true;
}

// The line before, where its symbols were read from it: a term line shares
// most of its symbols with the one before it (quelorn prints them in order),
// and a symbol whose text and blanks, up to the next symbol's first byte, are
// the same as there is the same symbol.
struct previousterm {
    std::string text;                // empty: none
    std::vector<std::size_t> after;  // where each symbol's text and blanks end in text
};

// One printed term line ("         -1 r1    c2^2 "), checked against the
// printed form as it goes: a symbol of exponent 1 is " name   ", any other
// " name^k " or " name^kk" (%-2d), so the blanks after a symbol tell which,
// and a name holding ^ and digits is not taken for a power. why is set when
// the line is a term line that quelorn cannot have printed. With previous,
// the symbols it shares with the line read before are taken from there.
bool readterm(std::string_view text, double& coefficient, std::vector<factor>& symbols, std::string& why,
              previousterm* previous = nullptr, bool infull = false, bool* computed = nullptr) {
    why.clear();
    if (text.size() <= 9 || text[9] == ' ' || text.compare(0, 9, "         ") != 0) return false;
    std::size_t pos = text.find(' ', 9);
    if (pos == std::string_view::npos) pos = text.size();
    const std::string_view number = text.substr(9, pos - 9);
    if (!readcoefficient(number, coefficient, infull, computed)) {
        why = "the coefficient '" + std::string(number) + "' is not a number as quelorn prints it";
        return false;
    }
    std::size_t shared = 0;  // symbols taken from the line before
    if (previous && !previous->text.empty()) {
        const std::string& before = previous->text;
        const std::size_t limit = std::min(before.size(), text.size());
        std::size_t same = 0;
        for (std::uint64_t a = 0, b = 0; same + 8 <= limit; same += 8) {
            std::memcpy(&a, before.data() + same, 8);
            std::memcpy(&b, text.data() + same, 8);
            if (a != b) break;
        }
        while (same < limit && before[same] == text[same]) ++same;
        while (shared < previous->after.size() && previous->after[shared] + 1 < same) ++shared;
        if (shared > 0) pos = previous->after[shared - 1];
        previous->text.clear();
    }
    symbols.resize(shared);
    if (previous) previous->after.resize(shared);
    auto intern = [&](std::string_view name, symbolpower power) {
        symbolid id = 0;
        if (!internname(name, id)) {
            why = "more than " + std::to_string(maxsymbols) + " different symbol names";
            return false;
        }
        symbols.emplace_back(id, power);
        return true;
    };
    while (pos < text.size()) {
        if (text[pos] != ' ') return false;
        const std::size_t start = ++pos;
        while (pos < text.size() && text[pos] != ' ') ++pos;  // names are short: no call to find them
        const std::string_view token = text.substr(start, pos - start);
        std::size_t blanks = 0;
        while (pos + blanks < text.size() && text[pos + blanks] == ' ') ++blanks;
        const bool last = pos + blanks == text.size();
        const std::size_t after = blanks - (last ? 0 : 1);  // blanks that belong to this symbol
        if (token.empty()) return false;
        if (after == 3) {
            if (!intern(token, 1)) return false;
            pos += 3;
            if (previous) previous->after.push_back(pos);
            continue;
        }
        const std::size_t caret = token.rfind('^');
        if (caret == std::string_view::npos || caret == 0 || caret + 1 == token.size() ||
            token.size() - caret - 1 > 6)
            return false;
        const std::string_view digits = token.substr(caret + 1);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
        long power = 0;
        for (char c : digits) power = power * 10 + (c - '0');
        if (power == 0 || power > 65535) {  // quelorn leaves out a symbol of exponent 0, and prints none that high
            why = "the symbol '" + std::string(token) + "' has the exponent " + std::string(digits);
            return false;
        }
        // %-2d: no leading zero, one blank after a single digit.
        if (digits[0] == '0' || after != (digits.size() == 1 ? 1u : 0u)) return false;
        if (!intern(token.substr(0, caret), static_cast<symbolpower>(power))) return false;
        pos += after;
        if (previous) previous->after.push_back(pos);
    }
    if (previous) previous->text.assign(text);
    return true;
}

// The polynomial from the line after " Numerator:" (or " Denominator:") up to
// and with the heading mark: "        0", or columns each of a column line,
// its terms, an empty line and "        )"; then an empty line and the mark.
bool readpolynomial(section& lines, std::string_view mark, polynomial& p, std::string& error, bool infull) {
    p.columns.clear();
    std::string l;
    std::size_t number = 0;
    if (!lines.next(l, number) || l == mark) return false;
    if (l == "        0") return lines.next(l, number) && l.empty() && lines.next(l, number) && l == mark;
    if (!l.empty()) return false;
    std::vector<factor> symbols;  // of the term line at hand
    previousterm previous;
    double coefficient = 0.0;
    bool computed = false;
    std::string why;
    // A term line that quelorn cannot have printed is named only where the
    // polynomial ends as printed, an empty line before its mark; any other
    // fault says the block is not in the printed form.
    auto fault = [&](std::size_t at) {
        bool empty = false;
        while (lines.next(l, number) && l != mark) empty = l.empty();
        if (!why.empty() && l == mark && empty) error = "line " + std::to_string(at) + ": " + why;
        return false;
    };
    for (;;) {
        if (!lines.next(l, number) || l == mark) return false;
        if (l.empty() && lines.peek() && *lines.peek() == mark) {
            lines.next(l, number);
            return !p.columns.empty();
        }
        column c;
        if (!readcolumnline(l, c.power)) return false;
        if (!p.columns.empty() && c.power <= p.columns.back().power) return false;
        for (;;) {
            line text;
            if (lines.nextterm(text, number)) {
                if (!readterm(text, coefficient, symbols, why, &previous, infull, &computed)) return fault(number);
                c.terms.push_back(coefficient, symbols.data(), symbols.size(), computed);
                continue;
            }
            if (!lines.next(l, number) || l == mark) return false;
            if (l.empty()) break;
            if (!readterm(l, coefficient, symbols, why, &previous, infull, &computed)) return fault(number);
            c.terms.push_back(coefficient, symbols.data(), symbols.size(), computed);
        }
        if (c.terms.empty() || !lines.next(l, number) || l != "        )") return false;
        c.terms.close();
        p.columns.push_back(std::move(c));
    }
}

// One function block as printed, not yet named.
struct block {
    std::string header;
    polynomial numerator, denominator;
    std::string missing;
    bool admittanceform = false;
};

bool startsas(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// What the trace lines between a block's header and its frame say (the
// dominant-terms comment of quelorn-large stands there too, and says nothing).
struct traces {
    bool admittanceform = false, copyfailed = false, fixupfailed = false;
};

// The frame after a block's header and trace lines, whose first heading is next.
bool readframe(section& lines, const traces& said, unsigned testbits, block& b, std::string& error, bool infull) {
    const std::string* heading = lines.peek();
    const bool framed = heading && (*heading == " Numerator:" || *heading == " End:");
    if (!framed) {  // a copy of the tree sums failed: the header stands alone
        if (!said.copyfailed) return false;
        b.missing = "out of memory";
        return true;
    }
    std::string l;
    std::size_t number = 0;
    if (*heading == " End:") {
        if (!(testbits & 512)) return false;
        b.missing = "terms not stored (trace bit 512)";
        lines.next(l, number);
        return true;
    }
    if (said.fixupfailed) {
        while (lines.next(l, number))
            if (l == " End:") {
                b.missing = "out of memory";
                return true;
            }
        return false;
    }
    lines.next(l, number);
    return readpolynomial(lines, " Denominator:", b.numerator, error, infull) &&
           readpolynomial(lines, " End:", b.denominator, error, infull);
}

struct analysis {
    std::vector<block> passes[2];  // first pass, then the s and F rows after the embedding
    int failures[2] = {0, 0};      // tree sums that ran out of memory
};

bool readanalysis(section& lines, unsigned testbits, analysis& a, std::string& error, bool infull) {
    int pass = 0;
    std::string l;
    std::size_t number = 0;
    while (lines.next(l, number)) {
        if (l == "entered s-param") pass = 1;
        if (l == treesumfailure) ++a.failures[pass];
        if (l != " Function:") continue;
        block b;
        if (!lines.next(l, number) || l.empty() || l[0] != ' ') {
            error = "a function block without its header line";
            return false;
        }
        b.header = l.substr(1);
        traces said;
        for (const std::string* t; (t = lines.peek()) && *t != " Numerator:" && *t != " End:" && *t != " Function:" &&
                                   *t != "entered s-param";) {
            said.admittanceform = said.admittanceform || startsas(*t, admittancenote);
            said.copyfailed = said.copyfailed || startsas(*t, "can't allocate space for");
            said.fixupfailed = said.fixupfailed || startsas(*t, "insufficient memory to complete processing");
            lines.next(l, number);
        }
        b.admittanceform = said.admittanceform;
        if (!readframe(lines, said, testbits, b, error, infull)) {
            if (error.empty()) error = "the function block of '" + b.header + "' is not in the printed form";
            return false;
        }
        a.passes[pass].push_back(std::move(b));
    }
    return true;
}

// Which of the pass's rows the blocks are. Without out-of-memory messages the
// k-th block is the k-th row; otherwise the failed tree sums are the ones whose
// rows leave exactly the printed headers, and they must be the only such choice.
bool namerows(const std::vector<int>& rows, const std::vector<block>& blocks, int failures, const echo& e,
              std::vector<int>& printed, std::string& error) {
    std::vector<int> sums;
    for (int r : rows)
        for (int sum : {functionrows()[r].numsum, functionrows()[r].densum})
            if (std::find(sums.begin(), sums.end(), sum) == sums.end()) sums.push_back(sum);
    const int n = static_cast<int>(sums.size());
    std::vector<std::vector<int>> namings;
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
        int bits = 0;
        for (int k = 0; k < n; ++k) bits += (mask >> k) & 1;
        if (bits != failures) continue;
        auto failed = [&](int sum) {
            return ((mask >> (std::find(sums.begin(), sums.end(), sum) - sums.begin())) & 1) != 0;
        };
        std::vector<int> naming;
        for (int r : rows)
            if (!failed(functionrows()[r].numsum) && !failed(functionrows()[r].densum)) naming.push_back(r);
        if (naming.size() != blocks.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < naming.size() && same; ++k)
            same = blocks[k].header == headerfor(naming[k], e.labels, e.normalization);
        if (same && std::find(namings.begin(), namings.end(), naming) == namings.end()) namings.push_back(naming);
    }
    if (namings.size() == 1) {
        printed = namings[0];
        return true;
    }
    error = namings.empty() ? "the function blocks do not match the functions its netlist selects"
                            : "cannot tell which functions its out-of-memory messages took";
    return false;
}

// The blocks' polynomials move into the functions.
bool buildnetlist(int number, const echo& e, analysis& a, netlist& out, std::string& error) {
    out.number = number;
    out.ports = e.labels;
    out.norm = e.normalization == 0 ? normalization::y0 : e.normalization == 1 ? normalization::z0 : normalization::unity;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> rows, printed;
        for (int r = 0; r < functioncount; ++r)
            if (e.selected[r] && functionrows()[r].scattering == (pass == 1)) rows.push_back(r);
        if (!namerows(rows, a.passes[pass], a.failures[pass], e, printed, error)) {
            error = "netlist " + std::to_string(number) + ": " + error;
            return false;
        }
        std::size_t next = 0;
        for (int r : rows) {
            function f;
            f.name = functionrows()[r].name;
            if (next < printed.size() && printed[next] == r) {
                block& b = a.passes[pass][next++];
                f.header = b.header;
                f.numerator = std::move(b.numerator);
                f.denominator = std::move(b.denominator);
                f.missing = b.missing;
                f.admittanceform = b.admittanceform;
            } else {
                f.header = headerfor(r, e.labels, e.normalization);
                f.missing = "out of memory";
            }
            out.functions.push_back(std::move(f));
        }
    }
    return true;
}

}  // namespace

bool readtermline(const std::string& text, term& t) {
    std::string why;
    return readtermline(text, t, why);
}

bool readtermline(std::string_view text, term& t, std::string& why) {
    t.computed = false;
    return readterm(text, t.coefficient, t.symbols, why);
}

bool readrun(const std::string& text, run& out, std::string& error) {
    std::istringstream in(text);
    return readrun(in, out, error);
}

// The echo of each netlist is read from its lines up to one that may follow it
// (a function block, the second pass, the next netlist); an echo that goes on
// past such a line is read again with at least twice the text, and what
// follows its end is read again as the section.
bool readrun(std::istream& in, run& out, std::string& error) {
    out = run();
    error.clear();
    source lines(in);
    const bool infull = lines.startswith(largebanner);
    if (!infull && !lines.startswith(banner)) {
        error = lines.bad() ? "cannot read the input"
                            : "not quelorn output: its first line is not the banner {program file name quelorn}";
        return false;
    }
    std::string l;
    std::size_t at = 0;  // the number of the line last read
    bool closed = false, found = false;
    lines.next(l, at, closed);
    while (!found && lines.next(l, at, closed)) found = closed && l == "input data:";
    for (int number = 1; found; ++number) {
        std::string text;
        std::size_t first = 0, tried = 0;
        bool more = true;
        echo e;
        std::size_t pos = 0;
        for (;;) {
            while (more && (more = lines.next(l, at, closed))) {
                if (text.empty()) first = at;
                text += l;
                if (closed) text += '\n';
                if ((l == " Function:" || l == "entered s-param" || l == "input data:") && text.size() >= 2 * tried)
                    break;
            }
            pos = 0;
            e = readecho(text, pos);
            tried = text.size();
            if (e.ended || !more) break;
        }
        for (std::string& note : e.notes) out.notes.push_back({number, std::move(note)});
        if (!e.ended) {  // the run stopped inside this netlist
            if (!e.stop.empty()) out.stop = {number, e.stop};
            break;
        }
        const valuemap deck = mappingvalues(std::string_view(text).substr(0, pos));
        lines.pushback(text.substr(pos),
                       first + static_cast<std::size_t>(std::count(text.begin(), text.begin() + pos, '\n')));
        section part(lines);
        analysis a;
        if (!readanalysis(part, e.testbits, a, error, infull)) {
            error = "netlist " + std::to_string(number) + ": " + error;
            return false;
        }
        found = part.markseen();
        // A netlist whose every tree sum ran out of memory printed no block
        // and still selected functions.
        if (a.passes[0].empty() && a.passes[1].empty() && a.failures[0] + a.failures[1] == 0) continue;
        netlist n;
        if (!buildnetlist(number, e, a, n, error)) return false;
        n.deckvalues = deck;
        out.netlists.push_back(std::move(n));
    }
    if (lines.bad()) {
        error = "cannot read the input";
        return false;
    }
    return true;
}

}  // namespace qexport
